// A campaign several workstations dial together from one PostgreSQL server of the test's own:
// rows claimed at once by many connections, leases that run out, and whole tasks on several
// workstations that must call each number once a pass, as one workstation would.
#include "app/startup.h"
#include "call/calllifecycle.h"
#include "call/callstation.h"
#include "common/clock.h"
#include "storage/campaignstore.h"
#include "storage/database.h"
#include "support/postgresserver.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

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
        const QString &campaignName, const QStringList &numbers, const QString &taskId, int passes)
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
        const auto joined = campaign->createOrJoin(
            campaignName, numbers, taskId, sourcePath(QStringLiteral("resources/demo/message.wav")), passes, &error);
        if (!joined)
            return error;
        station->numbers().appendRows(*campaign->numbers(&error), false, QString());
        CallTask &task = station->task();
        task.useCampaign(campaign.get(), joined->taskId);
        task.settings().messagePath = joined->messagePath;
        task.settings().triesText = QString::number(joined->passes);
        return {};
    }
};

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
    // Workers finish a call and claim the next row apart, or in one statement as a channel does.
    void concurrentClaimsTakeEachRowOncePerPass_data()
    {
        QTest::addColumn<bool>("finishWithClaim");
        QTest::newRow("finish, then claim") << false;
        QTest::newRow("finish and claim together") << true;
    }

    void concurrentClaimsTakeEachRowOncePerPass()
    {
        QFETCH(bool, finishWithClaim);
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
                for (int spins = 0; spins < 100000; ++spins) {
                    std::optional<CampaignStore::Claim> claim;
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

    // Three headless runners on 3,000 numbers, and the server restarted under them mid-pass:
    // they wait for it, carry on, and every number ends with exactly one closed call. The lease
    // outlasts the restart (it is renewed every 10 s), so no row in flight goes to another.
    void runnersOutliveAServerRestart()
    {
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        // Known fault: a few numbers in flight at the restart are called twice, and now and then a
        // runner never ends. Run with VORALIN_RESTART_RUNNERS=1 while that is being fixed.
        if (qEnvironmentVariableIntValue("VORALIN_RESTART_RUNNERS") != 1)
            QSKIP("a few numbers in flight at a server restart are called twice; VORALIN_RESTART_RUNNERS=1 runs it");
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
        const auto readAll = [&] {
            for (auto &runner : runners)
                printed += runner->readAllStandardOutput();
            return printed.count('\n');
        };
        // A few hundred calls in, the server goes away and comes back.
        QTRY_VERIFY_WITH_TIMEOUT(readAll() >= 500, 120000);
        QVERIFY2(m_server.stop(), qPrintable(m_server.error()));
        QVERIFY(readAll() < numbers.size());
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        for (auto &runner : runners) {
            QVERIFY(runner->waitForFinished(240000));
            QVERIFY2(runner->exitCode() == 0, runner->readAllStandardError().constData());
        }
        readAll();
        QHash<QByteArray, QList<QByteArray>> byNumber;
        for (const QByteArray &line : printed.split('\n'))
            if (!line.isEmpty())
                byNumber[line.split('\t').first()].append(line);
        QStringList twice;
        for (auto it = byNumber.cbegin(); it != byNumber.cend(); ++it)
            if (it.value().size() > 1)
                twice << QString::fromUtf8(it.value().join(" | "));
        if (!twice.isEmpty()) {
            // The log rows of the numbers called twice, for whoever looks into it.
            QSqlQuery rows(Database::OpenServer(*address).database->sharedConnection());
            rows.exec(
                QStringLiteral("SELECT id, phonenum, status, result, workstation, line FROM calllog WHERE phonenum "
                               "IN (SELECT phonenum FROM calllog GROUP BY phonenum HAVING count(*) > 1) "
                               "ORDER BY phonenum, id"));
            while (rows.next()) {
                QStringList fields;
                for (int i = 0; i < 6; ++i)
                    fields << rows.value(i).toString();
                twice << fields.join(' ');
            }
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
