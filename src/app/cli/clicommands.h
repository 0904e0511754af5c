#pragma once

#include "cliargs.h"

#include <QList>
#include <QTextStream>

#include <functional>

struct CliCommand
{
    const char *name;
    std::function<int(const CliArgs &, QTextStream &out, QTextStream &err)> run;
};

QList<CliCommand> cliCommands();

int runInit(const CliArgs &args, QTextStream &out, QTextStream &err);
int runTask(const CliArgs &args, QTextStream &out, QTextStream &err);
int runClassify(const CliArgs &args, QTextStream &out, QTextStream &err);
int runEvaluate(const CliArgs &args, QTextStream &out, QTextStream &err);
int runDncImport(const CliArgs &args, QTextStream &out, QTextStream &err);
