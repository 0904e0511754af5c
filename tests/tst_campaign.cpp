// A campaign several workstations dial together from one PostgreSQL server of the test's own:
// rows claimed at once by many connections, leases that run out, and whole tasks on several
// workstations that must call each number once a pass, as one workstation would.
#include "app/startup.h"
#include "call/calllifecycle.h"
#include "call/callschedule.h"
#include "call/callstation.h"
#include "common/clock.h"
#include "numbers/numberlistmodel.h"
#include "storage/campaignstore.h"
#include "storage/database.h"
#include "support/postgresserver.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <memory>
#include <vector>

namespace {

QStringList numberList(int count)
{
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers << QStringLiteral("5557%1").arg(i, 4, 10, QLatin1Char('0'));
    return numbers;
}

QString text(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        return QStringLiteral("<none>");
    return query.value(0).toString();
}

// One workstation of an in-process campaign: its own data folder, database connection, lines
// and task, joined to the campaign as the headless runner joins it.
struct Workstation
{
    TempDataFolder folder;
    CoreStartup core;
    std::unique_ptr<CallStation> station;
    std::unique_ptr<CampaignStore> campaign;

    // Empty when it joined; else why not.
    QString join(VirtualClock &clock, const DatabaseAddress &address, const QString &name, int channels,
        const QString &campaignName, const QStringList &numbers, const QString &taskId, int passes,
        const CampaignSettings &rules = {})
    {
        core = startCore(folder.path(), DatabaseChoice {address, {}});
        if (!core.ok())
            return core.error;
        station = std::make_unique<CallStation>(clock, *core.config, *core.database, folder.path());
        station->line().useSimulated(QString());
        if (QString error = station->setChannels(channels); !error.isEmpty())
            return error;
        campaign = std::make_unique<CampaignStore>(core.database->sharedConnection(), name);
        QString error;
        const auto joined = campaign->createOrJoin(campaignName, numbers, taskId,
            sourcePath(QStringLiteral("resources/demo/message.wav")), passes, &error, rules);
        if (!joined)
            return error;
        station->numbers().appendRows(*campaign->numbers(&error), false, QString());
        CallTask &task = station->task();
        task.useCampaign(campaign.get(), joined->taskId);
        task.settings().messagePath = joined->messagePath;
        task.settings().triesText = QString::number(joined->passes);
        task.setSchedule(CallSchedule(joined->rules));
        return {};
    }
};

// Time passes on the server for what waits on it: rows held back for calling hours or a retry
// come due ms sooner. Leases are left alone, so no call in progress loses its row.
bool serverTimePasses(const QSqlDatabase &db, qint64 ms)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE campaignrow SET notbefore = notbefore - CAST(? AS bigint) * interval "
                                 "'1 millisecond' WHERE notbefore IS NOT NULL"));
    query.addBindValue(ms);
    return query.exec();
}

QDateTime utc(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

bool allStopped(const std::vector<std::unique_ptr<Workstation>> &workstations)
{
    for (const auto &ws : workstations)
        if (ws->station->task().taskRunning())
            return false;
    return true;
}

} // namespace

class TestCampaign : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_started = m_server.start();
        if (!m_started && m_server.skipReason().isEmpty())
            QFAIL(qPrintable(m_server.error()));
    }

    // Workers on their own connections claim and finish as fast as they can: every row is
    // taken once a pass, and no row of a pass is taken while one of the pass before is out.
    // Workers finish a call and claim the next row apart, or in one statement as a channel does,
    // or finish the calls of several channels and claim rows for all of them in one statement.
    void concurrentClaimsTakeEachRowOncePerPass_data()
    {
        QTest::addColumn<bool>("finishWithClaim");
        QTest::addColumn<int>("channelsAtOnce"); // 0: one row at a time
        QTest::newRow("finish, then claim") << false << 0;
        QTest::newRow("finish and claim together") << true << 0;
        QTest::newRow("finish and claim for several channels") << true << 5;
    }

    void concurrentClaimsTakeEachRowOncePerPass()
    {
        QFETCH(bool, finishWithClaim);
        QFETCH(int, channelsAtOnce);
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        constexpr int rows = 300;
        constexpr int passes = 2;
        constexpr int workers = 6;
        QMutex mutex;
        QStringList faults;
        QHash<QString, int> taken;           // "pass/row" -> times
        QVector<int> finishedInPass(passes); // rows through each pass so far
        QStringList workerErrors;

        std::vector<std::unique_ptr<QThread>> threads;
        for (int w = 0; w < workers; ++w) {
            threads.emplace_back(QThread::create([&, w] {
                auto opened = Database::OpenServer(*address);
                if (!opened.database) {
                    QMutexLocker lock(&mutex);
                    workerErrors << opened.error;
                    return;
                }
                CampaignStore store(opened.database->sharedConnection(), QStringLiteral("ws%1").arg(w));
                QString error;
                if (!store.createOrJoin(QStringLiteral("c"), numberList(rows), QStringLiteral("t"),
                        QStringLiteral("m.wav"), passes, &error)) {
                    QMutexLocker lock(&mutex);
                    workerErrors << error;
                    return;
                }
                std::optional<CampaignStore::Claim> held;
                QList<CampaignStore::Finished> ended; // by the batch: finished with the next claims
                QList<int> channels;
                for (int channel = 1; channel <= channelsAtOnce; ++channel)
                    channels << channel;
                for (int spins = 0; spins < 100000; ++spins) {
                    std::optional<CampaignStore::Claim> claim;
                    if (channelsAtOnce > 0) {
                        const auto claimed = store.finishAndClaimMany(ended, channels, &error);
                        ended.clear();
                        QSet<int> channelsTaken;
                        for (const auto &channelClaim : claimed.value_or(QList<CampaignStore::ChannelClaim>())) {
                            QMutexLocker lock(&mutex);
                            const QString key
                                = QStringLiteral("%1/%2").arg(channelClaim.claim.pass).arg(channelClaim.claim.row);
                            if (++taken[key] > 1)
                                faults << key + QStringLiteral(" taken twice");
                            if (channelClaim.claim.pass > 0 && finishedInPass[channelClaim.claim.pass - 1] < rows)
                                faults << key + QStringLiteral(" taken before its pass began");
                            if (!channels.contains(channelClaim.channel)
                                || channelsTaken.contains(channelClaim.channel))
                                faults << key + QStringLiteral(" given to channel %1").arg(channelClaim.channel);
                            channelsTaken << channelClaim.channel;
                            ++finishedInPass[channelClaim.claim.pass];
                            ended.append({channelClaim.claim, {QStringLiteral("Busy")}});
                        }
                        if (!error.isEmpty()) {
                            QMutexLocker lock(&mutex);
                            workerErrors << error;
                            return;
                        }
                        if (ended.isEmpty()) {
                            const auto progress = store.progress(&error);
                            if (!progress || progress->finished)
                                return;
                        }
                        continue;
                    }
                    if (held && finishWithClaim) {
                        claim = store.finishAndClaim(*held, QStringLiteral("Busy"), false, 1, &error);
                    } else {
                        if (held)
                            store.finish(*held, QStringLiteral("Busy"), false, &error);
                        claim = store.claim(1, &error);
                    }
                    held.reset();
                    if (!error.isEmpty()) {
                        QMutexLocker lock(&mutex);
                        workerErrors << error;
                        return;
                    }
                    if (!claim) {
                        const auto progress = store.progress(&error);
                        if (!progress || progress->finished)
                            return;
                        continue;
                    }
                    {
                        QMutexLocker lock(&mutex);
                        const QString key = QStringLiteral("%1/%2").arg(claim->pass).arg(claim->row);
                        if (++taken[key] > 1)
                            faults << key + QStringLiteral(" taken twice");
                        if (claim->pass > 0 && finishedInPass[claim->pass - 1] < rows)
                            faults << key + QStringLiteral(" taken before its pass began");
                    }
                    // Counted before the server hears of it, so the check above is never early.
                    {
                        QMutexLocker lock(&mutex);
                        ++finishedInPass[claim->pass];
                    }
                    held = claim; // finished with the next claim
                }
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(120000));
        QVERIFY2(workerErrors.isEmpty(), qPrintable(workerErrors.join('\n')));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 10).join('\n')));
        QCOMPARE(int(taken.size()), rows * passes);
    }

    // A lease not renewed returns its row to the others; the late finish of the workstation
    // that lost it changes nothing, and a workstation back after a crash gives back its rows.
    void leasesThatRunOutReturnTheirRows()
    {
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        auto a = Database::OpenServer(*address);
        auto b = Database::OpenServer(*address);
        QVERIFY2(a.database && b.database, qPrintable(a.error + b.error));
        const QSqlDatabase dbA = a.database->sharedConnection();
        CampaignStore first(dbA, QStringLiteral("A"));
        CampaignStore second(b.database->sharedConnection(), QStringLiteral("B"));
        QString error;
        QVERIFY2(first.createOrJoin(
                     QStringLiteral("c"), numberList(3), QStringLiteral("t"), QStringLiteral("m.wav"), 1, &error),
            qPrintable(error));
        const auto joined = second.createOrJoin(
            QStringLiteral("c"), numberList(9), QStringLiteral("other"), QStringLiteral("x.wav"), 5, &error);
        QVERIFY2(joined, qPrintable(error));
        QVERIFY(!joined->created);
        QCOMPARE(joined->taskId, QStringLiteral("t")); // the creator's task, message and passes
        QCOMPARE(joined->passes, 1);

        const auto heldByA = first.claim(1, &error);
        QVERIFY(heldByA && heldByA->row == 1);
        QCOMPARE(second.claim(1, &error)->row, 2);
        QVERIFY(second.renewLeases(&error));
        // A stops renewing: its lease runs out on the server's clock.
        QSqlQuery expire(dbA);
        QVERIFY(expire.exec(QStringLiteral("UPDATE campaignrow SET leaseuntil = now() - interval '1 second' "
                                           "WHERE leasedby = 'A'")));
        const auto takenOver = second.claim(2, &error);
        QVERIFY(takenOver && takenOver->row == 1);
        QVERIFY(first.finish(*heldByA, QStringLiteral("Busy"), false, &error));
        QCOMPARE(text(dbA, QStringLiteral("SELECT leasedby FROM campaignrow WHERE rowno = 1")), QStringLiteral("B"));
        QCOMPARE(text(dbA, QStringLiteral("SELECT passdone FROM campaignrow WHERE rowno = 1")), QStringLiteral("0"));

        // B dies holding rows 1 and 2 and comes back: they are free again for anyone.
        CampaignStore restarted(b.database->sharedConnection(), QStringLiteral("B"));
        QVERIFY(restarted.createOrJoin(QStringLiteral("c"), {}, {}, {}, 1, &error));
        QCOMPARE(text(dbA, QStringLiteral("SELECT count(*) FROM campaignrow WHERE leasedby IS NOT NULL")),
            QStringLiteral("0"));
        QCOMPARE(first.claim(1, &error)->row, 1);
    }

    // A workstation back from a lost server keeps the leases of the rows its calls hold, renewed,
    // and gives back any other the server leases to it (a claim whose answer the connection
    // lost): that row is no longer kept from every workstation. Another's lease is not touched.
    void onlyTheRowsHeldStayLeased()
    {
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        auto a = Database::OpenServer(*address);
        auto b = Database::OpenServer(*address);
        QVERIFY2(a.database && b.database, qPrintable(a.error + b.error));
        const QSqlDatabase db = a.database->sharedConnection();
        CampaignStore first(db, QStringLiteral("A"));
        CampaignStore second(b.database->sharedConnection(), QStringLiteral("B"));
        QString error;
        QVERIFY2(first.createOrJoin(
                     QStringLiteral("c"), numberList(3), QStringLiteral("t"), QStringLiteral("m.wav"), 1, &error),
            qPrintable(error));
        QVERIFY2(second.createOrJoin(QStringLiteral("c"), {}, {}, {}, 1, &error), qPrintable(error));
        const auto held = first.claim(1, &error);
        QVERIFY(held && held->row == 1);
        QVERIFY(first.claim(2, &error)); // row 2: its answer lost, no channel dials it
        QCOMPARE(second.claim(1, &error)->row, 3);
        QSqlQuery age(db);
        QVERIFY(age.exec(QStringLiteral("UPDATE campaignrow SET leaseuntil = now() + interval '1 second'")));

        QVERIFY2(first.keepOnlyLeases({held->row}, &error), qPrintable(error));
        QCOMPARE(text(db,
                     QStringLiteral("SELECT string_agg(rowno || ':' || coalesce(leasedby, '-'), ',' ORDER BY "
                                    "rowno) FROM campaignrow")),
            QStringLiteral("1:A,2:-,3:B"));
        QCOMPARE(text(db,
                     QStringLiteral("SELECT leaseuntil > now() + interval '30 seconds' FROM campaignrow WHERE "
                                    "rowno = 1")),
            QStringLiteral("true"));
        const auto freed = second.claim(2, &error);
        QVERIFY(freed && freed->row == 2);
        QVERIFY(first.finish(*held, QStringLiteral("Busy"), false, &error));
        QCOMPARE(text(db, QStringLiteral("SELECT passdone FROM campaignrow WHERE rowno = 1")), QStringLiteral("1"));
    }

    // Three workstations, eight channels each, on one campaign: every number is called once a
    // pass, the log holds one closed row a call naming its workstation, and each number ends
    // as it does when one workstation calls them all.
    void workstationsShareOneTask()
    {
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        const QStringList numbers = numberList(120);
        constexpr int passes = 2;
        const QString message = sourcePath(QStringLiteral("resources/demo/message.wav"));
        VirtualClock clock;

        // What one workstation on one line makes of every number.
        QHash<QString, QString> expected;
        {
            TempDataFolder folder;
            CoreStartup core = startCore(folder.path());
            CallStation alone(clock, *core.config, *core.database, folder.path());
            alone.line().useSimulated(QString());
            alone.numbers().appendRows(numbers, false, QString());
            alone.task().settings().messagePath = message;
            alone.task().settings().triesText = QStringLiteral("1");
            QObject::connect(&alone.task(), &CallTask::callLogged,
                [&](const QString &n, const QString &r) { expected.insert(n, r); });
            QVERIFY(alone.task().StartTask().started());
            QVERIFY(clock.advanceUntil([&] { return !alone.task().taskRunning(); }, 48LL * 3600 * 1000));
        }

        std::vector<std::unique_ptr<Workstation>> workstations;
        QHash<QString, QStringList> results; // number -> result of each call
        for (int w = 0; w < 3; ++w) {
            auto ws = std::make_unique<Workstation>();
            const QString error = ws->join(clock, *address, QStringLiteral("ws%1").arg(w), 8, QStringLiteral("notice"),
                numbers, QStringLiteral("2026-12-13-09-00-00"), passes);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            CallTask &task = ws->station->task();
            task.setCallsPerSecond(4);
            QObject::connect(
                &task, &CallTask::callLogged, [&](const QString &n, const QString &r) { results[n].append(r); });
            workstations.push_back(std::move(ws));
        }
        for (auto &ws : workstations)
            QVERIFY(ws->station->task().StartTask().started());
        QVERIFY(clock.advanceUntil([&] { return allStopped(workstations); }, 48LL * 3600 * 1000));

        for (const QString &number : numbers) {
            QCOMPARE(results.value(number).size(), passes);
            for (const QString &result : results.value(number))
                QCOMPARE(result, expected.value(number));
        }
        const QSqlDatabase db = workstations.front()->core.database->sharedConnection();
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM calllog WHERE status = 1")),
            QString::number(numbers.size() * passes));
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM calllog WHERE status = 0")), QStringLiteral("0"));
        QCOMPARE(text(db, QStringLiteral("SELECT count(DISTINCT workstation) FROM calllog")), QStringLiteral("3"));
        QCOMPARE(text(db, QStringLiteral("SELECT count(DISTINCT taskid) FROM calllog")), QStringLiteral("1"));
    }

    // The server goes away mid-pass and comes back: the workstations take no numbers meanwhile,
    // keep the ends of their calls in a spool, write it when the server is back and go on; no
    // call is lost or made twice.
    void serverRestartLosesNothing()
    {
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        const QStringList numbers = numberList(60);
        VirtualClock clock;
        std::vector<std::unique_ptr<Workstation>> workstations;
        QHash<QString, int> calls;
        for (int w = 0; w < 2; ++w) {
            auto ws = std::make_unique<Workstation>();
            const QString error = ws->join(clock, *address, QStringLiteral("ws%1").arg(w), 4, QStringLiteral("restart"),
                numbers, QStringLiteral("t1"), 1);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QObject::connect(&ws->station->task(), &CallTask::callLogged, [&](const QString &n) { ++calls[n]; });
            workstations.push_back(std::move(ws));
        }
        for (auto &ws : workstations)
            QVERIFY(ws->station->task().StartTask().started());
        QVERIFY(clock.advanceUntil([&] { return calls.size() >= 20; }, 3600 * 1000));

        QVERIFY2(m_server.stop(), qPrintable(m_server.error()));
        clock.advance(300 * 1000); // every call under way ends meanwhile
        for (auto &ws : workstations)
            QVERIFY(ws->station->task().taskRunning()); // waiting, not paused or finished
        const int endedWhileAway = int(calls.size());
        bool spooled = false;
        for (auto &ws : workstations)
            spooled = spooled || QFile::exists(ws->folder.file(QStringLiteral("campaign-spool.jsonl")));
        QVERIFY(spooled);

        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        QVERIFY(clock.advanceUntil([&] { return allStopped(workstations); }, 48LL * 3600 * 1000));
        QVERIFY(endedWhileAway < numbers.size());
        QCOMPARE(int(calls.size()), int(numbers.size()));
        for (const QString &number : numbers)
            QCOMPARE(calls.value(number), 1);
        auto opened = Database::OpenServer(*address);
        QVERIFY2(opened.database, qPrintable(opened.error));
        const QSqlDatabase db = opened.database->sharedConnection();
        QCOMPARE(
            text(db, QStringLiteral("SELECT count(*) FROM calllog WHERE status = 1")), QString::number(numbers.size()));
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM calllog WHERE status = 0")), QStringLiteral("0"));
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM campaignrow WHERE passdone = 1")),
            QString::number(numbers.size()));
        for (auto &ws : workstations)
            QVERIFY(!QFile::exists(ws->folder.file(QStringLiteral("campaign-spool.jsonl"))));
    }

    // The channels of a workstation that are free in the same tick finish their calls and claim
    // their next rows in one statement and one commit: the server sees far fewer claiming
    // statements than calls. Every number is still called once a pass, also when the rows
    // claimed together wait for their calls-per-second slots, and when the server goes away
    // while they wait: those rows are not called before the server is back, and none stays
    // leased to a channel that never calls it.
    void channelsFreeTogetherClaimTogether_data()
    {
        QTest::addColumn<double>("callsPerSecond");
        QTest::addColumn<bool>("serverLost");
        QTest::newRow("every channel dials in the tick") << 100.0 << false;
        QTest::newRow("rows wait for their slots") << 1.0 << false;
        QTest::newRow("server lost while rows wait") << 0.5 << true;
    }

    void channelsFreeTogetherClaimTogether()
    {
        QFETCH(double, callsPerSecond);
        QFETCH(bool, serverLost);
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        const QStringList numbers = numberList(60);
        constexpr int passes = 2;
        VirtualClock clock;
        std::vector<std::unique_ptr<Workstation>> workstations;
        QHash<QString, int> calls;
        for (int w = 0; w < 2; ++w) {
            auto ws = std::make_unique<Workstation>();
            const QString error = ws->join(clock, *address, QStringLiteral("ws%1").arg(w), 6,
                QStringLiteral("together"), numbers, QStringLiteral("t1"), passes);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            ws->station->task().setCallsPerSecond(callsPerSecond);
            QObject::connect(&ws->station->task(), &CallTask::callLogged, [&](const QString &n) { ++calls[n]; });
            workstations.push_back(std::move(ws));
        }
        // Every statement that leases rows writes down its transaction and how many it leased.
        {
            QSqlQuery query(workstations.front()->core.database->sharedConnection());
            for (const char *sql : {"CREATE TABLE claimstatement (txid BIGINT NOT NULL, rows INTEGER NOT NULL)",
                     "CREATE FUNCTION noteclaims() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                     "INSERT INTO claimstatement SELECT txid_current(), count(*) FROM newrows n JOIN oldrows o "
                     "USING (campaign, rowno) WHERE n.leasedby IS NOT NULL AND o.leasedby IS NULL "
                     "HAVING count(*) > 0; RETURN NULL; END $$",
                     "CREATE TRIGGER noteclaims AFTER UPDATE ON campaignrow REFERENCING OLD TABLE AS oldrows "
                     "NEW TABLE AS newrows FOR EACH STATEMENT EXECUTE FUNCTION noteclaims()"})
                QVERIFY2(query.exec(QString::fromLatin1(sql)), qPrintable(query.lastError().text()));
        }
        for (auto &ws : workstations)
            QVERIFY(ws->station->task().StartTask().started());
        if (serverLost) {
            // The first tick (3 s) claimed a row for each channel; one a workstation dialled and
            // the others wait for their slots, two seconds apart, when the server goes away.
            clock.advance(3500);
            QVERIFY2(m_server.stop(), qPrintable(m_server.error()));
            clock.advance(300 * 1000);
            for (auto &ws : workstations)
                QVERIFY(ws->station->task().taskRunning());
            QVERIFY(calls.size() <= 2); // only the calls under way ended
            QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        }
        QVERIFY(clock.advanceUntil([&] { return allStopped(workstations); }, 48LL * 3600 * 1000));

        QCOMPARE(int(calls.size()), int(numbers.size()));
        for (const QString &number : numbers)
            QCOMPARE(calls.value(number), passes);
        auto opened = Database::OpenServer(*address);
        QVERIFY2(opened.database, qPrintable(opened.error));
        const QSqlDatabase db = opened.database->sharedConnection();
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM calllog WHERE status = 1")),
            QString::number(numbers.size() * passes));
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM calllog WHERE status = 0")), QStringLiteral("0"));
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM campaignrow WHERE passdone = %1").arg(passes)),
            QString::number(numbers.size()));
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM campaignrow WHERE leasedby IS NOT NULL")),
            QStringLiteral("0"));
        // Every row of every pass was leased by a claim (a row given back is leased again).
        const int claimed = text(db, QStringLiteral("SELECT sum(rows) FROM claimstatement")).toInt();
        QVERIFY(claimed >= numbers.size() * passes);
        const int statements = text(db, QStringLiteral("SELECT count(*) FROM claimstatement")).toInt();
        const int commits = text(db, QStringLiteral("SELECT count(DISTINCT txid) FROM claimstatement")).toInt();
        qInfo("%d rows claimed in %d statements and %d commits", claimed, statements, commits);
        // Channels claiming alone take a statement and a commit a call; calls of different lengths
        // end in different ticks, so about two channels share a statement here.
        QVERIFY(commits <= statements);
        QVERIFY2(statements * 4 <= numbers.size() * passes * 3,
            qPrintable(
                QStringLiteral("%1 claiming statements for %2 calls").arg(statements).arg(numbers.size() * passes)));
        for (auto &ws : workstations)
            QVERIFY(!QFile::exists(ws->folder.file(QStringLiteral("campaign-spool.jsonl"))));
    }

    // Three headless runners started together make one campaign and share it; one is killed
    // mid-pass: what it had logged stays, and the numbers it held are called by the others
    // once its leases run out.
    void runnersShareACampaignAndOutliveAKill()
    {
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        TempDataFolder folder;
        const QStringList numbers = numberList(600);
        QFile file(folder.file(QStringLiteral("numbers.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(numbers.join('\n').toUtf8() + '\n');
        file.close();

        std::vector<std::unique_ptr<QProcess>> runners;
        for (int w = 0; w < 3; ++w) {
            auto runner = std::make_unique<QProcess>();
            runner->start(QDir(qEnvironmentVariable("VORALIN_BINARY_DIR")).filePath(QStringLiteral("voralin-cli")),
                {QStringLiteral("--data-dir"), folder.file(QStringLiteral("ws%1").arg(w)), QStringLiteral("--database"),
                    address->urlWithoutPassword(), QStringLiteral("run"), QStringLiteral("--campaign"),
                    QStringLiteral("notice"), QStringLiteral("--numbers"), file.fileName(), QStringLiteral("--message"),
                    sourcePath(QStringLiteral("resources/demo/message.wav")), QStringLiteral("--device"),
                    QStringLiteral("simulated"), QStringLiteral("--virtual-time"), QStringLiteral("--passes"),
                    QStringLiteral("1"), QStringLiteral("--channels"), QStringLiteral("8"), QStringLiteral("--cps"),
                    QStringLiteral("8"), QStringLiteral("--workstation"), QStringLiteral("ws%1").arg(w),
                    QStringLiteral("--lease"), QStringLiteral("3")});
            QVERIFY(runner->waitForStarted());
            runners.push_back(std::move(runner));
        }
        // The third is killed once it has logged a few calls.
        QByteArray killedOut;
        QTRY_VERIFY_WITH_TIMEOUT((killedOut += runners[2]->readAllStandardOutput()).count('\n') >= 20, 60000);
        runners[2]->kill();
        QVERIFY(runners[2]->waitForFinished(10000));
        killedOut += runners[2]->readAllStandardOutput();
        for (int w = 0; w < 2; ++w) {
            QVERIFY(runners[size_t(w)]->waitForFinished(240000));
            QVERIFY2(runners[size_t(w)]->exitCode() == 0, runners[size_t(w)]->readAllStandardError().constData());
        }

        auto opened = Database::OpenServer(*address);
        QVERIFY2(opened.database, qPrintable(opened.error));
        const QSqlDatabase db = opened.database->sharedConnection();
        // Every number has exactly one closed row; the rows left open are the killed one's.
        QCOMPARE(text(db,
                     QStringLiteral("SELECT count(*) FROM (SELECT phonenum FROM calllog WHERE status = 1 "
                                    "GROUP BY phonenum HAVING count(*) = 1) AS once")),
            QString::number(numbers.size()));
        QCOMPARE(
            text(db, QStringLiteral("SELECT count(*) FROM calllog WHERE status = 1")), QString::number(numbers.size()));
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM calllog WHERE status = 0 AND workstation <> 'ws2'")),
            QStringLiteral("0"));
        // What the killed runner printed before it died is all in the log, under its name.
        const int printed = int(killedOut.count('\n'));
        QVERIFY(printed >= 20);
        QVERIFY(
            text(db, QStringLiteral("SELECT count(*) FROM calllog WHERE status = 1 AND workstation = 'ws2'")).toInt()
            >= printed);
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM campaignrow WHERE passdone = 1")),
            QString::number(numbers.size()));
    }

    // A retry keeps its row in its pass, held back on the server's clock: nobody claims it
    // before it is due and the pass does not end meanwhile; a finish written twice counts one
    // attempt. A row handed back outside its calling hours waits the same way. The rules are
    // the creator's, whatever a joining workstation brings.
    void rowsHeldBackWaitForTheServersClock()
    {
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        auto a = Database::OpenServer(*address);
        auto b = Database::OpenServer(*address);
        QVERIFY2(a.database && b.database, qPrintable(a.error + b.error));
        const QSqlDatabase db = a.database->sharedConnection();
        CampaignStore first(db, QStringLiteral("A"));
        CampaignStore second(b.database->sharedConnection(), QStringLiteral("B"));
        CampaignSettings rules;
        rules.hours = CallingWindow::parse(QStringLiteral("08:00-21:00"), QStringLiteral("mon-fri"));
        rules.region = QStringLiteral("GB");
        rules.retries = *RetryRules::parse(QStringLiteral("busy=30*1"));
        QString error;
        const auto made = first.createOrJoin(
            QStringLiteral("c"), numberList(2), QStringLiteral("t"), QStringLiteral("m.wav"), 1, &error, rules);
        QVERIFY2(made && made->created, qPrintable(error));
        const auto joined = second.createOrJoin(QStringLiteral("c"), {}, {}, {}, 1, &error);
        QVERIFY2(joined, qPrintable(error));
        QVERIFY(joined->rules == rules);

        const auto busy = first.claim(1, &error);
        QVERIFY(busy && busy->row == 1 && busy->attempts == 0);
        const CampaignStore::Ending retried {QStringLiteral("Busy"), false, 30 * 60 * 1000};
        QVERIFY(first.finish(*busy, retried, &error));
        QVERIFY(first.finish(*busy, retried, &error)); // a spool written again: nothing changes
        QCOMPARE(text(db, QStringLiteral("SELECT attempts || '/' || passdone FROM campaignrow WHERE rowno = 1")),
            QStringLiteral("1/0"));
        const auto night = second.claim(1, &error);
        QVERIFY(night && night->row == 2);
        QVERIFY(second.holdBack(*night, 2 * 3600 * 1000, &error));
        QVERIFY(!first.claim(1, &error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto progress = second.progress(&error);
        QVERIFY(progress && !progress->finished);
        QVERIFY2(progress->nextDueInMs > 29 * 60 * 1000 && progress->nextDueInMs <= 30 * 60 * 1000,
            qPrintable(QString::number(progress->nextDueInMs)));

        QVERIFY(serverTimePasses(db, 30 * 60 * 1000));
        const auto again = second.claim(1, &error);
        QVERIFY(again && again->row == 1 && again->pass == 0 && again->attempts == 1);
        QVERIFY(second.finish(*again, CampaignStore::Ending {QStringLiteral("Busy")}, &error));
        progress = second.progress(&error);
        QVERIFY(progress && !progress->finished && progress->rowsDone == 1);
        QVERIFY(progress->nextDueInMs > 89 * 60 * 1000 && progress->nextDueInMs <= 90 * 60 * 1000);

        QVERIFY(serverTimePasses(db, 90 * 60 * 1000));
        const auto morning = first.claim(2, &error);
        QVERIFY(morning && morning->row == 2 && morning->attempts == 0);
        QVERIFY(first.finish(*morning, QStringLiteral("Connected"), false, &error));
        progress = first.progress(&error);
        QVERIFY(progress && progress->finished && progress->nextDueInMs == 0);
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM campaignrow WHERE notbefore IS NOT NULL")),
            QStringLiteral("0"));
    }

    // Calls finished together with the claims of several channels end their rows as finish()
    // does, and each channel named gets its own row, the first named the first row.
    void batchedFinishesEndRowsAsFinishDoes_data()
    {
        QTest::addColumn<qint64>("retryAfterMs");
        QTest::addColumn<bool>("dropLaterPasses");
        QTest::newRow("through the pass") << qint64(-1) << false;
        QTest::newRow("retried later in the pass") << qint64(30 * 60 * 1000) << false;
        QTest::newRow("through every pass") << qint64(-1) << true;
    }

    void batchedFinishesEndRowsAsFinishDoes()
    {
        QFETCH(qint64, retryAfterMs);
        QFETCH(bool, dropLaterPasses);
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        auto opened = Database::OpenServer(*address);
        QVERIFY2(opened.database, qPrintable(opened.error));
        const QSqlDatabase db = opened.database->sharedConnection();
        const CampaignStore::Ending ending {QStringLiteral("Busy"), dropLaterPasses, retryAfterMs};
        const QString rowState = QStringLiteral(
            "SELECT string_agg(rowno || ':' || passdone || '/' || attempts || '/' || coalesce(result, '-') || '/' "
            "|| (notbefore IS NOT NULL) || '/' || coalesce(leasedby || leasechannel, '-'), ' ' ORDER BY rowno) "
            "FROM campaignrow WHERE campaign = '%1'");
        QString error;
        CampaignStore alone(db, QStringLiteral("A"));
        QVERIFY2(alone.createOrJoin(QStringLiteral("alone"), numberList(4), QStringLiteral("t1"), {}, 3, &error),
            qPrintable(error));
        const auto single = alone.claim(7, &error);
        QVERIFY2(single && alone.finish(*single, ending, &error), qPrintable(error));

        CampaignStore batched(db, QStringLiteral("A"));
        QVERIFY2(batched.createOrJoin(QStringLiteral("batched"), numberList(4), QStringLiteral("t2"), {}, 3, &error),
            qPrintable(error));
        const auto first = batched.finishAndClaimMany({}, {7}, &error);
        QVERIFY2(first && first->size() == 1, qPrintable(error));
        const auto next = batched.finishAndClaimMany({{first->first().claim, ending}}, {3, 5}, &error);
        QVERIFY2(next, qPrintable(error));
        QCOMPARE(next->size(), 2);
        QCOMPARE(next->at(0).channel, 3);
        QCOMPARE(next->at(0).claim.row, 2);
        QCOMPARE(next->at(1).channel, 5);
        QCOMPARE(next->at(1).claim.row, 3);
        // Row 1 as finish() left it; rows 2 and 3 leased to the channels named.
        const QString ended = text(db, rowState.arg(QStringLiteral("alone"))).section(QLatin1Char(' '), 0, 0);
        QCOMPARE(text(db, rowState.arg(QStringLiteral("batched"))),
            ended + QStringLiteral(" 2:0/0/-/false/A3 3:0/0/-/false/A5 4:0/0/-/false/-"));
    }

    // A campaign made before rows could be held back gains the columns when a workstation joins,
    // and goes on where it stood.
    void campaignsMadeBeforeGainTheColumns()
    {
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        auto opened = Database::OpenServer(*address);
        QVERIFY2(opened.database, qPrintable(opened.error));
        const QSqlDatabase db = opened.database->sharedConnection();
        QSqlQuery query(db);
        for (const char *sql : {"CREATE TABLE campaign (name TEXT PRIMARY KEY, taskid TEXT NOT NULL, message TEXT "
                                "NOT NULL, passes INTEGER NOT NULL, created TIMESTAMPTZ NOT NULL DEFAULT now())",
                 "CREATE TABLE campaignrow (campaign TEXT NOT NULL REFERENCES campaign (name) ON DELETE CASCADE, "
                 "rowno INTEGER NOT NULL, number TEXT NOT NULL, passdone INTEGER NOT NULL DEFAULT 0, leasedby TEXT, "
                 "leasechannel INTEGER, leaseuntil TIMESTAMPTZ, result TEXT, PRIMARY KEY (campaign, rowno))",
                 "INSERT INTO campaign (name, taskid, message, passes) VALUES ('old', 't0', 'm.wav', 1)",
                 "INSERT INTO campaignrow (campaign, rowno, number, passdone, result) VALUES "
                 "('old', 1, '5550001', 1, 'Busy'), ('old', 2, '5550002', 0, NULL)"})
            QVERIFY2(query.exec(QString::fromLatin1(sql)), qPrintable(query.lastError().text()));
        CampaignStore store(db, QStringLiteral("A"));
        QString error;
        const auto joined = store.createOrJoin(QStringLiteral("old"), {}, {}, {}, 3, &error);
        QVERIFY2(joined && !joined->created, qPrintable(error));
        QCOMPARE(joined->taskId, QStringLiteral("t0"));
        QVERIFY(joined->rules == CampaignSettings());
        const auto claim = store.claim(1, &error);
        QVERIFY2(claim && claim->row == 2 && claim->attempts == 0, qPrintable(error));
        QVERIFY(store.finish(*claim, QStringLiteral("Busy"), false, &error));
        QVERIFY(store.progress(&error)->finished);
    }

    // Two workstations, two channels each, on a campaign with calling hours and busy retries,
    // from before dawn in London through the afternoon in New York, in virtual time (the
    // server's waits kept in step): every call falls inside its callee's window, busy numbers
    // are called again 30 minutes apart as often as the rule allows, and the second pass
    // starts only when the first's retries are used up.
    void workstationsKeepHoursAndRetries()
    {
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        // Built-in far ends by the last digit: 4 is busy, 1 and 2 answer.
        const QList<QPair<QString, QByteArray>> numbers {{"+44 20 7946 0001", "Europe/London"},
            {"+44 20 7946 0004", "Europe/London"}, {"+1 212 555 0101", "America/New_York"},
            {"+1 212 555 0104", "America/New_York"}, {"+86 10 1234 5671", "Asia/Shanghai"}, {"5550102", "UTC"}};
        QStringList list;
        for (const auto &entry : numbers)
            list << entry.first;
        CampaignSettings rules;
        rules.hours = CallingWindow::parse(QStringLiteral("08:00-21:00"), {});
        rules.retries = *RetryRules::parse(QStringLiteral("busy=30*2"));
        VirtualClock clock(utc(2026, 1, 5, 6)); // a Monday; the workstations keep UTC

        std::vector<std::unique_ptr<Workstation>> workstations;
        QHash<QString, QList<QDateTime>> dials;
        for (int w = 0; w < 2; ++w) {
            auto ws = std::make_unique<Workstation>();
            const QString error = ws->join(clock, *address, QStringLiteral("ws%1").arg(w), 2, QStringLiteral("hours"),
                list, QStringLiteral("t1"), 2, w == 0 ? rules : CampaignSettings());
            QVERIFY2(error.isEmpty(), qPrintable(error));
            NumberListModel &rows = ws->station->numbers();
            QObject::connect(&ws->station->task(), &CallTask::rowTakenUp,
                [&clock, &dials, &rows](int row) { dials[rows.number(row)].append(clock.currentDateTime()); });
            workstations.push_back(std::move(ws));
        }
        for (auto &ws : workstations)
            QVERIFY(ws->station->task().StartTask().started());
        const QSqlDatabase db = workstations.front()->core.database->sharedConnection();
        constexpr qint64 stepMs = 60 * 1000;
        for (int minute = 0; minute < 24 * 60 && !allStopped(workstations); ++minute) {
            clock.advance(stepMs);
            QVERIFY(serverTimePasses(db, stepMs));
        }
        QVERIFY(allStopped(workstations));

        const QList<QDateTime> lastBusy = dials.value(QStringLiteral("+1 212 555 0104"));
        for (const auto &[number, zoneId] : numbers) {
            const QList<QDateTime> at = dials.value(number);
            const bool busy = number.endsWith(QLatin1Char('4'));
            QCOMPARE(at.size(), busy ? 4 : 2); // 1 + 2 retries in the first pass, none left for the second
            for (const QDateTime &when : at) {
                const QTime local = when.toTimeZone(QTimeZone(zoneId)).time();
                QVERIFY2(local >= QTime(8, 0) && local < QTime(21, 0), qPrintable(number + ' ' + local.toString()));
            }
            if (busy) {
                for (int i = 1; i < 3; ++i) {
                    const qint64 apart = at[i - 1].secsTo(at[i]);
                    QVERIFY2(apart >= 29 * 60 && apart <= 34 * 60, qPrintable(number + ' ' + QString::number(apart)));
                }
            }
            // The second pass waits for the first's last retry.
            QVERIFY2(at.last() >= lastBusy[2], qPrintable(number + ' ' + at.last().toString(Qt::ISODate)));
        }
        // Each number is taken up as its window opens, not before and not long after.
        const QDateTime london = dials.value(QStringLiteral("+44 20 7946 0001")).first();
        QVERIFY(london >= utc(2026, 1, 5, 8) && london < utc(2026, 1, 5, 8, 5));
        const QDateTime newYork = dials.value(QStringLiteral("+1 212 555 0101")).first();
        QVERIFY(newYork >= utc(2026, 1, 5, 13) && newYork < utc(2026, 1, 5, 13, 5));
        QVERIFY(dials.value(QStringLiteral("+86 10 1234 5671")).first() < utc(2026, 1, 5, 6, 5));
        QCOMPARE(text(db, QStringLiteral("SELECT string_agg(attempts::text, ',' ORDER BY rowno) FROM campaignrow")),
            QStringLiteral("2,4,2,4,2,2"));
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM calllog WHERE status = 1")), QStringLiteral("16"));
    }

    // Three headless runners on 3,000 numbers, and the server restarted under them mid-pass:
    // they wait for it, carry on, and every number ends with exactly one closed call. The lease
    // outlasts the restart (it is renewed every 10 s), so no row in flight goes to another.
    void runnersOutliveAServerRestart()
    {
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        TempDataFolder folder;
        const QStringList numbers = numberList(3000);
        QFile file(folder.file(QStringLiteral("numbers.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(numbers.join('\n').toUtf8() + '\n');
        file.close();

        std::vector<std::unique_ptr<QProcess>> runners;
        for (int w = 0; w < 3; ++w) {
            auto runner = std::make_unique<QProcess>();
            runner->start(QDir(qEnvironmentVariable("VORALIN_BINARY_DIR")).filePath(QStringLiteral("voralin-cli")),
                {QStringLiteral("--data-dir"), folder.file(QStringLiteral("ws%1").arg(w)), QStringLiteral("--database"),
                    address->urlWithoutPassword(), QStringLiteral("run"), QStringLiteral("--campaign"),
                    QStringLiteral("restart"), QStringLiteral("--numbers"), file.fileName(),
                    QStringLiteral("--message"), sourcePath(QStringLiteral("resources/demo/message.wav")),
                    QStringLiteral("--device"), QStringLiteral("simulated"), QStringLiteral("--virtual-time"),
                    QStringLiteral("--passes"), QStringLiteral("1"), QStringLiteral("--channels"), QStringLiteral("4"),
                    QStringLiteral("--cps"), QStringLiteral("8"), QStringLiteral("--workstation"),
                    QStringLiteral("ws%1").arg(w), QStringLiteral("--lease"), QStringLiteral("20")});
            QVERIFY(runner->waitForStarted());
            runners.push_back(std::move(runner));
        }
        QByteArray printed;
        std::vector<QByteArray> errors(runners.size());
        // Every runner's output is read as it comes: a runner whose pipe fills stops until it
        // is read, and one stopped longer than its lease loses its rows to the others.
        const auto readAll = [&] {
            for (size_t w = 0; w < runners.size(); ++w) {
                printed += runners[w]->readAllStandardOutput();
                errors[w] += runners[w]->readAllStandardError();
            }
            return printed.count('\n');
        };
        const auto allEnded = [&] {
            readAll();
            for (auto &runner : runners)
                if (runner->state() != QProcess::NotRunning)
                    return false;
            return true;
        };
        // A few hundred calls in, the server goes away and comes back.
        QTRY_VERIFY_WITH_TIMEOUT(readAll() >= 500, 120000);
        QVERIFY2(m_server.stop(), qPrintable(m_server.error()));
        QVERIFY(readAll() < numbers.size());
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(), 240000);
        for (size_t w = 0; w < runners.size(); ++w)
            QVERIFY2(runners[w]->exitCode() == 0, errors[w].right(4000).constData());
        QHash<QByteArray, QList<QByteArray>> byNumber;
        for (const QByteArray &line : printed.split('\n'))
            if (!line.isEmpty())
                byNumber[line.split('\t').first()].append(line);
        QStringList twice;
        for (auto it = byNumber.cbegin(); it != byNumber.cend(); ++it)
            if (it.value().size() > 1)
                twice << QString::fromUtf8(it.value().join(" | "));
        // The log rows of every number called twice or not logged as one closed call, for
        // whoever looks into it.
        auto log = Database::OpenServer(*address);
        QVERIFY2(log.database, qPrintable(log.error));
        QSqlQuery rows(log.database->sharedConnection());
        QVERIFY(rows.exec(QStringLiteral("SELECT id, phonenum, status, result, workstation, line, starttime FROM "
                                         "calllog WHERE phonenum IN (SELECT phonenum FROM calllog GROUP BY phonenum "
                                         "HAVING count(*) > 1 OR min(status) = 0) ORDER BY phonenum, id")));
        while (rows.next()) {
            QStringList fields;
            for (int i = 0; i < 7; ++i)
                fields << rows.value(i).toString();
            twice << fields.join(' ');
        }
        QVERIFY2(twice.isEmpty(), qPrintable(twice.join('\n')));
        QCOMPARE(int(byNumber.size()), int(numbers.size()));

        auto opened = Database::OpenServer(*address);
        QVERIFY2(opened.database, qPrintable(opened.error));
        const QSqlDatabase db = opened.database->sharedConnection();
        QCOMPARE(text(db,
                     QStringLiteral("SELECT count(*) FROM (SELECT phonenum FROM calllog WHERE status = 1 "
                                    "GROUP BY phonenum HAVING count(*) = 1) AS once")),
            QString::number(numbers.size()));
        QCOMPARE(
            text(db, QStringLiteral("SELECT count(*) FROM calllog WHERE status = 1")), QString::number(numbers.size()));
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM calllog WHERE status = 0")), QStringLiteral("0"));
        QCOMPARE(text(db, QStringLiteral("SELECT count(*) FROM campaignrow WHERE passdone = 1")),
            QString::number(numbers.size()));
        for (int w = 0; w < 3; ++w)
            QVERIFY(!QFile::exists(folder.file(QStringLiteral("ws%1/campaign-spool.jsonl").arg(w))));
    }

private:
    PostgresServer m_server;
    bool m_started = false;
};

QTEST_GUILESS_MAIN(TestCampaign)
#include "tst_campaign.moc"
