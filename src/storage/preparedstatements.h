#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>

// Statements one connection runs over and over, each prepared on it once. Qt's PostgreSQL
// driver turns every freshly prepared query into a PREPARE and, when the query goes, a
// DEALLOCATE: three round trips to the server for one statement's work.
class PreparedStatements
{
public:
    explicit PreparedStatements(QSqlDatabase db);

    // The statement for sql, prepared on first use; nullptr (error set) when the connection
    // cannot prepare it. Bind values by position before each exec.
    QSqlQuery *get(const QString &sql, QString *error);
    // Forgets every statement: they live on the connection they were prepared on, so a
    // connection closed or broken takes them with it.
    void clear();

private:
    QSqlDatabase m_db;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
};
