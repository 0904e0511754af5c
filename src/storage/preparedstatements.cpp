#include "storage/preparedstatements.h"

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
    if (!query->prepare(sql)) {
        if (error) {
            const QSqlError failure = query->lastError();
            *error = failure.databaseText().trimmed().isEmpty() ? failure.text().trimmed()
                                                                : failure.databaseText().trimmed();
            // A closed connection fails with no error of Qt's, and an empty error is no failure.
            if (error->isEmpty())
                *error = QStringLiteral("the database connection is not open");
        }
        return nullptr;
    }
    m_statements.insert(sql, query);
    return query.get();
}

void PreparedStatements::clear()
{
    m_statements.clear();
}
