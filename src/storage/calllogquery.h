#pragma once

#include "numbers/exportfile.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>

// One query over the call log, shown a page of 100 rows at a time. The log may hold
// millions of rows, so nothing here holds more than the page shown: the rows are counted
// once when the query runs and each page is fetched on its own, walking the id order from
// the page beside it (or from either end) instead of skipping rows with an offset.
//
// Like a keyset cursor, a query keeps the rows that existed when it ran: calls the engine
// logs while the window is open stay out of it until the next query, so the count and the
// pages agree.
class CallLogQuery
{
public:
    static constexpr int pageSize = 100;

    explicit CallLogQuery(QSqlDatabase db);

    // Every row, in id order.
    bool loadAll();
    // Rows whose id lies strictly between the bounds and whose result contains the word
    // anywhere (letter case aside). The word matches literally: '%' and '_' are not
    // wildcards. An empty word keeps every row whose result is set.
    bool applyFilter(qint64 fromId, qint64 toId, const QString &resultWord);
    // Empties the call log and runs loadAll().
    bool clearCallLog();

    int rowCount() const { return m_rowCount; }
    int pageCount() const { return (m_rowCount + pageSize - 1) / pageSize; }
    int currentPage() const { return m_currentPage; }
    // Shows page (zero-based); false, with the page unchanged, when it is out of range or
    // the read fails.
    bool showPage(int page);
    const QList<QSqlRecord> &page() const { return m_page; }
    QString lastError() const { return m_lastError; }

    // Writes the whole query (every page) to a new export file in folder, named by when:
    // header = the field names, then one line per row. Rows are streamed from the database.
    ExportResult exportTo(const QString &folder, const QDateTime &when);

private:
    struct Condition
    {
        QString source = QStringLiteral("calllog"); // the table, with an index choice
        qint64 lowerId = 0;                         // rows with lowerId < id < upperId
        qint64 upperId = 0;
        QString sql;                                // further terms, appended after the id range
        QVariantList values;                        // bound in order
        bool filtered = false;
        bool byResultValues = false;                // sql is "result in (...)"
    };

    bool run(Condition filter, bool filtered, qint64 toId);
    bool resultCondition(const QString &word, Condition *condition);
    bool narrowToMatches(Condition *condition);
    QString selectFrom(const QString &what) const;
    bool fetch(const QString &extraCondition, const QVariantList &extraValues, bool descending,
               int limit, int offset, QList<QSqlRecord> *rows);
    bool fetchPage(int page, QList<QSqlRecord> *rows);
    bool countRows(int *count);
    bool fail(const QString &what, const QString &why);

    QSqlDatabase m_db;
    Condition m_filter;
    int m_rowCount = 0;
    int m_currentPage = 0;
    QList<QSqlRecord> m_page;
    QString m_lastError;
};

// True when result holds word, letter case of A to Z aside: what "like '%word%'" finds.
bool resultContains(const QString &result, const QString &word);

// The word as a like pattern that finds it anywhere, with the wildcards and the escape
// character itself escaped by a backslash.
QString containsPattern(const QString &word);
