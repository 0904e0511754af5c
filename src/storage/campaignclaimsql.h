#pragma once

#include <QString>

// The parts of a claim statement that every way of claiming shares (campaignstore.cpp,
// campaignstorebatch.cpp), so the rows they pick and the order they pick them in stay one.
namespace CampaignClaimSql {

// The free rows of the current pass that are due, as a claim picks them from campaignrow c; its
// values are the campaign and the number of passes. The pass is the lowest any row has not
// been through, written as "at most": with "equal to" the planner takes the pass as a
// constant, and once the table's statistics say most rows share one pass it walks the primary
// key in row order past every row already through it (tens of milliseconds a claim late in a
// pass) instead of reading the pass's rows from campaignrow_free in order.
inline QString claimable()
{
    return QStringLiteral(
        "c.passdone <= (SELECT min(passdone) FROM campaignrow WHERE campaign = ?) AND c.passdone < ? "
        "AND (c.leaseuntil IS NULL OR c.leaseuntil < now()) AND (c.notbefore IS NULL OR c.notbefore <= now())");
}

// The order claims take rows in: the pass's rows in list order, as campaignrow_free holds them.
inline QString claimOrder()
{
    return QStringLiteral(" ORDER BY c.passdone, c.rowno ");
}

} // namespace CampaignClaimSql
