#pragma once

#include "numbers/exportfile.h"
#include "storage/pagedquery.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// One query over the call log, shown a page of 100 rows at a time. The log may hold
// millions of rows, so each page is fetched by walking the id order from the page beside it
// (or from either end) instead of skipping rows with an offset.
//
// Like a keyset cursor, a query keeps the rows that existed when it ran: calls the engine
// logs while the window is open stay out of it until the next query, so the count and the
// pages agree.
class CallLogQuery : public PagedQuery
{
public:
    explicit CallLogQuery(QSqlDatabase db);

    // Every row, in id order.
    bool loadAll();
    // Rows whose id lies strictly between the bounds and whose result contains the word
    // anywhere (letter case aside). The word matches literally: '%' and '_' are not
    // wildcards. An empty word keeps every row whose result is set.
    bool applyFilter(qint64 fromId, qint64 toId, const QString &resultWord);
    // Empties the call log and runs loadAll().
    bool clearCallLog();

    // Writes the whole query (every page) to a new export file in folder, named by when:
    // header = the field names, then one line per row. Rows are streamed from the database.
    ExportResult exportTo(const QString &folder, const QDateTime &when);

protected:
    bool countRows(int *count) override;
    bool fetchPage(int page, int rowCount, QList<QSqlRecord> *rows) override;
    QString failureText(Step step, const QSqlError &error) const override;

private:
    struct Condition
    {
        QString source = QStringLiteral("calllog"); // the table, with an index choice
        qint64 lowerId = 0;                         // rows with lowerId < id < upperId
        qint64 upperId = 0;
        QString sql;         // further terms, appended after the id range
        QVariantList values; // bound in order
        bool filtered = false;
        bool byResultValues = false; // sql is "result in (...)"
    };

    bool run(Condition filter, bool filtered, qint64 toId);
    bool resultCondition(const QString &word, Condition *condition);
    bool narrowToMatches(Condition *condition);
    // "select what" over the rows of the query, its values bound.
    BoundStatement selectFrom(const QString &what) const;
    bool fetch(const QString &extraCondition, const QVariantList &extraValues, bool descending, int limit, int offset,
        QList<QSqlRecord> *rows);

    Condition m_filter;
};

// True when result holds word, letter case of A to Z aside: what "like '%word%'" finds.
bool resultContains(const QString &result, const QString &word);

// The word as a like pattern that finds it anywhere, with the wildcards and the escape
// character itself escaped by a backslash.
QString containsPattern(const QString &word);
