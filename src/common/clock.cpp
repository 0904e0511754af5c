/*
 * Two clocks behind one interface. RealClock hands time, timers and waits to Qt's monotonic timer
 * and event loop. VirtualClock keeps callbacks ordered by due time and then by sequence number,
 * and runs them only when advance, advanceUntil or pumpWait moves time forward. VirtualTimer
 * schedules itself on that queue and keeps the handle so it can cancel. m_queue and m_bySeq must
 * stay in step: schedule inserts into both, and cancel and runNext erase from both.
 */
#include "common/clock.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {

QElapsedTimer &monotonic()
{
    // The timer is started once, on first use, and shared by every RealClock, so all nowMs values
    // count from one origin.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

class RealTimer final : public ClockTimer
{
public:
    RealTimer() { connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout); }
    void start(int intervalMs) override
    {
        // The single-shot flag is read at each start, so setSingleShot takes effect on the next
        // start.
        m_timer.setSingleShot(m_singleShot);
        m_timer.start(intervalMs);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    int interval() const override { return m_timer.interval(); }

private:
    QTimer m_timer;
};

class VirtualTimer final : public ClockTimer
{
public:
    explicit VirtualTimer(VirtualClock *clock)
        : m_clock(clock)
    {}
    // The queued callback captures this, so it must be cancelled before the timer is destroyed.
    ~VirtualTimer() override { stop(); }

    void start(int intervalMs) override
    {
        // Restarting cancels any pending tick first, so a timer never has two entries queued.
        stop();
        m_interval = qMax(0, intervalMs);
        arm();
    }
    void stop() override
    {
        if (m_handle) {
            m_clock->cancel(m_handle);
            m_handle = 0;
        }
    }
    bool isActive() const override { return m_handle != 0; }
    int interval() const override { return m_interval; }

private:
    void arm()
    {
        // A zero interval would never let time move; treat it as 1 ms.
        m_handle = m_clock->schedule(m_clock->nowMs() + qMax(1, m_interval), [this] {
            // For a single-shot timer the handle is cleared before timeout is emitted, so isActive
            // already reads false. A repeating timer arms its next tick before emitting, so a
            // stop() in a handler cancels that tick.
            m_handle = 0;
            if (!m_singleShot)
                arm();
            emit timeout();
        });
    }

    VirtualClock *m_clock;
    quint64 m_handle = 0;
    int m_interval = 0;
};

} // namespace

RealClock::RealClock()
    : m_originMsecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - monotonic().elapsed())
{}

qint64 RealClock::nowMs() const
{
    return monotonic().elapsed();
}

QDateTime RealClock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

std::unique_ptr<ClockTimer> RealClock::createTimer()
{
    return std::make_unique<RealTimer>();
}

void RealClock::singleShot(int ms, QObject *context, std::function<void()> fn)
{
    QTimer::singleShot(ms, context, std::move(fn));
}

void RealClock::pumpWait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

VirtualClock::VirtualClock(QDateTime start)
    : m_start(std::move(start))
{}

VirtualClock::~VirtualClock() = default;

std::unique_ptr<ClockTimer> VirtualClock::createTimer()
{
    return std::make_unique<VirtualTimer>(this);
}

void VirtualClock::singleShot(int ms, QObject *context, std::function<void()> fn)
{
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    // The QPointer drops the call if its context is destroyed before the call falls due; a null
    // context always runs.
    schedule(m_now + qMax(0, ms), [guard, hasContext, fn = std::move(fn)] {
        if (!hasContext || guard)
            fn();
    });
}

quint64 VirtualClock::schedule(qint64 atMs, std::function<void()> fn)
{
    // Past times are moved up to now so callbacks never run in the past. seq breaks ties in
    // scheduling order and also serves as the cancel handle.
    const Key key {qMax(atMs, m_now), m_nextSeq++};
    m_queue.emplace(key, std::move(fn));
    m_bySeq.emplace(key.seq, key);
    return key.seq;
}

void VirtualClock::cancel(quint64 handle)
{
    // An unknown handle, or one already run or cancelled, is ignored.
    auto it = m_bySeq.find(handle);
    if (it == m_bySeq.end())
        return;
    m_queue.erase(it->second);
    m_bySeq.erase(it);
}

bool VirtualClock::runNext(qint64 limit)
{
    if (m_queue.empty() || m_queue.begin()->first.at > limit)
        return false;
    // The entry leaves both maps before its callback runs, so the callback may schedule, cancel or
    // re-arm freely.
    auto node = m_queue.extract(m_queue.begin());
    m_bySeq.erase(node.key().seq);
    m_now = qMax(m_now, node.key().at);
    node.mapped()();
    return true;
}

void VirtualClock::advance(qint64 ms)
{
    const qint64 target = m_now + qMax<qint64>(0, ms);
    while (runNext(target)) {}
    // Time always ends at the target; if a callback's pumpWait already moved it further, qMax
    // keeps the later time.
    m_now = qMax(m_now, target);
}

bool VirtualClock::advanceUntil(const std::function<bool()> &done, qint64 limitMs)
{
    const qint64 target = m_now + qMax<qint64>(0, limitMs);
    // done is checked before anything runs, so a condition that already holds costs no virtual
    // time.
    if (done())
        return true;
    while (runNext(target)) {
        if (done())
            return true;
    }
    m_now = qMax(m_now, target);
    return done();
}
