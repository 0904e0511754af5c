#include "storage/tableschema.h"

#include "storage/sqldialect.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

std::optional<QString> TableSchema::realTable(const QSqlDatabase &db, const QString &name)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    QSqlQuery query(db);
    // Both branches ignore case: PostgreSQL applies lower() to both sides, SQLite uses COLLATE
    // NOCASE. The SQLite branch also accepts views.
    if (isPostgreSql(db))
        query.prepare(QStringLiteral("SELECT table_name FROM information_schema.tables "
                                     "WHERE table_schema = current_schema() AND lower(table_name) = lower(?)"));
    else
        query.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','view') "
                                     "AND name = ? COLLATE NOCASE"));
    query.addBindValue(wanted);
    if (!query.exec() || !query.next())
        return std::nullopt;
    // The stored spelling is returned, e.g. asking for "orders" gives "Orders" when that is how
    // the table was made.
    return query.value(0).toString();
}

QList<TableSchema::Column> TableSchema::columns(const QSqlDatabase &db, const QString &table)
{
    QList<Column> result;
    QSqlQuery query(db);
    if (isPostgreSql(db))
        // The declared type as SQLite would show it: a domain by its name (datetime), else the
        // type with its length, e.g. "character varying(50)". An identity column has a default.
        query.prepare(QStringLiteral(
            "SELECT column_name, coalesce(domain_name, data_type || coalesce('(' || character_maximum_length || ')', "
            "'')), is_nullable = 'NO', CASE WHEN column_default IS NOT NULL OR is_identity = 'YES' THEN 1 END "
            "FROM information_schema.columns WHERE table_schema = current_schema() AND table_name = ? "
            "ORDER BY ordinal_position"));
    else
        query.prepare(QStringLiteral("SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?)"));
    query.addBindValue(table);
    if (!query.exec())
        return result;
    while (query.next()) {
        Column column;
        column.name = query.value(0).toString();
        column.declType = query.value(1).toString();
        // kindOf fills size only for text kinds; every other kind leaves it 0.
        column.kind = kindOf(column.declType, &column.size);
        column.notNull = query.value(2).toBool();
        // A column has a default exactly when column 3 is non-NULL. On PostgreSQL that column is
        // the CASE result, so an identity column counts as defaulted.
        column.hasDefault = !query.value(3).isNull();
        column.defaultExpression = query.value(3).toString();
        result << column;
    }
    return result;
}

std::optional<TableSchema::Column> TableSchema::find(const QList<Column> &columns, const QString &name)
{
    const QString wanted = name.trimmed();
    for (const Column &column : columns)
        if (column.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return column;
    return std::nullopt;
}

std::optional<QString> TableSchema::realSchema(const QSqlDatabase &db, const QString &name)
{
    QSqlQuery query(db);
    if (isPostgreSql(db)) {
        // SQLite's main database is the connection's current schema here.
        if (name.trimmed().compare(QLatin1String("main"), Qt::CaseInsensitive) == 0)
            return query.exec(QStringLiteral("SELECT current_schema()")) && query.next()
                ? std::optional<QString>(query.value(0).toString())
                : std::nullopt;
        if (!query.exec(QStringLiteral("SELECT schema_name FROM information_schema.schemata")))
            return std::nullopt;
    } else if (!query.exec(QStringLiteral("SELECT name FROM pragma_database_list"))) {
        return std::nullopt;
    }
    // The catalog's spelling is returned, e.g. "Main" finds "main".
    while (query.next())
        if (query.value(0).toString().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return query.value(0).toString();
    return std::nullopt;
}

// SQLite keeps whatever type text a table declares; read it the way SQLite's own affinity
// rules do, with date and time words first since the program stores them as text.
TableSchema::Kind TableSchema::kindOf(const QString &declType, int *size)
{
    // Upper-casing lets one set of words match any spelling; PostgreSQL's "character varying(50)"
    // becomes "CHARACTER VARYING(50)".
    const QString type = declType.trimmed().toUpper();
    static const QRegularExpression sizePattern(QStringLiteral("\\(\\s*(\\d+)"));
    const QRegularExpressionMatch match = sizePattern.match(type);
    // Only the first number after "(" is read, so "DECIMAL(10,2)" gives 10 and "VARCHAR(MAX)"
    // gives 0.
    const int declared = match.hasMatch() ? match.captured(1).toInt() : 0;
    if (size)
        *size = 0;
    // Checked before INT, so "DATETIME" and "TIMESTAMP" are DateTime. Any type containing INT,
    // e.g. "BIGINT" or "POINT", is Integer.
    if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME")))
        return Kind::DateTime;
    if (type.contains(QLatin1String("INT")))
        return Kind::Integer;
    const bool isText = type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("TEXT"))
        || type.contains(QLatin1String("CLOB")) || type.contains(QLatin1String("MEMO"));
    if (isText) {
        if (size)
            *size = declared;
        // Text with no length and no CHAR is long, so "TEXT" and "CLOB" give LongText while
        // "NVARCHAR" gives VarText with size 0.
        const bool isLong = declared == 0 && !type.contains(QLatin1String("CHAR"));
        return isLong ? Kind::LongText : Kind::VarText;
    }
    // Catches "REAL", "FLOAT", "DOUBLE PRECISION", "NUMERIC(8,2)" and "DECIMAL"; anything else,
    // e.g. "BLOB", falls to Other.
    for (const char *word : {"REAL", "FLOA", "DOUB", "NUM", "DEC", "SINGLE"})
        if (type.contains(QLatin1String(word)))
            return Kind::Numeric;
    return Kind::Other;
}

QString TableSchema::quote(const QString &identifier)
{
    QString inner = identifier;
    // Doubling each embedded quote keeps the name one identifier, e.g. a"b becomes "a""b".
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}
