#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class Database;

// The choices of an object-reference default, "{class.column}" optionally followed by a
// "where ..." condition: the distinct values of that column in the class's object table.
//
// The class's table and the column are looked up in the database's own lists and quoted.
// The condition is text shipped with the program's metadata; it runs only as part of a
// read-only query (the connection refuses writes meanwhile) and never when it holds a ';'.
class ChoiceQuery
{
public:
    // Nothing when the reference cannot be resolved or the query fails.
    static std::optional<QStringList> run(Database &db, const QString &defaultValue);
};
