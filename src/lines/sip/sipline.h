#pragma once

#include "lines/sip/sipaccount.h"
#include "lines/telephonyline.h"

#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class Clock;
class ClockTimer;
class SipCallEvents;
class SipStack;
struct dtmf_dec;

// A telephone line over SIP: Dial sends an INVITE offering G.711 mu-law and A-law, the far
// end's audio (early media from the first 183 on, then the call's) is recorded and handed out
// as audio blocks exactly as a modem line would, PlayWave streams the message as RTP, and
// keys arrive as RFC 4733 events or in-band tones. The SIP work runs on its own thread; this
// object lives on the engine's thread and raises every event there. Lines made by sibling()
// share one user agent (one SIP socket, one registration) and each carries its own call, with
// an RTP socket of its own taken from the account's port range while the call lasts.
class SipLine final : public TelephonyLine
{
    Q_OBJECT
public:
    enum LineStateValue { LineDialling = 1, LineRinging = 2, LineAnswered = 3 };

    // How the far end's audio of the last call arrived: packets taken, missing from the
    // sequence, and later than RtpReceiveCounter::lateMs. Known once that call has ended.
    struct ReceiveReport
    {
        quint64 received = 0;
        quint64 lost = 0;
        quint64 late = 0;
    };

    SipLine(Clock &clock, SipAccount account, QObject *parent = nullptr);
    // A line on an existing user agent (see sibling()).
    SipLine(Clock &clock, SipAccount account, std::shared_ptr<SipStack> stack, QObject *parent = nullptr);
    ~SipLine() override;

    // Starts the SIP thread (once for all siblings); false with lastError() set when it cannot.
    bool open();
    // A new line on the same user agent and account, for one more call at a time. Ready when
    // this line is open; the user agent stops when the last of its lines is gone.
    std::unique_ptr<SipLine> sibling();
    const SipAccount &account() const { return m_account; }
    bool setCallerId(const QString &number, const QString &displayName) override;
    // The local RTP port of the current or last call; 0 before the first call has one.
    quint16 rtpPort() const { return m_rtpPort; }
    ReceiveReport receiveReport() const { return m_receiveReport; }
    // The SIP messages of the current or last call, one first line each ("> INVITE ...").
    QStringList sipTrace() const { return m_trace; }
    QString registrationText() const { return m_registrationText; }

    void SelectDefaultDevice() override {}
    QString DeviceName() const override;
    bool EnableVoice() override;
    void SetAnswerMode(bool on) override { m_answerMode = on; }
    void Dial(const QString &number) override;
    int LineState() const override { return m_lineState; }
    int WaveState() const override { return m_waveState; }
    void StopWave() override;
    void HangUp() override;
    void RecordWave(const QString &path, bool deliverBlocks = true) override;
    void PlayWave(const QString &path) override;
    QString lastError() const override { return m_lastError; }
    std::span<const int16_t> blockSamples() const override { return m_blockSamples; }
    bool reportsNetworkAnswer() const override { return true; }

private:
    bool current(int call) const { return call == m_call && !m_droppedByUs && m_lineState != LineIdle; }
    void handleProgress(int call, int code);
    void handleAnswered(int call);
    void handleRefused(int call, const QString &note);
    void handleClosed(int call, int code, const QString &reason, const QString &error, bool byPeer);
    void connectStack();
    void handleAudio(int call, const QByteArray &pcm);
    void appendAudio(const int16_t *samples, size_t count);
    void fillSilence();
    void reportKey(int key, bool inBand);
    void raiseConnected();
    void finishRecording();
    void writeTrace();
    static void onInBandKey(char digit, void *arg);

    Clock &m_clock;
    SipAccount m_account;
    QString m_callerId;   // From user; empty: the account's
    QString m_callerName; // From display name; empty: none
    std::shared_ptr<SipStack> m_stack;
    std::unique_ptr<SipCallEvents> m_events;
    std::unique_ptr<ClockTimer> m_fillTimer;
    dtmf_dec *m_inBand = nullptr;

    bool m_answerMode = false;
    int m_call = 0; // handed out by the stack: unique among the lines sharing it
    quint16 m_rtpPort = 0;
    ReceiveReport m_receiveReport;
    bool m_droppedByUs = false;
    bool m_connectedRaised = false;
    int m_lineState = LineIdle;
    int m_waveState = WaveIdle;
    QString m_lastError;
    QString m_registrationText;
    QStringList m_trace;

    QString m_recordPath;
    QString m_tracePath;
    bool m_deliverBlocks = true;
    qint64 m_recordStartMs = 0;
    std::vector<int16_t> m_recording;
    std::vector<int16_t> m_block;
    std::span<const int16_t> m_blockSamples; // of the block being emitted

    int m_lastKey = 0;
    bool m_lastKeyInBand = false;
    qint64 m_lastKeyMs = 0;
};
