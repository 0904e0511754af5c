#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSqlRecord>
#include <QStringList>

// The rows of one page of a paged list window, as the texts they show. Sorting orders the
// page itself by the shown texts (a query's other pages are not involved); equal texts keep
// their order.
class PagedListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // One key (the field a column shows) and one caption per column.
    PagedListModel(QStringList keys, QStringList captions, QObject *parent = nullptr);

    const QStringList &keys() const { return m_keys; }
    // Each row holds one text per column.
    void setRows(QList<QStringList> rows);
    // One row per record: the text of each of fields in turn (one per column), a null or
    // missing field as an empty text.
    void setRecords(const QList<QSqlRecord> &records, const QStringList &fields);
    QString text(int row, int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    QStringList m_keys;
    QStringList m_captions;
    QList<QStringList> m_rows;
};
