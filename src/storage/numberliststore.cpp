#include "storage/numberliststore.h"

#include "numbers/numberlistmodel.h"
#include "storage/database.h"
#include "storage/sqlitestatement.h"

#include <QSqlError>
#include <QSqlQuery>

#include <limits>

namespace {

// Saved texts are never empty: a blank count is saved as "0", a blank status as " ".
const QString blank = QStringLiteral(" ");

bool execOrFail(QSqlQuery &query, QString *error)
{
    if (query.exec())
        return true;
    if (error)
        *error = query.lastError().text();
    return false;
}

bool insertRows(QSqlDatabase conn, const NumberListModel &list, QString *error)
{
    SqliteStatement insert(conn, "insert into sendprogress (sendno,rmb,tim,name,tag) values(?,?,?,?,?)");
    const QString zero = QStringLiteral("0");
    insert.bindText(2, blank);
    insert.bindText(4, blank);
    const int rows = list.rowCount();
    for (int row = 0; row < rows && !insert.failed(); ++row) {
        // The bound texts must live until the row is written.
        const QString number = list.numberAt(row);
        const QString count = list.countAt(row);
        const QString status = list.statusAt(row);
        insert.bindText(1, number);
        insert.bindText(3, count.isEmpty() ? zero : count);
        insert.bindText(5, status.isEmpty() ? blank : status);
        insert.execute();
    }
    if (!insert.failed())
        return true;
    if (error)
        *error = insert.errorString();
    return false;
}

bool updateContent(QSqlDatabase conn, const QString &column, const QString &value, QString *error)
{
    // The column comes from the two fixed names below, never from input.
    QSqlQuery update(conn);
    update.prepare(QStringLiteral("update content set %1=? where id='1'").arg(column));
    update.addBindValue(value);
    return execOrFail(update, error);
}

} // namespace

bool SaveNumberList(
    Database &db, const NumberListModel &list, const QString &messagePath, qint16 nextIndex, QString *error)
{
    QSqlDatabase conn = db.sharedConnection();
    Transaction transaction(conn);
    if (!transaction.isActive() && !transaction.isNested()) {
        if (error)
            *error = transaction.lastError();
        return false;
    }
    // Emptied, the table numbers the rows inserted next 1..n (rowid), which SaveRowResult uses.
    QSqlQuery clear(conn);
    clear.prepare(QStringLiteral("delete from sendprogress"));
    if (!execOrFail(clear, error) || !insertRows(conn, list, error)
        || !updateContent(conn, QStringLiteral("sendcontent"), messagePath, error)
        || !updateContent(conn, QStringLiteral("curindex"), QString::number(nextIndex), error))
        return false; // the transaction rolls back
    if (transaction.commit())
        return true;
    if (error)
        *error = transaction.lastError();
    return false;
}

bool SaveRowResult(Database &db, int row, const QString &count, const QString &status, QString *error)
{
    QSqlQuery update(db.sharedConnection());
    update.prepare(QStringLiteral("update sendprogress set tim=?, tag=? where rowid=?"));
    update.addBindValue(count.isEmpty() ? QStringLiteral("0") : count);
    update.addBindValue(status.isEmpty() ? blank : status);
    update.addBindValue(row);
    return execOrFail(update, error);
}

static qint16 savedNextIndex(QSqlDatabase conn)
{
    QSqlQuery query(conn);
    if (!query.exec(QStringLiteral("select curindex from content where id='1'")) || !query.next())
        return 1;
    bool ok = false;
    const int value = query.value(0).toString().trimmed().toInt(&ok);
    if (!ok || value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
        return 1;
    return qint16(value);
}

NumberListLoad LoadNumberList(Database &db, NumberListModel &list)
{
    QSqlDatabase conn = db.sharedConnection();
    list.clear();
    QSqlQuery query(conn);
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("select count(*) from sendprogress")) && query.next())
        list.reserveStaged(query.value(0).toInt());
    // rowid order is insertion order, which is the order the list was saved in.
    SqliteStatement rows(conn, "select sendno, tim, tag from sendprogress order by rowid");
    while (rows.stepRow()) {
        if (!rows.columnIsNull(0))
            list.stageRow(rows.columnText(0), rows.columnText(1), rows.columnText(2));
    }
    list.commitStagedRows();
    return NumberListLoad {savedNextIndex(conn)};
}
