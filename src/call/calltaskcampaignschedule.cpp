// Calling hours and retries for a shared campaign's rows. The server keeps when each row may be
// claimed again (its not-before time, on the server's clock); a workstation only works out
// how long from now that is, from the number's own zone and the campaign's retry rules, so no
// workstation's clock orders the rows.
#include "call/calltask.h"

#include "common/clock.h"

#include <QDateTime>

namespace {
// Rows outside their calling hours handed back in one dial step before the channel waits for
// its next tick: a list called at night is gone through in steps, not in one long statement run.
constexpr int maxHeldBackPerStep = 50;
} // namespace

std::optional<CampaignStore::Claim> CallTask::claimInHours(
    int channel, std::optional<CampaignStore::Claim> claim, QString *error)
{
    if (!m_schedule.hoursOn())
        return claim;
    const QDateTime now = m_deps.clock.currentDateTime();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    for (int heldBack = 0; claim; ++heldBack) {
        const qint64 opensMs = m_schedule.opensAtMs(claim->number, now);
        if (opensMs <= nowMs)
            return claim;
        if (!m_campaign->holdBack(*claim, opensMs - nowMs, error) || heldBack + 1 >= maxHeldBackPerStep)
            return std::nullopt;
        claim = m_campaign->claim(channel, error);
    }
    return std::nullopt;
}

qint64 CallTask::campaignRetryAfterMs(const CampaignStore::Claim &claim, const QString &result) const
{
    // Attempts count every call to the row in the campaign, whichever workstation made it.
    return m_schedule.retryDelayMs(result, claim.attempts + 1).value_or(-1);
}

void CallTask::waitForCampaignRows(const CampaignStore::Progress &progress)
{
    if (progress.nextDueInMs <= 0)
        return;
    // Nothing is leased anywhere and nothing is due: no other workstation can free a row before
    // then, so asking the server each tick would only load it.
    m_campaignWaitUntilMs = m_deps.clock.nowMs() + progress.nextDueInMs;
    const QDateTime now = m_deps.clock.currentDateTime();
    const QDateTime until = now.addMSecs(progress.nextDueInMs);
    const QString when
        = until.toString(until.date() == now.date() ? QStringLiteral("HH:mm") : QStringLiteral("ddd yyyy-MM-dd HH:mm"));
    QString text;
    if (m_schedule.hoursOn() && m_schedule.retriesOn())
        text = QStringLiteral("Waiting for calling hours or the next retry until %1").arg(when);
    else if (m_schedule.retriesOn())
        text = QStringLiteral("Waiting for the next retry until %1").arg(when);
    else
        text = QStringLiteral("Waiting for calling hours until %1").arg(when);
    if (text == m_waitingText)
        return;
    m_waitingText = text;
    showMsg(text);
}

bool CallTask::campaignWaiting() const
{
    return m_campaignWaitUntilMs > m_deps.clock.nowMs();
}
