#pragma once

#include <QSqlDatabase>
#include <QString>

// The Do-Not-Call list is matched on the number as it is dialled, not as it was written:
// persons.digits holds DialText::normalized(id), indexed, beside the id the operator typed
// (which stays the key). Rows get their digits from whoever inserts them, or else from the
// triggers added here, which call dial_digits(), an SQL function this program registers on
// its own connection.
namespace PersonDigits {

// Registers dial_digits(text) (DialText::normalized, deterministic) on the connection;
// false when the connection is not SQLite or SQLite refuses.
bool registerFunction(const QSqlDatabase &db);

// Gives a persons table without the digits column that column (filled from every id), its
// index and the triggers that fill it on later inserts and id changes, all in one
// transaction. Does nothing when the column is already there. Needs registerFunction first.
// Returns the reason on failure, else an empty string.
QString upgrade(const QSqlDatabase &db);

} // namespace PersonDigits
