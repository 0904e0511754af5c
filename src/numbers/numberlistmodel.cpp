/*
 * Holds the rows in one vector of compact Row records and serves them as a table model. Status
 * texts are interned: each Row stores an index into m_statusTexts, m_statusIndex maps a text back
 * to its index, and index 0 is always the empty text. The numbers of keyed rows are kept in
 * m_keyed so that appends and inserts can refuse duplicates, and every path that drops or renames
 * a keyed row updates that set. Bulk loads gather rows in m_staged and show them in one insertion;
 * removals all go through removeMarked().
 */
#include "numbers/numberlistmodel.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace {
// Beyond this many separate runs of rows, one reset is cheaper than a removal per run.
constexpr int maxRunsForRowRemoval = 100;
} // namespace

NumberListModel::NumberListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    // Interned first so that the blank status gets index 0, the default value of Row::status.
    internStatus(QString());
}

int NumberListModel::columnForKey(const QString &key)
{
    if (key == QLatin1String("count"))
        return CountColumn;
    if (key == QLatin1String("status"))
        return StatusColumn;
    return -1;
}

int NumberListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int NumberListModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Columns 3 and 4 exist only while the retry columns are shown, so a view sees either three or
    // five columns.
    return m_retryColumns ? int(ColumnCountWithRetries) : int(ColumnCount);
}

void NumberListModel::setRetryColumnsShown(bool shown)
{
    if (shown == m_retryColumns)
        return;
    if (shown) {
        // The flag changes between begin and end, so columnCount() reports the old count while the
        // change is announced and the new count afterwards.
        beginInsertColumns(QModelIndex(), ColumnCount, ColumnCountWithRetries - 1);
        m_retryColumns = true;
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), ColumnCount, ColumnCountWithRetries - 1);
        m_retryColumns = false;
        endRemoveColumns();
    }
}

QVariant NumberListModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes that belong to another model or have a parent before m_rows is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case NumberColumn:
            return numberAt(row);
        case CountColumn:
            return countAt(row);
        case StatusColumn:
            return statusAt(row);
        case AttemptsColumn:
            // Zero attempts and a zero next attempt both show as blank; fromSecsSinceEpoch gives
            // local time.
            return m_retryColumns && m_rows[row].attempts > 0 ? QString::number(m_rows[row].attempts) : QString();
        case NextAttemptColumn:
            if (!m_retryColumns || m_rows[row].nextAttempt == 0)
                return QString();
            return QDateTime::fromSecsSinceEpoch(m_rows[row].nextAttempt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        }
        return QVariant();
    case Qt::ForegroundRole:
        // An empty QVariant leaves rows that are not answered in the view's default colour.
        return m_rows[row].answered ? m_answeredForeground : QVariant();
    case AnsweredRole:
        return m_rows[row].answered;
    case KeyRole:
        return keyAt(row);
    }
    return QVariant();
}

QVariant NumberListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NumberColumn:
        return QStringLiteral("Phone Number");
    case CountColumn:
        return QStringLiteral("Count");
    case StatusColumn:
        return QStringLiteral("Current Result");
    case AttemptsColumn:
        return m_retryColumns ? QVariant(QStringLiteral("Attempts")) : QVariant();
    case NextAttemptColumn:
        return m_retryColumns ? QVariant(QStringLiteral("Next attempt")) : QVariant();
    }
    return QVariant();
}

QString NumberListModel::numberAt(int row) const
{
    return validRow(row) ? m_rows[row].number : QString();
}

QString NumberListModel::countAt(int row) const
{
    if (!validRow(row) || m_rows[row].count < 0)
        return QString();
    return QString::number(m_rows[row].count);
}

int NumberListModel::countValueAt(int row) const
{
    // A blank count is stored as -1 and comes back as 0 here.
    return validRow(row) ? std::max(m_rows[row].count, 0) : 0;
}

QString NumberListModel::statusAt(int row) const
{
    return validRow(row) ? m_statusTexts.at(m_rows[row].status) : QString();
}

bool NumberListModel::isAnsweredAt(int row) const
{
    return validRow(row) && m_rows[row].answered;
}

QString NumberListModel::keyAt(int row) const
{
    return validRow(row) && m_rows[row].hasKey ? keyFor(m_rows[row].number) : QString();
}

void NumberListModel::SetRowStatus(int pos, const QString &text)
{
    // Task positions are 1-based, so pos 1 is model row 0; a position out of range is ignored.
    const int row = pos - 1;
    if (!validRow(row))
        return;
    m_rows[row].status = internStatus(text);
    const QModelIndex cell = index(row, StatusColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
}

void NumberListModel::MarkAnswered(int pos)
{
    const int row = pos - 1;
    if (!validRow(row))
        return;
    Row &r = m_rows[row];
    r.answered = true;
    // A blank count (-1) becomes 1; a count of 4 becomes 5.
    r.count = std::max(r.count, 0) + 1;
    emitRowChanged(row);
}

int NumberListModel::attempts(int pos) const
{
    return validRow(pos - 1) ? m_rows[size_t(pos - 1)].attempts : 0;
}

void NumberListModel::addAttempt(int pos)
{
    const int row = pos - 1;
    // Stops at 65535, the largest quint16, instead of wrapping around to 0.
    if (!validRow(row) || m_rows[size_t(row)].attempts == std::numeric_limits<quint16>::max())
        return;
    ++m_rows[size_t(row)].attempts;
    if (m_retryColumns)
        emit dataChanged(index(row, AttemptsColumn), index(row, AttemptsColumn), {Qt::DisplayRole});
}

qint64 NumberListModel::nextAttempt(int pos) const
{
    return validRow(pos - 1) ? m_rows[size_t(pos - 1)].nextAttempt : 0;
}

void NumberListModel::setNextAttempt(int pos, qint64 secondsSinceEpoch)
{
    const int row = pos - 1;
    if (!validRow(row))
        return;
    // Clamped to the quint32 range: a negative time becomes 0, which means none pending.
    m_rows[size_t(row)].nextAttempt
        = quint32(qBound<qint64>(0, secondsSinceEpoch, std::numeric_limits<quint32>::max()));
    if (m_retryColumns)
        emit dataChanged(index(row, NextAttemptColumn), index(row, NextAttemptColumn), {Qt::DisplayRole});
}

void NumberListModel::clearAttempts()
{
    for (Row &row : m_rows) {
        row.attempts = 0;
        row.nextAttempt = 0;
    }
    // One signal covers both retry columns of every row; while those columns are hidden, views
    // have nothing to refresh.
    if (m_retryColumns && !m_rows.empty())
        emit dataChanged(index(0, AttemptsColumn), index(rowCount() - 1, NextAttemptColumn), {Qt::DisplayRole});
}

void NumberListModel::RemoveAnsweredRows()
{
    std::vector<char> marked(m_rows.size(), 0);
    bool any = false;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        marked[i] = m_rows[i].answered;
        any = any || m_rows[i].answered;
    }
    if (any)
        removeMarked(marked);
}

int NumberListModel::appendRows(const QStringList &numbers, bool withKey, const QString &count)
{
    std::vector<Row> fresh;
    fresh.reserve(numbers.size());
    const qint32 countValue = parseCount(count);
    QSet<QString> newKeys;
    for (const QString &number : numbers) {
        // Only keyed appends are deduplicated, both against the list and against earlier entries
        // of the same batch: ["1","2","1"] with "2" already keyed adds one row and returns 1.
        if (withKey && (m_keyed.contains(number) || newKeys.contains(number)))
            continue;
        if (withKey)
            newKeys.insert(number);
        // New rows take status index 0, the blank text.
        fresh.push_back(Row {number, countValue, 0, false, withKey});
    }
    if (fresh.empty())
        return 0;
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + int(fresh.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    // The keys join the set inside the insertion, so m_keyed already matches the rows when
    // endInsertRows() notifies the views.
    m_keyed.unite(newKeys);
    endInsertRows();
    return int(fresh.size());
}

bool NumberListModel::insertRowAt(
    int pos, const QString &number, bool withKey, const QString &count, const QString &status)
{
    // Positions out of range are clamped: 0 or less inserts at the top, and anything beyond
    // rowCount()+1 appends.
    const int row = std::clamp(pos - 1, 0, int(m_rows.size()));
    if (withKey && m_keyed.contains(number))
        return false;
    beginInsertRows(QModelIndex(), row, row);
    m_rows.insert(m_rows.begin() + row, Row {number, parseCount(count), internStatus(status), false, withKey});
    if (withKey)
        m_keyed.insert(number);
    endInsertRows();
    return true;
}

void NumberListModel::removeRowsAt(const QList<int> &sortedPositions)
{
    std::vector<char> marked(m_rows.size(), 0);
    bool any = false;
    // Invalid positions are skipped, and a position given twice only sets its mark again, so it
    // removes one row.
    for (int pos : sortedPositions) {
        if (validRow(pos - 1)) {
            marked[pos - 1] = 1;
            any = true;
        }
    }
    if (any)
        removeMarked(marked);
}

void NumberListModel::keepRowsRenumbered(const QList<bool> &keep, const QStringList &numbers)
{
    // A flag list of the wrong length changes nothing.
    if (keep.size() != qsizetype(m_rows.size()))
        return;
    std::vector<char> marked(m_rows.size(), 0);
    bool any = false;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        marked[i] = keep.at(qsizetype(i)) ? 0 : 1;
        any = any || marked[i];
    }
    if (any)
        removeMarked(marked); // forgets the keys of the rows it drops
    // Only as many kept rows as there are numbers are renamed; any extra numbers are ignored.
    const int rows = std::min(int(m_rows.size()), int(numbers.size()));
    for (int row = 0; row < rows; ++row) {
        Row &kept = m_rows[size_t(row)];
        if (kept.number == numbers.at(row))
            continue;
        // The old key is dropped before the number changes, and the new number is recorded only
        // for rows that carry a key.
        forgetKey(kept);
        kept.number = numbers.at(row);
        if (kept.hasKey)
            m_keyed.insert(kept.number);
    }
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
}

int NumberListModel::findNumber(const QString &number) const
{
    // A linear scan over all rows, using exact, case-sensitive comparison.
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row &r) { return r.number == number; });
    return it == m_rows.end() ? 0 : int(it - m_rows.begin()) + 1;
}

void NumberListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    // Also releases the vector's memory, which matters after a list of a million rows.
    m_rows.shrink_to_fit();
    m_keyed.clear();
    m_statusTexts.clear();
    m_statusIndex.clear();
    // Re-interns the blank text so that index 0 is blank again for later rows.
    internStatus(QString());
    endResetModel();
}

void NumberListModel::stageRow(const QString &number, const QString &count, const QString &status)
{
    // The status is interned at once, so the shared table grows before the row is shown; staged
    // rows never carry a key.
    m_staged.push_back(Row {number, parseCount(count), internStatus(status), false, false});
}

void NumberListModel::commitStagedRows()
{
    if (m_staged.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + int(m_staged.size()) - 1);
    // Into an empty list, the staged vector is swapped in instead of moving rows one by one.
    if (m_rows.empty())
        m_rows.swap(m_staged);
    else
        m_rows.insert(m_rows.end(), std::make_move_iterator(m_staged.begin()), std::make_move_iterator(m_staged.end()));
    endInsertRows();
    // Leaves the staging list empty for the next bulk load.
    m_staged = {};
}

qint32 NumberListModel::parseCount(const QString &text)
{
    bool ok = false;
    // Surrounding blanks are ignored: " 7 " gives 7, while "", "abc" and "-3" all give -1, the
    // blank mark.
    const int value = text.trimmed().toInt(&ok);
    return ok && value >= 0 ? value : -1;
}

quint32 NumberListModel::internStatus(const QString &text)
{
    // Equal texts share one index, so a million rows with a handful of results store only a
    // handful of strings; entries are dropped only by clear().
    const auto it = m_statusIndex.constFind(text);
    if (it != m_statusIndex.constEnd())
        return it.value();
    const quint32 index = quint32(m_statusTexts.size());
    m_statusTexts.append(text);
    m_statusIndex.insert(text, index);
    return index;
}

void NumberListModel::emitRowChanged(int row)
{
    // Covers the three base columns, so the number, count and foreground colour of the row are all
    // repainted.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void NumberListModel::forgetKey(const Row &row)
{
    // Only keyed rows own an entry in m_keyed; a row without a key can share a number with a keyed
    // row, and removing it must not drop that key.
    if (row.hasKey)
        m_keyed.remove(row.number);
}

void NumberListModel::removeMarked(const std::vector<char> &marked)
{
    // Runs of consecutive marked rows, first to last.
    std::vector<std::pair<int, int>> runs;
    // Example: marks 0,1,1,0,1 give the runs (1,2) and (4,4).
    for (int i = 0; i < int(marked.size()); ++i) {
        if (!marked[i])
            continue;
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
    }
    // The reset branch moves the surviving rows forward in one pass, forgetting the keys of the
    // dropped rows, and then trims the vector to the rows kept.
    if (int(runs.size()) > maxRunsForRowRemoval) {
        beginResetModel();
        size_t kept = 0;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (marked[i])
                forgetKey(m_rows[i]);
            else
                m_rows[kept++] = std::move(m_rows[i]);
        }
        m_rows.resize(kept);
        endResetModel();
        return;
    }
    // Last run first, so earlier positions stay valid.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        // Each run is announced, its keys are forgotten, and it is erased as one range.
        beginRemoveRows(QModelIndex(), it->first, it->second);
        for (int i = it->first; i <= it->second; ++i)
            forgetKey(m_rows[i]);
        m_rows.erase(m_rows.begin() + it->first, m_rows.begin() + it->second + 1);
        endRemoveRows();
    }
}
