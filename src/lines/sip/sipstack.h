#pragma once

#include "lines/sip/sipaccount.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class SipCallEvents;

// One SIP user agent (one transport, one registration) run by libre on a thread of its own,
// carrying any number of calls at once. Each call gets its own RTP socket from the account's
// port range when it is dialled, and gives it back when it ends. Commands go in through
// libre's message queue; a call's events come out on the SipCallEvents its line handed to
// dial(), on the stack's thread, so receivers must connect queued.
class SipStack : public QObject
{
    Q_OBJECT
public:
    explicit SipStack(QObject *parent = nullptr);
    ~SipStack() override;

    // Starts the thread, the transport and (with a registrar) the registration; empty when
    // the stack runs (or already ran), else why not.
    QString start(const SipAccount &account);
    bool running() const { return m_thread.joinable(); }
    quint16 sipPort() const { return m_sipPort; }

    // A call number no call on this stack has had: lines sharing the stack tell their calls
    // apart by it.
    int newCall() { return ++m_lastCall; }
    // events receives news of the calls dialled with it until removeListener(events); after
    // that call returns, nothing is emitted on it any more.
    void addListener(SipCallEvents *events);
    void removeListener(SipCallEvents *events);

    // callerId and callerName set the From user and display name (empty: the account's user,
    // no name).
    void dial(int call, const QString &requestUri, SipCallEvents *events, const QString &callerId = {},
        const QString &callerName = {});
    // CANCEL before the answer, BYE after; closed() follows.
    void hangUp(int call);
    // Sends samples (8 kHz) as RTP in real time; playDone() at the end.
    void play(int call, std::vector<int16_t> samples);
    void stopPlay(int call);

signals:
    void registration(bool ok, const QString &text);
    // SIP messages that belong to no call (registration).
    void trace(const QString &line);

private:
    struct Worker;
    struct Call;
    void send(int id, void *data);

    std::unique_ptr<Worker> m_worker;
    std::thread m_thread;
    std::atomic<int> m_lastCall {0};
    quint16 m_sipPort = 0;
    std::mutex m_listenersMutex;
    std::set<SipCallEvents *> m_listeners;
};
