#pragma once

#include <QString>

class Database;

// The answer to "may this number be dialled?".
struct DoNotCallCheck
{
    bool listed = false; // the number is on the Do-Not-Call list
    QString error;       // the database's own description when the list could not be read

    bool failed() const { return !error.isEmpty(); }
};

// Looks numbers up in the Do-Not-Call list as the task is about to dial them. The list is
// read afresh each time, so an entry added while a task runs keeps its number from being
// dialled.
class DoNotCallLookup
{
public:
    explicit DoNotCallLookup(Database &database);

    // number matches an entry's id exactly (no trimming, letter case kept).
    DoNotCallCheck check(const QString &number) const;

private:
    Database &m_database;
};
