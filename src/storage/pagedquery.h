#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>

class QSqlError;
class QSqlQuery;

// A statement and the values bound to its ? marks, in order. What a user typed only ever
// travels as a bound value, never as statement text.
struct BoundStatement
{
    QString sql;
    QVariantList values;

    // The statement with more text after it and more values after its own.
    BoundStatement followedBy(const QString &moreSql, const QVariantList &moreValues = {}) const;
    // Prepares query with the statement and binds the values.
    void prepareIn(QSqlQuery &query) const;
};

// A query over a table too long to hold, shown a page of 100 rows at a time. Only the page
// shown is held: the rows are counted when the query loads and each page is read on its own.
// What is the query's own (its table, its filter, its order, how a page is read cheaply,
// how a failure is worded) comes from the class built on this one.
class PagedQuery
{
public:
    static constexpr int pageSize = 100;

    virtual ~PagedQuery();
    PagedQuery(const PagedQuery &) = delete;
    PagedQuery &operator=(const PagedQuery &) = delete;

    // Counts the rows and reads the first page. The result held before is replaced only when
    // both succeed; false, with lastError() set, otherwise.
    bool load();
    // Forgets the result: no rows and no page until the next load().
    void close();
    bool isOpen() const { return m_open; }

    int rowCount() const { return m_rowCount; }
    int pageCount() const { return (m_rowCount + pageSize - 1) / pageSize; }
    int currentPage() const { return m_currentPage; }
    // Reads page (zero-based); false, with the page unchanged, when it is out of range or
    // the read fails.
    bool showPage(int page);
    const QList<QSqlRecord> &page() const { return m_page; }
    // Why the last load or page move failed; empty after one that succeeded.
    QString lastError() const { return m_lastError; }

protected:
    explicit PagedQuery(QSqlDatabase db);

    // What a failed statement was doing, for the query to word its error.
    enum class Step { Count, Read };

    // The number of rows the query holds.
    virtual bool countRows(int *count) = 0;
    // The rows of page (zero-based, within the rowCount rows of the result being read), in
    // the query's order. page() and currentPage() still show the page held before, which a
    // query may walk from.
    virtual bool fetchPage(int page, int rowCount, QList<QSqlRecord> *rows) = 0;
    // The text lastError() gives when a statement failed at step.
    virtual QString failureText(Step step, const QSqlError &error) const = 0;

    // Runs a statement whose one value is a count.
    bool countOf(const BoundStatement &statement, int *count);
    // Runs a statement whose last two ? marks take the page's limit and offset (bound after
    // its own values) and collects the rows in the order read.
    bool readRows(const BoundStatement &statement, int limit, int offset, QList<QSqlRecord> *rows);

    // Records the failure of a statement at step (through failureText()); always false.
    bool failed(Step step, const QSqlError &error);
    // Records message as the failure; always false.
    bool fail(const QString &message);
    void clearError() { m_lastError.clear(); }

    const QSqlDatabase &database() const { return m_db; }

private:
    QSqlDatabase m_db;
    bool m_open = false;
    int m_rowCount = 0;
    int m_currentPage = 0;
    QList<QSqlRecord> m_page;
    QString m_lastError;
};
