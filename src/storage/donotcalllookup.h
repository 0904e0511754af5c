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

    // Listed when number and an entry's id are the same number as dialled: both read by
    // DialText::normalized, so "555-000-0001" matches "5550000001" either way round; any
    // other character, letter case included, must be the same.
    DoNotCallCheck check(const QString &number) const;

private:
    Database &m_database;
};
