/*
 * Sorts logged result texts into call outcomes by keyword and builds the live view's figures from
 * a task tally at a given moment. TaskSummary::of copies the progress counters and groups the
 * result counts through callOutcomeOf. It works out a rate and a time left only from the calls
 * done since the tally's start point. taskSummaryLine then turns those figures into the single
 * line the view displays.
 */
#include "call/tasksummary.h"

#include <QStringList>

// A text holding several keywords takes the first match in this order; "ColorRing" also matches
// "Ring".
CallOutcome callOutcomeOf(const QString &result)
{
    // Earlier words win: a call that rang and was then answered counts as answered, one that
    // rang into a busy tone as busy.
    if (result.contains(QLatin1String("Do Not Call")))
        return CallOutcome::DoNotCall;
    if (result.contains(QLatin1String("Connected")))
        return CallOutcome::Answered;
    if (result.contains(QLatin1String("Busy")))
        return CallOutcome::Busy;
    if (result.contains(QLatin1String("VoicePrompt")))
        return CallOutcome::Announcement;
    if (result.contains(QLatin1String("Rejected")))
        return CallOutcome::Rejected;
    if (result.contains(QLatin1String("TimeOut")) || result.contains(QLatin1String("Ring")))
        return CallOutcome::NoAnswer;
    return CallOutcome::Unknown;
}

TaskSummary TaskSummary::of(const TaskTally &tally, qint64 nowMs)
{
    TaskSummary summary;
    summary.passDone = tally.passDone;
    summary.passPlanned = tally.passPlanned;
    summary.taskDone = tally.taskDone;
    summary.taskPlanned = tally.taskPlanned;
    for (auto it = tally.resultCounts.cbegin(); it != tally.resultCounts.cend(); ++it)
        summary.outcomeCounts[int(callOutcomeOf(it.key()))] += it.value();

    // No start time, no call done or no time gone by yet: no rate to go on.
    const qint64 elapsedMs = nowMs - tally.startedMs;
    // doneAtStart is subtracted so that calls already counted at startedMs do not raise the rate.
    const int doneSinceStart = tally.taskDone - tally.doneAtStart;
    if (tally.startedMs <= 0 || doneSinceStart <= 0 || elapsedMs <= 0)
        return summary;
    // Worked example: 20 calls in 300000 ms give 20 * 3600000 / 300000 = 240 calls per hour.
    summary.callsPerHour = doneSinceStart * 3600000.0 / double(elapsedMs);
    // qMax keeps left at zero when more calls were done than planned.
    const qint64 left = qMax(0, tally.taskPlanned - tally.taskDone);
    // Multiplying before dividing keeps integer division from dropping fractions early. With 150
    // left, 300000 ms elapsed and 20 done: 150 * 300000 / 20 / 1000 = 2250 s, shown as 0:37:30.
    summary.secondsLeft = left * elapsedMs / doneSinceStart / 1000;
    return summary;
}

namespace {

QString durationText(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString taskSummaryLine(const TaskSummary &summary)
{
    const auto count = [&summary](const char *name, CallOutcome outcome) {
        return QString::fromLatin1(name) + QLatin1Char(' ') + QString::number(summary.count(outcome));
    };
    QStringList items {count("Answered", CallOutcome::Answered), count("Busy", CallOutcome::Busy),
        count("Prompt", CallOutcome::Announcement), count("Rejected", CallOutcome::Rejected),
        count("No answer", CallOutcome::NoAnswer), count("Do Not Call", CallOutcome::DoNotCall),
        count("Unknown", CallOutcome::Unknown)};
    items << (summary.callsPerHour ? QStringLiteral("%1 calls/h").arg(qRound(*summary.callsPerHour))
                                   : QStringLiteral("- calls/h"));
    // A value of zero still shows "0:00:00 left"; only a missing value gives "- left".
    items << (summary.secondsLeft ? durationText(*summary.secondsLeft) + QStringLiteral(" left")
                                  : QStringLiteral("- left"));
    // A narrow view wraps the line between items, never inside one.
    for (QString &item : items)
        item.replace(QLatin1Char(' '), QChar(0x00A0));
    // Items are joined by two blanks so they stay apart once their own blanks are non-breaking.
    return items.join(QStringLiteral("  "));
}
