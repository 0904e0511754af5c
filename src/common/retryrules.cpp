/*
 * Reads and writes the retry list, a comma-separated text of OUTCOME=MINUTES*TIMES items, into one
 * optional rule slot per outcome. parse fills the slots and text() writes the filled ones back in
 * enum order. outcomeName gives the spelling both directions share, so text() of parsed rules
 * reads back as the same rules.
 */
#include "common/retryrules.h"

#include <QStringList>

bool RetryRules::any() const
{
    for (const auto &rule : rules)
        if (rule)
            return true;
    return false;
}

QString RetryRules::outcomeName(Outcome outcome)
{
    // Indexed by the Outcome value, so this order must match the enum: Busy, NoAnswer, Rejected,
    // Unknown.
    static const char *const names[] = {"busy", "noanswer", "rejected", "unknown"};
    return QLatin1String(names[outcome]);
}

std::optional<RetryRules> RetryRules::parse(const QString &text, QString *error)
{
    RetryRules parsed;
    // Blank text is valid and means no retries, not an error.
    if (text.trimmed().isEmpty())
        return parsed;
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Each comma item is checked on its own; the first bad one ends the parse and discards every
    // rule read so far.
    for (const QString &item : text.split(QLatin1Char(','))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        // With no '=' equals is -1 and left(-1) gives the whole item, so the name lookup still
        // runs harmlessly before the item is refused below.
        const QString name = item.left(equals).trimmed().toLower();
        int outcome = -1;
        for (int o = 0; o < OutcomeCount; ++o)
            if (name == outcomeName(Outcome(o)))
                outcome = o;
        if (equals < 0 || outcome < 0)
            return fail(QStringLiteral("a retry is written OUTCOME=MINUTES*TIMES with OUTCOME busy, noanswer, rejected "
                                       "or unknown, not \"%1\"")
                            .arg(item.trimmed()));
        const QStringList figures = item.mid(equals + 1).split(QLatin1Char('*'));
        bool minutesOk = false;
        bool timesOk = false;
        const int minutes = figures.value(0).trimmed().toInt(&minutesOk);
        // Exactly two figures are needed: "30" or "30*2*1" leaves timesOk false, which fails the
        // check below.
        const int times = figures.size() == 2 ? figures[1].trimmed().toInt(&timesOk) : 0;
        if (!minutesOk || !timesOk || minutes < 1 || minutes > maxMinutes || times < 1 || times > maxTimes)
            return fail(QStringLiteral("a retry is written OUTCOME=MINUTES*TIMES with MINUTES from 1 to %1 and TIMES "
                                       "from 1 to %2, not \"%3\"")
                            .arg(maxMinutes)
                            .arg(maxTimes)
                            .arg(item.trimmed()));
        // Names are compared in lower case, so "busy=30*2,BUSY=10*1" fails here as a duplicate.
        if (parsed.rules[size_t(outcome)])
            return fail(QStringLiteral("the retry for %1 is given twice").arg(name));
        parsed.rules[size_t(outcome)] = Rule {minutes, times};
    }
    return parsed;
}

QString RetryRules::text() const
{
    QStringList items;
    for (int o = 0; o < OutcomeCount; ++o)
        if (const auto &r = rules[size_t(o)])
            items << QStringLiteral("%1=%2*%3").arg(outcomeName(Outcome(o))).arg(r->minutes).arg(r->times);
    return items.join(QLatin1Char(','));
}
