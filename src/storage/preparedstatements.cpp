/*
 * Caches one prepared, forward-only QSqlQuery per distinct SQL text on a connection; get returns
 * the cached query or prepares and stores a new one, and clear drops them all.
 */
#include "storage/preparedstatements.h"

#include "storage/sqlfailure.h"

#include <QSqlError>

PreparedStatements::PreparedStatements(QSqlDatabase db)
    : m_db(std::move(db))
{}

QSqlQuery *PreparedStatements::get(const QString &sql, QString *error)
{
    if (const auto found = m_statements.constFind(sql); found != m_statements.constEnd())
        return found->get();
    auto query = std::make_shared<QSqlQuery>(m_db);
    query->setForwardOnly(true);
    // A statement that fails to prepare is not cached, so the next get for the same text tries
    // again.
    if (!query->prepare(sql)) {
        if (error)
            *error = failureReason(query->lastError());
        return nullptr;
    }
    m_statements.insert(sql, query);
    return query.get();
}

void PreparedStatements::clear()
{
    m_statements.clear();
}
