/*
 * Keeps one row (id 1) in taskprogress. saveTaskProgress overwrites it using each dialect's upsert
 * syntax, and loadTaskProgress reads it back; any query failure or a missing row yields nothing.
 */
#include "storage/taskprogress.h"

#include "storage/database.h"
#include "storage/sqldialect.h"
#include "storage/sqlfailure.h"

#include <QSqlError>
#include <QSqlQuery>

bool saveTaskProgress(QSqlDatabase conn, const TaskProgress &progress, QString *error)
{
    QSqlQuery query(conn);
    // PostgreSQL needs ON CONFLICT on the id; SQLite's INSERT OR REPLACE gives the same single-row
    // result.
    if (isPostgreSql(conn))
        query.prepare(QStringLiteral("insert into taskprogress (id, taskid, pass, nextrow, callrow, unfinished) "
                                     "values (1, ?, ?, ?, ?, ?) on conflict (id) do update set "
                                     "taskid = excluded.taskid, pass = excluded.pass, nextrow = excluded.nextrow, "
                                     "callrow = excluded.callrow, unfinished = excluded.unfinished"));
    else
        query.prepare(
            QStringLiteral("insert or replace into taskprogress (id, taskid, pass, nextrow, callrow, unfinished) "
                           "values (1, ?, ?, ?, ?, ?)"));
    query.addBindValue(progress.taskId);
    query.addBindValue(progress.pass);
    query.addBindValue(progress.nextRow);
    query.addBindValue(progress.callRow);
    // The flag is stored as an integer, and the loader reads any non-zero value as true.
    query.addBindValue(progress.unfinished ? 1 : 0);
    if (query.exec())
        return true;
    if (error)
        *error = failureText(query.lastError());
    return false;
}

std::optional<TaskProgress> loadTaskProgress(Database &db)
{
    QSqlQuery query(db.sharedConnection());
    if (!query.exec(QStringLiteral("select taskid, pass, nextrow, callrow, unfinished from taskprogress where id=1"))
        || !query.next())
        return std::nullopt;
    TaskProgress progress;
    progress.taskId = query.value(0).toString();
    progress.pass = query.value(1).toInt();
    // Rows are counted from 1, so a stored 0 or NULL loads as row 1.
    progress.nextRow = qMax(1, query.value(2).toInt());
    progress.callRow = query.value(3).toInt();
    progress.unfinished = query.value(4).toInt() != 0;
    return progress;
}
