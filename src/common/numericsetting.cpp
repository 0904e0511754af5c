/*
 * Turns operator-typed text into a finite double, refusing blanks, stray characters and
 * infinities. It also turns a double into a 16-bit whole number by rounding halves to even and
 * clamping at the qint16 bounds.
 */
#include "common/numericsetting.h"

#include <cmath>
#include <limits>

std::optional<double> parseNumericSetting(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only digits, point, signs and exponent letters pass, so text such as "1,5" or "12 ms" is
    // refused here.
    for (QChar c : trimmed) {
        // QString::toDouble also takes "inf" and "nan"; an operator never means those.
        if (!(c.isDigit() || c == u'.' || c == u'+' || c == u'-' || c == u'e' || c == u'E'))
            return std::nullopt;
    }
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

qint16 toInt16RoundHalfEven(double value)
{
    const double rounded = std::nearbyint(value); // default rounding: ties to even
    // Example: 40000.0 clamps to 32767, 2.5 gives 2 and 3.5 gives 4.
    if (rounded > std::numeric_limits<qint16>::max())
        return std::numeric_limits<qint16>::max();
    if (rounded < std::numeric_limits<qint16>::min())
        return std::numeric_limits<qint16>::min();
    return qint16(rounded);
}
