// The main window put together as the program does, driven by its own buttons, with the
// simulated line in virtual time.
#include "app/startup.h"
#include "call/callstation.h"
#include "call/calltask.h"
#include "common/clock.h"
#include "support/testsupport.h"
#include "ui/diamain.h"
#include "ui/mainapplication.h"
#include "ui/taskpanel.h"
#include "ui/tracewidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

// Declaration order sets the build order: the folder exists before startCore reads its path, and
// main comes last because it takes references to core's config and database, the prompter and the
// clock, and captures this for the device chooser.
struct App
{
    TempDataFolder folder;
    CoreStartup core = startCore(folder.path());
    VirtualClock clock;
    ScriptedPrompter prompter;
    // Read by the device-chooser lambda at the moment each chooser call happens, so a test sets it
    // before clicking cmdDevice; until then it holds no choice.
    std::optional<DeviceChoice> nextChoice;
    // Services: the data folder, config, database, prompter and virtual clock, a nullptr argument,
    // a URL opener that reports success, the chooser returning nextChoice, and a string callback
    // that does nothing.
    MainApplication main {
        {folder.path(), *core.config, *core.database, prompter, clock, nullptr, [](const QUrl &) { return true; },
            [this](const DeviceChoice &) { return nextChoice; }, [](const QString &) {}}};
};

} // namespace

class TestMainApplication : public QObject
{
    Q_OBJECT
private slots:
    void loadsWithTitleAndNoDevice()
    {
        App app;
        // Startup must have worked on the fresh folder, or the window checks below would test a
        // half-built application.
        QVERIFY(app.core.ok());
        app.main.load();
        diaMainUi &ui = app.main.window().ui();
        QCOMPARE(app.main.window().windowTitle(), QStringLiteral("Tarvo"));
        // With no device chosen the device box shows the no-modem text rather than staying blank.
        QCOMPARE(ui.txtDevice->text(), QStringLiteral("No Any Voice Modem Detected!"));
        QVERIFY(ui.txtWave->text().isEmpty()); // nothing saved yet
        QVERIFY(!ui.cmdPause->isEnabled());
        QVERIFY(!ui.cmdStop->isEnabled());
        // The wait-time box of the detector panel starts from the default of 120 once load() has
        // run.
        QCOMPARE(ui.detectorPanel->findChild<QLineEdit *>("sWaitTime")->text(), QStringLiteral("120"));

        // Start with no device chosen does not run; it only raises a prompt with the application
        // title as caption.
        ui.cmdStart->click();
        QCOMPARE(app.prompter.lastText(), QStringLiteral("Please select device！"));
        QCOMPARE(app.prompter.shown.last().caption, QStringLiteral("Tarvo"));
    }

    // The full run: pick the simulated line, fill the demo list, start, and let virtual time carry
    // the task to its end.
    void choosingTheSimulatedLineAndRunningATask()
    {
        App app;
        app.main.load();
        diaMainUi &ui = app.main.window().ui();
        // The device dialog is skipped: the chooser lambda hands this value straight to the
        // window.
        app.nextChoice = DeviceChoice {DeviceChoice::Simulated, {}, {}, {}, {}, 1, 2};
        ui.cmdDevice->click();
        QCOMPARE(ui.txtDevice->text(), QStringLiteral("Simulated line"));

        // prepareDemo fills the number list that Start dials, ten rows as the next check requires.
        app.main.prepareDemo();
        QCOMPARE(app.main.station().numbers().rowCount(), 10);
        ui.cmdStart->click();
        // While a task runs, Start is locked, Pause is offered and the task box cannot be edited.
        QVERIFY(!ui.cmdStart->isEnabled());
        QVERIFY(ui.cmdPause->isEnabled());
        QVERIFY(!ui.txtTask->isEnabled());

        // Part-way through, the trace strip shows the line and a row is being dialled.
        QVERIFY(app.clock.advanceUntil([&] { return !ui.picSig->points().isEmpty(); }, 60000));
        // By the time the trace strip has points the status bar has been written to as well.
        QVERIFY(!app.main.window().statusText().isEmpty());

        // Start being enabled again marks the end of the task; the bound here is sixty times the
        // first wait.
        QVERIFY(app.clock.advanceUntil([&] { return ui.cmdStart->isEnabled(); }, 3600 * 1000));
        QCOMPARE(app.prompter.lastText(), QStringLiteral("Task is complete!"));
        // The simulated line gives rows their own outcomes, so row 5 and row 10 end with different
        // result texts.
        QCOMPARE(app.main.station().numbers().status(5), QStringLiteral("Busy"));
        QCOMPARE(app.main.station().numbers().status(10), QStringLiteral("Ring; Connected; Gather Digits1"));
        // Each of the ten demo rows leaves a calllog entry with status 1, read through the
        // database's shared connection.
        QSqlQuery q(app.core.database->sharedConnection());
        QVERIFY(q.exec("select count(*) from calllog where status=1") && q.next());
        QCOMPARE(q.value(0).toInt(), 10);
    }

    // A message that does not decode refuses Start with why; nothing is dialled and the
    // window stays ready for another message.
    void startRefusedForAMessageThatDoesNotDecode()
    {
        App app;
        app.main.load();
        diaMainUi &ui = app.main.window().ui();
        app.nextChoice = DeviceChoice {DeviceChoice::Simulated, {}, {}, {}, {}, 1, 2};
        ui.cmdDevice->click();
        app.main.prepareDemo();
        // The file has a header-like prefix but cannot be played, so the check happens at Start
        // rather than when the file is chosen.
        const QString broken = QDir(app.folder.path()).filePath(QStringLiteral("broken.wav"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF\x10\0\0\0WAVEjunk");
        file.close();
        // The message path is set on the task's settings directly, bypassing the file dialog.
        app.main.station().task().settings().messagePath = broken;

        ui.cmdStart->click();
        QVERIFY2(
            app.prompter.lastText().startsWith(QStringLiteral("The message cannot be played, so no call is made: ")),
            qPrintable(app.prompter.lastText()));
        // Refusal leaves the buttons as before the click: Start enabled, Pause disabled.
        QVERIFY(ui.cmdStart->isEnabled());
        QVERIFY(!ui.cmdPause->isEnabled());
        // Virtual time is run on so any dialling that had begun would have written calllog rows;
        // none may appear.
        app.clock.advance(60000);
        QSqlQuery q(app.core.database->sharedConnection());
        QVERIFY(q.exec("select count(*) from calllog") && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // Each row names a box, the text typed into it, and the message expected, empty when the text
    // is accepted; for example 90 passes the time-out box and 91 is refused, and a fraction passes
    // the task box.
    void boxRulesAsTheOperatorTypes_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("tries not a number") << "txtTask"
                                            << "x"
                                            << "Please input number！";
        QTest::newRow("tries with a fraction") << "txtTask"
                                               << "2.5"
                                               << "";
        QTest::newRow("time-out 90 accepted") << "txtTimeOut"
                                              << "90"
                                              << "";
        QTest::newRow("time-out 91 refused") << "txtTimeOut"
                                             << "91"
                                             << "This Parm should be under 90!";
        QTest::newRow("time-out emptied") << "txtTimeOut"
                                          << ""
                                          << "";
    }
    void boxRulesAsTheOperatorTypes()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        App app;
        app.main.load();
        auto *edit = app.main.window().findChild<QLineEdit *>(box);
        QVERIFY(edit);
        // setText alone triggers the box's check, so no key events are needed.
        edit->setText(typed);
        if (message.isEmpty()) {
            // An accepted text raises no box and stays as typed; a refused one raises an
            // Information box and the box is cleared.
            QVERIFY(app.prompter.shown.isEmpty());
            QCOMPARE(edit->text(), typed);
        } else {
            QCOMPARE(app.prompter.lastText(), message);
            QCOMPARE(app.prompter.shown.last().icon, Prompter::Icon::Information);
            QVERIFY(edit->text().isEmpty());
        }
    }

    // The Do Not Call tab's Edit button opens the Do-Not-Call window modally over the main window.
    void doNotCallButtonOpensItsWindow()
    {
        App app;
        app.main.load();
        diaMainUi &ui = app.main.window().ui();
        // The button's tab is found through the button's parent widget; its title keeps a trailing
        // blank.
        QCOMPARE(ui.SSTab1->tabText(ui.SSTab1->indexOf(ui.cmdEditDoNotCall->parentWidget())), QString("Do Not Call "));
        QString opened;
        // The zero-time timer is queued before the click, so it runs inside the modal window's
        // event loop once the window is up; if no modal window opened, opened stays empty and the
        // compare fails.
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            opened = modal->objectName() + "/" + modal->windowTitle() + "/"
                + (modal->parentWidget() == &app.main.window() ? "owned" : "free");
            // Closing the window ends its event loop, which lets click() return.
            modal->close();
        });
        ui.cmdEditDoNotCall->click();
        QCOMPARE(opened, QString("frmNotCall/Do Not Call/owned"));
    }

    void editingButtonsReachTheList()
    {
        App app;
        app.main.load();
        // The queued answer stands in for what the operator types into the add prompt.
        app.prompter.inputAnswers.push_back(QStringLiteral("5551234"));
        app.main.window().ui().cmdAdd->click();
        QCOMPARE(app.main.station().numbers().rowCount(), 1);
        QCOMPARE(app.main.station().numbers().number(1), QStringLiteral("5551234"));
    }

    // The hidden code turns diagnostic mode on and the status bar says so, beside the status
    // panel, until the engine is set up again (which turns the mode off, as at start).
    void diagnosticModeShowsItsMarkerWhileOn()
    {
        App app;
        app.main.load();
        diaMainUi &ui = app.main.window().ui();
        QVERIFY(ui.diagnosticMarker->isHidden());
        // A status text is set first, so the check after the hidden code shows that the marker
        // sits beside the status text and does not replace it.
        app.main.window().showMsg(QStringLiteral("Ready"));

        // Given to the add prompt, this answer switches the mode on and adds no row, as the row
        // count of 0 below shows.
        app.prompter.inputAnswers.push_back(QStringLiteral("quomb"));
        ui.cmdAdd->click();
        QVERIFY(app.main.station().task().diagnosticMode());
        QVERIFY(!ui.diagnosticMarker->isHidden());
        QCOMPARE(ui.diagnosticMarker->text(), QStringLiteral("Diagnostic mode"));
        QCOMPARE(app.main.window().statusText(), QStringLiteral("Ready"));
        QCOMPARE(app.main.station().numbers().rowCount(), 0);

        // Setting the engine up again switches diagnostic mode off and hides the marker.
        app.main.taskPanel().SetUpEngine();
        QVERIFY(!app.main.station().task().diagnosticMode());
        QVERIFY(ui.diagnosticMarker->isHidden());
    }

    void cancellingTheFileDialogKeepsTheMessage()
    {
        App app;
        app.main.load();
        diaMainUi &ui = app.main.window().ui();
        // Only one file answer is queued, so the second click finds none and the message box keeps
        // the first file.
        app.prompter.fileAnswers.push_back(app.folder.file("a.wav"));
        ui.cmdWave->click();
        QCOMPARE(ui.txtWave->text(), app.folder.file("a.wav"));
        ui.cmdWave->click(); // cancelled
        QCOMPARE(ui.txtWave->text(), app.folder.file("a.wav"));
        // The last prompt shown is the file dialog's own text, proving the second click did open
        // it.
        QCOMPARE(app.prompter.shown.last().text, QStringLiteral("Please Voice Wav File:"));
    }
};

// QTEST_MAIN builds the QApplication the windows need and runs each private slot in turn.
QTEST_MAIN(TestMainApplication)
#include "tst_mainapplication.moc"
