/*
 * Summarises finished calls (status=1) in calllog with grouped queries that return one row per
 * task and result, or per hour and result. readResultsByTask folds the rows into one TaskResults
 * per task, then orders the tasks by the smallest log id seen for each. readResultsByHour relies
 * on the rows arriving sorted by hour to build its list in one pass.
 */
#include "storage/taskhistoryquery.h"

#include "storage/sqlfailure.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <numeric>

namespace {

// The call log's times are written as text in this form.
const QString logTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Always returns false, so a caller can write "return failed(query, error)" to report and bail out
// in one line.
bool failed(const QSqlQuery &query, QString *error)
{
    if (error)
        *error = failureText(query.lastError());
    return false;
}

} // namespace

qint64 TaskResults::durationSeconds() const
{
    if (!firstStart.isValid() || !lastEnd.isValid())
        return 0;
    // Clamped at 0, so an end logged before the start never yields a negative duration.
    return std::max<qint64>(0, firstStart.secsTo(lastEnd));
}

bool readResultsByTask(QSqlDatabase conn, QList<TaskResults> *tasks, QString *error)
{
    QSqlQuery query(conn);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select taskid, result, count(*), min(id), min(starttime), max(endtime) "
                                   "from calllog where status=1 group by taskid, result")))
        return failed(query, error);
    // indexOf maps a task id to its position in tasks. firstIds runs parallel to tasks, holding
    // each task's smallest log id.
    QHash<QString, qsizetype> indexOf;
    QList<qint64> firstIds;
    tasks->clear();
    while (query.next()) {
        const QString taskId = query.value(0).toString();
        auto it = indexOf.find(taskId);
        if (it == indexOf.end()) {
            it = indexOf.insert(taskId, tasks->size());
            tasks->append(TaskResults {taskId, {}, {}, {}});
            firstIds.append(query.value(3).toLongLong());
        }
        TaskResults &task = (*tasks)[*it];
        // Each (task, result) pair arrives as one group, so the counts of different results are
        // added into the task's hash.
        task.resultCounts[query.value(1).toString()] += query.value(2).toInt();
        // A task's earliest log id is the minimum over all its result groups, e.g. groups with min
        // ids 12 and 5 give 5.
        firstIds[*it] = std::min(firstIds[*it], query.value(3).toLongLong());
        // Text not in logTimeFormat parses as invalid and is ignored below, so a bad time never
        // overwrites a good one.
        const QDateTime start = QDateTime::fromString(query.value(4).toString(), logTimeFormat);
        const QDateTime end = QDateTime::fromString(query.value(5).toString(), logTimeFormat);
        if (start.isValid() && (!task.firstStart.isValid() || start < task.firstStart))
            task.firstStart = start;
        if (end.isValid() && (!task.lastEnd.isValid() || end > task.lastEnd))
            task.lastEnd = end;
    }
    // The task logged first comes first.
    QList<qsizetype> order(tasks->size());
    std::iota(order.begin(), order.end(), 0);
    // The sort acts on indices; with firstIds {40, 7}, order becomes {1, 0}, putting the second
    // task first.
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return firstIds[a] < firstIds[b]; });
    QList<TaskResults> sorted;
    sorted.reserve(tasks->size());
    for (qsizetype i : order)
        sorted.append(tasks->at(i));
    *tasks = sorted;
    return true;
}

bool readResultsByHour(
    QSqlDatabase conn, const QString &taskId, QList<QPair<QString, QHash<QString, int>>> *hours, QString *error)
{
    QSqlQuery query(conn);
    query.setForwardOnly(true);
    // The first 13 characters of the start time text are its date and hour, so calls in the same
    // hour group together.
    query.prepare(QStringLiteral("select substr(starttime, 1, 13), result, count(*) from calllog "
                                 "where status=1 and taskid=? group by substr(starttime, 1, 13), result "
                                 "order by substr(starttime, 1, 13)"));
    query.addBindValue(taskId);
    if (!query.exec())
        return failed(query, error);
    hours->clear();
    while (query.next()) {
        const QString hour = query.value(0).toString();
        // Rows come sorted by hour, so a new entry starts only when the hour changes from the
        // previous row.
        if (hours->isEmpty() || hours->last().first != hour)
            hours->append({hour, {}});
        hours->last().second[query.value(1).toString()] += query.value(2).toInt();
    }
    return true;
}
