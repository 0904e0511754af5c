// The headless runner as an operator's script would use it.
#include "app/singleinstance.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Exit code of one program run, with both output streams decoded as UTF-8.
struct Run
{
    int exitCode;
    QString out;
    QString err;
};

// Starts voralin-cli from the folder named by VORALIN_BINARY_DIR and waits up to 60 s; output is
// read only after the process has finished.
Run cli(const QStringList &args)
{
    QProcess p;
    p.start(QDir(qEnvironmentVariable("VORALIN_BINARY_DIR")).filePath("voralin-cli"), args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Runs sql on the folder's database from outside the program, as another tool would.
bool runSql(const QString &dataFolder, const QString &sql)
{
    // The inner block destroys the QSqlDatabase handle before removeDatabase, as Qt requires.
    // Removing the named connection each time lets the next call reuse the name.
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "outside");
        // db1.sqlite in the data folder is the database the tests check for after init and after
        // runs.
        db.setDatabaseName(dataFolder + "/db1.sqlite");
        // The statement is only run if the database opened; either failure gives false.
        ok = db.open() && QSqlQuery(db).exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase("outside");
    return ok;
}

// Writes count numbers of the form 77712 followed by the counter, one per line with LF endings.
// For example, count 3 gives 777120, 777121 and 777122.
QString numbersFile(const TempDataFolder &folder, int count)
{
    QFile numbers(folder.file("numbers.txt"));
    numbers.open(QIODevice::WriteOnly);
    for (int d = 0; d < count; ++d)
        numbers.write(QByteArray("77712") + QByteArray::number(d) + "\n");
    return numbers.fileName();
}

// A trigger template: %1 is the WHEN condition, and a matching insert into calllog aborts with
// "disk I/O error", the text the tests then look for on standard error. The condition "1" refuses
// every insert.
const QString refuseCallLog
    = "create trigger refuse before insert on calllog when %1 begin select raise(abort, 'disk I/O error'); end";

} // namespace

class TestCli : public QObject
{
    Q_OBJECT
private slots:
    void initCreatesSettingsAndDatabase()
    {
        TempDataFolder folder;
        const QString data = folder.file("data");
        // init alone must create config.ini and the database in a folder that does not exist yet.
        const Run r = cli({"--data-dir", data, "init"});
        QCOMPARE(r.exitCode, 0);
        QFile ini(data + "/config.ini");
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY(text.startsWith("[Config]"));
        QVERIFY(text.contains("BusySignalLowerDuration=400"));
        // The file must start with the [Config] section and end with CallTitle.
        QVERIFY(text.trimmed().endsWith("CallTitle=Tarvo"));
        QVERIFY(QFile::exists(data + "/db1.sqlite"));
        QCOMPARE(cli({"--data-dir", data, "init"}).exitCode, 0); // a second init completes, not fails
    }

    void initReportsAnUnusableFolder()
    {
        TempDataFolder folder;
        // A regular file stands where the data folder should be, so the folder cannot be made; the
        // error must name that path.
        QFile blocker(folder.file("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const Run r = cli({"--data-dir", folder.file("file"), "init"});
        QVERIFY(r.exitCode != 0);
        QVERIFY(r.err.contains(folder.file("file")));
    }

    void runOverTheBuiltInFarEnds()
    {
        TempDataFolder folder;
        QFile numbers(folder.file("numbers.txt"));
        QVERIFY(numbers.open(QIODevice::WriteOnly));
        for (int d = 0; d <= 9; ++d)
            numbers.write(QByteArray("77712") + QByteArray::number(d) + "\r\n");
        numbers.close();
        const Run r = cli({"--data-dir", folder.file("d"), "run", "--numbers", numbers.fileName(), "--message",
            sourcePath("resources/demo/message.wav"), "--device", "simulated", "--virtual-time", "--passes", "1",
            "--digits"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts),
            QStringList({"777120\tRing; Connected", "777121\tRing; Connected", "777122\tRing; Connected",
                "777123\tRing; Connected", "777124\tBusy", "777125\tVoicePrompt", "777126\tColorRing; Connected",
                "777127\tRing; Rejected", "777128\tRing;TimeOut", "777129\tRing; Connected; Gather Digits1"}));
    }

    // Several calls at once: each line gains the channel that made the call, and every number
    // ends as it does on one line.
    void runOnSeveralChannels_data()
    {
        // options are added to the run; linesSection is appended to config.ini; exitCode, channels
        // and error give the expected exit, channel count and error text.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("linesSection");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("error");
        QTest::newRow("--channels 3") << QStringList {"--channels", "3"} << "" << 0 << 3 << "";
        QTest::newRow("--channels with --cps") << QStringList {"--channels", "4", "--cps", "0.5"} << "" << 0 << 4 << "";
        QTest::newRow("from config.ini") << QStringList() << "[Lines]\nChannels=2\n" << 0 << 2 << "";
        // The command-line value wins over the Channels value in config.ini.
        QTest::newRow("the option over config.ini") << QStringList {"--channels", "1"} << "[Lines]\nChannels=5\n"
                                                    << 0 << 1 << "";
        QTest::newRow("no channels") << QStringList {"--channels", "0"} << "" << 2 << 0 << "--channels";
        QTest::newRow("not a number") << QStringList {"--channels", "two"} << "" << 2 << 0 << "--channels";
        QTest::newRow("rate not a number") << QStringList {"--cps", "fast"} << "" << 2 << 0 << "--cps";
    }
    void runOnSeveralChannels()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, linesSection);
        QFETCH(int, exitCode);
        QFETCH(int, channels);
        QFETCH(QString, error);
        TempDataFolder folder;
        const QString data = folder.file("d");
        QCOMPARE(cli({"--data-dir", data, "init"}).exitCode, 0);
        if (!linesSection.isEmpty()) {
            QFile ini(data + "/config.ini");
            QVERIFY(ini.open(QIODevice::Append));
            // A newline is written first so that the appended section starts on a line of its own.
            ini.write("\n" + linesSection.toUtf8());
        }
        const Run r = cli(QStringList {"--data-dir", data, "run", "--numbers", numbersFile(folder, 10), "--message",
                              sourcePath("resources/demo/message.wav"), "--device", "simulated", "--virtual-time",
                              "--passes", "1", "--digits"}
            + options);
        QCOMPARE(r.exitCode, exitCode);
        if (exitCode != 0) {
            QVERIFY2(r.err.contains(error), qPrintable(r.err));
            return;
        }
        QStringList calls;
        QSet<int> used;
        for (const QString &line : r.out.split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split('\t');
            // With more than one channel each line carries a third field, the channel number from
            // 1 to channels; with a single channel there are only two fields.
            QCOMPARE(fields.size(), channels > 1 ? 3 : 2);
            calls << fields.mid(0, 2).join('\t');
            if (channels > 1) {
                const int channel = fields.at(2).toInt();
                QVERIFY(channel >= 1 && channel <= channels);
                used << channel;
            }
        }
        // Calls on several channels can finish in any order, so only the sorted number and result
        // pairs are compared.
        calls.sort();
        QCOMPARE(calls,
            QStringList({"777120\tRing; Connected", "777121\tRing; Connected", "777122\tRing; Connected",
                "777123\tRing; Connected", "777124\tBusy", "777125\tVoicePrompt", "777126\tColorRing; Connected",
                "777127\tRing; Rejected", "777128\tRing;TimeOut", "777129\tRing; Connected; Gather Digits1"}));
        // Every channel must have made at least one of the ten calls; a single channel records
        // none.
        QCOMPARE(used.size(), channels > 1 ? channels : 0);
    }

    // Help is asked for: it goes to standard output and the program exits 0, naming every
    // command or every option of the command, each as the parser takes it.
    void helpGoesToStandardOutput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("shown");
        // The six commands the top-level help must name.
        const QStringList commands = {"init", "run", "classify", "evaluate", "dnc-import", "tidy"};
        QTest::newRow("--help") << QStringList {"--help"} << commands;
        QTest::newRow("-h") << QStringList {"-h"} << commands;
        QTest::newRow("run --help") << QStringList {"run", "--help"}
                                    << QStringList {"--numbers FILE", "--append", "--message WAV", "--device",
                                           "--passes N", "--timeout S", "--channels N", "--cps R", "--continue",
                                           "--virtual-time", "--data-dir DIR", "--column N|NAME"};
        QTest::newRow("help before the command")
            << QStringList {"--help", "dnc-import"} << QStringList {"--skip-existing", "FILE"};
        QTest::newRow("classify --help") << QStringList {"classify", "--help"}
                                         << QStringList {"--trace", "--detector NAME", "WAV..."};
    }
    void helpGoesToStandardOutput()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, shown);
        const Run r = cli(args);
        // Help must leave standard error empty.
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        for (const QString &text : shown)
            QVERIFY2(r.out.contains(text), qPrintable(text + " missing from:\n" + r.out));
    }

    // Bad usage is told and exits 2 before anything is opened or dialled.
    void usageErrorsExit2_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("error");
        QTest::newRow("passes not a number") << QStringList {"--passes", "abc"} << "--passes";
        QTest::newRow("passes below 0") << QStringList {"--passes", "-1"} << "--passes";
        QTest::newRow("negative time-out") << QStringList {"--timeout", "-5"} << "--timeout";
        // 90 is the largest time-out accepted; rangeEdgesRun runs with 90 and with 1.
        QTest::newRow("time-out over 90") << QStringList {"--timeout", "91"} << "--timeout";
        // The --timeout=0 form is rejected, and the error names --timeout.
        QTest::newRow("time-out with =") << QStringList {"--timeout=0"} << "--timeout";
        QTest::newRow("no calls a second") << QStringList {"--cps", "0"} << "--cps";
        QTest::newRow("too many channels") << QStringList {"--channels", "501"} << "--channels";
        QTest::newRow("unknown option") << QStringList {"--frobnicate"} << "frobnicate";
        QTest::newRow("option of another command") << QStringList {"--skip-existing"} << "skip-existing";
        QTest::newRow("value missing") << QStringList {"--scenarios"} << "scenarios";
        QTest::newRow("hours past midnight") << QStringList {"--hours", "08:00-25:00"} << "--hours";
        QTest::newRow("hours without an end") << QStringList {"--hours", "08:00"} << "--hours";
        QTest::newRow("unknown day") << QStringList {"--hours", "08:00-21:00,mon-fry"} << "days";
        QTest::newRow("unknown region") << QStringList {"--region", "XQ"} << "--region";
        QTest::newRow("unknown retry outcome") << QStringList {"--retry", "engaged=30*2"} << "busy, noanswer";
        QTest::newRow("retry without times") << QStringList {"--retry", "busy=30"} << "--retry";
        QTest::newRow("retry given twice") << QStringList {"--retry", "busy=30*2,busy=10*1"} << "twice";
        // The base arguments already carry --message, so adding --message-text gives the "not
        // both" error.
        QTest::newRow("message and message text") << QStringList {"--message-text", "Hello"} << "not both";
        QTest::newRow("opt-out key of two keys") << QStringList {"--optout-key", "12"} << "--optout-key";
        QTest::newRow("caller ID not a number") << QStringList {"--caller-id", "town hall"} << "--caller-id";
    }
    void usageErrorsExit2()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, error);
        TempDataFolder folder;
        const Run r
            = cli(QStringList {"--data-dir", folder.file("d"), "run", "--numbers", numbersFile(folder, 2), "--message",
                      sourcePath("resources/demo/message.wav"), "--device", "simulated", "--virtual-time"}
                + options);
        // Exit 2 with empty standard output and no db1.sqlite shows the check happened before the
        // database was opened.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(folder.file("d/db1.sqlite")));
    }

    // A message from text stands in for --message; --voice belongs to it.
    void textMessageUsage_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("error");
        QTest::newRow("voice without text") << QStringList {"--message", "m.wav", "--voice", "de"} << "--voice";
        QTest::newRow("empty text") << QStringList {"--message-text", " "} << "--message-text";
    }
    void textMessageUsage()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, error);
        TempDataFolder folder;
        // Unlike usageErrorsExit2, no --message is given here, so only the options under test
        // decide.
        const Run r = cli(QStringList {"--data-dir", folder.file("d"), "run", "--numbers", numbersFile(folder, 2),
                              "--device", "simulated", "--virtual-time"}
            + options);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        QVERIFY(!QFile::exists(folder.file("d/db1.sqlite")));
    }

    // The built-in far end of a number ending in 9 presses 1: with 1 as the opt-out key it is
    // put on the Do-Not-Call list and not called in the second pass. The message is spoken from
    // text, and config.ini keeps the rendered file, not the text.
    void runWithTextMessageAndOptOutKey()
    {
        TempDataFolder folder;
        const QString data = folder.file("d");
        const Run r = cli({"--data-dir", data, "run", "--numbers", numbersFile(folder, 10), "--message-text",
            "Town hall notice.\\nThe water is off on Monday.", "--voice", "en-us", "--optout-key", "1", "--device",
            "simulated", "--virtual-time", "--passes", "2", "--digits"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QStringList calls = r.out.split('\n', Qt::SkipEmptyParts);
        // The number ending in 9 presses 1, the opt-out key, so it appears only once over two
        // passes; 777120 appears in both.
        QCOMPARE(calls.filter("777129\t"), QStringList {"777129\tRing; Connected; Gather Digits1; OptOut"});
        QCOMPARE(calls.filter("777120\t"), QStringList(2, "777120\tRing; Connected"));
        QVERIFY2(r.err.contains("Do-Not-Call skipped 1,"), qPrintable(r.err));

        QFile ini(data + "/config.ini");
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(ini.readAll());
        // The message text must not be stored in config.ini.
        QVERIFY2(!text.contains("water"), qPrintable(text));
        // MvWave1 must point to a spoken-<hex>.wav file that exists and sits directly in the data
        // folder.
        const QRegularExpressionMatch saved = QRegularExpression("MvWave1=(.*spoken-[0-9a-f]+\\.wav)").match(text);
        QVERIFY2(saved.hasMatch(), qPrintable(text));
        QVERIFY(QFile::exists(saved.captured(1)));
        QCOMPARE(QFileInfo(saved.captured(1)).absolutePath(), QFileInfo(data).absoluteFilePath());
    }

    void unknownCommandIsBadUsage()
    {
        // An unknown command is a usage error and is named in the message.
        const Run r = cli({"dial"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains("dial"));
    }

    // The edges of the ranges the windows allow still run.
    void rangeEdgesRun_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("calls");
        // With --passes 0, no call line is printed.
        QTest::newRow("no passes") << QStringList {"--passes", "0"} << 0;
        QTest::newRow("time-out 90") << QStringList {"--timeout", "90", "--passes", "1"} << 3;
        QTest::newRow("time-out 1") << QStringList {"--timeout", "1", "--passes", "1"} << 3;
    }
    void rangeEdgesRun()
    {
        QFETCH(QStringList, options);
        QFETCH(int, calls);
        TempDataFolder folder;
        const Run r
            = cli(QStringList {"--data-dir", folder.file("d"), "run", "--numbers", numbersFile(folder, 3), "--message",
                      sourcePath("resources/demo/message.wav"), "--device", "simulated", "--virtual-time"}
                + options);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts).size(), calls);
    }

    // A numbers file that cannot be read is named as such, whatever line would be used.
    void missingNumbersFileExits1()
    {
        TempDataFolder folder;
        // No --device is given, yet the error names the numbers file and not the missing device,
        // so the numbers file is checked first.
        const Run r = cli({"--data-dir", folder.file("d"), "run", "--numbers", folder.file("absent.txt"), "--message",
            sourcePath("resources/demo/message.wav"), "--virtual-time"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("absent.txt"), qPrintable(r.err));
        QVERIFY(!r.err.contains("No Any Voice Modem Detected!"));
    }

    // Each run dials its file once: the saved list is replaced, unless --append adds to it.
    void runReplacesTheSavedListUnlessAppend()
    {
        TempDataFolder folder;
        const QString data = folder.file("d");
        const QStringList run = {"--data-dir", data, "run", "--numbers", numbersFile(folder, 2), "--message",
            sourcePath("resources/demo/message.wav"), "--device", "simulated", "--virtual-time", "--passes", "1"};
        const QStringList once = {"777120\tRing; Connected", "777121\tRing; Connected"};
        // A second identical run prints the same two calls, so the saved list was replaced, not
        // extended.
        QCOMPARE(cli(run).out.split('\n', Qt::SkipEmptyParts), once);
        Run r = cli(run);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts), once);
        // With --append, the two numbers are added to the saved two, and all four are dialled.
        r = cli(run + QStringList {"--append"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts), once + once);
    }

    // The figures of the task go to standard error; standard output keeps one line a call.
    void summaryGoesToStandardError()
    {
        TempDataFolder folder;
        const Run r = cli({"--data-dir", folder.file("d"), "run", "--numbers", numbersFile(folder, 10), "--message",
            sourcePath("resources/demo/message.wav"), "--device", "simulated", "--virtual-time", "--passes", "1"});
        QCOMPARE(r.exitCode, 0);
        // Standard output has one line per number; the summary appears only on standard error.
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts).size(), 10);
        // Worked counts for the ten simulated numbers: 5 answered, 1 key pressed, 1 busy, 1 no
        // answer, 1 rejected and 1 voice prompt.
        QVERIFY2(r.err.contains("10 calls in ")
                && r.err.contains("Answered 5, Key pressed 1, Busy 1, No answer 1, Rejected 1, Voice prompt 1, "
                                  "Do-Not-Call skipped 0, Unknown 0"),
            qPrintable(r.err));
    }

    void runWithoutADeviceRefuses()
    {
        TempDataFolder folder;
        QFile numbers(folder.file("n.txt"));
        QVERIFY(numbers.open(QIODevice::WriteOnly));
        numbers.write("1\n");
        numbers.close();
        const Run r = cli({"--data-dir", folder.file("d"), "run", "--numbers", numbers.fileName(), "--message",
            sourcePath("resources/demo/message.wav"), "--virtual-time"});
        // No --device is given: the run fails with a nonzero exit and says that no modem was
        // found.
        QVERIFY(r.exitCode != 0);
        QVERIFY(r.err.contains("No Any Voice Modem Detected!"));
    }

    // The log failing mid-run: the run does not sit waiting for a task that will never end;
    // it saves the list, says why and exits 3, and --continue goes on without repeating a call.
    void runExitsWhenTheTaskPausesByItself_data()
    {
        QTest::addColumn<bool>("virtualTime");
        QTest::newRow("virtual time") << true;
        QTest::newRow("real time") << false;
    }
    void runExitsWhenTheTaskPausesByItself()
    {
        QFETCH(bool, virtualTime);
        TempDataFolder folder;
        const QString data = folder.file("d");
        QCOMPARE(cli({"--data-dir", data, "init"}).exitCode, 0);
        // In real time the first call is refused, so the test takes seconds, not minutes.
        const QString refused = virtualTime ? "777123" : "777120";
        // Only the insert for the refused number aborts; the calls logged before it succeed.
        QVERIFY(runSql(data, refuseCallLog.arg("NEW.phonenum = '" + refused + "'")));
        QStringList args = {"--data-dir", data, "run", "--numbers", numbersFile(folder, 6), "--message",
            sourcePath("resources/demo/message.wav"), "--device", "simulated", "--passes", "1"};
        if (virtualTime)
            args << "--virtual-time";
        Run r = cli(args);
        // Exit 3 marks a task paused by itself. In virtual time, 777120 to 777122 are printed
        // before the refusal; in real time nothing is.
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("The task is paused: the call log cannot be written: "), qPrintable(r.err));
        QVERIFY(r.err.contains("disk I/O error"));
        const QStringList before = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(before.size(), virtualTime ? 3 : 0);
        if (!virtualTime)
            return;

        // Once the trigger is gone, --continue needs no numbers or message: it resumes at 777123
        // and repeats none of the logged calls.
        QVERIFY(runSql(data, "drop trigger refuse"));
        r = cli({"--data-dir", data, "run", "--continue", "--device", "simulated", "--virtual-time", "--passes", "1"});
        QCOMPARE(r.exitCode, 0);
        const QStringList after = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(after, QStringList({"777123\tRing; Connected", "777124\tBusy", "777125\tVoicePrompt"}));
    }

    void refusedStartsExit4_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("lockHeld");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("shown");
        // Each row is one reason to refuse: a call log that refuses every insert, a data folder
        // held by another instance, or --continue with no paused task.
        QTest::newRow("no call can be logged") << refuseCallLog.arg("1") << false << QStringList()
                                               << "The call log cannot be written, so no call is made: ";
        QTest::newRow("data folder in use")
            << QString() << true << QStringList() << "Another Voralin program is using the data folder ";
        QTest::newRow("nothing to continue")
            << QString() << false << QStringList {"--continue"} << "There is no interrupted task to continue.";
    }
    void refusedStartsExit4()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, lockHeld);
        QFETCH(QStringList, extra);
        QFETCH(QString, shown);
        TempDataFolder folder;
        const QString data = folder.file("d");
        QCOMPARE(cli({"--data-dir", data, "init"}).exitCode, 0);
        if (!trigger.isEmpty())
            QVERIFY(runSql(data, trigger));
        // The SingleInstance is created in every row but acquired only when lockHeld; this test
        // process keeps the lock while the program runs.
        SingleInstance other(data);
        if (lockHeld)
            QCOMPARE(other.tryAcquire(), SingleInstance::Result::Acquired);
        const Run r = cli(QStringList {"--data-dir", data, "run", "--numbers", numbersFile(folder, 2), "--message",
                              sourcePath("resources/demo/message.wav"), "--device", "simulated", "--virtual-time"}
            + extra);
        // Exit 4 with empty standard output means the start was refused before any call.
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains(shown), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // The checks before Start: a message that does not play and a SIP peer whose port is
    // refused stop the run before a call is made, with why, and exit 4.
    void checksBeforeStartExit4_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("closedSipPort");
        QTest::addColumn<QString>("shown");
        QTest::newRow("message not audio")
            << QByteArray("RIFF") << false << "The message cannot be played, so no call is made: ";
        QTest::newRow("SIP port refused")
            << QByteArray() << true << "The line did not answer its test, so no call is made: 127.0.0.1:";
    }
    void checksBeforeStartExit4()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, closedSipPort);
        QFETCH(QString, shown);
        TempDataFolder folder;
        QString messagePath = sourcePath("resources/demo/message.wav");
        if (!message.isEmpty()) {
            QFile file(folder.file("message.wav"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(message);
            messagePath = file.fileName();
        }
        QStringList device = {"--device", "simulated", "--virtual-time"};
        // Binding a UDP socket to loopback port 0 lets the system choose a free port, getsockname
        // reads it back, and closing the socket frees it, so nothing answers on that port.
        if (closedSipPort) {
            // A port just given up by a socket of ours: nothing listens there.
            const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            QVERIFY(::bind(probe, reinterpret_cast<sockaddr *>(&address), size) == 0);
            QVERIFY(::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size) == 0);
            ::close(probe);
            // The SIP device replaces both the simulated device and --virtual-time.
            device = {"--device", QStringLiteral("sip:127.0.0.1:%1").arg(ntohs(address.sin_port))};
        }
        const Run r = cli(QStringList {"--data-dir", folder.file("d"), "run", "--numbers", numbersFile(folder, 2),
                              "--message", messagePath}
            + device);
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains(shown), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // Every command that writes keeps out of a folder another program is writing to.
    void writersAreRefusedBesideAnother()
    {
        TempDataFolder folder;
        const QString data = folder.file("d");
        QCOMPARE(cli({"--data-dir", data, "init"}).exitCode, 0);
        SingleInstance other(data);
        QCOMPARE(other.tryAcquire(), SingleInstance::Result::Acquired);
        // Both init and dnc-import exit 1 beside the held lock, while a run in the same state
        // exits 4 in refusedStartsExit4.
        for (const QStringList &command : {QStringList {"init"}, QStringList {"dnc-import", numbersFile(folder, 1)}}) {
            const Run r = cli(QStringList {"--data-dir", data} + command);
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains("Another Voralin program is using the data folder"), qPrintable(r.err));
        }
    }

    void classifyPrintsResultAndPosition()
    {
        TempDataFolder folder;
        QString error;
        // Busy on the built-in far end: 0.5 s tone, 0.5 s pause.
        const QString wav = folder.file("busy.wav");
        // sox must be on PATH. It writes 8000 Hz mono 16-bit audio: 0.5 s of 450 Hz at volume 0.3,
        // padded with 0.5 s of silence, played once and then repeated 6 times.
        QVERIFY(QProcess::execute("sox",
                    {"-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "0.5", "sine", "450", "vol", "0.3", "pad",
                        "0", "0.5", "repeat", "6"})
            == 0);
        // One readable file and one missing file: the exit code is 1, yet the readable file still
        // gets its line.
        const Run r = cli({"--data-dir", folder.file("d"), "classify", "--trace", wav, folder.file("missing.wav")});
        QCOMPARE(r.exitCode, 1); // one file could not be read
        const QStringList fields = r.out.trimmed().split('\t');
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.at(1), QStringLiteral("Busy"));
        // The third field is the position of the decision, and it must lie strictly between 1000
        // and 7000.
        QVERIFY(fields.at(2).toInt() > 1000 && fields.at(2).toInt() < 7000);
        // --trace writes busy.txt beside the WAV.
        QVERIFY(QFile::exists(folder.file("busy.txt")));
        QVERIFY(r.err.contains("missing.wav"));
    }

    // A monthly registry refresh: the first run adds the file, the second stops at the
    // first number already listed, keeping the new lines before it; with --skip-existing a
    // run passes over the numbers already listed and counts them.
    void dncImportCountsAndStopsAtARepeat()
    {
        TempDataFolder folder;
        const QString data = folder.file("data");
        const auto write = [&](const QString &name, const QByteArray &text) {
            QFile file(folder.file(name));
            file.open(QIODevice::WriteOnly);
            file.write(text);
            return file.fileName();
        };
        Run r = cli({"--data-dir", data, "dnc-import", write("may.txt", "5550001\r\n5550002\r\n")});
        QCOMPARE(r.exitCode, 0);
        // Both numbers are new, so the output is the count added.
        QCOMPARE(r.out, QString("2\n"));
        r = cli({"--data-dir", data, "dnc-import", write("june.txt", "5550003\r\n5550001\r\n5550004\r\n")});
        QVERIFY(r.exitCode != 0);
        QCOMPARE(r.out, QString("1\n"));
        QCOMPARE(r.err, QString("Error:line 2: \"5550001\" is already on the Do Not Call list.\n"));
        r = cli({"--data-dir", data, "dnc-import", folder.file("missing.txt")});
        QVERIFY(r.exitCode != 0);
        QVERIFY(r.err.startsWith("Error:") && r.err.contains("missing.txt"));
        // The refresh run: repeats are counted and passed over, the new numbers added.
        r = cli({"--data-dir", data, "dnc-import", "--skip-existing",
            write("july.txt", "5550001\r\n5550005\r\n5550003\r\n5550004\r\n5550005\r\n")});
        QCOMPARE(r.exitCode, 0);
        // Worked numbers: 5550005 and 5550004 are added; 5550001, 5550003 and the second 5550005
        // are counted as existing, which prints "2\t3".
        QCOMPARE(r.out, QString("2\t3\n"));
        QCOMPARE(r.err, QString());
    }

    // tidy works on the saved list and reports on standard output; a run reads one column of
    // a CSV file by its number or its heading.
    void tidyAndCsvColumns()
    {
        TempDataFolder folder;
        const QString data = folder.file("d");
        QFile csv(folder.file("people.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // The quoted name holds a comma, and the phone column uses three spellings of two numbers
        // plus a value that is not a number.
        csv.write("Name,Phone\r\n\"Lee, Ann\",777-120\r\nBo,(777) 121\r\nCy,777.120\r\nDi,none\r\n");
        csv.close();
        const QStringList run = {"--data-dir", data, "run", "--numbers", csv.fileName(), "--message",
            sourcePath("resources/demo/message.wav"), "--device", "simulated", "--virtual-time", "--passes", "0"};
        // Column 2 and the heading "phone" both select Phone, so the heading matches without
        // regard to case. With --passes 0 the list is only saved.
        for (const QString &column : QStringList {"2", "phone"})
            QCOMPARE(cli(run + QStringList {"--column", column}).exitCode, 0);
        Run r = cli({"--data-dir", data, "tidy"});
        QCOMPARE(r.exitCode, 0);
        // The second run replaced the saved list: 777-120 and 777.120 count as one number, which
        // gives 1 duplicate, and "none" is not a number.
        QCOMPARE(r.out, QString("2 kept, 2 removed: 1 duplicates, 1 not numbers, 0 on Do-Not-Call\n"));
        r = cli({"--data-dir", data, "tidy"});
        // A second tidy finds nothing more to remove.
        QCOMPARE(r.out, QString("2 kept, 0 removed: 0 duplicates, 0 not numbers, 0 on Do-Not-Call\n"));

        r = cli(run + QStringList {"--column", "Mobile"});
        QCOMPARE(r.exitCode, 1);
        // An unknown heading exits 1, and the message lists the headings that were found.
        QCOMPARE(r.err, QString("There is no column \"Mobile\" in the heading row: Name, Phone\n"));
        r = cli({"--data-dir", data, "run", "--numbers", numbersFile(folder, 1), "--column", "1", "--message",
            sourcePath("resources/demo/message.wav")});
        QCOMPARE(r.exitCode, 2);
        // --column with a numbers file that is not .csv is a usage error.
        QCOMPARE(r.err, QString("--column takes a .csv numbers file\n"));
        QCOMPARE(cli({"--data-dir", data, "tidy", "extra"}).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
