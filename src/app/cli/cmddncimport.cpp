#include "app/cli/clicommands.h"

#include "app/startup.h"
#include "storage/donotcallimport.h"

// For a scheduled job that refreshes the Do-Not-Call list from a registry file: the count
// added goes to standard output, a failing line's error to standard error. A refresh file
// repeats most of the numbers already listed; --skip-existing passes over those and prints
// the count skipped after the count added.
int runDncImport(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    if (args.positional.size() != 1) {
        err << "usage: voralin-cli [--data-dir DIR] dnc-import [--skip-existing] FILE\n";
        return 2;
    }
    CoreStartup core;
    if (!openCore(args, err, core))
        return 1;
    const bool skipExisting = args.flag(QStringLiteral("--skip-existing"));
    const DoNotCallImportResult result = DoNotCallImport::importFile(*core.database, args.positional.first(),
        skipExisting ? DoNotCallImport::OnRepeat::Skip : DoNotCallImport::OnRepeat::Stop);
    out << result.added;
    if (skipExisting)
        out << "\t" << result.skipped;
    out << "\n";
    if (result.failed()) {
        err << "Error:" << result.error << "\n";
        return 1;
    }
    return 0;
}
