#include "storage/donotcalllookup.h"

#include "storage/database.h"

#include <QSqlError>
#include <QSqlQuery>

DoNotCallLookup::DoNotCallLookup(Database &database)
    : m_database(database)
{
}

DoNotCallCheck DoNotCallLookup::check(const QString &number) const
{
    QSqlQuery query(m_database.sharedConnection());
    query.prepare(QStringLiteral("select 1 from persons where id=? limit 1"));
    query.addBindValue(number);
    if (!query.exec())
        return {false, query.lastError().text()};
    return {query.next(), QString()};
}
