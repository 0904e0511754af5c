/*
 * Tells the dialect from Qt's driver name, and asks libpq directly whether a PostgreSQL connection
 * is inside a transaction.
 */
#include "storage/sqldialect.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

SqlDialect dialectOf(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String(postgreSqlDriverName) ? SqlDialect::PostgreSql : SqlDialect::Sqlite;
}

bool postgreSqlInTransaction(const QSqlDatabase &db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    // Qt names the type by libpq's struct: "pg_conn*" (PGconn is a typedef of it).
    if (!v.isValid() || (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0))
        return false;
    PGconn *connection = *static_cast<PGconn *const *>(v.constData());
    if (!connection)
        return false;
    const PGTransactionStatusType status = PQtransactionStatus(connection);
    // PQTRANS_IDLE and PQTRANS_UNKNOWN (a broken connection) both count as outside a transaction.
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}
