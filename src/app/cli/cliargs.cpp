#include "app/cli/cliargs.h"

CliArgs parseCliArgs(const QStringList &arguments, const QStringList &flagNames)
{
    CliArgs args;
    args.all = arguments;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg.startsWith(QLatin1String("--"))) {
            const int eq = arg.indexOf(u'=');
            if (eq > 0) {
                args.options.insert(arg.left(eq), arg.mid(eq + 1));
            } else if (flagNames.contains(arg)) {
                args.options.insert(arg, QStringLiteral("1"));
            } else if (i + 1 < arguments.size()) {
                args.options.insert(arg, arguments.at(++i));
            } else {
                args.error = QStringLiteral("option %1 needs a value").arg(arg);
            }
        } else if (args.command.isEmpty()) {
            args.command = arg;
        } else {
            args.positional << arg;
        }
    }
    return args;
}
