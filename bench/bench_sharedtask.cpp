// A whole campaign on a PostgreSQL server of the benchmark's own: several headless runners,
// each with many simulated channels in virtual time, dial one list together. Wall seconds
// for the whole list, and calls a second across the workstations.
#include "bench.h"

#include "support/postgresserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

void sharedTaskBenchmark()
{
    // A positive value from the environment sets the list size; otherwise 100000 numbers are used.
    const int count = qEnvironmentVariableIntValue("VORALIN_BENCH_SHARED_COUNT") > 0
        ? qEnvironmentVariableIntValue("VORALIN_BENCH_SHARED_COUNT")
        : 100000;
    constexpr int runners = 4;
    constexpr int channels = 30;
    PostgresServer server;
    if (!server.start()) {
        std::printf("shared_task skipped: %s\n",
            qPrintable(server.skipReason().isEmpty() ? server.error() : server.skipReason()));
        return;
    }
    const auto address = server.createDatabase();
    QTemporaryDir dir;
    QFile numbers(dir.filePath(QStringLiteral("numbers.txt")));
    if (!address || !numbers.open(QIODevice::WriteOnly)) {
        std::printf("shared_task skipped: %s\n", qPrintable(server.error()));
        return;
    }
    // Each number is 8 followed by the index padded to seven digits, so index 42 becomes 80000042.
    for (int i = 0; i < count; ++i)
        numbers.write(QByteArray("8") + QByteArray::number(i).rightJustified(7, '0') + '\n');
    numbers.close();
    const QString cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("voralin-cli"));
    const QString message = QDir(dir.path()).filePath(QStringLiteral("m.wav"));
    // The message is copied out of the Qt resource into the temporary directory because the
    // runners are separate processes and can only read a real file path.
    QFile::copy(QStringLiteral(":/demo/message.wav"), message);

    // The clock starts before the runners are launched, so their startup time is part of the
    // measurement.
    QElapsedTimer wall;
    wall.start();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int w = 0; w < runners; ++w) {
        auto process = std::make_unique<QProcess>();
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        // Every runner gets its own data directory and workstation name but the same database,
        // numbers file and message.
        process->start(cli,
            {QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("ws%1").arg(w)), QStringLiteral("--database"),
                address->urlWithoutPassword(), QStringLiteral("run"), QStringLiteral("--campaign"),
                QStringLiteral("bench"), QStringLiteral("--numbers"), numbers.fileName(), QStringLiteral("--message"),
                message, QStringLiteral("--device"), QStringLiteral("simulated"), QStringLiteral("--virtual-time"),
                QStringLiteral("--passes"), QStringLiteral("1"), QStringLiteral("--channels"),
                QString::number(channels), QStringLiteral("--cps"), QStringLiteral("100"),
                QStringLiteral("--workstation"), QStringLiteral("ws%1").arg(w)});
        processes.push_back(std::move(process));
    }
    bool allDone = true;
    for (auto &process : processes)
        allDone = process->waitForFinished(-1) && process->exitCode() == 0 && allDone;
    const double seconds = double(wall.elapsed()) / 1000.0;
    if (!allDone)
        std::printf("shared_task: a runner did not finish cleanly\n");
    report(QStringLiteral("shared_task_%1_numbers_wall_s").arg(count), seconds, QStringLiteral("s"));
    // The rate divides the list size, not a count of calls that were made, and qMax keeps a zero
    // elapsed time from dividing by zero.
    report(QStringLiteral("shared_task_calls_per_s"), count / qMax(seconds, 1e-9), QStringLiteral("calls/s"));
}

} // namespace

VORALIN_BENCHMARK("shared_task", sharedTaskBenchmark);
