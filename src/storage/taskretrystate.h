#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

class NumberListModel;

// A task's retries, kept beside its saved progress (the taskretry table) so that a task
// continued after a crash or a restart goes on with them: per list row, the calls made to it in
// the task and when its retry is due. Rows are saved with their number, so a list renumbered
// behind the task's back (tidied between runs) drops a row's state rather than hand it to
// another number. Rows of the pass set aside until their calling hours open are kept there too,
// so a restart does not pass over them.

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

// A row of the current pass set aside until its calling hours open.
struct WaitingRow
{
    int row = 0;
    qint64 opensAtMs = 0; // epoch milliseconds
};
// Saves that a row waits for its calling hours; opensAtMs 0 when it waits no longer (it is
// being dialled). Its attempts and retry stay as they are.
bool saveWaitingRow(QSqlDatabase conn, int row, const QString &number, qint64 opensAtMs, QString *error = nullptr);
// Saves every waiting row; called after saveTaskRetries(), which clears them.
bool saveWaitingRows(
    QSqlDatabase conn, const NumberListModel &list, const QList<WaitingRow> &rows, QString *error = nullptr);
// The saved waiting rows whose list row still holds the number saved with them.
QList<WaitingRow> loadWaitingRows(QSqlDatabase conn, const NumberListModel &list);
