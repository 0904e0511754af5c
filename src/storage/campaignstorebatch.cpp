// Finishing and claiming several rows of a shared campaign in one statement: a workstation with
// many channels whose calls ended in the same tick pays one round trip and one commit (the
// server's flush to disk, which bounds claims a second) for all of them instead of one each.
#include "storage/campaignstore.h"

#include "storage/campaignclaimsql.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace {

// Rows finished or claimed in one statement at most: a statement's values stay well under the
// server's limit, and a workstation with more channels runs a few statements.
constexpr qsizetype maxRowsPerStatement = 100;

// A statement for done.size() finishes and claimCount claims. The calls to finish come in as
// a table d of values; the rows picked are numbered in list order and paired with the channels
// (table ch) by that number. Like finishAndClaim() the parts share one snapshot, so the claim
// passes over the rows being finished (a statement must not update a row twice). The claim reads
// the finishes' own result, so they are made before it locks a row: a finish left to the end of
// the statement waited for rows that a claim of another workstation had locked and passed
// over, while that one's finish waited for a row this claim had locked: a deadlock.
QString batchStatement(qsizetype finishCount, qsizetype claimCount)
{
    QStringList parts;
    if (finishCount > 0) {
        QStringList rows;
        for (qsizetype i = 0; i < finishCount; ++i)
            rows << QStringLiteral("(CAST(? AS integer), CAST(? AS integer), CAST(? AS integer), CAST(? AS integer), "
                                   "CAST(? AS bigint), CAST(? AS text))");
        parts << QStringLiteral("d (rowno, pass, attempts, dropall, retryms, result) AS (VALUES ")
                + rows.join(QLatin1Char(',')) + QLatin1Char(')');
        // As finish(): out of its pass (or every pass), or held back in it until its retry.
        parts << QStringLiteral(
            "done AS (UPDATE campaignrow AS f SET passdone = CASE WHEN d.dropall = 1 THEN CAST(? AS integer) "
            "WHEN d.retryms >= 0 THEN f.passdone ELSE f.passdone + 1 END, notbefore = CASE WHEN d.retryms >= 0 "
            "THEN now() + d.retryms * interval '1 millisecond' END, attempts = f.attempts + 1, result = d.result, "
            "leasedby = NULL, leasechannel = NULL, leaseuntil = NULL FROM d WHERE f.campaign = ? "
            "AND f.rowno = d.rowno AND f.passdone = d.pass AND f.leasedby = ? AND f.attempts = d.attempts "
            "RETURNING f.rowno)");
    }
    if (claimCount == 0)
        return QStringLiteral("WITH ") + parts.join(QStringLiteral(", "))
            + QStringLiteral(" SELECT count(*) FROM done");
    parts << QStringLiteral("pick AS (SELECT c.rowno FROM campaignrow c WHERE c.campaign = ? AND ")
            + (finishCount > 0
                    ? QStringLiteral("c.rowno NOT IN (SELECT rowno FROM d UNION ALL SELECT rowno FROM done) AND ")
                    : QString())
            + CampaignClaimSql::claimable() + CampaignClaimSql::claimOrder()
            + QStringLiteral("LIMIT %1 FOR UPDATE SKIP LOCKED)").arg(claimCount);
    parts << QStringLiteral("numbered AS (SELECT rowno, row_number() OVER (ORDER BY rowno) AS i FROM pick)");
    QStringList channels;
    for (qsizetype i = 0; i < claimCount; ++i)
        channels << QStringLiteral("(%1, CAST(? AS integer))").arg(i + 1);
    parts << QStringLiteral("ch (i, channel) AS (VALUES ") + channels.join(QLatin1Char(',')) + QLatin1Char(')');
    return QStringLiteral("WITH ") + parts.join(QStringLiteral(", "))
        + QStringLiteral(" UPDATE campaignrow AS r SET leasedby = ?, leasechannel = ch.channel, "
                         "leaseuntil = now() + CAST(? AS integer) * interval '1 second' "
                         "FROM numbered JOIN ch ON ch.i = numbered.i WHERE r.campaign = ? AND r.rowno = numbered.rowno "
                         "RETURNING ch.i, ch.channel, r.rowno, r.number, r.passdone, r.attempts");
}

} // namespace

std::optional<QList<CampaignStore::ChannelClaim>> CampaignStore::finishAndClaimMany(
    const QList<Finished> &done, const QList<int> &channels, QString *error)
{
    if (error)
        error->clear();
    QList<ChannelClaim> claims;
    qsizetype finished = 0;
    qsizetype asked = 0;
    while (finished < done.size() || asked < channels.size()) {
        const QList<Finished> finishing = done.mid(finished, maxRowsPerStatement);
        const QList<int> wanted = channels.mid(asked, maxRowsPerStatement);
        const auto taken = runBatch(finishing, wanted, error);
        if (!taken)
            return std::nullopt;
        claims += *taken;
        finished += finishing.size();
        asked += wanted.size();
        // A pass the finishes completed is not seen by their own statement's claim: the
        // channels left without a row ask again, as finishAndClaim() does.
        if (!finishing.isEmpty() && taken->size() < wanted.size()) {
            const auto more = runBatch({}, wanted.mid(taken->size()), error);
            if (!more)
                return std::nullopt;
            claims += *more;
            if (taken->size() + more->size() < wanted.size())
                break; // no more rows free now: the channels after these would find none either
        } else if (taken->size() < wanted.size()) {
            break;
        }
    }
    // Later statements only finish what is left.
    for (; finished < done.size(); finished += maxRowsPerStatement)
        if (!runBatch(done.mid(finished, maxRowsPerStatement), {}, error))
            return std::nullopt;
    return claims;
}

std::optional<QList<CampaignStore::ChannelClaim>> CampaignStore::runBatch(
    const QList<Finished> &done, const QList<int> &channels, QString *error)
{
    QList<ChannelClaim> claims;
    if (done.isEmpty() && channels.isEmpty())
        return claims;
    QVariantList values;
    for (const Finished &call : done) {
        const qint64 retry = call.ending.dropLaterPasses ? -1 : qMax<qint64>(-1, call.ending.retryAfterMs);
        values << call.claim.row << call.claim.pass << call.claim.attempts << (call.ending.dropLaterPasses ? 1 : 0)
               << retry << call.ending.result;
    }
    if (!done.isEmpty())
        values << m_passes << m_campaign << m_workstation;
    if (!channels.isEmpty()) {
        values << m_campaign << m_campaign << m_passes;
        for (int channel : channels)
            values << channel;
        values << m_workstation << m_leaseSeconds << m_campaign;
    }
    QSqlQuery *query = runPrepared(batchStatement(done.size(), channels.size()), values, error);
    if (!query)
        return std::nullopt;
    if (channels.isEmpty())
        return claims;
    // RETURNING gives no order: the channels take their rows in the order they were named,
    // the first named the first row.
    std::vector<std::pair<int, ChannelClaim>> numbered;
    while (query->next())
        numbered.push_back({query->value(0).toInt(),
            {query->value(1).toInt(),
                {query->value(2).toInt(), query->value(3).toString(), query->value(4).toInt(),
                    query->value(5).toInt()}}});
    std::sort(numbered.begin(), numbered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : numbered)
        claims.append(entry.second);
    return claims;
}
