/*
 * Saves the number list into sendprogress and the task position and message path into content row
 * '1', and loads them back in saved order. SaveNumberList empties the table and reinserts every
 * row under one transaction, through SqliteStatement on SQLite and through multi-row Qt batches
 * with an explicit rowno on PostgreSQL. SaveRowResult later addresses a row by rowid or rowno,
 * which equals its 1-based list position only after such a save. Blank counts and statuses are
 * written as "0" and " ", as SaveRowResult does too.
 */
#include "storage/numberliststore.h"

#include "numbers/numberlistmodel.h"
#include "storage/database.h"
#include "storage/sqldialect.h"
#include "storage/sqlfailure.h"
#include "storage/sqlitestatement.h"

#include <QSqlError>
#include <QSqlQuery>

#include <limits>

namespace {

// Saved texts are never empty: a blank count is saved as "0", a blank status as " ".
const QString blank = QStringLiteral(" ");

// Callers return this result directly; the failure text is written only when an error pointer was
// given.
bool execOrFail(QSqlQuery &query, QString *error)
{
    if (query.exec())
        return true;
    if (error)
        *error = failureText(query.lastError());
    return false;
}

bool insertRows(QSqlDatabase conn, const NumberListModel &list, QString *error)
{
    // Parameters 2 and 4 (rmb and name) are bound once, before the loop; only 1, 3 and 5 are
    // rebound for each row.
    SqliteStatement insert(conn, "insert into sendprogress (sendno,rmb,tim,name,tag) values(?,?,?,?,?)");
    const QString zero = QStringLiteral("0");
    insert.bindText(2, blank);
    insert.bindText(4, blank);
    const int rows = list.rowCount();
    // The loop stops at the first failed execute, so insert.failed() afterwards tells whether
    // every row went in.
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

// PostgreSQL has no rowid: each row carries its list position in rowno. Rows go in batches of
// one multi-row insert each, as Qt binds them one value at a time.
bool insertServerRows(QSqlDatabase conn, const NumberListModel &list, QString *error)
{
    // A full batch holds 500 rows of 6 values each, so 3000 placeholders in one statement.
    constexpr int batchRows = 500;
    const QString zero = QStringLiteral("0");
    const int rows = list.rowCount();
    QSqlQuery full(conn);
    QSqlQuery tail(conn);
    const auto statementFor = [](int count) {
        return QStringLiteral("insert into sendprogress (rowno,sendno,rmb,tim,name,tag) values ")
            + QStringList(count, QStringLiteral("(?,?,?,?,?,?)")).join(u',');
    };
    // The full statement is prepared only when at least one full batch exists: 1234 rows go as
    // 500, 500 through full, then 234 through tail.
    if (rows >= batchRows && !full.prepare(statementFor(batchRows))) {
        if (error)
            *error = failureText(full.lastError());
        return false;
    }
    for (int first = 0; first < rows; first += batchRows) {
        const int count = qMin(batchRows, rows - first);
        QSqlQuery &insert = count == batchRows ? full : tail;
        // Only the last batch can be short, so tail is prepared at most once per save.
        if (count != batchRows && !insert.prepare(statementFor(count))) {
            if (error)
                *error = failureText(insert.lastError());
            return false;
        }
        for (int row = first; row < first + count; ++row) {
            const QString answered = list.countAt(row);
            const QString status = list.statusAt(row);
            // rowno counts from 1 like SQLite's rowid, so SaveRowResult's row means the same entry
            // on both databases.
            insert.addBindValue(row + 1);
            insert.addBindValue(list.numberAt(row));
            insert.addBindValue(blank);
            insert.addBindValue(answered.isEmpty() ? zero : answered);
            insert.addBindValue(blank);
            insert.addBindValue(status.isEmpty() ? blank : status);
        }
        if (!execOrFail(insert, error))
            return false;
    }
    return true;
}

// Touches only content row '1'; when that row is missing the update changes nothing and still
// succeeds.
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
    // A transaction already opened by the caller (nested) is accepted as well; only when neither
    // holds is the save refused.
    if (!transaction.isActive() && !transaction.isNested()) {
        if (error)
            *error = transaction.lastError();
        return false;
    }
    // Emptied, the table numbers the rows inserted next 1..n (rowid), which SaveRowResult uses.
    QSqlQuery clear(conn);
    clear.prepare(QStringLiteral("delete from sendprogress"));
    // Both inserters take the same arguments, so the chain below is the same for either database.
    const auto insert = isPostgreSql(conn) ? insertServerRows : insertRows;
    if (!execOrFail(clear, error) || !insert(conn, list, error)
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
    // The row number is matched against rowid or rowno, both of which SaveNumberList set to
    // 1-based list positions.
    update.prepare(db.isPostgreSql() ? QStringLiteral("update sendprogress set tim=?, tag=? where rowno=?")
                                     : QStringLiteral("update sendprogress set tim=?, tag=? where rowid=?"));
    // The same blanks as at save time, so a cleared result is stored as "0" and " ".
    update.addBindValue(count.isEmpty() ? QStringLiteral("0") : count);
    update.addBindValue(status.isEmpty() ? blank : status);
    update.addBindValue(row);
    return execOrFail(update, error);
}

// Falls back to 1 when the content row is missing, its text is no number or the value leaves the
// qint16 range: " 12 " gives 12, "40000" gives 1.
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
    // The count only sizes the staging area; when it cannot be read the load goes on without
    // reserving.
    if (query.exec(QStringLiteral("select count(*) from sendprogress")) && query.next())
        list.reserveStaged(query.value(0).toInt());
    if (isPostgreSql(conn)) {
        QSqlQuery rows(conn);
        rows.setForwardOnly(true);
        // A failed select is not reported: no rows are staged and the position is still read.
        if (rows.exec(QStringLiteral("select sendno, tim, tag from sendprogress order by rowno"))) {
            while (rows.next()) {
                // A row whose number is null adds nothing; null count or status columns still
                // stage the row.
                if (!rows.isNull(0))
                    list.stageRow(rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString());
            }
        }
        list.commitStagedRows();
        return NumberListLoad {savedNextIndex(conn)};
    }
    // rowid order is insertion order, which is the order the list was saved in.
    SqliteStatement rows(conn, "select sendno, tim, tag from sendprogress order by rowid");
    while (rows.stepRow()) {
        if (!rows.columnIsNull(0))
            list.stageRow(rows.columnText(0), rows.columnText(1), rows.columnText(2));
    }
    list.commitStagedRows();
    return NumberListLoad {savedNextIndex(conn)};
}
