/*
 * Strips the separators people type into phone numbers and checks that what remains can be
 * dialled. normalized only removes characters and never alters the ones it keeps; isDiallable
 * expects text that has already been through normalized.
 */
#include "common/dialtext.h"

namespace DialText {

QString normalized(const QString &number)
{
    QString out;
    out.reserve(number.size());
    for (const QChar c : number) {
        if (c.isSpace() || c == u'-' || c == u'.' || c == u'/' || c == u'(' || c == u')')
            continue;
        out.append(c);
    }
    return out;
}

bool isDiallable(const QString &normalized)
{
    // An empty text or a lone "+" has nothing after the prefix and is refused; a second '+' fails
    // the character check.
    qsizetype i = normalized.startsWith(u'+') ? 1 : 0;
    if (i == normalized.size())
        return false;
    for (; i < normalized.size(); ++i) {
        const char16_t c = normalized[i].unicode();
        if (!((c >= u'0' && c <= u'9') || c == u'*' || c == u'#'))
            return false;
    }
    return true;
}

} // namespace DialText
