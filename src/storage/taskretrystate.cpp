/*
 * Keeps a task's per-row retry and waiting state in taskretry, keyed by list row. Each row also
 * stores the number text, so loaders skip any row whose list entry now holds a different number.
 * ensureTaskRetryTable creates the table or adds its opensat column before use. saveTaskRetries
 * deletes every row and rewrites the retries. The retry upsert sets opensat to 0, while the
 * waiting upsert keeps attempts and nextattempt, so saveWaitingRows must run after
 * saveTaskRetries.
 */
#include "storage/taskretrystate.h"

#include "numbers/numberlistmodel.h"
#include "storage/postgresqlschema.h"
#include "storage/sqldialect.h"
#include "storage/sqlfailure.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

bool execOrFail(QSqlQuery &query, QString *error)
{
    if (query.exec())
        return true;
    if (error)
        *error = failureText(query.lastError());
    return false;
}

QString upsertSql(const QSqlDatabase &conn)
{
    // Saving a row's retry state sets opensat to 0, ending any wait for calling hours recorded for
    // that row.
    if (isPostgreSql(conn))
        return QStringLiteral(
            "insert into taskretry (rowno, number, attempts, nextattempt, opensat) values (?, ?, ?, ?, 0) "
            "on conflict (rowno) do update set number = excluded.number, attempts = excluded.attempts, "
            "nextattempt = excluded.nextattempt, opensat = 0");
    return QStringLiteral(
        "insert or replace into taskretry (rowno, number, attempts, nextattempt, opensat) values (?, ?, ?, ?, 0)");
}

// A row's wait for its calling hours, its attempts and retry left as they are.
const QString waitingUpsertSql
    = QStringLiteral("insert into taskretry (rowno, number, attempts, nextattempt, opensat) values (?, ?, 0, 0, ?) "
                     "on conflict (rowno) do update set number = excluded.number, opensat = excluded.opensat");

bool hasOpensAtColumn(QSqlQuery &query, bool server)
{
    // True only when the query succeeds and returns a row, i.e. the opensat column exists.
    return query.exec(server
                   ? QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema = "
                                    "current_schema() AND table_name = 'taskretry' AND column_name = 'opensat'")
                   : QStringLiteral("SELECT 1 FROM pragma_table_info('taskretry') WHERE name = 'opensat'"))
        && query.next();
}

} // namespace

QString ensureTaskRetryTable(QSqlDatabase conn)
{
    QSqlQuery query(conn);
    const bool server = isPostgreSql(conn);
    // Asked first: PostgreSQL's notice that the table is there already would reach the terminal.
    const QString present = server
        ? QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() "
                         "AND table_name = 'taskretry'")
        : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = 'taskretry'");
    if (!query.exec(present))
        return failureText(query.lastError());
    // An empty string means success. A table that already has the column needs no DDL at all.
    if (query.next() && hasOpensAtColumn(query, server))
        return QString();
    const QString create = QStringLiteral("CREATE TABLE IF NOT EXISTS taskretry (rowno INTEGER PRIMARY KEY, number "
                                          "TEXT, attempts INTEGER NOT NULL, nextattempt BIGINT NOT NULL, "
                                          "opensat BIGINT NOT NULL DEFAULT 0)");
    // Tables made before rows waiting for their calling hours were kept lack the column.
    const QString addOpensAt = QStringLiteral("ALTER TABLE taskretry ADD COLUMN opensat BIGINT NOT NULL DEFAULT 0");
    // SQLite path: create if missing, then add opensat only when the column check still fails.
    if (!server) {
        if (!query.exec(create))
            return failureText(query.lastError());
        if (!hasOpensAtColumn(query, server) && !query.exec(addOpensAt))
            return failureText(query.lastError());
        return QString();
    }
    // Workstations that connect at once would race to make it ("already exists" even with IF NOT
    // EXISTS): it is made under the schema's lock, held to the end of the transaction.
    if (!conn.transaction())
        return failureReason(conn.lastError());
    // The transaction-scoped advisory lock is released by the commit or rollback below, so no
    // explicit unlock is needed.
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    query.addBindValue(PostgreSqlSchema::schemaLockKey);
    // SET LOCAL lasts only to the end of this transaction, keeping notices quiet just for these
    // statements.
    if (!query.exec() || !query.exec(QStringLiteral("SET LOCAL client_min_messages = warning")) || !query.exec(create)
        || !query.exec(QStringLiteral("ALTER TABLE taskretry ADD COLUMN IF NOT EXISTS opensat BIGINT NOT NULL "
                                      "DEFAULT 0"))) {
        const QString reason = failureText(query.lastError());
        conn.rollback();
        return reason;
    }
    if (conn.commit())
        return QString();
    // The commit's error is read before the rollback, which could change lastError.
    const QString reason = failureReason(conn.lastError());
    conn.rollback();
    return reason;
}

bool saveTaskRetries(QSqlDatabase conn, const NumberListModel *list, QString *error)
{
    QSqlQuery clear(conn);
    clear.prepare(QStringLiteral("delete from taskretry"));
    // Deleting first also drops rows that no longer have state, and any waiting rows, which
    // saveWaitingRows must then save again.
    if (!execOrFail(clear, error))
        return false;
    if (!list)
        return true;
    QSqlQuery insert(conn);
    insert.prepare(upsertSql(conn));
    for (int row = 1; row <= list->rowCount(); ++row) {
        // Rows never tried and with no retry due are not stored, so an untouched list leaves the
        // table empty.
        if (list->attempts(row) == 0 && list->nextAttempt(row) == 0)
            continue;
        insert.addBindValue(row);
        insert.addBindValue(list->number(row));
        insert.addBindValue(list->attempts(row));
        insert.addBindValue(list->nextAttempt(row));
        // The first failure stops the loop; rows already written stay unless the caller's
        // transaction rolls back.
        if (!execOrFail(insert, error))
            return false;
    }
    return true;
}

bool saveTaskRetry(QSqlDatabase conn, int row, const QString &number, int attempts, qint64 nextAttempt, QString *error)
{
    QSqlQuery insert(conn);
    insert.prepare(upsertSql(conn));
    insert.addBindValue(row);
    insert.addBindValue(number);
    insert.addBindValue(attempts);
    insert.addBindValue(nextAttempt);
    return execOrFail(insert, error);
}

int loadTaskRetries(QSqlDatabase conn, NumberListModel &list)
{
    QSqlQuery query(conn);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select rowno, number, attempts, nextattempt from taskretry order by rowno")))
        return 0;
    int restored = 0;
    while (query.next()) {
        const int row = query.value(0).toInt();
        // Rows out of the list's range, or whose list entry now holds another number, are skipped
        // and not counted.
        if (row < 1 || row > list.rowCount() || list.number(row) != query.value(1).toString())
            continue;
        // Attempts are restored by calling addAttempt until the count matches; a saved count at or
        // below the current one adds nothing.
        for (int attempts = query.value(2).toInt(); list.attempts(row) < attempts;)
            list.addAttempt(row);
        list.setNextAttempt(row, query.value(3).toLongLong());
        ++restored;
    }
    return restored;
}

bool saveWaitingRow(QSqlDatabase conn, int row, const QString &number, qint64 opensAtMs, QString *error)
{
    QSqlQuery upsert(conn);
    // An existing row keeps its attempts and nextattempt and gets only the new number and opensat;
    // a new row starts with 0 attempts and 0 nextattempt.
    upsert.prepare(waitingUpsertSql);
    upsert.addBindValue(row);
    upsert.addBindValue(number);
    upsert.addBindValue(opensAtMs);
    return execOrFail(upsert, error);
}

bool saveWaitingRows(QSqlDatabase conn, const NumberListModel &list, const QList<WaitingRow> &rows, QString *error)
{
    // Out-of-range rows are skipped without error; the number saved comes from the list, not from
    // the WaitingRow.
    for (const WaitingRow &waiting : rows)
        if (waiting.row >= 1 && waiting.row <= list.rowCount()
            && !saveWaitingRow(conn, waiting.row, list.number(waiting.row), waiting.opensAtMs, error))
            return false;
    return true;
}

QList<WaitingRow> loadWaitingRows(QSqlDatabase conn, const NumberListModel &list)
{
    QSqlQuery query(conn);
    query.setForwardOnly(true);
    QList<WaitingRow> rows;
    // Only a non-zero opensat marks a waiting row; retry-only rows have 0.
    if (!query.exec(QStringLiteral("select rowno, number, opensat from taskretry where opensat <> 0 order by rowno")))
        return rows;
    while (query.next()) {
        const int row = query.value(0).toInt();
        if (row >= 1 && row <= list.rowCount() && list.number(row) == query.value(1).toString())
            rows.append({row, query.value(2).toLongLong()});
    }
    return rows;
}
