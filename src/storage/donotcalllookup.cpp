/*
 * Answers whether a number is listed by normalizing it with DialText::normalized and looking for
 * an equal digits value in persons; a failed query returns not listed with the database's error
 * text.
 */
#include "storage/donotcalllookup.h"

#include "common/dialtext.h"
#include "storage/database.h"

#include <QSqlError>
#include <QSqlQuery>

DoNotCallLookup::DoNotCallLookup(Database &database)
    : m_database(database)
{}

DoNotCallCheck DoNotCallLookup::check(const QString &number) const
{
    QSqlQuery query(m_database.sharedConnection());
    query.prepare(QStringLiteral("SELECT 1 FROM persons WHERE digits = ? LIMIT 1"));
    query.addBindValue(DialText::normalized(number));
    if (!query.exec())
        return {false, query.lastError().text()};
    return {query.next(), QString()};
}
