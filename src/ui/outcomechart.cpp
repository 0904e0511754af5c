/*
 * Builds bar charts of call outcomes from task reports. outcomeChart draws one bar per outcome
 * from a single report's counts. outcomesPerHourChart stacks every outcome's count into one column
 * per hour, taken from that hour's report. Both use addAxes, which puts category labels along the
 * bottom and a whole-number count scale on the left, sized to the tallest bar or column. Each
 * series and axis is created with the chart as parent or added to it.
 */
#include "ui/outcomechart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QStackedBarSeries>
#include <QValueAxis>

namespace {

// Labels come in outcome order, so the ith label names counts[i] in every bar set.
QStringList outcomeNames()
{
    QStringList names;
    for (int o = 0; o < TaskReport::OutcomeCount; ++o)
        names << TaskReport::outcomeName(TaskReport::Outcome(o));
    return names;
}

void addAxes(QChart *chart, QAbstractBarSeries *series, const QStringList &categories, int highest)
{
    auto *x = new QBarCategoryAxis(chart);
    x->append(categories);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis(chart);
    // The top of the scale is at least 1, so a chart with no calls still gets a usable 0 to 1
    // range rather than 0 to 0.
    y->setRange(0, qMax(1, highest));
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
}

} // namespace

QChart *outcomeChart(const TaskReport &report)
{
    auto *chart = new QChart;
    auto *set = new QBarSet(QStringLiteral("Calls"));
    int highest = 0;
    for (int o = 0; o < TaskReport::OutcomeCount; ++o) {
        *set << report.counts[o];
        highest = qMax(highest, report.counts[o]);
    }
    auto *series = new QBarSeries(chart);
    series->append(set);
    chart->addSeries(series);
    addAxes(chart, series, outcomeNames(), highest);
    chart->legend()->hide();
    chart->setTitle(QStringLiteral("Calls by outcome"));
    return chart;
}

QChart *outcomesPerHourChart(const QList<QPair<QString, TaskReport>> &hours)
{
    auto *chart = new QChart;
    auto *series = new QStackedBarSeries(chart);
    QStringList categories;
    int highest = 0;
    for (const auto &hour : hours) {
        categories << hour.first;
        // The tallest column is the hour's total because the stacked sets add up; for example, an
        // hour with 3, 0 and 2 calls per outcome needs a scale up to 5.
        highest = qMax(highest, hour.second.total());
    }
    for (int o = 0; o < TaskReport::OutcomeCount; ++o) {
        auto *set = new QBarSet(TaskReport::outcomeName(TaskReport::Outcome(o)));
        for (const auto &hour : hours)
            *set << hour.second.counts[o];
        series->append(set);
    }
    chart->addSeries(series);
    addAxes(chart, series, categories, highest);
    chart->setTitle(QStringLiteral("Outcomes per hour"));
    return chart;
}
