/*
 * Holds the recent calls of a shared campaign and replaces them with a model reset only when the
 * new list differs from the one shown in number, result, workstation or end time; data() gives the
 * first three as text and tool tips.
 */
#include "call/recentcallsmodel.h"

namespace {

bool sameCalls(const QVector<RecentCall> &a, const QVector<RecentCall> &b)
{
    // Order counts: the same calls in another order are a change and reset the view.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].number != b[i].number || a[i].result != b[i].result || a[i].workstation != b[i].workstation
            || a[i].endTime != b[i].endTime)
            return false;
    return true;
}

} // namespace

void RecentCallsModel::update(const QVector<RecentCall> &calls)
{
    // The view is asked ten times a second; most of those times nothing new was logged.
    if (sameCalls(calls, m_calls))
        return;
    // A reset rather than row-by-row signals, so views reread every row.
    beginResetModel();
    m_calls = calls;
    endResetModel();
}

int RecentCallsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_calls.size());
}

int RecentCallsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RecentCallsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_calls.size())
        return {};
    const RecentCall &call = m_calls[index.row()];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case NumberColumn:
            return call.number;
        case ResultColumn:
            return call.result;
        case WorkstationColumn:
            return call.workstation;
        }
    }
    // The default workstation name (host and data folder) is long; the tool tip has all of it.
    if (role == Qt::ToolTipRole && index.column() != NumberColumn)
        return index.column() == ResultColumn ? call.result : call.workstation;
    return {};
}

QVariant RecentCallsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NumberColumn:
        return QStringLiteral("Number");
    case ResultColumn:
        return QStringLiteral("Result");
    case WorkstationColumn:
        return QStringLiteral("Workstation");
    }
    return {};
}
