#include "app/cli/clicommands.h"
#include "app/cli/cliprompter.h"

#include "app/datafolder.h"
#include "app/startup.h"
#include "call/callstation.h"
#include "call/taskoutcome.h"
#include "common/clock.h"
#include "config/linessection.h"
#include "lines/devicefactory.h"
#include "numbers/numberimport.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The first channel's line, as the device chooser would set it; an error text or empty.
QString chooseFirstLine(const QString &device, const CliArgs &args, Clock &clock, CallStation &station)
{
    if (device == QLatin1String("simulated")) {
        station.line().useSimulated(args.value(QStringLiteral("--scenarios")));
        return {};
    }
    if (device.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)) {
        auto line = openSipLine(clock, device);
        if (!line)
            return QStringLiteral("Cannot use the device %1: give it as sip:HOST:PORT").arg(device);
        station.line().use(std::move(line));
        return station.line().DeviceName().isEmpty()
            ? QStringLiteral("Cannot use the device %1: %2").arg(device, station.line().lastError())
            : QString();
    }
    if (!device.isEmpty()) {
        station.line().use(openModemLine(clock, device));
        return station.line().DeviceName().isEmpty()
            ? QStringLiteral("Cannot use the device %1: %2").arg(device, station.line().lastError())
            : QString();
    }
    station.line().SelectDefaultDevice();
    return station.line().DeviceName().isEmpty() ? QStringLiteral("No Any Voice Modem Detected!") : QString();
}

// How many calls at once and how fast: the options, else [Lines] of config.ini. Empty when
// they stand; else what is wrong with them.
QString readChannelOptions(const CliArgs &args, const QString &iniPath, int *channels, double *callsPerSecond)
{
    const LinesSettings saved = readLinesSettings(iniPath);
    *channels = saved.channels;
    *callsPerSecond = saved.callsPerSecond;
    if (const QString text = args.value(QStringLiteral("--channels")); !text.isEmpty()) {
        bool ok = false;
        *channels = text.toInt(&ok);
        if (!ok || *channels < 1 || *channels > LinesSettings::maxChannels)
            return QStringLiteral("--channels takes a whole number from 1 to %1").arg(LinesSettings::maxChannels);
    }
    if (const QString text = args.value(QStringLiteral("--cps")); !text.isEmpty()) {
        bool ok = false;
        *callsPerSecond = text.toDouble(&ok);
        if (!ok || !(*callsPerSecond > 0) || *callsPerSecond > LinesSettings::maxCallsPerSecond)
            return QStringLiteral("--cps takes a number of calls a second above 0, at most %1")
                .arg(LinesSettings::maxCallsPerSecond);
    }
    return {};
}

// Chooses the line as the device chooser would, and the lines of the other channels; returns
// an error text or empty. Several modems, comma-separated, are one channel each.
QString chooseDevice(const CliArgs &args, Clock &clock, CallStation &station, int channels)
{
    const QString device = args.value(QStringLiteral("--device"));
    const QStringList modems = device.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (modems.size() > 1 && !device.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)) {
        station.line().use(openModemLine(clock, modems.first().trimmed()));
        if (station.line().DeviceName().isEmpty())
            return QStringLiteral("Cannot use the device %1: %2").arg(modems.first(), station.line().lastError());
        const QString error = station.setChannels(
            int(modems.size()), [&](int channel) { return openModemLine(clock, modems.at(channel - 1).trimmed()); });
        return error.isEmpty() ? QString() : QStringLiteral("Cannot use the devices %1: %2").arg(device, error);
    }
    if (QString error = chooseFirstLine(device, args, clock, station); !error.isEmpty())
        return error;
    if (channels > 1) {
        if (const QString error = station.setChannels(channels); !error.isEmpty())
            return QStringLiteral("Cannot dial on %1 channels: %2").arg(channels).arg(error);
    }
    return {};
}

// Until the task ends or pauses by itself (nobody is there to continue it).
void waitForEnd(Clock &clock, bool virtualTime, CallTask &task)
{
    if (virtualTime) {
        auto &virtualClock = static_cast<VirtualClock &>(clock);
        // A task always ends or pauses: passes are bounded and every call has a time limit.
        while (task.taskRunning())
            virtualClock.advanceUntil([&] { return !task.taskRunning(); }, 24LL * 3600 * 1000);
        return;
    }
    QObject::connect(&task, &CallTask::taskEnded, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&task, &CallTask::pausedByItself, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    QCoreApplication::exec();
}

// Exit codes beyond 0 (done), 1 (could not run) and 2 (usage).
constexpr int exitPaused = 3;  // the task paused by itself; the list is saved, --continue goes on
constexpr int exitRefused = 4; // the task was not started

} // namespace

int runTask(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    const DataFolderChoice folder = resolveDataFolder(args.all);
    if (folder.path.isEmpty()) {
        err << folder.error << "\n";
        return 1;
    }
    const QString numbersFile = args.value(QStringLiteral("--numbers"));
    const QString message = args.value(QStringLiteral("--message"));
    // Continuing an interrupted task uses its saved list and message unless told otherwise.
    const bool continuing = args.flag(QStringLiteral("--continue"));
    if (!continuing && (numbersFile.isEmpty() || message.isEmpty())) {
        err << "run needs --numbers FILE and --message WAV\n";
        return 2;
    }
    CoreStartup core = startCore(folder.path);
    if (!core.ok()) {
        err << core.error << "\n";
        return 1;
    }
    const bool virtualTime = args.flag(QStringLiteral("--virtual-time"));
    if (virtualTime && args.value(QStringLiteral("--device")).startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)) {
        err << "A SIP line runs in real time: leave out --virtual-time\n";
        return 2;
    }
    std::unique_ptr<Clock> clock;
    if (virtualTime)
        clock = std::make_unique<VirtualClock>(QDateTime::currentDateTime());
    else
        clock = std::make_unique<RealClock>();
    CliPrompter prompter(err);
    const QString title = core.config->CallTitle();
    CallStation station(*clock, *core.config, *core.database, folder.path);
    CallTask &task = station.task();

    int channels = 1;
    double callsPerSecond = CallTask::defaultCallsPerSecond;
    if (const QString error = readChannelOptions(args, core.config->filePath(), &channels, &callsPerSecond);
        !error.isEmpty()) {
        err << error << "\n";
        return 2;
    }
    if (const QString error = chooseDevice(args, *clock, station, channels); !error.isEmpty()) {
        err << error << "\n";
        return 1;
    }
    task.setCallsPerSecond(callsPerSecond);
    task.LoadNumberList();
    if (!task.RecoverInterruptedTask(continuing) && continuing) {
        err << "There is no interrupted task to continue.\n";
        return exitRefused;
    }
    if (!numbersFile.isEmpty()) {
        const NumberImportResult imported = NumberImport::importFile(numbersFile);
        if (imported.failed()) {
            err << imported.error << "\n";
            return 1;
        }
        station.numbers().appendRows(imported.numbers, false, QString());
    }

    TaskSettings &settings = task.settings();
    settings.deviceName = station.line().DeviceName();
    settings.deviceTag = QStringLiteral("ok");
    if (!message.isEmpty())
        settings.messagePath = QFileInfo(message).absoluteFilePath();
    settings.triesText = args.value(QStringLiteral("--passes"), QStringLiteral("3"));
    settings.timeoutText = args.value(QStringLiteral("--timeout"), QStringLiteral("40"));
    settings.gatherDigits = args.flag(QStringLiteral("--digits"));
    settings.loopFilter = args.flag(QStringLiteral("--loop-filter"));

    // With more than one channel, the channel that made the call is a third column.
    const bool showChannel = station.channelCount() > 1;
    QObject::connect(
        &task, &CallTask::callLogged, [&out, showChannel](const QString &number, const QString &result, int channel) {
            out << number << '\t' << result;
            if (showChannel)
                out << '\t' << channel;
            out << '\n';
            out.flush();
        });
    // A line that refuses a number or cannot reach its peer says so on the status line; without
    // a window, those reasons go to standard error (the routine status texts do not).
    QObject::connect(&task, &CallTask::statusMessage, [&err](const QString &text) {
        static const QStringList problems
            = {QStringLiteral("Not dialled:"), QStringLiteral("SIP no answer:"), QStringLiteral("Registration failed")};
        for (const QString &start : problems)
            if (text.startsWith(start)) {
                err << text << '\n';
                err.flush();
                return;
            }
    });
    // What the window would show in a message box goes to standard error.
    QObject::connect(&task, &CallTask::taskEnded, [&prompter, &title](TaskEnd end) {
        if (const QString text = taskEndText(end); !text.isEmpty())
            prompter.message(text, title, Prompter::Icon::None);
    });
    bool pausedByItself = false;
    QObject::connect(&task, &CallTask::pausedByItself, [&](const TaskHold &hold) {
        pausedByItself = true;
        prompter.message(taskHoldText(hold), title, Prompter::Icon::None);
    });
    if (const StartResult started = task.StartTask(); !started.started()) {
        prompter.message(startRefusalText(started), title, Prompter::Icon::None);
        return exitRefused;
    }
    waitForEnd(*clock, virtualTime, task);
    const bool saved = task.SaveNumberList();
    if (pausedByItself)
        return exitPaused;
    return saved ? 0 : 1;
}
