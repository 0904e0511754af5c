/*
 * Reads a shared campaign's latest closed calls from the call log, newest id first, for the live
 * view; a failed query yields nullopt, with the reason written only when error is given.
 */
#include "storage/campaignrecentcalls.h"

#include "storage/sqlfailure.h"

#include <QSqlError>
#include <QSqlQuery>

std::optional<QVector<RecentCall>> recentCampaignCalls(
    const QSqlDatabase &db, const QString &taskId, int limit, QString *error)
{
    QSqlQuery query(db);
    // Each row is read once, front to back, so earlier rows need not be kept.
    query.setForwardOnly(true);
    // Newest by id: ids grow as rows are opened on the one server, whatever each
    // workstation's clock says.
    query.prepare(QStringLiteral("SELECT phonenum, result, workstation, endtime FROM calllog "
                                 "WHERE taskid = ? AND status = 1 ORDER BY id DESC LIMIT ?"));
    query.addBindValue(taskId);
    query.addBindValue(limit);
    if (!query.exec()) {
        if (error)
            *error = failureText(query.lastError());
        return std::nullopt;
    }
    // No closed calls gives an empty list, not nullopt.
    QVector<RecentCall> calls;
    while (query.next())
        calls.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toString()});
    return calls;
}
