/*
 * Opens the core for the chosen data folder and prints that folder's path; exit 1 on failure.
 */
#include "app/cli/clicommands.h"

#include "app/startup.h"

int runInit(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    CoreStartup core;
    QString folder;
    if (!openCore(args, err, core, &folder))
        return 1;
    out << folder << "\n";
    return 0;
}
