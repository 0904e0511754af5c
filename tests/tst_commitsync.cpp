/*
 * Checks that a CommitSync installed on a WAL-mode SQLite connection with synchronous NORMAL gets
 * commits into the main database file only once its interval has passed. rowsInFileAlone copies
 * the database file without its log and counts rows in the copy, so it sees only what has reached
 * the file itself. With interval 0 all three inserts are in the file before close. With an hour
 * none are, yet after closing the connection the file alone holds all three.
 */
#include "storage/commitsync.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// What a power cut would leave: the database file on its own, without its write-ahead log.
class TestCommitSync : public QObject
{
    Q_OBJECT

    static int rowsInFileAlone(const QString &dbPath, const QString &copyPath)
    {
        // QFile::copy does not overwrite an existing file, so the copy from the previous call is
        // removed first.
        QFile::remove(copyPath);
        // Returns -1 when the copy fails, which never matches an expected count.
        if (!QFile::copy(dbPath, copyPath))
            return -1;
        int rows = 0;
        {
            QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
            copy.setDatabaseName(copyPath);
            if (copy.open()) {
                QSqlQuery query(copy);
                // If the table itself has not reached the file yet, the query fails and rows stays
                // 0, which is what the long-interval case expects.
                if (query.exec(QStringLiteral("select count(*) from t")) && query.next())
                    rows = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("copy"));
        return rows;
    }

private slots:
    void commitsReachTheFileOnceTheIntervalHasPassed_data()
    {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("rowsBeforeClose");
        QTest::newRow("interval passed at every commit") << 0 << 3;
        // One hour never passes during the test, so the file alone is expected to hold no rows.
        QTest::newRow("interval not yet passed") << 3600 * 1000 << 0;
    }
    void commitsReachTheFileOnceTheIntervalHasPassed()
    {
        QFETCH(int, intervalMs);
        QFETCH(int, rowsBeforeClose);
        QTemporaryDir dir;
        const QString dbPath = dir.filePath(QStringLiteral("db.sqlite"));
        const QString copyPath = dir.filePath(QStringLiteral("copy.sqlite"));
        CommitSync sync(intervalMs);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("main"));
            db.setDatabaseName(dbPath);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
            QVERIFY(query.exec(QStringLiteral("PRAGMA synchronous = NORMAL")));
            QVERIFY(sync.install(db));
            QVERIFY(query.exec(QStringLiteral("create table t (v integer)")));
            for (int i = 0; i < 3; ++i)
                QVERIFY(query.exec(QStringLiteral("insert into t values (%1)").arg(i)));
            // Measured while the connection is still open, before close can move the log into the
            // file.
            QCOMPARE(rowsInFileAlone(dbPath, copyPath), rowsBeforeClose);
            query.finish();
            db.close(); // closing checkpoints whatever was left in the log
        }
        QSqlDatabase::removeDatabase(QStringLiteral("main"));
        QCOMPARE(rowsInFileAlone(dbPath, copyPath), 3);
    }
};

QTEST_GUILESS_MAIN(TestCommitSync)
#include "tst_commitsync.moc"
