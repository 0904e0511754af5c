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
    QStringList all; // the arguments as given, for the data folder choice
    QString error;

    bool flag(const QString &name) const { return options.contains(name); }
    QString value(const QString &name, const QString &fallback = {}) const { return options.value(name, fallback); }
};

// flagNames lists the options that take no value.
CliArgs parseCliArgs(const QStringList &arguments, const QStringList &flagNames);
