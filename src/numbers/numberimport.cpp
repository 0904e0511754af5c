/*
 * Turns a file into a list of number texts. importFile() sends names ending in xls or xlsx to
 * importSheet() and all others to importText(). importSheet() looks at the first four bytes and
 * hands a ZIP archive to XlsxSheetReader and anything else to FreeXL through readXls(). Text is
 * decoded by decodeText() and cut into entries by splitLines(). Every path returns a
 * NumberImportResult that keeps the rows read before an error or a cancel.
 */
#include "numbers/numberimport.h"

#include "numbers/xlsxsheetreader.h"

#include "common/filechecks.h"

#include <QFile>
#include <QStringDecoder>

#include <freexl.h>

#include <cmath>
#include <optional>

namespace {

NumberImportResult failure(const QString &message)
{
    NumberImportResult result;
    result.error = message;
    return result;
}

// Turns FreeXL open errors into operator text; the codes that mean the file is not an Excel
// 97-2003 workbook share one message, and any other code is shown by its number.
QString freexlReason(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("the file does not exist or cannot be read");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("not enough memory");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
    case FREEXL_BIFF_INVALID_BOF:
        return QStringLiteral("it is not an Excel 97-2003 workbook");
    default:
        return QStringLiteral("the workbook is damaged or of an unsupported kind (FreeXL error %1)").arg(code);
    }
}

// Closes the workbook however the read ends.
struct FreexlHandle
{
    const void *handle = nullptr;
    ~FreexlHandle()
    {
        if (handle)
            freexl_close(handle);
    }
};

// Gives the cell as text, or nothing when the read fails or the cell is of any other type;
// readXls() treats nothing in column 0 as an empty cell, and lastUsedRow() treats it as an unused
// cell.
std::optional<QString> xlsCellText(const void *handle, unsigned row, unsigned short column)
{
    FreeXL_CellValue cell;
    if (freexl_get_cell_value(handle, row, column, &cell) != FREEXL_OK)
        return std::nullopt;
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
        // A number stored as 13812345678.0 reads back as 13812345678, with no fraction or
        // exponent.
        return NumberImport::numberText(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return QString::fromUtf8(cell.value.text_value);
    default:
        return std::nullopt;
    }
}

std::optional<unsigned short> findSheet1(const void *handle)
{
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        return std::nullopt;
    for (unsigned int i = 0; i < count; ++i) {
        const char *name = nullptr;
        // The name is compared without case, so a sheet named SHEET1 also matches; the first match
        // wins.
        if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) == FREEXL_OK && name
            && QString::fromUtf8(name).compare(u"Sheet1", Qt::CaseInsensitive) == 0)
            return static_cast<unsigned short>(i);
    }
    return std::nullopt;
}

// Rows below the last one holding anything are formatting leftovers, not empty numbers.
unsigned lastUsedRow(const void *handle, unsigned rows, unsigned short columns)
{
    // Walks from the last row down to row 1 and returns the first row in which any column holds a
    // readable cell. Row 0, the header, is never checked, so a sheet whose only content is its
    // header gives 0 and no numbers.
    for (unsigned row = rows; row-- > 1;) {
        for (unsigned short column = 0; column < columns; ++column) {
            if (xlsCellText(handle, row, column))
                return row;
        }
    }
    return 0;
}

NumberImportResult readXls(const QString &path, const ImportProgress &progress)
{
    FreexlHandle book;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &book.handle);
    if (rc != FREEXL_OK)
        return failure(NumberImport::cannotOpenMessage(path, freexlReason(rc)));
    const std::optional<unsigned short> sheet = findSheet1(book.handle);
    if (!sheet || freexl_select_active_worksheet(book.handle, *sheet) != FREEXL_OK)
        return failure(NumberImport::noSheetMessage());
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(book.handle, &rows, &columns) != FREEXL_OK)
        return failure(NumberImport::noSheetMessage());

    NumberImportResult result;
    const unsigned last = lastUsedRow(book.handle, rows, columns);
    result.numbers.reserve(last);
    // Row 0 is the header row.
    for (unsigned row = 1; row <= last; ++row) {
        std::optional<QString> text = xlsCellText(book.handle, row, 0);
        if (!text) {
            // Sheet rows are counted from 1 in the message: a missing value at row index 4 is
            // reported as row 5. The rows read so far stay in the result.
            result.error = NumberImport::emptyCellMessage(row + 1);
            return result;
        }
        result.numbers.append(std::move(*text));
        // The callback is asked every progressStep rows; a false answer stops the read, keeps the
        // rows read so far and sets cancelled.
        if (row % NumberImport::progressStep == 0 && progress && !progress(row, last)) {
            result.cancelled = true;
            return result;
        }
    }
    if (progress)
        progress(last, last);
    return result;
}

} // namespace

NumberImport::Format NumberImport::formatForPath(const QString &path)
{
    // Only the ending is matched, with no dot: "a.XLS" is a workbook, while "a.xlsx" fails this
    // test because it ends in x and passes the next one.
    if (path.endsWith(u"xls", Qt::CaseInsensitive))
        return Format::Xls;
    if (path.endsWith(u"xlsx", Qt::CaseInsensitive))
        return Format::Xlsx;
    return Format::Text;
}

NumberImportResult NumberImport::importFile(const QString &path, const ImportProgress &progress)
{
    if (formatForPath(path) == Format::Text)
        return importText(path, progress);
    return importSheet(path, progress);
}

NumberImportResult NumberImport::importText(const QString &path, const ImportProgress &progress)
{
    if (const QString problem = regularFileProblem(path); !problem.isEmpty())
        return failure(cannotOpenMessage(path, problem));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(cannotOpenMessage(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure(cannotOpenMessage(path, file.errorString()));
    return splitLines(decodeText(bytes), progress);
}

NumberImportResult NumberImport::importSheet(const QString &path, const ImportProgress &progress)
{
    if (const QString problem = regularFileProblem(path); !problem.isEmpty())
        return failure(cannotOpenMessage(path, problem));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(cannotOpenMessage(path, file.errorString()));
    // Four bytes are enough to tell the ZIP signature of an Office Open XML workbook from anything
    // else; the file is closed before the chosen reader opens it again by path.
    const QByteArray magic = file.read(4);
    file.close();
    // A workbook saved under the other extension still opens.
    if (magic == QByteArrayLiteral("PK\x03\x04"))
        return XlsxSheetReader::read(path, progress);
    return readXls(path, progress);
}

QString NumberImport::decodeText(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(view);
    // A single invalid sequence makes the whole text Latin-1: the bytes 31 32 E9 are not valid
    // UTF-8, so they read as "12é", one character per byte.
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(view);
}

NumberImportResult NumberImport::splitLines(const QString &text, const ImportProgress &progress)
{
    NumberImportResult result;
    const QChar *data = text.constData();
    const qsizetype size = text.size();
    qsizetype start = 0;
    qint64 sinceReport = 0;
    // A single pass over the text; each CR or LF closes the text since start as one entry.
    // Example: "a\r\nb\n\nc" gives "a", "b", "" and "c", because the LF that follows a CR is
    // skipped.
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        result.numbers.append(QString(data + start, i - start));
        if (c == u'\r' && i + 1 < size && data[i + 1] == u'\n')
            ++i;
        start = i + 1;
        // Progress is reported every progressStep lines, with done given as the character offset
        // reached.
        if (++sinceReport == progressStep) {
            sinceReport = 0;
            if (progress && !progress(start, size)) {
                result.cancelled = true;
                return result;
            }
        }
    }
    // Text after the last line end becomes the final entry; a trailing line end leaves start equal
    // to size, so it adds nothing.
    if (start < size)
        result.numbers.append(QString(data + start, size - start));
    if (progress)
        progress(size, size);
    return result;
}
