#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// The database's own description of its tables. Table and column names that come from
// metadata rows are looked up here before they are put into a statement, so a metadata
// row can only ever name a real table or column, never smuggle in SQL.
class TableSchema
{
public:
    // Column kinds that decide how a value is written.
    enum class Kind { Integer, Numeric, DateTime, VarText, LongText, Other };

    struct Column
    {
        QString name;     // as the table declares it
        QString declType; // declared type, e.g. "VARCHAR(50)"
        Kind kind = Kind::Other;
        int size = 0; // characters, from the declared type; 0 means not limited
        bool notNull = false;
        bool hasDefault = false;
        QString defaultExpression; // the DEFAULT clause's SQL as declared; empty without one
    };

    // The real name of a table, matched without regard to case; nothing when there is none.
    static std::optional<QString> realTable(const QSqlDatabase &db, const QString &name);
    // The columns of a table in declaration order (empty when the table does not exist).
    static QList<Column> columns(const QSqlDatabase &db, const QString &table);
    // The column of that name (case ignored) among columns; nothing when absent.
    static std::optional<Column> find(const QList<Column> &columns, const QString &name);
    // The real name of an attached database (case ignored), e.g. "main".
    static std::optional<QString> realSchema(const QSqlDatabase &db, const QString &name);

    static Kind kindOf(const QString &declType, int *size = nullptr);
    // Double-quoted identifier, embedded quotes doubled.
    static QString quote(const QString &identifier);
};
