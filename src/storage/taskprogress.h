#pragma once

#include <QSqlDatabase>
#include <QString>

#include <optional>

class Database;

// Where a task stands, kept in the taskprogress table as it dials so that a crash or a power
// cut loses no more than the call in flight: which task, which pass, the row dialled next and
// the row being dialled now. A task is unfinished from its start until it completes or is
// stopped; a start that finds one unfinished comes up paused on it.
struct TaskProgress
{
    QString taskId;
    int pass = 0;
    int nextRow = 1;
    int callRow = 0; // the row whose call is in flight, 0 between calls
    bool unfinished = false;
};

// Writes the one progress row on conn (inside the caller's transaction when one is open);
// false with error set on failure.
bool saveTaskProgress(QSqlDatabase conn, const TaskProgress &progress, QString *error = nullptr);
// The saved progress; nothing when none was ever saved or it cannot be read.
std::optional<TaskProgress> loadTaskProgress(Database &db);
