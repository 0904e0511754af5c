#pragma once

#include "call/channelstatus.h"

#include <QAbstractTableModel>
#include <QVector>

// The channels of a running task as table rows: channel, number, state, seconds in that
// state, last result. update() is called about ten times a second; it changes the rows in
// place and tells the view only about the cells whose shown text changed, so a view with a
// few hundred channels repaints only what moved.
class ChannelTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ChannelColumn, NumberColumn, StateColumn, SecondsColumn, ResultColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // nowMs is on the same clock as ChannelStatus::sinceMs.
    void update(const QVector<ChannelStatus> &statuses, qint64 nowMs);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // What one row shows; compared field by field to find the cells that changed.
    struct Row
    {
        int channel = 0;
        QString number;
        ChannelActivity activity = ChannelActivity::Idle;
        QString failure;     // the state cell's tool tip
        qint64 seconds = -1; // in the activity; -1 when its start is not known
        QString lastResult;
    };
    static Row rowFor(const ChannelStatus &status, qint64 nowMs);
    // Emits dataChanged for each run of adjacent changed cells of row.
    void announceChanges(int row, const Row &before, const Row &after);

    QVector<Row> m_rows;
};
