#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

// A timer whose ticks come from a Clock. Real clocks back it with a QTimer, the virtual
// clock fires it when test code advances time.
class ClockTimer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int interval() const = 0;
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

signals:
    void timeout();

protected:
    bool m_singleShot = false;
};

// Every wait, timer and time stamp of the engine and the simulated line goes through this,
// so tests can run whole call tasks in virtual time.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary, fixed origin; never goes backwards.
    virtual qint64 nowMs() const = 0;
    // Calendar time, for task ids and call log stamps.
    virtual QDateTime currentDateTime() const = 0;
    virtual std::unique_ptr<ClockTimer> createTimer() = 0;
    // Runs fn once after ms, unless context has been destroyed by then.
    virtual void singleShot(int ms, QObject *context, std::function<void()> fn) = 0;
    // Waits ms while letting other events (timers, line events, clicks) run.
    virtual void pumpWait(int ms) = 0;
};

class RealClock final : public Clock
{
public:
    RealClock();
    qint64 nowMs() const override;
    QDateTime currentDateTime() const override;
    std::unique_ptr<ClockTimer> createTimer() override;
    void singleShot(int ms, QObject *context, std::function<void()> fn) override;
    void pumpWait(int ms) override;

private:
    qint64 m_originMsecsSinceEpoch;
};

// Time moves only when advance() (or pumpWait) is called; due callbacks run in time order,
// ties in the order they were scheduled. Callbacks may schedule more work and may call
// pumpWait themselves, which advances the clock further from inside.
class VirtualClock final : public Clock
{
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
    ~VirtualClock() override;

    qint64 nowMs() const override { return m_now; }
    QDateTime currentDateTime() const override { return m_start.addMSecs(m_now); }
    std::unique_ptr<ClockTimer> createTimer() override;
    void singleShot(int ms, QObject *context, std::function<void()> fn) override;
    void pumpWait(int ms) override { advance(ms); }

    // Moves time forward by ms, running everything that falls due on the way.
    void advance(qint64 ms);
    // Advances until done() holds (checked after every callback) or limitMs has passed.
    // Returns whether done() held.
    bool advanceUntil(const std::function<bool()> &done, qint64 limitMs);
    bool hasPending() const { return !m_queue.empty(); }

    // Used by the virtual timers; returns a handle to cancel with.
    quint64 schedule(qint64 atMs, std::function<void()> fn);
    void cancel(quint64 handle);

private:
    struct Key
    {
        qint64 at;
        quint64 seq;
        bool operator<(const Key &o) const { return at != o.at ? at < o.at : seq < o.seq; }
    };
    bool runNext(qint64 limit);

    QDateTime m_start;
    qint64 m_now = 0;
    quint64 m_nextSeq = 1;
    std::map<Key, std::function<void()>> m_queue;
    std::map<quint64, Key> m_bySeq;
};
