#include "storage/databasecopy.h"

#include "storage/database.h"
#include "storage/sqlfailure.h"
#include "storage/tableschema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// What a new database holds before anyone uses it.
struct SeedCount
{
    const char *table;
    int rows;
};
constexpr SeedCount seeded[] = {{"calllog", 0}, {"sendprogress", 0}, {"taskprogress", 0}, {"taskretry", 0},
    {"persons", 0}, {"classhierarchy", 0}, {"classes", 1}, {"classprops", 5}};

const QStringList fixedTables {QStringLiteral("content"), QStringLiteral("sendprogress"),
    QStringLiteral("taskprogress"), QStringLiteral("taskretry"), QStringLiteral("calllog"), QStringLiteral("classes"),
    QStringLiteral("classprops"), QStringLiteral("ClassHierarchy"), QStringLiteral("persons")};

std::optional<qint64> countOf(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM %1").arg(TableSchema::quote(table))) || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

// Rows in their own order where they have one: the list by position, the log by id.
QString orderOf(Database &db, const QString &table)
{
    if (table.compare(QLatin1String("sendprogress"), Qt::CaseInsensitive) == 0)
        return db.isPostgreSql() ? QStringLiteral(" ORDER BY rowno") : QStringLiteral(" ORDER BY rowid");
    if (table.compare(QLatin1String("calllog"), Qt::CaseInsensitive) == 0)
        return QStringLiteral(" ORDER BY id");
    return QString();
}

class TableCopy
{
public:
    TableCopy(Database &source, Database &target, const DatabaseCopy::Progress &progress)
        : m_source(source)
        , m_target(target)
        , m_progress(progress)
    {}

    // Replaces target's rows of the table with source's; the reason on failure.
    QString run(const QString &table, qint64 *copied);

private:
    Database &m_source;
    Database &m_target;
    const DatabaseCopy::Progress &m_progress;
};

QString TableCopy::run(const QString &table, qint64 *copied)
{
    const QSqlDatabase from = m_source.sharedConnection();
    const QSqlDatabase to = m_target.sharedConnection();
    const auto sourceTable = TableSchema::realTable(from, table);
    const auto targetTable = TableSchema::realTable(to, table);
    if (!sourceTable)
        return QStringLiteral("the source has no table %1").arg(table);
    if (!targetTable)
        return QStringLiteral("the target has no table %1: create it there first").arg(table);
    const QList<TableSchema::Column> sourceColumns = TableSchema::columns(from, *sourceTable);
    const QList<TableSchema::Column> targetColumns = TableSchema::columns(to, *targetTable);
    // Columns both have; PostgreSQL's list position (rowno) is numbered here, as SQLite's
    // rowid numbers the rows it is given.
    QStringList read;
    QStringList written;
    bool numberRows = false;
    for (const TableSchema::Column &column : targetColumns) {
        if (const auto match = TableSchema::find(sourceColumns, column.name)) {
            read << TableSchema::quote(match->name);
            written << TableSchema::quote(column.name);
        } else if (column.name.compare(QLatin1String("rowno"), Qt::CaseInsensitive) == 0) {
            numberRows = true;
        }
    }
    if (numberRows)
        written << QStringLiteral("rowno"); // bound after the copied values
    if (read.isEmpty())
        return QStringLiteral("the tables %1 share no column").arg(table);
    const qint64 total = countOf(from, *sourceTable).value_or(0);

    QSqlQuery clear(to);
    if (!clear.exec(QStringLiteral("DELETE FROM %1").arg(TableSchema::quote(*targetTable))))
        return QStringLiteral("%1 could not be emptied: %2").arg(table, reasonOf(clear.lastError()));
    QSqlQuery rows(from);
    rows.setForwardOnly(true);
    if (!rows.exec(QStringLiteral("SELECT %1 FROM %2%3")
                       .arg(read.join(u','), TableSchema::quote(*sourceTable), orderOf(m_source, *sourceTable))))
        return QStringLiteral("%1 could not be read: %2").arg(table, reasonOf(rows.lastError()));
    QSqlQuery insert(to);
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(TableSchema::quote(*targetTable), written.join(u','),
                                QStringList(written.size(), QStringLiteral("?")).join(u','))))
        return QStringLiteral("%1 could not be written: %2").arg(table, reasonOf(insert.lastError()));
    qint64 done = 0;
    while (rows.next()) {
        for (int i = 0; i < read.size(); ++i)
            insert.addBindValue(rows.value(i));
        if (numberRows)
            insert.addBindValue(done + 1);
        if (!insert.exec())
            return QStringLiteral("%1, row %2 could not be written: %3")
                .arg(table)
                .arg(done + 1)
                .arg(reasonOf(insert.lastError()));
        ++done;
        if (m_progress && done % 1000 == 0)
            m_progress(table, done, total);
    }
    if (m_progress)
        m_progress(table, done, total);
    *copied += done;
    return QString();
}

// The next id PostgreSQL hands out comes after the copied ones.
QString resetIdentity(Database &target)
{
    if (!target.isPostgreSql())
        return QString();
    QSqlQuery query(target.sharedConnection());
    if (!query.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('calllog', 'id'), "
                                   "coalesce(max(id), 0) + 1, false) FROM calllog")))
        return QStringLiteral("the call log's ids could not be carried on: %1").arg(reasonOf(query.lastError()));
    return QString();
}

} // namespace

namespace DatabaseCopy {

QStringList tablesOf(Database &source, QString *error)
{
    QStringList tables = fixedTables;
    QSqlQuery query(source.sharedConnection());
    if (!query.exec(QStringLiteral("SELECT DISTINCT propTable FROM classes WHERE propTable IS NOT NULL"))) {
        if (error)
            *error = reasonOf(query.lastError());
        return tables;
    }
    while (query.next()) {
        const QString table = query.value(0).toString().trimmed();
        const bool known = std::any_of(
            tables.begin(), tables.end(), [&](const QString &t) { return t.compare(table, Qt::CaseInsensitive) == 0; });
        if (!table.isEmpty() && !known)
            tables << table;
    }
    return tables;
}

QString whyNotEmpty(Database &target)
{
    const QSqlDatabase db = target.sharedConnection();
    for (const SeedCount &seed : seeded) {
        const auto count = countOf(db, QLatin1String(seed.table));
        if (!count)
            return QStringLiteral("its table %1 cannot be read").arg(QLatin1String(seed.table));
        if (*count != seed.rows)
            return QStringLiteral("it already holds data (the table %1 has %2 rows)")
                .arg(QLatin1String(seed.table))
                .arg(*count);
    }
    QSqlQuery content(db);
    if (!content.exec(QStringLiteral("SELECT count(*) FROM content WHERE id <> '1' OR sendcontent <> ''"))
        || !content.next() || content.value(0).toLongLong() != 0)
        return QStringLiteral("it already holds a task");
    return QString();
}

QString copy(Database &source, Database &target, const Progress &progress, qint64 *rows)
{
    if (const QString why = whyNotEmpty(target); !why.isEmpty())
        return QStringLiteral("the target %1 is not empty: %2").arg(target.describe(), why);
    QString error;
    const QStringList tables = tablesOf(source, &error);
    if (!error.isEmpty())
        return QStringLiteral("the source's metadata classes cannot be read: %1").arg(error);
    Transaction transaction(target.sharedConnection());
    if (!transaction.isActive())
        return transaction.lastError();
    qint64 copied = 0;
    TableCopy tableCopy(source, target, progress);
    for (const QString &table : tables) {
        if (const QString reason = tableCopy.run(table, &copied); !reason.isEmpty())
            return reason; // the transaction rolls back
    }
    if (const QString reason = resetIdentity(target); !reason.isEmpty())
        return reason;
    if (!transaction.commit())
        return transaction.lastError();
    if (rows)
        *rows = copied;
    return QString();
}

} // namespace DatabaseCopy
