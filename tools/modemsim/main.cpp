// voralin-modem-sim: a simulated V.253 voice modem on a pseudo-terminal, for trying the modem
// driver without hardware. Prints the device path on its first line, then serves calls.
#include "common/clock.h"
#include "lines/modem/modemprofile.h"
#include "modemsim/modemsimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
// Self-pipe: the signal handler writes to index 1, and a notifier on index 0 hands the signal to
// the Qt event loop. Both stay -1 if pipe() fails, and then no handlers are installed.
int signalPipe[2] = {-1, -1};

// Runs in signal context, so it does nothing but one write() of a single byte. The byte's value
// doesn't matter; all that counts is that the read end becomes readable.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("voralin-modem-sim"));

    // Profile names feed both the --profile help text and the check below, so an unknown name is
    // rejected before any pseudo-terminal is created.
    QStringList names;
    for (const ModemProfile &p : ModemProfiles::all())
        names.append(p.name);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated voice modem on a pseudo-terminal."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("scenarios"), QStringLiteral("Far ends: DIR/<number>.wav and .ini."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("profile"), QStringLiteral("Chipset: %1.").arg(names.join(QStringLiteral(", "))),
        QStringLiteral("NAME"), QStringLiteral("generic")});
    parser.addOption({QStringLiteral("split"), QStringLiteral("Send replies one byte at a time.")});
    parser.addOption({QStringLiteral("garbage"), QStringLiteral("Send line noise before replies.")});
    parser.process(app);

    const QString profileName = parser.value(QStringLiteral("profile"));
    // The check is case-insensitive, so "GENERIC" passes, and byName receives the name as typed.
    // Exit code 2 marks a bad option; 1 marks a failure to open the pseudo-terminal.
    if (!names.contains(profileName, Qt::CaseInsensitive)) {
        std::fprintf(stderr, "Unknown profile %s; known: %s\n", qPrintable(profileName),
            qPrintable(names.join(QStringLiteral(", "))));
        return 2;
    }
    RealClock clock;
    ModemSimulator sim(clock, ModemProfiles::byName(profileName), parser.value(QStringLiteral("scenarios")));
    ModemSimulator::Faults faults;
    faults.splitResponses = parser.isSet(QStringLiteral("split"));
    faults.garbage = parser.isSet(QStringLiteral("garbage"));
    sim.setFaults(faults);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Only the device path goes to stdout, and it is flushed at once so a parent reading the first
    // line can open the device. Every received command line goes to stderr instead.
    std::printf("%s\n", qPrintable(sim.devicePath()));
    std::fflush(stdout);
    QObject::connect(&sim, &ModemSimulator::commandReceived,
        [](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });

    // Stop cleanly on Ctrl+C or a kill, so the pseudo-terminal is released.
    if (::pipe(signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        // quit() makes exec() return. That ends main, which destroys sim, and its destructor
        // closes the pseudo-terminal.
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }
    return app.exec();
}
