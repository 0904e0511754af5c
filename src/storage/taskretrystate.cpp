#include "storage/taskretrystate.h"

#include "numbers/numberlistmodel.h"
#include "storage/postgresqlschema.h"
#include "storage/sqldialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

bool execOrFail(QSqlQuery &query, QString *error)
{
    if (query.exec())
        return true;
    if (error)
        *error = query.lastError().text();
    return false;
}

QString upsertSql(const QSqlDatabase &conn)
{
    if (isPostgreSql(conn))
        return QStringLiteral("insert into taskretry (rowno, number, attempts, nextattempt) values (?, ?, ?, ?) "
                              "on conflict (rowno) do update set number = excluded.number, "
                              "attempts = excluded.attempts, nextattempt = excluded.nextattempt");
    return QStringLiteral(
        "insert or replace into taskretry (rowno, number, attempts, nextattempt) values (?, ?, ?, ?)");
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
        return query.lastError().text();
    if (query.next())
        return QString();
    const QString create = QStringLiteral("CREATE TABLE IF NOT EXISTS taskretry (rowno INTEGER PRIMARY KEY, number "
                                          "TEXT, attempts INTEGER NOT NULL, nextattempt BIGINT NOT NULL)");
    if (!server)
        return query.exec(create) ? QString() : query.lastError().text();
    // Workstations that connect at once would race to make it ("already exists" even with IF NOT
    // EXISTS): it is made under the schema's lock, held to the end of the transaction.
    if (!conn.transaction())
        return conn.lastError().text();
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    query.addBindValue(PostgreSqlSchema::schemaLockKey);
    if (!query.exec() || !query.exec(QStringLiteral("SET LOCAL client_min_messages = warning"))
        || !query.exec(create)) {
        const QString reason = query.lastError().text();
        conn.rollback();
        return reason;
    }
    return conn.commit() ? QString() : conn.lastError().text();
}

bool saveTaskRetries(QSqlDatabase conn, const NumberListModel *list, QString *error)
{
    QSqlQuery clear(conn);
    clear.prepare(QStringLiteral("delete from taskretry"));
    if (!execOrFail(clear, error))
        return false;
    if (!list)
        return true;
    QSqlQuery insert(conn);
    insert.prepare(upsertSql(conn));
    for (int row = 1; row <= list->rowCount(); ++row) {
        if (list->attempts(row) == 0 && list->nextAttempt(row) == 0)
            continue;
        insert.addBindValue(row);
        insert.addBindValue(list->number(row));
        insert.addBindValue(list->attempts(row));
        insert.addBindValue(list->nextAttempt(row));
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
        if (row < 1 || row > list.rowCount() || list.number(row) != query.value(1).toString())
            continue;
        for (int attempts = query.value(2).toInt(); list.attempts(row) < attempts;)
            list.addAttempt(row);
        list.setNextAttempt(row, query.value(3).toLongLong());
        ++restored;
    }
    return restored;
}
