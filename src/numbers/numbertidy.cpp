/*
 * Turns a list of rows into stripped numbers and one verdict per row. stripped removes written
 * separators, and isNumber accepts an optional leading '+' followed by ASCII digits. tidy passes
 * each row through both, then checks it against the numbers already judged and finally asks the
 * Do-Not-Call question. The set of numbers already judged means each distinct number is asked
 * about once. A nullopt answer ends the run with failed set.
 */
#include "numbers/numbertidy.h"

#include <QSet>

namespace NumberTidy {

// Example: "(212) 555-0100" becomes "2125550100". Letters and other marks pass through untouched,
// so isNumber still rejects them.
QString stripped(const QString &number)
{
    QString out;
    out.reserve(number.size());
    for (const QChar c : number) {
        if (c.isSpace() || c == u'-' || c == u'.' || c == u'(' || c == u')' || c == u'[' || c == u']')
            continue;
        out.append(c);
    }
    return out;
}

bool isNumber(const QString &stripped)
{
    // An empty string or a lone "+" leaves first equal to the size and is refused, so a blank row
    // counts as NotNumber.
    const qsizetype first = stripped.startsWith(u'+') ? 1 : 0;
    if (stripped.size() == first)
        return false;
    for (qsizetype i = first; i < stripped.size(); ++i) {
        const QChar c = stripped.at(i);
        // Only ASCII digits: a dialled number goes out digit by digit as written.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QString Result::report() const
{
    return QStringLiteral("%1 kept, %2 removed: %3 duplicates, %4 not numbers, %5 on Do-Not-Call")
        .arg(kept.size())
        .arg(removed())
        .arg(duplicates)
        .arg(notNumbers)
        .arg(onDoNotCall);
}

Result tidy(const QStringList &numbers, const DoNotCallQuestion &onDoNotCall)
{
    Result result;
    result.verdicts.reserve(numbers.size());
    QSet<QString> seen;
    for (const QString &row : numbers) {
        const QString number = stripped(row);
        Verdict verdict = Verdict::Kept;
        if (!isNumber(number)) {
            verdict = Verdict::NotNumber;
            ++result.notNumbers;
        } else if (seen.contains(number)) {
            verdict = Verdict::Duplicate;
            ++result.duplicates;
        } else {
            seen.insert(number);
            // Without a question callback every valid, unrepeated number is kept.
            const std::optional<bool> listed = onDoNotCall ? onDoNotCall(number) : std::optional<bool>(false);
            if (!listed) {
                // Counts and kept numbers from earlier rows stay in result, and verdicts ends
                // before the failing row, so callers must test failed first.
                result.failed = true;
                return result;
            }
            if (*listed) {
                verdict = Verdict::DoNotCall;
                ++result.onDoNotCall;
            } else {
                result.kept.append(number);
            }
        }
        result.verdicts.append(verdict);
    }
    return result;
}

} // namespace NumberTidy
