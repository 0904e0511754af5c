#pragma once

#include <QString>
#include <Qt>

class PagedListModel;
class QTableView;

// Paging and sorting shared by the paged list windows (history, Do-Not-Call).

// The zero-based page a page-bar key ("top", "previous", "next", "bottom") leads to from
// current, kept within the pageCount pages.
int pageForKey(const QString &key, int current, int pageCount);

// The column-header sort: a click on a new column sorts it ascending, a second click on the
// same column reverses the order.
struct PageSort
{
    int column = -1;
    Qt::SortOrder order = Qt::AscendingOrder;

    void click(int clicked)
    {
        if (clicked == column) {
            order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        } else {
            column = clicked;
            order = Qt::AscendingOrder;
        }
    }
};

// Sorts the page shown in the order chosen and marks it on the header; nothing before the
// first click. A new page keeps the order chosen.
void applyPageSort(const PageSort &sort, PagedListModel &model, QTableView &view);
