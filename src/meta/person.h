#pragma once

#include <QString>

class Database;

// Deletes Do-Not-Call entries. The table is the one the class record of clsid names, looked
// up in the database's own table list before it is put into a statement.
class Person
{
public:
    explicit Person(Database &db);

    QString clsid = QStringLiteral("psn");

    // True when the delete statement ran (also when no entry had that id); false on any error.
    bool Delete(const QString &id);
    QString lastError() const { return m_lastError; }

private:
    Database &m_db;
    QString m_lastError;
};
