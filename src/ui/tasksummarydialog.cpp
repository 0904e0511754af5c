/*
 * Builds a non-modal summary from a TaskReport: a selectable line "Task <id>: <report text>" above
 * a bar chart made by outcomeChart, with a single Close button.
 */
#include "ui/tasksummarydialog.h"

#include "ui/outcomechart.h"

#include <QChartView>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

TaskSummaryDialog::TaskSummaryDialog(const TaskReport &report, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgTaskSummary"));
    setWindowTitle(QStringLiteral("Task summary"));
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(QStringLiteral("Task %1: %2").arg(report.taskId, report.text()), this);
    text->setObjectName(QStringLiteral("lbSummary"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    auto *chart = new QChartView(outcomeChart(report), this);
    chart->setObjectName(QStringLiteral("chartOutcomes"));
    chart->setRenderHint(QPainter::Antialiasing);
    // The chart never shrinks below 560 x 300 pixels.
    chart->setMinimumSize(560, 300);
    layout->addWidget(chart);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close emits rejected, which closes the dialog; the WA_DeleteOnClose that TaskPanel sets then
    // deletes it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
