/*
 * Runs each storage case as a data-driven Qt test on two backends, chosen by the "server" column
 * that addBackends adds: SQLite in a new temporary folder, or a database that
 * m_server.createDatabase() makes on the PostgreSQL server started once in initTestCase. A case
 * opens its store through OPEN_OR_SKIP, drives the writers, loaders and queries, then reads values
 * back with the text() helper so both backends are held to the same strings. The last four cases
 * use only the server, since they need several connections at once, a dropped table, a killed
 * backend or a failed login. open() replaces m_folder each time, so every SQLite row starts from
 * an empty folder.
 */
#include "numbers/numberlistmodel.h"
#include "storage/calllogquery.h"
#include "storage/calllogwriter.h"
#include "storage/database.h"
#include "storage/donotcallimport.h"
#include "storage/donotcalllookup.h"
#include "storage/numberliststore.h"
#include "storage/personlistquery.h"
#include "storage/taskprogress.h"
#include "support/postgresserver.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QSqlQuery>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

// The stores that a task, the history and the Do-Not-Call list run on, each case once on
// SQLite and once on a PostgreSQL server of the test's own: what one backend does, the other
// must do alike.
class tst_StorageBackends : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void callLogRowsOpenAndClose_data() { addBackends(); }
    void callLogRowsOpenAndClose();
    void aCallOpenedInsideAnOuterTransactionGoesWithIt_data() { addBackends(); }
    void aCallOpenedInsideAnOuterTransactionGoesWithIt();
    void numberListKeepsItsOrderAndRowResults_data() { addBackends(); }
    void numberListKeepsItsOrderAndRowResults();
    void doNotCallImportStopsAtARepeat_data() { addBackends(); }
    void doNotCallImportStopsAtARepeat();
    void doNotCallImportSkipsRepeats_data() { addBackends(); }
    void doNotCallImportSkipsRepeats();
    void doNotCallDigitsFollowTheId_data() { addBackends(); }
    void doNotCallDigitsFollowTheId();
    void taskProgressKeepsTheLastPlace_data() { addBackends(); }
    void taskProgressKeepsTheLastPlace();
    void historyFiltersAndPages_data();
    void historyFiltersAndPages();
    void doNotCallListPagesInCreationOrder_data() { addBackends(); }
    void doNotCallListPagesInCreationOrder();
    void workstationsStartedTogetherCreateTheSchemaOnce();
    void aDatabaseLackingATableIsRefused();
    void aCommitCutOffByTheServerIsAFailure();
    void errorsNameTheServerButNeverThePassword();

private:
    // Adds the two rows that each paired case runs: "sqlite" with server false and "postgresql"
    // with server true. OPEN_OR_SKIP compares the whole data tag against "postgresql", so these
    // tags must stay exactly as written.
    static void addBackends();
    // The database for this row's backend; skips the row when no server can be run here.
    std::unique_ptr<Database> open();

    // Started once for the whole run and shared by every case; each case that needs the server
    // asks it for a database of its own.
    PostgresServer m_server;
    // Also false when start() failed but gave a skip reason, so every server row and server-only
    // case checks this before touching m_server.
    bool m_serverStarted = false;
    // Keeps the SQLite folder alive while its database is open; the next open() destroys the
    // previous folder.
    std::unique_ptr<TempDataFolder> m_folder;
};

// A start failure with no skip reason is a real error and fails the whole run. A failure with a
// skip reason only leaves m_serverStarted false, so server rows skip and SQLite rows still run.
void tst_StorageBackends::initTestCase()
{
    m_serverStarted = m_server.start();
    if (!m_serverStarted && m_server.skipReason().isEmpty())
        QFAIL(qPrintable(m_server.error()));
}

void tst_StorageBackends::addBackends()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

std::unique_ptr<Database> tst_StorageBackends::open()
{
    // QFETCH reads the current row, so open() may only be called from a test whose data function
    // added the "server" column.
    QFETCH(bool, server);
    m_folder = std::make_unique<TempDataFolder>();
    if (!server) {
        auto opened = Database::OpenDatabase(m_folder->path());
        // On failure the reason goes to the log as a warning and null is returned, so the caller's
        // QVERIFY(db) fails with the cause visible just above it.
        if (!opened.database)
            qWarning() << opened.error;
        return std::move(opened.database);
    }
    // Callers skip before reaching this point when the server is down, so this null is only a
    // guard.
    if (!m_serverStarted)
        return nullptr;
    const auto address = m_server.createDatabase();
    if (!address) {
        qWarning() << m_server.error();
        return nullptr;
    }
    auto opened = Database::OpenServer(*address);
    if (!opened.database)
        qWarning() << opened.error;
    return std::move(opened.database);
}

// Each test starts with these two lines: a row whose server is missing skips, any other
// failure to open fails.
#define OPEN_OR_SKIP(db)                                                                                               \
    if (QTest::currentDataTag() == QByteArray("postgresql") && !m_serverStarted)                                       \
        QSKIP(qPrintable(m_server.skipReason()));                                                                      \
    const std::unique_ptr<Database> db = open();                                                                       \
    QVERIFY(db)

namespace {

QString text(Database &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(db.sharedConnection());
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec() || !query.next())
        return QStringLiteral("<none>");
    return query.value(0).toString();
}

// Fixed instants one second apart, so stored times compare as exact strings: at(6) is six seconds
// after the start and is read back as 09:00:06.
const QDateTime at(int second)
{
    return QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0)).addSecs(second);
}

} // namespace

void tst_StorageBackends::callLogRowsOpenAndClose()
{
    OPEN_OR_SKIP(db);
    CallLogWriter writer(*db);
    const CallLogWrite first = writer.openRow(QStringLiteral("5550001"), QStringLiteral("m.wav"), at(0), "t1", 2);
    const CallLogWrite second = writer.openRow(QStringLiteral("5550001"), QStringLiteral("m.wav"), at(1), "t1", 3);
    QVERIFY2(!first.failed(), qPrintable(first.error));
    QVERIFY(first.rowId > 0);
    // Row ids grow with each insert on both backends; later cases rely on this for id order.
    QVERIFY(second.rowId > first.rowId);
    QVERIFY(writer.taskIdUsed(QStringLiteral("t1")));
    QVERIFY(!writer.taskIdUsed(QStringLiteral("t2")));
    // By id, the second call closes first; without an id, the oldest open one closes.
    QCOMPARE(writer.closeRow(QStringLiteral("5550001"), "t1", at(5), QStringLiteral("Busy"), second.rowId).rows, 1);
    QCOMPARE(writer.closeRow(QStringLiteral("5550001"), "t1", at(6), QStringLiteral("Answered")).rows, 1);
    // Both rows for this number and task are closed now, so a third close changes nothing and
    // reports 0 rows.
    QCOMPARE(writer.closeRow(QStringLiteral("5550001"), "t1", at(7), QStringLiteral("Answered")).rows, 0);
    // The || concatenation runs on both backends, and the stored end time must print the same way
    // on each.
    QCOMPARE(text(*db, "select result || '/' || endtime || '/' || line from calllog where id=?", {first.rowId}),
        QStringLiteral("Answered/2024-03-01 09:00:06/2"));
    QCOMPARE(text(*db, "select result || '/' || endtime from calllog where id=?", {second.rowId}),
        QStringLiteral("Busy/2024-03-01 09:00:05"));
    // The probe writes nothing; an abandoned open row is closed as Unknown.
    QCOMPARE(writer.checkWritable(QStringLiteral("m.wav"), at(8)), QString());
    writer.openRow(QStringLiteral("5550002"), QStringLiteral("m.wav"), at(9), "t1");
    // Only the row opened at 9 seconds is still open, so exactly one row is closed. The total of 3
    // that follows shows that checkWritable added no row.
    QCOMPARE(writer.closeAbandonedRows().rows, 1);
    QCOMPARE(text(*db, "select count(*) from calllog"), QStringLiteral("3"));
    QCOMPARE(text(*db, "select result from calllog where phonenum='5550002'"), QStringLiteral("Unknown"));
}

void tst_StorageBackends::aCallOpenedInsideAnOuterTransactionGoesWithIt()
{
    OPEN_OR_SKIP(db);
    CallLogWriter writer(*db);
    {
        Transaction outer(db->sharedConnection());
        QVERIFY(outer.isActive());
        // openCall is given a progress record, so one call writes both a call log row and task
        // progress.
        TaskProgress progress {QStringLiteral("t1"), 1, 2, 1, true};
        const CallLogWrite opened
            = writer.openCall(QStringLiteral("5550001"), QStringLiteral("m.wav"), at(0), "t1", progress);
        QVERIFY2(!opened.failed(), qPrintable(opened.error));
        // outer is rolled back here: the inner "commit" must not have ended it early.
    }
    // Both the call row and the progress saved with it vanish with the outer rollback.
    QCOMPARE(text(*db, "select count(*) from calllog"), QStringLiteral("0"));
    QVERIFY(!loadTaskProgress(*db).has_value());
}

void tst_StorageBackends::numberListKeepsItsOrderAndRowResults()
{
    OPEN_OR_SKIP(db);
    // More rows than one insert batch holds, with a short batch at the end.
    NumberListModel list;
    QStringList numbers;
    for (int i = 0; i < 1203; ++i)
        numbers << QStringLiteral("555%1").arg(1202 - i, 4, 10, QLatin1Char('0'));
    list.appendRows(numbers, false, QString());
    QString error;
    QVERIFY2(SaveNumberList(*db, list, QStringLiteral("msg.wav"), 17, &error), qPrintable(error));
    // Row numbers here are 1-based: row 501 comes back as model row 500 in the checks below, and
    // row 2 later comes back as model row 1.
    QVERIFY2(SaveRowResult(*db, 501, QStringLiteral("2"), QStringLiteral("Busy"), &error), qPrintable(error));

    NumberListModel loaded;
    // The next index saved with the list, 17, is returned by the load.
    QCOMPARE(LoadNumberList(*db, loaded).nextIndex, qint16(17));
    QCOMPARE(loaded.rowCount(), 1203);
    for (int row : {0, 499, 500, 501, 1202})
        QCOMPARE(loaded.numberAt(row), numbers.at(row));
    QCOMPARE(loaded.countAt(500), QStringLiteral("2"));
    QCOMPARE(loaded.statusAt(500), QStringLiteral("Busy"));
    QCOMPARE(loaded.statusAt(499), QStringLiteral(" ")); // a blank status is saved as one space

    // A shorter list replaces it whole, numbered from 1 again.
    list.clear();
    list.appendRows({QStringLiteral("1"), QStringLiteral("2")}, false, QString());
    // Only 2 rows load after this, so saving removes every old row rather than overwriting rows by
    // number.
    QVERIFY(SaveNumberList(*db, list, QStringLiteral("msg.wav"), 1, &error));
    QVERIFY(SaveRowResult(*db, 2, QStringLiteral("1"), QStringLiteral("Answered"), &error));
    LoadNumberList(*db, loaded);
    QCOMPARE(loaded.rowCount(), 2);
    QCOMPARE(loaded.statusAt(1), QStringLiteral("Answered"));
}

void tst_StorageBackends::doNotCallImportStopsAtARepeat()
{
    OPEN_OR_SKIP(db);
    // One full batch and a part of one before the repeat, so both insert paths meet it.
    QByteArray file;
    for (int i = 0; i < 250; ++i)
        file += QByteArrayLiteral("(555) 100-") + QByteArray::number(1000 + i) + '\n';
    file += QByteArrayLiteral("(555) 100-1010\n(555) 999-0000\n");
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    const DoNotCallImportResult result = DoNotCallImport::importDevice(*db, buffer);
    // The default mode stops at the repeat: the 250 earlier lines stay added, the line number is
    // 1-based, and nothing after the repeat is added, as the last check shows.
    QCOMPARE(result.added, 250);
    QCOMPARE(result.failedLine, 251);
    QCOMPARE(result.error, QStringLiteral("line 251: \"(555) 100-1010\" is already on the Do Not Call list."));
    DoNotCallLookup lookup(*db);
    // Lookups compare digits only, so plain digits and dotted input both match entries written
    // with parentheses, a space and a dash.
    QVERIFY(lookup.check(QStringLiteral("5551001249")).listed);
    QVERIFY(lookup.check(QStringLiteral("555.100.1000")).listed);
    QVERIFY(!lookup.check(QStringLiteral("5559990000")).listed);
}

void tst_StorageBackends::doNotCallImportSkipsRepeats()
{
    OPEN_OR_SKIP(db);
    QByteArray file;
    for (int i = 0; i < 230; ++i)
        file += QByteArrayLiteral("555-200-") + QByteArray::number(1000 + i) + '\n';
    QBuffer first(&file);
    first.open(QIODevice::ReadOnly);
    QCOMPARE(DoNotCallImport::importDevice(*db, first).added, 230);
    file += QByteArrayLiteral("555-300-0000\n");
    QBuffer again(&file);
    again.open(QIODevice::ReadOnly);
    // The buffer rereads the same 230 lines plus one new line. In Skip mode the repeats are
    // counted rather than failing, and only the new number is added.
    const DoNotCallImportResult result = DoNotCallImport::importDevice(*db, again, DoNotCallImport::OnRepeat::Skip);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.added, 1);
    QCOMPARE(result.skipped, 230);
}

void tst_StorageBackends::doNotCallDigitsFollowTheId()
{
    OPEN_OR_SKIP(db);
    // Rows written by anyone else (the property editor, another program) get their digits
    // from the table itself, on insert and when the id changes.
    QVERIFY(db->RunSql(QStringLiteral("insert into persons (id) values (?)"), {QStringLiteral("(555)\u00a0123-4567")})
        == 1);
    DoNotCallLookup lookup(*db);
    QVERIFY(lookup.check(QStringLiteral("5551234567")).listed);
    QVERIFY(db->RunSql(QStringLiteral("update persons set id = ? where id = ?"),
                {QStringLiteral("555 765 4321"), QStringLiteral("(555)\u00a0123-4567")})
        == 1);
    // After the update the old digits no longer match, so the derived digits follow the changed
    // id.
    QVERIFY(!lookup.check(QStringLiteral("5551234567")).listed);
    QVERIFY(lookup.check(QStringLiteral("555-765-4321")).listed);
}

void tst_StorageBackends::taskProgressKeepsTheLastPlace()
{
    OPEN_OR_SKIP(db);
    // With no saved progress, the load returns an empty optional rather than defaults.
    QVERIFY(!loadTaskProgress(*db).has_value());
    QVERIFY(saveTaskProgress(db->sharedConnection(), {QStringLiteral("a"), 1, 5, 4, true}));
    QVERIFY(saveTaskProgress(db->sharedConnection(), {QStringLiteral("b"), 2, 9, 0, false}));
    const auto progress = loadTaskProgress(*db);
    QVERIFY(progress.has_value());
    QCOMPARE(progress->taskId, QStringLiteral("b"));
    QCOMPARE(progress->pass, 2);
    QCOMPARE(progress->nextRow, 9);
    QCOMPARE(progress->callRow, 0);
    QCOMPARE(progress->unfinished, false);
    // The second save replaced the first rather than adding a row.
    QCOMPARE(text(*db, "select count(*) from taskprogress"), QStringLiteral("1"));
}

// Has its own data function because it adds word and expected beside server. Its tags carry a
// suffix such as "postgresql: any case", which OPEN_OR_SKIP's exact tag comparison would miss.
void tst_StorageBackends::historyFiltersAndPages_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("expected");
    for (const bool server : {false, true}) {
        const char *backend = server ? "postgresql" : "sqlite";
        // The 250 calls cycle through five results: Answered at i%5 of 0 and 3 (100 calls), No
        // Answer at 1 and 4 (100), and Busy at 2 (50). "busy" therefore matches 50 calls ignoring
        // case, and "nswer" matches 100 + 100 = 200.
        QTest::addRow("%s: every call", backend) << server << QString() << 250;
        QTest::addRow("%s: any case", backend) << server << QStringLiteral("busy") << 50;
        QTest::addRow("%s: part of a word", backend) << server << QStringLiteral("nswer") << 200;
        QTest::addRow("%s: nothing", backend) << server << QStringLiteral("modem") << 0;
    }
}

void tst_StorageBackends::historyFiltersAndPages()
{
    QFETCH(bool, server);
    // A skip written out by hand, because this row's tag is not exactly "postgresql".
    if (server && !m_serverStarted)
        QSKIP(qPrintable(m_server.skipReason()));
    const std::unique_ptr<Database> db = open();
    QVERIFY(db);
    QFETCH(QString, word);
    QFETCH(int, expected);
    CallLogWriter writer(*db);
    const QStringList results {QStringLiteral("Answered"), QStringLiteral("No Answer"), QStringLiteral("Busy"),
        QStringLiteral("Answered"), QStringLiteral("No Answer")};
    {
        Transaction all(db->sharedConnection());
        for (int i = 0; i < 250; ++i) {
            const CallLogWrite opened
                = writer.openRow(QString::number(5550000 + i), QStringLiteral("m.wav"), at(i), QStringLiteral("t"));
            // The number and task are empty, so the row is found by its id alone.
            writer.closeRow(QString(), QString(), at(i + 1), results.at(i % results.size()), opened.rowId);
        }
        QVERIFY(all.commit());
    }
    CallLogQuery query(db->sharedConnection());
    // The first two arguments span 0 to the largest qint64; the "every call" row expecting all 250
    // shows they exclude nothing here.
    QVERIFY2(query.applyFilter(0, std::numeric_limits<qint64>::max(), word), qPrintable(query.lastError()));
    QCOMPARE(query.rowCount(), expected);
    if (expected == 0)
        return;
    // Every page, walked forward, holds matching rows in id order, each once.
    QList<qint64> ids;
    for (int page = 0; page < query.pageCount(); ++page) {
        QVERIFY(query.showPage(page));
        for (const QSqlRecord &row : query.page()) {
            // resultContains must agree with the query's own matching, including case.
            QVERIFY(resultContains(row.value(QStringLiteral("result")).toString(), word));
            // The paged records leave out the line column.
            QVERIFY(row.indexOf(QStringLiteral("line")) < 0);
            ids << row.value(QStringLiteral("id")).toLongLong();
        }
    }
    QCOMPARE(ids.size(), expected);
    // Together with the size check, ascending order with no equal neighbours means each match
    // appears exactly once, in id order, across all pages.
    QVERIFY(std::is_sorted(ids.begin(), ids.end()));
    QVERIFY(std::adjacent_find(ids.begin(), ids.end()) == ids.end());
}

void tst_StorageBackends::doNotCallListPagesInCreationOrder()
{
    OPEN_OR_SKIP(db);
    // Rows go in as 3, 1, 2, so a list returned in insertion order would fail the final
    // comparison.
    for (const auto &[id, created] : {std::pair {"3", "2024-01-03 00:00:00"}, std::pair {"1", "2024-01-01 00:00:00"},
             std::pair {"2", "2024-01-02 00:00:00"}})
        QCOMPARE(db->RunSql(QStringLiteral("insert into persons (id, createtime) values (?, ?)"),
                     {QString::fromLatin1(id), QString::fromLatin1(created)}),
            1);
    PersonListQuery query(db->sharedConnection());
    QVERIFY2(query.load(), qPrintable(query.lastError()));
    QCOMPARE(query.rowCount(), 3);
    QStringList ids;
    // Only the first page is read; three rows fit on it.
    for (const QSqlRecord &row : query.page())
        ids << row.value(QStringLiteral("id")).toString();
    QCOMPARE(ids, (QStringList {"1", "2", "3"}));
}

void tst_StorageBackends::workstationsStartedTogetherCreateTheSchemaOnce()
{
    if (!m_serverStarted)
        QSKIP(qPrintable(m_server.skipReason()));
    const auto address = m_server.createDatabase();
    QVERIFY2(address, qPrintable(m_server.error()));
    constexpr int workstations = 4;
    std::vector<QString> errors(workstations);
    std::vector<std::thread> threads;
    for (int i = 0; i < workstations; ++i)
        threads.emplace_back([&, i] {
            auto opened = Database::OpenServer(*address);
            errors[size_t(i)] = opened.database ? QString() : opened.error;
        });
    for (std::thread &thread : threads)
        thread.join();
    for (const QString &error : errors)
        QCOMPARE(error, QString());
    auto opened = Database::OpenServer(*address);
    QVERIFY(opened.database);
    // After the concurrent opens, the seed rows exist once: 1 row in content and 5 in classprops.
    QCOMPARE(text(*opened.database, "select count(*) from content"), QStringLiteral("1"));
    QCOMPARE(text(*opened.database, "select count(*) from classprops"), QStringLiteral("5"));
}

void tst_StorageBackends::aDatabaseLackingATableIsRefused()
{
    if (!m_serverStarted)
        QSKIP(qPrintable(m_server.skipReason()));
    const auto address = m_server.createDatabase();
    QVERIFY(address);
    {
        // This connection drops the table and is closed at the end of the block, before the
        // reopen.
        auto opened = Database::OpenServer(*address);
        QVERIFY(opened.database);
        QVERIFY2(opened.database->RunSql(QStringLiteral("drop table content")) >= 0,
            qPrintable(opened.database->lastError()));
    }
    auto reopened = Database::OpenServer(*address);
    QVERIFY(!reopened.database);
    // The refusal names the server by address->describe() and lists the missing table after "it
    // lacks the tables".
    QCOMPARE(
        reopened.error, QStringLiteral("Cannot open the %1: it lacks the tables content").arg(address->describe()));
}

// A server that goes away between a write and its commit: the commit is refused with a reason,
// never taken for success with nothing kept (a dialled call would then have no log row).
void tst_StorageBackends::aCommitCutOffByTheServerIsAFailure()
{
    if (!m_serverStarted)
        QSKIP(qPrintable(m_server.skipReason()));
    const auto address = m_server.createDatabase();
    QVERIFY(address);
    auto opened = Database::OpenServer(*address);
    // A second connection to the same database, used to end the first one's backend and to read
    // the result afterwards.
    auto admin = Database::OpenServer(*address);
    QVERIFY(opened.database && admin.database);
    // The backend process id of the connection that will be cut off.
    const QString pid = text(*opened.database, QStringLiteral("select pg_backend_pid()"));
    {
        Transaction transaction(opened.database->sharedConnection());
        QVERIFY(transaction.isActive());
        const CallLogWrite written = CallLogWriter(*opened.database)
                                         .openRow(QStringLiteral("5550001"), QStringLiteral("m.wav"), at(0), "t1", 1);
        QVERIFY2(!written.failed(), qPrintable(written.error));
        // pg_terminate_backend returns a boolean, which text() reads back as "true".
        QCOMPARE(text(*admin.database, QStringLiteral("select pg_terminate_backend(?)"), {pid.toInt()}),
            QStringLiteral("true"));
        // What the driver makes of the broken connection at the next statement decides what its
        // commit says.
        QVERIFY(CallLogWriter(*opened.database)
                    .openRow(QStringLiteral("5550002"), QStringLiteral("m.wav"), at(1), "t1", 1)
                    .failed());
        // The commit has to report failure and give a reason text.
        QVERIFY(!transaction.commit());
        QVERIFY(!transaction.lastError().isEmpty());
    }
    // Read through the surviving connection: the row written before the cut was never committed.
    QCOMPARE(text(*admin.database, QStringLiteral("select count(*) from calllog")), QStringLiteral("0"));
}

void tst_StorageBackends::errorsNameTheServerButNeverThePassword()
{
    if (!m_serverStarted)
        QSKIP(qPrintable(m_server.skipReason()));
    // The address of a database that does not exist, given a password that must not leak into the
    // message.
    DatabaseAddress address = m_server.addressOf(QStringLiteral("no_such_database"));
    address.password = QStringLiteral("Sw0rdfish-secret");
    auto opened = Database::OpenServer(address);
    QVERIFY(!opened.database);
    // The message starts with the database name, the socket folder, the port and the user
    // postgres, followed by the driver's reason.
    QVERIFY2(opened.error.startsWith(QStringLiteral("Cannot open the database no_such_database on %1:%2 as postgres: ")
                                         .arg(m_server.socketFolder())
                                         .arg(m_server.port())),
        qPrintable(opened.error));
    // Checks for only the start of the password, so even a partial echo fails.
    QVERIFY(!opened.error.contains(QStringLiteral("Sw0rdfish")));
}

QTEST_GUILESS_MAIN(tst_StorageBackends)
#include "tst_storagebackends.moc"
