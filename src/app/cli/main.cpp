#include "app/cli/cliargs.h"
#include "app/cli/clicommands.h"
#include "app/datafolder.h"
#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QTextStream>

#include <memory>

namespace {

const QStringList flagOptions = {QStringLiteral("--digits"), QStringLiteral("--loop-filter"),
    QStringLiteral("--virtual-time"), QStringLiteral("--trace"), QStringLiteral("--list"), QStringLiteral("--continue"),
    QStringLiteral("--skip-existing")};

// Commands that write to the data folder: one program at a time may, the window included.
const QStringList writingCommands = {QStringLiteral("init"), QStringLiteral("run"), QStringLiteral("dnc-import")};

void printUsage(QTextStream &err)
{
    err << "usage: voralin-cli [--data-dir DIR] COMMAND ...\n"
           "  init                          create or complete config.ini and the database\n"
           "  run --numbers FILE --message WAV [--device simulated|sip:HOST:PORT|PATH[,PATH...]] [--scenarios DIR]\n"
           "      [--passes N] [--timeout S] [--digits] [--loop-filter] [--virtual-time]\n"
           "      [--channels N] [--cps R]  N calls at once, at most R new calls a second\n"
           "  run --continue [--device ...] go on with a task that was interrupted or paused by itself\n"
           "  classify [--detector classic|adaptive] [--plan NAME|auto] [--settings FILE] [--trace] WAV...\n"
           "                                replay recordings through a detector\n"
           "  evaluate DIR [--detector classic|adaptive] [--plan NAME|auto] [--split tune|held-out] [--settings FILE]\n"
           "                                score a detector on a labelled corpus\n"
           "  dnc-import [--skip-existing] FILE\n"
           "                                add a text file's numbers to the Do Not Call list\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("voralin"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const CliArgs args = parseCliArgs(app.arguments(), flagOptions);
    if (!args.error.isEmpty()) {
        err << args.error << "\n";
        return 2;
    }
    // Held until the command returns. A folder that cannot be resolved is the command's to report.
    std::unique_ptr<SingleInstance> lock;
    if (writingCommands.contains(args.command)) {
        if (const DataFolderChoice folder = resolveDataFolder(args.all); !folder.path.isEmpty()) {
            lock = std::make_unique<SingleInstance>(folder.path);
            if (lock->tryAcquire() != SingleInstance::Result::Acquired) {
                err << SingleInstance::inUseText(folder.path, lock->errorString()) << "\n";
                return args.command == QLatin1String("run") ? 4 : 1;
            }
        }
    }
    for (const CliCommand &command : cliCommands()) {
        if (args.command == QLatin1String(command.name))
            return command.run(args, out, err);
    }
    printUsage(err);
    return 2;
}
