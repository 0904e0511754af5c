/*
 * Checks CallLogQuery, which reads the call log in pages, against a real database opened fresh in
 * a temporary folder for each test function. Rows go in through addCall and addCalls on the shared
 * connection, and the tests count on ids starting at 1 in insertion order, so each expected page
 * is a run of 100 ids. Each test builds its own query, loads it with loadAll or applyFilter, moves
 * with showPage, and reads page(), rowCount() and pageCount(). Later tests cover clearing the log,
 * exporting to a tab-separated file, and what a query keeps when the table cannot be read.
 */
#include "storage/calllogquery.h"
#include "storage/database.h"
#include "support/testsupport.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using Ids = QList<qint64>;

// Test fixture. Qt Test calls init before each test function and cleanup after it, so no test sees
// another test's rows.
class tst_CallLogQuery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pagesWalkEveryRowOnce_data();
    void pagesWalkEveryRowOnce();
    void filter_data();
    void filter();
    void filteredPagesStepOverOtherCalls();
    void variedResultsStillMatchLiterally();
    void rowsLoggedLaterStayOutOfTheQuery();
    void numbersComeBackExactly();
    void clearEmptiesTheLog();
    void exportWritesTheWholeQuery();
    void aFailedQueryKeepsThePageShown();

private:
    void addCall(const QString &number, const QVariant &result);
    void addCalls(int count, const QString &result = QStringLiteral("Ring; Connected"));
    static Ids idsOf(const QList<QSqlRecord> &rows);

    // Owns the temporary folder the database is opened in. It is held by pointer so init can make
    // a new one for every test.
    std::unique_ptr<TempDataFolder> m_folder;
    // Database opened in m_folder. cleanup resets it before m_folder.
    std::unique_ptr<Database> m_db;
};

void tst_CallLogQuery::init()
{
    m_folder = std::make_unique<TempDataFolder>();
    // OpenDatabase returns the database and an error text together. QVERIFY2 stops init with that
    // text when no database came back, and only then is the pointer moved into m_db.
    auto opened = Database::OpenDatabase(m_folder->path());
    QVERIFY2(opened.database, qPrintable(opened.error));
    m_db = std::move(opened.database);
}

void tst_CallLogQuery::cleanup()
{
    // The database is released first, while the folder it was opened in still exists.
    m_db.reset();
    m_folder.reset();
}

void tst_CallLogQuery::addCall(const QString &number, const QVariant &result)
{
    // Every call gets the same port, times and task id 't1'. Number and result are bound, so a
    // null QVariant stores a null result. RunSql must report exactly one row written; a failing
    // QCOMPARE returns from addCall only, but the test is still marked failed.
    QCOMPARE(m_db->RunSql("insert into calllog (phonenum,portnum,starttime,endtime,taskid,result) "
                          "values(?,'/m/offer.wav','2026-01-05 09:00:00','2026-01-05 09:00:40','t1',?)",
                 {number, result}),
        1);
}

void tst_CallLogQuery::addCalls(int count, const QString &result)
{
    // The whole batch shares one transaction, committed at the end. Numbers run 5550, 5551, ... in
    // order.
    Transaction transaction(m_db->sharedConnection());
    for (int i = 0; i < count; ++i)
        addCall(QStringLiteral("555%1").arg(i), result);
    QVERIFY(transaction.commit());
}

// Ids are read as qint64 so the lists compare directly with the Ids columns.
Ids tst_CallLogQuery::idsOf(const QList<QSqlRecord> &rows)
{
    Ids ids;
    for (const QSqlRecord &row : rows)
        ids << row.value("id").toLongLong();
    return ids;
}

void tst_CallLogQuery::pagesWalkEveryRowOnce_data()
{
    // pages is the row count divided by 100, rounded up: 101 rows give 2 pages, 250 give 3, 1234
    // give 13.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::newRow("empty log has no page") << 0 << 0;
    QTest::newRow("one row") << 1 << 1;
    QTest::newRow("exactly one full page") << 100 << 1;
    QTest::newRow("one row spills onto a second page") << 101 << 2;
    QTest::newRow("short last page") << 250 << 3;
    QTest::newRow("many pages, jumps from both ends") << 1234 << 13;
}

// Forward by next, backward by previous, and every page by a jump, from several starting
// pages: each way must give ids page*100+1 .. in order.
void tst_CallLogQuery::pagesWalkEveryRowOnce()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    addCalls(rows);
    CallLogQuery query(m_db->sharedConnection());
    QVERIFY(query.loadAll());
    QCOMPARE(query.rowCount(), rows);
    QCOMPARE(query.pageCount(), pages);
    QCOMPARE(query.currentPage(), 0);
    // Ids expected on a page. Page 2 of 250 rows runs from 201 to min(250, 300) = 250. With no
    // rows, page 0 runs from 1 to 0 and is empty.
    const auto expected = [&](int page) {
        Ids ids;
        for (int id = page * 100 + 1; id <= std::min(rows, page * 100 + 100); ++id)
            ids << id;
        return ids;
    };
    QCOMPARE(idsOf(query.page()), expected(0));
    // Steps forward from page 1; page 0 was checked just above.
    for (int page = 1; page < pages; ++page) {
        QVERIFY(query.showPage(page));
        QCOMPARE(idsOf(query.page()), expected(page));
    }
    // Steps backward from the second-to-last page. With a single page the loop starts at -1 and
    // does nothing.
    for (int page = pages - 2; page >= 0; --page) {
        QVERIFY(query.showPage(page));
        QCOMPARE(idsOf(query.page()), expected(page));
    }
    // Reaches each page by a jump from the opposite end: with 13 pages, page 0 is shown after page
    // 12, and page 1 after page 11.
    for (int page = 0; page < pages; ++page) {
        QVERIFY(query.showPage(pages - 1 - page));
        QVERIFY(query.showPage(page));
        QCOMPARE(idsOf(query.page()), expected(page));
    }
    // One past the last page and -1 are both refused. For the empty log this makes showPage(0)
    // fail too.
    QVERIFY(!query.showPage(pages));
    QVERIFY(!query.showPage(-1));
}

void tst_CallLogQuery::filter_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QString>("word");
    QTest::addColumn<Ids>("ids");
    // Ids 1..8 hold these results.
    QTest::newRow("empty word keeps every set result") << 0LL << 1000LL << "" << Ids {1, 2, 3, 4, 5, 6, 7};
    // Both bounds are exclusive: from 2 to 5 leaves ids 3 and 4.
    QTest::newRow("bounds are exclusive") << 2LL << 5LL << "" << Ids {3, 4};
    QTest::newRow("word anywhere in the result") << 0LL << 1000LL << "Connected" << Ids {1, 2};
    // Only id 2 contains "Gather", matched here whatever the letter case.
    QTest::newRow("letter case aside") << 0LL << 1000LL << "gATHER" << Ids {2};
    QTest::newRow("never written word finds none") << 0LL << 1000LL << "No Response" << Ids {};
    // Only id 5, "100% done", holds a per-cent sign. Read as a wildcard, it would match every set
    // result.
    QTest::newRow("per-cent sign is literal") << 0LL << 1000LL << "%" << Ids {5};
    QTest::newRow("underscore is literal") << 0LL << 1000LL << "a_b" << Ids {6};
    // The C++ literal is a single backslash, found only in id 6, "a_b\c".
    QTest::newRow("backslash is literal") << 0LL << 1000LL << "\\" << Ids {6};
    QTest::newRow("quote is literal") << 0LL << 1000LL << "O'Neil" << Ids {7};
    QTest::newRow("SQL text is only a word") << 0LL << 1000LL << "' or 1=1 --" << Ids {};
    // No id lies strictly between 5 and 6.
    QTest::newRow("empty range") << 5LL << 6LL << "" << Ids {};
    QTest::newRow("reversed range") << 9LL << 1LL << "" << Ids {};
    // Busy with bounds -5 and the largest qint64 finds only id 3.
    QTest::newRow("negative and huge bounds") << -5LL << std::numeric_limits<qint64>::max() << "Busy" << Ids {3};
}

void tst_CallLogQuery::filter()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QString, word);
    QFETCH(Ids, ids);
    // Ids 1..8 get the results that filter_data expects, in this order.
    addCall("1", "Ring; Connected");
    addCall("2", "Ring; Connected; Gather Digits 5");
    addCall("3", "Busy");
    addCall("4", "");
    addCall("5", "100% done");
    addCall("6", "a_b\\c");
    addCall("7", "O'Neil");
    addCall("8", QVariant()); // a call still being dialled
    CallLogQuery query(m_db->sharedConnection());
    // Every match fits on page 0, so page() lists all of them in id order.
    QVERIFY(query.applyFilter(from, to, word));
    QCOMPARE(query.rowCount(), ids.size());
    QCOMPARE(idsOf(query.page()), ids);
}

// Busy calls in two runs with other calls between and around them: each page step must
// continue exactly after (or before) the page shown.
void tst_CallLogQuery::filteredPagesStepOverOtherCalls()
{
    // The lowercase "busy" matches both "Busy" and "Busy;TimeOut": 130 + 120 = 250 rows.
    addCalls(70, "Ring; Connected");  // ids 1..70
    addCalls(130, "Busy");            // ids 71..200
    addCalls(500, "Ring; Connected"); // ids 201..700
    addCalls(120, "Busy;TimeOut");    // ids 701..820
    addCalls(40, "Ring; Connected");  // ids 821..860
    Ids busy;
    for (qint64 id = 71; id <= 200; ++id)
        busy << id;
    for (qint64 id = 701; id <= 820; ++id)
        busy << id;
    CallLogQuery query(m_db->sharedConnection());
    QVERIFY(query.applyFilter(0, 10000, "busy"));
    QCOMPARE(query.rowCount(), 250);
    // Page 0 holds ids 71..170. Page 1 holds 171..200 then 701..770, straddling the gap. Page 2
    // holds 771..820, which is 50 rows.
    QCOMPARE(idsOf(query.page()), busy.mid(0, 100));
    QVERIFY(query.showPage(1));
    QCOMPARE(idsOf(query.page()), busy.mid(100, 100));
    QVERIFY(query.showPage(2));
    QCOMPARE(idsOf(query.page()), busy.mid(200));
    QVERIFY(query.showPage(1));
    QCOMPARE(idsOf(query.page()), busy.mid(100, 100));
    // Exclusive bounds keep ids 101..200 and 701..749.
    QVERIFY(query.applyFilter(100, 750, "Busy"));
    QCOMPARE(query.rowCount(), 100 + 49); // ids 101..200 and 701..749
}

// Many distinct results (keys gathered, say) take the like comparison instead of the
// list of matching results; it must find the same rows, wildcards still literal.
void tst_CallLogQuery::variedResultsStillMatchLiterally()
{
    // All 2102 inserts share one transaction.
    Transaction transaction(m_db->sharedConnection());
    for (int i = 0; i < 2100; ++i)
        addCall(QString::number(i), QStringLiteral("Ring; Gather Digits %1").arg(i));
    addCall("x", "Ring; 50%");
    addCall("y", "Ring; 50x");
    QVERIFY(transaction.commit());
    CallLogQuery query(m_db->sharedConnection());
    QVERIFY(query.applyFilter(0, 100000, "gather"));
    // Ids 1..2100 match. Ids 2101 and 2102 hold no "Gather".
    QCOMPARE(query.rowCount(), 2100);
    // Page 20 starts at 20 * 100 + 1 = 2001 and is full, holding 2001..2100.
    QVERIFY(query.showPage(20));
    QCOMPARE(query.page().size(), 100);
    QCOMPARE(query.page().first().value("id").toLongLong(), 2001);
    QVERIFY(query.applyFilter(0, 100000, "50%"));
    // The literal per-cent sign keeps out id 2102, "Ring; 50x".
    QCOMPARE(idsOf(query.page()), Ids {2101});
}

void tst_CallLogQuery::rowsLoggedLaterStayOutOfTheQuery()
{
    // 150 rows make a page of 100 and a page of 50.
    addCalls(150);
    CallLogQuery query(m_db->sharedConnection());
    QVERIFY(query.loadAll());
    addCalls(30);
    QVERIFY(query.showPage(1));
    // Page 1 still holds 50 rows ending at id 150: the loaded query keeps its row set, and only a
    // new loadAll counts the 30 added rows.
    QCOMPARE(query.page().size(), 50);
    QCOMPARE(query.page().last().value("id").toLongLong(), 150);
    QVERIFY(query.loadAll());
    QCOMPARE(query.rowCount(), 180);
}

void tst_CallLogQuery::numbersComeBackExactly()
{
    // A quote, a per-cent sign, a semicolon, a tab and SQL text. All five must come back verbatim
    // and in order, so the last one deleted nothing.
    const QStringList numbers = {"12'34", "50%", "a;b", "tab\there", "'); delete from calllog; --"};
    for (const QString &number : numbers)
        addCall(number, "Busy");
    CallLogQuery query(m_db->sharedConnection());
    QVERIFY(query.loadAll());
    QStringList shown;
    for (const QSqlRecord &row : query.page())
        shown << row.value("phonenum").toString();
    QCOMPARE(shown, numbers);
}

void tst_CallLogQuery::clearEmptiesTheLog()
{
    addCalls(120);
    CallLogQuery query(m_db->sharedConnection());
    // A filter is active when the log is cleared. The count of 1 after the later loadAll shows
    // that all 120 rows went, not only the filtered ones.
    QVERIFY(query.applyFilter(10, 20, "Connected"));
    QVERIFY(query.clearCallLog());
    QCOMPARE(query.rowCount(), 0);
    QCOMPARE(query.pageCount(), 0);
    QVERIFY(query.page().isEmpty());
    // The cleared query is "every row" again: a new call shows on the next load.
    addCalls(1);
    QVERIFY(query.loadAll());
    QCOMPARE(query.rowCount(), 1);
}

void tst_CallLogQuery::exportWritesTheWholeQuery()
{
    // Row 1 has a quote in its number and row 2 a null result; rows 3..252 are Busy, giving 252
    // rows.
    addCall("1'2", "Busy");
    addCall("3", QVariant());
    addCalls(250, "Busy");
    CallLogQuery query(m_db->sharedConnection());
    QVERIFY(query.loadAll());
    // The file name comes from the time given: 2024-01-31 14:23:05 becomes
    // "20240131-142305_log.xls".
    const ExportResult written = query.exportTo(m_folder->path(), QDateTime(QDate(2024, 1, 31), QTime(14, 23, 5)));
    QVERIFY2(!written.failed(), qPrintable(written.error));
    QCOMPARE(QFileInfo(written.path).fileName(), QStringLiteral("20240131-142305_log.xls"));
    QFile file(written.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\r');
    QCOMPARE(lines.size(), 1 + 252 + 1); // header, rows, nothing after the last line end
    QCOMPARE(lines.first(), QByteArray("id\tphonenum\tname\tportnum\tstarttime\tendtime\ttaskid\tstatus\tresult"));
    // Fields are tab-separated. The name is empty, and status is 0 because addCall does not set
    // it.
    QCOMPARE(lines.at(1), QByteArray("1\t1'2\t\t/m/offer.wav\t2026-01-05 09:00:00\t2026-01-05 09:00:40\tt1\t0\tBusy"));
    // A null result exports as an empty last field.
    QCOMPARE(lines.at(2), QByteArray("2\t3\t\t/m/offer.wav\t2026-01-05 09:00:00\t2026-01-05 09:00:40\tt1\t0\t"));
    // Index 252 is the last row, id 252.
    QVERIFY(lines.at(252).startsWith("252\t"));
    QVERIFY(lines.last().isEmpty());

    // A filtered query exports only its own rows.
    QVERIFY(query.applyFilter(1, 5, "Busy"));
    // One second later gives a different file name from the first export.
    const ExportResult filtered = query.exportTo(m_folder->path(), QDateTime(QDate(2024, 1, 31), QTime(14, 23, 6)));
    QFile second(filtered.path);
    QVERIFY(second.open(QIODevice::ReadOnly));
    // Bounds 1 and 5 leave ids 2..4. Id 2's result is null, so only ids 3 and 4 match: header plus
    // two rows gives 3 line ends.
    QCOMPARE(second.readAll().count('\r'), 1 + 2);
}

// A query or page move that cannot read the log says why and leaves the page shown as it
// was; the next one that succeeds clears the error.
void tst_CallLogQuery::aFailedQueryKeepsThePageShown()
{
    addCalls(150);
    CallLogQuery query(m_db->sharedConnection());
    // Page 1 now shows ids 101..150.
    QVERIFY(query.loadAll());
    QVERIFY(query.showPage(1));
    // A separate query on the same connection renames the table away, so the call log can no
    // longer be read.
    QSqlQuery rename(m_db->sharedConnection());
    QVERIFY(rename.exec("alter table calllog rename to calllog_away"));
    QVERIFY(!query.loadAll());
    // The message is "Cannot read the call log: " followed by the database's own error text.
    QCOMPARE(query.lastError(), QStringLiteral("Cannot read the call log: no such table: calllog"));
    QVERIFY(!query.showPage(0));
    QVERIFY(!query.lastError().isEmpty());
    // The count, page number and rows from before the failure all remain.
    QCOMPARE(query.rowCount(), 150);
    QCOMPARE(query.currentPage(), 1);
    QCOMPARE(idsOf(query.page()).first(), qint64(101));
    // Once the table is back, the next showPage succeeds and clears lastError.
    QVERIFY(rename.exec("alter table calllog_away rename to calllog"));
    QVERIFY(query.showPage(0));
    QVERIFY(query.lastError().isEmpty());
    QCOMPARE(idsOf(query.page()).first(), qint64(1));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_CallLogQuery)
#include "tst_calllogquery.moc"
