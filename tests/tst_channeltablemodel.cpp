// The live view's channel table: an update must tell the view about exactly the cells whose
// shown text changed, so a view of many channels repaints little ten times a second.
#include "call/channeltablemodel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A fixed time in epoch milliseconds, so each shown seconds value follows from known numbers.
constexpr qint64 t0 = 1'700'000'000'000; // calendar milliseconds, as the task gives them

// Builds one channel's status; lastResult and failure default to empty.
ChannelStatus status(int channel, const QString &number, ChannelActivity activity, qint64 sinceMs,
    const QString &lastResult = {}, const QString &failure = {})
{
    ChannelStatus s;
    s.channel = channel;
    s.number = number;
    s.activity = activity;
    s.sinceMs = sinceMs;
    s.lastResult = lastResult;
    s.failure = failure;
    return s;
}

// "row,column" of every cell the spied dataChanged signals covered.
QStringList changedCells(const QSignalSpy &spy)
{
    QStringList cells;
    for (const QList<QVariant> &args : spy) {
        const auto from = args.at(0).value<QModelIndex>();
        const auto to = args.at(1).value<QModelIndex>();
        // Each dataChanged range is expanded cell by cell: a signal from (1,2) to (1,3) gives
        // "1,2" and "1,3".
        for (int row = from.row(); row <= to.row(); ++row)
            for (int column = from.column(); column <= to.column(); ++column)
                cells << QStringLiteral("%1,%2").arg(row).arg(column);
    }
    return cells;
}

} // namespace

class TestChannelTableModel : public QObject
{
    Q_OBJECT
private slots:
    void showsEachChannelAsARow()
    {
        ChannelTableModel model;
        // Channel 1 started 12,500 ms before t0; the seconds column shows whole seconds, so "12".
        model.update({status(1, "5550100", ChannelActivity::WaitingForKey, t0 - 12'500, "Ring;Connected"),
                         status(2, {}, ChannelActivity::Failed, t0, {}, "the modem went away")},
            t0);
        QCOMPARE(model.rowCount(), 2);
        // Five columns: channel, number, state, seconds and result.
        QCOMPARE(model.columnCount(), 5);
        const auto shown = [&model](int row, int column, int role = Qt::DisplayRole) {
            return model.data(model.index(row, column), role).toString();
        };
        QCOMPARE(shown(0, ChannelTableModel::ChannelColumn), "1");
        QCOMPARE(shown(0, ChannelTableModel::NumberColumn), "5550100");
        QCOMPARE(shown(0, ChannelTableModel::StateColumn), "waiting for a key");
        QCOMPARE(shown(0, ChannelTableModel::SecondsColumn), "12");
        QCOMPARE(shown(0, ChannelTableModel::ResultColumn), "Ring;Connected");
        QCOMPARE(shown(1, ChannelTableModel::StateColumn), "failed");
        // The failure text is the state cell's tooltip, while the cell itself shows "failed".
        QCOMPARE(shown(1, ChannelTableModel::StateColumn, Qt::ToolTipRole), "the modem went away");
    }

    void secondsAreBlankWithoutAStartTime()
    {
        ChannelTableModel model;
        // sinceMs 0 means no start time: the cell gives an invalid QVariant rather than "0".
        model.update({status(1, {}, ChannelActivity::Idle, 0)}, t0);
        QVERIFY(!model.data(model.index(0, ChannelTableModel::SecondsColumn)).isValid());
    }

    void updateAnnouncesOnlyChangedCells_data()
    {
        QTest::addColumn<ChannelStatus>("after");
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<QStringList>("cells");
        // The changed channel is the second row, index 1, because channel 1 fills row 0.
        const ChannelStatus before = status(2, "5550101", ChannelActivity::Ringing, t0, "Busy");
        const auto with = [&before](auto change) {
            ChannelStatus s = before;
            change(s);
            return s;
        };
        QTest::newRow("nothing changed") << before << qint64(0) << QStringList {};
        // 999 ms after t0 the shown seconds are still 0, so nothing is announced.
        QTest::newRow("within the same second") << before << qint64(999) << QStringList {};
        // At 1000 ms the shown seconds go from 0 to 1, so only cell 1,3 changes.
        QTest::newRow("a second ticked") << before << qint64(1000) << QStringList {"1,3"};
        QTest::newRow("new state, same second")
            << with([](ChannelStatus &s) { s.activity = ChannelActivity::Answered; }) << qint64(0)
            << QStringList {"1,2"};
        // Adjacent cells that changed together come in one signal.
        QTest::newRow("new state, seconds on") << with([](ChannelStatus &s) {
            s.activity = ChannelActivity::Answered;
            // Started 2000 ms after t0 and viewed at t0 + 5000, it shows 3 seconds instead of 0.
            s.sinceMs = t0 + 2000;
        }) << qint64(5000) << QStringList {"1,2", "1,3"};
        // Only the state cell's tooltip changes, yet cell 1,2 is still announced.
        QTest::newRow("failure reason") << with([](ChannelStatus &s) { s.failure = "lost"; }) << qint64(0)
                                        << QStringList {"1,2"};
        // Number and result change in columns 1 and 4; the untouched columns between keep them as
        // separate cells.
        QTest::newRow("call logged") << with([](ChannelStatus &s) {
            s.number.clear();
            s.lastResult = "Ring;TimeOut";
        }) << qint64(0) << QStringList {"1,1", "1,4"};
    }

    void updateAnnouncesOnlyChangedCells()
    {
        QFETCH(ChannelStatus, after);
        QFETCH(qint64, laterMs);
        QFETCH(QStringList, cells);
        const ChannelStatus first = status(1, "5550100", ChannelActivity::Playing, t0);
        const ChannelStatus before = status(2, "5550101", ChannelActivity::Ringing, t0, "Busy");
        ChannelTableModel model;
        model.update({first, before}, t0);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        ChannelStatus unchangedFirst = first;
        unchangedFirst.sinceMs += laterMs; // the first row's shown seconds stay as they were
        model.update({unchangedFirst, after}, t0 + laterMs);
        QCOMPARE(changedCells(changed), cells);
        // An update with the same row count must not fall back to a full reset.
        QCOMPARE(reset.count(), 0);
    }

    void channelCountChangesInsertOrRemoveRows()
    {
        ChannelTableModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const QVector<ChannelStatus> three {status(1, "1", ChannelActivity::Idle, t0),
            status(2, "2", ChannelActivity::Idle, t0), status(3, "3", ChannelActivity::Idle, t0)};
        // One row, then three: the second update inserts rows 1 to 2, the second of the two insert
        // signals.
        model.update(three.mid(0, 1), t0);
        model.update(three, t0);
        QCOMPARE(inserted.count(), 2);
        // rowsInserted arguments are parent, first and last, so indexes 1 and 2 are the first and
        // last rows.
        QCOMPARE(inserted.at(1).at(1).toInt(), 1);
        QCOMPARE(inserted.at(1).at(2).toInt(), 2);
        // Back to one row: rows 1 to 2 go in a single removal.
        model.update(three.mid(0, 1), t0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(removed.at(0).at(2).toInt(), 2);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(changed.count(), 0); // the rows that stayed did not change
        // An empty list removes every row.
        model.update({}, t0);
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestChannelTableModel)
#include "tst_channeltablemodel.moc"
