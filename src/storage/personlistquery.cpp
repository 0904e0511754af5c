#include "storage/personlistquery.h"

#include "storage/sqldialect.h"

#include <QSqlError>

PersonListQuery::PersonListQuery(QSqlDatabase db)
    : PagedQuery(std::move(db))
{}

bool PersonListQuery::load()
{
    close();
    return PagedQuery::load();
}

bool PersonListQuery::countRows(int *count)
{
    return countOf({QStringLiteral("SELECT count(*) FROM persons"), {}}, count);
}

bool PersonListQuery::fetchPage(int page, int, QList<QSqlRecord> *rows)
{
    // PostgreSQL has no rowid; the id (the key) breaks ties, and empty times sort first as
    // they do in SQLite.
    if (isPostgreSql(database()))
        return readRows(
            {QStringLiteral("SELECT * FROM persons ORDER BY createtime NULLS FIRST, id LIMIT ? OFFSET ?"), {}},
            pageSize, page * pageSize, rows);
    // The offset is walked over the creation-time index alone (it holds the row ids too);
    // only the hundred rows shown are read from the table.
    return readRows({QStringLiteral("SELECT * FROM persons WHERE rowid IN "
                                    "(SELECT rowid FROM persons ORDER BY createtime, rowid LIMIT ? OFFSET ?) "
                                    "ORDER BY createtime, rowid"),
                        {}},
        pageSize, page * pageSize, rows);
}

QString PersonListQuery::failureText(Step, const QSqlError &error) const
{
    return error.text();
}
