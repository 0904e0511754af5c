#include "clicommands.h"

QList<CliCommand> cliCommands()
{
    return {
        {"init", runInit},
    };
}
