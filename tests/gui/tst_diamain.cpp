/*
 * Checks the main window diaMain against fakes supplied through diaMainServices: a three-column
 * item model for the numbers, an in-memory SettingsStore, a FakePowerOff, and an openUrl hook that
 * records each URL. Each test builds a fresh Fixture and sets the flags the service lambdas read
 * (task running, close allowed, desktop browser). It then drives the window with clicks or direct
 * calls and checks captions, layout, status text, stored settings, opened URLs and power-off
 * requests. TraceWidget is tested on its own, without a window.
 */
#include "app/helpfiles.h"
#include "app/poweroff.h"
#include "support/testsupport.h"
#include "ui/diamain.h"
#include "ui/helpviewer.h"
#include "ui/tracewidget.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>

namespace {

class FakePowerOff : public PowerOff
{
public:
    // Records each force flag in order and always reports success, so a test can count the
    // requests and see whether the window forced them.
    bool powerOff(bool force) override
    {
        calls.append(force);
        return true;
    }
    QList<bool> calls;
};

// Holds the settings the window reads and writes, and counts the saves.
struct SettingsStore
{
    QHash<QString, QString> values;
    // Counts calls to save, so a test can tell one save per Apply from one save per field.
    int saves = 0;
    DetectionChoice detection; // in force, as the station reports it
    // Every DetectionChoice passed to applyDetection, in order; an empty list means the window
    // never applied one.
    QList<DetectionChoice> appliedDetections;

    DetectorSettingsAccess access()
    {
        DetectorSettingsAccess result;
        result.read = [this](const QString &key) { return values.value(key); };
        result.write = [this](const QString &key, const QString &value) { values.insert(key, value); };
        result.save = [this] {
            ++saves;
            return true;
        };
        result.readDetection = [this] { return detection; };
        // Applying also replaces detection, so a later readDetection returns what was applied, as
        // the station would report it.
        result.applyDetection = [this](const DetectionChoice &choice) {
            appliedDetections.append(choice);
            detection = choice;
            return true;
        };
        return result;
    }
};

// The service lambdas capture this, so a Fixture must stay where it was built, and changing
// taskRunning, allowClose or desktopOpens after construction changes what the window sees on its
// next call. window is declared last, so it is destroyed first, before the model, settings and
// power-off fake it points to.
struct Fixture
{
    TempDataFolder folder;
    QStandardItemModel numbers {0, 3};
    SettingsStore settings;
    FakePowerOff power;
    QList<QUrl> opened;
    bool taskRunning = false;
    bool allowClose = true;
    bool desktopOpens = true; // false: a desktop without a browser
    std::unique_ptr<diaMain> window;

    Fixture()
    {
        diaMainServices services;
        services.dataFolder = folder.path();
        services.title = QStringLiteral("Tarvo");
        services.numberModel = &numbers;
        services.settings = settings.access();
        services.powerOff = &power;
        services.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return desktopOpens;
        };
        services.isTaskRunning = [this] { return taskRunning; };
        services.queryClose = [this] { return allowClose; };
        window = std::make_unique<diaMain>(std::move(services));
    }
    const diaMainUi &ui() const { return window->ui(); }
};

} // namespace

class TestDiaMain : public QObject
{
    Q_OBJECT
private slots:
    // Test mode redirects QStandardPaths to test locations, so any standard path the window looks
    // up stays away from the user's real folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void frameAndTabs()
    {
        Fixture f;
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Tarvo"));
        // With the minimum equal to the maximum the size is fixed at 734 by 569, and without
        // minimize or maximize hints the frame offers no way to change it.
        QCOMPARE(f.window->size(), QSize(734, 569));
        QCOMPARE(f.window->minimumSize(), f.window->maximumSize());
        QVERIFY(!(f.window->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(f.window->windowFlags() & Qt::WindowMaximizeButtonHint));

        const QStringList expected {
            "Step 1 -> ", "Step 2  -> ", "Step 3  -> ", "Advanced Setting ", "Do Not Call ", "About"};
        QStringList captions;
        for (int i = 0; i < f.ui().SSTab1->count(); ++i)
            captions << f.ui().SSTab1->tabText(i);
        QCOMPARE(captions, expected);
        QCOMPARE(f.ui().picSig->toolTip(), QStringLiteral("Current Call Status"));
        QCOMPARE(f.ui().fraList->title(), QStringLiteral("Phone Number List"));
        QCOMPARE(f.ui().fraSetting->title(), QStringLiteral("Setting"));
    }

    void controlCaptions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("tab"); // the tab it must stand on, -1 outside the tabs
        const QList<std::tuple<const char *, const char *, int>> rows {
            {"txtWave", "", 0},
            {"cmdWave", "...", 0},
            {"txtDevice", "", 0},
            {"cmdDevice", "...", 0},
            {"txtTask", "3", 0},
            {"txtTimeOut", "40", 0},
            {"ckDigit", "Gather DTMF digits", 0},
            {"ckShutdown", "Auto shutdown when task complete", 0},
            {"ckFilter", "Call phone number not connected at looping", 0},
            {"cmdImport", "Import", 1},
            {"cmdAdd", "Add", 1},
            {"cmdEdit", "Edit", 1},
            {"cmdDelete", "Delete", 1},
            {"lbDelete", "Delete selected phone numbers in \"Phone Number List\" above.", 1},
            {"cmdStart", "Start", 2},
            {"cmdPause", "Pause", 2},
            {"cmdStop", "Stop", 2},
            {"cmdExport", "Export", 2},
            {"cmdHistory", "History", 2},
            {"lbHistory", "View call History and manage them.", 2},
            {"sBusySignalLowerDuration", "", 3},
            {"sWaitTime", "", 3},
            {"Command16", "Apply", 3},
            {"cmdEditDoNotCall", "Edit", 4},
            {"cmdHelp", "Help", 5},
            {"lb", "https://voralin.example.org", 5},
            {"lvNumber", "", -1},
            {"status", "", -1},
        };
        // Each row is tagged with the widget's object name, so a failure names the widget.
        for (const auto &[name, caption, tab] : rows)
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption) << tab;
    }

    void controlCaptions()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, tab);
        Fixture f;
        auto *widget = f.window->findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        // A widget without a text property yields an invalid QVariant, whose string is empty, so
        // the rows for such widgets expect an empty caption.
        QCOMPARE(widget->property("text").toString(), caption);
        if (tab >= 0)
            QVERIFY(f.ui().SSTab1->widget(tab)->isAncestorOf(widget));
    }

    void listMenuEntriesInOrder()
    {
        Fixture f;
        QStringList entries;
        for (QAction *a : f.ui().mnuList->actions())
            entries << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + "=" + a->text());
        QCOMPARE(entries,
            QStringList({"mnuAdd=Add", "mnuEdit=Edit", "mnuDelete=Delete", "-", "mnuImport=Import", "-",
                "mnuExport=Export", "-", "mnuTidy=Tidy list"}));
    }

    void numberListUsesGivenModelWithMultiSelection()
    {
        Fixture f;
        QCOMPARE(f.ui().lvNumber->model(), &f.numbers);
        QCOMPARE(f.ui().lvNumber->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(f.ui().lvNumber->selectionBehavior(), QAbstractItemView::SelectRows);
    }

    void listPopupRefusedWhileTaskRuns()
    {
        Fixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QWidget *viewport = f.ui().lvNumber->viewport();
        // The flag is read through isTaskRunning only when the button is released, so setting it
        // now is enough; the window must refuse the popup and put the notice in the status bar
        // instead.
        f.taskRunning = true;
        QTest::mouseRelease(viewport, Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(f.window->statusText(), QStringLiteral("Task is running, the operation is canneled！"));
        QVERIFY(!f.ui().mnuList->isVisible());

        f.taskRunning = false;
        // A left-button release must never open the menu.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!f.ui().mnuList->isVisible());
        QTest::mouseRelease(viewport, Qt::RightButton, {}, QPoint(10, 10));
        // QTRY_VERIFY polls, because the menu may appear only after pending events are processed.
        QTRY_VERIFY(f.ui().mnuList->isVisible());
        // The menu is hidden before the Fixture ends, so no popup stays open over a window that is
        // being destroyed.
        f.ui().mnuList->hide();
    }

    void showMsgIgnoresBlankText()
    {
        Fixture f;
        f.window->showMsg(QStringLiteral("Dialing  5551234"));
        // Both an empty message and a whitespace-only message are ignored, so the first text
        // stays.
        f.window->showMsg(QString());
        f.window->showMsg(QStringLiteral("   "));
        QCOMPARE(f.window->statusText(), QStringLiteral("Dialing  5551234"));
    }

    void detectorBoxesStandInColumnsOfThree()
    {
        Fixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        // The window is shown and the Advanced tab selected so that the boxes have laid-out
        // positions.
        f.ui().SSTab1->setCurrentIndex(3);
        const auto boxes = f.ui().detectorPanel->boxes();
        QCOMPARE(boxes.size(), 12);
        // Worked through: box 4 (4 % 3 == 1) shares box 3's x and lies lower, while box 3 starts a
        // new column at box 0's y and lies to the right of box 0.
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(boxes[i]->objectName(), QString::fromLatin1(detectorParameters()[i].boxName));
            const QPoint at = boxes[i]->pos();
            if (i % 3 != 0) { // below the one before it, same column
                QCOMPARE(at.x(), boxes[i - 1]->pos().x());
                QVERIFY(at.y() > boxes[i - 1]->pos().y());
            } else if (i > 0) { // top of the next column, to the right
                QCOMPARE(at.y(), boxes[0]->pos().y());
                QVERIFY(at.x() > boxes[i - 3]->pos().x());
            }
        }
    }

    void applyCopiesBoxesUncheckedAndSavesOnce()
    {
        Fixture f;
        const auto &params = detectorParameters();
        // Box i gets 100 + i, so a read-back shows which setting fed which box.
        for (int i = 0; i < 12; ++i)
            f.settings.values.insert(params[i].setting, QString::number(100 + i));
        f.settings.values.insert(QStringLiteral("CallTitle"), QStringLiteral("Tarvo"));
        // Filling reads the settings but must not save them.
        f.window->FillDetectorPanel();
        for (int i = 0; i < 12; ++i)
            QCOMPARE(f.ui().detectorPanel->box(i)->text(), QString::number(100 + i));
        QCOMPARE(f.settings.saves, 0);

        // Apply stores the text as typed: a cleared box writes an empty string, and " 9x0 " is
        // kept with its spaces and its letter.
        f.ui().detectorPanel->boxForSetting(QStringLiteral("SilenceSwing"))->clear();
        f.ui().detectorPanel->boxForSetting(QStringLiteral("WaitTime"))->setText(QStringLiteral(" 9x0 "));
        QTest::mouseClick(f.ui().Command16, Qt::LeftButton);

        QCOMPARE(f.settings.saves, 1);
        QCOMPARE(f.settings.values.value("SilenceSwing"), QString());
        QCOMPARE(f.settings.values.value("WaitTime"), QStringLiteral(" 9x0 "));
        // The values 100 and 110 tie BusySignalLowerDuration and SignalUpperFrequency to positions
        // 0 and 10 of detectorParameters().
        QCOMPARE(f.settings.values.value("BusySignalLowerDuration"), QStringLiteral("100"));
        QCOMPARE(f.settings.values.value("SignalUpperFrequency"), QStringLiteral("110"));
        QCOMPARE(f.settings.values.value("CallTitle"), QStringLiteral("Tarvo"));
        // Twelve detector settings plus CallTitle make 13, so Apply added no other keys and left
        // the unrelated one untouched.
        QCOMPARE(f.settings.values.size(), 13);
    }

    void onMachineChoiceIsShownAndAppliedOnChange_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<bool>("applied");
        QTest::newRow("unset stays unset") << QString() << QString() << false;
        QTest::newRow("hangup kept") << "hangup"
                                     << "hangup" << false;
        QTest::newRow("unset to message") << QString() << "message" << true;
        QTest::newRow("person to off") << "person"
                                       << "off" << true;
        QTest::newRow("off to hangup") << "off"
                                       << "hangup" << true;
        QTest::newRow("message back to the default") << "message" << QString() << true;
    }

    void onMachineChoiceIsShownAndAppliedOnChange()
    {
        QFETCH(QString, stored);
        QFETCH(QString, picked);
        QFETCH(bool, applied);
        Fixture f;
        // A detector is set so the test can see that Apply keeps it when only the machine action
        // changes.
        f.settings.detection.detector = QString::fromLatin1(DetectionChoice::adaptive);
        f.settings.detection.onMachine = stored;
        f.window->FillDetectorPanel();
        QComboBox *box = f.ui().detectorPanel->onMachineBox();
        QCOMPARE(box->objectName(), QStringLiteral("cboOnMachine"));
        QCOMPARE(box->currentData().toString(), stored);
        // The four actions and the detector's default, each once.
        for (const char *name : {"", "message", "hangup", "person", "off"})
            QVERIFY(box->findData(QString::fromLatin1(name)) >= 0);
        QCOMPARE(box->count(), 5);

        box->setCurrentIndex(box->findData(picked));
        QTest::mouseClick(f.ui().Command16, Qt::LeftButton);

        // Apply calls applyDetection only when the pick differs from the stored action. "hangup
        // kept" applies nothing, while "message back to the default" applies once with an empty
        // action.
        QCOMPARE(f.settings.appliedDetections.size(), applied ? 1 : 0);
        if (applied) {
            QCOMPARE(f.settings.appliedDetections.first().onMachine, picked);
            QCOMPARE(f.settings.appliedDetections.first().detector, QString::fromLatin1(DetectionChoice::adaptive));
        }
    }

    void helpOpensUnpackedIndex()
    {
        Fixture f;
        QTest::mouseClick(f.ui().cmdHelp, Qt::LeftButton);
        // Help unpacks the help files under the data folder and passes the index to openUrl; the
        // file must then exist on disk with its content.
        const QString index = helpFolder(f.folder.path()) + "/index.html";
        QCOMPARE(f.opened, QList<QUrl> {QUrl::fromLocalFile(index)});
        QFile file(index);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Do-Not-Call"));
    }

    // Without a browser on the desktop the same index opens in the program's viewer, once
    // however often Help is pressed; with one, no viewer is made.
    void helpWithoutBrowserOpensInProgram_data()
    {
        QTest::addColumn<bool>("desktopOpens");
        QTest::newRow("desktop has a browser") << true;
        QTest::newRow("desktop has none") << false;
    }
    void helpWithoutBrowserOpensInProgram()
    {
        QFETCH(bool, desktopOpens);
        Fixture f;
        f.desktopOpens = desktopOpens;
        QTest::mouseClick(f.ui().cmdHelp, Qt::LeftButton);
        QTest::mouseClick(f.ui().cmdHelp, Qt::LeftButton);
        const QUrl index = QUrl::fromLocalFile(helpFolder(f.folder.path()) + "/index.html");
        // The URL is offered to the desktop on every press, even after it has been refused, so
        // both presses are recorded.
        QCOMPARE(f.opened, (QList<QUrl> {index, index}));
        // Counting HelpViewer children shows that the second press reused the first viewer instead
        // of making another.
        QCOMPARE(f.window->findChildren<HelpViewer *>().size(), desktopOpens ? 0 : 1);
        if (desktopOpens)
            return;
        HelpViewer *viewer = f.window->helpViewer();
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->browser()->source(), index);
        QVERIFY(viewer->browser()->toPlainText().contains("Do-Not-Call"));
    }

    void webLinkOpensSite()
    {
        Fixture f;
        QCOMPARE(f.ui().lb->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(f.ui().lb->font().bold());
        QTest::mouseClick(f.ui().lb, Qt::LeftButton);
        // Clicking the bold, hand-cursor label passes the site address to openUrl.
        QCOMPARE(f.opened, QList<QUrl> {QUrl(diaMain::webSite())});
    }

    void shutDownForcesPowerOff_data()
    {
        QTest::addColumn<bool>("allowClose");
        QTest::newRow("closes, then powers off") << true;
        QTest::newRow("powers off even when the close is refused") << false;
    }

    void shutDownForcesPowerOff()
    {
        QFETCH(bool, allowClose);
        Fixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.allowClose = allowClose;
        // ShutDownWindows tries to close the window through queryClose, and a refused close leaves
        // it visible. Either way power-off is requested exactly once, with force set.
        f.window->ShutDownWindows();
        QCOMPARE(f.window->isVisible(), !allowClose);
        QCOMPARE(f.power.calls, QList<bool> {true});
    }

    void traceKeepsBoundedPoints()
    {
        TraceWidget trace;
        // Adding five more than maxPoints drops the five oldest, so the first point kept is the
        // one added at i = 5, that is QPoint(5, 5 % 7) = (5, 5).
        for (int i = 0; i < TraceWidget::maxPoints + 5; ++i)
            trace.addPoint(i, i % 7);
        QCOMPARE(trace.points().size(), TraceWidget::maxPoints);
        QCOMPARE(trace.points().first(), QPoint(5, 5));
        trace.clear();
        QVERIFY(trace.points().isEmpty());
    }
};

QTEST_MAIN(TestDiaMain)
#include "tst_diamain.moc"
