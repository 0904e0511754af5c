// A whole call task on the simulated line in virtual time: how fast the engine, the line and
// the detector get through a big list, and whether memory stays flat while they do.
#include "bench.h"

#include "app/startup.h"
#include "call/calllifecycle.h"
#include "call/callstation.h"
#include "common/clock.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <vector>

namespace {

double currentRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Runs the task and returns its wall time in seconds.
double runTask(int count, const QString &prefix, int channels = 1)
{
    QTemporaryDir dir;
    CoreStartup core = startCore(dir.path());
    VirtualClock clock;
    CallStation station(clock, *core.config, *core.database, dir.path());
    station.line().useSimulated(QString());
    if (channels > 1) {
        station.setChannels(channels);
        station.task().setCallsPerSecond(channels);
    }
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers << QStringLiteral("8%1").arg(i, 7, 10, QLatin1Char('0'));
    station.numbers().appendRows(numbers, false, QString());
    CallTask &task = station.task();
    task.settings().messagePath = QStringLiteral(":/demo/message.wav");
    QFile::copy(task.settings().messagePath, dir.filePath(QStringLiteral("m.wav")));
    task.settings().messagePath = dir.filePath(QStringLiteral("m.wav"));
    task.settings().triesText = QStringLiteral("3");
    int calls = 0;
    QObject::connect(&task, &CallTask::callLogged, [&calls](const QString &, const QString &, int) { ++calls; });

    QElapsedTimer wall;
    wall.start();
    task.StartTask();
    // Resident memory at the end of each pass: flat when the task does not keep what it
    // no longer needs.
    std::vector<double> rssAfterPass;
    while (task.taskRunning()) {
        const int passes = int(rssAfterPass.size());
        clock.advanceUntil([&] { return !task.taskRunning() || task.passCount() > passes; }, 24LL * 3600 * 1000);
        if (task.passCount() > passes)
            rssAfterPass.push_back(currentRssMb());
    }
    // The task's virtual time runs until its last hang-up has settled on the line.
    clock.advanceUntil(
        [&] {
            for (int c = 1; c <= task.channelCount(); ++c)
                if (task.lifecycle(c).settling())
                    return false;
            return true;
        },
        60 * 1000);
    const double seconds = wall.elapsed() / 1000.0;
    report(prefix + QStringLiteral("_wall_s"), seconds, QStringLiteral("s"));
    report(prefix + QStringLiteral("_calls"), calls, QStringLiteral("calls"));
    report(prefix + QStringLiteral("_calls_per_s"), calls / qMax(seconds, 1e-9), QStringLiteral("calls/s"));
    report(prefix + QStringLiteral("_virtual_hours"), clock.nowMs() / 3.6e6, QStringLiteral("h"));
    for (size_t pass = 0; pass < rssAfterPass.size(); ++pass)
        report(prefix + QStringLiteral("_rss_after_pass%1_mb").arg(pass + 1), rssAfterPass[pass], QStringLiteral("MB"));
    report(prefix + QStringLiteral("_rss_at_end_mb"), currentRssMb(), QStringLiteral("MB"));
    return seconds;
}

void taskBenchmark()
{
    runTask(10000, QStringLiteral("task_10k_3pass"));
}

void taskSmallBenchmark()
{
    runTask(qEnvironmentVariableIntValue("VORALIN_BENCH_TASK_COUNT") > 0
            ? qEnvironmentVariableIntValue("VORALIN_BENCH_TASK_COUNT")
            : 300,
        QStringLiteral("task_small_3pass"));
}

// The same task on 30 channels beside one channel: the channels must cost no wall time, and
// the virtual hours show what they save.
void taskChannelsBenchmark()
{
    const int count = qEnvironmentVariableIntValue("VORALIN_BENCH_TASK_COUNT") > 0
        ? qEnvironmentVariableIntValue("VORALIN_BENCH_TASK_COUNT")
        : 10000;
    const double one = runTask(count, QStringLiteral("task_channels_1"), 1);
    const double thirty = runTask(count, QStringLiteral("task_channels_30"), 30);
    report(QStringLiteral("task_channels_wall_ratio_30_vs_1"), thirty / qMax(one, 1e-9), QStringLiteral("x"));
}

} // namespace

VORALIN_BENCHMARK("task", taskBenchmark);
VORALIN_BENCHMARK("task_channels", taskChannelsBenchmark);
VORALIN_BENCHMARK("task_small", taskSmallBenchmark);
