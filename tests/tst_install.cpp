// `cmake --install` into a temporary prefix: the tree a desktop and a package need, and the
// desktop entry and metainfo as the freedesktop validators see them.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The id is the base name of the installed desktop entry, icon and metainfo, and it appears inside
// both text files, so it must match the installed names exactly.
const QString appId = QStringLiteral("org.example.Voralin");

struct Ran
{
    int exitCode = -1;
    QString output;
};

// Output and error streams are merged so a failure message carries both.
Ran runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // The wait is capped at 120000 ms, two minutes. A timeout or crash yields exit code -1 with
    // the output read so far and QProcess's error text.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {-1, QString::fromUtf8(p.readAll()) + p.errorString()};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT
private:
    // One prefix serves every test in the class, so the install runs once and all checks inspect
    // the same tree.
    QTemporaryDir m_prefix;

    // Paths are resolved relative to the temporary prefix, for example "bin/voralin" under it.
    QString installed(const QString &relative) const { return QDir(m_prefix.path()).filePath(relative); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        // The cmake command can be overridden by VORALIN_CMAKE_COMMAND; otherwise "cmake" is
        // looked up on PATH.
        const QString cmake = qEnvironmentVariable("VORALIN_CMAKE_COMMAND", QStringLiteral("cmake"));
        // VORALIN_BINARY_DIR has to name the configured build tree that is installed.
        const Ran install
            = runProgram(cmake, {"--install", qEnvironmentVariable("VORALIN_BINARY_DIR"), "--prefix", m_prefix.path()});
        // If initTestCase fails, QtTest skips the remaining tests, so a failed install shows up
        // once with its output.
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));
    }

    void treeHoldsTheShippedFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::newRow("window program") << "bin/voralin" << true;
        QTest::newRow("headless runner") << "bin/voralin-cli" << true;
        QTest::newRow("modem simulator") << "bin/voralin-modem-sim" << true;
        QTest::newRow("help pages") << "share/doc/voralin/help/index.html" << false;
        QTest::newRow("menu entry") << "share/applications/" + appId + ".desktop" << false;
        QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/" + appId + ".svg" << false;
        QTest::newRow("metainfo") << "share/metainfo/" + appId + ".metainfo.xml" << false;
        QTest::newRow("modem udev rule") << "lib/udev/rules.d/90-voralin-modem.rules" << false;
    }
    void treeHoldsTheShippedFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo file(installed(path));
        QVERIFY2(file.isFile() && file.size() > 0, qPrintable(path));
        // The executable bit must match exactly, so a data file installed as executable fails just
        // as a program without the bit does.
        QCOMPARE(file.isExecutable(), executable);
    }

    // The menu entry starts the installed program with the installed icon, and the metainfo
    // names that entry, so a software centre and the menu show the same program.
    void entryPointsAtWhatIsInstalled()
    {
        const QString entry = fileText(installed("share/applications/" + appId + ".desktop"));
        // The newlines on both sides demand a whole-line match, so "Exec=voralin %U" or a full
        // path would fail.
        QVERIFY(entry.contains("\nExec=voralin\n"));
        QVERIFY(entry.contains("\nIcon=" + appId + "\n"));
        QVERIFY(QFileInfo(installed("bin/voralin")).isExecutable());
        const QString metainfo = fileText(installed("share/metainfo/" + appId + ".metainfo.xml"));
        QVERIFY(metainfo.contains("<launchable type=\"desktop-id\">" + appId + ".desktop</launchable>"));
        QVERIFY(metainfo.contains("<id>" + appId + "</id>"));
    }

    // The installed runner finds everything it needs outside the build folder.
    void installedRunnerStarts()
    {
        const Ran help = runProgram(installed("bin/voralin-cli"), {"--help"});
        QCOMPARE(help.exitCode, 0);
        // The help text must mention "tidy", which shows the installed runner got as far as
        // printing its options.
        QVERIFY(help.output.contains("tidy"));
    }

    void validatorsAcceptTheShippedFiles_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("desktop entry") << "desktop-file-validate"
                                       << QStringList {installed("share/applications/" + appId + ".desktop")};
        QTest::newRow("metainfo") << "appstreamcli"
                                  << QStringList {"validate", "--no-net",
                                         installed("share/metainfo/" + appId + ".metainfo.xml")};
    }
    void validatorsAcceptTheShippedFiles()
    {
        QFETCH(QString, validator);
        QFETCH(QStringList, args);
        const QString program = QStandardPaths::findExecutable(validator);
        // A missing validator skips this row instead of failing it, so the test still runs on
        // systems without it.
        if (program.isEmpty())
            QSKIP(qPrintable(validator + " is not installed (scripts/setup.sh installs it)"));
        const Ran ran = runProgram(program, args);
        QVERIFY2(ran.exitCode == 0, qPrintable(ran.output));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
