// Importing a registry file into the Do-Not-Call table: what is stored, where a bad line stops
// the import, and that a stopped import leaves exactly the lines before it.
#include "storage/database.h"
#include "storage/donotcallimport.h"
#include "storage/donotcalllookup.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <functional>

namespace {

// The persons table's indexes and triggers, which an import takes down for its duration.
QStringList personsSchema(Database &db)
{
    QSqlQuery q(db.sharedConnection());
    // SQLite stores NULL sql for automatic indexes, and joining with NULL would give NULL, so
    // ifnull keeps such entries in the list; ORDER BY name makes two snapshots comparable.
    q.exec("SELECT type || ' ' || name || ': ' || ifnull(sql, '') FROM sqlite_master "
           "WHERE tbl_name = 'persons' AND type IN ('index', 'trigger') ORDER BY name");
    QStringList schema;
    while (q.next())
        schema << q.value(0).toString();
    return schema;
}

QStringList storedIds(Database &db)
{
    QSqlQuery q(db.sharedConnection());
    // rowid order is insertion order, which gives the stored column its oldest-first order.
    q.exec("SELECT id FROM persons ORDER BY rowid");
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

// Calls back on every read after the first, while the import is half-way.
class SpyBuffer : public QBuffer
{
public:
    SpyBuffer(QByteArray *data, std::function<void()> midway)
        : QBuffer(data)
        , m_midway(std::move(midway))
    {}

protected:
    qint64 readData(char *data, qint64 size) override
    {
        // pos() > 0 skips the first read and !atEnd() skips reads at the end, so the callback runs
        // only while data is still left to import.
        if (pos() > 0 && !atEnd())
            m_midway();
        return QBuffer::readData(data, size);
    }

private:
    std::function<void()> m_midway;
};

} // namespace

class TestDoNotCallImport : public QObject
{
    Q_OBJECT
private slots:
    void import_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("stored"); // the table afterwards, oldest first
        // 0 means no line stopped the import; otherwise it is the 1-based number of the bad line.
        QTest::addColumn<qint64>("failedLine");
        QTest::addColumn<QString>("error"); // a part of the error text

        const QStringList none;
        QTest::newRow("three new numbers") << none << QByteArray("5551\r\n5552\r\n5553\r\n")
                                           << QStringList {"5551", "5552", "5553"} << qint64(0) << QString();
        // A lone CR, a lone LF and CR LF each end a line, so four ids are stored.
        QTest::newRow("CR, LF and CR LF end lines; the last needs none")
            << none << QByteArray("1\r2\n3\r\n4") << QStringList {"1", "2", "3", "4"} << qint64(0) << QString();
        QTest::newRow("spaces are part of the number")
            << none << QByteArray(" 555 \r\n") << QStringList {" 555 "} << qint64(0) << QString();
        // The empty middle line is stored as an empty id between 1 and 2.
        QTest::newRow("an empty line is an empty id")
            << none << QByteArray("1\r\n\r\n2\r\n") << QStringList {"1", "", "2"} << qint64(0) << QString();
        QTest::newRow("empty file") << none << QByteArray() << none << qint64(0) << QString();
        QTest::newRow("byte order mark dropped") << none
                                                 << QByteArray("\xEF\xBB\xBF"
                                                               "555\r\n")
                                                 << QStringList {"555"} << qint64(0) << QString();
        QTest::newRow("8-bit text kept byte for byte")
            << none << QByteArray("55\xE9") << QStringList {"55\u00E9"} << qint64(0) << QString();
        QTest::newRow("an apostrophe is just text")
            << none << QByteArray("O'Neil") << QStringList {"O'Neil"} << qint64(0) << QString();
        QTest::newRow("a repeat in the file stops there")
            << none << QByteArray("1\r\n2\r\n1\r\n3\r\n") << QStringList {"1", "2"} << qint64(3)
            << QString("line 3: \"1\" is already on the Do Not Call list.");
        QTest::newRow("a number already listed stops there")
            << QStringList {"2"} << QByteArray("1\r\n2\r\n3") << QStringList {"2", "1"} << qint64(2)
            << QString("already on the Do Not Call list");
        // The first empty line is stored as an empty id, and the second is a repeat of it.
        QTest::newRow("a second empty line repeats the first")
            << none << QByteArray("\r\n\r\n") << QStringList {""} << qint64(2) << QString("already");
        // The explicit length of 11 keeps the embedded zero byte: 6 bytes of 5551 CR LF plus 5
        // more; a binary file is refused before anything is written, so failedLine stays 0.
        QTest::newRow("binary file: nothing written")
            << none << QByteArray("5551\r\n\0\x01\x02PK", 11) << none << qint64(0) << QString("not a text file");
        QTest::newRow("control characters in a line")
            << none << QByteArray("1\r\n2\x01\r\n3") << QStringList {"1"} << qint64(2) << QString("not text");
        // 51 characters is one more than the id column's 50.
        QTest::newRow("longer than the id column") << none << QByteArray("1\r\n" + QByteArray(51, '7'))
                                                   << QStringList {"1"} << qint64(2) << QString("50 characters");
        // Rows are written in batches; a stop in the middle of one keeps the rows before it.
        QByteArray many;
        QStringList manyStored;
        for (int i = 1; i < 450; ++i) {
            many += QByteArray::number(7000 + i) + "\n";
            manyStored << QString::number(7000 + i);
        }
        QTest::newRow("a repeat deep in the file")
            << none << QByteArray(many + "7001\n7999\n") << manyStored << qint64(450) << QString("line 450: \"7001\"");
        QTest::newRow("a bad line after many good ones")
            << none << QByteArray(many + "\x02\n7999\n") << manyStored << qint64(450) << QString("line 450 holds");
        QTest::newRow("a huge line is not held in memory")
            << none << QByteArray(3 << 20, '7') << none << qint64(1) << QString("50 characters");
    }

    void import()
    {
        QFETCH(QStringList, listed);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, stored);
        QFETCH(qint64, failedLine);
        QFETCH(QString, error);
        TempDataFolder folder;
        auto db = Database::OpenDatabase(folder.path()).database;
        QVERIFY(db);
        for (const QString &id : listed)
            QVERIFY(db->RunSql("INSERT INTO persons (id) VALUES (?)", {id}) == 1);
        QBuffer buffer(&file);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const QStringList schema = personsSchema(*db);
        // A non-empty snapshot makes the later comparison mean something.
        QVERIFY(!schema.isEmpty());

        const DoNotCallImportResult result = DoNotCallImport::importDevice(*db, buffer);
        QCOMPARE(result.failedLine, failedLine);
        // Without an expected error the import must succeed; otherwise its error must contain the
        // given text.
        QVERIFY2(error.isEmpty() ? !result.failed() : result.error.contains(error), qPrintable(result.error));
        QCOMPARE(storedIds(*db), stored);
        // Only rows from the file count as added, not the rows listed beforehand.
        QCOMPARE(result.added, qint64(stored.size() - listed.size()));
        // The index and triggers are back, however the import ended.
        QCOMPARE(personsSchema(*db), schema);
        // The connection is left without an open transaction either way.
        QVERIFY(db->sharedConnection().transaction());
        QVERIFY(db->sharedConnection().rollback());
    }

    // A registry's refresh file repeats most of what is listed: with OnRepeat::Skip those lines
    // are counted and passed over, in the row-by-row path and in a batch alike.
    void skipExistingCountsRepeats_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<qint64>("added");
        QTest::addColumn<qint64>("skipped");
        QTest::addColumn<qint64>("failedLine");

        QTest::newRow("listed and repeated in the file")
            << QStringList {"2"} << QByteArray("1\r\n2\r\n3\r\n1\r\n") << QStringList {"2", "1", "3"} << qint64(2)
            << qint64(2) << qint64(0);
        // Ids are stored as written, so a different spelling of the same digits is not a repeat.
        QTest::newRow("written differently is another id")
            << QStringList {"5550001"} << QByteArray("555-0001\r\n") << QStringList {"5550001", "555-0001"} << qint64(1)
            << qint64(0) << qint64(0);
        QTest::newRow("nothing new") << QStringList {"1", "2"} << QByteArray("2\r\n1") << QStringList {"1", "2"}
                                     << qint64(0) << qint64(2) << qint64(0);
        QTest::newRow("a bad line still stops") << QStringList {"1"} << QByteArray("1\r\n2\x01\r\n3")
                                                << QStringList {"1"} << qint64(0) << qint64(1) << qint64(2);
        QByteArray many;
        // 7001 and 7300 are listed beforehand, so the loop adds every other number after them.
        QStringList manyStored {"7001", "7300"};
        for (int i = 1; i < 450; ++i) {
            many += QByteArray::number(7000 + i) + "\n";
            if (i != 1 && i != 300)
                manyStored << QString::number(7000 + i);
        }
        // 449 lines less the 2 listed give 447 added; those 2 and the closing 7002 give 3 skipped.
        QTest::newRow("repeats inside a batch") << QStringList {"7001", "7300"} << QByteArray(many + "7002\n")
                                                << manyStored << qint64(447) << qint64(3) << qint64(0);
    }
    void skipExistingCountsRepeats()
    {
        QFETCH(QStringList, listed);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, stored);
        QFETCH(qint64, added);
        QFETCH(qint64, skipped);
        QFETCH(qint64, failedLine);
        TempDataFolder folder;
        auto db = Database::OpenDatabase(folder.path()).database;
        QVERIFY(db);
        for (const QString &id : listed)
            QVERIFY(db->RunSql("INSERT INTO persons (id) VALUES (?)", {id}) == 1);
        QBuffer buffer(&file);
        QVERIFY(buffer.open(QIODevice::ReadOnly));

        const DoNotCallImportResult result
            = DoNotCallImport::importDevice(*db, buffer, DoNotCallImport::OnRepeat::Skip);
        QCOMPARE(result.failedLine, failedLine);
        QCOMPARE(storedIds(*db), stored);
        QCOMPARE(result.added, added);
        QCOMPARE(result.skipped, skipped);
    }

    // Imported entries are matched on the digits a line dials, however the file wrote them.
    void importedEntriesMatchTheDialledDigits()
    {
        TempDataFolder folder;
        auto db = Database::OpenDatabase(folder.path()).database;
        // Three numbers written with different separators, each expected to match its bare digits.
        QByteArray text("555-000-0001\r\n(555) 000 0002\r\n555\t000\xC2\xA0"
                        "0003\r\n");
        // For example i = 0 gives 555.1000000, whose digits are 5551000000; with the first three
        // lines that makes 303.
        for (int i = 0; i < 300; ++i) // and through a batch
            text += "555." + QByteArray::number(1000000 + i) + "\r\n";
        QBuffer buffer(&text);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(DoNotCallImport::importDevice(*db, buffer).added, qint64(303));
        const DoNotCallLookup lookup(*db);
        // The lookup input may be written differently from the file: 555.000.0002 matches the
        // bracketed line.
        for (const char *number : {"5550000001", "555.000.0002", "5550000003", "5551000000", "5551000299"})
            QVERIFY2(lookup.check(number).listed, number);
        QVERIFY(!lookup.check("5550000004").listed);
        // A row added afterwards by the table's own trigger is found as well.
        QCOMPARE(db->RunSql("INSERT INTO persons (id) VALUES ('555-000-0004')"), 1);
        QVERIFY(lookup.check("5550000004").listed);
    }

    // The digits index is kept or built again whatever order the file lists its numbers in.
    void digitsIndexSurvivesTheImport_data()
    {
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<bool>("tableHoldsEntries");
        QList<int> ascending, fallingAfterABatch;
        for (int i = 0; i < 450; ++i)
            ascending << 1000000 + i;
        fallingAfterABatch = ascending;
        // Element 300 becomes a number below every number before it.
        fallingAfterABatch[300] = 999999;
        QList<int> descending(ascending.rbegin(), ascending.rend());
        QTest::newRow("in order") << ascending << false;
        QTest::newRow("out of order from the second line") << descending << false;
        QTest::newRow("out of order after a stored batch") << fallingAfterABatch << false;
        QTest::newRow("out of order into a table holding entries") << descending << true;
    }

    void digitsIndexSurvivesTheImport()
    {
        QFETCH(QList<int>, numbers);
        QFETCH(bool, tableHoldsEntries);
        TempDataFolder folder;
        auto db = Database::OpenDatabase(folder.path()).database;
        if (tableHoldsEntries)
            QCOMPARE(db->RunSql("INSERT INTO persons (id) VALUES ('555-999-9999')"), 1);
        QByteArray text;
        for (int number : numbers)
            text += "555-" + QByteArray::number(number) + "\r\n";
        QBuffer buffer(&text);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(DoNotCallImport::importDevice(*db, buffer).added, qint64(numbers.size()));
        QSqlQuery q(db->sharedConnection());
        // The digits index and its insert and update triggers must all exist after the import.
        QVERIFY(q.exec("SELECT count(*) FROM sqlite_master WHERE name IN ('persons_digits', "
                       "'persons_digits_insert', 'persons_digits_update')")
            && q.next());
        QCOMPARE(q.value(0).toInt(), 3);
        // SQLite's integrity_check returns a single ok row when the file and its indexes agree.
        QVERIFY(q.exec("PRAGMA integrity_check") && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        const DoNotCallLookup lookup(*db);
        for (int number : numbers)
            QVERIFY2(lookup.check("555" + QString::number(number)).listed, qPrintable(QString::number(number)));
    }

    void entriesTakeTheTableDefaults_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("a line stored on its own") << 1;
        // Full batches give the time column its default in one go; the rest go row by row.
        QTest::newRow("full batches and a rest") << 450;
    }

    void entriesTakeTheTableDefaults()
    {
        QFETCH(int, lines);
        TempDataFolder folder;
        auto db = Database::OpenDatabase(folder.path()).database;
        // Written to a real file so that importFile is the path tested.
        QFile file(folder.file("dnc.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < lines; ++i)
            file.write(QByteArray::number(5550000 + i) + "\r\n");
        file.close();
        QSqlQuery q(db->sharedConnection());
        // The same format the createtime default uses, in local time, read before and after the
        // import to bracket it.
        const QString now = QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')");
        QVERIFY(q.exec(now) && q.next());
        const QString before = q.value(0).toString();
        QCOMPARE(DoNotCallImport::importFile(*db, file.fileName()).added, qint64(lines));
        QVERIFY(q.exec(now) && q.next());
        const QString after = q.value(0).toString();
        // Every row holds the moment it was stored, written the way the column's default
        // writes it, and nothing in the columns the file does not fill.
        QVERIFY(q.exec("SELECT count(*) FROM persons WHERE typeof(createtime) = 'text' "
                       "AND createtime = strftime('%Y-%m-%d %H:%M:%S', createtime) "
                       "AND name IS NULL AND remark IS NULL AND creator IS NULL")
            && q.next());
        QCOMPARE(q.value(0).toInt(), lines);
        QVERIFY(q.exec("SELECT min(createtime), max(createtime) FROM persons") && q.next());
        // Text in this format sorts as time does, so string comparison brackets the stored times.
        QVERIFY2(q.value(0).toString() >= before && q.value(1).toString() <= after,
            qPrintable(q.value(0).toString() + " " + q.value(1).toString()));
    }

    void missingFileWritesNothing()
    {
        TempDataFolder folder;
        auto db = Database::OpenDatabase(folder.path()).database;
        // The error must name the missing file, and nothing may be written.
        const DoNotCallImportResult result = DoNotCallImport::importFile(*db, folder.file("none.txt"));
        QVERIFY(result.error.contains("none.txt"));
        QCOMPARE(result.added, qint64(0));
        QVERIFY(storedIds(*db).isEmpty());
    }

    // Another connection sees the rows all at once or not at all: one transaction.
    void othersSeeNoHalfImport()
    {
        TempDataFolder folder;
        auto db = Database::OpenDatabase(folder.path()).database;
        QByteArray text;
        // 200000 lines of 9 bytes each, 1800000 bytes in all.
        for (int i = 0; i < 200000; ++i) // more than one read of the file
            text += QByteArray::number(5550000 + i) + "\r\n";
        // A second connection to the same file, which sees only committed rows; it is removed in
        // cleanupTestCase.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(db->filePath());
        QVERIFY(other.open());
        QList<int> seenMidway;
        SpyBuffer buffer(&text, [&] {
            QSqlQuery q(other);
            if (q.exec("SELECT count(*) FROM persons") && q.next())
                seenMidway << q.value(0).toInt();
        });
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(DoNotCallImport::importDevice(*db, buffer).added, qint64(200000));
        QVERIFY(!seenMidway.isEmpty());
        // The last check made mid-import still counted 0 rows, so nothing was visible before the
        // commit.
        QCOMPARE(seenMidway.last(), 0);
        QSqlQuery q(other);
        QVERIFY(q.exec("SELECT count(*) FROM persons") && q.next());
        // After the commit the other connection sees every row.
        QCOMPARE(q.value(0).toInt(), 200000);
    }

    // Runs after the connection object in othersSeeNoHalfImport has gone out of scope, so the
    // named connection can be removed.
    void cleanupTestCase() { QSqlDatabase::removeDatabase("other"); }
};

QTEST_GUILESS_MAIN(TestDoNotCallImport)
#include "tst_donotcallimport.moc"
