#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// What a task came to, for the operator once it completes, stops or pauses, and for each task
// of the history: the calls by outcome, how long they took and how fast they went. Unlike the
// live view's groups, an answered call where the callee pressed a key counts as "key pressed"
// only, so the counts add up to the calls made.
struct TaskReport
{
    enum Outcome { Answered, KeyPressed, Busy, NoAnswer, Rejected, VoicePrompt, DoNotCall, Unknown, OutcomeCount };

    QString taskId;
    int counts[OutcomeCount] = {};
    qint64 durationSeconds = 0;

    int count(Outcome outcome) const { return counts[outcome]; }
    int total() const;
    // None when no time went by.
    std::optional<double> callsPerHour() const;

    // The outcome of one call from its logged result text, e.g. "Ring; Connected; Gather Digits1".
    static Outcome outcomeOf(const QString &result);
    // "Answered", "Key pressed", ... as the summary's rows and the chart's bars are labelled.
    static QString outcomeName(Outcome outcome);
    // resultCounts: how many calls ended with each result text.
    static TaskReport of(const QString &taskId, const QHash<QString, int> &resultCounts, qint64 durationSeconds);

    // One line: "10 calls in 0:01:30, 400 calls/h: Answered 5, Key pressed 1, Busy 1, ...".
    QString text() const;
    // The CSV heading and a task's row, in the order of the outcomes.
    static QStringList csvHeading();
    QStringList csvRow() const;
};
