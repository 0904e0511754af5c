/*
 * Deletes one row by id from the table that the classes record of clsid names in its propTable
 * column.
 */
#include "meta/person.h"

#include "storage/database.h"
#include "storage/tableschema.h"

#include <QSqlError>
#include <QSqlQuery>

Person::Person(Database &db)
    : m_db(db)
{}

bool Person::Delete(const QString &id)
{
    QSqlQuery classRow(m_db.sharedConnection());
    classRow.prepare(QStringLiteral("SELECT propTable FROM classes WHERE id = ?"));
    classRow.addBindValue(clsid);
    if (!classRow.exec()) {
        m_lastError = classRow.lastError().text();
        return false;
    }
    // A missing class row gives an empty name. Only a name that realTable resolves is quoted into
    // the DELETE, and the id is always bound.
    const QString named = classRow.next() ? classRow.value(0).toString() : QString();
    const auto table = TableSchema::realTable(m_db.sharedConnection(), named);
    if (!table) {
        m_lastError = QStringLiteral("class %1 names no table").arg(clsid);
        return false;
    }
    // RunSql reports failure with a negative count, so a delete that matched zero rows still
    // returns true.
    if (m_db.RunSql(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(TableSchema::quote(*table)), {id}) < 0) {
        m_lastError = m_db.lastError();
        return false;
    }
    return true;
}
