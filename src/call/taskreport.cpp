/*
 * Turns a task's call counts, keyed by result text, into outcome counts, and writes them as one
 * line of text or as a CSV row. of() sends each distinct result text once through outcomeOf.
 * outcomeOf relies on callOutcomeOf and only adds the split between a plain answer and a key
 * press. text() and csvRow() work out the total and the rate from counts and durationSeconds.
 * csvHeading and csvRow both walk the outcomes in enum order, so their columns stay lined up.
 */
#include "call/taskreport.h"

#include "call/tasksummary.h"

namespace {

// Hours do not wrap at a day, so 90061 seconds gives 25:01:01; minutes and seconds are padded to
// two digits.
QString durationText(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

int TaskReport::total() const
{
    int sum = 0;
    for (int count : counts)
        sum += count;
    return sum;
}

std::optional<double> TaskReport::callsPerHour() const
{
    if (durationSeconds <= 0)
        return std::nullopt;
    // Worked example: 10 calls in 90 seconds give 10 * 3600 / 90 = 400 calls per hour.
    return total() * 3600.0 / double(durationSeconds);
}

TaskReport::Outcome TaskReport::outcomeOf(const QString &result)
{
    switch (callOutcomeOf(result)) {
    case CallOutcome::Answered: {
        // "Gather Digits" with the key after it; the bare words mean none came.
        const int at = int(result.indexOf(QLatin1String("Gather Digits")));
        const int keyAt = at + int(qstrlen("Gather Digits"));
        // When the phrase is absent, at is -1 and keyAt becomes 12, which could still fall inside
        // the text, so at >= 0 must be checked first. "Gather Digits" at the very end, or followed
        // by a blank, stays Answered.
        return at >= 0 && keyAt < result.size() && !result.at(keyAt).isSpace() ? KeyPressed : Answered;
    }
    case CallOutcome::Busy:
        return Busy;
    case CallOutcome::Announcement:
        return VoicePrompt;
    case CallOutcome::Rejected:
        return Rejected;
    case CallOutcome::NoAnswer:
        return NoAnswer;
    case CallOutcome::DoNotCall:
        return DoNotCall;
    case CallOutcome::Unknown:
        // Unknown leaves the switch and reaches the final return.
        break;
    }
    return Unknown;
}

QString TaskReport::outcomeName(Outcome outcome)
{
    // The array is indexed by the Outcome value, so its order must match the enum, and it must
    // have OutcomeCount entries.
    static const char *const names[OutcomeCount] = {
        "Answered", "Key pressed", "Busy", "No answer", "Rejected", "Voice prompt", "Do-Not-Call skipped", "Unknown"};
    return QString::fromLatin1(names[outcome]);
}

TaskReport TaskReport::of(const QString &taskId, const QHash<QString, int> &resultCounts, qint64 durationSeconds)
{
    TaskReport report;
    report.taskId = taskId;
    report.durationSeconds = durationSeconds;
    for (auto it = resultCounts.cbegin(); it != resultCounts.cend(); ++it)
        report.counts[outcomeOf(it.key())] += it.value();
    return report;
}

QString TaskReport::text() const
{
    const auto rate = callsPerHour();
    // qRound shows a rate of 399.6 as 400; with no rate the line reads "- calls/h".
    QString line = QStringLiteral("%1 calls in %2, %3: ")
                       .arg(total())
                       .arg(durationText(durationSeconds),
                           rate ? QStringLiteral("%1 calls/h").arg(qRound(*rate)) : QStringLiteral("- calls/h"));
    QStringList items;
    for (int o = 0; o < OutcomeCount; ++o)
        items << outcomeName(Outcome(o)) + QLatin1Char(' ') + QString::number(counts[o]);
    return line + items.join(QStringLiteral(", "));
}

QStringList TaskReport::csvHeading()
{
    QStringList heading {QStringLiteral("Task"), QStringLiteral("Calls")};
    for (int o = 0; o < OutcomeCount; ++o)
        heading << outcomeName(Outcome(o));
    heading << QStringLiteral("Seconds") << QStringLiteral("Calls per hour");
    return heading;
}

QStringList TaskReport::csvRow() const
{
    QStringList row {taskId, QString::number(total())};
    for (int count : counts)
        row << QString::number(count);
    const auto rate = callsPerHour();
    // The rate gets one decimal place here, and its cell is left empty when no time went by.
    row << QString::number(durationSeconds) << (rate ? QString::number(*rate, 'f', 1) : QString());
    return row;
}
