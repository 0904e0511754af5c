#include "app/cli/clioptions.h"

#include "app/cli/campaignoptionchecks.h"
#include "config/linessection.h"

#include <cmath>

namespace {

CliOption flag(const char *name, const char *description)
{
    return {QLatin1String(name), {}, QLatin1String(description)};
}

CliOption text(const char *name, const char *valueName, const char *description)
{
    return {QLatin1String(name), QLatin1String(valueName), QLatin1String(description), CliOption::Kind::Text};
}

CliOption whole(const char *name, const char *valueName, const char *description, int minimum, int maximum)
{
    return {QLatin1String(name), QLatin1String(valueName), QLatin1String(description), CliOption::Kind::WholeNumber,
        double(minimum), double(maximum)};
}

CliOption checkedText(
    const char *name, const char *valueName, const char *description, QString (*check)(const QString &))
{
    CliOption option = text(name, valueName, description);
    option.checkText = check;
    return option;
}

// The task's boxes: passes are stored in 16 bits, the time-out box takes up to 90 seconds and
// a call needs at least one second to be answered.
constexpr int maxPasses = 32767;
constexpr int maxTimeoutSeconds = 90;

} // namespace

QString CliOption::rangeText() const
{
    const QString low = QString::number(minimum);
    const QString high = QString::number(maximum);
    if (kind == Kind::WholeNumber)
        return QStringLiteral("a whole number from %1 to %2").arg(low, high);
    if (minimumExcluded)
        return QStringLiteral("a number above %1, at most %2").arg(low, high);
    return QStringLiteral("a number from %1 to %2").arg(low, high);
}

QString CliOption::check(const QString &value) const
{
    if (kind == Kind::Text && checkText)
        if (const QString why = checkText(value); !why.isEmpty())
            return QStringLiteral("--%1: %2").arg(name, why);
    if (kind == Kind::Flag || kind == Kind::Text)
        return {};
    bool ok = false;
    const double number = kind == Kind::WholeNumber ? double(value.trimmed().toLongLong(&ok)) : value.toDouble(&ok);
    const bool aboveMinimum = minimumExcluded ? number > minimum : number >= minimum;
    if (ok && std::isfinite(number) && aboveMinimum && number <= maximum)
        return {};
    return QStringLiteral("--%1 takes %2, not \"%3\"").arg(name, rangeText(), value);
}

const QList<CliOption> &cliOptions()
{
    static const QList<CliOption> options = [] {
        CliOption cps {QStringLiteral("cps"), QStringLiteral("R"),
            QStringLiteral("start at most R new calls a second across all channels ([Lines] CallsPerSecond)"),
            CliOption::Kind::Number, 0, LinesSettings::maxCallsPerSecond, true};
        return QList<CliOption> {
            text("data-dir", "DIR", "the data folder (else $VORALIN_HOME, else ~/.local/share/voralin)"),
            text("database", "URL",
                "work from a PostgreSQL database, postgresql://USER[:PASSWORD]@HOST:PORT/NAME (the password also "
                "from PGPASSWORD or ~/.pgpass)"),
            text("to", "URL", "the empty PostgreSQL database to copy the data folder's tables into"),
            text("from", "URL", "the PostgreSQL database to copy into an empty data folder"),
            flag("help", "show this help and exit"),
            text("numbers", "FILE", "the numbers to dial: text, .xls or .xlsx; replaces the saved list"),
            flag("append", "add the numbers file to the saved list instead of replacing it"),
            text("column", "N|NAME", "the column of the numbers in a .csv file: its number (from 1) or heading"),
            text("message", "WAV", "the recorded message played when a call is answered"),
            text("message-text", "TEXT",
                "a message spoken from TEXT by espeak-ng (\\n starts a new line), in place of --message"),
            text("voice", "V", "the espeak-ng voice of --message-text, e.g. en, en-us, de (default en)"),
            text("optout-key", "K", "the key (0-9, *, #) that puts the callee on the Do-Not-Call list"),
            text("caller-id", "NUMBER[,NAME]", "the caller ID a SIP line sends: the From user and display name"),
            text("device", "DEVICE",
                "simulated, sip:HOST:PORT or a modem's path; several modems comma-separated are a channel each "
                "(else the first voice modem found)"),
            text("scenarios", "DIR", "far ends of the simulated line: DIR/<number>.wav and .ini"),
            whole("passes", "N", "how many times the list is called (default 3)", 0, maxPasses),
            whole("timeout", "S", "seconds a call may ring before it is given up (default 40)", 1, maxTimeoutSeconds),
            flag("digits", "after the message, wait 5 s for one key"),
            flag("loop-filter", "drop answered numbers at the start of every pass"),
            flag("virtual-time", "run the simulated line as fast as the machine allows"),
            whole("channels", "N", "calls at once ([Lines] Channels)", 1, LinesSettings::maxChannels),
            cps,
            flag("continue", "go on with a task that was interrupted or paused by itself"),
            text("campaign", "NAME",
                "dial campaign NAME shared on the --database server: made from --numbers, --message and --passes "
                "when new, else joined as another workstation"),
            text("workstation", "NAME", "this workstation's name in a campaign (default: host name and data folder)"),
            whole("lease", "S", "seconds a campaign row stays held without renewal (default 60)", 2, 3600),
            text("detector", "NAME", "classic or adaptive"),
            text("plan", "NAME", "the tone plan of the adaptive detector, or auto"),
            text("on-machine", "ACTION",
                "when an answering machine takes the call: message, hangup, person, or off for no classifier "
                "([Detection] OnMachine)"),
            text("settings", "FILE", "the detector's twelve settings from another config.ini"),
            flag("trace", "write a trace file beside each recording"),
            flag("list", "print each clip's expected and found result, the ms at which detection decided and at which the message would start, before the report"),
            text("split", "PART", "score only the clips of one part of the corpus: tune or held-out"),
            flag("skip-existing", "pass over numbers already listed and print the count skipped"),
            checkedText("hours", "HH:MM-HH:MM[,DAYS]",
                "call only inside these hours of the callee's time zone, on DAYS (mon-fri or mon,wed,fri)",
                checkHoursOption),
            checkedText(
                "region", "CC", "the country of numbers written without a country code, e.g. US", checkRegionOption),
            checkedText("retry", "OUTCOME=MINUTES*TIMES[,...]",
                "call again MINUTES after a call that ended OUTCOME (busy, noanswer, rejected, unknown), at most "
                "TIMES more times",
                checkRetryOption),
        };
    }();
    return options;
}

const CliOption &cliOption(const QString &name)
{
    static const CliOption none;
    for (const CliOption &option : cliOptions())
        if (option.name == name)
            return option;
    return none;
}
