#pragma once

#include <QDateTime>
#include <QString>

class Database;

// What adding one number to the Do-Not-Call list did.
struct DoNotCallAddResult
{
    bool added = false; // false also when the number was already listed (by its digits)
    QString error;      // the database's own description when the entry could not be stored

    bool failed() const { return !error.isEmpty(); }
};

// Adds single numbers to the Do-Not-Call list as a task runs (a callee's opt-out key): the id
// is the number as the list shows it, with its dialled digits beside it, so the next lookup
// (DoNotCallLookup) finds it at once. A number already listed, under any spelling of the same
// digits, is left as it is: the first entry keeps its creator and remark.
class DoNotCallEntry
{
public:
    explicit DoNotCallEntry(Database &database);

    DoNotCallAddResult add(
        const QString &number, const QString &creator, const QString &remark, const QDateTime &created) const;

private:
    Database &m_database;
};
