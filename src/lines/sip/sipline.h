#pragma once

#include "lines/sip/sipaccount.h"
#include "lines/telephonyline.h"

#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class Clock;
class ClockTimer;
class SipStack;
struct dtmf_dec;

// A telephone line over SIP: Dial sends an INVITE offering G.711 mu-law and A-law, the far
// end's audio (early media from the first 183 on, then the call's) is recorded and handed out
// as audio blocks exactly as a modem line would, PlayWave streams the message as RTP, and
// keys arrive as RFC 4733 events or in-band tones. The SIP work runs on its own thread; this
// object lives on the engine's thread and raises every event there.
class SipLine final : public TelephonyLine
{
    Q_OBJECT
public:
    enum LineStateValue { LineDialling = 1, LineRinging = 2, LineAnswered = 3 };

    SipLine(Clock &clock, SipAccount account, QObject *parent = nullptr);
    ~SipLine() override;

    // Starts the SIP thread; false with lastError() set when it cannot run.
    bool open();
    const SipAccount &account() const { return m_account; }
    quint16 rtpPort() const;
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

private:
    bool current(int call) const { return call == m_call && !m_droppedByUs && m_lineState != LineIdle; }
    void handleProgress(int call, int code);
    void handleAnswered(int call);
    void handleRefused(int call, const QString &note);
    void handleClosed(int call, int code, const QString &reason, const QString &error, bool byPeer);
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
    std::unique_ptr<SipStack> m_stack;
    std::unique_ptr<ClockTimer> m_fillTimer;
    dtmf_dec *m_inBand = nullptr;

    bool m_answerMode = false;
    int m_call = 0;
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
