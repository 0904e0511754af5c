/*
 * Reads CSV text into rows of fields and takes one column of it as the numbers to import. parse
 * splits the text, guessing the separator from the first line. importText picks the column by its
 * 1-based position or by its heading and returns that column's cells. importFile reads a file and
 * hands its decoded text to importText.
 */
#include "numbers/csvimport.h"

#include "numbers/numberimport.h"

#include <QFile>

namespace {

QChar separatorOf(const QString &text)
{
    // A semicolon is chosen only when the first line has semicolons and no commas; e.g. "a;b"
    // gives ';', while "a;b,c" gives ','.
    const QStringView firstLine = QStringView(text).left(text.indexOf(u'\n'));
    return firstLine.contains(u';') && !firstLine.contains(u',') ? u';' : u',';
}

bool hasDigit(const QString &text)
{
    for (const QChar c : text)
        if (c.isDigit())
            return true;
    return false;
}

} // namespace

QList<QStringList> CsvImport::parse(const QString &text)
{
    const QChar separator = separatorOf(text);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool rowHasContent = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote, and separators and line ends are
            // kept as text, so "1;2" stays one field.
            if (c == u'"' && i + 1 < size && text.at(i + 1) == u'"') {
                field.append(u'"');
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field.append(c);
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
            rowHasContent = true;
        } else if (c == separator) {
            row.append(field);
            field.clear();
            rowHasContent = true;
        } else if (c == u'\r' || c == u'\n') {
            // A CR LF pair ends one row, not two. Any line end always adds a row, so an empty line
            // in the middle yields a row with one empty field.
            if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
                ++i;
            row.append(field);
            rows.append(row);
            row.clear();
            field.clear();
            rowHasContent = false;
        } else {
            field.append(c);
            rowHasContent = true;
        }
    }
    // The line end after the last row adds no row.
    if (rowHasContent || !field.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    return rows;
}

NumberImportResult CsvImport::importText(const QString &text, const QString &column)
{
    NumberImportResult result;
    const QList<QStringList> rows = parse(text);
    bool isIndex = false;
    // A column that reads as an integer is a position: "2" gives index 1, while "0" or "-1" is
    // refused below. Text such as "2a" is looked up as a heading.
    const int number = column.trimmed().toInt(&isIndex);
    int index = number - 1;
    qsizetype first = 0;
    if (isIndex && number < 1) {
        result.error = QStringLiteral("The column must be a number from 1 or a heading, not \"%1\"").arg(column);
        return result;
    }
    if (!isIndex) {
        const QStringList headings = rows.isEmpty() ? QStringList() : rows.first();
        index = -1;
        for (qsizetype i = 0; i < headings.size() && index < 0; ++i)
            if (headings.at(i).trimmed().compare(column.trimmed(), Qt::CaseInsensitive) == 0)
                index = int(i);
        if (index < 0) {
            result.error = QStringLiteral("There is no column \"%1\" in the heading row: %2")
                               .arg(column, headings.join(QStringLiteral(", ")));
            return result;
        }
        first = 1;
    } else if (!rows.isEmpty() && !hasDigit(rows.first().value(index))) {
        first = 1;
    }
    result.numbers.reserve(rows.size() - first);
    for (qsizetype row = first; row < rows.size(); ++row)
        result.numbers.append(rows.at(row).value(index));
    return result;
}

NumberImportResult CsvImport::importFile(const QString &path, const QString &column)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        NumberImportResult result;
        result.error = ImportRules::cannotOpenMessage(path, file.errorString());
        return result;
    }
    return importText(NumberImport::decodeText(file.readAll()), column);
}
