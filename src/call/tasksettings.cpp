/*
 * Checks the tries and time-out boxes as they are typed; a blank box gives no message, so the
 * operator can clear it. The tries text is only checked for being a number. A time-out above 90 is
 * refused, and an accepted value goes into *accepted when a pointer is given.
 */
#include "call/tasksettings.h"

#include "common/numericsetting.h"

namespace TaskSettingsRules {

QString TriesChanged(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {};
    return parseNumericSetting(text) ? QString() : notANumber;
}

QString TimeoutChanged(const QString &text, int *accepted)
{
    if (text.trimmed().isEmpty())
        return {};
    const auto value = parseNumericSetting(text);
    if (!value)
        return notANumber;
    if (*value > 90)
        return timeoutTooLong;
    // accepted is left unchanged for blank text and for every refusal.
    if (accepted)
        *accepted = toInt16RoundHalfEven(*value);
    return {};
}

} // namespace TaskSettingsRules
