// The opt-out key: whole tasks on simulated lines, in virtual time, where one callee presses 9
// and another presses 1. The number that pressed the opt-out key is on the Do-Not-Call list
// as soon as the key is pressed (while the task still runs), with the list's own spelling,
// and the next pass does not dial it; nothing else changes, and without a key set 9 is just
// another key.
#include "app/startup.h"
#include "audio/waveaudio.h"
#include "call/callstation.h"
#include "common/clock.h"
#include "storage/database.h"
#include "support/postgresserver.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

const QString optingOut = QStringLiteral("555-0102"); // as the list shows it; presses 9
const QString otherKey = QStringLiteral("5550111");   // presses 1
const QStringList numbers {QStringLiteral("5550100"), QStringLiteral("5550101"), optingOut, QStringLiteral("5550103"),
    QStringLiteral("5550110"), otherKey};

struct DoNotCallRow
{
    QString id;
    QString creator;
    QString remark;
};

struct OptOutRun
{
    TempDataFolder folder;
    CoreStartup core;
    VirtualClock clock;
    std::unique_ptr<CallStation> station;
    QStringList calls;                  // "pass<TAB>number<TAB>result" in the order logged
    QList<DoNotCallRow> listedAtOptOut; // the Do-Not-Call list when the opting-out call was logged
    bool runningAtOptOut = false;
    qint64 optOutCallMs = -1; // from the opting-out call's dial to its log

    explicit OptOutRun(const DatabaseChoice &database)
        : core(startCore(folder.path(), database))
    {}

    QString setUp(int channels, const QString &key, const QString &confirmation)
    {
        if (!core.ok())
            return core.error;
        const QString scenarios = folder.file(QStringLiteral("scenarios"));
        QDir().mkpath(scenarios);
        writeScenario(scenarios, QStringLiteral("5550102"), '9'); // the far end answers the digits dialled
        writeScenario(scenarios, otherKey, '1');
        station = std::make_unique<CallStation>(clock, *core.config, *core.database, folder.path());
        station->line().useSimulated(scenarios);
        if (const QString error = station->setChannels(channels); !error.isEmpty())
            return error;
        station->numbers().appendRows(numbers, false, QString());
        CallTask &task = station->task();
        task.settings().messagePath = sourcePath(QStringLiteral("resources/demo/message.wav"));
        task.settings().triesText = QStringLiteral("2");
        task.settings().gatherDigits = true;
        task.settings().campaign.optOutKey = key;
        task.settings().campaign.optOutConfirmation = confirmation;
        task.setCallsPerSecond(4);
        QObject::connect(&task, &CallTask::rowTakenUp, [this](int row) {
            if (station->numbers().number(row) == optingOut)
                optOutCallMs = clock.nowMs();
        });
        QObject::connect(&task, &CallTask::callLogged, [this](const QString &number, const QString &result) {
            calls << QStringLiteral("%1\t%2\t%3").arg(station->task().passCount()).arg(number, result);
            if (number != optingOut)
                return;
            listedAtOptOut = doNotCallList();
            runningAtOptOut = station->task().taskRunning();
            optOutCallMs = clock.nowMs() - optOutCallMs;
        });
        return {};
    }

    static void writeScenario(const QString &folder, const QString &number, char key)
    {
        QFile ini(QDir(folder).filePath(number + QStringLiteral(".ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QByteArray("key=") + key + "\nkey_after_ms=500\n");
    }

    bool run()
    {
        if (!station->task().StartTask().started())
            return false;
        return clock.advanceUntil([this] { return !station->task().taskRunning(); }, 48LL * 3600 * 1000);
    }

    QList<DoNotCallRow> doNotCallList() const
    {
        QList<DoNotCallRow> rows;
        QSqlQuery query(core.database->sharedConnection());
        query.exec(QStringLiteral("SELECT id, creator, remark FROM persons ORDER BY id"));
        while (query.next())
            rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
        return rows;
    }

    QStringList callsOf(const QString &number) const
    {
        QStringList found;
        for (const QString &call : calls)
            if (call.section(QLatin1Char('\t'), 1, 1) == number)
                found << call.section(QLatin1Char('\t'), 2);
        return found;
    }
};

PostgresServer &sharedServer()
{
    static PostgresServer server;
    return server;
}

} // namespace

class TestOptOut : public QObject
{
    Q_OBJECT
private slots:
    void optOutKeyListsTheNumberAtOnce_data()
    {
        QTest::addColumn<bool>("postgresql");
        QTest::addColumn<int>("channels");
        QTest::newRow("one channel") << false << 1;
        QTest::newRow("four channels") << false << 4;
        QTest::newRow("four channels, PostgreSQL") << true << 4;
    }
    void optOutKeyListsTheNumberAtOnce()
    {
        QFETCH(bool, postgresql);
        QFETCH(int, channels);
        DatabaseChoice database;
        if (postgresql) {
            if (!sharedServer().isRunning() && !sharedServer().start() && !sharedServer().skipReason().isEmpty())
                QSKIP(qPrintable(sharedServer().skipReason()));
            QVERIFY2(sharedServer().error().isEmpty(), qPrintable(sharedServer().error()));
            const auto address = sharedServer().createDatabase();
            QVERIFY2(address, qPrintable(sharedServer().error()));
            database.given = *address;
        }
        OptOutRun run(database);
        const QString error = run.setUp(channels, QStringLiteral("9"), QString());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(run.run());

        // Exactly that number, as the list shows it, while the task was still running.
        QVERIFY(run.runningAtOptOut);
        QCOMPARE(run.listedAtOptOut.size(), 1);
        const DoNotCallRow entry = run.listedAtOptOut.first();
        QCOMPARE(entry.id, optingOut);
        QCOMPARE(entry.creator, QStringLiteral("opt-out"));
        QVERIFY2(QDateTime::fromString(entry.remark, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid(),
            qPrintable(entry.remark));
        QCOMPARE(run.doNotCallList().size(), 1);

        // Called once, in the first pass; the second pass skips it. The other key is a key.
        QCOMPARE(run.callsOf(optingOut), QStringList {QStringLiteral("Ring; Connected; Gather Digits9; OptOut")});
        QCOMPARE(run.station->numbers().status(numbers.indexOf(optingOut) + 1), QStringLiteral("Do Not Call"));
        QCOMPARE(run.callsOf(otherKey).size(), 2);
        for (const QString &result : run.callsOf(otherKey))
            QCOMPARE(result, QStringLiteral("Ring; Connected; Gather Digits1"));
        QCOMPARE(run.calls.size(), 2 * numbers.size() - 1);
    }

    // The key is off unless set: 9 is then a key like any other and nobody is listed.
    void withoutAKeyNineIsAnyKey()
    {
        OptOutRun run({});
        const QString error = run.setUp(1, QString(), QString());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(run.run());
        QCOMPARE(run.callsOf(optingOut), QStringList(2, QStringLiteral("Ring; Connected; Gather Digits9")));
        QVERIFY(run.doNotCallList().isEmpty());
    }

    // The confirmation is played to the callee before the call ends; one that cannot be played
    // does not keep the call open.
    void confirmationPlaysBeforeTheHangUp_data()
    {
        QTest::addColumn<int>("confirmationMs");
        QTest::addColumn<bool>("playable");
        QTest::newRow("three seconds") << 3000 << true;
        QTest::newRow("missing file") << 3000 << false;
    }
    void confirmationPlaysBeforeTheHangUp()
    {
        QFETCH(int, confirmationMs);
        QFETCH(bool, playable);
        OptOutRun plain({});
        QVERIFY(plain.setUp(1, QStringLiteral("9"), QString()).isEmpty());
        QVERIFY(plain.run());

        OptOutRun confirmed({});
        const QString confirmation = confirmed.folder.file(QStringLiteral("optout-confirmation.wav"));
        if (playable)
            QVERIFY(WaveAudio::writeLineAudio(confirmation, std::vector<int16_t>(confirmationMs * 8, 1000)));
        QVERIFY(confirmed.setUp(1, QStringLiteral("9"), confirmation).isEmpty());
        QVERIFY(confirmed.run());

        QCOMPARE(confirmed.callsOf(optingOut), plain.callsOf(optingOut));
        QCOMPARE(confirmed.doNotCallList().size(), 1);
        const qint64 longer = confirmed.optOutCallMs - plain.optOutCallMs;
        if (playable)
            QVERIFY2(longer >= confirmationMs, qPrintable(QString::number(longer)));
        else
            QVERIFY2(longer < 1000, qPrintable(QString::number(longer)));
    }
};

QTEST_GUILESS_MAIN(TestOptOut)
#include "tst_optout.moc"
