/*
 * Keeps one Row per channel status. On each update it overwrites the rows both lists share,
 * compares each field with its old value and emits dataChanged only over runs of changed columns,
 * then inserts or removes trailing rows to match the new count. Seconds are stored whole, so an
 * unchanged activity changes its cell once a second. data() serves display text, tool tips for the
 * state and result cells, and right alignment for the numeric columns.
 */
#include "call/channeltablemodel.h"

#include <utility>

void ChannelTableModel::update(const QVector<ChannelStatus> &statuses, qint64 nowMs)
{
    // Rows present in both lists are updated in place: with 5 rows shown and 3 statuses, rows 0 to
    // 2 are compared and rows 3 and 4 are removed below.
    const int kept = int(qMin(statuses.size(), m_rows.size()));
    for (int row = 0; row < kept; ++row) {
        Row next = rowFor(statuses[row], nowMs);
        // std::exchange stores the new row and hands back the old one, so the comparison sees
        // both.
        const Row before = std::exchange(m_rows[row], std::move(next));
        announceChanges(row, before, m_rows[row]);
    }
    if (statuses.size() > m_rows.size()) {
        // The view is told before the rows appear; the range runs from the old size to the new
        // size minus one.
        beginInsertRows({}, int(m_rows.size()), int(statuses.size()) - 1);
        for (qsizetype row = m_rows.size(); row < statuses.size(); ++row)
            m_rows.append(rowFor(statuses[row], nowMs));
        endInsertRows();
    } else if (statuses.size() < m_rows.size()) {
        beginRemoveRows({}, int(statuses.size()), int(m_rows.size()) - 1);
        m_rows.resize(statuses.size());
        endRemoveRows();
    }
}

ChannelTableModel::Row ChannelTableModel::rowFor(const ChannelStatus &status, qint64 nowMs)
{
    Row row;
    row.channel = status.channel;
    row.number = status.number;
    row.activity = status.activity;
    row.failure = status.failure;
    // Whole seconds: the cell changes once a second, not on every update. A status without
    // a start time shows no seconds rather than the time since the epoch.
    row.seconds = status.sinceMs > 0 ? qMax<qint64>(0, nowMs - status.sinceMs) / 1000 : -1;
    row.lastResult = status.lastResult;
    return row;
}

void ChannelTableModel::announceChanges(int row, const Row &before, const Row &after)
{
    // Indexed by Column, so the order must match the enum; the state cell also counts a changed
    // failure because that is its tool tip.
    const bool changed[ColumnCount] = {
        before.channel != after.channel,
        before.number != after.number,
        before.activity != after.activity || before.failure != after.failure,
        before.seconds != after.seconds,
        before.lastResult != after.lastResult,
    };
    // Changed flags {F,T,T,F,T} give two signals, columns 1 to 2 and 4 to 4; setting first to last
    // lets the loop's increment step past the run.
    for (int first = 0; first < ColumnCount; ++first) {
        if (!changed[first])
            continue;
        int last = first;
        while (last + 1 < ColumnCount && changed[last + 1])
            ++last;
        emit dataChanged(index(row, first), index(row, last), {Qt::DisplayRole, Qt::ToolTipRole});
        first = last;
    }
}

int ChannelTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ChannelTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ChannelTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ChannelColumn:
            return row.channel;
        case NumberColumn:
            return row.number;
        case StateColumn:
            return channelActivityText(row.activity);
        case SecondsColumn:
            // A row with no start time (-1) gives an empty QVariant, so the cell is blank.
            return row.seconds >= 0 ? QVariant(row.seconds) : QVariant();
        case ResultColumn:
            return row.lastResult;
        }
    }
    // The narrow cells may cut their text short; the tool tip has all of it.
    if (role == Qt::ToolTipRole && index.column() == StateColumn && !row.failure.isEmpty())
        return row.failure;
    if (role == Qt::ToolTipRole && index.column() == ResultColumn && !row.lastResult.isEmpty())
        return row.lastResult;
    if (role == Qt::TextAlignmentRole && (index.column() == ChannelColumn || index.column() == SecondsColumn))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ChannelTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ChannelColumn:
        return QStringLiteral("Ch");
    case NumberColumn:
        return QStringLiteral("Number");
    case StateColumn:
        return QStringLiteral("State");
    case SecondsColumn:
        return QStringLiteral("Secs");
    case ResultColumn:
        return QStringLiteral("Last Result");
    }
    return {};
}
