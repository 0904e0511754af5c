// The task engine and the call lifecycle, in virtual time, over a fake line whose far ends
// are scripted: the analysis is replaced by a script saying what is recognised when.
#include "app/startup.h"
#include "audio/waveaudio.h"
#include "call/audioanalyzer.h"
#include "call/calllifecycle.h"
#include "call/calltask.h"
#include "call/taskoutcome.h"
#include "common/clock.h"
#include "config/clsconfig.h"
#include "numbers/numberlistmodel.h"
#include "storage/database.h"
#include "support/fakeline.h"
#include "support/testsupport.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>

namespace {

// Script for one dialled number. It gives the words added to the call's result, then whether the
// far end answers, hangs up or does nothing, afterMs after recognition restarts. Nothing still
// adds the words but leaves the call to the task's own timeout, as "rings out" gives
// "Ring;TimeOut".
struct FarEnd
{
    enum Outcome { Answer, End, Nothing };
    QStringList words;
    Outcome outcome = Nothing;
    // Time from restartRecognition to the scripted outcome.
    int afterMs = 6000;
    char key = 0; // pressed this long after the answer, when set
    // Delay from the answer to the key press. It is used only when key is set.
    int keyAfterMs = 1000;
};

// Stands in for the audio analysis. Sound blocks are ignored, and each restartRecognition
// schedules the current number's FarEnd on the virtual clock instead.
class ScriptedAnalyzer : public AudioAnalyzer
{
public:
    ScriptedAnalyzer(VirtualClock &clock, CallLifecycle &call, FakeLine &line)
        : m_clock(clock)
        , m_call(call)
        , m_line(line)
    {}
    // Keyed by dialled number. A number missing here gets a default FarEnd, so nothing is heard
    // and its result is ";TimeOut".
    QHash<QString, FarEnd> farEnds;
    // Both times stay -1 until the first scripted outcome. Equal values show that answerCall or
    // endCall returned without the clock moving.
    qint64 decidedAt = -1;  // when the last answer or end was asked for
    qint64 returnedAt = -1; // when that request came back

    void startTask() override {}
    void resetCall() override {}
    void restartRecognition() override
    {
        // The script and number are copied when the timer is set, so the callback acts on the call
        // that was current at this restart.
        const FarEnd far = farEnds.value(m_call.callNumber());
        const QString number = m_call.callNumber();
        m_clock.singleShot(far.afterMs, &m_line, [this, far, number] {
            // The call may have ended, or a later call to another number begun, before the timer
            // fires. The script is then dropped.
            if (!m_call.callActive() || m_call.callNumber() != number)
                return;
            for (const QString &w : far.words)
                m_call.appendResult(w);
            decidedAt = m_clock.nowMs();
            if (far.outcome == FarEnd::End)
                m_call.endCall(true);
            if (far.outcome == FarEnd::Answer)
                m_call.answerCall();
            returnedAt = m_clock.nowMs();
            // Only an answered call gets a key press, scheduled keyAfterMs after the answer
            // through the fake line.
            if (far.outcome != FarEnd::Answer)
                return;
            if (far.key)
                m_clock.singleShot(far.keyAfterMs, &m_line, [this, far] { m_line.pressKey(far.key); });
        });
    }
    // Every block gets reply 0; the scripted timer decides the outcome instead.
    void handleAudioBlock(int &reply, const QString &, std::span<const int16_t>) override { reply = 0; }
    // Reports success without writing any file.
    bool writeTraceFile(const QString &, const QString &) override { return true; }

private:
    VirtualClock &m_clock;
    CallLifecycle &m_call;
    FakeLine &m_line;
};

// One task with its fake line, scripted analyzer, number list and a database in a fresh folder.
// Members are initialised in declaration order, and each uses those above it: the core opens on
// folder, the line runs on clock, the task takes all of them, and the analyzer takes the task's
// lifecycle. Their order cannot change.
struct Rig
{
    TempDataFolder folder;
    CoreStartup core = startCore(folder.path());
    VirtualClock clock;
    FakeLine line {clock};
    NumberListModel numbers;
    CallTask task {{clock, line, *core.database, *core.config, numbers, folder.path()}};
    ScriptedAnalyzer analyzer {clock, task.lifecycle(), line};
    // Each callLogged signal, stored as the number, a tab, then the result.
    QStringList logged;
    // Each taskEnded signal, in order.
    QList<TaskEnd> ends;

    Rig()
    {
        // The task restarts recognition through this analyzer, which the Rig owns.
        task.setAnalyzer(&analyzer);
        // A tenth of a second of sound: Start refuses a message that does not decode.
        const QString message = folder.file(QStringLiteral("message.wav"));
        WaveAudio::writeLineAudio(message, std::vector<int16_t>(800, 1000));
        task.settings().messagePath = message;
        QObject::connect(&task, &CallTask::callLogged,
            [this](const QString &n, const QString &r) { logged << n + QLatin1Char('\t') + r; });
        QObject::connect(&task, &CallTask::taskEnded, [this](TaskEnd end) { ends << end; });
    }
    // Runs the virtual clock until the task is no longer running, for at most limitMs of virtual
    // time (an hour by default).
    bool runToEnd(qint64 limitMs = 3600 * 1000)
    {
        return clock.advanceUntil([this] { return !task.taskRunning(); }, limitMs);
    }
    // Number, result, status and task id of every call-log row, in id order.
    QList<QStringList> logRows()
    {
        QList<QStringList> rows;
        QSqlQuery q(core.database->sharedConnection());
        q.exec(QStringLiteral("select phonenum, result, status, taskid from calllog order by id"));
        while (q.next())
            rows << QStringList {
                q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
        return rows;
    }
};

// Makes the database refuse writes to the call log matching when (SQL over NEW), as a
// full disk, a damaged page or a changed table would.
void refuseLogWrites(Database &db, const QString &event, const QString &when)
{
    // The trigger is named refuse_<event> so a test can drop it by that name. raise(abort) fails
    // the statement with the text 'disk I/O error', which the tests look for in the messages
    // shown.
    QVERIFY(db.RunSql(QStringLiteral("create trigger refuse_%1 before %1 on calllog when %2 "
                                     "begin select raise(abort, 'disk I/O error'); end")
                          .arg(event, when))
        >= 0);
}

// The far end answers 6 s after recognition restarts. A key, when set, follows 1 s later by the
// default keyAfterMs.
FarEnd answers(QStringList words, char key = 0)
{
    return {words, FarEnd::Answer, 6000, key};
}
// The far end hangs up 4 s after recognition restarts, sooner than an answer would come.
FarEnd ends(QStringList words)
{
    return {words, FarEnd::End, 4000};
}

} // namespace

// Lets FarEnd be used as a QTest data column.
Q_DECLARE_METATYPE(FarEnd)

class TestCallTask : public QObject
{
    Q_OBJECT
private slots:
    void typicalResults_data()
    {
        QTest::addColumn<FarEnd>("far");
        QTest::addColumn<bool>("digits");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("count");
        // Answered calls get count "1". Calls that end or time out leave it empty.
        QTest::newRow("ring, answered") << answers({"Ring"}) << false << "Ring; Connected"
                                        << "1";
        // The pressed key is added after "Gather Digits" with no space.
        QTest::newRow("key during the message") << answers({"Ring"}, '1') << true << "Ring; Connected; Gather Digits1"
                                                << "1";
        QTest::newRow("key counts without the digits box")
            << answers({"Ring"}, '#') << false << "Ring; Connected; Gather Digits#"
            << "1";
        QTest::newRow("colour ring") << answers({"ColorRing"}) << false << "ColorRing; Connected"
                                     << "1";
        QTest::newRow("busy") << ends({"Busy"}) << false << "Busy"
                              << "";
        QTest::newRow("voice prompt") << ends({"VoicePrompt"}) << false << "VoicePrompt"
                                      << "";
        QTest::newRow("rejected") << ends({"Ring", "Rejected"}) << false << "Ring; Rejected"
                                  << "";
        // Nothing: the words stay, but the call times out.
        QTest::newRow("rings out") << FarEnd {{"Ring"}, FarEnd::Nothing} << false << "Ring;TimeOut"
                                   << "";
        // The default FarEnd: no words, so the result is only ";TimeOut".
        QTest::newRow("nothing heard") << FarEnd {} << false << ";TimeOut"
                                       << "";
    }
    void typicalResults()
    {
        QFETCH(FarEnd, far);
        QFETCH(bool, digits);
        QFETCH(QString, result);
        QFETCH(QString, count);
        Rig rig;
        rig.analyzer.farEnds.insert(QStringLiteral("5550100"), far);
        // The number becomes row 1 of the list, which status(1) and count(1) read.
        rig.numbers.appendRows({QStringLiteral("5550100")}, false, QString());
        // One try, so the number is dialled once.
        rig.task.settings().triesText = QStringLiteral("1");
        rig.task.settings().gatherDigits = digits;
        rig.task.StartTask();
        QVERIFY(rig.task.taskRunning());
        QVERIFY(rig.runToEnd());

        QCOMPARE(rig.numbers.status(1), result);
        QCOMPARE(rig.numbers.count(1), count);
        const auto rows = rig.logRows();
        QCOMPARE(rows.size(), 1);
        // One log row, closed with status 1 under this task's id.
        QCOMPARE(rows[0], (QStringList {"5550100", result, "1", rig.task.taskId()}));
        QCOMPARE(rig.logged, QStringList {"5550100\t" + result});
        QCOMPARE(rig.ends, QList<TaskEnd> {TaskEnd::Completed});
        // After completion Start is enabled again and Pause is not.
        QVERIFY(rig.task.startEnabled());
        QVERIFY(!rig.task.pauseEnabled());
    }

    void dialTimeoutEndsAnUnansweredCall()
    {
        Rig rig;
        rig.numbers.appendRows({QStringLiteral("1")}, false, QString());
        rig.task.settings().triesText = QStringLiteral("1");
        rig.task.settings().timeoutText = QString(); // blank box: 60 s
        rig.task.StartTask();
        // The blank box reads as 60 s.
        QCOMPARE(rig.task.dialTimeout(), 60);
        // Waits until the hang-up has been sent and the lifecycle has stopped settling.
        QVERIFY(rig.clock.advanceUntil(
            [&] { return rig.line.calls.contains("HangUp") && !rig.task.lifecycle().settling(); }, 120000));
        // dialled at the first tick (3 s); the first tick past 60 s after it ends the call,
        // and the hang-up is followed by a half-second wait
        QCOMPARE(rig.clock.nowMs(), 3000 + 63000 + 500);
    }

    // The answer and the hang-up come back at once to the detector that asked for them, so
    // no call waits inside another's; the line's next step follows on the clock after it settles.
    void answerAndEndComeBackAtOnce_data()
    {
        QTest::addColumn<FarEnd>("far");
        QTest::addColumn<QString>("nextStep");
        QTest::addColumn<int>("settleMs");
        QTest::newRow("message half a second after the answer") << answers({"Ring"}) << "PlayWave" << 500;
        QTest::newRow("hang-up a tenth after the stop") << ends({"Busy"}) << "HangUp" << 100;
    }
    void answerAndEndComeBackAtOnce()
    {
        QFETCH(FarEnd, far);
        QFETCH(QString, nextStep);
        QFETCH(int, settleMs);
        Rig rig;
        rig.analyzer.farEnds.insert(QStringLiteral("1"), far);
        rig.numbers.appendRows({QStringLiteral("1")}, false, QString());
        rig.task.settings().triesText = QStringLiteral("1");
        rig.task.StartTask();
        // Runs until the scripted answer or hang-up has been delivered.
        QVERIFY(rig.clock.advanceUntil([&] { return rig.analyzer.returnedAt >= 0; }, 60000));
        QCOMPARE(rig.analyzer.returnedAt, rig.analyzer.decidedAt);
        const auto stepTaken = [&] {
            return std::any_of(rig.line.calls.cbegin(), rig.line.calls.cend(),
                [&](const QString &op) { return op.startsWith(nextStep); });
        };
        // The line's next step has not been taken yet; the task is still settling.
        QVERIFY(!stepTaken());
        QVERIFY(rig.task.lifecycle().settling());
        QVERIFY(rig.clock.advanceUntil(stepTaken, 10000));
        // PlayWave comes 500 ms after the answer; HangUp comes 100 ms after the end.
        QCOMPARE(rig.clock.nowMs(), rig.analyzer.decidedAt + settleMs);
        QVERIFY(rig.runToEnd());
        QCOMPARE(rig.ends, QList<TaskEnd> {TaskEnd::Completed});
    }

    void waitTimeLimitsAnsweredCalls()
    {
        Rig rig;
        // The wait time is 30 s while the message lasts ten minutes. The limit ends the call,
        // adding ";TimeOut" after "Connected".
        rig.core.config->setWaitTime(QStringLiteral("30"));
        rig.line.playMs = 10 * 60 * 1000; // a message longer than the limit
        rig.analyzer.farEnds.insert(QStringLiteral("1"), answers({"Ring"}));
        rig.numbers.appendRows({QStringLiteral("1")}, false, QString());
        rig.task.settings().triesText = QStringLiteral("1");
        rig.task.StartTask();
        QVERIFY(rig.runToEnd());
        QCOMPARE(rig.numbers.status(1), QStringLiteral("Ring; Connected;TimeOut"));
    }

    void unreadableWaitTimeFallsBackAndSaysSo()
    {
        Rig rig;
        rig.core.config->setWaitTime(QStringLiteral("abc"));
        QStringList status;
        connect(&rig.task, &CallTask::statusMessage, [&](const QString &t) { status << t; });
        rig.numbers.appendRows({QStringLiteral("1"), QStringLiteral("2")}, false, QString());
        rig.task.settings().triesText = QStringLiteral("1");
        rig.task.StartTask();
        QVERIFY(rig.runToEnd());
        // With two numbers the fallback is still reported once for the task, and number 2 is
        // dialled and times out as usual.
        QCOMPARE(status.filter(QStringLiteral("WaitTime")).size(), 1);
        QCOMPARE(rig.numbers.status(2), QStringLiteral(";TimeOut"));
    }

    void passesAndLoopFilter_data()
    {
        QTest::addColumn<bool>("loopFilter");
        QTest::addColumn<QStringList>("dialled");
        // With tries left at their default, each number is dialled three times, alternating A and
        // B.
        QTest::newRow("every number every pass") << false << QStringList {"A", "B", "A", "B", "A", "B"};
        // A, answered in the first pass, is dropped. B stays busy for passes two and three.
        QTest::newRow("answered rows dropped each pass") << true << QStringList {"A", "B", "B", "B"};
    }
    void passesAndLoopFilter()
    {
        QFETCH(bool, loopFilter);
        QFETCH(QStringList, dialled);
        Rig rig;
        rig.analyzer.farEnds.insert(QStringLiteral("A"), answers({"Ring"}));
        rig.analyzer.farEnds.insert(QStringLiteral("B"), ends({"Busy"}));
        rig.numbers.appendRows({QStringLiteral("A"), QStringLiteral("B")}, false, QString());
        rig.task.settings().loopFilter = loopFilter;
        rig.task.StartTask();
        QVERIFY(rig.runToEnd());
        QCOMPARE(rig.line.dialled, dialled);
        // Every dial writes exactly one log row.
        QCOMPARE(rig.logRows().size(), dialled.size());
    }

    void doNotCallNumbersAreSkipped()
    {
        Rig rig;
        // Puts "55'01" on the Do Not Call list through the persons table.
        QVERIFY(
            rig.core.database->RunSql(QStringLiteral("insert into persons (id) values (?)"), {QStringLiteral("55'01")})
            == 1);
        rig.numbers.appendRows({QStringLiteral("55'01"), QStringLiteral("5502")}, false, QString());
        rig.task.settings().triesText = QStringLiteral("1");
        rig.task.StartTask();
        QVERIFY(rig.runToEnd());
        // The listed number gets status "Do Not Call", is never dialled, and writes no log row.
        QCOMPARE(rig.numbers.status(1), QStringLiteral("Do Not Call"));
        QCOMPARE(rig.line.dialled, QStringList {"5502"});
        QCOMPARE(rig.logRows().size(), 1);
    }

    // The list and the entry are written by different people; both are read as dialled.
    void doNotCallMatchesTheDialledDigits_data()
    {
        QTest::addColumn<QString>("listNumber");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("dashes on the list") << "555-000-0001"
                                            << "5550000001" << true;
        QTest::newRow("trailing blank on the list") << "5550000001 "
                                                    << "5550000001" << true;
        QTest::newRow("brackets on the list") << "(555) 0000001"
                                              << "5550000001" << true;
        QTest::newRow("dashes in the entry") << "5550000001"
                                             << "555-000-0001" << true;
        QTest::newRow("written differently on both") << "(555) 000.0001"
                                                     << "555 000-0001" << true;
        // Both spellings come down to "+442079460000".
        QTest::newRow("international") << "+44 20 7946 0000"
                                       << "+442079460000" << true;
        QTest::newRow("another number") << "555-000-0002"
                                        << "5550000001" << false;
        // The plus is kept, so "+5550000001" differs from the entry.
        QTest::newRow("the plus is a digit") << "+5550000001"
                                             << "5550000001" << false;
        // Letters are compared with their case.
        QTest::newRow("letter case kept") << "555abc"
                                          << "555ABC" << false;
    }
    void doNotCallMatchesTheDialledDigits()
    {
        QFETCH(QString, listNumber);
        QFETCH(QString, entry);
        QFETCH(bool, skipped);
        Rig rig;
        QVERIFY(rig.core.database->RunSql(QStringLiteral("insert into persons (id) values (?)"), {entry}) == 1);
        // 5502 is always dialled, so the task runs to its end either way. The dialled list then
        // shows whether row 1 was skipped.
        rig.numbers.appendRows({listNumber, QStringLiteral("5502")}, false, QString());
        rig.task.settings().triesText = QStringLiteral("1");
        rig.task.StartTask();
        QVERIFY(rig.runToEnd());
        QCOMPARE(rig.numbers.status(1) == QStringLiteral("Do Not Call"), skipped);
        const QStringList dialled = skipped ? QStringList {"5502"} : QStringList {listNumber, "5502"};
        QCOMPARE(rig.line.dialled, dialled);
    }

    void pauseContinueKeepsTaskAndStopStartsAnew()
    {
        Rig rig;
        rig.analyzer.farEnds.insert(QStringLiteral("1"), answers({"Ring"}));
        rig.numbers.appendRows({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, false, QString());
        rig.task.StartTask();
        const QString firstTask = rig.task.taskId();
        // Number 1 is dialled. Its answer is scripted 6 s after recognition restarts, so 5 s later
        // only the ring has been heard.
        QVERIFY(rig.clock.advanceUntil([&] { return rig.line.dialled.size() == 1; }, 10000));
        rig.clock.advance(5000); // ring heard, not answered yet
        rig.task.PauseTask();
        QCOMPARE(rig.task.state(), TaskState::Paused);
        QCOMPARE(rig.task.startCaption(), QStringLiteral("Continue"));
        // Pause closes that call's row with status 1.
        QCOMPARE(rig.logRows().value(0).value(2), QStringLiteral("1")); // closed with what was heard
        rig.clock.advance(1000);

        rig.clock.advance(60000); // nothing happens while paused
        QCOMPARE(rig.line.dialled.size(), 1);
        rig.task.StartTask();
        // Continue keeps the same task id.
        QCOMPARE(rig.task.taskId(), firstTask);
        QVERIFY(rig.clock.advanceUntil([&] { return rig.line.dialled.size() == 2; }, 10000));
        QCOMPARE(rig.line.dialled.last(), QStringLiteral("2")); // the walk goes on, no repeat

        rig.clock.advance(1000);
        rig.task.StopTask();
        QCOMPARE(rig.ends, QList<TaskEnd> {TaskEnd::Stopped});
        QCOMPARE(rig.task.state(), TaskState::Idle);
        QCOMPARE(rig.task.startCaption(), QStringLiteral("Start"));
        // Stop resets the pass count.
        QCOMPARE(rig.task.passCount(), 0);
        rig.clock.advance(1000);
        rig.task.StartTask();
        QVERIFY(rig.task.taskId() != firstTask || rig.clock.nowMs() < 1000);
        QVERIFY(rig.clock.advanceUntil([&] { return rig.line.dialled.size() == 3; }, 10000));
        QCOMPARE(rig.line.dialled.last(), QStringLiteral("1")); // a new task starts at row 1
        // The two calls made before the stop, across the pause, both carry the first task's id.
        for (const QStringList &row : rig.logRows().mid(0, 2))
            QCOMPARE(row.at(3), firstTask);
    }

    void zeroTriesCompletesWithoutACall()
    {
        Rig rig;
        rig.numbers.appendRows({QStringLiteral("1")}, false, QString());
        rig.task.settings().triesText = QStringLiteral("0");
        rig.task.StartTask();
        // With zero tries the task completes within three virtual seconds without dialling.
        QVERIFY(rig.runToEnd(3000));
        QVERIFY(rig.line.dialled.isEmpty());
        QCOMPARE(rig.ends, QList<TaskEnd> {TaskEnd::Completed});
    }

    void autoShutdownAsksInsteadOfTheMessage()
    {
        Rig rig;
        QStringList status;
        connect(&rig.task, &CallTask::statusMessage, [&](const QString &t) { status << t; });
        rig.numbers.appendRows({QStringLiteral("1")}, false, QString());
        rig.task.settings().triesText = QStringLiteral("0");
        rig.task.settings().autoShutdown = true;
        rig.task.StartTask();
        QVERIFY(rig.runToEnd(3000));
        QCOMPARE(rig.ends, QList<TaskEnd> {TaskEnd::CompletedPowerOff});
        // The power-off end has no text, and the status never shows the completion message.
        QVERIFY(taskEndText(TaskEnd::CompletedPowerOff).isEmpty());
        QVERIFY(!status.contains(QStringLiteral("Task is complete")));
    }

    void endTexts_data()
    {
        QTest::addColumn<TaskEnd>("end");
        QTest::addColumn<QString>("shown");
        // The texts are compared exactly, full-width exclamation marks included.
        QTest::newRow("complete") << TaskEnd::Completed << "Task is complete!";
        QTest::newRow("stopped") << TaskEnd::Stopped << "Task is stop！";
        QTest::newRow("power off shows nothing") << TaskEnd::CompletedPowerOff << "";
    }
    void endTexts()
    {
        QFETCH(TaskEnd, end);
        QFETCH(QString, shown);
        QCOMPARE(taskEndText(end), shown);
    }

    // The stop's message is shown while the stop is still under way, so the window cannot be
    // closed behind it; the completion's comes when the task is already idle.
    void stateWhenTheEndIsShown_data()
    {
        QTest::addColumn<bool>("stopByOperator");
        QTest::addColumn<TaskState>("stateThen");
        QTest::addColumn<bool>("closeAllowedThen");
        QTest::newRow("stop") << true << TaskState::Stopping << false;
        QTest::newRow("complete") << false << TaskState::Idle << true;
    }
    void stateWhenTheEndIsShown()
    {
        QFETCH(bool, stopByOperator);
        QFETCH(TaskState, stateThen);
        QFETCH(bool, closeAllowedThen);
        Rig rig;
        rig.numbers.appendRows({QStringLiteral("1")}, false, QString());
        // Zero tries completes without a call. One try dials, so Stop lands on a running call.
        rig.task.settings().triesText = stopByOperator ? QStringLiteral("1") : QStringLiteral("0");
        // Both start on values the check would reject, so the test fails if taskEnded never fires.
        TaskState seen = TaskState::Running;
        bool closeAllowed = !closeAllowedThen;
        connect(&rig.task, &CallTask::taskEnded, [&](TaskEnd) {
            seen = rig.task.state();
            closeAllowed = rig.task.QueryClose();
        });
        QVERIFY(rig.task.StartTask().started());
        if (stopByOperator) {
            QVERIFY(rig.clock.advanceUntil([&] { return rig.line.dialled.size() == 1; }, 10000));
            rig.task.StopTask();
        } else {
            QVERIFY(rig.runToEnd(3000));
        }
        QCOMPARE(seen, stateThen);
        QCOMPARE(closeAllowed, closeAllowedThen);
        // Either way, the task ends idle and can then be closed.
        QCOMPARE(rig.task.state(), TaskState::Idle);
        QVERIFY(rig.task.QueryClose());
    }

    void startRefusals_data()
    {
        QTest::addColumn<QString>("deviceTag");
        QTest::addColumn<bool>("voice");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("withNumbers");
        QTest::addColumn<StartRefusal>("refusal");
        QTest::addColumn<QString>("shown");
        // Device tag "no" means no device. "m" keeps the Rig's playable message, and an empty
        // message means none chosen.
        QTest::newRow("no device") << "no" << true << "m" << true << StartRefusal::NoDevice << "Please select device！";
        // Each of these rows has two faults. The refusal reported shows the order of the checks:
        // device, voice, message, then numbers.
        QTest::newRow("no device before no voice")
            << "no" << false << "m" << true << StartRefusal::NoDevice << "Please select device！";
        QTest::newRow("no voice") << "ok" << false << "m" << true << StartRefusal::NoVoice
                                  << "This device cann't support voice function！";
        QTest::newRow("no voice before no message")
            << "ok" << false << "" << false << StartRefusal::NoVoice << "This device cann't support voice function！";
        QTest::newRow("no message") << "ok" << true << "" << true << StartRefusal::NoMessage
                                    << "Please select voice wav file！";
        // The path is joined to the text with no space between.
        QTest::newRow("missing message") << "ok" << true << "/nonexistent/x.wav" << true << StartRefusal::MessageMissing
                                         << "/nonexistent/x.wavisn't exist！";
        QTest::newRow("no numbers") << "ok" << true << "m" << false << StartRefusal::NoNumbers
                                    << "Please input phonenumber before start task！";
    }
    void startRefusals()
    {
        QFETCH(QString, deviceTag);
        QFETCH(bool, voice);
        QFETCH(QString, message);
        QFETCH(bool, withNumbers);
        QFETCH(StartRefusal, refusal);
        QFETCH(QString, shown);
        Rig rig;
        rig.task.settings().deviceTag = deviceTag;
        rig.line.voice = voice;
        if (message != QLatin1String("m"))
            rig.task.settings().messagePath = message;
        if (withNumbers)
            rig.numbers.appendRows({QStringLiteral("1")}, false, QString());
        int controlChanges = 0;
        // Counts control updates; a refusal must cause none.
        connect(&rig.task, &CallTask::controlsChanged, [&] { ++controlChanges; });
        const StartResult result = rig.task.StartTask();
        QCOMPARE(result.refusal, refusal);
        QVERIFY(!result.started());
        QCOMPARE(startRefusalText(result), shown);
        QVERIFY(!rig.task.taskRunning());
        QCOMPARE(rig.task.state(), TaskState::Idle);
        QCOMPARE(controlChanges, 0);
        QVERIFY(!rig.task.monitorRunning());
        // A message path that does not exist is cleared from the settings.
        if (message.startsWith(u'/'))
            QVERIFY(rig.task.settings().messagePath.isEmpty());
    }

    // A message that does not decode, or holds no sound, would leave every answered call
    // silent: Start is refused, naming the file and why, and the choice is kept.
    void startRefusesAMessageThatCannotBePlayed_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a header only") << QByteArray("RIFF") << "Cannot read wave file";
        QTest::newRow("not audio") << QByteArray("number,name\n5551234,Ann\n") << "Cannot read wave file";
        QTest::newRow("empty file") << QByteArray() << "Cannot read wave file";
        QTest::newRow("no samples") << QByteArray("silent") << "holds no sound";
    }
    void startRefusesAMessageThatCannotBePlayed()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        Rig rig;
        const QString message = rig.folder.file(QStringLiteral("bad.wav"));
        // "silent" writes a real wave file with no samples. The other rows write raw bytes that
        // are not a wave file.
        if (content == "silent") {
            QVERIFY(WaveAudio::writeLineAudio(message, {}));
        } else {
            QFile file(message);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        rig.task.settings().messagePath = message;
        rig.numbers.appendRows({QStringLiteral("1")}, false, QString());
        const StartResult result = rig.task.StartTask();
        QCOMPARE(result.refusal, StartRefusal::MessageUnplayable);
        const QString shown = startRefusalText(result);
        QVERIFY2(shown.startsWith(QStringLiteral("The message cannot be played, so no call is made: "))
                && shown.contains(message) && shown.contains(reason),
            qPrintable(shown));
        // Unlike a missing file, an unplayable one keeps its path.
        QCOMPARE(rig.task.settings().messagePath, message);
        QVERIFY(!rig.task.monitorRunning());
    }

    // The line's test runs last, only once everything else stands, and its answer is shown.
    void startRefusesALineThatFailsItsTest()
    {
        Rig rig;
        int tests = 0;
        // Counts the line checks, each failing with a connection error.
        rig.task.setLineCheck([&] {
            ++tests;
            return QStringLiteral("127.0.0.1:9: Connection refused");
        });
        // With no numbers, Start is refused before the line check, which is not run.
        QCOMPARE(rig.task.StartTask().refusal, StartRefusal::NoNumbers);
        QCOMPARE(tests, 0);
        rig.numbers.appendRows({QStringLiteral("1")}, false, QString());
        const StartResult result = rig.task.StartTask();
        QCOMPARE(tests, 1);
        QCOMPARE(result.refusal, StartRefusal::LineNotAnswering);
        QCOMPARE(startRefusalText(result),
            QStringLiteral("The line did not answer its test, so no call is made: 127.0.0.1:9: Connection refused"));
        QVERIFY(!rig.task.monitorRunning());
        // An empty text means the line passed its test.
        rig.task.setLineCheck([] { return QString(); });
        QVERIFY(rig.task.StartTask().started());
    }

    // A refused Continue leaves the task paused where it was, ready to continue.
    void refusedContinueStaysPaused()
    {
        Rig rig;
        rig.numbers.appendRows({QStringLiteral("1"), QStringLiteral("2")}, false, QString());
        QVERIFY(rig.task.StartTask().started());
        const QString taskId = rig.task.taskId();
        QVERIFY(rig.clock.advanceUntil([&] { return rig.line.dialled.size() == 1; }, 10000));
        rig.task.PauseTask();
        // Voice is turned off so that Continue is refused.
        rig.line.voice = false;
        QCOMPARE(rig.task.StartTask().refusal, StartRefusal::NoVoice);
        QCOMPARE(rig.task.state(), TaskState::Paused);
        QCOMPARE(rig.task.startCaption(), QStringLiteral("Continue"));
        rig.line.voice = true;
        rig.clock.advance(1000);
        QVERIFY(rig.task.StartTask().started());
        QCOMPARE(rig.task.taskId(), taskId);
        QVERIFY(rig.clock.advanceUntil([&] { return rig.line.dialled.size() == 2; }, 10000));
        QCOMPARE(rig.line.dialled.last(), QStringLiteral("2"));
    }

    // A call that cannot be logged is not dialled: the task pauses, says why, and Continue
    // dials that same row once the log can be written again.
    void logFailurePausesBeforeDialling_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("when");
        // Refuses the insert that opens number 2's row. The first call is logged, and the second
        // is never dialled.
        QTest::newRow("opening the second call's row") << "insert"
                                                       << "NEW.phonenum = '2'";
        // Refuses the update that closes number 1's row. Number 2 is still not dialled.
        QTest::newRow("closing the first call's row") << "update"
                                                      << "NEW.phonenum = '1'";
    }
    void logFailurePausesBeforeDialling()
    {
        QFETCH(QString, event);
        QFETCH(QString, when);
        Rig rig;
        refuseLogWrites(*rig.core.database, event, when);
        rig.numbers.appendRows({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, false, QString());
        rig.task.settings().triesText = QStringLiteral("1");
        QList<TaskHold> holds;
        connect(&rig.task, &CallTask::pausedByItself, [&](const TaskHold &h) { holds << h; });
        QVERIFY(rig.task.StartTask().started());
        // The task stops running when it pauses itself.
        QVERIFY(rig.clock.advanceUntil([&] { return !rig.task.taskRunning(); }, 600000));
        QCOMPARE(rig.task.state(), TaskState::Paused);
        QCOMPARE(rig.task.startCaption(), QStringLiteral("Continue"));
        // There is one hold, carrying the trigger's text, and no task end.
        QCOMPARE(holds.size(), 1);
        QCOMPARE(holds[0].reason, HoldReason::LogNotWritable);
        QVERIFY2(taskHoldText(holds[0]).contains(QStringLiteral("disk I/O error")), qPrintable(taskHoldText(holds[0])));
        QCOMPARE(rig.line.dialled, QStringList {"1"});
        QVERIFY(rig.ends.isEmpty());

        // With the trigger dropped, Continue dials 2 and 3, not 1 again.
        QVERIFY(rig.core.database->RunSql(QStringLiteral("drop trigger refuse_") + event) >= 0);
        QVERIFY(rig.task.StartTask().started());
        QVERIFY(rig.runToEnd());
        QCOMPARE(rig.line.dialled, (QStringList {"1", "2", "3"}));
        QCOMPARE(rig.ends, QList<TaskEnd> {TaskEnd::Completed});
    }

    void startRefusesWhenNoCallCanBeLogged()
    {
        Rig rig;
        // The condition "1" holds for every insert, so no row can be opened.
        refuseLogWrites(*rig.core.database, QStringLiteral("insert"), QStringLiteral("1"));
        rig.numbers.appendRows({QStringLiteral("1")}, false, QString());
        const StartResult result = rig.task.StartTask();
        QCOMPARE(result.refusal, StartRefusal::LogNotWritable);
        QVERIFY2(
            startRefusalText(result).contains(QStringLiteral("disk I/O error")), qPrintable(startRefusalText(result)));
        QCOMPARE(rig.task.state(), TaskState::Idle);
        // A minute later, still nothing has been dialled.
        rig.clock.advance(60000);
        QVERIFY(rig.line.dialled.isEmpty());
    }

    // A program killed mid-task: the next start comes up paused where it was, the call in
    // flight closed as "Unknown" and not dialled again.
    void crashedTaskComesBackPaused()
    {
        Rig rig;
        rig.numbers.appendRows(
            {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}, false, QString());
        // Two tries. Waiting for the third dial stops the first pass at number 3.
        rig.task.settings().triesText = QStringLiteral("2");
        QVERIFY(rig.task.StartTask().started());
        const QString taskId = rig.task.taskId();
        QVERIFY(rig.clock.advanceUntil([&] { return rig.line.dialled.size() == 3; }, 600000));

        // The killed program saved nothing more; a new one starts on the same folder.
        FakeLine line {rig.clock};
        // The second task shares the clock and the database but has a new line and list.
        // LoadNumberList reads back what the first task saved.
        NumberListModel reloaded;
        CallTask again {{rig.clock, line, *rig.core.database, *rig.core.config, reloaded, rig.folder.path()}};
        again.LoadNumberList();
        QVERIFY(again.RecoverInterruptedTask(true));
        QCOMPARE(again.state(), TaskState::Paused);
        QCOMPARE(again.startCaption(), QStringLiteral("Continue"));
        QCOMPARE(again.taskId(), taskId);
        QCOMPARE(again.passCount(), 0);
        // The next index is row 4, the row after the call in flight.
        QCOMPARE(again.nextIndex(), 4);
        QCOMPARE(reloaded.rowCount(), 4);
        // Number 1 had timed out before the kill; number 3 was the call in flight.
        QCOMPARE(reloaded.status(1), QStringLiteral(";TimeOut"));
        QCOMPARE(reloaded.status(3), QStringLiteral("Unknown"));
        const auto rows = rig.logRows();
        QCOMPARE(rows.size(), 3);
        // The in-flight row is closed as Unknown with status 1.
        QCOMPARE(rows[2], (QStringList {"3", "Unknown", "1", taskId}));

        again.settings().messagePath = rig.task.settings().messagePath;
        again.settings().triesText = QStringLiteral("2");
        // The first task shares the clock. Pausing it keeps its timers from acting while the clock
        // runs on.
        rig.task.PauseTask(); // the old one's timers stand still from here
        line.dialled.clear();
        QVERIFY(again.StartTask().started());
        QCOMPARE(again.taskId(), taskId);
        QVERIFY(rig.clock.advanceUntil([&] { return !again.taskRunning(); }, 3600 * 1000));
        // Pass one finishes with 4, then pass two dials all four. Number 3 is not redialled in
        // pass one.
        QCOMPARE(line.dialled, (QStringList {"4", "1", "2", "3", "4"}));
    }

    // Closing a call must never close another task's row: a start in a second whose id the
    // log already holds takes the next free second.
    void taskIdIsNeverReused()
    {
        Rig rig;
        const QString format = QStringLiteral("yyyy-MM-dd-HH-mm-ss");
        const QDateTime now = rig.clock.currentDateTime();
        // Log rows for number 1 under ids made from this second and the next. Both are left open
        // with status 0.
        for (int second = 0; second < 2; ++second)
            QCOMPARE(rig.core.database->RunSql(
                         QStringLiteral("insert into calllog (phonenum, starttime, taskid) values ('1', '', ?)"),
                         {now.addSecs(second).toString(format)}),
                1);
        rig.numbers.appendRows({QStringLiteral("1")}, false, QString());
        rig.task.settings().triesText = QStringLiteral("1");
        QVERIFY(rig.task.StartTask().started());
        // The task takes the first free second, now plus 2.
        QCOMPARE(rig.task.taskId(), now.addSecs(2).toString(format));
        QVERIFY(rig.runToEnd());
        const auto rows = rig.logRows();
        QCOMPARE(rows.size(), 3);
        // The other tasks' rows stay open, though the new task closed a call to the same number.
        QCOMPARE(rows[0].at(2), QStringLiteral("0"));
        QCOMPARE(rows[1].at(2), QStringLiteral("0"));
        QCOMPARE(rows[2], (QStringList {"1", ";TimeOut", "1", rig.task.taskId()}));
    }

    // A start after a completed or stopped task, or none, has nothing to come back to.
    void nothingToRecoverAfterAnEnd()
    {
        Rig rig;
        // A fresh folder has nothing to recover.
        QVERIFY(!rig.task.RecoverInterruptedTask(true));
        rig.numbers.appendRows({QStringLiteral("1")}, false, QString());
        rig.task.settings().triesText = QStringLiteral("1");
        QVERIFY(rig.task.StartTask().started());
        QVERIFY(rig.runToEnd());
        NumberListModel reloaded;
        CallTask again {{rig.clock, rig.line, *rig.core.database, *rig.core.config, reloaded, rig.folder.path()}};
        again.LoadNumberList();
        // After a completed task there is nothing to recover, and the task stays idle.
        QVERIFY(!again.RecoverInterruptedTask(true));
        QCOMPARE(again.state(), TaskState::Idle);
    }

    void closeSavesListPositionAndMessage()
    {
        Rig rig;
        rig.numbers.appendRows({QStringLiteral("a"), QStringLiteral("b")}, false, QString());
        rig.task.StartTask();
        QVERIFY(rig.clock.advanceUntil([&] { return rig.line.dialled.size() == 1; }, 10000));
        // Closes while the first call is still dialling, which saves the list and settings.
        QVERIFY(rig.task.QueryClose());

        NumberListModel reloaded;
        CallTask again {{rig.clock, rig.line, *rig.core.database, *rig.core.config, reloaded, rig.folder.path()}};
        again.LoadNumberList();
        QCOMPARE(reloaded.rowCount(), 2);
        // The reloaded row still shows "Dialing...", and the walk resumes at row 2.
        QCOMPARE(reloaded.status(1), QStringLiteral("Dialing..."));
        QCOMPARE(again.nextIndex(), 2);
        QCOMPARE(again.settings().messagePath, rig.task.settings().messagePath);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCallTask)
#include "tst_calltask.moc"
