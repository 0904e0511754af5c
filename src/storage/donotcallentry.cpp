#include "storage/donotcallentry.h"

#include "common/dialtext.h"
#include "storage/database.h"
#include "storage/donotcalllookup.h"

#include <QSqlError>
#include <QSqlQuery>

DoNotCallEntry::DoNotCallEntry(Database &database)
    : m_database(database)
{}

DoNotCallAddResult DoNotCallEntry::add(
    const QString &number, const QString &creator, const QString &remark, const QDateTime &created) const
{
    const DoNotCallCheck listed = DoNotCallLookup(m_database).check(number);
    if (listed.failed())
        return {false, listed.error};
    if (listed.listed)
        return {false, QString()};
    // Another workstation may add the same id between the look-up and the insert: its entry
    // stands, and this one is not an error. The statement commits on its own (no transaction
    // is open between calls), so the entry is there for every channel's next look-up.
    QSqlQuery query(m_database.sharedConnection());
    query.prepare(QStringLiteral("INSERT INTO persons (id, createtime, remark, creator, digits) VALUES (?, ?, ?, ?, ?) "
                                 "ON CONFLICT (id) DO NOTHING"));
    query.addBindValue(number);
    query.addBindValue(created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    query.addBindValue(remark);
    query.addBindValue(creator);
    query.addBindValue(DialText::normalized(number));
    if (!query.exec())
        return {false, query.lastError().text()};
    return {query.numRowsAffected() > 0, QString()};
}
