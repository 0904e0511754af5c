#include "app/cli/clicommands.h"

#include "app/datafolder.h"
#include "app/startup.h"

bool openCore(const CliArgs &args, QTextStream &err, CoreStartup &core, QString *folder)
{
    const DataFolderChoice choice = resolveDataFolder(args.all);
    if (choice.path.isEmpty()) {
        err << choice.error << "\n";
        return false;
    }
    core = startCore(choice.path);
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
            L {"numbers", "append", "message", "device", "scenarios", "passes", "timeout", "digits", "loop-filter",
                "virtual-time", "channels", "cps", "continue"},
            runTask},
        {"classify", "WAV...", "replay recordings through a detector", L {"detector", "plan", "settings", "trace"},
            runClassify},
        {"evaluate", "DIR", "score a detector on a labelled corpus", L {"detector", "plan", "settings", "list"},
            runEvaluate},
        {"dnc-import", "FILE", "add a text file's numbers to the Do Not Call list", L {"skip-existing"}, runDncImport},
    };
}
