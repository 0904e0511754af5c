#pragma once

#include <QSqlDatabase>

// Which SQL a connection speaks. The program's statements are the same for both wherever the
// two databases agree; where they do not (rowid, INSERT OR IGNORE, PRAGMA, sqlite_master,
// RETURNING ids, the query planner's hints) the code asks here.
enum class SqlDialect { Sqlite, PostgreSql };

SqlDialect dialectOf(const QSqlDatabase &db);
inline bool isPostgreSql(const QSqlDatabase &db)
{
    return dialectOf(db) == SqlDialect::PostgreSql;
}

// True while the PostgreSQL connection is inside a transaction block (libpq's own account,
// since PostgreSQL accepts a second BEGIN with a warning where SQLite refuses it). False for
// any other connection.
bool postgreSqlInTransaction(const QSqlDatabase &db);

// Qt's driver names.
inline constexpr const char *sqliteDriverName = "QSQLITE";
inline constexpr const char *postgreSqlDriverName = "QPSQL";
