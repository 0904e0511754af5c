#pragma once

#include "call/audioanalyzer.h"
#include "call/channelstatus.h"
#include "detection/detectorhost.h"
#include "detection/machinedetector.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Clock;
class ClockTimer;
class NumberListModel;
class TelephonyLine;
struct TaskSettings;

// One call on the line, from the dial step to the hang-up: recording while the call is set
// up, the answer, the message, one key from the callee, and the result text.
class CallLifecycle : public QObject, public DetectorHost
{
    Q_OBJECT
public:
    CallLifecycle(Clock &clock, TelephonyLine &line, NumberListModel &numbers, const TaskSettings &settings,
        QString dataFolder, QObject *parent = nullptr);
    ~CallLifecycle() override;

    void setAnalyzer(AudioAnalyzer *analyzer) { m_analyzer = analyzer; }
    AudioAnalyzer *analyzer() const { return m_analyzer; }
    const QList<QPoint> *trace() const { return m_analyzer ? m_analyzer->tracePoints() : nullptr; }
    void setTaskRunning(bool running) { m_taskRunning = running; }
    // The channel this call runs on: channel 1 records into temp.wav, channel N into temp-N.wav.
    void setChannel(int channel) { m_channel = channel; }
    int channel() const { return m_channel; }
    // Where the call in progress stands, for the live view.
    ChannelActivity activity() const;
    // What to do when an answering machine takes the call; off: no classifier listens.
    void setOnMachine(OnMachine action) { m_onMachine = action; }
    OnMachine onMachine() const { return m_onMachine; }
    void setDiagnosticMode(bool on) { m_diagnostic = on; }
    bool diagnosticMode() const { return m_diagnostic; }
    // Folder of the per-call recordings and traces in diagnostic mode: "diag" in the data
    // folder, which only its owner may enter.
    QString diagnosticFolder() const;

    // DetectorHost: what the detector listening to the line sees of the call and may do to it.
    bool taskRunning() const override { return m_taskRunning; }
    bool callActive() const override { return m_callActive; }
    // Also true once detection has heard what it takes for an answer on a line whose network
    // answers calls itself: the detector is done, the call waits for the network's answer.
    bool callAnswered() const override { return m_answered || m_answerHeard; }
    // Both return at once; what follows the line's settling runs later on the clock. On a line
    // that reports network answers, answerCall only notes what detection heard.
    void answerCall() override;
    void endCall(bool stop) override;
    // An answer or a hang-up is still letting the line settle.
    bool settling() const { return m_pendingWaits > 0; }
    void appendResult(const QString &word) override;
    void showMsg(const QString &text) override;

    void setCallActive(bool active) { m_callActive = active; }
    bool connected() const { return m_connected; }
    QString result() const { return m_result; }
    void setResult(const QString &text) { m_result = text; }
    QString callNumber() const { return m_callNumber; }
    int callRow() const { return m_callRow; }
    void setCall(const QString &number, int row);
    QString diagnosticBaseName() const { return m_diagnosticBase; }
    QString recordingPath() const;

    void ResetCallState();
    void PrepareMessage(const QString &number);
    void stopDigitTimer();

    // Line event handlers.
    void HandleConnected();
    void HandleNetworkAnswer();
    void HandleWaveState(int code);
    void HandleDigit(int code);
    void HandleDigitTimer();

signals:
    void statusMessage(const QString &text);
    // The callee pressed the opt-out key: number (as the list shows it, row) goes on the
    // Do-Not-Call list now, while the call plays its confirmation.
    void optedOut(const QString &number, int row);

private:
    bool PlayNextFile();
    // The opt-out key was pressed: the result says so and the confirmation (if any) plays.
    void optOut(const QString &keyWord);
    // Stops the recording and starts the message once the line has settled.
    void answerNow();
    // The rest of an answer, once the recording has stopped and the line settled.
    void startMessage();
    // The classifier hears this block's audio and, once it knows, the call goes on as it says.
    void listenForMachine(std::span<const int16_t> samples, const QString &text);
    void calleeKnown(MachineDetector::Verdict verdict);
    void hangUpNow();
    // Runs fn after ms on the clock. A wait begun while the detector is handing over an audio
    // block, or while such a wait is pending, keeps the detector deaf until it is over: what
    // the line carries meanwhile belongs to neither the call just decided nor the next one.
    void after(int ms, std::function<void()> fn);

    Clock &m_clock;
    TelephonyLine &m_line;
    NumberListModel &m_numbers;
    const TaskSettings &m_settings;
    QString m_dataFolder;
    AudioAnalyzer *m_analyzer = nullptr;
    std::unique_ptr<ClockTimer> m_digitTimer;

    int m_channel = 1;
    int m_callSerial = 0;   // which call a wait belongs to; a wait outliving its call does nothing
    bool m_heard = false;   // the line is recording what the far end sends
    bool m_playing = false; // the message is playing
    bool m_taskRunning = false;
    bool m_diagnostic = false;
    bool m_callActive = false;
    bool m_answered = false;
    bool m_answerHeard = false; // detection would have answered; the network has not yet
    bool m_answerNoted = false; // the network's answer put "Connected" in the result
    bool m_connected = false;
    bool m_confirming = false; // the opt-out confirmation is playing; the call ends after it
    QString m_callNumber;
    int m_callRow = 0;
    QString m_result;
    QStringList m_playList;
    int m_playPosition = 1;
    QString m_diagnosticBase;
    bool m_inAudioBlock = false;
    int m_deafWaits = 0;
    int m_pendingWaits = 0;
    OnMachine m_onMachine = OnMachine::Off;
    MachineDetector m_machine;
    bool m_listening = false; // answered; the classifier decides when the message starts
    int m_listenFromMs = -1;
};
