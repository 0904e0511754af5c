// The window's opt-out key, caller ID and message from text: what the operator sets reaches
// the task and the [Campaign] section of config.ini, only when changed, and comes back on the
// next start.
#include "app/startup.h"
#include "audio/speechrenderer.h"
#include "call/callstation.h"
#include "call/calltask.h"
#include "common/clock.h"
#include "support/testsupport.h"
#include "ui/campaignpanel.h"
#include "ui/diamain.h"
#include "ui/mainapplication.h"
#include "ui/textmessagedialog.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Builds the application over a data folder as the program does, with a scripted prompter and a
// virtual clock; main is declared last, so the members it takes by reference are built before it.
// Of its callbacks, the one for URLs answers every URL with true, the device chooser answers with
// nextChoice, and the last ignores its string.
struct App
{
    explicit App(const QString &folderPath)
        : core(startCore(folderPath))
        , main({folderPath, *core.config, *core.database, prompter, clock, nullptr, [](const QUrl &) { return true; },
              [this](const DeviceChoice &) { return nextChoice; }, [](const QString &) {}})
    {
        // load runs as it does at the program's start, before each test reads the window.
        main.load();
    }
    CoreStartup core;
    VirtualClock clock;
    ScriptedPrompter prompter;
    std::optional<DeviceChoice> nextChoice;
    MainApplication main;

    diaMainUi &ui() { return main.window().ui(); }
    CampaignOptions &options() { return main.station().task().settings().campaign; }
};

QByteArray fileText(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, so any contains check on it fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test works in its own TempDataFolder; a block around the first App ends it before a second
// App reads the same config.ini, which shows what a new start brings back.
class TestCampaignControls : public QObject
{
    Q_OBJECT
private slots:
    // Nothing set: nothing written, and the task has no opt-out key or caller ID.
    void offByDefault()
    {
        TempDataFolder folder;
        App app(folder.path());
        QCOMPARE(app.ui().cboOptOutKey->currentText(), QStringLiteral("Off"));
        QCOMPARE(app.options(), CampaignOptions {});
        QVERIFY(!fileText(folder.file("config.ini")).contains("[Campaign]"));
    }

    void optOutKeyIsKept()
    {
        TempDataFolder folder;
        const QString confirmation = folder.file("thanks.wav");
        {
            App app(folder.path());
            app.ui().cboOptOutKey->setCurrentText(QStringLiteral("9"));
            // The prompter's queued answer is the file that the confirmation button's dialog
            // returns.
            app.prompter.fileAnswers.push_back(confirmation);
            app.ui().cmdOptOutConfirmation->click();
            QCOMPARE(app.options().optOutKey, QStringLiteral("9"));
            QCOMPARE(app.options().optOutConfirmation, confirmation);
            QCOMPARE(app.ui().txtOptOutConfirmation->text(), confirmation);
        }
        const QByteArray ini = fileText(folder.file("config.ini"));
        QVERIFY2(ini.contains("[Campaign]") && ini.contains("OptOutKey=9"), ini.constData());
        App again(folder.path());
        QCOMPARE(again.ui().cboOptOutKey->currentText(), QStringLiteral("9"));
        QCOMPARE(again.options().optOutKey, QStringLiteral("9"));
        QCOMPARE(again.options().optOutConfirmation, confirmation);
        again.ui().cboOptOutKey->setCurrentText(QStringLiteral("Off"));
        // Choosing Off empties the key in the task straight away.
        QVERIFY(again.options().optOutKey.isEmpty());
    }

    // The caller ID goes with a SIP account; a modem or the simulated line sends none, and the
    // one set stays in config.ini for the next SIP choice.
    void callerIdGoesWithSip()
    {
        TempDataFolder folder;
        App app(folder.path());
        DeviceChoice sip;
        sip.kind = DeviceChoice::Sip;
        // The dial format points at a local address; only the caller ID is checked here.
        sip.sip.dialFormat = QStringLiteral("sip:<number>@127.0.0.1:5999");
        sip.callerId = QStringLiteral("+15550100");
        sip.callerName = QStringLiteral("Town Hall");
        app.nextChoice = sip;
        app.ui().cmdDevice->click();
        QCOMPARE(app.options().callerId, QStringLiteral("+15550100"));
        QCOMPARE(app.options().callerName, QStringLiteral("Town Hall"));
        QVERIFY(fileText(folder.file("config.ini")).contains("CallerId=+15550100"));

        // A default-built choice; the emptied caller ID shows it is not taken as SIP, while the
        // saved CallerId stays in config.ini.
        app.nextChoice = DeviceChoice {};
        app.ui().cmdDevice->click();
        QVERIFY(app.options().callerId.isEmpty());
        QVERIFY(app.options().callerName.isEmpty());
        QVERIFY(fileText(folder.file("config.ini")).contains("CallerId=+15550100"));
    }

    // A message made from text becomes the task's message file in the data folder; config.ini
    // keeps that file and the voice, never the text.
    void textMessageBecomesTheMessageFile()
    {
        // Voices are listed only when espeak-ng can start; without it the test is skipped rather
        // than failed.
        if (SpeechRenderer::voices().isEmpty())
            QSKIP("espeak-ng cannot start here (espeak-ng-data missing)");
        TempDataFolder folder;
        const QString text = QStringLiteral("Town hall notice.\nThe water is off on Monday.");
        QString rendered;
        {
            App app(folder.path());
            QString askedVoice = QStringLiteral("unset");
            // The chooser is replaced so the test controls the rendering: it records the voice it
            // is offered, renders in "de" and returns the file and the voice, or nothing when
            // rendering fails.
            app.main.campaignPanel().setTextMessageChooser(
                [&](const QString &voice) -> std::optional<std::pair<QString, QString>> {
                    askedVoice = voice;
                    rendered = SpeechRenderer::renderedPath(folder.path(), text, QStringLiteral("de"));
                    if (!SpeechRenderer::renderToFile(text, QStringLiteral("de"), rendered).isEmpty())
                        return std::nullopt;
                    return std::make_pair(rendered, QStringLiteral("de"));
                });
            app.ui().cmdWaveText->click();
            // "unset" becomes empty only if the chooser ran, and empty is what it is offered
            // before any voice has been saved.
            QCOMPARE(askedVoice, QString());
            QCOMPARE(app.ui().txtWave->text(), rendered);
            QCOMPARE(app.main.station().task().settings().messagePath, rendered);
            // The rendered file lies directly in the data folder.
            QCOMPARE(QFileInfo(rendered).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
            // The checks on config.ini below expect the voice and the file name to be there once
            // this has run and the App has gone.
            app.main.station().task().SaveNumberList();
        }
        const QByteArray ini = fileText(folder.file("config.ini"));
        QVERIFY2(ini.contains("MessageVoice=de"), ini.constData());
        QVERIFY2(ini.contains(QFileInfo(rendered).fileName().toUtf8()), ini.constData());
        // The message text itself, here its word "water", must not reach config.ini.
        QVERIFY2(!ini.contains("water"), ini.constData());
        App again(folder.path());
        QCOMPARE(again.options().messageVoice, QStringLiteral("de"));
        QCOMPARE(again.ui().txtWave->text(), rendered);
    }

    void textDialogRendersOnOk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("two lines") << "Town hall notice.\nThe water is off." << true;
        // A text of spaces and a line break is not accepted, so the dialog stays open.
        QTest::newRow("no text") << "  \n" << false;
    }
    void textDialogRendersOnOk()
    {
        if (SpeechRenderer::voices().isEmpty())
            QSKIP("espeak-ng cannot start here (espeak-ng-data missing)");
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        TempDataFolder folder;
        TextMessageDialog dialog(folder.path(), QStringLiteral("en-us"));
        QCOMPARE(dialog.findChild<QComboBox *>("cboVoice")->currentText(), QStringLiteral("en-us"));
        dialog.findChild<QPlainTextEdit *>("txtMessageText")->setPlainText(text);
        // accept is private in TextMessageDialog; the cast reaches it through QDialog, and as a
        // virtual call it still runs the dialog's own accept, rendering included.
        static_cast<QDialog &>(dialog).accept();
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        // renderedPath stays empty when rendering fails, so no file exists for it.
        QCOMPARE(QFileInfo::exists(dialog.renderedPath()), accepted);
        QVERIFY(!dialog.findChild<QLabel *>("lbTextNote")->text().isEmpty()); // the length, or why not
        if (accepted)
            QCOMPARE(dialog.renderedPath(), SpeechRenderer::renderedPath(folder.path(), text, QStringLiteral("en-us")));
    }
};

// QTEST_MAIN supplies main, which creates the application and runs each private slot in the order
// they are declared.
QTEST_MAIN(TestCampaignControls)
#include "tst_campaigncontrols.moc"
