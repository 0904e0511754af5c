/*
 * Times NumberImport on a million-line text file, a 65,000-row xlsx workbook and a 65,000-row xls
 * sheet, and times ExportFile on a million rows. Each input is built in a temporary folder before
 * the clock starts. timeImport then reads the input, appends the result to a list as the main
 * window does, and checks the count and the first and last numbers so a wrong read is reported.
 */
#include "bench.h"
#include "biff8writer.h"

#include "numbers/exportfile.h"
#include "numbers/numberimport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdio>

namespace {

constexpr int textLines = 1000000;
// 65,000 rows stay within the 65,536 rows a BIFF8 sheet can hold.
constexpr int sheetRows = 65000;

double number(int i)
{
    // Values near 1.38e10 are exact in a double, so number(i) round-trips through qint64:
    // number(64999) is 13800064999.
    return 13800000000.0 + i;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A real workbook package: Sheet1 with a header, long numbers in column A and a shared
// string in column B on every row.
bool writeXlsx(const QString &path)
{
    // Row 1 is the header with shared strings 0 and 1; data row i goes to row i + 2, with its
    // number in A and shared string 2 in B.
    QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                       "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>";
    for (int i = 0; i < sheetRows; ++i) {
        const QByteArray r = QByteArray::number(i + 2);
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"n\"><v>" + QByteArray::number(qint64(number(i)))
            + "</v></c><c r=\"B" + r + "\" t=\"s\"><v>2</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    const QList<QPair<QByteArray, QByteArray>> parts {
        {"xl/workbook.xml",
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
            "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml",
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>Phone Number</t></si>"
            "<si><t>Name</t></si><si><t>Someone</t></si></sst>"},
        {"xl/worksheets/sheet1.xml", sheet}};
    int code = 0;
    // ZIP_TRUNCATE starts from an empty archive even if the file exists.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        return false;
    // With freep 0, libzip neither copies nor frees the buffers and reads them when zip_close
    // writes the archive, so parts must outlive zip_close, as it does here.
    for (const auto &[name, data] : parts)
        zip_file_add(zip, name.constData(), zip_source_buffer(zip, data.constData(), data.size(), 0), 0);
    return zip_close(zip) == 0;
}

// Imports and appends to a list, as the main window does; reports seconds for both.
void timeImport(const char *name, const QString &path, qsizetype expected)
{
    QStringList list;
    QElapsedTimer timer;
    timer.start();
    qint64 calls = 0;
    // The callback counts its calls and returns true each time (calls starts at 0 and only grows),
    // so the import is never cancelled.
    const NumberImportResult result = NumberImport::importFile(path, [&](qint64, qint64) { return ++calls > 0; });
    list.append(result.numbers);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // A wrong read must not pass for a fast one.
    const bool right = list.size() == expected && list.first() == QStringLiteral("13800000000")
        && list.last() == QString::number(qint64(number(int(expected) - 1)));
    // For 65,000 rows the last number must be 13800064999; a failed or wrong read still reports
    // its seconds, with the count and error on stderr.
    if (result.failed() || !right)
        std::fprintf(stderr, "%s: got %lld rows, error: %s\n", name, qint64(list.size()), qPrintable(result.error));
    report(QString::fromLatin1(name), seconds, QStringLiteral("s"));
}

void importText1m()
{
    QTemporaryDir dir;
    QByteArray bytes;
    bytes.reserve(textLines * 13);
    for (int i = 0; i < textLines; ++i)
        bytes += QByteArray::number(qint64(number(i))) + "\r\n";
    const QString path = dir.filePath(QStringLiteral("numbers.txt"));
    if (writeBytes(path, bytes))
        timeImport("import_text_1m_s", path, textLines);
}

void importXlsx65k()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("numbers.xlsx"));
    if (writeXlsx(path))
        timeImport("import_xlsx_65k_s", path, sheetRows);
}

void importXls65k()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("numbers.xls"));
    std::vector<double> numbers;
    for (int i = 0; i < sheetRows; ++i)
        numbers.push_back(number(i));
    if (Biff8Writer::save(path, QStringLiteral("Sheet1"), numbers))
        timeImport("import_xls_65k_s", path, sheetRows);
}

void export1m()
{
    QTemporaryDir dir;
    QElapsedTimer timer;
    // The timer includes opening the file and writing the header, not only the rows.
    timer.start();
    ExportFile file;
    file.openIn(dir.path(), QDateTime(QDate(2024, 1, 31), QTime(14, 23, 5)));
    file.writeHeader({QStringLiteral("Phone Number"), QStringLiteral("Count"), QStringLiteral("Current Result")});
    for (int i = 0; i < textLines; ++i)
        file.writeRow({QString::number(qint64(number(i))), QStringLiteral("1"), QStringLiteral("Ring; Connected")});
    file.close();
    report(QStringLiteral("export_1m_rows_s"), timer.nsecsElapsed() / 1e9, QStringLiteral("s"));
}

} // namespace

VORALIN_BENCHMARK("import_text_1m", importText1m);
VORALIN_BENCHMARK("import_xlsx_65k", importXlsx65k);
VORALIN_BENCHMARK("import_xls_65k", importXls65k);
VORALIN_BENCHMARK("export_1m", export1m);
