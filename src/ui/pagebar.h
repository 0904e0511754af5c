#pragma once

#include <QString>
#include <Qt>

#include <functional>

class PagedListModel;
class PagedQuery;
class QLabel;
class QTableView;
class QWidget;

// Paging and sorting shared by the paged list windows (history, Do-Not-Call).

// The zero-based page a page-bar key ("top", "previous", "next", "bottom") leads to from
// current, kept within the pageCount pages.
int pageForKey(const QString &key, int current, int pageCount);

// Moves query to the page a page-bar key leads to; true when it now holds another page, which
// the window then shows. A query without rows ignores the bar.
bool turnPage(PagedQuery &query, const QString &key);

// The tool tips (and texts) of the four page buttons, which each window words its own way.
struct PageBarTips
{
    const char *top;
    const char *previous;
    const char *next;
    const char *bottom;
};

// The page bar along a window's foot: a tool bar "tbPage" of four icon buttons, their actions
// named by their keys ("top", "previous", "next", "bottom") and each calling onKey with its
// key, then the label "lbPage" beside it, returned in *label.
QWidget *buildPageBar(
    QWidget *parent, const PageBarTips &tips, const std::function<void(const QString &key)> &onKey, QLabel **label);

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
