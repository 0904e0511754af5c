/*
 * Tests voralin-cli's db-copy command end to end, with each test running the command as a separate
 * process through cli() and checking its exit code, standard output and standard error. A
 * PostgreSQL server started once in initTestCase is shared by all tests, and each test asks it for
 * a fresh database. The round trip fills a new data folder through the storage classes with fill()
 * and takes a text snapshot with dump(). It then copies the folder to the server and back into a
 * second, empty folder, and requires the server copy and the restored folder to match that first
 * snapshot. The other tests require a target that already holds data to be refused with a fixed
 * message, and a password given in the URL to appear in neither output stream.
 */
#include "numbers/numberlistmodel.h"
#include "storage/calllogwriter.h"
#include "storage/database.h"
#include "storage/donotcallimport.h"
#include "storage/numberliststore.h"
#include "storage/taskprogress.h"
#include "storage/taskretrystate.h"
#include "support/postgresserver.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

// db-copy moves a workstation's tables from its data folder to a PostgreSQL database and back:
// run through voralin-cli as an operator would, every table must come back as it left.
class tst_DbCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aDataFolderMakesTheRoundTripUnchanged();
    void aTargetHoldingDataIsRefused_data();
    void aTargetHoldingDataIsRefused();
    void aPasswordNeverReachesTheOutput();

private:
    // Result of one CLI run; the fields keep their defaults when the process did not finish in
    // time.
    struct Run
    {
        // Stays -1 when waitForFinished fails, so a check for exit code 0 or 1 fails instead of
        // passing by accident.
        int exitCode = -1;
        QString out;
        QString err;
    };
    static Run cli(const QStringList &arguments);
    // Every table's rows as text, in a fixed order, for comparing two databases.
    static QStringList dump(Database &db);
    static void fill(Database &db);

    // Started once in initTestCase; the tests depend on it being up before they call
    // createDatabase or addressOf.
    PostgresServer m_server;
};

// A server that cannot be started for an environmental reason skips the whole test case; any other
// start failure fails it.
void tst_DbCopy::initTestCase()
{
    if (!m_server.start()) {
        if (!m_server.skipReason().isEmpty())
            QSKIP(qPrintable(m_server.skipReason()));
        QFAIL(qPrintable(m_server.error()));
    }
}

tst_DbCopy::Run tst_DbCopy::cli(const QStringList &arguments)
{
    QProcess process;
    // The binary is looked up in the folder named by VORALIN_BINARY_DIR, which the test
    // environment must set.
    process.start(QDir(qEnvironmentVariable("VORALIN_BINARY_DIR")).filePath(QStringLiteral("voralin-cli")), arguments);
    Run run;
    // Waits at most 120000 ms, which is two minutes; if the process times out or never started,
    // the empty Run is returned with exit code -1.
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    // Both streams are read only after the process has ended and are decoded as UTF-8.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList tst_DbCopy::dump(Database &db)
{
    // sendprogress has no id column, so rows are put in insertion order by SQLite's implicit
    // rowid, or by the rowno column when the database is PostgreSQL.
    const QString listOrder = db.isPostgreSql() ? QStringLiteral("rowno") : QStringLiteral("rowid");
    const QStringList selects {QStringLiteral("SELECT id, phonenum, portnum, starttime, endtime, taskid, status, "
                                              "result, line FROM calllog ORDER BY id"),
        QStringLiteral("SELECT sendno, rmb, tim, name, tag FROM sendprogress ORDER BY ") + listOrder,
        QStringLiteral("SELECT id, sendcontent, curindex FROM content ORDER BY id"),
        QStringLiteral("SELECT taskid, pass, nextrow, callrow, unfinished FROM taskprogress"),
        QStringLiteral("SELECT rowno, number, attempts, nextattempt, opensat FROM taskretry ORDER BY rowno"),
        QStringLiteral("SELECT id, createtime, name, remark, creator, digits FROM persons ORDER BY id"),
        QStringLiteral("SELECT id, name, propTable FROM classes ORDER BY id"),
        QStringLiteral("SELECT class, prop, name, attr, dataType, length, defaultValue, remark, dispIndex "
                       "FROM classprops ORDER BY class, prop"),
        QStringLiteral("SELECT class, classChild FROM ClassHierarchy ORDER BY class, classChild")};
    QStringList lines;
    QSqlQuery query(db.sharedConnection());
    for (const QString &select : selects) {
        // A select that fails adds a marker line instead of stopping, so a table missing on one
        // side shows up as a difference in the later QCOMPARE.
        if (!query.exec(select)) {
            lines << QStringLiteral("unreadable: ") + select;
            continue;
        }
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < query.record().count(); ++i)
                fields << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
            // Each row becomes one line, so the length of the list is the total row count over
            // these tables.
            lines << fields.join(u'|');
        }
    }
    return lines;
}

void tst_DbCopy::fill(Database &db)
{
    NumberListModel list;
    // Three numbers are appended out of ascending order.
    list.appendRows({QStringLiteral("5550003"), QStringLiteral("5550001"), QStringLiteral("5550002")}, false, {});
    QVERIFY(SaveNumberList(db, list, QStringLiteral("/msg/hello.wav"), 2));
    CallLogWriter writer(db);
    const QDateTime start(QDate(2024, 5, 6), QTime(10, 0, 0));
    // Opens three calls and closes only the first two, so calllog holds finished rows as well as
    // one row that is still open.
    for (int i = 0; i < 3; ++i) {
        const CallLogWrite opened = writer.openCall(list.numberAt(i), QStringLiteral("/msg/hello.wav"),
            start.addSecs(i), QStringLiteral("task-1"), {QStringLiteral("task-1"), 1, i + 2, i + 1, true}, i + 1, i + 1,
            QStringLiteral("0"));
        QVERIFY(!opened.failed());
        if (i < 2)
            QVERIFY(!writer
                         .closeCall(list.numberAt(i), QStringLiteral("task-1"), start.addSecs(i + 30),
                             QStringLiteral("Answered"), i + 1, QStringLiteral("1"), opened.rowId)
                         .failed());
    }
    // A retry pending and a row waiting for its calling hours, as a task left them.
    QVERIFY(saveTaskRetry(db.sharedConnection(), 1, list.number(1), 1, 1714990000));
    QVERIFY(saveWaitingRow(db.sharedConnection(), 3, list.number(3), 1714993200000));
    // The same kind of number written three ways; importDevice must add all three.
    QByteArray entries("555-000-0001\n(555) 000 0002\n+1 555 000 0003\n");
    QBuffer buffer(&entries);
    buffer.open(QIODevice::ReadOnly);
    QCOMPARE(DoNotCallImport::importDevice(db, buffer).added, 3);
    // RunSql returns the number of affected rows, so 1 means the single insert took effect.
    QCOMPARE(db.RunSql(QStringLiteral("insert into classes (id, name, propTable) values (?, ?, ?)"),
                 {QStringLiteral("vip"), QStringLiteral("Callers"), QStringLiteral("persons")}),
        1);
    QCOMPARE(db.RunSql(QStringLiteral("insert into ClassHierarchy (class, classChild) values (?, ?)"),
                 {QStringLiteral("psn"), QStringLiteral("vip")}),
        1);
}

void tst_DbCopy::aDataFolderMakesTheRoundTripUnchanged()
{
    TempDataFolder original;
    QStringList before;
    {
        auto opened = Database::OpenDatabase(original.path());
        QVERIFY(opened.database);
        fill(*opened.database);
        // fill's QVERIFY and QCOMPARE return only from fill, so the test checks for a recorded
        // failure here and stops before dumping.
        if (QTest::currentTestFailed())
            return;
        before = dump(*opened.database);
    }
    const auto address = m_server.createDatabase();
    QVERIFY2(address, qPrintable(m_server.error()));
    const Run there = cli({QStringLiteral("--data-dir"), original.path(), QStringLiteral("db-copy"),
        QStringLiteral("--to"), address->urlWithoutPassword()});
    QVERIFY2(there.exitCode == 0, qPrintable(there.err));
    // The row count printed must equal the dump's line count, because dump gives one line per row
    // across the same tables.
    QVERIFY2(there.out.startsWith(QStringLiteral("%1 rows copied from ").arg(before.size())), qPrintable(there.out));
    // Progress for each table goes to standard error, here calllog with 3 of 3 rows copied.
    QVERIFY2(there.err.contains(QStringLiteral("calllog: 3/3")), qPrintable(there.err));
    {
        // This scope also closes the server connection before the copy back runs.
        auto server = Database::OpenServer(*address);
        QVERIFY(server.database);
        QCOMPARE(dump(*server.database), before);
        // The server's next call gets an id after the copied ones.
        const CallLogWrite next
            = CallLogWriter(*server.database)
                  .openRow(QStringLiteral("5550009"), QString(), QDateTime::currentDateTime(), "t2");
        QCOMPARE(next.rowId, 4);
        // The extra row is removed so that the copy back must again equal the snapshot taken
        // before.
        QCOMPARE(server.database->RunSql(QStringLiteral("delete from calllog where id = ?"), {next.rowId}), 1);
    }
    // A new, empty folder, since db-copy fills only an empty target.
    TempDataFolder back;
    const Run home = cli({QStringLiteral("--data-dir"), back.path(), QStringLiteral("db-copy"),
        QStringLiteral("--from"), address->urlWithoutPassword()});
    QVERIFY2(home.exitCode == 0, qPrintable(home.err));
    auto reopened = Database::OpenDatabase(back.path());
    QVERIFY(reopened.database);
    QCOMPARE(dump(*reopened.database), before);
}

void tst_DbCopy::aTargetHoldingDataIsRefused_data()
{
    QTest::addColumn<bool>("toServer");
    QTest::newRow("--to a database with calls") << true;
    QTest::newRow("--from into a folder with calls") << false;
}

// Runs in both directions; the data function picks which side is the target.
void tst_DbCopy::aTargetHoldingDataIsRefused()
{
    QFETCH(bool, toServer);
    TempDataFolder folder;
    const auto address = m_server.createDatabase();
    QVERIFY(address);
    {
        auto local = Database::OpenDatabase(folder.path());
        auto server = Database::OpenServer(*address);
        QVERIFY(local.database && server.database);
        // Both hold a call, so neither may be copied into.
        for (Database *db : {local.database.get(), server.database.get()})
            QVERIFY(!CallLogWriter(*db).openRow("1", QString(), QDateTime::currentDateTime(), "t").failed());
    }
    const Run run = cli({QStringLiteral("--data-dir"), folder.path(), QStringLiteral("db-copy"),
        toServer ? QStringLiteral("--to") : QStringLiteral("--from"), address->urlWithoutPassword()});
    QCOMPARE(run.exitCode, 1);
    // A server target is named by describe(); a folder target is named by the native path of its
    // db1.sqlite file.
    const QString target = toServer ? address->describe() : QDir::toNativeSeparators(folder.file("db1.sqlite"));
    // The whole message is compared, including its wording of 1 rows.
    QCOMPARE(run.err,
        QStringLiteral("Nothing was copied: the target %1 is not empty (it already holds data (the table calllog has "
                       "1 rows)). db-copy only fills an empty database.\n")
            .arg(target));
}

void tst_DbCopy::aPasswordNeverReachesTheOutput()
{
    TempDataFolder folder;
    QVERIFY(Database::OpenDatabase(folder.path()).database);
    // This database is never created, so opening it fails and the error message has to name the
    // target.
    DatabaseAddress address = m_server.addressOf(QStringLiteral("missing_database"));
    // A password is put into the URL after the postgres user name.
    const QString url
        = address.urlWithoutPassword().replace(QStringLiteral("postgres@"), QStringLiteral("postgres:Sw0rdfish%40x@"));
    const Run run
        = cli({QStringLiteral("--data-dir"), folder.path(), QStringLiteral("db-copy"), QStringLiteral("--to"), url});
    QCOMPARE(run.exitCode, 1);
    // The message names the target through describe() and must not quote the URL as given.
    QVERIFY2(run.err.startsWith(QStringLiteral("Cannot open the %1: ").arg(address.describe())), qPrintable(run.err));
    QVERIFY(!run.err.contains(QStringLiteral("Sw0rdfish")));
    QVERIFY(!run.out.contains(QStringLiteral("Sw0rdfish")));
}

QTEST_GUILESS_MAIN(tst_DbCopy)
#include "tst_dbcopy.moc"
