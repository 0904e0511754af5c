#include "ui/pagebar.h"

#include "ui/pagedlistmodel.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>

int pageForKey(const QString &key, int current, int pageCount)
{
    const QString name = key.toLower();
    const int last = std::max(0, pageCount - 1);
    if (name == QLatin1String("previous"))
        return std::max(current - 1, 0);
    if (name == QLatin1String("next"))
        return std::min(current + 1, last);
    if (name == QLatin1String("bottom"))
        return last;
    return 0;
}

void applyPageSort(const PageSort &sort, PagedListModel &model, QTableView &view)
{
    if (sort.column < 0 || sort.column >= model.columnCount())
        return;
    model.sort(sort.column, sort.order);
    view.horizontalHeader()->setSortIndicatorShown(true);
    view.horizontalHeader()->setSortIndicator(sort.column, sort.order);
}
