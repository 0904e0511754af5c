/*
 * Reads column A of the worksheet Sheet1 from an .xlsx package. read checks the file and opens it
 * as a zip through ZipPackage, which closes the archive on every return path. It finds Sheet1's
 * relation id in the workbook and follows it through the workbook relations to the worksheet part.
 * It then loads the shared strings and hands both to readSheetRows. Each part's claimed sizes are
 * checked before any of it is read. readRow and cellValue turn cells into text by their type, and
 * readSheetRows requires the data rows below the header to follow one another without a gap.
 */
#include "numbers/xlsxsheetreader.h"

#include "common/filechecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <optional>

namespace {

// libzip turns a code into text only through a zip_error_t. It is set up from the code and
// released once the message has been copied into a QString.
QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// The workbook package, closed however the read ends.
class ZipPackage
{
public:
    explicit ZipPackage(const QString &path)
    {
        int code = 0;
        // The file's size on disk bounds the compressed sizes that the zip directory claims. It is
        // clamped so it is never negative.
        m_archiveBytes = zip_uint64_t(std::max<qint64>(0, QFileInfo(path).size()));
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
        if (!m_zip)
            m_error = zipErrorText(code);
    }
    // zip_discard closes the archive without writing anything back, which suits an archive that is
    // only read.
    ~ZipPackage()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    // Copying is forbidden so the handle is discarded exactly once.
    ZipPackage(const ZipPackage &) = delete;
    ZipPackage &operator=(const ZipPackage &) = delete;

    bool isOpen() const { return m_zip != nullptr; }
    QString error() const { return m_error; }

    // The bytes of one part; nullopt when it is missing or unreadable. A part whose sizes in
    // the zip directory cannot be true (more compressed bytes than the archive holds, more
    // than deflate can expand them to, more than XlsxSheetReader::maxPartBytes) is refused
    // with the reason in problem, before anything is allocated for it. The bytes are read in
    // bounded chunks, so memory follows what really comes out of the archive, not the claim.
    std::optional<QByteArray> entry(const QString &name, QString *problem) const
    {
        const QByteArray entryName = name.toUtf8();
        zip_stat_t stat;
        zip_stat_init(&stat);
        // A part absent from the directory, or one whose size libzip does not report, counts as
        // missing rather than refused, and problem is left untouched.
        if (zip_stat(m_zip, entryName.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            return std::nullopt;
        if (const QString claim = claimProblem(stat); !claim.isEmpty()) {
            *problem = QStringLiteral("the part %1 %2").arg(name, claim);
            return std::nullopt;
        }
        zip_file_t *file = zip_fopen(m_zip, entryName.constData(), 0);
        if (!file)
            return std::nullopt;
        QByteArray data;
        // Example: a part claiming 100000 bytes reads 65536, then 34464, then a read of 0 ends the
        // loop with the size matching. The loop also stops once more bytes arrive than claimed, so
        // an overlong part costs at most one extra chunk.
        constexpr qsizetype chunk = 1 << 16;
        zip_int64_t got = 0;
        do {
            const qsizetype at = data.size();
            data.resize(at + chunk);
            got = zip_fread(file, data.data() + at, zip_uint64_t(chunk));
            data.resize(at + std::max<zip_int64_t>(got, 0));
        } while (got > 0 && zip_uint64_t(data.size()) <= stat.size);
        zip_fclose(file);
        // A read error, a short part and an overlong part all count as unreadable.
        if (got < 0 || zip_uint64_t(data.size()) != stat.size)
            return std::nullopt;
        return data;
    }

private:
    QString claimProblem(const zip_stat_t &stat) const
    {
        // Deflate turns one byte into at most 1032: a larger ratio is a lie in the directory.
        constexpr zip_uint64_t maxDeflateRatio = 1032;
        const auto megabytes = [](zip_uint64_t bytes) { return QString::number(double(bytes) / (1 << 20), 'f', 1); };
        // This check comes first and applies whichever other sizes libzip reports.
        if (stat.size > zip_uint64_t(XlsxSheetReader::maxPartBytes))
            return QStringLiteral("claims %1 MB, more than the %2 MB a part may hold")
                .arg(megabytes(stat.size), megabytes(XlsxSheetReader::maxPartBytes));
        // Without a compressed size only the maxPartBytes limit applies.
        if (!(stat.valid & ZIP_STAT_COMP_SIZE))
            return QString();
        if (stat.comp_size > m_archiveBytes)
            return QStringLiteral("claims %1 compressed bytes, more than the %2 bytes of the file")
                .arg(stat.comp_size)
                .arg(m_archiveBytes);
        const bool stored = (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_STORE;
        // A part whose method is unknown gets the deflate bound. Example: 1000 compressed bytes
        // may claim at most 1000 × 1032 + 1024 = 1033024 bytes, while a stored part may claim no
        // more than its compressed size.
        const zip_uint64_t mostOut = stored ? stat.comp_size : stat.comp_size * maxDeflateRatio + 1024;
        if (stat.size > mostOut)
            return QStringLiteral("claims %1 bytes, more than its %2 compressed bytes can hold")
                .arg(stat.size)
                .arg(stat.comp_size);
        return QString();
    }

    // Null when zip_open failed; read calls entry only after isOpen.
    zip_t *m_zip = nullptr;
    zip_uint64_t m_archiveBytes = 0;
    QString m_error;
};

// The text of a shared or inline string: its <t>, or the <t> of each rich text run. Phonetic
// guides (<rPh>) are not part of the value.
QString readRichText(QXmlStreamReader &xml)
{
    // Called with the reader on the opening element, and returns with it on that element's end
    // tag, where readNextStartElement stops. The <t> texts, including those inside nested <r>
    // runs, are joined in document order.
    QString text;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"t")
            text += xml.readElementText();
        else if (xml.name() == u"r")
            text += readRichText(xml);
        else
            xml.skipCurrentElement();
    }
    return text;
}

QStringList readSharedStrings(const QByteArray &bytes)
{
    QStringList strings;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        // Each <si> adds one entry, even an empty one, so the list's indexes line up with the
        // shared-string indexes that cells store.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
            strings.append(readRichText(xml));
    }
    return strings;
}

// The r:id of the worksheet named Sheet1 in xl/workbook.xml.
std::optional<QString> sheet1RelationId(const QByteArray &workbook)
{
    QXmlStreamReader xml(workbook);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"sheet")
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        // The name is compared regardless of case, so "sheet1" matches too.
        if (attributes.value(QLatin1String("name")).compare(u"Sheet1", Qt::CaseInsensitive) != 0)
            continue;
        for (const QXmlStreamAttribute &attribute : attributes) {
            // Only a namespaced id attribute, the r:id, is taken; a plain id attribute is passed
            // over.
            if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
                return attribute.value().toString();
        }
    }
    return std::nullopt;
}

// The package path of the part that a workbook relationship points to.
std::optional<QString> relationTarget(const QByteArray &relations, const QString &id)
{
    QXmlStreamReader xml(relations);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (attributes.value(QLatin1String("Id")) != id)
            continue;
        const QString target = attributes.value(QLatin1String("Target")).toString();
        // A leading slash marks a path from the package root. Other targets are relative to the xl
        // folder, and cleanPath resolves "..": "worksheets/sheet1.xml" becomes
        // "xl/worksheets/sheet1.xml".
        if (target.startsWith(u'/'))
            return target.mid(1);
        return QDir::cleanPath(QStringLiteral("xl/") + target);
    }
    return std::nullopt;
}

// Reads all of the cell's children first, then chooses by type. An inlineStr takes the <is> text,
// and any other type needs a <v> or gives nullopt, meaning no value. Booleans become True or
// False, and the types str, e and d pass through as written. Untyped cells are formatted by
// ImportRules::numberText, or kept as raw text if they do not parse as a number.
std::optional<QString> cellValue(QXmlStreamReader &xml, const QString &type, const QStringList &shared)
{
    std::optional<QString> raw;
    std::optional<QString> inlineText;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"v")
            raw = xml.readElementText();
        else if (xml.name() == u"is")
            inlineText = readRichText(xml);
        else
            xml.skipCurrentElement();
    }
    if (type == u"inlineStr")
        return inlineText;
    if (!raw)
        return std::nullopt;
    if (type == u"s") {
        bool ok = false;
        const qsizetype index = raw->toLongLong(&ok);
        // A bad index gives an empty string, not nullopt, so the cell still counts as holding a
        // value.
        return ok && index >= 0 && index < shared.size() ? shared.at(index) : QString();
    }
    if (type == u"b")
        return *raw == u"1" ? QStringLiteral("True") : QStringLiteral("False");
    if (type == u"str" || type == u"e" || type == u"d")
        return raw;
    bool ok = false;
    const double number = raw->toDouble(&ok);
    return ok ? ImportRules::numberText(number) : *raw;
}

struct RowCells
{
    bool anyValue = false;
    std::optional<QString> first; // column A
};

RowCells readRow(QXmlStreamReader &xml, const QStringList &shared)
{
    RowCells row;
    // position is the column after the previous cell and stands in when a cell's r attribute has
    // no letters. Example: three such cells get columns 0, 1 and 2.
    int position = 0;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"c") {
            xml.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        const int referenced = XlsxSheetReader::columnOf(attributes.value(QLatin1String("r")));
        const int column = referenced >= 0 ? referenced : position;
        position = column + 1;
        std::optional<QString> value = cellValue(xml, attributes.value(QLatin1String("t")).toString(), shared);
        // A cell without a value neither marks the row as used nor fills column A.
        if (!value)
            continue;
        row.anyValue = true;
        if (column == 0)
            row.first = std::move(value);
    }
    return row;
}

// Walks the rows of the worksheet. Row 1 is the header; a row that holds nothing at all is
// formatting only, unless a later row holds a value: then it is an empty cell in the list.
NumberImportResult readSheetRows(const QByteArray &sheet, const QStringList &shared, const ImportProgress &progress)
{
    NumberImportResult result;
    QXmlStreamReader xml(sheet);
    qint64 lastRow = 0;
    // nextDataRow is the row the next number must come from; data starts at row 2.
    qint64 nextDataRow = 2;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"row")
            continue;
        const QStringView rowAttribute = xml.attributes().value(QLatin1String("r"));
        // A row without r follows the previous one. A non-numeric r reads as 0 and is then skipped
        // like the header.
        const qint64 rowNumber = rowAttribute.isEmpty() ? lastRow + 1 : rowAttribute.toLongLong();
        lastRow = rowNumber;
        RowCells cells = readRow(xml, shared);
        if (rowNumber <= 1 || !cells.anyValue)
            continue;
        // Example: values in rows 2, 3 and 5 fail at row 5, which is past nextDataRow 4, so the
        // message names row 4. A row with values only outside column A names its own row.
        if (rowNumber > nextDataRow || !cells.first) {
            result.error = ImportRules::emptyCellMessage(cells.first ? nextDataRow : rowNumber);
            return result;
        }
        result.numbers.append(std::move(*cells.first));
        nextDataRow = rowNumber + 1;
        // Every progressStep numbers the callback gets the parser's offset and the sheet size. A
        // false answer returns the numbers read so far with cancelled set.
        if (result.numbers.size() % ImportRules::progressStep == 0 && progress
            && !progress(xml.characterOffset(), sheet.size())) {
            result.cancelled = true;
            return result;
        }
    }
    // A parse error sets error even though numbers have already been collected.
    if (xml.hasError())
        result.error = QStringLiteral("The worksheet Sheet1 is damaged: %1.").arg(xml.errorString());
    else if (progress)
        progress(sheet.size(), sheet.size());
    return result;
}

NumberImportResult failure(const QString &message)
{
    NumberImportResult result;
    result.error = message;
    return result;
}

} // namespace

NumberImportResult XlsxSheetReader::read(const QString &path, const ImportProgress &progress)
{
    if (const QString problem = regularFileProblem(path); !problem.isEmpty())
        return failure(ImportRules::cannotOpenMessage(path, problem));
    // The package lives on the stack, so every return below closes the archive.
    const ZipPackage package(path);
    if (!package.isOpen())
        return failure(ImportRules::cannotOpenMessage(path, package.error()));
    QString problem;
    const auto refused = [&] { return failure(ImportRules::cannotOpenMessage(path, problem)); };
    // problem is shared by all the entry calls and is set only when a part's sizes are refused.
    // Testing it after each step reports a refused part as such rather than as a missing one.
    const std::optional<QByteArray> workbook = package.entry(QStringLiteral("xl/workbook.xml"), &problem);
    if (!problem.isEmpty())
        return refused();
    if (!workbook)
        return failure(ImportRules::cannotOpenMessage(path, QStringLiteral("it is not an Excel workbook")));
    const std::optional<QString> id = sheet1RelationId(*workbook);
    const std::optional<QByteArray> relations = package.entry(QStringLiteral("xl/_rels/workbook.xml.rels"), &problem);
    // A missing Sheet1, relations part or relation target each leave sheet empty, and all of them
    // end in the same no-sheet message.
    const std::optional<QString> target = id && relations ? relationTarget(*relations, *id) : std::nullopt;
    const std::optional<QByteArray> sheet = target ? package.entry(*target, &problem) : std::nullopt;
    if (!problem.isEmpty())
        return refused();
    if (!sheet)
        return failure(ImportRules::noSheetMessage());
    // A workbook without shared strings is allowed, and its shared-string cells then read as empty
    // text.
    const std::optional<QByteArray> shared = package.entry(QStringLiteral("xl/sharedStrings.xml"), &problem);
    if (!problem.isEmpty())
        return refused();
    return readSheetRows(*sheet, shared ? readSharedStrings(*shared) : QStringList(), progress);
}

// Letters are read as a base-26 number with A as 1 and the result made zero-based, so "AB12" gives
// 1 × 26 + 2 = 28, which is column 27. The first non-letter ends the scan, and lower-case letters
// count as upper-case.
int XlsxSheetReader::columnOf(QStringView reference)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size(); ++i) {
        const char16_t c = reference[i].toUpper().unicode();
        if (c < u'A' || c > u'Z')
            break;
        column = column * 26 + (c - u'A' + 1);
    }
    return i == 0 ? -1 : column - 1;
}
