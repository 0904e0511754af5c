#include "clicommands.h"

#include "app/datafolder.h"
#include "app/startup.h"

int runInit(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    const DataFolderChoice folder = resolveDataFolder(args.all);
    if (folder.path.isEmpty()) {
        err << folder.error << "\n";
        return 1;
    }
    const CoreStartup core = startCore(folder.path);
    if (!core.ok()) {
        err << core.error << "\n";
        return 1;
    }
    out << folder.path << "\n";
    return 0;
}
