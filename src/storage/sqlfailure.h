#pragma once

#include <QSqlError>
#include <QString>

// Why a statement, a transaction or a connection failed, in the database's own words where it
// gave any (the SQLite or PostgreSQL message reads better than Qt's wrapper around it).
QString reasonOf(const QSqlError &error);

// The same, never empty. Qt refuses work on a connection it has closed (a server that went
// away) with a warning and no error at all, and every caller reads an empty reason as
// success: a commit refused that way would count as made, and a call dialled with no log row.
QString failureReason(const QSqlError &error);

// Qt's full text of the failure (the database's words and its own), never empty.
QString failureText(const QSqlError &error);
