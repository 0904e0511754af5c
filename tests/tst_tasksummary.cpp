// The live view's figures: outcomes grouped from the words the detectors and the task write
// into a call's result, the progress, the calls per hour and the time left at that rate.
#include "call/tasksummary.h"

#include <QTest>

class TestTaskSummary : public QObject
{
    Q_OBJECT
private slots:
    void outcomeOfAResult_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("outcome");
        // Matching goes by the capitalised words inside the result. A later TimeOut does not undo
        // Connected, a ring with nothing after it counts as no answer, and a lower-case result
        // counts as Unknown.
        const QList<QPair<const char *, CallOutcome>> rows {
            {"Ring;Connected;Gather Digits5", CallOutcome::Answered}, {"ColorRing;Connected", CallOutcome::Answered},
            {"Connected;TimeOut", CallOutcome::Answered}, // answered, then the wait ran out
            {"Busy", CallOutcome::Busy}, {"Ring;Busy", CallOutcome::Busy}, {"VoicePrompt", CallOutcome::Announcement},
            {"Ring;VoicePrompt", CallOutcome::Announcement}, {"Ring;Rejected", CallOutcome::Rejected},
            {"Ring;TimeOut", CallOutcome::NoAnswer}, {";TimeOut", CallOutcome::NoAnswer},
            {"Ring", CallOutcome::NoAnswer}, {"ColorRing", CallOutcome::NoAnswer},
            {"Do Not Call", CallOutcome::DoNotCall}, {"Unknown", CallOutcome::Unknown}, {"", CallOutcome::Unknown},
            {"ring;connected", CallOutcome::Unknown}, // the words are written capitalised
        };
        for (const auto &[result, outcome] : rows)
            QTest::newRow(*result ? result : "(empty)") << QString::fromLatin1(result) << int(outcome);
    }

    void outcomeOfAResult()
    {
        QFETCH(QString, result);
        QFETCH(int, outcome);
        QCOMPARE(int(callOutcomeOf(result)), outcome);
    }

    void summaryOfATally_data()
    {
        QTest::addColumn<int>("taskDone");
        QTest::addColumn<int>("doneAtStart");
        QTest::addColumn<int>("taskPlanned");
        QTest::addColumn<qint64>("startedMs");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<double>("callsPerHour"); // -1: none
        QTest::addColumn<qint64>("secondsLeft");  // -1: none
        constexpr qint64 start = 1'700'000'000'000;
        // A value of -1 in the last two columns means the optional is expected to be empty; start
        // is just a fixed instant in milliseconds.
        QTest::newRow("no call done yet") << 0 << 0 << 100 << start << start + 60'000 << -1.0 << qint64(-1);
        QTest::newRow("no time gone by") << 5 << 0 << 100 << start << start << -1.0 << qint64(-1);
        // A startedMs of 0 counts as an unknown start, so no rate and no time left are given.
        QTest::newRow("start not known") << 5 << 0 << 100 << qint64(0) << start << -1.0 << qint64(-1);
        // 10 calls in 300 s is 10 × 3600 / 300 = 120 per hour; the 90 calls left at 120 per hour
        // take 0.75 h = 2700 s.
        QTest::newRow("10 in 5 minutes") << 10 << 0 << 100 << start << start + 300'000 << 120.0 << qint64(2700);
        // 1 call in 30 s is 120 per hour; the 2 calls left take 60 s.
        QTest::newRow("1 in 30 seconds") << 1 << 0 << 3 << start << start + 30'000 << 120.0 << qint64(60);
        QTest::newRow("all done") << 40 << 0 << 40 << start << start + 3'600'000 << 40.0 << qint64(0);
        // Continued with 10 done before: the rate counts the calls since the Continue only.
        QTest::newRow("after a Continue") << 20 << 10 << 100 << start << start + 300'000 << 120.0 << qint64(2400);
        // The list shrank under a running task: nothing is left, never a negative time.
        QTest::newRow("more done than planned") << 12 << 0 << 10 << start << start + 60'000 << 720.0 << qint64(0);
    }

    void summaryOfATally()
    {
        QFETCH(int, taskDone);
        QFETCH(int, doneAtStart);
        QFETCH(int, taskPlanned);
        QFETCH(qint64, startedMs);
        QFETCH(qint64, nowMs);
        QFETCH(double, callsPerHour);
        QFETCH(qint64, secondsLeft);
        TaskTally tally;
        // The pass figures stay fixed on every row; they must come through unchanged.
        tally.passDone = 3;
        tally.passPlanned = 7;
        tally.taskDone = taskDone;
        tally.doneAtStart = doneAtStart;
        tally.taskPlanned = taskPlanned;
        tally.startedMs = startedMs;
        const TaskSummary summary = TaskSummary::of(tally, nowMs);
        QCOMPARE(summary.passDone, 3);
        QCOMPARE(summary.passPlanned, 7);
        QCOMPARE(summary.taskDone, taskDone);
        QCOMPARE(summary.taskPlanned, taskPlanned);
        QCOMPARE(summary.callsPerHour.value_or(-1), callsPerHour);
        QCOMPARE(summary.secondsLeft.value_or(-1), secondsLeft);
    }

    void countsAddUpResultsByOutcome()
    {
        TaskTally tally;
        tally.resultCounts = {{"Ring;Connected", 4}, {"Ring;Connected;Gather Digits1", 2}, {"Busy", 3},
            {"Ring;TimeOut", 1}, {"ColorRing", 1}, {"Unknown", 2}, {"Do Not Call", 5}};
        // Answered is 4 + 2, since a key press counts as Answered here. No answer is 1 + 1,
        // because ColorRing alone counts too.
        const TaskSummary summary = TaskSummary::of(tally, 0);
        QCOMPARE(summary.count(CallOutcome::Answered), 6);
        QCOMPARE(summary.count(CallOutcome::Busy), 3);
        QCOMPARE(summary.count(CallOutcome::NoAnswer), 2);
        QCOMPARE(summary.count(CallOutcome::Unknown), 2);
        QCOMPARE(summary.count(CallOutcome::DoNotCall), 5);
        QCOMPARE(summary.count(CallOutcome::Announcement), 0);
        QCOMPARE(summary.count(CallOutcome::Rejected), 0);
    }

    void lineShowsCountsRateAndTimeLeft()
    {
        TaskSummary summary;
        summary.outcomeCounts[int(CallOutcome::Answered)] = 12;
        summary.outcomeCounts[int(CallOutcome::DoNotCall)] = 2;
        // 239.6 is shown rounded as 240, and 3600 + 720 + 5 = 4325 s is shown as 1:12:05.
        summary.callsPerHour = 239.6;
        summary.secondsLeft = 3600 + 12 * 60 + 5;
        QString line = taskSummaryLine(summary);
        line.replace(QChar(0x00A0), QLatin1Char(' ')); // wraps only between items
        QCOMPARE(line,
            "Answered 12  Busy 0  Prompt 0  Rejected 0  No answer 0  Do Not Call 2  Unknown 0  240 calls/h  "
            "1:12:05 left");
        // With no rate and no time left, both figures show "-".
        QVERIFY(taskSummaryLine(TaskSummary {}).endsWith(QStringLiteral("-\u00A0calls/h  -\u00A0left")));
    }
};

QTEST_GUILESS_MAIN(TestTaskSummary)
#include "tst_tasksummary.moc"
