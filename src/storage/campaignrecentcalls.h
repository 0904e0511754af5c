#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <optional>

// One closed call of a shared campaign, as the live view lists it: which workstation made it.
struct RecentCall
{
    QString number;
    QString result;
    QString workstation;
    QString endTime; // as the call log keeps it, 'yyyy-MM-dd HH:mm:ss'
};

// The last calls closed under taskId by any workstation, newest first, at most limit of them;
// nothing (error set) when the server cannot be asked.
std::optional<QVector<RecentCall>> recentCampaignCalls(
    const QSqlDatabase &db, const QString &taskId, int limit, QString *error);
