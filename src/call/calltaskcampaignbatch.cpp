// Several channels of one workstation in a shared campaign, free in the same tick, go to the
// server together: their ended calls are finished and their next rows claimed in one statement
// and one commit, instead of a statement and a commit each. The server's commit (its flush to
// disk) is what bounds the claims a second a campaign gets, so a workstation of many channels
// claims many times faster this way. Each channel still dials its own row in its own dial step,
// in its calls-per-second slot; a row claimed for it meanwhile is held under this workstation's
// lease, renewed and kept through a resync like the rows of calls in progress.
#include "call/callchannel.h"
#include "call/calllifecycle.h"
#include "call/calltask.h"

#include "lines/telephonyline.h"
#include "storage/database.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

void CallTask::stepCampaignChannelsTogether()
{
    // The channels this tick asks to dial (tickChannel): their lines are idle and no call is on.
    QList<CallChannel *> free;
    for (const auto &channel : m_channels)
        if (!channel->failed() && !channel->waitingForSlot && !channel->lifecycle->callActive()
            && channel->line->LineState() == TelephonyLine::LineIdle)
            free << channel.get();
    if (free.size() < 2)
        return; // one alone takes its row in its own dial step
    QList<CallChannel *> ended;
    QList<int> wanted;
    for (CallChannel *channel : std::as_const(free)) {
        channel->rowAsked = false;
        if (channel->logRowOpen) {
            channel->logRowOpen = false;
            spoolCampaignEnd(*channel);
            ended << channel;
        }
        if (!channel->nextClaim)
            wanted << channel->number;
    }
    // No row is claimed with the ends while the rows held are still to be set right, nor while
    // the server said none comes due before a later time.
    const bool claimWithEnds = !m_campaignResync && !campaignWaiting();
    QList<CampaignStore::ChannelClaim> claims;
    bool claimsMade = false;
    if (!m_spool.isEmpty()) {
        // The ends are on the server or in the spool file before the calls are reported as logged.
        const bool written = replaySpoolTogether(claimWithEnds ? wanted : QList<int>(), &claims);
        if (!ended.isEmpty()) {
            if (!written)
                saveSpool();
            for (CallChannel *channel : std::as_const(ended))
                emit callLogged(channel->lifecycle->callNumber(), channel->lifecycle->result(), channel->number);
            if (!written)
                showMsg(QStringLiteral("%1 call ends are kept in %2 until the database server is back")
                            .arg(m_spool.size())
                            .arg(QDir::toNativeSeparators(spoolPath())));
        }
        if (!written)
            return; // no new call until the server is back
        claimsMade = claimWithEnds;
    }
    if (!claimsMade) {
        QString error;
        if (m_state != TaskState::Running || wanted.isEmpty() || campaignWaiting() || !m_campaign->ensureOpen())
            return;
        if (m_campaignResync && !resyncCampaign(&error)) {
            noteServer(error);
            m_campaign->reconnect();
            return;
        }
        const auto taken = m_campaign->finishAndClaimMany({}, wanted, &error);
        if (!taken) {
            noteServer(error);
            m_campaign->reconnect();
            return;
        }
        claims = *taken;
    }
    // Whoever answered the signals may have paused the task meanwhile: the rows go back then.
    for (const CampaignStore::ChannelClaim &taken : std::as_const(claims)) {
        CallChannel &channel = *m_channels.at(size_t(taken.channel - 1));
        channel.nextClaim = taken.claim;
        if (m_state != TaskState::Running)
            releaseUndialledClaim(channel);
    }
    if (m_state != TaskState::Running)
        return;
    for (int number : std::as_const(wanted))
        m_channels.at(size_t(number - 1))->rowAsked = true;
}

bool CallTask::replaySpoolTogether(const QList<int> &channels, QList<CampaignStore::ChannelClaim> *claims)
{
    if (!m_campaign->ensureOpen())
        return false; // the server is still away: the ends stay in the spool
    Transaction transaction(m_deps.database.sharedConnection());
    QString error = transaction.isActive() || transaction.isNested() ? QString() : transaction.lastError();
    QList<CampaignStore::Finished> finishes;
    for (const QByteArray &line : std::as_const(m_spool)) {
        if (!error.isEmpty())
            break;
        const QJsonObject end = QJsonDocument::fromJson(line).object();
        error = closeSpooledLogRow(end);
        if (const auto finish = spooledFinish(end))
            finishes << *finish;
    }
    std::optional<QList<CampaignStore::ChannelClaim>> taken;
    if (error.isEmpty())
        taken = m_campaign->finishAndClaimMany(finishes, channels, &error);
    if (error.isEmpty() && !taken)
        error = QStringLiteral("the call ends could not be written");
    if (error.isEmpty() && !transaction.commit())
        error = transaction.lastError();
    if (!error.isEmpty()) {
        // Rolled back, claims with the rest; a commit whose answer was lost is set right by
        // the resync the failure calls for.
        noteServer(error);
        m_campaign->reconnect();
        return false;
    }
    *claims = *taken;
    m_spool.clear();
    saveSpool();
    noteServer({});
    return true;
}

void CallTask::releaseUndialledClaim(CallChannel &channel)
{
    channel.rowAsked = false;
    if (!channel.nextClaim)
        return;
    // A row not given back now (the server is away) returns when its lease runs out, or at the
    // resync before the next claim.
    QString error;
    if (m_campaign && m_campaign->isOpen() && !m_campaign->release(*channel.nextClaim, &error))
        noteServer(error);
    channel.nextClaim.reset();
}

void CallTask::releaseUndialledClaims()
{
    for (const auto &channel : m_channels)
        releaseUndialledClaim(*channel);
}
