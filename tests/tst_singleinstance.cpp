/*
 * Tests the guard that lets one program instance hold a data folder at a time, within one process
 * and across processes. For the cross-process cases this test executable starts itself again with
 * --probe or --hold and acts as the other instance: its exit code or its "locked" line reports
 * what it got. The tests check that the lock file is the only thing left in the folder while held,
 * is gone after release, and that a lock left by a killed process can be taken over.
 */
#include "app/singleinstance.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <cstdio>

namespace {

// This executable doubles as the "other instance": started with --probe DIR it tries the
// lock and exits with 0 (acquired), 1 (held elsewhere) or 2 (failed); with --hold DIR it
// takes the lock, says "locked" and waits to be killed.
int runProbe(const QStringList &args)
{
    // args.at(2) is the data folder, args.at(1) the mode; main only comes here with exactly three
    // arguments.
    SingleInstance guard(args.at(2));
    const auto result = guard.tryAcquire();
    if (args.at(1) == QLatin1String("--hold") && result == SingleInstance::Result::Acquired) {
        std::puts("locked");
        std::fflush(stdout);
        // The lock stays held while the event loop runs; the parent kills this process to end it.
        QCoreApplication::exec(); // until killed
    }
    // Acquired maps to 0, HeldByOther to 1, any other result to 2.
    return result == SingleInstance::Result::Acquired ? 0 : result == SingleInstance::Result::HeldByOther ? 1 : 2;
}

QStringList entries(const QString &folder)
{
    // Hidden and system entries are listed too, so a lock file of any kind shows.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Returns -1 when the probe has not exited within 30 s, which never equals an expected code.
int probeExitCode(const QString &folder)
{
    QProcess probe;
    probe.start(QCoreApplication::applicationFilePath(), {"--probe", folder});
    if (!probe.waitForFinished(30000))
        return -1;
    return probe.exitCode();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondGuardInSameFolderFails()
    {
        TempDataFolder folder;
        SingleInstance first(folder.path());
        QCOMPARE(first.tryAcquire(), SingleInstance::Result::Acquired);
        QVERIFY(first.isHeld());
        const QStringList before = entries(folder.path());
        QCOMPARE(before, QStringList {SingleInstance::lockFileName()});

        // A second guard in the same folder is refused and must leave the folder exactly as it
        // was.
        SingleInstance second(folder.path());
        QCOMPARE(second.tryAcquire(), SingleInstance::Result::HeldByOther);
        QCOMPARE(entries(folder.path()), before);

        // A different folder has its own lock, independent of the first.
        TempDataFolder other;
        SingleInstance elsewhere(other.path());
        QCOMPARE(elsewhere.tryAcquire(), SingleInstance::Result::Acquired);
    }

    void otherProcessIsRefusedUntilReleased()
    {
        TempDataFolder folder;
        {
            SingleInstance guard(folder.path());
            QCOMPARE(guard.tryAcquire(), SingleInstance::Result::Acquired);
            // Another process is refused (exit 1) while this guard holds the folder.
            QCOMPARE(probeExitCode(folder.path()), 1);
            QCOMPARE(entries(folder.path()), QStringList {SingleInstance::lockFileName()});
        }
        QVERIFY(entries(folder.path()).isEmpty()); // released on destruction
        QCOMPARE(probeExitCode(folder.path()), 0);
    }

    void lockOfKilledProcessIsTakenOver()
    {
        TempDataFolder folder;
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {"--hold", folder.path()});
        // Waits for "locked" so the holder surely has the lock before this guard tries.
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));
        SingleInstance guard(folder.path());
        QCOMPARE(guard.tryAcquire(), SingleInstance::Result::HeldByOther);

        holder.kill();
        QVERIFY(holder.waitForFinished(30000));
        // The killed holder never released: its file is still there, yet the next attempt
        // acquires, so a stale file alone does not block.
        QVERIFY(QFile::exists(guard.lockFilePath())); // left behind by the crash
        QCOMPARE(guard.tryAcquire(), SingleInstance::Result::Acquired);
    }

    // A folder that does not exist gives Failed with an error text and is not created.
    void missingFolderFailsWithoutCreatingIt()
    {
        TempDataFolder folder;
        const QString missing = folder.file("not-yet");
        SingleInstance guard(missing);
        QCOMPARE(guard.tryAcquire(), SingleInstance::Result::Failed);
        QVERIFY(!guard.errorString().isEmpty());
        QVERIFY(entries(folder.path()).isEmpty());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Only the probe forms have three arguments; anything else runs the tests.
    if (args.size() == 3 && (args.at(1) == QLatin1String("--probe") || args.at(1) == QLatin1String("--hold")))
        return runProbe(args);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_singleinstance.moc"
