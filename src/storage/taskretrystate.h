#pragma once

#include <QSqlDatabase>
#include <QString>

class NumberListModel;

// A task's retries, kept beside its saved progress (the taskretry table) so that a task
// continued after a crash or a restart goes on with them: per list row, the calls made to it in
// the task and when its retry is due. Rows are saved with their number, so a list renumbered
// behind the task's back (tidied between runs) drops a row's state rather than hand it to
// another number.

// Makes the table in a database made before tasks kept their retries; the reason on failure.
QString ensureTaskRetryTable(QSqlDatabase conn);
// Replaces the saved retries with the list's (rows with attempts or a retry pending); with no
// list, clears them. Inside the caller's transaction when one is open.
bool saveTaskRetries(QSqlDatabase conn, const NumberListModel *list, QString *error = nullptr);
// Saves one row's state, as its call ends.
bool saveTaskRetry(
    QSqlDatabase conn, int row, const QString &number, int attempts, qint64 nextAttempt, QString *error = nullptr);
// Puts the saved retries back into the list, where the row still holds the number saved with
// it; how many rows were given their state.
int loadTaskRetries(QSqlDatabase conn, NumberListModel &list);
