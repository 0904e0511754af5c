#pragma once

#include "common/callingwindow.h"
#include "common/retryrules.h"
#include "numbers/numberzone.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct CampaignSettings;

// When a task may dial a number: inside the calling hours on the callee's own clock, and again
// after a call that ended busy, unanswered, rejected or unknown, as the retry rules say. With
// neither set, the task walks its passes as it always has.
class CallSchedule
{
public:
    CallSchedule() = default;
    explicit CallSchedule(const CampaignSettings &settings);
    CallSchedule(std::optional<CallingWindow> hours, const QString &region, const RetryRules &retries);

    bool hoursOn() const { return m_hours.has_value(); }
    bool retriesOn() const { return m_retries.any(); }
    bool active() const { return hoursOn() || retriesOn(); }
    const std::optional<CallingWindow> &hours() const { return m_hours; }
    const RetryRules &retries() const { return m_retries; }

    // The first moment (milliseconds since the epoch) at or after now that number may be called:
    // now itself inside its window. now is the workstation's time, whose zone stands for
    // numbers whose own zone is not known.
    qint64 opensAtMs(const QString &number, const QDateTime &now) const;
    // How long after a call that came to result the number is called again, having been
    // called attempts times in this task; none when it is not.
    std::optional<qint64> retryDelayMs(const QString &result, int attempts) const;

private:
    std::optional<CallingWindow> m_hours;
    NumberZones m_zones;
    RetryRules m_retries;
};
