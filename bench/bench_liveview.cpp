// The live view at ten updates a second with 200 channels that all change on every update:
// the CPU it costs, as a share of one core, for the model alone and for the model with a
// table view repainting what changed in a widget the size of the task tab.
#include "bench.h"

#include "call/channeltablemodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <ctime>

namespace {

constexpr int channels = 200;
constexpr int updates = 300; // 30 s of a running task
constexpr int updateIntervalMs = 100;

// CPU time of this process; the process clock is exact where getrusage may count in ticks.
double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Update n of a running task: every channel has moved on to its next state, and its seconds
// tick since channels start their states at different times.
QVector<ChannelStatus> statusesAt(int n, qint64 nowMs)
{
    static const ChannelActivity cycle[] = {ChannelActivity::Dialling, ChannelActivity::Ringing,
        ChannelActivity::Answered, ChannelActivity::Playing, ChannelActivity::WaitingForKey, ChannelActivity::Idle};
    QVector<ChannelStatus> statuses(channels);
    for (int i = 0; i < channels; ++i) {
        ChannelStatus &s = statuses[i];
        s.channel = i + 1;
        s.number = QStringLiteral("55501%1").arg(i + n / 6, 5, 10, QLatin1Char('0'));
        s.activity = cycle[(n + i) % 6];
        s.sinceMs = nowMs - 1000 * ((n + i) % 7) - 37 * i;
        s.lastResult = (n + i) % 2 ? QStringLiteral("Ring;Connected;Gather Digits5") : QStringLiteral("Busy");
    }
    return statuses;
}

// CPU share of one core for `updates` updates that stand for updates * 100 ms of wall time.
// afterUpdate runs after each update (painting, for the view).
double coreShare(ChannelTableModel &model, const std::function<void()> &afterUpdate)
{
    constexpr qint64 t0 = 1'700'000'000'000;
    // The statuses are made before timing: the task has them, the live view only reads them.
    std::vector<QVector<ChannelStatus>> frames;
    for (int n = 0; n < updates; ++n)
        frames.push_back(statusesAt(n, t0 + qint64(n) * updateIntervalMs));
    model.update(frames.front(), t0);
    afterUpdate();
    const double before = cpuSeconds();
    for (int n = 0; n < updates; ++n) {
        model.update(frames[n], t0 + qint64(n) * updateIntervalMs);
        afterUpdate();
    }
    const double used = cpuSeconds() - before;
    return 100.0 * used / (updates * updateIntervalMs / 1000.0);
}

void liveView()
{
    ChannelTableModel alone;
    const double modelShare = coreShare(alone, [] {});
    report(QStringLiteral("live_view_model_cpu"), modelShare, QStringLiteral("%core"));

    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        report(QStringLiteral("live_view_table_cpu"), -1, QStringLiteral("%core(no_gui)"));
        return;
    }
    // The view as the task tab holds it: a few rows high, the rest behind a scroll bar.
    ChannelTableModel shown;
    QTableView view;
    view.setModel(&shown);
    view.verticalHeader()->setVisible(false);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 4);
    view.horizontalHeader()->setStretchLastSection(true);
    view.resize(380, 120);
    view.show();
    QCoreApplication::processEvents();
    const double viewShare = coreShare(shown, [] { QCoreApplication::processEvents(); });
    report(QStringLiteral("live_view_table_cpu"), viewShare, QStringLiteral("%core"));
    report(QStringLiteral("live_view_table_vs_model"), viewShare / qMax(modelShare, 1e-9), QStringLiteral("x"));

    // A whole-tab view that shows every row it can, repainted in full on each update: the
    // worst a view of this size could cost.
    ChannelTableModel grabbed;
    QTableView full;
    full.setModel(&grabbed);
    full.resize(690, 190);
    full.show();
    const double grabShare = coreShare(grabbed, [&full] { full.grab(); });
    report(QStringLiteral("live_view_full_repaint_cpu"), grabShare, QStringLiteral("%core"));
}

} // namespace

VORALIN_BENCHMARK("live_view", liveView);
