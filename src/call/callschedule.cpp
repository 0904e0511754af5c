/*
 * Turns calling hours, region and retry rules into the earliest moment a number may be dialled,
 * and the wait before redialling after a given result.
 */
#include "call/callschedule.h"

#include "call/tasksummary.h"
#include "config/campaignsection.h"

CallSchedule::CallSchedule(const CampaignSettings &settings)
    : CallSchedule(settings.hours, settings.region, settings.retries)
{}

CallSchedule::CallSchedule(std::optional<CallingWindow> hours, const QString &region, const RetryRules &retries)
    : m_hours(std::move(hours))
    , m_zones(region)
    , m_retries(retries)
{}

qint64 CallSchedule::opensAtMs(const QString &number, const QDateTime &now) const
{
    if (!m_hours)
        return now.toMSecsSinceEpoch();
    // A number whose zone cannot be found is judged on the workstation's own clock.
    const std::optional<QTimeZone> zone = m_zones.zoneOf(number);
    const QDateTime local = zone ? now.toTimeZone(*zone) : now;
    return m_hours->nextOpening(local).toMSecsSinceEpoch();
}

std::optional<qint64> CallSchedule::retryDelayMs(const QString &result, int attempts) const
{
    std::optional<RetryRules::Outcome> outcome;
    // Only busy, unanswered, rejected and unknown results map to a retry rule; any other returns
    // none.
    switch (callOutcomeOf(result)) {
    case CallOutcome::Busy:
        outcome = RetryRules::Busy;
        break;
    case CallOutcome::NoAnswer:
        outcome = RetryRules::NoAnswer;
        break;
    case CallOutcome::Rejected:
        outcome = RetryRules::Rejected;
        break;
    case CallOutcome::Unknown:
        outcome = RetryRules::Unknown;
        break;
    default:
        return std::nullopt; // answered, a voice prompt, Do-Not-Call: nothing to try again
    }
    // With times 2, attempts 3 gives 2 >= 2 and no retry; attempts 2 still retries. A missing rule
    // also gives none.
    const auto &rule = m_retries.rule(*outcome);
    // The first call is not a retry: M further attempts make at most M + 1 calls.
    if (!rule || attempts - 1 >= rule->times)
        return std::nullopt;
    // Minutes widen to 64 bits before scaling: 5 minutes gives 300000.
    return qint64(rule->minutes) * 60 * 1000;
}
