// Open rows of a shared campaign's calls whose write failed. Whether the server committed such a
// write is unknown when the connection broke before its answer came; the call was not dialled
// either way, so a row it left would stay open for ever beside the number's real call.
#include "storage/calllogwriter.h"

#include "storage/database.h"
#include "storage/sqlfailure.h"

#include <QSqlError>
#include <QSqlQuery>

bool CallLogWriter::dropUnconfirmedOpens(QString *error)
{
    while (!m_unconfirmedOpens.isEmpty()) {
        const UnconfirmedOpen &open = m_unconfirmedOpens.first();
        QSqlQuery query(m_database.sharedConnection());
        // Only this workstation's channel opens a row for that number, line and second.
        query.prepare(QStringLiteral("delete from calllog where phonenum=? and taskid=? and starttime=? and line=? "
                                     "and workstation=? and status=0"));
        query.addBindValue(open.number);
        query.addBindValue(open.taskId);
        query.addBindValue(open.start);
        query.addBindValue(open.line);
        query.addBindValue(m_workstation);
        if (!query.exec()) {
            if (error)
                *error = failureReason(query.lastError());
            return false;
        }
        m_unconfirmedOpens.removeFirst();
    }
    return true;
}
