/*
 * Lists the choices of an object-reference default. The class id in the braces leads through the
 * classes table to a table name, the table and column are checked against the database's schema
 * and quoted, and the text from the first "where" on is appended unchanged. The query runs while a
 * ReadOnlyScope keeps the shared connection read-only, and any failed step yields nothing.
 */
#include "meta/choicequery.h"

#include "storage/database.h"
#include "storage/sqldialect.h"
#include "storage/tableschema.h"

#include <QSqlQuery>

namespace {

// Keeps the shared connection read-only while metadata text runs on it. PostgreSQL has no
// such switch for a connection, so the text runs in a read-only transaction of its own
// (never inside another, whose writes it would then share).
class ReadOnlyScope
{
public:
    explicit ReadOnlyScope(const QSqlDatabase &db)
        : m_db(db)
        , m_server(isPostgreSql(db))
    {
        // On PostgreSQL an already open transaction leaves the scope inactive, so run refuses
        // rather than read inside it.
        if (m_server)
            m_active
                = !postgreSqlInTransaction(m_db) && QSqlQuery(m_db).exec(QStringLiteral("START TRANSACTION READ ONLY"));
        else
            m_active = QSqlQuery(m_db).exec(QStringLiteral("PRAGMA query_only = ON"));
    }
    ~ReadOnlyScope()
    {
        // SQLite gets query_only switched off even when switching it on failed. On PostgreSQL only
        // a transaction this scope started is rolled back, which loses nothing since it was
        // read-only.
        if (!m_server)
            QSqlQuery(m_db).exec(QStringLiteral("PRAGMA query_only = OFF"));
        else if (m_active)
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    }
    bool isActive() const { return m_active; }

private:
    QSqlDatabase m_db;
    bool m_server = false;
    bool m_active = false;
};

QString tableOfClass(const QSqlDatabase &db, const QString &classId)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT propTable FROM classes WHERE id = ?"));
    query.addBindValue(classId);
    if (!query.exec() || !query.next())
        return QString();
    return query.value(0).toString().trimmed();
}

} // namespace

std::optional<QStringList> ChoiceQuery::run(Database &db, const QString &defaultValue)
{
    // Example: "{Staff.name} where x = 1" gives open 0 and close 11, so inner is "Staff.name".
    // section splits at the first dot only, so "a.b.c" names the column "b.c".
    const int open = defaultValue.indexOf(QLatin1Char('{'));
    const int close = defaultValue.indexOf(QLatin1Char('}'), open + 1);
    if (open < 0 || close < 0)
        return std::nullopt;
    const QString inner = defaultValue.mid(open + 1, close - open - 1).trimmed();
    const QString classId = inner.section(QLatin1Char('.'), 0, 0).trimmed();
    const QString columnName = inner.section(QLatin1Char('.'), 1).trimmed();

    const QSqlDatabase connection = db.sharedConnection();
    const auto table = TableSchema::realTable(connection, tableOfClass(connection, classId));
    if (!table)
        return std::nullopt;
    const auto column = TableSchema::find(TableSchema::columns(connection, *table), columnName);
    if (!column)
        return std::nullopt;

    const QString rest = defaultValue.mid(close + 1);
    // Text between the closing brace and the first "where", in any case, is dropped; with no
    // "where" there is no condition.
    const int where = rest.indexOf(QLatin1String("where"), 0, Qt::CaseInsensitive);
    const QString condition = where < 0 ? QString() : rest.mid(where).trimmed();
    if (condition.contains(QLatin1Char(';')))
        return std::nullopt;
    QString sql = QStringLiteral("SELECT DISTINCT %1 FROM %2")
                      .arg(TableSchema::quote(column->name), TableSchema::quote(*table));
    if (!condition.isEmpty())
        sql += QLatin1Char(' ') + condition;

    // Declared before query, so query is destroyed first and the connection leaves read-only mode
    // only after it.
    ReadOnlyScope readOnly(connection);
    if (!readOnly.isActive())
        return std::nullopt;
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!query.exec(sql))
        return std::nullopt;
    QStringList choices;
    while (query.next())
        choices << (query.isNull(0) ? QString() : query.value(0).toString());
    return choices;
}
