#include "app/cli/clicommands.h"

#include "app/datafolder.h"
#include "app/startup.h"
#include "storage/pgpassfile.h"

bool databaseChoiceFrom(const CliArgs &args, QTextStream &err, DatabaseChoice *choice)
{
    if (args.options.contains(QStringLiteral("--database"))) {
        QString error;
        choice->given = DatabaseAddress::fromUrl(args.value(QStringLiteral("--database")), &error);
        if (!choice->given) {
            err << error << "\n";
            return false;
        }
    }
    // Warnings go out as they come: a password file ignored for its mode is worth saying.
    choice->password = [&err](const DatabaseAddress &address) {
        QString warning;
        const auto password = commandLinePassword(address, &warning);
        if (!warning.isEmpty())
            err << "Warning: " << warning << "\n";
        return password;
    };
    return true;
}

bool openCore(const CliArgs &args, QTextStream &err, CoreStartup &core, QString *folder)
{
    const DataFolderChoice choice = resolveDataFolder(args.all);
    if (choice.path.isEmpty()) {
        err << choice.error << "\n";
        return false;
    }
    DatabaseChoice database;
    if (!databaseChoiceFrom(args, err, &database))
        return false;
    core = startCore(choice.path, database);
    if (!core.ok()) {
        err << core.error << "\n";
        return false;
    }
    if (folder)
        *folder = choice.path;
    return true;
}

QList<CliCommand> cliCommands()
{
    using L = QStringList;
    return {
        {"init", "", "create or complete config.ini and the database", {}, runInit},
        {"run", "",
            "dial the numbers file and play the message; one line a call on standard output, the summary on "
            "standard error",
            L {"numbers", "column", "append", "message", "device", "scenarios", "passes", "timeout", "digits",
                "loop-filter", "virtual-time", "channels", "cps", "continue", "campaign", "workstation", "lease",
                "hours", "region", "retry", "message-text", "voice", "optout-key", "caller-id", "on-machine"},
            runTask},
        {"classify", "WAV...", "replay recordings through a detector",
            L {"detector", "plan", "settings", "trace", "on-machine"}, runClassify},
        {"evaluate", "DIR", "score a detector on a labelled corpus",
            L {"detector", "plan", "settings", "list", "split", "on-machine"}, runEvaluate},
        {"dnc-import", "FILE", "add a text file's numbers to the Do Not Call list", L {"skip-existing"}, runDncImport},
        {"tidy", "",
            "tidy the saved number list: strip spaces, dashes, dots and brackets, drop blank and non-number rows, "
            "duplicates and Do-Not-Call numbers",
            {}, runTidy},
        {"db-copy", "",
            "copy the data folder's tables into an empty PostgreSQL database (--to), or a PostgreSQL database's "
            "into an empty data folder (--from)",
            L {"to", "from"}, runDbCopy},
    };
}
