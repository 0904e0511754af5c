#pragma once

#include "lines/sip/sipaccount.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// The SIP user agent and its RTP socket, run by libre on a thread of their own. Commands go in
// through libre's message queue; everything that happens comes out as signals emitted on that
// thread, so receivers must connect queued. Each call carries the number the caller gave it in
// dial(), so late news from a call already hung up can be told apart.
class SipStack : public QObject
{
    Q_OBJECT
public:
    explicit SipStack(QObject *parent = nullptr);
    ~SipStack() override;

    // Starts the thread, the transport, the RTP socket and (with a registrar) the
    // registration; empty when the stack runs, else why not.
    QString start(const SipAccount &account);
    bool running() const { return m_thread.joinable(); }
    quint16 rtpPort() const { return m_rtpPort; }
    quint16 sipPort() const { return m_sipPort; }

    void dial(int call, const QString &requestUri);
    // CANCEL before the answer, BYE after; closed() follows.
    void hangUp(int call);
    // Sends samples (8 kHz) as RTP in real time; playDone() at the end.
    void play(int call, std::vector<int16_t> samples);
    void stopPlay(int call);

signals:
    void progress(int call, int code, const QString &reason, bool earlyMedia);
    void answered(int call);
    // The dialog is gone. code: the final answer, 0 when there was none (error says why).
    void closed(int call, int code, const QString &reason, const QString &error, bool byPeer);
    void audio(int call, const QByteArray &pcm); // native-endian int16 samples
    void keyEvent(int call, int key);            // the key's character
    void playDone(int call);
    void registration(bool ok, const QString &text);
    void trace(const QString &line);

private:
    struct Worker;
    void send(int id, void *data);

    std::unique_ptr<Worker> m_worker;
    std::thread m_thread;
    quint16 m_rtpPort = 0;
    quint16 m_sipPort = 0;
};
