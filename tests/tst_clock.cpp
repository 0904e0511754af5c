/*
 * Tests a virtual clock whose time moves only when advance is called. Repeating timers, single
 * shots and nested waits must fire in deadline order, and nowMs must report each deadline as it
 * fires. A single shot whose context object was deleted must not run, and restarting a timer must
 * replace its pending deadline.
 */
#include "common/clock.h"

#include <QSignalSpy>
#include <QTest>

class TestClock : public QObject
{
    Q_OBJECT
private slots:
    void timersFireInTimeOrder()
    {
        VirtualClock clock;
        QStringList order;
        auto every3 = clock.createTimer();
        QObject::connect(
            every3.get(), &ClockTimer::timeout, [&] { order << QStringLiteral("t%1").arg(clock.nowMs()); });
        every3->start(3000);
        clock.singleShot(5000, nullptr, [&] { order << QStringLiteral("s%1").arg(clock.nowMs()); });
        clock.advance(9000);
        // A 3000 ms repeating timer and a 5000 ms single shot over 9000 ms interleave as 3000,
        // 5000, 6000, 9000. The tick at 9000 shows that a deadline equal to the end of advance
        // still fires.
        QCOMPARE(order, QStringList({"t3000", "s5000", "t6000", "t9000"}));
        every3->stop();
        clock.advance(9000);
        // Once stopped, the timer adds nothing over another 9000 ms.
        QCOMPARE(order.size(), 4);
    }

    void pumpWaitInsideCallbackRunsOtherEvents()
    {
        VirtualClock clock;
        QStringList order;
        clock.singleShot(100, nullptr, [&] {
            order << "wait";
            clock.pumpWait(500); // the other event falls due inside this wait
            order << QStringLiteral("after%1").arg(clock.nowMs());
        });
        clock.singleShot(300, nullptr, [&] { order << QStringLiteral("other%1").arg(clock.nowMs()); });
        clock.advance(1000);
        // The 300 ms event runs inside the wait begun at 100. The wait ends at 600 (100 + 500),
        // and advance still finishes at its own end of 1000.
        QCOMPARE(order, QStringList({"wait", "other300", "after600"}));
        QCOMPARE(clock.nowMs(), 1000);
    }

    void singleShotSkipsDestroyedContext()
    {
        VirtualClock clock;
        bool ran = false;
        auto *ctx = new QObject;
        clock.singleShot(10, ctx, [&] { ran = true; });
        delete ctx;
        clock.advance(20);
        QVERIFY(!ran);
    }

    void restartingTimerDropsOldDeadline()
    {
        VirtualClock clock;
        auto t = clock.createTimer();
        t->setSingleShot(true);
        QSignalSpy spy(t.get(), &ClockTimer::timeout);
        t->start(1000);
        clock.advance(900);
        // Restarting at 900 moves the deadline from 1000 to 1900, so by 1800 nothing has fired.
        t->start(1000);
        clock.advance(900);
        QCOMPARE(spy.count(), 0);
        clock.advance(100);
        // At 1900 it fires once and, being single shot, is no longer active.
        QCOMPARE(spy.count(), 1);
        QVERIFY(!t->isActive());
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
