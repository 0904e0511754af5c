#include "app/cli/clihelp.h"

#include "app/cli/clicommands.h"
#include "app/cli/clioptions.h"

#include <QStringList>

namespace {

constexpr int nameWidth = 26;
constexpr int lineWidth = 100;

// "  NAME  description", the description wrapped at word ends into its column, and begun on
// the next line when the name is long.
QString row(const QString &name, const QString &description)
{
    const QString indent(nameWidth, QLatin1Char(' '));
    QString text = QStringLiteral("  ") + name;
    if (text.size() + 2 > nameWidth)
        text += QLatin1Char('\n') + indent;
    else
        text = text.leftJustified(nameWidth);
    int column = nameWidth;
    bool first = true;
    for (const QString &word : description.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!first && column + 1 + word.size() > lineWidth) {
            text += QLatin1Char('\n') + indent;
            column = nameWidth;
        } else if (!first) {
            text += QLatin1Char(' ');
            ++column;
        }
        text += word;
        column += int(word.size());
        first = false;
    }
    return text + QLatin1Char('\n');
}

QString optionRow(const CliOption &option)
{
    QString name
        = option.name == QLatin1String("help") ? QStringLiteral("-h, --help") : QStringLiteral("--") + option.name;
    if (option.takesValue())
        name += QLatin1Char(' ') + option.valueName;
    QString description = option.description;
    if (option.kind == CliOption::Kind::WholeNumber || option.kind == CliOption::Kind::Number)
        description += QStringLiteral("; ") + option.rangeText();
    return row(name, description);
}

QString usageLine(const CliCommand &command)
{
    QString usage = QStringLiteral("voralin-cli [--data-dir DIR] [--database URL] ") + QLatin1String(command.name);
    if (!command.options.isEmpty())
        usage += QStringLiteral(" [OPTIONS]");
    if (qstrlen(command.arguments))
        usage += QLatin1Char(' ') + QLatin1String(command.arguments);
    return usage;
}

} // namespace

QString programHelp()
{
    QString text
        = QStringLiteral("Usage: voralin-cli [--data-dir DIR] [--database URL] COMMAND [OPTIONS] [ARGUMENTS]\n\n"
                         "The headless runner of Voralin, the telephone broadcast dialer.\n\n"
                         "Commands:\n");
    for (const CliCommand &command : cliCommands()) {
        QString name = QLatin1String(command.name);
        if (qstrlen(command.arguments))
            name += QLatin1Char(' ') + QLatin1String(command.arguments);
        text += row(name, QLatin1String(command.summary));
    }
    text += QStringLiteral("\nOptions:\n");
    text += optionRow(cliOption(QStringLiteral("data-dir")));
    text += optionRow(cliOption(QStringLiteral("database")));
    text += optionRow(cliOption(QStringLiteral("help")));
    text += QStringLiteral("\n\"voralin-cli COMMAND --help\" lists the options of a command.\n\n"
                           "Exit codes:\n");
    text += row(QStringLiteral("0"), QStringLiteral("done; for run, the task ran"));
    text += row(QStringLiteral("1"), QStringLiteral("an input file cannot be read"));
    text += row(QStringLiteral("2"), QStringLiteral("bad usage: an unknown command or option, a value out of range"));
    text += row(QStringLiteral("3"), QStringLiteral("run: the task paused by itself, or its lines failed"));
    text += row(QStringLiteral("4"), QStringLiteral("run: the task was not started (a check before Start failed)"));
    return text;
}

QString commandHelp(const CliCommand &command)
{
    QString text = QStringLiteral("Usage: ") + usageLine(command) + QStringLiteral("\n\n")
        + QLatin1String(command.summary) + QStringLiteral(".\n\nOptions:\n");
    for (const QString &name : command.options)
        text += optionRow(cliOption(name));
    text += optionRow(cliOption(QStringLiteral("data-dir")));
    text += optionRow(cliOption(QStringLiteral("database")));
    text += optionRow(cliOption(QStringLiteral("help")));
    return text;
}
