#include "clicommands.h"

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
