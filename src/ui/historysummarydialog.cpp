/*
 * Lists each task's call outcomes in a table, and draws a chart of the selected task's outcomes
 * hour by hour, with export of both to CSV or PNG files. load fills m_tasks and the table row for
 * row, so a table row number indexes m_tasks directly. Moving the current cell calls showHours,
 * which refills m_hours and replaces the chart. The exports read m_tasks and m_hours as they
 * stand, so the hours file and picture follow the selected task. Read and write failures go to the
 * context's warn hook, when one is set, and do not close the window.
 */
#include "ui/historysummarydialog.h"

#include "common/clock.h"
#include "storage/taskhistoryquery.h"
#include "ui/outcomechart.h"

#include <QChartView>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

HistorySummaryDialog::HistorySummaryDialog(Context context, QWidget *parent)
    : QDialog(parent)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("HistorySummary"));
    setWindowTitle(QStringLiteral("Summary"));
    setSizeGripEnabled(true);

    // The column count comes from the CSV heading, so the table and the summary file share their
    // columns.
    const QStringList heading = TaskReport::csvHeading();
    m_table = new QTableWidget(0, int(heading.size()), this);
    m_table->setObjectName(QStringLiteral("tblSummary"));
    m_table->setHorizontalHeaderLabels(heading);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_chartView = new QChartView(this);
    m_chartView->setObjectName(QStringLiteral("chartHours"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(260);

    auto *exportCsvButton = new QPushButton(QStringLiteral("Export CSV"), this);
    exportCsvButton->setObjectName(QStringLiteral("cmdExportCsv"));
    auto *exportPngButton = new QPushButton(QStringLiteral("Export PNG"), this);
    exportPngButton->setObjectName(QStringLiteral("cmdExportPng"));
    auto *closeButton = new QPushButton(QStringLiteral("Close"), this);
    // None of the buttons is auto-default, so Return does not start an export.
    for (QPushButton *button : {exportCsvButton, exportPngButton, closeButton})
        button->setAutoDefault(false);
    connect(exportCsvButton, &QPushButton::clicked, this, [this] { exportCsv(); });
    connect(exportPngButton, &QPushButton::clicked, this, [this] { exportPng(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(exportCsvButton);
    buttons->addWidget(exportPngButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_chartView, 1);
    layout->addLayout(buttons);
    resize(900, 620);

    // This is connected before load, so the selection load makes already drives the chart. The
    // lambda uses only the new row.
    connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row) { showHours(row); });
    load();
}

void HistorySummaryDialog::load()
{
    QList<TaskResults> results;
    QString error;
    // A failed read is reported, but the table is still rebuilt from whatever came back, which may
    // be nothing.
    if (!readResultsByTask(m_context.connection, &results, &error) && m_context.warn)
        m_context.warn(error);
    m_tasks.clear();
    for (const TaskResults &task : results)
        m_tasks.append(TaskReport::of(task.taskId, task.resultCounts, task.durationSeconds()));
    m_table->setRowCount(int(m_tasks.size()));
    for (int row = 0; row < m_tasks.size(); ++row) {
        const QStringList fields = m_tasks.at(row).csvRow();
        for (int column = 0; column < fields.size(); ++column) {
            auto *item = new QTableWidgetItem(fields.at(column));
            // Column 0 holds the task id; the other columns are numbers and are right-aligned.
            if (column > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(row, column, item);
        }
    }
    // The latest task is the one usually asked about.
    selectTask(int(m_tasks.size()) - 1);
}

void HistorySummaryDialog::selectTask(int row)
{
    // An empty table arrives here with -1 and still clears the chart through showHours.
    if (row < 0 || row >= m_tasks.size()) {
        showHours(-1);
        return;
    }
    m_table->setCurrentCell(row, 0);
    showHours(row);
}

void HistorySummaryDialog::showHours(int row)
{
    // m_hours is cleared first, so an invalid row or a failed read leaves an empty chart and an
    // empty hours export.
    m_hours.clear();
    if (row >= 0 && row < m_tasks.size()) {
        QList<QPair<QString, QHash<QString, int>>> hours;
        QString error;
        const QString taskId = m_tasks.at(row).taskId;
        if (!readResultsByHour(m_context.connection, taskId, &hours, &error) && m_context.warn)
            m_context.warn(error);
        for (const auto &hour : hours)
            m_hours.append({hour.first, TaskReport::of(taskId, hour.second, 0)});
    }
    // The view owns the chart it is given and lets go of the one before, which is ours to free.
    QChart *old = m_chartView->chart();
    m_chartView->setChart(outcomesPerHourChart(m_hours));
    // The old chart is deleted only after the new one is set, so the view never holds a freed
    // chart.
    delete old;
}

QString HistorySummaryDialog::csvLine(const QStringList &fields)
{
    QStringList quoted;
    for (QString field : fields) {
        // A field containing a comma, quote or line break is wrapped in quotes with inner quotes
        // doubled: a,b becomes "a,b" and say "hi" becomes "say ""hi""". Other fields are written
        // as they are. The loop edits a copy of each field.
        if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r'))
            field = u'"' + field.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
        quoted << field;
    }
    return quoted.join(u',');
}

QString HistorySummaryDialog::exportPath(const QString &what, const QString &extension) const
{
    // The system time is used when no clock is given. Names take the form
    // summary-yyyyMMdd-HHmmss.csv inside the export folder.
    const QDateTime when = m_context.clock ? m_context.clock->currentDateTime() : QDateTime::currentDateTime();
    return QDir(m_context.exportFolder)
        .filePath(QStringLiteral("%1-%2.%3").arg(what, when.toString(QStringLiteral("yyyyMMdd-HHmmss")), extension));
}

bool HistorySummaryDialog::writeText(const QString &path, const QStringList &lines)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no half-written file.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        for (const QString &line : lines)
            file.write(line.toUtf8() + "\r\n");
        if (file.commit())
            return true;
    }
    if (m_context.warn)
        m_context.warn(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return false;
}

QStringList HistorySummaryDialog::exportCsv()
{
    QStringList summary {csvLine(TaskReport::csvHeading())};
    for (const TaskReport &task : m_tasks)
        summary << csvLine(task.csvRow());
    QStringList hourHeading = TaskReport::csvHeading();
    hourHeading[0] = QStringLiteral("Hour");
    // Hours carry no duration of their own: the calls and outcomes only.
    hourHeading = hourHeading.mid(0, TaskReport::OutcomeCount + 2);
    QStringList hours {csvLine(hourHeading)};
    for (const auto &hour : m_hours) {
        // Each row is cut to the same width as the heading, and its first field is replaced by the
        // hour label.
        QStringList row = hour.second.csvRow().mid(0, TaskReport::OutcomeCount + 2);
        row[0] = hour.first;
        hours << csvLine(row);
    }
    const QString summaryPath = exportPath(QStringLiteral("summary"), QStringLiteral("csv"));
    const QString hoursPath = exportPath(QStringLiteral("hours"), QStringLiteral("csv"));
    // If the summary file fails, the hours file is not tried. Either failure returns an empty list
    // after the warning.
    if (!writeText(summaryPath, summary) || !writeText(hoursPath, hours))
        return {};
    // Only the summary file is opened, but both paths are returned.
    if (m_context.openFile)
        m_context.openFile(summaryPath);
    return {summaryPath, hoursPath};
}

QStringList HistorySummaryDialog::exportPng()
{
    const QString summaryPath = exportPath(QStringLiteral("summary"), QStringLiteral("png"));
    const QString hoursPath = exportPath(QStringLiteral("hours"), QStringLiteral("png"));
    // Drawn at the widgets' own size, laid out even when the window was never shown.
    if (!isVisible())
        layout()->activate();
    for (const auto &[widget, path] :
        {std::pair<QWidget *, QString> {m_table, summaryPath}, {m_chartView, hoursPath}}) {
        // grab renders the widget at its current size. The first picture that cannot be saved ends
        // the export with an empty result.
        if (!widget->grab().save(path, "PNG")) {
            if (m_context.warn)
                m_context.warn(QStringLiteral("%1: the picture cannot be written").arg(path));
            return {};
        }
    }
    if (m_context.openFile)
        m_context.openFile(summaryPath);
    return {summaryPath, hoursPath};
}
