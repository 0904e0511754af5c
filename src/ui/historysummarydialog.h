#pragma once

#include "call/taskreport.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QStringList>

#include <functional>

class Clock;
class QChartView;
class QTableWidget;

// The history's summary view: one row per task of the call log with its calls by outcome,
// time and rate, and under it the selected task's outcomes hour by hour. Both export to CSV
// (comma-separated, quoted where needed) and PNG in the export folder.
class HistorySummaryDialog : public QDialog
{
    Q_OBJECT
public:
    struct Context
    {
        QSqlDatabase connection;
        QString exportFolder;
        const Clock *clock = nullptr;                      // names the export files
        std::function<void(const QString &path)> openFile; // the summary file once written
        std::function<void(const QString &text)> warn;     // a log or file that failed
    };

    explicit HistorySummaryDialog(Context context, QWidget *parent = nullptr);

    const QList<TaskReport> &tasks() const { return m_tasks; }
    // The selected task's hours, as the chart shows them.
    const QList<QPair<QString, TaskReport>> &hours() const { return m_hours; }
    void selectTask(int row);

    // Write the tasks and the selected task's hours; the paths written, summary first, or
    // none when a file could not be written (warn says which and why).
    QStringList exportCsv();
    QStringList exportPng();

    // One CSV line (without its line end): fields with a comma, a quote or a line end quoted.
    static QString csvLine(const QStringList &fields);

private:
    void load();
    void showHours(int row);
    QString exportPath(const QString &what, const QString &extension) const;
    bool writeText(const QString &path, const QStringList &lines);

    Context m_context;
    QList<TaskReport> m_tasks;
    QList<QPair<QString, TaskReport>> m_hours;
    QTableWidget *m_table = nullptr;
    QChartView *m_chartView = nullptr;
};
