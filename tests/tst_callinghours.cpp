// Calling hours and retries in virtual time across days: a number is dialled only inside its
// window on the callee's own clock, and busy or unanswered numbers are called again on their
// schedule.
#include "app/startup.h"
#include "audio/waveaudio.h"
#include "call/callschedule.h"
#include "call/calltask.h"
#include "common/callingwindow.h"
#include "common/clock.h"
#include "common/retryrules.h"
#include "config/campaignsection.h"
#include "config/clsconfig.h"
#include "numbers/numberlistmodel.h"
#include "support/fakeline.h"
#include "support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimeZone>

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// A task on a fake line in a workstation that keeps UTC. Numbers listed in busy end busy two
// seconds after they are dialled; the others ring until the dial time-out.
struct Rig
{
    TempDataFolder folder;
    CoreStartup core = startCore(folder.path());
    VirtualClock clock;
    FakeLine line {clock};
    NumberListModel numbers;
    CallTask task {{clock, line, *core.database, *core.config, numbers, folder.path()}};
    QStringList busy;
    QList<QPair<QString, QDateTime>> dials; // number and when it was dialled
    QStringList status;

    explicit Rig(const QDateTime &start)
        : clock(start)
    {
        const QString message = folder.file(QStringLiteral("message.wav"));
        WaveAudio::writeLineAudio(message, std::vector<int16_t>(800, 1000));
        task.settings().messagePath = message;
        task.settings().triesText = QStringLiteral("1");
        QObject::connect(&task, &CallTask::rowTakenUp, [this](int row) {
            const QString number = numbers.number(row);
            dials.append({number, clock.currentDateTime()});
            if (busy.contains(number))
                clock.singleShot(2000, &line, [this] { emit line.farEndOutcome(QStringLiteral("Busy"), true, {}); });
        });
        QObject::connect(&task, &CallTask::statusMessage, [this](const QString &text) { status << text; });
    }
    bool runToEnd(qint64 limitMs = 10LL * 24 * 3600 * 1000)
    {
        return clock.advanceUntil([this] { return !task.taskRunning(); }, limitMs);
    }
    QList<QDateTime> dialsOf(const QString &number) const
    {
        QList<QDateTime> at;
        for (const auto &[dialled, when] : dials)
            if (dialled == number)
                at << when;
        return at;
    }
};

// One run of the program on a data folder that outlives it: started, killed, started again.
// Numbers listed in busy end busy two seconds after they are dialled.
struct Program
{
    CoreStartup core;
    FakeLine line;
    NumberListModel numbers;
    CallTask task;

    Program(
        VirtualClock &clock, const QString &folder, const QStringList &busy, QList<QPair<QString, QDateTime>> *dials)
        : core(startCore(folder))
        , line(clock)
        , task({clock, line, *core.database, *core.config, numbers, folder})
    {
        QObject::connect(&task, &CallTask::rowTakenUp, [this, &clock, busy, dials](int row) {
            const QString number = numbers.number(row);
            dials->append({number, clock.currentDateTime()});
            if (busy.contains(number))
                clock.singleShot(2000, &line, [this] { emit line.farEndOutcome(QStringLiteral("Busy"), true, {}); });
        });
    }
};

CallSchedule hours(const QString &window, const QString &days = {}, const QString &region = {})
{
    return CallSchedule(CallingWindow::parse(window, days), region, RetryRules());
}

} // namespace

class TestCallingHours : public QObject
{
    Q_OBJECT
private slots:
    // One number, its window and zone, and the moment (UTC) its window opens: the task dials it
    // at the first tick from that moment, never before.
    void numberIsDialledWhenItsWindowOpens_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QDateTime>("opens");
        // 2026-01-05 is a Monday.
        QTest::newRow("US east, 07:00 there") << utc(2026, 1, 5, 12) << "08:00-21:00"
                                              << ""
                                              << ""
                                              << "+1 212 555 0100" << utc(2026, 1, 5, 13);
        QTest::newRow("US west, 04:00 there") << utc(2026, 1, 5, 12) << "08:00-21:00"
                                              << ""
                                              << ""
                                              << "+1 415 555 0100" << utc(2026, 1, 5, 16);
        QTest::newRow("UK, inside") << utc(2026, 1, 5, 12) << "08:00-21:00"
                                    << ""
                                    << ""
                                    << "+44 20 7946 0000" << utc(2026, 1, 5, 12);
        QTest::newRow("China, 22:00 there") << utc(2026, 1, 5, 14) << "08:00-21:00"
                                            << ""
                                            << ""
                                            << "+86 10 1234 5678" << utc(2026, 1, 6, 0);
        QTest::newRow("no country code, region US") << utc(2026, 1, 5, 12) << "08:00-21:00"
                                                    << ""
                                                    << "US"
                                                    << "(212) 555-0100" << utc(2026, 1, 5, 13);
        QTest::newRow("no country code, region GB") << utc(2026, 1, 5, 12) << "08:00-21:00"
                                                    << ""
                                                    << "GB"
                                                    << "020 7946 0000" << utc(2026, 1, 5, 12);
        QTest::newRow("zone unknown: the workstation's clock") << utc(2026, 1, 5, 6) << "08:00-21:00"
                                                               << ""
                                                               << ""
                                                               << "5550100" << utc(2026, 1, 5, 8);
        QTest::newRow("spans midnight, evening") << utc(2026, 1, 5, 12) << "22:00-06:00"
                                                 << ""
                                                 << ""
                                                 << "+44 20 7946 0000" << utc(2026, 1, 5, 22);
        QTest::newRow("spans midnight, after midnight") << utc(2026, 1, 6, 3) << "22:00-06:00"
                                                        << ""
                                                        << ""
                                                        << "+44 20 7946 0000" << utc(2026, 1, 6, 3);
        QTest::newRow("spans midnight, morning of a day after a day off") << utc(2026, 1, 5, 3) << "22:00-06:00"
                                                                          << "mon-fri"
                                                                          << ""
                                                                          << "+44 20 7946 0000" << utc(2026, 1, 5, 22);
        QTest::newRow("weekend waits for Monday") << utc(2026, 1, 10, 12) << "08:00-21:00"
                                                  << "mon-fri"
                                                  << ""
                                                  << "+44 20 7946 0000" << utc(2026, 1, 12, 8);
        QTest::newRow("listed days") << utc(2026, 1, 6, 12) << "08:00-21:00"
                                     << "mon,wed,fri"
                                     << ""
                                     << "+44 20 7946 0000" << utc(2026, 1, 7, 8);
        // US clocks go forward on 2026-03-08: 08:00 in New York is 12:00 UTC, no longer 13:00.
        QTest::newRow("US daylight saving begins") << utc(2026, 3, 8, 10) << "08:00-21:00"
                                                   << ""
                                                   << ""
                                                   << "+1 212 555 0100" << utc(2026, 3, 8, 12);
        // UK clocks go forward on 2026-03-29 at 01:00 UTC: 08:00 BST is 07:00 UTC.
        QTest::newRow("UK daylight saving begins") << utc(2026, 3, 29, 0) << "08:00-21:00"
                                                   << ""
                                                   << ""
                                                   << "+44 20 7946 0000" << utc(2026, 3, 29, 7);
        // 02:30 does not happen in New York that night: the window opens when the clocks resume.
        QTest::newRow("window opening in the skipped hour") << utc(2026, 3, 8, 6) << "02:30-05:00"
                                                            << ""
                                                            << ""
                                                            << "+1 212 555 0100" << utc(2026, 3, 8, 7);
        // UK clocks go back on 2026-10-25: 08:00 GMT is 08:00 UTC again.
        QTest::newRow("UK daylight saving ends") << utc(2026, 10, 25, 0) << "08:00-21:00"
                                                 << ""
                                                 << ""
                                                 << "+44 20 7946 0000" << utc(2026, 10, 25, 8);
    }
    void numberIsDialledWhenItsWindowOpens()
    {
        QFETCH(QDateTime, start);
        QFETCH(QString, window);
        QFETCH(QString, days);
        QFETCH(QString, region);
        QFETCH(QString, number);
        QFETCH(QDateTime, opens);
        Rig rig(start);
        rig.task.setSchedule(hours(window, days, region));
        rig.numbers.appendRows({number}, false, QString());
        QVERIFY(rig.task.StartTask().started());
        QVERIFY(rig.runToEnd());
        const QList<QDateTime> dials = rig.dialsOf(number);
        QCOMPARE(dials.size(), 1);
        QVERIFY2(dials[0] >= opens && dials[0] <= opens.addSecs(3),
            qPrintable(dials[0].toString(Qt::ISODate) + " vs " + opens.toString(Qt::ISODate)));
    }

    // A list across zones in one task over two days: each number is dialled once a pass and only
    // inside its window, numbers outside theirs do not hold up the others, and the second pass
    // starts only when every number of the first has been called.
    void listAcrossZonesIsDialledOnlyInsideWindows()
    {
        const QList<QPair<QString, QByteArray>> numbers {{"+1 212 555 0100", "America/New_York"},
            {"+1 415 555 0100", "America/Los_Angeles"}, {"+44 20 7946 0000", "Europe/London"},
            {"+86 10 1234 5678", "Asia/Shanghai"}, {"(212) 555-0199", "America/New_York"}};
        Rig rig(utc(2026, 1, 5, 0));
        rig.task.setSchedule(hours(QStringLiteral("08:00-21:00"), {}, QStringLiteral("US")));
        rig.task.settings().triesText = QStringLiteral("2");
        for (const auto &entry : numbers)
            rig.numbers.appendRows({entry.first}, false, QString());
        QVERIFY(rig.task.StartTask().started());
        QVERIFY(rig.runToEnd());
        for (const auto &[number, zoneId] : numbers) {
            const QList<QDateTime> dials = rig.dialsOf(number);
            QCOMPARE(dials.size(), 2);
            for (const QDateTime &at : dials) {
                const QTime local = at.toTimeZone(QTimeZone(zoneId)).time();
                QVERIFY2(local >= QTime(8, 0) && local < QTime(21, 0), qPrintable(number + ' ' + local.toString()));
            }
        }
        // 00:00 UTC: evening in the US, morning in China, night in the UK; London waits till 08:00.
        QCOMPARE(rig.dials.first().first, QStringLiteral("+1 212 555 0100"));
        QVERIFY(rig.dialsOf("+44 20 7946 0000").first() >= utc(2026, 1, 5, 8));
        QVERIFY(rig.dialsOf("+44 20 7946 0000").first() < utc(2026, 1, 5, 8).addSecs(60));
    }

    // With nothing to call, the task waits and says until when on the workstation's clock.
    void waitingSaysUntilWhen()
    {
        Rig rig(utc(2026, 1, 5, 6));
        rig.task.setSchedule(hours(QStringLiteral("08:00-21:00")));
        rig.numbers.appendRows({QStringLiteral("+44 20 7946 0000")}, false, QString());
        QVERIFY(rig.task.StartTask().started());
        rig.clock.advance(10 * 1000);
        QVERIFY(rig.task.taskRunning());
        QCOMPARE(rig.status.filter(QStringLiteral("Waiting")),
            QStringList {QStringLiteral("Waiting for calling hours until 08:00")});
        QVERIFY(rig.line.dialled.isEmpty());
        QVERIFY(rig.runToEnd());
        QCOMPARE(rig.line.dialled.size(), 1);
    }

    // Busy numbers are called again N minutes after each busy call, at most M more times, then
    // left; other numbers are not held up meanwhile, and the list shows the attempts.
    void retrySchedule_data()
    {
        QTest::addColumn<QString>("retry");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("minutesApart");
        QTest::addColumn<int>("otherCalls"); // the second number rings out
        QTest::newRow("busy retried twice") << "busy=30*2" << true << 3 << 30 << 1;
        QTest::newRow("busy retried once") << "busy=10*1,noanswer=60*3" << true << 2 << 10 << 4;
        QTest::newRow("unanswered retried") << "noanswer=45*2" << false << 3 << 45 << 3;
        QTest::newRow("busy rule leaves unanswered calls") << "busy=30*2" << false << 1 << 0 << 1;
        QTest::newRow("no answer rule leaves busy calls") << "noanswer=30*2" << true << 1 << 0 << 3;
    }
    void retrySchedule()
    {
        QFETCH(QString, retry);
        QFETCH(bool, busy);
        QFETCH(int, calls);
        QFETCH(int, minutesApart);
        QFETCH(int, otherCalls);
        Rig rig(utc(2026, 1, 5, 9));
        rig.task.setSchedule(CallSchedule(std::nullopt, {}, *RetryRules::parse(retry)));
        const QString tried = QStringLiteral("5550101");
        const QString other = QStringLiteral("5550102");
        if (busy)
            rig.busy << tried;
        rig.numbers.appendRows({tried, other}, false, QString());
        QCOMPARE(rig.numbers.columnCount(), int(NumberListModel::ColumnCountWithRetries));
        QVERIFY(rig.task.StartTask().started());
        // The second number is dialled before any retry of the first.
        QVERIFY(rig.clock.advanceUntil([&] { return rig.dials.size() == 2; }, 10 * 60 * 1000));
        QCOMPARE(rig.dials[1].first, other);
        if (calls > 1) {
            const QDateTime due = QDateTime::fromSecsSinceEpoch(rig.numbers.nextAttempt(1), QTimeZone::utc());
            QVERIFY(due >= rig.dials[0].second.addSecs(60 * minutesApart));
            QVERIFY(due <= rig.dials[0].second.addSecs(60 * minutesApart + 60));
            QVERIFY(!rig.numbers.data(rig.numbers.index(0, NumberListModel::NextAttemptColumn)).toString().isEmpty());
        }
        QVERIFY(rig.runToEnd());
        const QList<QDateTime> dials = rig.dialsOf(tried);
        QCOMPARE(dials.size(), calls);
        for (int i = 1; i < dials.size(); ++i) {
            const qint64 apart = dials[i - 1].secsTo(dials[i]);
            QVERIFY2(
                apart >= 60 * minutesApart && apart < 60 * minutesApart + 60 + 40, qPrintable(QString::number(apart)));
        }
        QCOMPARE(rig.numbers.attempts(1), calls);
        QCOMPARE(rig.numbers.nextAttempt(1), 0);
        QCOMPARE(rig.dialsOf(other).size(), otherCalls);
    }

    // A task killed with a retry pending, continued after a restart, makes the retry at its
    // time and no more than the rule allows; a retry whose call was in flight at the kill is
    // not made again.
    void continuedTaskKeepsItsRetries_data()
    {
        QTest::addColumn<bool>("killInRetryCall");
        QTest::addColumn<int>("busyCalls");
        QTest::newRow("killed while the retry waits") << false << 3;
        QTest::newRow("killed during the retry's call") << true << 2;
    }
    void continuedTaskKeepsItsRetries()
    {
        QFETCH(bool, killInRetryCall);
        QFETCH(int, busyCalls);
        TempDataFolder folder;
        VirtualClock clock(utc(2026, 1, 5, 9));
        const QString tried = QStringLiteral("5550101");
        const QString other = QStringLiteral("5550102");
        const CallSchedule schedule(std::nullopt, {}, *RetryRules::parse(QStringLiteral("busy=30*2")));
        QList<QPair<QString, QDateTime>> dials;
        qint64 dueSeconds = 0;
        {
            Program first(clock, folder.path(), {tried}, &dials);
            const QString message = folder.file(QStringLiteral("message.wav"));
            WaveAudio::writeLineAudio(message, std::vector<int16_t>(800, 1000));
            first.task.settings().messagePath = message;
            first.task.settings().triesText = QStringLiteral("1");
            first.task.setSchedule(schedule);
            first.numbers.appendRows({tried, other}, false, QString());
            QVERIFY(first.task.StartTask().started());
            QVERIFY(clock.advanceUntil(
                [&] { return dials.size() == 2 && first.numbers.nextAttempt(1) != 0; }, 10 * 60 * 1000));
            dueSeconds = first.numbers.nextAttempt(1);
            if (killInRetryCall)
                QVERIFY(clock.advanceUntil([&] { return dials.size() == 3; }, 40 * 60 * 1000));
            else
                clock.advance(60 * 1000);
        } // killed: nothing is stopped or saved on the way out

        Program second(clock, folder.path(), {tried}, &dials);
        second.task.LoadNumberList();
        QVERIFY(second.task.RecoverInterruptedTask(true));
        second.task.settings().triesText = QStringLiteral("1");
        second.task.setSchedule(schedule);
        QCOMPARE(second.numbers.attempts(1), killInRetryCall ? 2 : 1);
        QCOMPARE(second.numbers.nextAttempt(1), killInRetryCall ? 0 : dueSeconds);
        QVERIFY(second.task.StartTask().started());
        QVERIFY(clock.advanceUntil([&] { return !second.task.taskRunning(); }, 24LL * 3600 * 1000));

        QList<QDateTime> at;
        for (const auto &[number, when] : std::as_const(dials))
            if (number == tried)
                at << when;
        QCOMPARE(at.size(), busyCalls);
        const QDateTime due = QDateTime::fromSecsSinceEpoch(dueSeconds, QTimeZone::utc());
        QVERIFY2(at[1] >= due && at[1] <= due.addSecs(3), qPrintable(at[1].toString(Qt::ISODate)));
        if (busyCalls == 3)
            QVERIFY(at[2] >= at[1].addSecs(30 * 60) && at[2] <= at[1].addSecs(31 * 60));
        QCOMPARE(second.numbers.attempts(1), busyCalls);
        QCOMPARE(second.numbers.nextAttempt(1), 0);
        int otherCalls = 0;
        for (const auto &dial : std::as_const(dials))
            otherCalls += dial.first == other ? 1 : 0;
        QCOMPARE(otherCalls, 1);
    }

    // A task killed while a row of its pass waits for its calling hours, continued after a
    // restart, calls the row when they open; one killed during that row's call does not call it
    // again.
    void continuedTaskKeepsRowsWaitingForTheirHours_data()
    {
        QTest::addColumn<bool>("killInItsCall");
        QTest::newRow("killed while it waits") << false;
        QTest::newRow("killed during its call") << true;
    }
    void continuedTaskKeepsRowsWaitingForTheirHours()
    {
        QFETCH(bool, killInItsCall);
        TempDataFolder folder;
        VirtualClock clock(utc(2026, 1, 5, 6));
        const QString london = QStringLiteral("+44 20 7946 0000");   // its window opens at 08:00 UTC
        const QString shanghai = QStringLiteral("+86 10 1234 5678"); // 14:00 there: called at once
        QList<QPair<QString, QDateTime>> dials;
        {
            Program first(clock, folder.path(), {}, &dials);
            const QString message = folder.file(QStringLiteral("message.wav"));
            WaveAudio::writeLineAudio(message, std::vector<int16_t>(800, 1000));
            first.task.settings().messagePath = message;
            first.task.settings().triesText = QStringLiteral("1");
            first.task.setSchedule(hours(QStringLiteral("08:00-21:00")));
            first.numbers.appendRows({london, shanghai}, false, QString());
            QVERIFY(first.task.StartTask().started());
            QVERIFY(clock.advanceUntil([&] { return dials.size() == (killInItsCall ? 2 : 1); }, 3 * 3600 * 1000));
            if (!killInItsCall)
                clock.advance(10 * 60 * 1000);
        } // killed: nothing is stopped or saved on the way out

        Program second(clock, folder.path(), {}, &dials);
        second.task.LoadNumberList();
        QVERIFY(second.task.RecoverInterruptedTask(true));
        second.task.settings().triesText = QStringLiteral("1");
        second.task.setSchedule(hours(QStringLiteral("08:00-21:00")));
        QVERIFY(second.task.StartTask().started());
        QVERIFY(clock.advanceUntil([&] { return !second.task.taskRunning(); }, 24LL * 3600 * 1000));

        QList<QDateTime> londonDials;
        int shanghaiDials = 0;
        for (const auto &[number, when] : std::as_const(dials)) {
            if (number == london)
                londonDials << when;
            shanghaiDials += number == shanghai ? 1 : 0;
        }
        QCOMPARE(londonDials.size(), 1);
        QVERIFY2(londonDials[0] >= utc(2026, 1, 5, 8) && londonDials[0] < utc(2026, 1, 5, 8, 1),
            qPrintable(londonDials[0].toString(Qt::ISODate)));
        QCOMPARE(shanghaiDials, 1);
    }

    // A retry that falls outside the calling hours waits for them.
    void retryWaitsForCallingHours()
    {
        Rig rig(utc(2026, 1, 5, 20, 50));
        RetryRules rules = *RetryRules::parse(QStringLiteral("busy=30*1"));
        rig.task.setSchedule(CallSchedule(CallingWindow::parse(QStringLiteral("08:00-21:00"), {}), {}, rules));
        const QString number = QStringLiteral("+44 20 7946 0000");
        rig.busy << number;
        rig.numbers.appendRows({number}, false, QString());
        QVERIFY(rig.task.StartTask().started());
        QVERIFY(rig.runToEnd());
        const QList<QDateTime> dials = rig.dialsOf(number);
        QCOMPARE(dials.size(), 2);
        QVERIFY(dials[1] >= utc(2026, 1, 6, 8) && dials[1] <= utc(2026, 1, 6, 8).addSecs(3));
    }

    // [Campaign] keeps the keys of other settings, and a write that changes nothing leaves the
    // file as it was; a key that cannot be read is named and left off.
    void campaignSectionRoundTrip()
    {
        TempDataFolder folder;
        const QString ini = folder.file(QStringLiteral("config.ini"));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Campaign]\nOptOutKey=9\nRetry=busy=oops\n");
        file.close();
        QStringList unreadable;
        CampaignSettings settings = readCampaignSettings(ini, &unreadable);
        QCOMPARE(unreadable, QStringList {QStringLiteral("Retry")});
        QVERIFY(!settings.hours && !settings.retries.any());

        settings.hours = CallingWindow::parse(QStringLiteral("22:00-06:00"), QStringLiteral("mon,wed,fri"));
        settings.region = QStringLiteral("US");
        settings.retries = *RetryRules::parse(QStringLiteral("noanswer=60*1,busy=30*2"));
        QVERIFY(writeCampaignSettings(settings, ini));
        unreadable.clear();
        QVERIFY(readCampaignSettings(ini, &unreadable) == settings);
        QVERIFY(unreadable.isEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        QVERIFY(written.contains("OptOutKey=9"));
        QVERIFY(written.contains("Hours=22:00-06:00"));
        QVERIFY(written.contains("Days=mon,wed,fri"));
        QVERIFY(written.contains("Retry=busy=30*2,noanswer=60*1"));
        const QDateTime modified = QFileInfo(ini).lastModified();
        QVERIFY(writeCampaignSettings(readCampaignSettings(ini), ini));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), written);
        QCOMPARE(QFileInfo(ini).lastModified(), modified);
    }
};

QTEST_GUILESS_MAIN(TestCallingHours)
#include "tst_callinghours.moc"
