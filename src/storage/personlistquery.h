#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>

// The Do-Not-Call entries, oldest first (entries without a creation time before all
// others), a page of 100 at a time. Only the page shown is held: the rows are counted when
// the list loads and each page is read on its own through the creation-time index, so a
// list of millions pages as fast as a short one.
class PersonListQuery
{
public:
    static constexpr int pageSize = 100;

    explicit PersonListQuery(QSqlDatabase db);

    // Counts the entries and reads the first page; false when the table cannot be read.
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
    QString lastError() const { return m_lastError; }

private:
    bool fetch(int page, QList<QSqlRecord> *rows);

    QSqlDatabase m_db;
    bool m_open = false;
    int m_rowCount = 0;
    int m_currentPage = 0;
    QList<QSqlRecord> m_page;
    QString m_lastError;
};
