#pragma once

#include <QString>
#include <QtGlobal>

class Database;
class NumberListModel;

// Saving and loading the number list with the task position. The list goes to sendprogress
// one row per entry in list order; the position and the message path to content row '1'.

// Replaces the saved list in one transaction: on any failure nothing changes, the list saved
// before stays as it was, and false is returned (error, when given, says why). Storing the
// message path in the settings file is the caller's job.
bool SaveNumberList(
    Database &db, const NumberListModel &list, const QString &messagePath, qint16 nextIndex, QString *error = nullptr);

struct NumberListLoad
{
    qint16 nextIndex = 1; // 1 when no position was saved or it is not a 16-bit number
};

// Empties the list and fills it with the saved rows (no keys, none answered) in the order
// they were saved. Unreadable parts are skipped silently: a row without a number adds nothing.
NumberListLoad LoadNumberList(Database &db, NumberListModel &list);

// Writes one row's answered count and status into the saved list (row is 1-based, in list
// order), inside the caller's transaction when one is open. The saved list must be the one
// on screen: SaveNumberList numbers its rows 1..n in list order.
bool SaveRowResult(Database &db, int row, const QString &count, const QString &status, QString *error = nullptr);
