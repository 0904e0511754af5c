// The summary after a task: its figures in words and one bar an outcome.
#include "ui/tasksummarydialog.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QTest>

class TestTaskSummaryDialog : public QObject
{
    Q_OBJECT
private slots:
    void barsFollowTheCounts()
    {
        // 4 + 1 + 2 + 3 = 10 calls over 60 seconds, which gives 600 calls/h. "Ring; Connected"
        // must count as Answered, and the row ending in "Gather Digits1" as Key pressed.
        const TaskReport report = TaskReport::of("20240301090000",
            {{"Ring; Connected", 4}, {"Ring; Connected; Gather Digits1", 1}, {"Busy", 2}, {"Unknown", 3}}, 60);
        TaskSummaryDialog dialog(report);
        const QString text = dialog.findChild<QLabel *>("lbSummary")->text();
        QVERIFY2(text.startsWith("Task 20240301090000: 10 calls in 0:01:00, 600 calls/h: Answered 4, Key pressed 1, "
                                 "Busy 2"),
            qPrintable(text));
        const QChart *chart = dialog.findChild<QChartView *>("chartOutcomes")->chart();
        const auto *series = qobject_cast<QBarSeries *>(chart->series().value(0));
        QVERIFY(series);
        const QBarSet *bars = series->barSets().value(0);
        // There is one bar for each outcome, in outcome order, and each bar is as high as that
        // outcome's count in the report.
        QCOMPARE(bars->count(), int(TaskReport::OutcomeCount));
        for (int o = 0; o < TaskReport::OutcomeCount; ++o)
            QCOMPARE(int(bars->at(o)), report.counts[o]);
    }
};

QTEST_MAIN(TestTaskSummaryDialog)
#include "tst_tasksummarydialog.moc"
