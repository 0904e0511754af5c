#include "storage/calllogquery.h"

#include <QSqlError>
#include <QSqlQuery>

#include "storage/database.h"
#include "storage/sqldialect.h"
#include "storage/sqlfailure.h"

#include <algorithm>
#include <limits>

bool resultContains(const QString &result, const QString &word)
{
    const auto fold = [](QString text) {
        for (QChar &c : text) {
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                c = QChar(c.unicode() + 32);
        }
        return text;
    };
    return word.isEmpty() || fold(result).contains(fold(word));
}

QString containsPattern(const QString &word)
{
    QString escaped;
    escaped.reserve(word.size() + 2);
    for (const QChar c : word) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

CallLogQuery::CallLogQuery(QSqlDatabase db)
    : PagedQuery(std::move(db))
{}

bool CallLogQuery::loadAll()
{
    return run({}, false, 0);
}

bool CallLogQuery::applyFilter(qint64 fromId, qint64 toId, const QString &resultWord)
{
    Condition condition;
    condition.lowerId = fromId;
    clearError();
    Transaction snapshot(database());
    if (!resultCondition(resultWord, &condition))
        return false;
    return run(condition, true, toId);
}

bool CallLogQuery::clearCallLog()
{
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("delete from calllog")))
        fail(QStringLiteral("Cannot clear the call log: %1").arg(reasonOf(query.lastError())));
    const QString error = lastError();
    // Whatever the delete did, the window shows what is left.
    const bool loaded = loadAll();
    if (!error.isEmpty())
        fail(error);
    return loaded && error.isEmpty();
}

// The result words form a small vocabulary, so the distinct results are found by index
// seeks, matched here, and the rows then taken by equality on the index: far cheaper than a
// like comparison on every row of a long log. An unusually varied log falls back to the
// like comparison itself.
bool CallLogQuery::resultCondition(const QString &word, Condition *condition)
{
    constexpr int maxDistinct = 2000;
    constexpr int maxMatched = 400;
    QSqlQuery next(database());
    next.prepare(QStringLiteral("select min(result) from calllog where result > ?"));
    QVariantList matched;
    QVariant after = QStringLiteral(""); // every non-empty text sorts after it (not null: that matches nothing)
    if (resultContains(QString(), word)) {
        QSqlQuery empty(database());
        if (empty.exec(QStringLiteral("select 1 from calllog where result = '' limit 1")) && empty.next())
            matched << QStringLiteral(""); // not a null string: that would bind NULL
    }
    int distinct = 0;
    for (; distinct < maxDistinct && matched.size() <= maxMatched; ++distinct) {
        next.addBindValue(after);
        if (!next.exec() || !next.next())
            return failed(Step::Read, next.lastError());
        after = next.value(0);
        if (after.isNull())
            break;
        if (resultContains(after.toString(), word))
            matched << after;
    }
    const bool server = isPostgreSql(database());
    if (distinct >= maxDistinct || matched.size() > maxMatched) {
        // SQLite's like ignores ASCII case; PostgreSQL's needs ilike for that.
        condition->sql = server ? QStringLiteral(" and result ilike ? escape '\\'")
                                : QStringLiteral(" and result like ? escape '\\'");
        condition->values = {containsPattern(word)};
        return true;
    }
    if (matched.isEmpty()) {
        condition->sql = server ? QStringLiteral(" and false") : QStringLiteral(" and 0");
        return true;
    }
    QStringList marks(matched.size(), QStringLiteral("?"));
    condition->sql = QStringLiteral(" and result in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    condition->values = matched;
    condition->byResultValues = true;
    return true;
}

// The first and last matching rows, found by seeks on the result index, bound the id range:
// a word whose calls all lie at the end of a long log then costs no walk over the rows
// before them.
bool CallLogQuery::narrowToMatches(Condition *condition)
{
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = std::numeric_limits<qint64>::min();
    for (const char *edge : {"min", "max"}) {
        QSqlQuery query(database());
        query.prepare(QStringLiteral("select %1(id) from calllog where result = ? and id > ? and id < ?")
                          .arg(QLatin1String(edge)));
        for (const QVariant &value : std::as_const(condition->values)) {
            query.addBindValue(value);
            query.addBindValue(condition->lowerId);
            query.addBindValue(condition->upperId);
            if (!query.exec() || !query.next())
                return failed(Step::Read, query.lastError());
            if (query.value(0).isNull())
                continue;
            const qint64 id = query.value(0).toLongLong();
            first = std::min(first, id);
            last = std::max(last, id);
        }
    }
    if (first > last) {
        condition->upperId = condition->lowerId; // nothing matches
        return true;
    }
    condition->lowerId = first - 1;
    condition->upperId = last + 1;
    return true;
}

BoundStatement CallLogQuery::selectFrom(const QString &what) const
{
    return {QStringLiteral("select ") + what + QStringLiteral(" from ") + m_filter.source
            + QStringLiteral(" where id > ? and id < ?") + m_filter.sql,
        QVariantList {m_filter.lowerId, m_filter.upperId} + m_filter.values};
}

bool CallLogQuery::run(Condition filter, bool filtered, qint64 toId)
{
    clearError();
    // One read transaction: the newest id, the count and the first page see the same log.
    Transaction snapshot(database());
    QSqlQuery newest(database());
    if (!newest.exec(QStringLiteral("select max(id) from calllog")) || !newest.next())
        return failed(Step::Read, newest.lastError());
    const qint64 maxId = newest.value(0).toLongLong();
    filter.upperId = filtered ? std::min(toId, maxId + 1) : maxId + 1;
    filter.filtered = filtered;
    if (!filtered)
        filter.lowerId = std::numeric_limits<qint64>::min();

    if (filter.byResultValues && !narrowToMatches(&filter))
        return false;
    const Condition previous = m_filter;
    m_filter = filter;
    if (!load()) {
        m_filter = previous;
        return false;
    }
    snapshot.commit();
    return true;
}

bool CallLogQuery::countRows(int *count)
{
    // The whole log within the read snapshot needs no range: a plain count runs over the
    // small result index instead of the table.
    const BoundStatement counting = m_filter.filtered
        ? selectFrom(QStringLiteral("count(*)"))
        : BoundStatement {QStringLiteral("select count(*) from calllog"), {}};
    if (!countOf(counting, count))
        return false;
    // A rare word is read through the result index; a common one walks the id order, where
    // the first hundred matches come soon.
    // PostgreSQL's planner takes no hints; it chooses from its own statistics.
    if (m_filter.byResultValues && !isPostgreSql(database()))
        m_filter.source = *count <= 20000 ? QStringLiteral("calllog indexed by calllog_result")
                                          : QStringLiteral("calllog not indexed");
    return true;
}

bool CallLogQuery::fetch(const QString &extraCondition, const QVariantList &extraValues, bool descending, int limit,
    int offset, QList<QSqlRecord> *rows)
{
    const QString order = descending ? QStringLiteral(" order by id desc") : QStringLiteral(" order by id asc");
    if (!readRows(selectFrom(QStringLiteral("*"))
                      .followedBy(extraCondition + order + QStringLiteral(" limit ? offset ?"), extraValues),
            limit, offset, rows))
        return false;
    // The channel and workstation columns are the engine's own record; the history shows the log
    // as it always has.
    for (QSqlRecord &row : *rows)
        for (const QString &engineColumn : {QStringLiteral("line"), QStringLiteral("workstation")})
            if (const int at = row.indexOf(engineColumn); at >= 0)
                row.remove(at);
    if (descending)
        std::reverse(rows->begin(), rows->end());
    return true;
}

// Walks from whatever is nearest: the page shown for a step, either end otherwise, so no
// page costs more than reading its own rows (or skipping half of them at worst, for a jump).
bool CallLogQuery::fetchPage(int page, int rowCount, QList<QSqlRecord> *rows)
{
    const int last = (rowCount + pageSize - 1) / pageSize - 1;
    const QString after = QStringLiteral(" and id > ?");
    const QString before = QStringLiteral(" and id < ?");
    if (page == 0)
        return fetch({}, {}, false, pageSize, 0, rows);
    if (page == last)
        return fetch({}, {}, true, rowCount - page * pageSize, 0, rows);
    if (!this->page().isEmpty() && page == currentPage() + 1)
        return fetch(after, {this->page().last().value(QStringLiteral("id"))}, false, pageSize, 0, rows);
    if (!this->page().isEmpty() && page == currentPage() - 1)
        return fetch(before, {this->page().first().value(QStringLiteral("id"))}, true, pageSize, 0, rows);
    const int rowsAfter = rowCount - (page + 1) * pageSize;
    if (page * pageSize <= rowsAfter)
        return fetch({}, {}, false, pageSize, page * pageSize, rows);
    return fetch({}, {}, true, pageSize, rowsAfter, rows);
}

ExportResult CallLogQuery::exportTo(const QString &folder, const QDateTime &when)
{
    ExportFile file;
    file.openIn(folder, when);
    QSqlQuery query(database());
    query.setForwardOnly(true);
    selectFrom(QStringLiteral("*")).followedBy(QStringLiteral(" order by id asc")).prepareIn(query);
    if (!query.exec()) {
        file.close();
        return {file.path(), QStringLiteral("Cannot read the call log: %1").arg(reasonOf(query.lastError()))};
    }
    const QSqlRecord header = query.record();
    const int fields = header.count();
    // As the history shows it: without the engine's own columns.
    const int channelField = header.indexOf(QStringLiteral("line"));
    const int workstationField = header.indexOf(QStringLiteral("workstation"));
    QStringList line;
    for (int i = 0; i < fields; ++i)
        if (i != channelField && i != workstationField)
            line << header.fieldName(i);
    file.writeHeader(line);
    while (query.next() && !file.failed()) {
        line.clear();
        for (int i = 0; i < fields; ++i)
            if (i != channelField && i != workstationField)
                line << ExportFile::fieldText(query.value(i));
        file.writeRow(line);
    }
    file.close();
    return {file.path(), file.errorString()};
}

QString CallLogQuery::failureText(Step step, const QSqlError &error) const
{
    const QString what = step == Step::Count ? QStringLiteral("count the calls") : QStringLiteral("read the call log");
    return QStringLiteral("Cannot %1: %2").arg(what, reasonOf(error));
}
