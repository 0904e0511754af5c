#include "storage/calllogwriter.h"

#include "storage/database.h"
#include "storage/numberliststore.h"
#include "storage/sqlfailure.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
const QString logTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

CallLogWrite run(QSqlQuery &query)
{
    // A closed connection fails with no error of Qt's: the write must still count as failed.
    if (!query.exec())
        return {0, failureReason(query.lastError())};
    return {query.numRowsAffected(), QString()};
}
} // namespace

CallLogWriter::CallLogWriter(Database &database)
    : m_database(database)
{}

CallLogWrite CallLogWriter::openRow(
    const QString &number, const QString &messagePath, const QDateTime &start, const QString &taskId, int line)
{
    QSqlQuery query(m_database.sharedConnection());
    // PostgreSQL tells the new id only through RETURNING (Qt's lastInsertId reads OIDs there).
    const bool returning = m_database.isPostgreSql();
    query.prepare(QStringLiteral("insert into calllog (phonenum, portnum, starttime, taskid, line, workstation) "
                                 "values (?, ?, ?, ?, ?, ?)")
        + (returning ? QStringLiteral(" returning id") : QString()));
    query.addBindValue(number);
    query.addBindValue(messagePath);
    query.addBindValue(start.toString(logTimeFormat));
    query.addBindValue(taskId);
    query.addBindValue(line);
    query.addBindValue(m_workstation.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(m_workstation));
    CallLogWrite written = run(query);
    if (written.failed())
        return written;
    if (!returning) {
        written.rowId = query.lastInsertId().toLongLong();
        return written;
    }
    // An insert answered without the id it returns was cut off by a server going away: the call
    // would be dialled with no log row (its commit answered as well). It counts as failed, so the
    // call waits for the server and whatever reached it is dropped as unconfirmed.
    if (!query.next())
        return {0, QStringLiteral("the server did not confirm the new call-log row")};
    written.rowId = query.value(0).toLongLong();
    return written;
}

CallLogWrite CallLogWriter::closeRow(
    const QString &number, const QString &taskId, const QDateTime &end, const QString &result, qint64 rowId)
{
    QSqlQuery query(m_database.sharedConnection());
    if (rowId > 0) {
        query.prepare(QStringLiteral("update calllog set endtime=?, status=1, result=? where id=? and status=0"));
        query.addBindValue(end.toString(logTimeFormat));
        query.addBindValue(result);
        query.addBindValue(rowId);
        const CallLogWrite closed = run(query);
        if (closed.failed() || closed.rows > 0)
            return closed;
        return restoreLostRow(number, taskId, end, result, rowId);
    }
    query.prepare(
        QStringLiteral("update calllog set endtime=?, status=1, result=? where id=("
                       "select id from calllog where phonenum=? and taskid=? and status=0 order by id limit 1)"));
    query.addBindValue(end.toString(logTimeFormat));
    query.addBindValue(result);
    query.addBindValue(number);
    query.addBindValue(taskId);
    return run(query);
}

// The call's open row is not there to close: closed before (an end written again after its
// answer was lost), or gone, as when a server that went away never kept it. A dialled call keeps
// its row either way: a gone one is written again, closed, under its own id.
CallLogWrite CallLogWriter::restoreLostRow(
    const QString &number, const QString &taskId, const QDateTime &end, const QString &result, qint64 rowId)
{
    QSqlQuery exists(m_database.sharedConnection());
    exists.prepare(QStringLiteral("select 1 from calllog where id=?"));
    exists.addBindValue(rowId);
    if (!exists.exec())
        return {0, failureReason(exists.lastError())};
    if (exists.next())
        return {};
    QSqlQuery insert(m_database.sharedConnection());
    insert.prepare(QStringLiteral("insert into calllog (id, phonenum, starttime, endtime, taskid, status, result, "
                                  "workstation) values (?, ?, ?, ?, ?, 1, ?, ?)"));
    insert.addBindValue(rowId);
    insert.addBindValue(number);
    insert.addBindValue(end.toString(logTimeFormat)); // its start went with it
    insert.addBindValue(end.toString(logTimeFormat));
    insert.addBindValue(taskId);
    insert.addBindValue(result);
    insert.addBindValue(m_workstation.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(m_workstation));
    return run(insert);
}

namespace {
// Commits what was written or reports the first failure; the transaction rolls back on one.
CallLogWrite committed(Transaction &transaction, const CallLogWrite &written, const QString &laterError)
{
    if (written.failed())
        return written;
    if (!laterError.isEmpty())
        return {0, laterError};
    if (!transaction.commit())
        return {0, transaction.lastError()};
    return written;
}
} // namespace

CallLogWrite CallLogWriter::openCall(const QString &number, const QString &messagePath, const QDateTime &start,
    const QString &taskId, const TaskProgress &progress, int line, int listRow, const QString &count)
{
    Transaction transaction(m_database.sharedConnection());
    if (!transaction.isActive() && !transaction.isNested())
        return {0, transaction.lastError()};
    const CallLogWrite opened = openRow(number, messagePath, start, taskId, line);
    QString error;
    if (!opened.failed() && !saveTaskProgress(m_database.sharedConnection(), progress, &error) && error.isEmpty())
        error = QStringLiteral("the task's place could not be saved");
    if (!opened.failed() && error.isEmpty() && listRow > 0
        && !SaveRowResult(m_database, listRow, count, QStringLiteral("Dialing..."), &error) && error.isEmpty())
        error = QStringLiteral("the list row could not be saved");
    const CallLogWrite written = committed(transaction, opened, error);
    if (written.failed() && !m_workstation.isEmpty())
        m_unconfirmedOpens.append({number, taskId, start.toString(logTimeFormat), line});
    return written;
}

CallLogWrite CallLogWriter::closeCall(const QString &number, const QString &taskId, const QDateTime &end,
    const QString &result, int listRow, const QString &count, qint64 rowId)
{
    Transaction transaction(m_database.sharedConnection());
    if (!transaction.isActive() && !transaction.isNested())
        return {0, transaction.lastError()};
    const CallLogWrite closed = closeRow(number, taskId, end, result, rowId);
    QString error;
    if (!closed.failed() && !SaveRowResult(m_database, listRow, count, result, &error) && error.isEmpty())
        error = QStringLiteral("the list row could not be saved");
    return committed(transaction, closed, error);
}

QString CallLogWriter::checkWritable(const QString &messagePath, const QDateTime &start)
{
    QSqlDatabase conn = m_database.sharedConnection();
    if (!conn.transaction())
        return failureReason(conn.lastError());
    const CallLogWrite probe = openRow(QString(), messagePath, start, QString());
    conn.rollback();
    return probe.error;
}

bool CallLogWriter::taskIdUsed(const QString &taskId)
{
    QSqlQuery query(m_database.sharedConnection());
    query.prepare(QStringLiteral("select 1 from calllog where taskid=? limit 1"));
    query.addBindValue(taskId);
    return query.exec() && query.next();
}

CallLogWrite CallLogWriter::closeAbandonedRows()
{
    QSqlQuery query(m_database.sharedConnection());
    // Rows that name a workstation belong to a shared campaign: other workstations may still
    // be on those calls, and a workstation of its own finds its rows by its leases.
    query.prepare(
        QStringLiteral("update calllog set status=1, result='Unknown' where status=0 and workstation is null"));
    return run(query);
}
