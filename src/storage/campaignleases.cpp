// Which rows a workstation holds, set right after the server was lost: what its channels hold
// is what the server must lease to it, and nothing else.
#include "storage/campaignstore.h"

#include <QSqlQuery>
#include <QStringList>

namespace {
// An integer array as PostgreSQL reads it from text: {1,2,3}.
QString arrayText(const QList<int> &rows)
{
    QStringList items;
    for (int row : rows)
        items << QString::number(row);
    return QLatin1Char('{') + items.join(QLatin1Char(',')) + QLatin1Char('}');
}
} // namespace

bool CampaignStore::keepOnlyLeases(const QList<int> &held, QString *error)
{
    // One statement, so the rows given back and the leases renewed are one commit. A row of held
    // this workstation no longer leases is left alone: it is through, or another's now.
    return runPrepared(QStringLiteral("UPDATE campaignrow AS r SET "
                                      "leasedby = CASE WHEN r.rowno = ANY (h.held) THEN r.leasedby END, "
                                      "leasechannel = CASE WHEN r.rowno = ANY (h.held) THEN r.leasechannel END, "
                                      "leaseuntil = CASE WHEN r.rowno = ANY (h.held) THEN now() + CAST(? AS integer) "
                                      "* interval '1 second' END "
                                      "FROM (SELECT CAST(? AS integer[]) AS held) AS h "
                                      "WHERE r.campaign = ? AND r.leasedby = ?"),
               {m_leaseSeconds, arrayText(held), m_campaign, m_workstation}, error)
        != nullptr;
}
