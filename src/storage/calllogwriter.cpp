#include "storage/calllogwriter.h"

#include "storage/database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
const QString logTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

CallLogWrite run(QSqlQuery &query)
{
    if (!query.exec())
        return {0, query.lastError().text()};
    return {query.numRowsAffected(), QString()};
}
} // namespace

CallLogWriter::CallLogWriter(Database &database)
    : m_database(database)
{
}

CallLogWrite CallLogWriter::openRow(const QString &number, const QString &messagePath, const QDateTime &start,
                                    const QString &taskId)
{
    QSqlQuery query(m_database.sharedConnection());
    query.prepare(QStringLiteral(
        "insert into calllog (phonenum, portnum, starttime, taskid) values (?, ?, ?, ?)"));
    query.addBindValue(number);
    query.addBindValue(messagePath);
    query.addBindValue(start.toString(logTimeFormat));
    query.addBindValue(taskId);
    return run(query);
}

CallLogWrite CallLogWriter::closeRow(const QString &number, const QString &taskId, const QDateTime &end,
                                     const QString &result)
{
    QSqlQuery query(m_database.sharedConnection());
    query.prepare(QStringLiteral(
        "update calllog set endtime=?, status=1, result=? where id=("
        "select id from calllog where phonenum=? and taskid=? and status=0 order by id limit 1)"));
    query.addBindValue(end.toString(logTimeFormat));
    query.addBindValue(result);
    query.addBindValue(number);
    query.addBindValue(taskId);
    return run(query);
}
