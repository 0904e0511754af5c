#pragma once

#include "call/taskreport.h"

#include <QList>
#include <QPair>

class QChart;

// Bar charts of call outcomes: one bar an outcome for a task, or, for the calls of a task
// hour by hour, one group of bars an hour. The caller owns the chart.
QChart *outcomeChart(const TaskReport &report);
QChart *outcomesPerHourChart(const QList<QPair<QString, TaskReport>> &hours);
