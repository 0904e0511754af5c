/*
 * Entry point of voralin-cli. It parses the program-level arguments, finds the named command, and
 * parses that command's options against the list the command declares. Help goes to standard
 * output; usage errors go to standard error with exit 2. For commands that write to the data
 * folder, it takes the folder's single-instance lock before running the command and keeps it until
 * the command returns.
 */
#include "app/cli/cliargs.h"
#include "app/cli/clicommands.h"
#include "app/cli/clihelp.h"
#include "app/datafolder.h"
#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QTextStream>

#include <memory>

namespace {

// Commands that write to the data folder: one program at a time may, the window included.
const QStringList writingCommands = {QStringLiteral("init"), QStringLiteral("run"), QStringLiteral("dnc-import"),
    QStringLiteral("db-copy"), QStringLiteral("tidy")};

// The exit code shared by every usage error in this file.
constexpr int exitUsage = 2;

const CliCommand *findCommand(const QString &name)
{
    // The list is built once on first use; the returned pointers point into this static list, so
    // they stay valid for the rest of the program.
    static const QList<CliCommand> commands = cliCommands();
    for (const CliCommand &command : commands)
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// For the command run, this prints: Try "voralin-cli run --help".
int usageError(QTextStream &err, const QString &error, const QString &command = {})
{
    err << "voralin-cli: " << error << "\n";
    err << "Try \"voralin-cli " << (command.isEmpty() ? QString() : command + QLatin1Char(' ')) << "--help\".\n";
    return exitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("voralin"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const CliArgs program = parseProgramArguments(app.arguments());
    if (!program.error.isEmpty())
        return usageError(err, program.error);
    // With no command, --help prints the help to standard output and exits 0; otherwise the same
    // text goes to standard error with exit 2.
    if (program.command.isEmpty()) {
        if (program.help) {
            out << programHelp();
            return 0;
        }
        err << programHelp();
        return exitUsage;
    }
    const CliCommand *command = findCommand(program.command);
    if (!command)
        return usageError(err, QStringLiteral("unknown command \"%1\"").arg(program.command));
    // Options are checked against the ones this command declares, so an option another command
    // takes is an error here.
    const CliArgs args = parseCommandArguments(program, command->options);
    if (!args.error.isEmpty())
        return usageError(err, args.error, args.command);
    if (args.help) {
        out << commandHelp(*command);
        return 0;
    }
    // Held until the command returns. A folder that cannot be resolved is the command's to report.
    std::unique_ptr<SingleInstance> lock;
    // Commands not in the list, such as classify and evaluate, run without the lock.
    if (writingCommands.contains(args.command)) {
        if (const DataFolderChoice folder = resolveDataFolder(args.all); !folder.path.isEmpty()) {
            lock = std::make_unique<SingleInstance>(folder.path);
            if (lock->tryAcquire() != SingleInstance::Result::Acquired) {
                err << SingleInstance::inUseText(folder.path, lock->errorString()) << "\n";
                // run exits 4, its code for a task that was not started; the other writing
                // commands exit 1.
                return args.command == QLatin1String("run") ? 4 : 1;
            }
        }
    }
    return command->run(args, out, err);
}
