#pragma once

#include <QList>
#include <QString>

// One option of voralin-cli, declared once: its name, the value it takes, what it does and the
// range a number must stand in (the ranges the windows allow). Parsing, checking and the help
// text all read these declarations.
struct CliOption
{
    enum class Kind {
        Flag,        // no value
        Text,        // any value
        WholeNumber, // an integer within [minimum, maximum]
        Number,      // a decimal number within its range
    };

    QString name; // without the dashes
    QString valueName;
    QString description;
    Kind kind = Kind::Flag;
    double minimum = 0;
    double maximum = 0;
    bool minimumExcluded = false; // "above minimum" rather than "from minimum"
    // For a Text option whose value has a form of its own: empty when it stands, else why not.
    QString (*checkText)(const QString &value) = nullptr;

    bool takesValue() const { return kind != Kind::Flag; }
    // What the option is told it takes when a value is out of range, e.g. "a whole number from 1 to 500".
    QString rangeText() const;
    // Empty when value stands, else the error to print.
    QString check(const QString &value) const;
};

// Every option any command takes; a command names the ones it uses.
const QList<CliOption> &cliOptions();
// The declaration of name; a Flag named name when there is none.
const CliOption &cliOption(const QString &name);
