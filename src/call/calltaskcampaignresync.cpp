// A shared campaign's workstation after its server was lost: before it dials again, the server
// is told which rows it really holds. Writes made as the connection broke may have been
// committed with no answer: a claim no channel knows of, or the open log row of a call that
// was never dialled. Left alone, the first keeps its row from every workstation (renewed with
// this workstation's leases) and the second stays open beside the number's real call.
#include "call/callchannel.h"
#include "call/calltask.h"

#include <QJsonDocument>
#include <QJsonObject>

bool CallTask::resyncCampaign(QString *error)
{
    // The calls in progress, the rows claimed for channels' next calls and the ends not yet
    // written still hold their rows.
    QList<int> held;
    for (const auto &channel : m_channels) {
        if (channel->claim)
            held << channel->claim->row;
        if (channel->nextClaim)
            held << channel->nextClaim->row;
    }
    for (const QByteArray &line : m_spool) {
        const QJsonObject end = QJsonDocument::fromJson(line).object();
        if (end.contains(QStringLiteral("row")))
            held << end.value(QStringLiteral("row")).toInt();
    }
    if (!m_campaign->keepOnlyLeases(held, error) || !m_callLog.dropUnconfirmedOpens(error))
        return false;
    m_campaignResync = false;
    return true;
}

void CallTask::keepCampaignLeases()
{
    // Leases run on the server's clock: one missed while the server was away is tried again at
    // the next tick, not a whole renewal period later, when the lease may have run out.
    const qint64 wallMs = QDateTime::currentMSecsSinceEpoch();
    if (!m_campaignResync && wallMs - m_lastRenewalMs < 10000)
        return;
    if (!m_campaign->ensureOpen())
        return;
    QString error;
    const bool kept = m_campaignResync ? resyncCampaign(&error) : m_campaign->renewLeases(&error);
    if (kept) {
        m_lastRenewalMs = wallMs;
        return;
    }
    noteServer(error);
    m_campaign->reconnect();
}
