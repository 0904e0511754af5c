// The program's start as a whole: what it creates, what it refuses, and how it says so.
#include "app/singleinstance.h"
#include "common/clock.h"
#include "support/testsupport.h"
#include "ui/diamain.h"
#include "ui/mainapplication.h"
#include "ui/startupsequence.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// The outcome of one start: the exit code, which is -1 until run returns, and what the main window
// looked like when the callback received it.
struct Started
{
    int code = -1;
    bool windowShown = false;
    QString caption;
};

// Runs a full StartupSequence on a virtual clock. The callback records the window's visibility and
// caption and returns 0 at once, so run comes back without the test waiting on the window.
Started start(ScriptedPrompter &prompter, const QStringList &args)
{
    VirtualClock clock;
    Started s;
    // s is captured by reference; it lives until start returns, which is after run has finished
    // with the callback.
    StartupSequence sequence {prompter, clock, nullptr, [&s](MainApplication &main) {
                                  s.windowShown = main.window().isVisible();
                                  s.caption = main.window().windowTitle();
                                  return 0;
                              }};
    // The program name is put in front, so the options are read as the arguments that follow it.
    s.code = sequence.run(QStringList {"voralin"} + args);
    return s;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void firstStartCreatesSettingsDatabaseAndWindow()
    {
        TempDataFolder folder;
        // The nested path does not exist yet, so the start must create the folders as well as the
        // files.
        const QString data = folder.file("new/data");
        ScriptedPrompter prompter;
        const Started s = start(prompter, {"--data-dir", data});
        QCOMPARE(s.code, 0);
        QVERIFY(s.windowShown);
        QCOMPARE(s.caption, QStringLiteral("Tarvo"));
        // A first start must raise no prompt at all.
        QVERIFY(prompter.shown.isEmpty());
        QFile ini(data + "/config.ini");
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // Trimming before the split keeps a trailing newline from leaving an empty last line. Each
        // line is trimmed again below to drop a carriage return.
        const QList<QByteArray> lines = ini.readAll().trimmed().split('\n');
        QCOMPARE(lines.value(0).trimmed(), QByteArray("[Config]"));
        QCOMPARE(lines.value(1).trimmed(), QByteArray("BusySignalLowerDuration=400"));
        // Only the first two lines and the last one are pinned, so the keys in between can change.
        QCOMPARE(lines.last().trimmed(), QByteArray("CallTitle=Tarvo"));
        QVERIFY(QFile::exists(data + "/db1.sqlite"));
    }

    void titleComesFromTheSettings()
    {
        TempDataFolder folder;
        QFile ini(folder.file("config.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The file is written with CR LF line ends, which the start must read correctly.
        ini.write("[Config]\r\nCallTitle=Acme Dialer\r\n");
        ini.close();
        ScriptedPrompter prompter;
        QCOMPARE(start(prompter, {"--data-dir", folder.path()}).caption, QStringLiteral("Acme Dialer"));
    }

    void secondInstanceSaysSoAndTouchesNothing()
    {
        TempDataFolder folder;
        // Holding the single-instance lock here makes the sequence meet what looks like another
        // instance in the same data folder.
        SingleInstance first(folder.path());
        QCOMPARE(first.tryAcquire(), SingleInstance::Result::Acquired);
        // Hidden entries are listed too, so a lock or settings file left by the refused start
        // would show up in the comparison.
        const QStringList before
            = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        ScriptedPrompter prompter;
        const Started s = start(prompter, {"--data-dir", folder.path()});
        QVERIFY(!s.windowShown);
        QCOMPARE(prompter.messageTexts(), QStringList {"Voralin is running!"});
        QCOMPARE(prompter.shown.first().caption, QStringLiteral("Voralin"));
        QCOMPARE(prompter.shown.first().icon, Prompter::Icon::Critical);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    void unusableFilesStopTheStart_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("named");
        // Each row makes one path unusable: config.ini as a folder, db1.sqlite filled with text,
        // or the data folder itself as a plain file. named is the name the error text must
        // contain; it is left empty where no particular name is required.
        QTest::newRow("config.ini is a folder") << "config.ini/"
                                                << "config.ini";
        QTest::newRow("database is not a database") << "db1.sqlite"
                                                    << "db1.sqlite";
        QTest::newRow("data folder is a file") << "."
                                               << "";
    }
    void unusableFilesStopTheStart()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, named);
        TempDataFolder folder;
        QString data = folder.file("d");
        // "." marks the data folder itself, which is created as an empty file.
        if (blocker == ".") {
            QFile f(data);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (blocker.endsWith('/')) {
            QVERIFY(QDir().mkpath(data + "/" + blocker));
        } else {
            QVERIFY(QDir().mkpath(data));
            QFile f(data + "/" + blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is not a database file, just some text that SQLite will refuse");
        }
        ScriptedPrompter prompter;
        const Started s = start(prompter, {"--data-dir", data});
        QVERIFY(s.code != 0);
        QVERIFY(!s.windowShown);
        // Exactly one prompt, a critical one, must carry the failure.
        QCOMPARE(prompter.shown.size(), 1);
        QCOMPARE(prompter.shown.first().icon, Prompter::Icon::Critical);
        QVERIFY2(prompter.lastText().contains(named), qPrintable(prompter.lastText()));
    }

    void demoUsesItsOwnFolderAndTheSimulatedLine()
    {
        TempDataFolder folder;
        ScriptedPrompter prompter;
        VirtualClock clock;
        int rows = 0;
        QString device;
        // The demo is checked through the window the sequence hands over: its number list and its
        // device field.
        StartupSequence sequence {prompter, clock, nullptr, [&](MainApplication &main) {
                                      rows = main.window().ui().lvNumber->model()->rowCount();
                                      device = main.window().ui().txtDevice->text();
                                      return 0;
                                  }};
        // With --demo, data folder d must lead to d-demo beside it and leave d without settings.
        QCOMPARE(sequence.run({"voralin", "--data-dir", folder.file("d"), "--demo"}), 0);
        // The demo's number list comes with 10 rows already in it.
        QCOMPARE(rows, 10);
        QCOMPARE(device, QStringLiteral("Simulated line"));
        QVERIFY(QFile::exists(folder.file("d-demo/config.ini")));
        QVERIFY(!QFile::exists(folder.file("d/config.ini")));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
