// Whole tasks over the simulated line with the real detector, in virtual time: the built-in
// far ends, chosen by a number's last digit, must come out as the operator expects.
#include "app/startup.h"
#include "call/calllifecycle.h"
#include "call/callstation.h"
#include "common/clock.h"
#include "lines/simulated/simulatedline.h"
#include "support/fakeline.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    // Runs one task over ten numbers ending in 0 to 9, so each built-in far end is dialled once,
    // with one try per number and digit gathering on, and compares every logged outcome in order.
    void builtInFarEnds()
    {
        TempDataFolder folder;
        CoreStartup core = startCore(folder.path());
        QVERIFY2(core.ok(), qPrintable(core.error));
        VirtualClock clock;
        // The station runs on the virtual clock, so the long waits below cost no real time.
        CallStation station(clock, *core.config, *core.database, folder.path());
        // The first three tests here dial through the simulated line; only the last one swaps in a
        // fake device.
        station.line().useSimulated(QString());

        QStringList numbers;
        for (int digit = 0; digit <= 9; ++digit)
            numbers << QStringLiteral("555010%1").arg(digit);
        station.numbers().appendRows(numbers, false, QString());
        CallTask &task = station.task();
        task.settings().messagePath = sourcePath(QStringLiteral("resources/demo/message.wav"));
        task.settings().triesText = QStringLiteral("1");
        task.settings().gatherDigits = true;
        QStringList logged;
        // Each logged call is kept as "number result", so one list comparison checks both the
        // order of the calls and each outcome.
        connect(&task, &CallTask::callLogged, [&](const QString &n, const QString &r) { logged << n + " " + r; });
        task.StartTask();
        QVERIFY(task.taskRunning());
        // advanceUntil moves virtual time forward until the task has stopped, and the test fails
        // unless that happens within one virtual hour (3600 × 1000 ms).
        QVERIFY(clock.advanceUntil([&] { return !task.taskRunning(); }, 3600 * 1000));

        // Digits 0 to 3 ring and are answered; 4 is busy; 5 meets a voice prompt; 6 a ColorRing
        // and then an answer; 7 is rejected; 8 times out after ringing; 9 adds the gathering
        // result to an answered call. The results keep the line's own spacing, so "Ring;TimeOut"
        // has no space.
        const QStringList expected = {"5550100 Ring; Connected", "5550101 Ring; Connected", "5550102 Ring; Connected",
            "5550103 Ring; Connected", "5550104 Busy", "5550105 VoicePrompt", "5550106 ColorRing; Connected",
            "5550107 Ring; Rejected", "5550108 Ring;TimeOut", "5550109 Ring; Connected; Gather Digits1"};
        QCOMPARE(logged, expected);
        // The database must agree with the signals: this task's log holds all ten calls with
        // status 1.
        QSqlQuery q(core.database->sharedConnection());
        q.prepare("select count(*) from calllog where status=1 and taskid=?");
        q.addBindValue(task.taskId());
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toInt(), 10);
        QCOMPARE(station.numbers().count(1), QStringLiteral("1"));
        QCOMPARE(station.numbers().count(5), QString());
    }

    // With diagnostic mode on, each call must leave a text trace and a recording in the data
    // folder's diag folder, and that folder must be private to its owner.
    void diagnosticModeKeepsEachCallsRecordingAndTrace()
    {
        TempDataFolder folder;
        CoreStartup core = startCore(folder.path());
        VirtualClock clock;
        CallStation station(clock, *core.config, *core.database, folder.path());
        station.line().useSimulated(QString());
        station.numbers().appendRows({"5550104", "5550100"}, false, QString());
        CallTask &task = station.task();
        task.lifecycle().setDiagnosticMode(true);
        task.settings().messagePath = sourcePath(QStringLiteral("resources/demo/message.wav"));
        task.settings().triesText = QStringLiteral("1");
        task.StartTask();
        QVERIFY(clock.advanceUntil([&] { return !task.taskRunning(); }, 3600 * 1000));

        QDir diag(folder.file("diag"));
        // Among the bits the mask keeps, the diag folder must have exactly owner read, write and
        // execute.
        QCOMPARE(QFileInfo(diag.path()).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList traces = diag.entryList({"*.txt"}, QDir::Files, QDir::Name);
        QCOMPARE(traces.size(), 2);
        // Names start with the number followed by "---", and sorting by name puts 5550100 first,
        // so the last trace belongs to the busy call 5550104.
        QVERIFY(traces.first().startsWith("5550100---"));
        QCOMPARE(diag.entryList({"*.wav"}, QDir::Files).size(), 2);
        QFile busy(diag.filePath(traces.last()));
        QVERIFY(busy.open(QIODevice::ReadOnly));
        // The trace's first line is the call's result.
        QCOMPARE(busy.readLine().trimmed(), QByteArray("Busy"));
        // No temp.wav may be left behind in the data folder once the calls end.
        QVERIFY(!QFile::exists(folder.file("temp.wav")));
    }

    // A number is no path, and a name planted in the folder is never written through.
    void diagnosticFilesStayInTheirFolder()
    {
        TempDataFolder folder;
        CoreStartup core = startCore(folder.path());
        VirtualClock clock;
        // The diag folder is made here in advance, with read and execute for others, so the run
        // has to cope with a folder it did not create.
        QVERIFY(QDir().mkpath(folder.file("diag")));
        QFile::setPermissions(folder.file("diag"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        // The stamp is the virtual time three seconds after start; the "-2" names expected below
        // carry the same stamp, so it is the time the call's files are named after.
        const QString stamp = clock.currentDateTime().addSecs(3).toString(QStringLiteral("yyMMdd-HHmmss"));
        const QString victim = folder.file("victim");
        QFile(victim).open(QIODevice::WriteOnly);
        // A link under the first name the call's recording would take points at a file outside
        // diag; the run must not write through it and has to fall back to the "-2" names.
        QVERIFY(QFile::link(victim, folder.file("diag/5550100---" + stamp + ".wav")));
        CallStation station(clock, *core.config, *core.database, folder.path());
        station.line().useSimulated(QString());
        // The number carries parent-folder steps, yet the kept files are named from "5550100"
        // alone and lie inside diag.
        station.numbers().appendRows({"../../5550100"}, false, QString());
        CallTask &task = station.task();
        task.lifecycle().setDiagnosticMode(true);
        task.settings().messagePath = sourcePath(QStringLiteral("resources/demo/message.wav"));
        task.settings().triesText = QStringLiteral("1");
        task.StartTask();
        QVERIFY(clock.advanceUntil([&] { return !task.taskRunning(); }, 3600 * 1000));

        // The outside file is still empty, so nothing was written through the link.
        QCOMPARE(QFileInfo(victim).size(), 0);
        // None of the masked permission bits may remain set after the run, although the folder was
        // made above with access for others.
        QCOMPARE(QFileInfo(folder.file("diag")).permissions() & 0x0077, QFileDevice::Permissions());
        const QStringList kept = QDir(folder.file("diag")).entryList({"*-2.*"}, QDir::Files, QDir::Name);
        QCOMPARE(kept, (QStringList {"5550100---" + stamp + "-2.txt", "5550100---" + stamp + "-2.wav"}));
    }

    // A line that reports its device lost must pause the task and dial nothing more until it is
    // continued.
    void lostDevicePausesTheTask()
    {
        TempDataFolder folder;
        CoreStartup core = startCore(folder.path());
        VirtualClock clock;
        CallStation station(clock, *core.config, *core.database, folder.path());
        // The raw pointer stays usable after ownership moves to the station, so the test can keep
        // driving the fake line and reading what it dialled.
        auto fake = std::make_unique<FakeLine>(clock);
        FakeLine *line = fake.get();
        station.line().use(std::move(fake));
        station.numbers().appendRows({"1", "2"}, false, QString());
        CallTask &task = station.task();
        task.settings().messagePath = sourcePath(QStringLiteral("resources/demo/message.wav"));
        task.StartTask();
        // Waits up to ten virtual seconds for the first of the two numbers to be dialled.
        QVERIFY(clock.advanceUntil([&] { return line->dialled.size() == 1; }, 10000));
        clock.advance(2000);
        emit line->statusMessage(QStringLiteral("The modem was lost"));
        emit line->deviceLost();
        QCoreApplication::processEvents(); // the pause is queued behind the port's own handling
        QVERIFY(!task.taskRunning());
        // The start caption reads "Continue", so the task is paused and can be resumed, not
        // finished.
        QCOMPARE(task.startCaption(), QStringLiteral("Continue"));
        // A further virtual minute gives the task time in which it would otherwise have dialled
        // the second number.
        clock.advance(60000);
        QCOMPARE(line->dialled.size(), 1); // nothing dialled into a missing device
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
