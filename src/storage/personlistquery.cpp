#include "storage/personlistquery.h"

#include <QSqlError>
#include <QSqlQuery>

PersonListQuery::PersonListQuery(QSqlDatabase db)
    : m_db(std::move(db))
{
}

bool PersonListQuery::load()
{
    close();
    QSqlQuery count(m_db);
    if (!count.exec(QStringLiteral("SELECT count(*) FROM persons")) || !count.next()) {
        m_lastError = count.lastError().text();
        return false;
    }
    m_rowCount = count.value(0).toInt();
    m_open = true;
    if (m_rowCount == 0)
        return true;
    return showPage(0);
}

void PersonListQuery::close()
{
    m_open = false;
    m_rowCount = 0;
    m_currentPage = 0;
    m_page.clear();
}

bool PersonListQuery::showPage(int page)
{
    if (!m_open || page < 0 || page >= pageCount())
        return false;
    QList<QSqlRecord> rows;
    if (!fetch(page, &rows))
        return false;
    m_page = std::move(rows);
    m_currentPage = page;
    return true;
}

bool PersonListQuery::fetch(int page, QList<QSqlRecord> *rows)
{
    // The offset is walked over the creation-time index alone (it holds the row ids too);
    // only the hundred rows shown are read from the table.
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT * FROM persons WHERE rowid IN "
                                 "(SELECT rowid FROM persons ORDER BY createtime, rowid LIMIT ? OFFSET ?) "
                                 "ORDER BY createtime, rowid"));
    query.addBindValue(pageSize);
    query.addBindValue(page * pageSize);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return false;
    }
    while (query.next())
        rows->append(query.record());
    return true;
}
