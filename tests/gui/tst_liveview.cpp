// The live view asks for snapshots on its timer only while the task runs, and shows what
// they hold in the table, the progress bars and the summary line.
#include "common/clock.h"
#include "ui/liveview.h"

#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QTest>

class TestLiveView : public QObject
{
    Q_OBJECT
private slots:
    void refreshesOnlyWhileRunning()
    {
        VirtualClock clock;
        LiveView view;
        int asked = 0;
        view.setSource(clock, [&asked] {
            ++asked;
            LiveSnapshot snapshot;
            ChannelStatus channel;
            channel.channel = 1;
            channel.number = QStringLiteral("5550100");
            channel.activity = ChannelActivity::Ringing;
            snapshot.channels = {channel, channel};
            snapshot.tally.passDone = 3;
            snapshot.tally.passPlanned = 10;
            snapshot.tally.taskDone = 13;
            snapshot.tally.taskPlanned = 30;
            snapshot.tally.resultCounts = {{QStringLiteral("Ring;Connected"), 13}};
            return snapshot;
        });
        clock.advance(1000);
        QCOMPARE(asked, 0);
        view.setRunning(true);
        clock.advance(1000);
        QCOMPARE(asked, 1 + 10); // at once, then ten a second
        QCOMPARE(view.table()->model()->rowCount(), 2);
        QCOMPARE(view.passBar()->value(), 3);
        QCOMPARE(view.passBar()->maximum(), 10);
        QCOMPARE(view.taskBar()->value(), 13);
        QCOMPARE(view.taskBar()->maximum(), 30);
        QVERIFY(view.summaryLabel()->text().startsWith(QStringLiteral("Answered\u00A013")));
        view.setRunning(false);
        QCOMPARE(asked, 12); // the final figures once more
        clock.advance(1000);
        QCOMPARE(asked, 12);
    }
};

QTEST_MAIN(TestLiveView)
#include "tst_liveview.moc"
