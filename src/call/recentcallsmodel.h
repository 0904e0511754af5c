#pragma once

#include "storage/campaignrecentcalls.h"

#include <QAbstractTableModel>
#include <QVector>

// The last calls of a shared campaign as table rows, newest first: number, result and the
// workstation that made the call. A handful of rows, replaced whole when they change.
class RecentCallsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NumberColumn, ResultColumn, WorkstationColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void update(const QVector<RecentCall> &calls);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<RecentCall> m_calls;
};
