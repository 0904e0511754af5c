/*
 * Holds the benchmark registry, the report and memory helpers, and main. main runs the benchmarks
 * named on the command line, or every registered one when none is named.
 */
#include "bench.h"

#include <QApplication>
#include <QFile>

#include <cstdio>

std::vector<Benchmark> &benchmarks()
{
    // A function-local static is built on first use, so registrars in other files' static
    // initialisers can add to it whatever order they run in.
    static std::vector<Benchmark> all;
    return all;
}

void report(const QString &name, double value, const QString &unit)
{
    std::printf("%s %.6g %s\n", qPrintable(name), value, qPrintable(unit));
    std::fflush(stdout);
}

double peakRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // VmHWM is the peak resident size in kB: "VmHWM:   204800 kB" gives 204800 / 1024 = 200
        // MB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

int main(int argc, char **argv)
{
    // The live view benchmark paints a table view; without a display it paints offscreen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")
        && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList wanted = app.arguments().mid(1);
    int ran = 0;
    for (const Benchmark &b : benchmarks()) {
        if (!wanted.isEmpty() && !wanted.contains(QString::fromLatin1(b.name)))
            continue;
        b.run();
        ++ran;
    }
    if (ran == 0) {
        std::fprintf(stderr, "no benchmark matched; known:");
        for (const Benchmark &b : benchmarks())
            std::fprintf(stderr, " %s", b.name);
        std::fprintf(stderr, "\n");
        // No names and nothing registered exits 0; names that match nothing exit 1.
        return wanted.isEmpty() ? 0 : 1;
    }
    return 0;
}
