#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The program's tables on a PostgreSQL server, created on the first connection to an empty
// database. Workstations that start together all connect at once: the schema is made under a
// session advisory lock, so the first creates it and the others wait and then find it made.
namespace PostgreSqlSchema {

// Advisory lock keys of this program (pg_advisory_lock(bigint)). Other work that must run
// once across workstations takes a key of its own next to these.
inline constexpr qint64 schemaLockKey = 0x566f72616c696e01; // "Voralin" 01

// Creates the tables from the script (and the digits trigger) when the current schema has
// none of them, all in one transaction under schemaLockKey. Returns the reason on failure,
// else an empty string; an existing database is left as it is (openers check its tables).
QString ensure(const QSqlDatabase &db, const QString &schemaPath);

// Lower-case names of the tables in the connection's current schema.
QStringList tableNames(const QSqlDatabase &db, QString *error);

} // namespace PostgreSqlSchema
