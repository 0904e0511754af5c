#include "app/cli/clicommands.h"

#include "app/startup.h"
#include "storage/donotcallimport.h"

// For a scheduled job that refreshes the Do-Not-Call list from a registry file: the count
// added goes to standard output, a failing line's error to standard error.
int runDncImport(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    if (args.positional.size() != 1) {
        err << "usage: voralin-cli [--data-dir DIR] dnc-import FILE\n";
        return 2;
    }
    CoreStartup core;
    if (!openCore(args, err, core))
        return 1;
    const DoNotCallImportResult result = DoNotCallImport::importFile(*core.database, args.positional.first());
    out << result.added << "\n";
    if (result.failed()) {
        err << "Error:" << result.error << "\n";
        return 1;
    }
    return 0;
}
