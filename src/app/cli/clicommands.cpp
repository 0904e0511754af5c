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
    return {
        {"init", runInit},
        {"run", runTask},
        {"classify", runClassify},
        {"evaluate", runEvaluate},
        {"dnc-import", runDncImport},
    };
}
