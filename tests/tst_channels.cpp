// Whole tasks on several channels of simulated lines with the real detector, in virtual time:
// however many lines dial at once, each number is called once a pass, no row is held by two
// calls, and every call ends as it does when one line makes them all.
#include "app/startup.h"
#include "call/calllifecycle.h"
#include "call/callstation.h"
#include "common/clock.h"
#include "storage/database.h"
#include "support/testsupport.h"

#include <QDir>
#include <QSqlQuery>
#include <QTest>

namespace {

// How a run is broken off once about half the list has been taken up; data rows pass it as an int.
enum class Interruption { None, PauseAndContinue, Stop, EditWhilePaused };

// One logged call: its number, the pass it belonged to and the logged result text.
struct Call
{
    QString number;
    int pass = 0;
    QString result;
};

// One task run to its end, with what every call did and whether the channels kept apart.
struct ChannelRun
{
    // Declaration order matters: members are built in this order, and core needs the folder's path
    // while station needs clock and core's config and database.
    TempDataFolder folder;
    CoreStartup core = startCore(folder.path());
    VirtualClock clock;
    CallStation station {clock, *core.config, *core.database, folder.path()};
    QList<Call> calls;
    QHash<QString, QString> taken; // "pass/number" of every call dialled, to its channel
    QStringList faults;            // what broke the rules, for the failure message
    QSet<QString> cutShort;        // "pass/number" of calls a pause or a stop ended early
    // Highest number of active channels seen at any row take-up, checked against 1 and against the
    // channel count.
    int mostAtOnce = 0;
    // Each taskEnded signal in order, so a run that ends once leaves one entry.
    QList<TaskEnd> ends;

    // Numbers in doNotCall go into the persons table before the list is appended; the test later
    // expects their rows to show Do Not Call and never be dialled.
    ChannelRun(int channels, const QStringList &numbers, int passes, const QStringList &doNotCall = {})
    {
        for (const QString &number : doNotCall)
            core.database->RunSql(QStringLiteral("insert into persons (id) values (?)"), {number});
        station.line().useSimulated(QString());
        // setChannels returns an error text, empty on success; a failure is kept in faults so the
        // test reports it with the rest.
        if (const QString error = station.setChannels(channels); !error.isEmpty())
            faults << error;
        station.numbers().appendRows(numbers, false, QString());
        CallTask &task = station.task();
        task.settings().messagePath = sourcePath(QStringLiteral("resources/demo/message.wav"));
        // The pass count goes in as text, the form the settings keep it in.
        task.settings().triesText = QString::number(passes);
        task.settings().gatherDigits = true;
        // At most four new calls a second, counted across all channels.
        task.setCallsPerSecond(4);
        // noteTaken runs at each take-up, when the new call is expected to be active already on
        // its channel.
        QObject::connect(&task, &CallTask::rowTakenUp, [this](int row) { noteTaken(row); });
        QObject::connect(&task, &CallTask::callLogged, [this](const QString &n, const QString &r, int channel) {
            // callLogged carries only number, result and channel, so the pass comes from the
            // lifecycle property noteTaken set.
            calls.append({n, station.task().lifecycle(channel).property("pass").toInt(), r});
        });
        QObject::connect(&task, &CallTask::taskEnded, [this](TaskEnd end) { ends << end; });
    }

    // Checks the rules at the moment a row is taken up: exactly one active channel holds it, and
    // its pass/number key was not dialled before; then tags the holding channel with the current
    // pass.
    void noteTaken(int row)
    {
        CallTask &task = station.task();
        int holders = 0;
        int active = 0;
        int channel = 0;
        // Channels are numbered from 1 to channelCount.
        for (int c = 1; c <= task.channelCount(); ++c) {
            CallLifecycle &call = task.lifecycle(c);
            if (!call.callActive())
                continue;
            ++active;
            if (call.callRow() == row) {
                ++holders;
                channel = c;
            }
        }
        mostAtOnce = qMax(mostAtOnce, active);
        // Zero holders means no active channel showed the row; two or more means two calls share
        // it.
        if (holders != 1)
            faults << QStringLiteral("row %1 held by %2 calls").arg(row).arg(holders);
        // The key pairs the current pass with the row's number: pass 0 and row number 5551000 give
        // "0/5551000".
        const QString key = QStringLiteral("%1/%2").arg(task.passCount()).arg(station.numbers().number(row));
        if (taken.contains(key))
            faults << QStringLiteral("%1 dialled twice").arg(key);
        // When no channel held the row, channel stays 0 and "0" is stored.
        taken.insert(key, QString::number(channel));
        // Kept on the lifecycle so callLogged and noteCutShort can find which pass this channel's
        // call belongs to.
        task.lifecycle(channel).setProperty("pass", task.passCount());
    }

    // Records pass/number of every call still active when a pause or stop comes; their results may
    // differ from the one-line run, so the comparison skips them.
    void noteCutShort()
    {
        CallTask &task = station.task();
        for (int c = 1; c <= task.channelCount(); ++c)
            if (task.lifecycle(c).callActive())
                cutShort.insert(QStringLiteral("%1/%2")
                                    .arg(task.lifecycle(c).property("pass").toInt())
                                    .arg(task.lifecycle(c).callNumber()));
    }

    bool start() { return station.task().StartTask().started(); }
    bool runToEnd()
    {
        // Steps virtual time for up to 48 hours and returns false if the task still runs then; no
        // real time passes.
        return clock.advanceUntil([this] { return !station.task().taskRunning(); }, 48LL * 3600 * 1000);
    }
    bool runUntilTaken(int count)
    {
        // Up to one virtual hour to reach count distinct pass/number keys.
        return clock.advanceUntil([&] { return taken.size() >= count; }, 3600 * 1000);
    }
    // Maps "pass/number" to result; if a key were logged twice the later result would win.
    QHash<QString, QString> resultsByCall() const
    {
        QHash<QString, QString> results;
        for (const Call &call : calls)
            results.insert(QStringLiteral("%1/%2").arg(call.pass).arg(call.number), call.result);
        return results;
    }
};

// "5551" followed by the index padded to three digits: numberList(2, 7) gives 5551007 and 5551008.
QStringList numberList(int count, int first = 0)
{
    QStringList numbers;
    for (int i = first; i < first + count; ++i)
        numbers << QStringLiteral("5551%1").arg(i, 3, 10, QLatin1Char('0'));
    return numbers;
}

} // namespace

class TestChannels : public QObject
{
    Q_OBJECT
private slots:
    // Rows vary channel count, list length against channel count, passes, the interruption and how
    // many numbers are barred.
    void everyNumberOncePerPassWithTheOneLineResults_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("listSize");
        QTest::addColumn<int>("passes");
        QTest::addColumn<int>("interruption");
        QTest::addColumn<int>("doNotCall");

        const int none = int(Interruption::None);
        QTest::newRow("1 channel") << 1 << 20 << 2 << none << 0;
        QTest::newRow("2 channels") << 2 << 20 << 2 << none << 0;
        QTest::newRow("8 channels, list shorter") << 8 << 5 << 3 << none << 0;
        QTest::newRow("8 channels, list longer") << 8 << 40 << 2 << none << 0;
        QTest::newRow("64 channels, list shorter") << 64 << 30 << 2 << none << 0;
        QTest::newRow("64 channels, list longer") << 64 << 150 << 1 << none << 0;
        // Six barred numbers, every third from the start: indexes 0, 3, 6, 9, 12 and 15.
        QTest::newRow("8 channels, Do-Not-Call rows") << 8 << 30 << 2 << none << 6;
        QTest::newRow("8 channels, pause and continue") << 8 << 40 << 2 << int(Interruption::PauseAndContinue) << 0;
        QTest::newRow("1 channel, pause and continue") << 1 << 12 << 2 << int(Interruption::PauseAndContinue) << 0;
        QTest::newRow("8 channels, stop") << 8 << 40 << 2 << int(Interruption::Stop) << 0;
        QTest::newRow("8 channels, list edited while paused")
            << 8 << 24 << 2 << int(Interruption::EditWhilePaused) << 0;
    }
    void everyNumberOncePerPassWithTheOneLineResults()
    {
        QFETCH(int, channels);
        QFETCH(int, listSize);
        QFETCH(int, passes);
        QFETCH(int, interruption);
        QFETCH(int, doNotCall);
        const auto how = Interruption(interruption);
        // Six numbers outside the list, appended only in the edit-while-paused row.
        const QStringList added = numberList(6, 500);
        QStringList numbers = numberList(listSize);
        QStringList barred;
        for (int i = 0; i < doNotCall; ++i)
            barred << numbers.at(i * 3);

        // What one line makes of every call of the whole list.
        ChannelRun reference(1, numbers + added, passes, barred);
        QVERIFY(reference.start());
        QVERIFY(reference.runToEnd());
        const QHash<QString, QString> expected = reference.resultsByCall();

        ChannelRun run(channels, numbers, passes, barred);
        QVERIFY2(run.faults.isEmpty(), qPrintable(run.faults.join('\n')));
        QCOMPARE(run.station.channelCount(), channels);
        QVERIFY(run.start());
        if (how != Interruption::None) {
            // Waits until half the list is taken up, for example 20 of 40, so the interruption
            // falls mid-pass.
            QVERIFY(run.runUntilTaken(listSize / 2));
            run.clock.advance(4000); // calls in every state
            run.noteCutShort();
            if (how == Interruption::Stop) {
                run.station.task().StopTask();
                const int dialled = run.taken.size();
                // Ten virtual minutes after StopTask must dial nothing more and leave exactly one
                // Stopped end.
                run.clock.advance(600 * 1000);
                QCOMPARE(run.taken.size(), dialled);
                QCOMPARE(run.ends, QList<TaskEnd> {TaskEnd::Stopped});
            } else {
                run.station.task().PauseTask();
                QCOMPARE(run.station.task().state(), TaskState::Paused);
                const int dialled = run.taken.size();
                run.clock.advance(600 * 1000);
                QCOMPARE(run.taken.size(), dialled); // nothing dialled while paused
                if (how == Interruption::EditWhilePaused) {
                    run.station.numbers().appendRows(added, false, QString());
                    numbers += added;
                }
                // Starting from Paused carries the task on; ends must later hold only Completed,
                // so the pause itself ends nothing.
                QVERIFY(run.start());
            }
        }
        if (how != Interruption::Stop) {
            QVERIFY(run.runToEnd());
            QCOMPARE(run.ends, QList<TaskEnd> {TaskEnd::Completed});
        }
        QVERIFY2(run.faults.isEmpty(), qPrintable(run.faults.join('\n')));
        // With one channel or one number there is nothing that could overlap.
        if (channels > 1 && listSize > 1)
            QVERIFY2(run.mostAtOnce > 1, "the channels never dialled at once");
        QVERIFY(run.mostAtOnce <= channels);

        // Every number not barred, once a pass (as far as a stopped task got), and no barred one.
        const QHash<QString, QString> results = run.resultsByCall();
        // Passes count from 0, matching the keys noteTaken built from passCount.
        for (int pass = 0; pass < passes; ++pass) {
            for (const QString &number : std::as_const(numbers)) {
                const QString key = QStringLiteral("%1/%2").arg(pass).arg(number);
                if (barred.contains(number)) {
                    QVERIFY2(!run.taken.contains(key), qPrintable(key));
                    continue;
                }
                // A stopped task may not have reached this number in this pass; only what it did
                // dial is checked.
                if (how == Interruption::Stop && !run.taken.contains(key))
                    continue;
                QVERIFY2(run.taken.contains(key), qPrintable(key + " never dialled"));
                QVERIFY2(results.contains(key), qPrintable(key + " never logged"));
                // Calls cut short by the pause or stop may end differently, so only the others
                // must match the one-line result.
                if (!run.cutShort.contains(key))
                    QCOMPARE(results.value(key), expected.value(key));
            }
        }
        // Table rows are numbered from 1.
        for (int row = 1; row <= run.station.numbers().rowCount(); ++row)
            if (barred.contains(run.station.numbers().number(row)))
                QCOMPARE(run.station.numbers().status(row), QStringLiteral("Do Not Call"));

        // Every call has its closed log row, naming the channel that made it.
        QSqlQuery q(run.core.database->sharedConnection());
        // sum(status) equals the count only when every row has status 1; min(line) of 1 and
        // max(line) within the channel count tie log rows to real channels.
        QVERIFY(q.exec(QStringLiteral("select count(*), min(line), max(line), sum(status) from calllog")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), run.calls.size());
        QCOMPARE(q.value(3).toInt(), run.calls.size());
        QCOMPARE(q.value(1).toInt(), 1);
        QVERIFY(q.value(2).toInt() <= channels);
    }

    // The program dies with calls in flight on several channels: none of those numbers is called
    // again when the task goes on, each is marked "Unknown", and the rest are called once.
    void aCrashLosesNoCallOfAnyChannel()
    {
        TempDataFolder folder;
        CoreStartup core = startCore(folder.path());
        VirtualClock clock;
        const QStringList numbers = numberList(24);
        const QString message = sourcePath(QStringLiteral("resources/demo/message.wav"));
        QStringList dialled;
        QStringList inFlight;
        {
            // The station lives on the heap in an inner scope so it can be destroyed with calls
            // active, leaving rows and log entries as a killed program would.
            auto station = std::make_unique<CallStation>(clock, *core.config, *core.database, folder.path());
            station->line().useSimulated(QString());
            QVERIFY(station->setChannels(4).isEmpty());
            station->numbers().appendRows(numbers, false, QString());
            CallTask &task = station->task();
            task.settings().messagePath = message;
            task.settings().triesText = QStringLiteral("1");
            task.setCallsPerSecond(4);
            // The lambda captures station by reference; the scope ends before the task can emit
            // again.
            QObject::connect(&task, &CallTask::rowTakenUp, [&](int row) { dialled << station->numbers().number(row); });
            QVERIFY(task.StartTask().started());
            // At four calls a second on four channels, ten take-ups leave several calls active at
            // once.
            QVERIFY(clock.advanceUntil([&] { return dialled.size() >= 10; }, 3600 * 1000));
            for (int c = 1; c <= task.channelCount(); ++c)
                if (task.lifecycle(c).callActive())
                    inFlight << task.lifecycle(c).callNumber();
            QVERIFY(inFlight.size() > 1);
        } // gone without closing anything, as a killed program

        // A fresh station on the same database and folder, as after a restart.
        CallStation station(clock, *core.config, *core.database, folder.path());
        station.line().useSimulated(QString());
        QVERIFY(station.setChannels(4).isEmpty());
        CallTask &task = station.task();
        // The list is loaded before recovery so the rows that were in flight can be found and
        // marked.
        task.LoadNumberList();
        QVERIFY(task.RecoverInterruptedTask(true));
        for (int row = 1; row <= station.numbers().rowCount(); ++row)
            if (inFlight.contains(station.numbers().number(row)))
                QCOMPARE(station.numbers().status(row), QStringLiteral("Unknown"));
        QObject::connect(&task, &CallTask::rowTakenUp, [&](int row) { dialled << station.numbers().number(row); });
        task.setCallsPerSecond(4);
        task.settings().triesText = QStringLiteral("1");
        QVERIFY(task.StartTask().started());
        QVERIFY(clock.advanceUntil([&] { return !task.taskRunning(); }, 3600 * 1000));
        QStringList sorted = dialled;
        sorted.sort();
        QCOMPARE(sorted, numbers); // each number once: none in flight is called again
        QSqlQuery q(core.database->sharedConnection());
        // Status 0 marks a log row left open; none may remain after recovery and the second run.
        QVERIFY(q.exec(QStringLiteral("select count(*) from calllog where status=0")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // Channel N records into its own file: two calls at once never write the same recording.
    void eachChannelRecordsIntoItsOwnFile()
    {
        // Three channels, three numbers, one pass, so more than one channel makes a call.
        ChannelRun run(3, numberList(3), 1);
        QVERIFY(run.start());
        QVERIFY(run.runToEnd());
        const QDir data(run.folder.path());
        // Channel 1 keeps the plain name; channel N beyond it adds "-N".
        QVERIFY(data.exists(QStringLiteral("temp.wav")));
        QVERIFY(data.exists(QStringLiteral("temp-2.wav")));
        QVERIFY(data.exists(QStringLiteral("temp-3.wav")));
    }

    // New calls are spaced to the limit across every channel.
    void callsPerSecondLimitSpacesNewCalls()
    {
        ChannelRun run(16, numberList(16), 1);
        run.station.task().setCallsPerSecond(2);
        QList<qint64> dialledAt;
        // Virtual milliseconds at each take-up, compared pairwise below.
        QObject::connect(&run.station.task(), &CallTask::rowTakenUp, [&](int) { dialledAt << run.clock.nowMs(); });
        QVERIFY(run.start());
        QVERIFY(run.runToEnd());
        QCOMPARE(dialledAt.size(), 16);
        // Any call and the one two after it must be at least 1000 ms apart, so no second holds
        // more than two new calls at the limit of 2.
        for (int i = 2; i < dialledAt.size(); ++i)
            QVERIFY2(dialledAt[i] - dialledAt[i - 2] >= 1000,
                qPrintable(QStringLiteral("calls %1 and %2 in one second").arg(i - 2).arg(i)));
        // More than 8 active at once shows the limit spaces the starts of calls, not how many run
        // together.
        QVERIFY(run.mostAtOnce > 8);
    }
};

QTEST_GUILESS_MAIN(TestChannels)
#include "tst_channels.moc"
