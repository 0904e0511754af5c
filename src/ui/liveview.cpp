#include "ui/liveview.h"

#include "call/channeltablemodel.h"
#include "call/recentcallsmodel.h"
#include "call/tasksummary.h"
#include "common/clock.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>

namespace {

QProgressBar *progressBar(const char *name, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(0, 1); // an empty range would make the bar a busy indicator
    bar->setValue(0);
    bar->setFormat(QStringLiteral("%v / %m"));
    bar->setMaximumHeight(bar->fontMetrics().height() + 4);
    return bar;
}

// A read-only table for the live view. Rows of one fixed height and columns that never size to
// their contents: an update then costs a repaint of the changed cells and nothing more. It takes
// the height it is given and asks for none: the tab keeps its height and the number list above
// keeps its rows.
QTableView *compactTable(QAbstractItemModel *model, const char *name, QWidget *parent)
{
    auto *table = new QTableView(parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setModel(model);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return table;
}

void showProgress(QProgressBar *bar, int done, int planned)
{
    const int maximum = qMax(1, planned);
    if (bar->maximum() != maximum)
        bar->setMaximum(maximum);
    bar->setValue(qBound(0, done, maximum));
}

} // namespace

LiveView::LiveView(QWidget *parent)
    : QWidget(parent)
    , m_model(new ChannelTableModel(this))
    , m_recentModel(new RecentCallsModel(this))
{
    setObjectName(QStringLiteral("liveView"));
    m_passBar = progressBar("pbPass", this);
    m_taskBar = progressBar("pbTask", this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lbLiveSummary"));
    m_summary->setWordWrap(true);
    m_summary->setText(taskSummaryLine(TaskSummary {}));

    m_table = compactTable(m_model, "tvChannels", this);
    QHeaderView *columns = m_table->horizontalHeader();
    const QFontMetrics metrics = m_table->fontMetrics();
    const int padding = metrics.horizontalAdvance(QStringLiteral("  "));
    columns->resizeSection(
        ChannelTableModel::ChannelColumn, metrics.horizontalAdvance(QStringLiteral("000")) + padding);
    columns->resizeSection(
        ChannelTableModel::NumberColumn, metrics.horizontalAdvance(QStringLiteral("00000000000")) + padding);
    columns->resizeSection(
        ChannelTableModel::StateColumn, metrics.horizontalAdvance(QStringLiteral("waiting for a key")) + padding);
    columns->resizeSection(
        ChannelTableModel::SecondsColumn, metrics.horizontalAdvance(QStringLiteral("Secs")) + padding);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel(QStringLiteral("Pass"), this), 0, 0);
    grid->addWidget(m_passBar, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Task"), this), 0, 2);
    grid->addWidget(m_taskBar, 0, 3);
    grid->addWidget(m_summary, 1, 0, 1, 4);
    grid->addWidget(m_table, 2, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(2, 1);

    // Shown only while a shared campaign runs; the view is otherwise as it always was.
    m_recentTable = compactTable(m_recentModel, "tvRecentCalls", this);
    m_recentTable->horizontalHeader()->resizeSection(
        RecentCallsModel::NumberColumn, metrics.horizontalAdvance(QStringLiteral("00000000000")) + padding);
    m_recentTable->horizontalHeader()->resizeSection(
        RecentCallsModel::ResultColumn, metrics.horizontalAdvance(QStringLiteral("Connected;Key 1")) + padding);
    m_recentTable->hide();
    grid->addWidget(m_recentTable, 3, 0, 1, 4);
}

LiveView::~LiveView() = default;

void LiveView::setSource(Clock &clock, Source source)
{
    m_source = std::move(source);
    m_timer = clock.createTimer();
    connect(m_timer.get(), &ClockTimer::timeout, this, &LiveView::refresh);
}

void LiveView::setRunning(bool running)
{
    if (!m_timer || running == m_timer->isActive())
        return;
    if (running) {
        refresh();
        m_timer->start(refreshMs);
    } else {
        m_timer->stop();
        refresh();
    }
}

bool LiveView::isRunning() const
{
    return m_timer && m_timer->isActive();
}

void LiveView::refresh()
{
    if (!m_source)
        return;
    const LiveSnapshot snapshot = m_source();
    m_model->update(snapshot.channels, snapshot.nowMs);
    const TaskSummary summary = TaskSummary::of(snapshot.tally, snapshot.nowMs);
    showProgress(m_passBar, summary.passDone, summary.passPlanned);
    showProgress(m_taskBar, summary.taskDone, summary.taskPlanned);
    if (m_recentTable->isHidden() == snapshot.recentCalls.has_value()) {
        // An empty row with a stretch would still take room: the stretch goes with the table.
        m_recentTable->setVisible(snapshot.recentCalls.has_value());
        static_cast<QGridLayout *>(layout())->setRowStretch(3, snapshot.recentCalls ? 1 : 0);
    }
    if (snapshot.recentCalls)
        m_recentModel->update(*snapshot.recentCalls);
    const QString line = taskSummaryLine(summary);
    if (m_summary->text() != line) // setText relays out the label even for the same text
        m_summary->setText(line);
}
