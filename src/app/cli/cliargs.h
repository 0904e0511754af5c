#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Command line of voralin-cli: "[--data-dir DIR] COMMAND [--option [value]]... [FILE]...".
struct CliArgs
{
    QString command;
    QMap<QString, QString> options; // "--passes" -> "3"; flags map to "1"
    QStringList positional;
    QStringList all; // the program and --data-dir DIR when given, for the data folder choice
    QString error;   // an unknown option, a missing value or a value out of its range
    bool help = false;

    bool flag(const QString &name) const { return options.contains(name); }
    QString value(const QString &name, const QString &fallback = {}) const { return options.value(name, fallback); }
};

// Splits the program's arguments at the command: --data-dir, --database and --help may come
// before it,
// everything after it is the command's. command is empty when none is named.
CliArgs parseProgramArguments(const QStringList &arguments);
// Parses what follows the command against the options it takes (--data-dir, --database and
// --help are taken by every command), checking each number against its declared range.
CliArgs parseCommandArguments(const CliArgs &program, const QStringList &optionNames);
