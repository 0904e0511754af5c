#include "app/cli/clicommands.h"

#include "app/startup.h"
#include "storage/savedlisttidy.h"

// Tidies the saved number list in one transaction and prints what it did on standard output:
// "N kept, M removed: K duplicates, J not numbers, L on Do-Not-Call".
int runTidy(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    if (!args.positional.isEmpty()) {
        err << "usage: voralin-cli [--data-dir DIR] tidy\n";
        return 2;
    }
    CoreStartup core;
    if (!openCore(args, err, core))
        return 1;
    QString error;
    const NumberTidy::Result result = tidySavedNumberList(*core.database, &error);
    if (result.failed) {
        err << "The list is left as it was: " << error << "\n";
        return 1;
    }
    out << result.report() << "\n";
    return 0;
}
