/*
 * Runs SQL straight on the SQLite handle under a Qt connection, bypassing Qt's per-value binding.
 * The constructor finds the handle and prepares the statement. If either step fails, m_stmt stays
 * null and every bind, step and reset returns false. Any error code from binding or stepping also
 * sets the sticky m_failed flag, which stays set for the object's life. Text is bound with
 * SQLITE_STATIC, so SQLite reads the caller's buffer rather than its own copy.
 */
#include "storage/sqlitestatement.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

sqlite3 *sqliteHandleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    // The driver's handle is accepted only when its type name is "sqlite3*"; no driver, an invalid
    // handle or any other type name yields null.
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

SqliteStatement::SqliteStatement(const QSqlDatabase &db, const char *sql)
    : m_db(sqliteHandleOf(db))
{
    // sql is read up to its terminating NUL (length -1); only its first statement is prepared,
    // since the tail pointer is discarded.
    if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        m_stmt = nullptr;
        m_failed = true;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

QString SqliteStatement::errorString() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("not an SQLite connection");
}

bool SqliteStatement::bindText(int index, const QString &text)
{
    if (!m_stmt)
        return false;
    // QString size counts UTF-16 units, so times 2 gives the byte length SQLite wants, e.g. "abc"
    // binds 6 bytes. SQLITE_STATIC means the QString's buffer is used in place.
    const int rc = sqlite3_bind_text16(m_stmt, index, text.utf16(), int(text.size() * 2), SQLITE_STATIC);
    // OR-ing keeps m_failed set once any call has failed, so one failed() check after a loop
    // covers every bind and step.
    m_failed = m_failed || rc != SQLITE_OK;
    return rc == SQLITE_OK;
}

bool SqliteStatement::bindUtf8(int index, const char *text, qsizetype bytes)
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_bind_text(m_stmt, index, text, int(bytes), SQLITE_STATIC);
    m_failed = m_failed || rc != SQLITE_OK;
    return rc == SQLITE_OK;
}

qint64 SqliteStatement::changes() const
{
    return m_db ? sqlite3_changes64(m_db) : 0;
}

bool SqliteStatement::stepRow()
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // SQLITE_DONE is the normal end of rows; any other code that is not a row marks the statement
    // failed.
    m_failed = m_failed || rc != SQLITE_DONE;
    return false;
}

bool SqliteStatement::execute()
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    // Resetting right after the step lets the same prepared statement run again with new bindings.
    // A statement that yields a row still counts as success.
    sqlite3_reset(m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        m_failed = true;
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

bool SqliteStatement::reset()
{
    return m_stmt && sqlite3_reset(m_stmt) == SQLITE_OK;
}

bool SqliteStatement::columnIsNull(int index) const
{
    return sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
}

QString SqliteStatement::columnText(int index) const
{
    const void *text = sqlite3_column_text16(m_stmt, index);
    if (!text)
        return {};
    // The byte count is taken after column_text16, so it measures the UTF-16 form; halving it
    // gives QChar units.
    return QString(reinterpret_cast<const QChar *>(text), sqlite3_column_bytes16(m_stmt, index) / 2);
}
