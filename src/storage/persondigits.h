#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The Do-Not-Call list is matched on the number as it is dialled, not as it was written:
// persons.digits holds DialText::normalized(id), indexed, beside the id the operator typed
// (which stays the key). Rows get their digits from whoever inserts them, or else from the
// triggers added here. The file is shared with other programs (the sqlite3 shell, older
// copies of this one, registry scripts), so the triggers use SQLite's own functions only:
// a function registered on our connection would make every other writer fail.
namespace PersonDigits {

// Gives a persons table without the digits column that column (filled from every id) and
// its index, and makes sure the triggers that fill it on later inserts and id changes are
// the current ones (a file whose triggers called a function of ours gets them replaced), all
// in one transaction. Does nothing when the file is already current. Returns the reason on
// failure, else an empty string.
QString upgrade(const QSqlDatabase &db);

// For a bulk insert that writes every row's digits itself, inside the caller's transaction:
// without the triggers (and, where the rows would land all over it, without the index, built
// once at the end) each row costs what it did before the column. restore() must run before
// the commit, with withIndex true when the index was dropped, by suspend() or dropIndex().
// All return the reason on failure, else an empty string.
QString suspend(const QSqlDatabase &db, bool withIndex);
QString dropIndex(const QSqlDatabase &db);
QString restore(const QSqlDatabase &db, bool withIndex);

// PostgreSQL: the trigger function (PL/pgSQL) that fills digits on insert and on a change of
// id, and its two triggers, run once with the schema. upgrade(), suspend() and restore() do
// nothing there: the trigger only computes digits a row does not bring.
QStringList postgreSqlStatements();

} // namespace PersonDigits
