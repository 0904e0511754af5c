#pragma once

#include "config/campaignoptions.h"

#include <QString>

// The operator's choices for a call task, as the "Step 1" panel (or the headless runner)
// holds them. Texts are kept as typed; the task converts them when it starts.
struct TaskSettings
{
    QString messagePath; // the message wave file
    QString deviceName;  // what the device box shows
    QString deviceTag;   // "no" without a usable device, "ok" after a choice
    QString triesText = QStringLiteral("3");
    QString timeoutText = QStringLiteral("40");
    bool gatherDigits = false; // keep the line open 5 s after the message for one key
    bool autoShutdown = false; // power the machine off when the task completes
    bool loopFilter = false;   // drop answered rows at the start of every pass
    CampaignOptions campaign;  // opt-out key, caller ID; all empty: none
};

// Checks of the tries and time-out boxes as the operator types. Each returns the message
// to show (and the box is emptied) or an empty text when the input stands.
namespace TaskSettingsRules {
inline const QString notANumber = QStringLiteral("Please input number！");
inline const QString timeoutTooLong = QStringLiteral("This Parm should be under 90!");

QString TriesChanged(const QString &text);
// accepted receives the new dial time-out in seconds when the text is a number within limits.
QString TimeoutChanged(const QString &text, int *accepted);
} // namespace TaskSettingsRules
