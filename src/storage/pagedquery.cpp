/*
 * Shows a statement's rows a page at a time: load counts the rows and fetches page 0, showPage
 * fetches another page, and every failure becomes the last error with false returned.
 * BoundStatement keeps SQL with its positional values, and readRows passes limit and offset as two
 * more values, so the SQL handed to it must end with placeholders for them in that order.
 */
#include "storage/pagedquery.h"

#include <QSqlError>
#include <QSqlQuery>

BoundStatement BoundStatement::followedBy(const QString &moreSql, const QVariantList &moreValues) const
{
    // The extra values follow the existing ones, so placeholder order is kept.
    return {sql + moreSql, values + moreValues};
}

void BoundStatement::prepareIn(QSqlQuery &query) const
{
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
}

PagedQuery::PagedQuery(QSqlDatabase db)
    : m_db(std::move(db))
{}

PagedQuery::~PagedQuery() = default;

// Open state, count and page change only after both steps succeed; a failure leaves the page shown
// before.
bool PagedQuery::load()
{
    clearError();
    int count = 0;
    if (!countRows(&count))
        return false;
    QList<QSqlRecord> rows;
    // An empty result opens with no rows and no fetch.
    if (count > 0 && !fetchPage(0, count, &rows))
        return false;
    m_open = true;
    m_rowCount = count;
    m_currentPage = 0;
    m_page = std::move(rows);
    return true;
}

void PagedQuery::close()
{
    m_open = false;
    m_rowCount = 0;
    m_currentPage = 0;
    m_page.clear();
}

bool PagedQuery::showPage(int page)
{
    // A closed query or a page out of range is refused without clearing the previous error.
    if (!m_open || page < 0 || page >= pageCount())
        return false;
    clearError();
    QList<QSqlRecord> rows;
    if (!fetchPage(page, m_rowCount, &rows))
        return false;
    m_page = std::move(rows);
    m_currentPage = page;
    return true;
}

bool PagedQuery::countOf(const BoundStatement &statement, int *count)
{
    QSqlQuery query(m_db);
    statement.prepareIn(query);
    // A count query that yields no row is a failure too.
    if (!query.exec() || !query.next())
        return failed(Step::Count, query.lastError());
    *count = query.value(0).toInt();
    return true;
}

bool PagedQuery::readRows(const BoundStatement &statement, int limit, int offset, QList<QSqlRecord> *rows)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    statement.followedBy({}, {limit, offset}).prepareIn(query);
    if (!query.exec())
        return failed(Step::Read, query.lastError());
    rows->clear();
    while (query.next())
        rows->append(query.record());
    return true;
}

bool PagedQuery::failed(Step step, const QSqlError &error)
{
    // The message comes from failureText, from the step and the database's error.
    return fail(failureText(step, error));
}

bool PagedQuery::fail(const QString &message)
{
    m_lastError = message;
    return false;
}
