/*
 * Helps the paged list windows page and sort. pageForKey maps a page-bar key to a zero-based page
 * and turnPage moves a PagedQuery there. buildPageBar makes the tool bar whose four buttons pass
 * those same keys to the window's callback. applyPageSort reapplies the column sort the operator
 * chose to the page the model holds.
 */
#include "ui/pagebar.h"

#include "storage/pagedquery.h"
#include "ui/pagedlistmodel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <QToolBar>

#include <algorithm>

int pageForKey(const QString &key, int current, int pageCount)
{
    const QString name = key.toLower();
    // last stays 0 when there are no pages, so a page count of 0 never leads to page -1.
    const int last = std::max(0, pageCount - 1);
    if (name == QLatin1String("previous"))
        return std::max(current - 1, 0);
    if (name == QLatin1String("next"))
        return std::min(current + 1, last);
    if (name == QLatin1String("bottom"))
        return last;
    // Keys are matched ignoring case; "top" and any unknown key lead to the first page.
    return 0;
}

bool turnPage(PagedQuery &query, const QString &key)
{
    if (query.rowCount() == 0)
        return false;
    const int target = pageForKey(key, query.currentPage(), query.pageCount());
    // showPage is tried only when the target differs from the current page, so Next on the last
    // page returns false without reloading.
    return target != query.currentPage() && query.showPage(target);
}

QWidget *buildPageBar(
    QWidget *parent, const PageBarTips &tips, const std::function<void(const QString &key)> &onKey, QLabel **label)
{
    auto *area = new QWidget(parent);
    auto *layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(area);
    bar->setObjectName(QStringLiteral("tbPage"));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const struct
    {
        const char *key, *tip;
        QStyle::StandardPixmap icon;
    } buttons[] = {
        {"top", tips.top, QStyle::SP_MediaSkipBackward},
        {"previous", tips.previous, QStyle::SP_MediaSeekBackward},
        {"next", tips.next, QStyle::SP_MediaSeekForward},
        {"bottom", tips.bottom, QStyle::SP_MediaSkipForward},
    };
    for (const auto &button : buttons) {
        QAction *action = bar->addAction(parent->style()->standardIcon(button.icon), QString::fromLatin1(button.tip));
        const QString key = QString::fromLatin1(button.key);
        action->setObjectName(key);
        action->setToolTip(QString::fromLatin1(button.tip));
        // The lambda copies onKey and key, so it outlives this function and the local buttons
        // array; area as context drops the connection when the bar is destroyed.
        QObject::connect(action, &QAction::triggered, area, [onKey, key] { onKey(key); });
    }
    layout->addWidget(bar);
    *label = new QLabel(area);
    (*label)->setObjectName(QStringLiteral("lbPage"));
    layout->addWidget(*label, 1);
    return area;
}

void applyPageSort(const PageSort &sort, PagedListModel &model, QTableView &view)
{
    // A column of -1 (no header clicked yet) or one beyond the model's columns leaves the page and
    // the header indicator untouched.
    if (sort.column < 0 || sort.column >= model.columnCount())
        return;
    model.sort(sort.column, sort.order);
    view.horizontalHeader()->setSortIndicatorShown(true);
    view.horizontalHeader()->setSortIndicator(sort.column, sort.order);
}
