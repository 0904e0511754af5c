// The summary of a task as the operator reads it after the task, and as the history exports it.
#include "call/taskreport.h"

#include <QTest>

class TestTaskReport : public QObject
{
    Q_OBJECT
private slots:
    void outcomeOfResult_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("outcome");
        // The result is the semicolon-joined words of one call; each row maps one such text to the
        // outcome the report counts it under.
        QTest::newRow("answered") << "Ring; Connected" << int(TaskReport::Answered);
        QTest::newRow("music then answered") << "ColorRing; Connected" << int(TaskReport::Answered);
        // A key is counted only when a digit or * follows "Gather Digits"; with nothing after it,
        // the call counts as plain Answered.
        QTest::newRow("key pressed") << "Ring; Connected; Gather Digits1" << int(TaskReport::KeyPressed);
        QTest::newRow("star pressed") << "Connected; Gather Digits*" << int(TaskReport::KeyPressed);
        QTest::newRow("waited, no key") << "Ring; Connected; Gather Digits" << int(TaskReport::Answered);
        QTest::newRow("busy") << "Busy" << int(TaskReport::Busy);
        QTest::newRow("rang out") << "Ring;TimeOut" << int(TaskReport::NoAnswer);
        QTest::newRow("rejected") << "Ring; Rejected" << int(TaskReport::Rejected);
        QTest::newRow("network prompt") << "VoicePrompt" << int(TaskReport::VoicePrompt);
        QTest::newRow("listed") << "Do Not Call" << int(TaskReport::DoNotCall);
        QTest::newRow("unknown") << "Unknown" << int(TaskReport::Unknown);
        // Empty text counts as Unknown, like the word Unknown itself.
        QTest::newRow("empty") << "" << int(TaskReport::Unknown);
    }
    void outcomeOfResult()
    {
        QFETCH(QString, result);
        QFETCH(int, outcome);
        QCOMPARE(int(TaskReport::outcomeOf(result)), outcome);
    }

    // Counts add up to the calls made; the rate is over the time the task took.
    void countsAndRate()
    {
        const QHash<QString, int> results {{"Ring; Connected", 5}, {"Ring; Connected; Gather Digits2", 2},
            {"ColorRing; Connected", 1}, {"Busy", 3}, {"Ring;TimeOut", 4}, {"Do Not Call", 1}};
        // 5 + 2 + 1 + 3 + 4 + 1 gives 16 calls. Answered is 5 + 1, because ColorRing followed by
        // Connected also counts, and the 2 key presses are kept apart from it.
        const TaskReport report = TaskReport::of("20240101120000", results, 90);
        QCOMPARE(report.count(TaskReport::Answered), 6);
        QCOMPARE(report.count(TaskReport::KeyPressed), 2);
        QCOMPARE(report.total(), 16);
        // 16 calls in 90 seconds is 16 × 3600 / 90 = 640 per hour.
        QCOMPARE(*report.callsPerHour(), 640.0);
        QCOMPARE(report.text(),
            QStringLiteral("16 calls in 0:01:30, 640 calls/h: Answered 6, Key pressed 2, Busy 3, No answer 4, "
                           "Rejected 0, Voice prompt 0, Do-Not-Call skipped 1, Unknown 0"));
        // The id, the total and the counts in the same order as the text, then the seconds and the
        // rate with one decimal.
        QCOMPARE(report.csvRow(),
            QStringList({"20240101120000", "16", "6", "2", "3", "4", "0", "0", "1", "0", "90", "640.0"}));
        QCOMPARE(report.csvRow().size(), TaskReport::csvHeading().size());
    }

    void noTimeNoRate()
    {
        // With zero seconds there is no rate: the text shows "-" and the last CSV field is empty.
        const TaskReport report = TaskReport::of("t", {{"Busy", 1}}, 0);
        QVERIFY(!report.callsPerHour());
        QVERIFY(report.text().startsWith("1 calls in 0:00:00, - calls/h: "));
        QCOMPARE(report.csvRow().last(), QString());
    }
};

QTEST_GUILESS_MAIN(TestTaskReport)
#include "tst_taskreport.moc"
