#pragma once

#include <QSqlDatabase>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// The SQLite handle under a QSQLITE connection; null for any other driver.
sqlite3 *sqliteHandleOf(const QSqlDatabase &db);

// A prepared statement on the shared connection's own SQLite handle, for the few bulk loops
// (saving and loading a million-row list) where Qt's per-value binding is the bottleneck.
// Values are still bound, never spliced into the text.
class SqliteStatement
{
public:
    SqliteStatement(const QSqlDatabase &db, const char *sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    QString errorString() const;

    // 1-based like SQLite's own binding. The text must outlive the next step().
    bool bindText(int index, const QString &text);
    // The same for UTF-8 bytes, which an UTF-8 file stores without a conversion.
    bool bindUtf8(int index, const char *text, qsizetype bytes);
    // true while a row is ready; false at the end or on error (see failed()).
    bool stepRow();
    // Runs a statement that returns no rows; false on error.
    bool execute();
    bool reset();
    bool failed() const { return m_failed; }
    // Rows the last insert, update or delete on this connection changed.
    qint64 changes() const;

    bool columnIsNull(int index) const;
    QString columnText(int index) const;

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_failed = false;
};
