#pragma once

#include <QString>

struct CliCommand;

// The help of the program, naming every command, and of one command with its options; both
// are made from the declarations, so they list what the parser takes.
QString programHelp();
QString commandHelp(const CliCommand &command);
