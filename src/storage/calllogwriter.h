#pragma once

#include "storage/taskprogress.h"

#include <QDateTime>
#include <QList>
#include <QString>

class Database;

// What one write to the call log did.
struct CallLogWrite
{
    int rows = 0;     // rows added or closed
    QString error;    // the database's own description; empty on success
    qint64 rowId = 0; // the row added, for opening writes

    bool failed() const { return !error.isEmpty(); }
};

// Writes the call log as a task dials: a row is opened (status 0) when a number is dialled
// and closed (status 1, with the end time and the result text) when the call is over.
// Times are stored as "yyyy-MM-dd HH:mm:ss" text, as the history window reads them.
class CallLogWriter
{
public:
    explicit CallLogWriter(Database &database);
    // Names the workstation in every row opened from now on (a shared campaign's calls); empty
    // leaves the column empty.
    void setWorkstation(const QString &workstation) { m_workstation = workstation; }

    // Adds the open row of a call to number, playing messagePath, in task taskId, made on
    // channel line.
    CallLogWrite openRow(
        const QString &number, const QString &messagePath, const QDateTime &start, const QString &taskId, int line = 1);
    // Closes the row rowId when given, else the oldest open row of number in task taskId
    // (two channels may call the same number at once when the list holds it twice); rows is
    // 0 when none was open. A row rowId that is gone altogether is written again, closed.
    CallLogWrite closeRow(
        const QString &number, const QString &taskId, const QDateTime &end, const QString &result, qint64 rowId = 0);

    // As openRow, and in the same transaction the task's place (progress), so that after a
    // crash the next start knows which call was in flight and where to go on.
    // With listRow, that list row is saved as being dialled ("Dialing..." with its count), so
    // that after a crash every call then in flight is known, whatever channel made it.
    CallLogWrite openCall(const QString &number, const QString &messagePath, const QDateTime &start,
        const QString &taskId, const TaskProgress &progress, int line = 1, int listRow = 0, const QString &count = {});
    // As closeRow, and in the same transaction the list row's answered count and status.
    CallLogWrite closeCall(const QString &number, const QString &taskId, const QDateTime &end, const QString &result,
        int listRow, const QString &count, qint64 rowId = 0);

    // Deletes the rows of openCall()s that failed in a shared campaign: a commit whose answer
    // the connection lost may have written the row although nothing was dialled. Call it once
    // the server is back and before the workstation dials again; false (error set) when the
    // server failed, and the rows are tried again next time. calllogunconfirmed.cpp.
    bool dropUnconfirmedOpens(QString *error);

    // Whether a call could be logged now: a row is written and rolled back. The error says
    // why not; empty when it can.
    QString checkWritable(const QString &messagePath, const QDateTime &start);
    // True when taskId already names a call in the log.
    bool taskIdUsed(const QString &taskId);
    // Closes every row left open by a program that did not get to close it, as "Unknown"; a
    // shared campaign's rows (they name their workstation) are left to it.
    CallLogWrite closeAbandonedRows();

private:
    CallLogWrite restoreLostRow(
        const QString &number, const QString &taskId, const QDateTime &end, const QString &result, qint64 rowId);

    // An open row whose write failed, as it would stand in the log.
    struct UnconfirmedOpen
    {
        QString number;
        QString taskId;
        QString start;
        int line = 0;
    };

    Database &m_database;
    QString m_workstation;
    QList<UnconfirmedOpen> m_unconfirmedOpens;
};
