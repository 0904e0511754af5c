#include "common/dialtext.h"
#include "storage/database.h"
#include "storage/donotcalllookup.h"
#include "storage/taskretrystate.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <functional>

// Opens a fresh database in a temporary folder for the tests that need a working one.
struct FreshDatabase
{
    TempDataFolder folder;
    std::unique_ptr<Database> db;
    FreshDatabase() { db = Database::OpenDatabase(folder.path()).database; }
    QVariant scalar(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(db->sharedConnection());
        query.prepare(sql);
        for (const QVariant &v : values)
            query.addBindValue(v);
        if (!query.exec() || !query.next())
            return QVariant();
        return query.value(0);
    }
};

// Rewrites the file as an older version of the program left it, through a connection of its own:
// the statements steps gives (it may look at the file first); the failing statement, if any.
QString rewriteFile(const QString &file, const std::function<QStringList(QSqlQuery &)> &steps)
{
    QString failed;
    {
        QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
        old.setDatabaseName(file);
        if (!old.open()) {
            failed = old.lastError().text();
        } else {
            QSqlQuery q(old);
            for (const QString &step : steps(q))
                if (!q.exec(step)) {
                    failed = step + ": " + q.lastError().text();
                    break;
                }
        }
        old.close();
    }
    QSqlDatabase::removeDatabase("old");
    return failed;
}

// The first column of every row sql gives, in order.
QStringList firstColumn(const QSqlDatabase &conn, const QString &sql)
{
    QSqlQuery rows(conn);
    QStringList values;
    if (!rows.exec(sql))
        return {QStringLiteral("unreadable: ") + rows.lastError().text()};
    while (rows.next())
        values << rows.value(0).toString();
    return values;
}

class TestDatabase : public QObject
{
    Q_OBJECT
private slots:
    void freshFolderGetsSchemaAndRequiredRows()
    {
        FreshDatabase f;
        QVERIFY(f.db);
        QCOMPARE(f.db->filePath(), f.folder.file("db1.sqlite"));
        QVERIFY(!QFile::exists(f.folder.file("db1.sqlite.creating")));
        QCOMPARE(f.scalar("select curindex from content where id='1'").toString(), QString("1"));
        QCOMPARE(f.scalar("SELECT propTable FROM classes where id = 'psn'").toString(), QString("persons"));
        QVERIFY(!f.scalar("select name from classes where id='psn'").toString().isEmpty());
        // The key property: id, key bit, display index 1.
        QCOMPARE(
            f.scalar("select attr from classprops where class='psn' and DispIndex=1 and prop='id'").toInt() & 4, 4);
        // creator and createtime are system properties (both bits 1 and 32).
        for (const char *prop : {"creator", "createtime"})
            QCOMPARE(f.scalar("select attr from classprops where class='psn' and prop=?", {prop}).toInt() & 33, 33);
        // Every psn property names a column of persons.
        QSqlQuery props(f.db->sharedConnection());
        QVERIFY(props.exec("select prop from classprops where class='psn'"));
        const QSqlRecord personColumns = f.db->sharedConnection().record("persons");
        while (props.next())
            QVERIFY2(personColumns.contains(props.value(0).toString()), qPrintable(props.value(0).toString()));
        // The hierarchy query of the metadata loader runs as written.
        QCOMPARE(f.scalar("SELECT count(*) FROM classprops where class ='psn' OR class IN(SELECT class FROM "
                          "ClassHierarchy WHERE classChild='psn') ORDER BY dispIndex")
                     .toInt(),
            5);
    }

    void reopeningKeepsData()
    {
        TempDataFolder folder;
        {
            auto first = Database::OpenDatabase(folder.path()).database;
            QVERIFY(first);
            QCOMPARE(first->RunSql("update content set curindex=? where id='1'", {"42"}), 1);
        }
        auto again = Database::OpenDatabase(folder.path());
        QVERIFY2(again.database, qPrintable(again.error));
        QSqlQuery query(again.database->sharedConnection());
        QVERIFY(query.exec("select curindex from content where id='1'") && query.next());
        QCOMPARE(query.value(0).toString(), QString("42"));
    }

    void calllogDefaultsAndIdentity()
    {
        FreshDatabase f;
        QVERIFY(f.db);
        QCOMPARE(f.db->RunSql("insert into calllog (phonenum, taskid, starttime) values (?,?,?)",
                     {"5551234", "2024-01-02-03-04-05", "2024-01-02 03:04:05"}),
            1);
        QCOMPARE(f.db->RunSql("insert into calllog (phonenum) values (?)", {"5559999"}), 1);
        QCOMPARE(f.db->RunSql("delete from calllog where id=2"), 1);
        QCOMPARE(f.db->RunSql("insert into calllog (phonenum) values (?)", {"5550000"}), 1);
        // Ids keep increasing even after the highest row was deleted.
        QCOMPARE(f.scalar("select id from calllog where phonenum='5550000'").toInt(), 3);
        QCOMPARE(f.scalar("select count(*) from calllog where status=0").toInt(), 2);
        QCOMPARE(f.db->RunSql("update calllog set status=1 where phonenum=? and taskid=? and status=0",
                     {"5551234", "2024-01-02-03-04-05"}),
            1);
    }

    void personsIdIsPrimaryKey()
    {
        FreshDatabase f;
        QVERIFY(f.db);
        QCOMPARE(f.db->RunSql("insert into persons (id) values(?)", {"5551234"}), 1);
        QCOMPARE(f.db->RunSql("insert into persons (id) values(?)", {"5551234"}), -1);
        QVERIFY(!f.db->lastError().isEmpty());
        // Imported rows get a creation time in the documented text format.
        const QString created = f.scalar("select createtime from persons").toString();
        QVERIFY2(QDateTime::fromString(created, "yyyy-MM-dd HH:mm:ss").isValid(), qPrintable(created));
    }

    // A file made before the Do-Not-Call list was matched on dialled digits: its entries keep
    // their ids as written and gain the digits on the first open, and only then.
    void personsGainDialledDigitsOnce()
    {
        TempDataFolder folder;
        QVERIFY(Database::OpenDatabase(folder.path()).database);
        const QString failed = rewriteFile(folder.file("db1.sqlite"), [](QSqlQuery &q) {
            QStringList steps;
            q.exec("SELECT type, name FROM sqlite_master WHERE tbl_name = 'persons' "
                   "AND type IN ('trigger', 'index') AND sql LIKE '%digits%'");
            while (q.next())
                steps << QStringLiteral("DROP %1 %2").arg(q.value(0).toString(), q.value(1).toString());
            return steps << "ALTER TABLE persons DROP COLUMN digits"
                         << "INSERT INTO persons (id, name) VALUES ('555-000-0001', 'Ann')"
                         << "INSERT INTO persons (id) VALUES ('5550000002')";
        });
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        auto opened = Database::OpenDatabase(folder.path());
        QVERIFY2(opened.database, qPrintable(opened.error));
        QCOMPARE(firstColumn(opened.database->sharedConnection(),
                     "SELECT id || '/' || digits || '/' || ifnull(name, '') FROM persons ORDER BY rowid"),
            (QStringList {"555-000-0001/5550000001/Ann", "5550000002/5550000002/"}));
        DoNotCallLookup lookup(*opened.database);
        QVERIFY(lookup.check("(555) 000 0001").listed);
        // Entries added afterwards get their digits as well.
        QCOMPARE(opened.database->RunSql("INSERT INTO persons (id) VALUES ('555 000 0003')"), 1);
        QVERIFY(lookup.check("5550000003").listed);
        QCOMPARE(opened.database->RunSql("UPDATE persons SET id = '555-000-0004' WHERE id = '555 000 0003'"), 1);
        QVERIFY(lookup.check("5550000004").listed);
        QVERIFY(!lookup.check("5550000003").listed);

        // A value the upgrade would overwrite shows whether it runs again.
        QCOMPARE(opened.database->RunSql("UPDATE persons SET digits = 'kept' WHERE id = '5550000002'"), 1);
        opened.database.reset();
        auto reopened = Database::OpenDatabase(folder.path());
        QVERIFY2(reopened.database, qPrintable(reopened.error));
        QSqlQuery kept(reopened.database->sharedConnection());
        QVERIFY(kept.exec("SELECT digits FROM persons WHERE id = '5550000002'") && kept.next());
        QCOMPARE(kept.value(0).toString(), QString("kept"));
    }

    // A file whose task kept its retries before rows waiting for their calling hours were kept:
    // the saved retry survives the first open, and a waiting row can then be saved beside it.
    void taskRetriesGainWaitingRows()
    {
        TempDataFolder folder;
        QVERIFY(Database::OpenDatabase(folder.path()).database);
        const QString failed = rewriteFile(folder.file("db1.sqlite"), [](QSqlQuery &) {
            return QStringList {"DROP TABLE taskretry",
                "CREATE TABLE taskretry (rowno INTEGER PRIMARY KEY, number TEXT, attempts INTEGER NOT NULL, "
                "nextattempt BIGINT NOT NULL)",
                "INSERT INTO taskretry VALUES (1, '5550001', 2, 1714990000)"};
        });
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        auto opened = Database::OpenDatabase(folder.path());
        QVERIFY2(opened.database, qPrintable(opened.error));
        const QSqlDatabase conn = opened.database->sharedConnection();
        QString error;
        QVERIFY2(saveWaitingRow(conn, 2, "5550002", 1714993200000, &error), qPrintable(error));
        QCOMPARE(firstColumn(conn,
                     "SELECT rowno || '/' || attempts || '/' || nextattempt || '/' || opensat FROM taskretry ORDER "
                     "BY rowno"),
            (QStringList {"1/2/1714990000/0", "2/0/0/1714993200000"}));
    }

    // The file is shared with other writers (the sqlite3 shell, older copies of this program,
    // registry scripts): an insert through a connection that registered nothing must work and
    // still get its digits, also in a file whose triggers an earlier version made.
    void otherWritersFillTheDigits_data()
    {
        QTest::addColumn<QStringList>("before"); // run on a plain connection before reopening
        QTest::newRow("a file made now") << QStringList();
        QTest::newRow("a file with triggers that call a function of ours")
            << QStringList {"DROP TRIGGER persons_digits_insert", "DROP TRIGGER persons_digits_update",
                   "CREATE TRIGGER persons_digits_insert AFTER INSERT ON persons WHEN NEW.digits IS NULL "
                   "BEGIN UPDATE persons SET digits = dial_digits(NEW.id) WHERE rowid = NEW.rowid; END",
                   "CREATE TRIGGER persons_digits_update AFTER UPDATE OF id ON persons "
                   "BEGIN UPDATE persons SET digits = dial_digits(NEW.id) WHERE rowid = NEW.rowid; END"};
    }
    void otherWritersFillTheDigits()
    {
        QFETCH(QStringList, before);
        TempDataFolder folder;
        QVERIFY(Database::OpenDatabase(folder.path()).database);
        QSqlDatabase plain = QSqlDatabase::addDatabase("QSQLITE", "plain");
        plain.setDatabaseName(folder.file("db1.sqlite"));
        QVERIFY(plain.open());
        QSqlQuery q(plain);
        for (const QString &step : before)
            QVERIFY2(q.exec(step), qPrintable(step + ": " + q.lastError().text()));
        if (!before.isEmpty()) // the fault being repaired: other writers are refused
            QVERIFY(!q.exec("INSERT INTO persons (id) VALUES ('1')"));
        plain.close(); // a connection reads the schema when it opens
        // Opened twice: the second open finds the file current.
        for (int open = 0; open < 2; ++open) {
            auto opened = Database::OpenDatabase(folder.path());
            QVERIFY2(opened.database, qPrintable(opened.error));
        }
        QVERIFY(plain.open());

        // Every character DialText drops, however rare, the built-in chain drops too.
        QString id = QStringLiteral("+1 (555) 000-00.0/1");
        for (char16_t c = 1; c < 0xD800; ++c) {
            if (QChar(c).isSpace())
                id += QChar(c) + QString::number(c % 10);
        }
        for (char16_t c = 0xE000; c != 0; ++c) {
            if (QChar(c).isSpace())
                id += QChar(c) + QString::number(c % 10);
        }
        QVERIFY2(q.prepare("INSERT INTO persons (id) VALUES (?)"), qPrintable(q.lastError().text()));
        q.addBindValue(id);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVERIFY(q.exec("SELECT digits FROM persons") && q.next());
        QCOMPARE(q.value(0).toString(), DialText::normalized(id));
        QVERIFY2(q.exec("UPDATE persons SET id = '555-000-0002'"), qPrintable(q.lastError().text()));
        QVERIFY(q.exec("SELECT digits FROM persons") && q.next());
        QCOMPARE(q.value(0).toString(), QString("5550000002"));
        q.finish();
        plain.close();
        plain = QSqlDatabase();
        QSqlDatabase::removeDatabase("plain");
    }

    void valuesAreStoredAsTyped_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("single quote") << "O'Brien's 555";
        QTest::newRow("sql comment and semicolon") << "555'; drop table persons; --";
        QTest::newRow("wildcards") << "55%_5";
        QTest::newRow("double quote and backslash") << "\"5\\55\"";
    }
    void valuesAreStoredAsTyped()
    {
        QFETCH(QString, value);
        FreshDatabase f;
        QVERIFY(f.db);
        QCOMPARE(f.db->RunSql("insert into persons (id, remark) values(?, ?)", {value, value}), 1);
        QCOMPARE(f.scalar("select remark from persons where id=?", {value}).toString(), value);
        QCOMPARE(f.db->RunSql("delete from persons where id=?", {value}), 1);
    }

    void runSqlCountsAndErrors()
    {
        FreshDatabase f;
        QVERIFY(f.db);
        QCOMPARE(f.db->RunSql("delete from persons where id=?", {"0000"}), 0);
        QCOMPARE(f.db->RunSql("delete from nosuchtable"), -1);
        QVERIFY(f.db->lastError().contains("nosuchtable"));
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("expected");
        QTest::newRow("junk file") << QByteArray(4096, 'x') << "not a database";
        QTest::newRow("database without our tables") << QByteArray() << "lacks the tables";
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, expected);
        TempDataFolder folder;
        const QString path = folder.file("db1.sqlite");
        if (contents.isEmpty()) {
            // A real SQLite file holding only an unrelated table.
            {
                QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
                other.setDatabaseName(path);
                QVERIFY(other.open());
                QSqlQuery q(other);
                QVERIFY(q.exec("create table calllog (id integer)"));
                other.close();
            }
            QSqlDatabase::removeDatabase("other");
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        const auto result = Database::OpenDatabase(folder.path());
        QVERIFY(!result.database);
        QVERIFY2(result.error.contains(expected), qPrintable(result.error));
        QVERIFY2(result.error.contains(QDir::toNativeSeparators(path)), qPrintable(result.error));
    }

    // A file with the right table names but other columns would take every call and log none.
    void missingColumnsAreNamed_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("call result") << "calllog"
                                     << "result";
        QTest::newRow("call task") << "calllog"
                                   << "taskid";
        QTest::newRow("list status") << "sendprogress"
                                     << "tag";
    }
    void missingColumnsAreNamed()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        FreshDatabase f;
        QVERIFY(f.db);
        QVERIFY2(f.db->RunSql(QStringLiteral("alter table %1 rename column %2 to other").arg(table, column)) >= 0,
            qPrintable(f.db->lastError()));
        f.db.reset();
        const auto result = Database::OpenDatabase(f.folder.path());
        QVERIFY(!result.database);
        QCOMPARE(result.error.section(": ", 1), QStringLiteral("the table %1 lacks the column %2").arg(table, column));
    }

    // Another program reading or writing the file for a moment makes a write wait, not fail.
    void writersWaitForABusyFile()
    {
        FreshDatabase f;
        QVERIFY(f.db);
        QVERIFY(f.scalar(QStringLiteral("pragma busy_timeout")).toInt() >= 1000);
    }

    void unwritablePlaceLeavesNoFile()
    {
        TempDataFolder folder;
        // A regular file where the folder should be: nothing can be created under it.
        const QString notAFolder = folder.file("plainfile");
        QFile plain(notAFolder);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        auto result = Database::OpenDatabase(notAFolder);
        QVERIFY(!result.database);
        QVERIFY2(result.error.contains("db1.sqlite"), qPrintable(result.error));

        // A read-only folder (root ignores permissions, so only checked as a normal user).
        const QString locked = folder.file("locked");
        QVERIFY(QDir().mkdir(locked));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        QFile probe(locked + "/probe");
        if (!probe.open(QIODevice::WriteOnly)) {
            result = Database::OpenDatabase(locked);
            QVERIFY(!result.database);
            QVERIFY2(result.error.contains("db1.sqlite"), qPrintable(result.error));
            QVERIFY(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
        }
        probe.close();
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void schemaFailingPartWayLeavesNoFile()
    {
        TempDataFolder folder;
        QTemporaryDir schemaDir;
        const QString schema = schemaDir.filePath("broken.sql");
        QFile file(schema);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("CREATE TABLE calllog (id INTEGER);\nCREATE TABLE broken (;\n");
        file.close();
        const auto result = Database::OpenDatabase(folder.path(), schema);
        QVERIFY(!result.database);
        QVERIFY2(result.error.contains("could not be created"), qPrintable(result.error));
        QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void transactionRollsBackUnlessCommitted()
    {
        FreshDatabase f;
        QVERIFY(f.db);
        {
            Transaction outer(f.db->sharedConnection());
            QVERIFY(outer.isActive());
            QCOMPARE(f.db->RunSql("insert into persons (id) values('1')"), 1);
            {
                Transaction inner(f.db->sharedConnection());
                QVERIFY(inner.isNested());
                QCOMPARE(f.db->RunSql("insert into persons (id) values('2')"), 1);
                QVERIFY(inner.commit());
            }
            // Not committed: everything, the nested part included, goes.
        }
        QCOMPARE(f.scalar("select count(*) from persons").toInt(), 0);
        {
            Transaction tx(f.db->sharedConnection());
            QCOMPARE(f.db->RunSql("insert into persons (id) values('3')"), 1);
            QVERIFY(tx.commit());
        }
        QCOMPARE(f.scalar("select count(*) from persons").toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
