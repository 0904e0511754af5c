/*
 * Builds the text of numeric cells and the operator-facing error messages shared by every number
 * reader.
 */
#include "numbers/importrules.h"

#include <QLocale>

#include <cmath>

// Example: 13812345678.0 passes all three tests and goes through qint64, giving "13812345678";
// 2.5, or any value of magnitude 1e18 or more, takes the shortest form, which may use an exponent.
QString ImportRules::numberText(double value)
{
    // Phone numbers stored as numbers must come back digit for digit, never as 1.38e+10.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e18)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString ImportRules::cannotOpenMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot open \"%1\": %2.").arg(path, reason);
}

QString ImportRules::noSheetMessage()
{
    return QStringLiteral("The workbook has no worksheet named Sheet1.");
}

QString ImportRules::emptyCellMessage(qint64 sheetRow)
{
    return QStringLiteral("Invalid use of Null: row %1 of Sheet1 has no value in its first column.").arg(sheetRow);
}
