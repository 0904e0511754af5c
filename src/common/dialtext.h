#pragma once

#include <QString>

// One reading of a phone number as an operator wrote it, shared by every line (what is dialled)
// and the Do-Not-Call list (what is matched), so "555-000-0001", "(555) 0000001" and
// "5550000001 " are the same number everywhere.
namespace DialText {

// The number without the separators people write into it: blanks, '-', '.', '/', '(' and ')'.
// Everything else is kept as written, so a number that still holds other characters can be
// refused rather than silently turned into different digits.
QString normalized(const QString &number);

// True when a normalized number is digits, '*' and '#', with at most one leading '+'.
bool isDiallable(const QString &normalized);

} // namespace DialText
