/*
 * Validates the task settings fields as they are typed: blank text gives no message, text that
 * parses as no number gives notANumber, and a timeout above 90 gives timeoutTooLong.
 */
#include "engine/tasksettings.h"

#include "engine/numbertext.h"

namespace TaskSettingsRules {

QString TriesChanged(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {};
    return parseNumberText(text) ? QString() : notANumber;
}

QString TimeoutChanged(const QString &text, int *accepted)
{
    if (text.trimmed().isEmpty())
        return {};
    const auto value = parseNumberText(text);
    if (!value)
        return notANumber;
    if (*value > 90)
        return timeoutTooLong;
    if (accepted)
        *accepted = toInt16RoundHalfEven(*value);
    return {};
}

} // namespace TaskSettingsRules
