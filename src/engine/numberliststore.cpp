/*
 * Saves the send list and its progress into the database and reads them back. SaveNumberList
 * replaces every sendprogress row and the two content fields inside one transaction, so a failed
 * step leaves the previous save in place. LoadNumberList refills the model through its staging
 * calls and then reads the next index. Empty counts and statuses are written as placeholders, and
 * a missing or unreadable index loads as 1.
 */
#include "engine/numberliststore.h"

#include "engine/numberlistmodel.h"
#include "storage/database.h"

#include <QSqlError>
#include <QSqlQuery>

#include <limits>

namespace {

// Saved texts are never empty: a blank count is saved as "0", a blank status as " ".
const QString blank = QStringLiteral(" ");

// Runs the prepared query; on failure the driver's message goes to error when one is given.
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
    QSqlQuery insert(conn);
    if (!insert.prepare(QStringLiteral("insert into sendprogress (sendno,rmb,tim,name,tag) values(?,?,?,?,?)"))) {
        if (error)
            *error = insert.lastError().text();
        return false;
    }
    // Positions 1 and 3 (rmb, name) get the blank once, because a binding stays in force for every
    // execution in the loop.
    insert.bindValue(1, blank);
    insert.bindValue(3, blank);
    const int rows = list.rowCount();
    for (int row = 0; row < rows; ++row) {
        const QString count = list.countAt(row);
        const QString status = list.statusAt(row);
        insert.bindValue(0, list.numberAt(row));
        // The count is written into tim, which LoadNumberList reads back as the second field; e.g.
        // an empty count is stored as "0".
        insert.bindValue(2, count.isEmpty() ? QStringLiteral("0") : count);
        insert.bindValue(4, status.isEmpty() ? blank : status);
        if (!execOrFail(insert, error))
            return false;
    }
    return true;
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

bool SaveNumberList(Database &db, const NumberListModel &list, const QString &messagePath,
                    qint16 nextIndex, QString *error)
{
    QSqlDatabase conn = db.sharedConnection();
    Transaction transaction(conn);
    // Goes on when the transaction started here or joins one already open; only when neither holds
    // is it an error.
    if (!transaction.isActive() && !transaction.isNested()) {
        if (error)
            *error = transaction.lastError();
        return false;
    }
    QSqlQuery clear(conn);
    clear.prepare(QStringLiteral("delete from sendprogress"));
    // The steps run in order and stop at the first failure, whose message is already in error.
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

static qint16 savedNextIndex(QSqlDatabase conn)
{
    QSqlQuery query(conn);
    // No row, a failed query, text that isn't a number, or a value outside qint16 all give 1; e.g.
    // " 42 " loads as 42 and "40000" as 1.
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
    // Cleared first, so rows from before never mix with the loaded ones.
    list.clear();
    QSqlQuery query(conn);
    query.setForwardOnly(true);
    // The row count only sizes the staging area; if this query fails, that step is skipped.
    if (query.exec(QStringLiteral("select count(*) from sendprogress")) && query.next())
        list.reserveStaged(query.value(0).toInt());
    // rowid order is insertion order, which is the order the list was saved in.
    if (query.exec(QStringLiteral("select sendno, tim, tag from sendprogress order by rowid"))) {
        while (query.next()) {
            const QVariant number = query.value(0);
            // Rows without a number are skipped; the others are staged in saved order.
            if (!number.isNull())
                list.stageRow(number.toString(), query.value(1).toString(), query.value(2).toString());
        }
    }
    // Runs even when the select failed, so the model shows whatever was staged.
    list.commitStagedRows();
    return NumberListLoad{savedNextIndex(conn)};
}
