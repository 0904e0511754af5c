#pragma once

#include "numbers/importrules.h"

#include <QString>
#include <QStringList>

// Reads the numbers of one column of a CSV file (RFC 4180: fields in double quotes may hold
// the separator, line ends and doubled quotes). The separator is a comma, or a semicolon when
// the first line has semicolons and no comma, as spreadsheets write in many countries.
//
// The column is a number from 1 or the text of a heading in the first row (compared without
// case and surrounding blanks). A first row whose cell in a numbered column holds no digit is
// a heading and is not read as a number. A row too short for the column gives an empty entry,
// so the rows keep their count as the text import keeps its empty lines.
class CsvImport
{
public:
    static NumberImportResult importFile(const QString &path, const QString &column);
    static NumberImportResult importText(const QString &text, const QString &column);

    // The rows of a CSV text, each split into its fields.
    static QList<QStringList> parse(const QString &text);
};
