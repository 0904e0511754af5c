#pragma once

#include "call/taskreport.h"

#include <QDialog>

// The summary shown once a task completes, stops or pauses: the counts by outcome, the time
// it took and its rate, over a bar chart. Not modal: the task's own message comes first and
// the window stays usable.
class TaskSummaryDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TaskSummaryDialog(const TaskReport &report, QWidget *parent = nullptr);
};
