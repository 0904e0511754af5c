/*
 * Pins down the exported number list and the file writer under it. The file is named after the
 * second of the export time. Rows are tab-separated, end in CR and are written as UTF-8 without
 * escaping. An export within the same second replaces the earlier file whole, and a failure
 * reports the path it meant to write. ExportFile is also driven directly, through open, header,
 * many rows and close, and its formatting of single field values is checked one value at a time.
 */
#include "numbers/exportfile.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A file that cannot be read gives "<missing>", which matches no expected content, so a
    // missing export fails the comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Builds a local date and time from its parts, with no milliseconds.
QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

class TestExportFile : public QObject
{
    Q_OBJECT
private slots:
    void fileNameFromTime_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("name");
        QTest::newRow("afternoon") << at(2024, 1, 31, 14, 23, 5) << "20240131-142305_log.xls";
        QTest::newRow("just after midnight, 24-hour clock") << at(2024, 12, 1, 0, 0, 9) << "20241201-000009_log.xls";
        // 999 ms past 23:59:59 still names that second: the milliseconds are dropped, not rounded
        // up into the next day.
        QTest::newRow("milliseconds ignored") << at(2024, 6, 7, 23, 59, 59).addMSecs(999) << "20240607-235959_log.xls";
    }

    void fileNameFromTime()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, name);
        QCOMPARE(ExportFile::fileNameFor(when), name);
        // pathFor joins the folder and the name with a single slash.
        QCOMPARE(ExportFile::pathFor("/data", when), "/data/" + name);
    }

    void numberListBytes_data()
    {
        QTest::addColumn<QList<ExportNumberRow>>("rows");
        QTest::addColumn<QByteArray>("bytes");
        // Every export starts with this header row, even when the list is empty.
        const QByteArray header = "Phone Number\tCount\tCurrent Result\r";
        QTest::newRow("empty list is the header alone") << QList<ExportNumberRow>() << header;
        QTest::newRow("imported row keeps both tabs")
            << QList<ExportNumberRow> {{"5551234", "", ""}} << header + "5551234\t\t\r";
        QTest::newRow("rows in order, result with spaces")
            << QList<ExportNumberRow> {{"5551234", "2", "Ring; Connected"}, {"13800138000", "0", "Busy;TimeOut"}}
            << header + "5551234\t2\tRing; Connected\r13800138000\t0\tBusy;TimeOut\r";
        // Fields are written as they are, so a tab inside a number adds a column to the file.
        QTest::newRow("tab in a number is not escaped")
            << QList<ExportNumberRow> {{"555\t1234", "0", "Do Not Call"}} << header + "555\t1234\t0\tDo Not Call\r";
        QTest::newRow("non-ASCII text is kept as UTF-8")
            << QList<ExportNumberRow> {{"Zo\u00EB", "", "\u53F7"}} << header + "Zo\xC3\xAB\t\t\xE5\x8F\xB7\r";
    }

    void numberListBytes()
    {
        QFETCH(QList<ExportNumberRow>, rows);
        QFETCH(QByteArray, bytes);
        TempDataFolder folder;
        const QDateTime when = at(2024, 1, 31, 14, 23, 5);
        // The rows go to the file named after this export time, inside the given folder.
        const ExportResult result = exportNumberList(folder.path(), when, rows);
        QVERIFY2(!result.failed(), qPrintable(result.error));
        QCOMPARE(result.path, folder.file("20240131-142305_log.xls"));
        QCOMPARE(contents(result.path), bytes);
    }

    void sameSecondReplacesDifferentSecondKeeps()
    {
        TempDataFolder folder;
        const QDateTime first = at(2024, 1, 31, 14, 23, 5);
        const QList<ExportNumberRow> many {{"5551111", "1", "Connected"}, {"5552222", "0", "Busy"}};
        exportNumberList(folder.path(), first, many);
        // 400 ms later is still the same second, so this empty export reuses the first file's
        // name.
        const ExportResult again = exportNumberList(folder.path(), first.addMSecs(400), {});
        // The shorter second file must not leave the first one's rows behind.
        QCOMPARE(contents(again.path), QByteArray("Phone Number\tCount\tCurrent Result\r"));
        // One second later gives a new name and leaves the first file in place, making two files
        // in all.
        exportNumberList(folder.path(), first.addSecs(1), many);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
            QStringList({"20240131-142305_log.xls", "20240131-142306_log.xls"}));
    }

    void unwritableFolderIsReportedWithThePath()
    {
        TempDataFolder folder;
        // Three levels are missing, and the export does not create folders.
        const QString missing = folder.file("no/such/folder");
        const ExportResult result = exportNumberList(missing, at(2024, 1, 31, 14, 23, 5), {{"1", "", ""}});
        QVERIFY(result.failed());
        // The path is filled in even on failure, and the error message names it.
        QCOMPARE(result.path, missing + "/20240131-142305_log.xls");
        QVERIFY(result.error.contains(result.path));
    }

    // Many rows stream through the buffer; none is lost or doubled at its edges.
    void streamedRowsAllArrive()
    {
        TempDataFolder folder;
        ExportFile file;
        QVERIFY(file.openIn(folder.path(), at(2024, 2, 29, 8, 0, 0)));
        QVERIFY(file.writeHeader({"ID", "PhoneNumber", "Result"}));
        QByteArray expected = "ID\tPhoneNumber\tResult\r";
        // The expected bytes are built alongside the writes in the same way, so any row lost or
        // doubled at a buffer edge shows in the comparison.
        for (int i = 1; i <= 20000; ++i) {
            const QStringList fields {QString::number(i), QString::number(5550000 + i), "Ring; Connected"};
            QVERIFY(file.writeRow(fields));
            expected += fields.join('\t').toUtf8() + '\r';
        }
        // close must succeed before the file is read back, because rows still in the buffer reach
        // the file only by then.
        QVERIFY(file.close());
        QCOMPARE(contents(file.path()), expected);
    }

    void fieldText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        // A null QVariant of string or date type gives empty text.
        QTest::newRow("null is empty") << QVariant(QMetaType(QMetaType::QString)) << "";
        QTest::newRow("null date is empty") << QVariant(QMetaType(QMetaType::QDateTime)) << "";
        QTest::newRow("date and time") << QVariant(at(2024, 1, 31, 14, 23, 5)) << "2024-01-31 14:23:05";
        QTest::newRow("integer") << QVariant(qint64(42)) << "42";
        // A whole double is written as an integer, so a number stored as a double keeps all eleven
        // digits and has no ".0".
        QTest::newRow("whole double without .0") << QVariant(13800138000.0) << "13800138000";
        // Text is not trimmed: the surrounding spaces stay.
        QTest::newRow("text as is") << QVariant(QString(" 555 ")) << " 555 ";
    }

    void fieldText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(ExportFile::fieldText(value), text);
    }
};

QTEST_GUILESS_MAIN(TestExportFile)
#include "tst_exportfile.moc"
