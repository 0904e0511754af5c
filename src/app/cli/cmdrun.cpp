#include "app/cli/clicommands.h"
#include "app/cli/cliprompter.h"

#include "app/datafolder.h"
#include "app/startup.h"
#include "call/callstation.h"
#include "call/taskoutcome.h"
#include "common/clock.h"
#include "lines/devicefactory.h"
#include "numbers/numberimport.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Chooses the line as the device chooser would; returns an error text or empty.
QString chooseDevice(const CliArgs &args, Clock &clock, CallStation &station)
{
    const QString device = args.value(QStringLiteral("--device"));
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

    if (const QString error = chooseDevice(args, *clock, station); !error.isEmpty()) {
        err << error << "\n";
        return 1;
    }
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

    QObject::connect(&task, &CallTask::callLogged, [&out](const QString &number, const QString &result) {
        out << number << '\t' << result << '\n';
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
