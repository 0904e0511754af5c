/*
 * Tests how NumberImport turns plain-text and spreadsheet files into a list of phone numbers, and
 * the column helper of XlsxSheetReader. Text cases write raw bytes into a temporary directory with
 * writeFile and compare the decoded lines. Workbook cases either read checked-in fixtures or a
 * package built by writeXlsx from the small XML builders below. Each case checks the numbers and
 * the error text of the returned NumberImportResult together, so a partial list next to an error
 * shows that rows read before the problem are kept. Progress and cancelling are driven through the
 * callback of importText.
 */
#include "numbers/numberimport.h"
#include "numbers/xlsxsheetreader.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTest>

#include <zip.h>

#include <list>

namespace {

// Writes the bytes under name inside dir and returns the full path. It returns an empty string
// when opening fails or fewer bytes are written, so a failed write shows up later as an import
// failure.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// A workbook package written by hand, to reach the corners a spreadsheet program's own
// output does not show: rich text runs, inline strings, cells placed by reference.
QString writeXlsx(const QTemporaryDir &dir, const QString &name, const QMap<QString, QByteArray> &parts)
{
    const QString path = dir.filePath(name);
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        return QString();
    std::list<QByteArray> keep; // libzip reads the buffers only when the archive closes
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        // The std::list holds each copied buffer in place until zip_close, so the pointers given
        // to zip_source_buffer stay valid. The 0 tells libzip not to free them, and
        // ZIP_FL_OVERWRITE replaces an entry of the same name.
        const QByteArray &data = keep.emplace_back(it.value());
        zip_source_t *source = zip_source_buffer(zip, data.constData(), data.size(), 0);
        zip_file_add(zip, it.key().toUtf8().constData(), source, ZIP_FL_OVERWRITE);
    }
    // zip_close is where the archive is actually written; a nonzero result comes back as an empty
    // path, which handWrittenXlsx checks.
    return zip_close(zip) == 0 ? path : QString();
}

// Declares the relationships namespace as r so that r:id attributes on the sheet entries resolve.
QByteArray workbookXml(const QByteArray &sheets)
{
    return "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        + sheets + "</sheets></workbook>";
}

// Wraps Relationship entries that map the r:id values used in workbookXml to part paths.
QByteArray relsXml(const QByteArray &relations)
{
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + relations
        + "</Relationships>";
}

// Wraps row elements in sheetData, the only content the sheet reader is fed here.
QByteArray sheetXml(const QByteArray &rows)
{
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows
        + "</sheetData></worksheet>";
}

} // namespace

class TestNumberImport : public QObject
{
    Q_OBJECT
private slots:
    // Line ends are handled as follows: CR, LF and CR LF each end one line, so CR CR LF and LF CR
    // both leave an empty line between. A final line end adds no empty line, but a lone "\r\n"
    // gives one empty line. Blanks, whitespace and duplicates are kept unchanged. Encoding: a BOM
    // is dropped, valid UTF-8 decodes as UTF-8, and other bytes decode as Latin-1, including a
    // multi-byte sequence cut off at the end.
    void textLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        const QStringList abc {"5551234", "5552222", "5553333"};
        QTest::newRow("CR LF ends") << QByteArray("5551234\r\n5552222\r\n5553333\r\n") << abc;
        QTest::newRow("CR ends") << QByteArray("5551234\r5552222\r5553333\r") << abc;
        QTest::newRow("LF ends") << QByteArray("5551234\n5552222\n5553333\n") << abc;
        QTest::newRow("mixed ends") << QByteArray("5551234\r5552222\n5553333\r\n") << abc;
        QTest::newRow("last line without end") << QByteArray("5551234\r\n5552222\r\n5553333") << abc;
        QTest::newRow("empty line and duplicate kept")
            << QByteArray("5551234\r\n\r\n5551234\r\n") << QStringList {"5551234", "", "5551234"};
        QTest::newRow("CR CR LF is two line ends")
            << QByteArray("5551234\r\r\n5552222") << QStringList {"5551234", "", "5552222"};
        QTest::newRow("LF CR is two line ends") << QByteArray("1\n\r2") << QStringList {"1", "", "2"};
        QTest::newRow("spaces and tabs kept")
            << QByteArray("  5551234 \r\n\t42\r\n") << QStringList {"  5551234 ", "\t42"};
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("one bare line end") << QByteArray("\r\n") << QStringList {""};
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF"
                                                      "Zo\xC3\xAB\r\n1")
                                        << QStringList {"Zo\u00EB", "1"};
        QTest::newRow("UTF-8 without BOM") << QByteArray("\xE5\x8F\xB7\r\n") << QStringList {"\u53F7"};
        QTest::newRow("8-bit is Latin-1") << QByteArray("Zo\xEB\r\n\x80x") << QStringList {"Zo\u00EB", "\u0080x"};
        QTest::newRow("BOM then 8-bit") << QByteArray("\xEF\xBB\xBF"
                                                      "caf\xE9\n")
                                        << QStringList {"caf\u00E9"};
        QTest::newRow("cut UTF-8 at the end is 8-bit") << QByteArray("1\n\xC3") << QStringList {"1", "\u00C3"};
    }

    void textLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        // Goes through importFile so that the .txt name selects the text reader.
        const NumberImportResult result = NumberImport::importFile(writeFile(dir, "list.txt", bytes));
        QVERIFY2(!result.failed(), qPrintable(result.error));
        QVERIFY(!result.cancelled);
        QCOMPARE(result.numbers, expected);
    }

    // Only the extension of the last path component counts, and case does not matter. .csv and a
    // folder named a.xls both fall to Text.
    void formatFromName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("format");
        QTest::newRow("upper-case XLS") << "C:/lists/LIST.XLS" << int(NumberImport::Format::Xls);
        QTest::newRow("xls") << "/home/a/numbers.xls" << int(NumberImport::Format::Xls);
        QTest::newRow("xlsx") << "/home/a/list.xlsx" << int(NumberImport::Format::Xlsx);
        QTest::newRow("csv is text") << "/home/a/list.csv" << int(NumberImport::Format::Text);
        QTest::newRow("txt") << "/home/a/list.txt" << int(NumberImport::Format::Text);
        QTest::newRow("folder named xls") << "/home/a.xls/list" << int(NumberImport::Format::Text);
    }

    void formatFromName()
    {
        QFETCH(QString, path);
        QFETCH(int, format);
        QCOMPARE(int(NumberImport::formatForPath(path)), format);
    }

    void missingFileIsAnErrorNamingIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("text") << "gone.txt";
        QTest::newRow("xls") << "gone.xls";
        QTest::newRow("xlsx") << "gone.xlsx";
    }

    // Each of the three readers must name the full missing path in its error and return no
    // numbers.
    void missingFileIsAnErrorNamingIt()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const NumberImportResult result = NumberImport::importFile(dir.filePath(name));
        QVERIFY(result.failed());
        QVERIFY2(result.error.contains(dir.filePath(name)), qPrintable(result.error));
        QVERIFY(result.numbers.isEmpty());
    }

    // The .xls name sends plain text to the workbook reader, which must fail and name the file
    // rather than fall back to reading lines.
    void textThatIsNoWorkbookFails()
    {
        QTemporaryDir dir;
        const NumberImportResult result = NumberImport::importFile(writeFile(dir, "list.xls", "5551234\r\n"));
        QVERIFY(result.failed());
        QVERIFY(result.error.contains("list.xls"));
        QVERIFY(result.numbers.isEmpty());
    }

    void progressReachesTotalAndCancelKeepsRows()
    {
        QByteArray bytes;
        for (int i = 0; i < 100000; ++i)
            bytes += QByteArray::number(5550000 + i) + "\r\n";
        QTemporaryDir dir;
        const QString path = writeFile(dir, "big.txt", bytes);

        // The starting values differ, so the final lastDone == lastTotal check can only pass if
        // the callback ran at least once.
        qint64 lastDone = -1, lastTotal = -2;
        int calls = 0;
        bool monotonic = true;
        NumberImportResult all = NumberImport::importText(path, [&](qint64 done, qint64 total) {
            monotonic = monotonic && done >= lastDone;
            lastDone = done;
            lastTotal = total;
            ++calls;
            return true;
        });
        QCOMPARE(all.numbers.size(), 100000);
        QVERIFY(calls > 2);
        QVERIFY(monotonic);
        QCOMPARE(lastDone, lastTotal);

        calls = 0;
        // The first call returns true and the second returns false. The expected 2 * progressStep
        // rows mean the callback runs once per progressStep rows, and the rows read before the
        // stop stay in the result, unmarked as failed.
        NumberImportResult part = NumberImport::importText(path, [&](qint64, qint64) { return ++calls < 2; });
        QVERIFY(part.cancelled);
        QVERIFY(!part.failed());
        QCOMPARE(part.numbers.size(), 2 * NumberImport::progressStep);
        QCOMPARE(part.numbers, all.numbers.mid(0, part.numbers.size()));
    }

    // A numeric cell must come out as the digits a user typed: whole values print with no decimal
    // point or exponent, so 13800138000 stays 13800138000. Negative zero prints as 0, and
    // fractions print short, 0.1 as "0.1".
    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("long phone number") << 13800138000.0 << "13800138000";
        QTest::newRow("whole number has no .0") << 5551234.0 << "5551234";
        QTest::newRow("sixteen digits") << 1234567890123456.0 << "1234567890123456";
        QTest::newRow("negative") << -42.0 << "-42";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("fraction shortest") << 0.1 << "0.1";
        QTest::newRow("fraction") << 2.5 << "2.5";
    }

    void numberText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(NumberImport::numberText(value), text);
    }

    // Workbooks saved by LibreOffice Calc from tests/fixtures/source/*.fods.
    void workbookFixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("error");
        const QStringList numbers {"5551234", "13800138000", "13900139000", " 007123 ", "2.5"};
        for (const char *ext : {"xls", "xlsx"}) {
            const QString e = QString::fromLatin1(ext);
            QTest::addRow("%s: Sheet1 after another sheet, numbers and texts", ext)
                << "numbers." + e << numbers << QString();
            // A missing Sheet1 gives noSheetMessage and no numbers, even if other sheets hold
            // data.
            QTest::addRow("%s: no Sheet1", ext) << "nosheet1." + e << QStringList() << NumberImport::noSheetMessage();
            // An empty column-A cell in row 3 ends the list with emptyCellMessage(3), and row 2
            // above it is still returned.
            QTest::addRow("%s: empty first cell keeps rows above", ext)
                << "emptycell." + e << QStringList {"5551234"} << NumberImport::emptyCellMessage(3);
        }
    }

    void workbookFixtures()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, numbers);
        QFETCH(QString, error);
        const NumberImportResult result = NumberImport::importFile(sourcePath("tests/fixtures/" + file));
        // The exact error string is compared, so an empty QString here means the import succeeded.
        QCOMPARE(result.error, error);
        QCOMPARE(result.numbers, numbers);
    }

    // The reader is chosen by the file's content as well as its name: an xlsx package renamed to
    // .xls must still give all five numbers.
    void workbookWithWrongExtensionStillReads()
    {
        QTemporaryDir dir;
        QFile source(sourcePath("tests/fixtures/numbers.xlsx"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QString path = writeFile(dir, "numbers.xls", source.readAll());
        QCOMPARE(NumberImport::importFile(path).numbers.size(), 5);
    }

    // Each case's rows become the Sheet1 part. Row 1 is a header and never appears in the results.
    // Shared string 1 is the rich-text entry whose runs join to 5551234, without its phonetic
    // text. Exponent numbers pass through numberText. Column A is found by cell reference even
    // after B, and cells without r count by position. An empty A cell or a skipped row number ends
    // the list with that row's message, but a styled empty A cell below the list is no error.
    void handWrittenXlsx_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("error");
        const QByteArray header = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Phone</t></is></c></row>";
        QTest::newRow("rich text runs, phonetic guide left out")
            << header + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row>" << QStringList {"5551234"} << QString();
        QTest::newRow("inline string with runs") << header
                + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><r><t>555</t></r><r><t>0000</t></r></is></c></row>"
                                                 << QStringList {"5550000"} << QString();
        QTest::newRow("number in exponent form") << header + "<row r=\"2\"><c r=\"A2\"><v>1.3800138E10</v></c></row>"
                                                 << QStringList {"13800138000"} << QString();
        QTest::newRow("column A found by reference, not position")
            << header + "<row r=\"2\"><c r=\"B2\"><v>7</v></c><c r=\"A2\"><v>8</v></c></row>" << QStringList {"8"}
            << QString();
        QTest::newRow("cells without references count by position")
            << header + "<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>" << QStringList {"1", "3"}
            << QString();
        QTest::newRow("value only in column B")
            << header + "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"3\"><c r=\"B3\"><v>2</v></c></row>"
            << QStringList {"1"} << NumberImport::emptyCellMessage(3);
        QTest::newRow("missing row between numbers")
            << header + "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"4\"><c r=\"A4\"><v>2</v></c></row>"
            << QStringList {"1"} << NumberImport::emptyCellMessage(3);
        QTest::newRow("formatted rows below the list are not numbers")
            << header + "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"3\"><c r=\"A3\" s=\"1\"/></row>"
            << QStringList {"1"} << QString();
        QTest::newRow("header only") << header << QStringList() << QString();
    }

    void handWrittenXlsx()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QStringList, numbers);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // Sheet1 is the second sheet and its part has an unexpected name.
        const QString path = writeXlsx(dir, "hand.xlsx",
            {{"xl/workbook.xml",
                 workbookXml("<sheet name=\"Other\" sheetId=\"1\" r:id=\"rId1\"/>"
                             "<sheet name=\"Sheet1\" sheetId=\"2\" r:id=\"rId7\"/>")},
                {"xl/_rels/workbook.xml.rels",
                    relsXml("<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                            "<Relationship Id=\"rId7\" Target=\"/xl/worksheets/numbers.xml\"/>")},
                {"xl/worksheets/sheet1.xml",
                    sheetXml("<row r=\"1\"><c r=\"A1\"><v>0</v></c></row>"
                             "<row r=\"2\"><c r=\"A2\"><v>99</v></c></row>")},
                {"xl/worksheets/numbers.xml", sheetXml(rows)},
                {"xl/sharedStrings.xml",
                    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>x</t></si>"
                    "<si><r><rPr><b/></rPr><t>555</t></r><r><t xml:space=\"preserve\">1234</t></r>"
                    "<rPh sb=\"0\" eb=\"1\"><t>phonetic</t></rPh></si></sst>"}});
        // An empty path means libzip could not write the package.
        QVERIFY(!path.isEmpty());
        const NumberImportResult result = NumberImport::importFile(path);
        QCOMPARE(result.error, error);
        QCOMPARE(result.numbers, numbers);
    }

    // Letters are read in base 26 with A as 1, then one is subtracted: AA is 1*26+1 = 27, giving
    // column 26. A reference with no letters gives -1.
    void columnOfReference()
    {
        QCOMPARE(XlsxSheetReader::columnOf(u"A1"), 0);
        QCOMPARE(XlsxSheetReader::columnOf(u"Z9"), 25);
        QCOMPARE(XlsxSheetReader::columnOf(u"AA10"), 26);
        QCOMPARE(XlsxSheetReader::columnOf(u"12"), -1);
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestNumberImport)
#include "tst_numberimport.moc"
