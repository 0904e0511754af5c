#pragma once

#include "audio/samplecodec.h"
#include "audio/waveaudio.h"
#include "lines/modem/dlecodec.h"
#include "lines/modem/modemprofile.h"
#include "lines/modem/responsesplitter.h"
#include "lines/telephonyline.h"

#include <QByteArray>
#include <QSerialPort>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class Clock;
class ClockTimer;

// A voice modem (ITU V.253 command set) on a serial port. Everything the modem says is fed
// byte by byte through one state machine, so replies and voice data may be cut anywhere by
// the reads. Events reach the engine queued, never from inside the port's read handler.
//
//   ModemLine line(clock, "/dev/ttyACM0");   // nothing is opened yet
//   line.SelectDefaultDevice();              // opens that path (or probes when none given)
class ModemLine : public TelephonyLine
{
    Q_OBJECT
public:
    enum LineStateValue { LineDialing = 1, LineOffHook = 2, LineBusy = 3 };

    explicit ModemLine(Clock &clock, const QString &devicePath = {}, QObject *parent = nullptr);
    ~ModemLine() override;

    void SelectDefaultDevice() override;
    QString DeviceName() const override;
    bool EnableVoice() override;
    void SetAnswerMode(bool) override {}
    void Dial(const QString &number) override;
    int LineState() const override;
    int WaveState() const override;
    void StopWave() override;
    void HangUp() override;
    void RecordWave(const QString &path, bool deliverBlocks = true) override;
    void PlayWave(const QString &path) override;
    QString lastError() const override { return m_lastError; }
    std::span<const int16_t> blockSamples() const override { return m_blockSamples; }

    // Opens the port and brings the modem to a known command state; false and lastError()
    // when the port cannot be opened or no modem answers there.
    bool open(const QString &devicePath);
    void close();
    bool isOpen() const { return m_port.isOpen(); }
    // Whether the modem offers the voice class (known after open()).
    bool hasVoice() const { return m_hasVoice; }
    QString modelName() const { return m_model; }
    const ModemProfile &profile() const { return m_profile; }
    SampleFormat sampleFormat() const { return m_format; }
    // Time allowed for an ordinary command; probing uses a short one.
    void setCommandTimeout(int ms) { m_commandTimeoutMs = ms; }
    // Everything sent and received, for the diagnostic trace (the last few hundred lines).
    QStringList trace() const { return m_trace; }

private:
    enum class Wave { None, RecordPending, Recording, RecordStopping, PlayPending, Playing, PlayEnding, PlayStopping };
    enum class Kind { Plain, Record, Play };
    struct Command
    {
        QByteArray text;
        Kind kind = Kind::Plain;
        int timeoutMs = 0;
        std::function<void(const QString &final, const QStringList &info)> done;
    };
    struct Reply
    {
        bool done = false;
        QString final;
        QStringList info;
    };

    // Commands
    void queueCommand(const QByteArray &text, int timeoutMs,
        std::function<void(const QString &, const QStringList &)> done = {}, Kind kind = Kind::Plain);
    Reply runCommand(const QByteArray &text, int timeoutMs = -1);
    void sendNext();
    void finishCommand(const QString &final);
    void commandTimedOut();
    bool canSendCommands() const;

    // Set-up
    bool recoverAndReset();
    void identify();
    bool chooseVoiceFormat();
    void configurePort();

    // Receiving
    void readPort();
    void handleByte(char byte);
    void handleLine(const QString &line);
    void handleCode(char code);
    void handleDigit(char key);
    void handlePortError(QSerialPort::SerialPortError error);

    // Voice streams
    void startRecording(const QString &final);
    void takeSamples(char byte);
    void flushBlock();
    void finishRecording();
    void startPlaying(const QString &final);
    void pacePlayback();
    void finishPlaying(bool completed);
    void sendAbort();
    void abortTimedOut();
    void streamEnded();
    void remoteHangUp(const QString &why, bool streamOver);
    void dropQueuedStreams();
    void resetCallState();

    void write(const QByteArray &bytes);
    void fail(const QString &text);
    void addTrace(const QString &line);
    void post(std::function<void()> fn);

    Clock &m_clock;
    QSerialPort m_port;
    QString m_devicePath;
    QString m_openPath;
    QString m_lastError;
    QString m_model;
    ModemProfile m_profile;
    bool m_hasVoice = false;
    bool m_lost = false; // the port went away; reported once
    int m_commandTimeoutMs = 3000;

    std::deque<Command> m_queue;
    std::unique_ptr<Command> m_current;
    QStringList m_info;
    std::unique_ptr<ClockTimer> m_commandTimer;

    DleDecoder m_dle;
    ResponseSplitter m_lines;
    bool m_skipLf = false;

    bool m_dialing = false;
    bool m_offHook = false;
    Wave m_wave = Wave::None;
    bool m_stopRequested = false;
    bool m_dataIn = false; // voice data flowing from the modem
    int m_abortTries = 0;
    std::unique_ptr<ClockTimer> m_abortTimer;

    SampleFormat m_format = SampleFormat::Linear16;
    SampleDecoder m_decoder;
    WavWriter m_recording;
    QString m_recordPath;
    bool m_deliverBlocks = true;
    bool m_remoteEnded = false;
    std::vector<qint16> m_samples;
    std::vector<qint16> m_block;
    std::span<const int16_t> m_blockSamples; // of the block being emitted

    QByteArray m_playBytes;
    qsizetype m_playSent = 0;
    qint64 m_playStartMs = 0;
    std::unique_ptr<ClockTimer> m_paceTimer;

    char m_lastKey = 0;
    qint64 m_lastKeyMs = 0;
    QStringList m_trace;
};
