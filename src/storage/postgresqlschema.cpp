/*
 * Creates the PostgreSQL tables once across workstations. ensure takes a session advisory lock and
 * lists the current schema's tables with tableNames. Only when calllog is absent does it read the
 * schema script, append the digits trigger statements, and run them all through create in one
 * transaction. AdvisoryLock releases the key in its destructor, so the lock covers both the check
 * and the creation and is dropped on every return from ensure.
 */
#include "storage/postgresqlschema.h"

#include "storage/persondigits.h"
#include "storage/sqlfailure.h"
#include "storage/sqlscript.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// Held for the life of the object: pg_advisory_lock waits for whoever holds the key.
class AdvisoryLock
{
public:
    AdvisoryLock(const QSqlDatabase &db, qint64 key)
        : m_db(db)
        , m_key(key)
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT pg_advisory_lock(?)"));
        query.addBindValue(m_key);
        m_held = query.exec();
        // m_held records whether the lock call succeeded, and the database's reason is kept when
        // it did not.
        if (!m_held)
            m_error = reasonOf(query.lastError());
    }
    ~AdvisoryLock()
    {
        // Only a lock that was taken is released; the result of the unlock is not checked.
        if (!m_held)
            return;
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT pg_advisory_unlock(?)"));
        query.addBindValue(m_key);
        query.exec();
    }
    AdvisoryLock(const AdvisoryLock &) = delete;
    AdvisoryLock &operator=(const AdvisoryLock &) = delete;
    bool held() const { return m_held; }
    QString error() const { return m_error; }

private:
    QSqlDatabase m_db;
    qint64 m_key;
    bool m_held = false;
    QString m_error;
};

QString create(QSqlDatabase db, const QStringList &statements)
{
    if (!db.transaction())
        return failureReason(db.lastError());
    QSqlQuery query(db);
    for (const QString &statement : statements) {
        // The first failing statement rolls back everything run before it, so a partly made schema
        // is never committed.
        if (!query.exec(statement)) {
            const QString reason
                = QStringLiteral("the schema could not be applied (%1)").arg(reasonOf(query.lastError()));
            db.rollback();
            return reason;
        }
    }
    // A refused commit is rolled back as well, and its reason is returned.
    if (!db.commit()) {
        const QString reason = failureReason(db.lastError());
        db.rollback();
        return reason;
    }
    return QString();
}

} // namespace

namespace PostgreSqlSchema {

QStringList tableNames(const QSqlDatabase &db, QString *error)
{
    QSqlQuery query(db);
    QStringList names;
    // Names are lowered, so the test for calllog holds however the script cased them.
    if (!query.exec(QStringLiteral("SELECT lower(table_name) FROM information_schema.tables "
                                   "WHERE table_schema = current_schema()"))) {
        // On failure the returned list is empty and error is set, so callers must test error
        // rather than the list.
        if (error)
            *error = reasonOf(query.lastError());
        return names;
    }
    while (query.next())
        names << query.value(0).toString();
    return names;
}

QString ensure(const QSqlDatabase &db, const QString &schemaPath)
{
    AdvisoryLock lock(db, schemaLockKey);
    if (!lock.held())
        return lock.error();
    QString error;
    const QStringList present = tableNames(db, &error);
    if (!error.isEmpty())
        return error;
    // Only calllog is checked: a database that has it is taken as made and left untouched, even if
    // other tables are missing.
    if (present.contains(QLatin1String("calllog")))
        return QString(); // made before, by this workstation or another
    QFile schemaFile(schemaPath);
    if (!schemaFile.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("the schema %1 cannot be read (%2)").arg(schemaPath, schemaFile.errorString());
    const QStringList statements
        = splitSqlStatements(QString::fromUtf8(schemaFile.readAll())) + PersonDigits::postgreSqlStatements();
    return create(db, statements);
}

} // namespace PostgreSqlSchema
