/*
 * Tests NumberListModel, a three-column table of phone number, count and current result, and
 * saving and loading it through SaveNumberList and LoadNumberList. Each test gets a fresh database
 * in a temporary folder: init opens it and cleanup closes it. Every model sits in CheckedModel, so
 * QAbstractItemModelTester checks its signals for its whole life. rowsOf reads rows back as Row
 * triples using positions that start at 1. The sql helper runs raw statements to inspect the
 * tables or to break them on purpose.
 */
#include "numbers/numberlistmodel.h"
#include "storage/database.h"
#include "storage/numberliststore.h"
#include "support/testsupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

// A model watched by the item-model tester for its whole life.
struct CheckedModel
{
    NumberListModel model;
    // Declared after model, so the tester is built after the model it watches and destroyed before
    // it.
    QAbstractItemModelTester tester {&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
};

struct Row
{
    QString number, count, status;
};

// Model positions here start at 1, unlike QModelIndex rows: index(1, 0) in answeredRows is
// position 2.
static QList<Row> rowsOf(const NumberListModel &m)
{
    QList<Row> rows;
    for (int pos = 1; pos <= m.rowCount(); ++pos)
        rows.append({m.number(pos), m.count(pos), m.status(pos)});
    return rows;
}

static bool operator==(const Row &a, const Row &b)
{
    return a.number == b.number && a.count == b.count && a.status == b.status;
}

namespace QTest {
// Lets QCOMPARE print mismatched rows as (number|count|status); QTest frees the qstrdup copy.
template<> char *toString(const Row &r)
{
    return qstrdup(qPrintable(QStringLiteral("(%1|%2|%3)").arg(r.number, r.count, r.status)));
}
} // namespace QTest

class TestNumberList : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TempDataFolder> m_folder;
    std::unique_ptr<Database> m_db;

    // Failures are only logged, not failed, so sabotage statements and probes can run; callers
    // check the returned query themselves.
    QSqlQuery sql(const QString &text)
    {
        QSqlQuery query(m_db->sharedConnection());
        if (!query.exec(text))
            qWarning() << text << query.lastError().text();
        return query;
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<TempDataFolder>();
        auto opened = Database::OpenDatabase(m_folder->path());
        QVERIFY2(opened.database, qPrintable(opened.error));
        m_db = std::move(opened.database);
    }
    void cleanup()
    {
        // The database is closed before its folder is removed.
        m_db.reset();
        m_folder.reset();
    }

    void columnsAndHeadings()
    {
        CheckedModel c;
        QCOMPARE(c.model.columnCount(), 3);
        QCOMPARE(NumberListModel::columnForKey("count"), 1);
        QCOMPARE(NumberListModel::columnForKey("status"), 2);
        QCOMPARE(NumberListModel::columnForKey("name"), -1);
        QStringList headings;
        for (int col = 0; col < 3; ++col)
            headings << c.model.headerData(col, Qt::Horizontal).toString();
        QCOMPARE(headings, QStringList({"Phone Number", "Count", "Current Result"}));
    }

    // With true, each number gets the key "key"+number and already keyed numbers are skipped, so
    // {"111","222","111"} adds 2. With false, rows get no key and no check, so both rows are
    // added. insertRowAt refuses keyed 222, and inserting 444 at position 2 moves 333 to position
    // 5. Removing positions 1 and 2 frees keys 111 and 444.
    void keysStayUnique()
    {
        CheckedModel c;
        QCOMPARE(c.model.appendRows({"111", "222", "111"}, true, "0"), 2);
        QCOMPARE(c.model.appendRows({"111", "333"}, false, ""), 2); // imported rows carry no key
        QCOMPARE(c.model.rowCount(), 4);
        QCOMPARE(c.model.key(1), QString("key111"));
        QCOMPARE(c.model.key(3), QString());
        QCOMPARE(c.model.count(3), QString()); // blank count
        QVERIFY(!c.model.insertRowAt(1, "222", true, "0"));
        QVERIFY(c.model.insertRowAt(2, "444", true, "0"));
        QCOMPARE(c.model.number(2), QString("444"));
        QCOMPARE(c.model.findNumber("333"), 5);
        c.model.removeRowsAt({1, 2});
        QVERIFY(!c.model.hasKey("111"));
        QVERIFY(!c.model.hasKey("444"));
        QVERIFY(c.model.hasKey("222"));
        QCOMPARE(c.model.appendRows({"111"}, true, "0"), 1);
    }

    // Each MarkAnswered call counts up from blank and emits dataChanged, so three calls give three
    // signals and row 2 reaches "2". RemoveAnsweredRows then drops positions 2 and 4, keeping row
    // 1's status.
    void answeredRows()
    {
        CheckedModel c;
        c.model.setAnsweredForeground(QStringLiteral("green"));
        c.model.appendRows({"1", "2", "3", "4"}, false, "");
        QSignalSpy changed(&c.model, &QAbstractItemModel::dataChanged);
        c.model.MarkAnswered(2);
        c.model.MarkAnswered(2);
        c.model.MarkAnswered(4);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(c.model.count(2), QString("2"));
        QCOMPARE(c.model.data(c.model.index(1, 0), Qt::ForegroundRole).toString(), QString("green"));
        QVERIFY(!c.model.data(c.model.index(0, 0), Qt::ForegroundRole).isValid());
        c.model.SetRowStatus(1, "Busy");
        c.model.RemoveAnsweredRows();
        QCOMPARE(rowsOf(c.model), QList<Row>({{"1", "", "Busy"}, {"3", "", ""}}));
    }

    void removingScatteredRows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("step");
        // 50 rows with step 3 removes 16 positions; 1000 with step 2 removes 500. Both must leave
        // the same kept order, with the tester checking the signals.
        QTest::newRow("few runs, removed run by run") << 50 << 3;
        QTest::newRow("many runs, removed by one reset") << 1000 << 2;
    }
    void removingScatteredRows()
    {
        QFETCH(int, rows);
        QFETCH(int, step);
        CheckedModel c;
        QStringList numbers;
        for (int i = 1; i <= rows; ++i)
            numbers << QString::number(i);
        c.model.appendRows(numbers, true, "0");
        QList<int> positions;
        QStringList kept;
        for (int i = 1; i <= rows; ++i) {
            if (i % step == 0)
                positions << i;
            else
                kept << QString::number(i);
        }
        c.model.removeRowsAt(positions);
        QStringList remaining;
        for (int pos = 1; pos <= c.model.rowCount(); ++pos)
            remaining << c.model.number(pos);
        QCOMPARE(remaining, kept);
        QVERIFY(!c.model.hasKey(QString::number(step)));
        QVERIFY(c.model.hasKey("1"));
    }

    // Quotes, percent, underscore, semicolons and backslashes must come back unchanged. Loading
    // replaces the stale row. Blank counts load as "0", blank statuses as a single space, and the
    // position 3 is stored in content row '1' with the message path.
    void saveAndLoadRoundTrip()
    {
        CheckedModel saved;
        saved.model.appendRows({"555'1234", "50%_1;", "\"x\"\\"}, false, "");
        saved.model.appendRows({"5550000"}, true, "0");
        saved.model.SetRowStatus(2, "Ring; Busy;TimeOut");
        saved.model.MarkAnswered(4);
        saved.model.MarkAnswered(4);
        QVERIFY(SaveNumberList(*m_db, saved.model, "/msg/it's.wav", 3));

        CheckedModel loaded;
        loaded.model.appendRows({"stale"}, true, "0");
        const NumberListLoad result = LoadNumberList(*m_db, loaded.model);
        QCOMPARE(result.nextIndex, qint16(3));
        QCOMPARE(rowsOf(loaded.model),
            QList<Row>({{"555'1234", "0", " "}, {"50%_1;", "0", "Ring; Busy;TimeOut"}, {"\"x\"\\", "0", " "},
                {"5550000", "2", " "}}));
        // Answered marks and keys live in memory only.
        QVERIFY(!loaded.model.isAnswered(4));
        QCOMPARE(loaded.model.key(4), QString());
        QVERIFY(!loaded.model.hasKey("stale"));
        QCOMPARE(sql("select sendcontent from content where id='1'").next(), true);
        QSqlQuery path = sql("select sendcontent, rmb, name from content, sendprogress where id='1'");
        QVERIFY(path.next());
        QCOMPARE(path.value(0).toString(), QString("/msg/it's.wav"));
        QCOMPARE(path.value(1).toString(), QString(" "));
        QCOMPARE(path.value(2).toString(), QString(" "));
    }

    // Saving an empty list still stores position 7, and loading it yields no rows.
    void emptyListStillSavesPosition()
    {
        CheckedModel c;
        c.model.appendRows({"1"}, false, "");
        QVERIFY(SaveNumberList(*m_db, c.model, "a.wav", 1));
        c.model.clear();
        QVERIFY(SaveNumberList(*m_db, c.model, "b.wav", 7));
        QCOMPARE(LoadNumberList(*m_db, c.model).nextIndex, qint16(7));
        QCOMPARE(c.model.rowCount(), 0);
    }

    void failedSaveKeepsPreviousList_data()
    {
        QTest::addColumn<QString>("sabotage");
        QTest::newRow("insert of one row fails")
            << "create trigger t before insert on sendprogress when new.sendno='boom' "
               "begin select raise(abort, 'boom'); end";
        QTest::newRow("position update fails")
            << "create trigger t before update of curindex on content begin select raise(abort, 'no'); end";
        QTest::newRow("table gone") << "drop table sendprogress";
    }
    // Each sabotage makes the second save fail partway, possibly after 999 was written. The test
    // expects false with error text, and the earlier two rows and position 2 intact.
    void failedSaveKeepsPreviousList()
    {
        QFETCH(QString, sabotage);
        CheckedModel c;
        c.model.appendRows({"111", "222"}, false, "4");
        QVERIFY(SaveNumberList(*m_db, c.model, "a.wav", 2));
        sql(sabotage);

        CheckedModel changed;
        changed.model.appendRows({"999", "boom", "888"}, false, "");
        QString error;
        QVERIFY(!SaveNumberList(*m_db, changed.model, "b.wav", 3, &error));
        QVERIFY(!error.isEmpty());

        sql("drop trigger if exists t");
        if (!sql("select 1 from sqlite_master where name='sendprogress'").next())
            return; // nothing left to compare once the table itself is gone
        QCOMPARE(LoadNumberList(*m_db, c.model).nextIndex, qint16(2));
        QCOMPARE(rowsOf(c.model), QList<Row>({{"111", "4", " "}, {"222", "4", " "}}));
    }

    void loadToleratesOddRecords_data()
    {
        // The statements below also check that rows with a NULL sendno are skipped and that NULL
        // count and tag load as empty text.
        QTest::addColumn<QString>("curindex"); // SQL literal for content.curindex, or "" to drop the row
        QTest::addColumn<int>("nextIndex");
        QTest::newRow("position past the end survives") << "'99'" << 99;
        QTest::newRow("not a number") << "'abc'" << 1;
        QTest::newRow("beyond 16 bits") << "'40000'" << 1;
        QTest::newRow("null") << "NULL" << 1;
        QTest::newRow("no content row") << "" << 1;
    }
    // A position of 99 past the end is kept. Text, a value beyond qint16, NULL or a missing
    // content row all give 1.
    void loadToleratesOddRecords()
    {
        QFETCH(QString, curindex);
        QFETCH(int, nextIndex);
        sql("insert into sendprogress (sendno, tim, tag) values ('1', NULL, NULL)");
        sql("insert into sendprogress (sendno, tim, tag) values (NULL, '3', 'Busy')");
        sql("insert into sendprogress (sendno, tim, tag) values ('2', '5', 'Busy')");
        if (curindex.isEmpty())
            sql("delete from content");
        else
            sql("update content set curindex=" + curindex);
        CheckedModel c;
        QCOMPARE(LoadNumberList(*m_db, c.model).nextIndex, qint16(nextIndex));
        QCOMPARE(rowsOf(c.model), QList<Row>({{"1", "", ""}, {"2", "5", "Busy"}}));
    }
};

// The moc include is needed because TestNumberList is a Q_OBJECT declared in this .cpp.
QTEST_GUILESS_MAIN(TestNumberList)
#include "tst_numberlist.moc"
