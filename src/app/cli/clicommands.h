#pragma once

#include "app/cli/cliargs.h"

#include <QList>
#include <QStringList>
#include <QTextStream>

#include <functional>

// A command of voralin-cli: its name, what it takes and does (for the help) and its code.
struct CliCommand
{
    const char *name;
    const char *arguments; // what follows the options, e.g. "FILE"
    const char *summary;
    QStringList options; // the names of the options it takes, as declared in cliOptions()
    std::function<int(const CliArgs &, QTextStream &out, QTextStream &err)> run;
};

QList<CliCommand> cliCommands();

struct CoreStartup;
struct DatabaseChoice;
// The database the command line names: --database URL (password from the URL, PGPASSWORD or
// ~/.pgpass), else config.ini's [Database] with the same password sources. False, with the
// reason printed to err, when the URL cannot be read.
bool databaseChoiceFrom(const CliArgs &args, QTextStream &err, DatabaseChoice *choice);
// Resolves the data folder and opens the settings and the database as the program does;
// on failure prints why to err and returns false.
bool openCore(const CliArgs &args, QTextStream &err, CoreStartup &core, QString *folder = nullptr);

int runInit(const CliArgs &args, QTextStream &out, QTextStream &err);
int runTask(const CliArgs &args, QTextStream &out, QTextStream &err);
int runClassify(const CliArgs &args, QTextStream &out, QTextStream &err);
int runEvaluate(const CliArgs &args, QTextStream &out, QTextStream &err);
int runDncImport(const CliArgs &args, QTextStream &out, QTextStream &err);
int runTidy(const CliArgs &args, QTextStream &out, QTextStream &err);
int runDbCopy(const CliArgs &args, QTextStream &out, QTextStream &err);
