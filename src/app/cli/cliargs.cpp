#include "app/cli/cliargs.h"

#include "app/cli/clioptions.h"

#include <QCommandLineParser>

namespace {

const QString dataDir = QStringLiteral("data-dir");
const QString database = QStringLiteral("database");
const QString help = QStringLiteral("help");

QCommandLineOption parserOption(const CliOption &option)
{
    const QStringList names = option.name == help ? QStringList {QStringLiteral("h"), help} : QStringList {option.name};
    QCommandLineOption parsed(names, option.description);
    if (option.takesValue())
        parsed.setValueName(option.valueName);
    return parsed;
}

// Takes the parser's values into args; false (with args.error) when a value is out of range.
bool collect(const QCommandLineParser &parser, const QStringList &names, CliArgs &args)
{
    for (const QString &name : names) {
        if (!parser.isSet(name))
            continue;
        const CliOption &option = cliOption(name);
        const QString value = option.takesValue() ? parser.value(name) : QStringLiteral("1");
        if (const QString error = option.check(value); !error.isEmpty()) {
            args.error = error;
            return false;
        }
        args.options.insert(QStringLiteral("--") + name, value);
    }
    if (args.options.contains(QStringLiteral("--") + dataDir))
        args.all
            = QStringList {args.all.value(0), QStringLiteral("--data-dir"), args.value(QStringLiteral("--data-dir"))};
    args.help = args.help || parser.isSet(help);
    return true;
}

} // namespace

CliArgs parseProgramArguments(const QStringList &arguments)
{
    CliArgs args;
    args.all = arguments.mid(0, 1);
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.addOption(parserOption(cliOption(dataDir)));
    parser.addOption(parserOption(cliOption(database)));
    parser.addOption(parserOption(cliOption(help)));
    if (!parser.parse(arguments)) {
        args.error = parser.errorText();
        return args;
    }
    if (!collect(parser, {dataDir, database, help}, args))
        return args;
    args.positional = parser.positionalArguments();
    if (!args.positional.isEmpty())
        args.command = args.positional.takeFirst();
    return args;
}

CliArgs parseCommandArguments(const CliArgs &program, const QStringList &optionNames)
{
    CliArgs args;
    args.command = program.command;
    args.all = program.all;
    args.options = program.options;
    args.help = program.help;
    const QStringList names = QStringList {dataDir, database, help} + optionNames;
    QCommandLineParser parser;
    for (const QString &name : names)
        parser.addOption(parserOption(cliOption(name)));
    if (!parser.parse(QStringList {program.all.value(0)} + program.positional)) {
        args.error = parser.errorText();
        return args;
    }
    if (collect(parser, names, args))
        args.positional = parser.positionalArguments();
    return args;
}
