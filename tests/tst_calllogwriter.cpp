// The call-log writer and the Do-Not-Call lookup the task uses, on a real data folder.
#include "app/startup.h"
#include "storage/calllogwriter.h"
#include "storage/database.h"
#include "storage/donotcalllookup.h"
#include "support/testsupport.h"

#include <QSqlQuery>
#include <QTest>

namespace {
// Start time of every call here. The rows read back show it as "2024-05-01 09:00:00".
const QDateTime start(QDate(2024, 5, 1), QTime(9, 0, 0));

// Each calllog row, in id order, as its six fields joined by '|'. An open row shows status 0 with
// an empty result and end time, as in "1|B|0||2024-05-01 09:00:00|".
QStringList rows(Database &db)
{
    QStringList out;
    QSqlQuery q(db.sharedConnection());
    q.exec(QStringLiteral("select phonenum, taskid, status, result, starttime, endtime from calllog order by id"));
    while (q.next())
        out << QStringList {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
            q.value(4).toString(), q.value(5).toString()}
                   .join(QLatin1Char('|'));
    return out;
}
} // namespace

// Each test starts the core on a temporary folder of its own, so no rows carry over between tests.
class TestCallLogWriter : public QObject
{
    Q_OBJECT
private slots:
    // Only the oldest open row of that number in that task is closed.
    void closeRowPicksTheOldestOpenRowOfTheTask()
    {
        TempDataFolder folder;
        CoreStartup core = startCore(folder.path());
        QVERIFY2(core.ok(), qPrintable(core.error));
        CallLogWriter log(*core.database);
        // Three open rows for number 1: task A at 09:00, task B at 09:00, and task A at 09:00:05.
        QCOMPARE(log.openRow("1", "m.wav", start, "A").rows, 1);
        QCOMPARE(log.openRow("1", "m.wav", start, "B").rows, 1);
        QCOMPARE(log.openRow("1", "m.wav", start.addSecs(5), "A").rows, 1);

        const CallLogWrite closed = log.closeRow("1", "A", start.addSecs(30), "Busy");
        QVERIFY(!closed.failed());
        QCOMPARE(closed.rows, 1);
        QCOMPARE(rows(*core.database),
            (QStringList {"1|A|1|Busy|2024-05-01 09:00:00|2024-05-01 09:00:30", "1|B|0||2024-05-01 09:00:00|",
                "1|A|0||2024-05-01 09:00:05|"}));
        // Number 2 has no open row in task A, so nothing is written and rows is 0.
        QCOMPARE(log.closeRow("2", "A", start, "Busy").rows, 0);
    }

    // A dialled call keeps its row: closing a row that is gone writes it again, closed, under
    // its id; closing one already closed (an end written twice) adds nothing.
    void closingAGoneRowWritesItAgain()
    {
        TempDataFolder folder;
        CoreStartup core = startCore(folder.path());
        QVERIFY2(core.ok(), qPrintable(core.error));
        CallLogWriter log(*core.database);
        const CallLogWrite kept = log.openRow("1", "m.wav", start, "A");
        const CallLogWrite lost = log.openRow("2", "m.wav", start, "A");
        QVERIFY(!kept.failed() && !lost.failed());
        // The second call's row is deleted by its id, outside the writer.
        QVERIFY(core.database->RunSql(QStringLiteral("delete from calllog where id=%1").arg(lost.rowId)) >= 0);

        // The rewritten row takes the close time as both its start and its end, 09:00:30, as the
        // expected rows below show.
        QCOMPARE(log.closeRow("2", "A", start.addSecs(30), "Busy", lost.rowId).rows, 1);
        QCOMPARE(log.closeRow("1", "A", start.addSecs(40), "Connected", kept.rowId).rows, 1);
        // The kept row was already closed at 09:00:40 with Connected. The second close writes
        // nothing, and the row keeps those values.
        QCOMPARE(log.closeRow("1", "A", start.addSecs(50), "Busy", kept.rowId).rows, 0);
        QCOMPARE(rows(*core.database),
            (QStringList {"1|A|1|Connected|2024-05-01 09:00:00|2024-05-01 09:00:40",
                "2|A|1|Busy|2024-05-01 09:00:30|2024-05-01 09:00:30"}));
    }

    void failuresComeBackAsValues()
    {
        TempDataFolder folder;
        CoreStartup core = startCore(folder.path());
        // Both tables are dropped, so every write and lookup below fails.
        QVERIFY(core.database->RunSql(QStringLiteral("drop table calllog")) >= 0);
        QVERIFY(core.database->RunSql(QStringLiteral("drop table persons")) >= 0);
        CallLogWriter log(*core.database);
        QVERIFY(log.openRow("1", "m.wav", start, "A").failed());
        QVERIFY(log.closeRow("1", "A", start, "Busy").failed());
        // A failed lookup reports failed and also not listed.
        const DoNotCallCheck check = DoNotCallLookup(*core.database).check("1");
        QVERIFY(check.failed());
        QVERIFY(!check.listed);
    }

    void lookupMatchesExactly_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("listed");
        // The list entry is stored with its quote: "55'01".
        QTest::newRow("listed") << "55'01" << true;
        QTest::newRow("not listed") << "5502" << false;
        // A leading blank is dropped before comparing.
        QTest::newRow("blanks are not dialled") << " 55'01" << true;
        // Without the quote it is a different number.
        QTest::newRow("other characters count") << "5501" << false;
        QTest::newRow("no prefix match") << "55'0" << false;
    }
    void lookupMatchesExactly()
    {
        QFETCH(QString, number);
        QFETCH(bool, listed);
        TempDataFolder folder;
        CoreStartup core = startCore(folder.path());
        // The value is bound, so the quote is stored verbatim.
        QCOMPARE(core.database->RunSql(QStringLiteral("insert into persons (id) values (?)"), {"55'01"}), 1);
        const DoNotCallCheck check = DoNotCallLookup(*core.database).check(number);
        QVERIFY(!check.failed());
        QCOMPARE(check.listed, listed);
    }
};

QTEST_GUILESS_MAIN(TestCallLogWriter)
#include "tst_calllogwriter.moc"
