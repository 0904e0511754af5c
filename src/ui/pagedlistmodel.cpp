/*
 * Holds one page of rows as display texts for a table view. setRows and setRecords replace the
 * whole page inside a model reset, while data and headerData serve the texts and captions. sort
 * reorders the rows in place and moves persistent indexes with them. The column count comes from
 * the keys, not the rows, so a short row shows empty cells.
 */
#include "ui/pagedlistmodel.h"

#include <algorithm>
#include <numeric>
#include <vector>

PagedListModel::PagedListModel(QStringList keys, QStringList captions, QObject *parent)
    : QAbstractTableModel(parent)
    , m_keys(std::move(keys))
    , m_captions(std::move(captions))
{}

void PagedListModel::setRows(QList<QStringList> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void PagedListModel::setRecords(const QList<QSqlRecord> &records, const QStringList &fields)
{
    QList<QStringList> rows;
    rows.reserve(records.size());
    for (const QSqlRecord &record : records) {
        QStringList texts;
        texts.reserve(fields.size());
        for (const QString &field : fields) {
            const int index = record.indexOf(field);
            // A field missing from the record (indexOf gives -1) and a SQL NULL both become an
            // empty text, so each row has one text per requested field.
            texts << (index < 0 || record.isNull(index) ? QString() : record.value(index).toString());
        }
        rows << texts;
    }
    setRows(std::move(rows));
}

QString PagedListModel::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    // value() gives an empty text for a column past the end of this row.
    return m_rows.at(row).value(column);
}

int PagedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PagedListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_keys.size());
}

QVariant PagedListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return {};
    return text(index.row(), index.column());
}

QVariant PagedListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_captions.size())
        return {};
    return m_captions.at(section);
}

void PagedListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= m_keys.size())
        return;
    // oldRowAt starts as 0..n-1 and after sorting holds, at each new position, the old row that
    // moves there; stable_sort keeps rows whose texts compare equal ignoring case in their
    // previous order.
    std::vector<int> oldRowAt(m_rows.size());
    std::iota(oldRowAt.begin(), oldRowAt.end(), 0);
    std::stable_sort(oldRowAt.begin(), oldRowAt.end(), [&](int a, int b) {
        const int c = m_rows.at(a).value(column).compare(m_rows.at(b).value(column), Qt::CaseInsensitive);
        // Descending tests c > 0 instead of negating c < 0, so equal texts compare false both ways
        // and keep their order.
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(m_rows.size());
    QList<QStringList> sorted;
    sorted.reserve(m_rows.size());
    for (int newRow = 0; newRow < int(oldRowAt.size()); ++newRow) {
        // newRowOf inverts the permutation: with oldRowAt = [2, 0, 1], old row 2 goes to 0, row 0
        // to 1 and row 1 to 2.
        newRowOf[oldRowAt[newRow]] = newRow;
        sorted << m_rows.at(oldRowAt[newRow]);
    }
    m_rows = std::move(sorted);
    // Persistent indexes such as the selection and current cell are moved to their rows' new
    // places between the two layout signals, so views keep the same rows selected after a sort.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex &index : before)
        after << this->index(newRowOf[index.row()], index.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
