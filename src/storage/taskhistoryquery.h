#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>

// The call log read task by task, for the history's summary: how many calls of each task ended
// with each result text, and when its calls began and ended. Only finished calls count (a
// call still in flight has no result yet).
struct TaskResults
{
    QString taskId;
    QHash<QString, int> resultCounts;
    QDateTime firstStart; // invalid when no start time could be read
    QDateTime lastEnd;

    // From the first call's start to the last call's end; 0 when either is unknown.
    qint64 durationSeconds() const;
};

// The results of each task, in the order the tasks were first logged. False, with error set,
// when the log cannot be read.
bool readResultsByTask(QSqlDatabase conn, QList<TaskResults> *tasks, QString *error = nullptr);

// One task's results hour by hour ("yyyy-MM-dd HH", the hour its calls began), in time order.
bool readResultsByHour(QSqlDatabase conn, const QString &taskId, QList<QPair<QString, QHash<QString, int>>> *hours,
    QString *error = nullptr);
