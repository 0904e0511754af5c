#pragma once

#include <QString>

#include <optional>

// Loose numeric reading of what an operator typed into a box or a settings file:
// surrounding blanks allowed, optional sign, decimal point and exponent.
std::optional<double> parseNumericSetting(const QString &text);

// Whole number with halves going to the even neighbour, clamped into 16 bits.
qint16 toInt16RoundHalfEven(double value);
