/*
 * Drives DeviceChooserDialog the way a user would, finding its widgets by object name and then
 * reading back the DeviceChoice it returns, which fields are visible, or the text of its result
 * and problem labels. Each test builds its own dialog from a starting DeviceChoice and a list of
 * modem paths. The pick helper switches the dialog between modem, SIP account and simulated line
 * by selecting the row with that exact text in lstDevices. The data-driven tests pair a _data
 * table with a body that fetches its columns. Because accept is virtual, calling it through the
 * QDialog base runs the dialog's own checks, and result() then tells whether it would have closed.
 */
#include "ui/devicechooserdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The chooser's SIP fields make up the account the SIP line is opened with.
class TestDeviceChooser : public QObject
{
    Q_OBJECT
private slots:
    void sipAccountFromFields();
    void currentSipChoiceIsPreselected();
    void tickedModemsAreOneChannelEach();
    void lineBreakKeepsTheDialogOpen_data();
    void lineBreakKeepsTheDialogOpen();
    void onlyTheFieldsOfTheKindShow_data();
    void onlyTheFieldsOfTheKindShow();
    void testShowsTheLinesAnswer_data();
    void testShowsTheLinesAnswer();
    void callerIdOfASipAccount_data();
    void callerIdOfASipAccount();
};

namespace {

// Selects the row whose text matches entry exactly. first() needs such a row to exist, so every
// entry passed in must be one the dialog lists: either a fixed kind or one of the modem paths
// given to its constructor.
void pick(DeviceChooserDialog &dialog, const QString &entry)
{
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("lstDevices"));
    list->setCurrentItem(list->findItems(entry, Qt::MatchExactly).first());
}

// A local UDP port nothing listens on: one of ours, just given up.
quint16 closedUdpPort()
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), size);
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(probe);
    return ntohs(address.sin_port);
}

} // namespace

void TestDeviceChooser::onlyTheFieldsOfTheKindShow_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    const QStringList sip
        = {"txtSipRegistrar", "txtSipUser", "txtSipAuthUser", "txtSipPassword", "cboSipTransport", "txtSipDialFormat"};
    // The caller ID is set beside a SIP account; a modem's chooser says it cannot set one.
    const QStringList callerId = {"txtCallerId", "txtCallerName"};
    // Modem row: the path, the call rate and the note that a modem cannot set a caller ID are
    // shown, while every SIP field, both caller ID fields, the scenario folder and the channel
    // count stay hidden.
    QTest::newRow("modem") << "/dev/ttyACM0" << QStringList {"txtDevicePath", "spnCallsPerSecond", "lbCallerIdModem"}
                           << sip + callerId + QStringList {"txtScenarios", "spnChannels"};
    // The SIP account shows its own fields and the caller ID, together with channels and call
    // rate; the simulated line shows only scenarios, channels and call rate.
    QTest::newRow("SIP") << "SIP account" << sip + callerId + QStringList {"spnChannels", "spnCallsPerSecond"}
                         << QStringList {"txtDevicePath", "txtScenarios", "lbCallerIdModem"};
    QTest::newRow("simulated") << "Simulated line" << QStringList {"txtScenarios", "spnChannels", "spnCallsPerSecond"}
                               << sip + callerId + QStringList {"txtDevicePath", "lbCallerIdModem"};
}

void TestDeviceChooser::onlyTheFieldsOfTheKindShow()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    DeviceChooserDialog dialog(DeviceChoice {}, {QStringLiteral("/dev/ttyACM0")});
    // Through another kind first, so each field is shown and hidden again as the pick changes.
    pick(dialog, entry == "SIP account" ? QStringLiteral("Simulated line") : QStringLiteral("SIP account"));
    pick(dialog, entry);
    // Children of a hidden window report isVisible as false, so the dialog is shown before the
    // checks; without this every field would look hidden and the shown list would fail.
    dialog.show();
    for (const QString &name : shown)
        QVERIFY2(dialog.findChild<QWidget *>(name)->isVisible(), qPrintable(name));
    for (const QString &name : hidden)
        QVERIFY2(!dialog.findChild<QWidget *>(name)->isVisible(), qPrintable(name));
}

void TestDeviceChooser::testShowsTheLinesAnswer_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("dialFormat");
    QTest::addColumn<QString>("devicePath");
    QTest::addColumn<QString>("answer");
    // Each row gives only the expected start of the answer, so the rest of the message is free to
    // vary; the refusing peer's port is taken from closedUdpPort when the table is built.
    QTest::newRow("SIP peer refusing") << "SIP account"
                                       << QStringLiteral("sip:<number>@127.0.0.1:%1").arg(closedUdpPort()) << ""
                                       << "Failed: 127.0.0.1:";
    // The .invalid top-level domain is reserved and never resolves, so the test fails at the
    // lookup before anything is sent.
    QTest::newRow("SIP host unknown") << "SIP account"
                                      << "sip:<number>@no-such-host.invalid"
                                      << ""
                                      << "Failed: no-such-host.invalid does not resolve";
    // A device path that does not exist must make the modem test fail; only the "Failed: " prefix
    // is required.
    QTest::newRow("no such modem") << "/dev/ttyACM0"
                                   << ""
                                   << "/nonexistent/ttyVoralin"
                                   << "Failed: ";
    QTest::newRow("simulated") << "Simulated line"
                               << ""
                               << ""
                               << "OK: ";
}

void TestDeviceChooser::testShowsTheLinesAnswer()
{
    QFETCH(QString, entry);
    QFETCH(QString, dialFormat);
    QFETCH(QString, devicePath);
    QFETCH(QString, answer);
    DeviceChooserDialog dialog(DeviceChoice {}, {QStringLiteral("/dev/ttyACM0")});
    pick(dialog, entry);
    // The dial format is set in every row, to an empty string for the modem and simulated rows.
    dialog.findChild<QLineEdit *>(QStringLiteral("txtSipDialFormat"))->setText(dialFormat);
    if (!devicePath.isEmpty())
        dialog.findChild<QLineEdit *>(QStringLiteral("txtDevicePath"))->setText(devicePath);
    // The label is read straight after the click, so the answer must already be in it by the time
    // the click returns.
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnTestLine")), Qt::LeftButton);
    const QString shown = dialog.findChild<QLabel *>(QStringLiteral("lbTestResult"))->text();
    QVERIFY2(shown.startsWith(answer), qPrintable(shown));
}

void TestDeviceChooser::sipAccountFromFields()
{
    DeviceChooserDialog dialog(DeviceChoice {}, {QStringLiteral("/dev/ttyACM0")});
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("lstDevices"));
    list->setCurrentItem(list->findItems(QStringLiteral("SIP account"), Qt::MatchExactly).first());
    // The surrounding spaces are trimmed, so the registrar comes back as "pbx.example:5060".
    dialog.findChild<QLineEdit *>(QStringLiteral("txtSipRegistrar"))->setText(QStringLiteral(" pbx.example:5060 "));
    dialog.findChild<QLineEdit *>(QStringLiteral("txtSipUser"))->setText(QStringLiteral("201"));
    dialog.findChild<QComboBox *>(QStringLiteral("cboSipTransport"))->setCurrentText(QStringLiteral("TCP"));
    dialog.findChild<QLineEdit *>(QStringLiteral("txtSipDialFormat"))
        ->setText(QStringLiteral("sip:<number>@pbx.example"));

    const DeviceChoice choice = dialog.choice();
    QCOMPARE(choice.kind, DeviceChoice::Sip);
    QCOMPARE(choice.sip.registrar, QStringLiteral("pbx.example:5060"));
    QCOMPARE(choice.sip.authName(), QStringLiteral("201")); // no auth user: the user signs in
    QCOMPARE(choice.sip.requestUri(QStringLiteral("5551234")), QStringLiteral("sip:5551234@pbx.example;transport=tcp"));
    // The password box hides what is typed.
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("txtSipPassword"))->echoMode(), QLineEdit::Password);
}

void TestDeviceChooser::currentSipChoiceIsPreselected()
{
    DeviceChoice current;
    current.kind = DeviceChoice::Sip;
    current.sip.dialFormat = QStringLiteral("sip:<number>@10.0.0.2:5070");
    current.sip.password = QStringLiteral("session-only"); // set: the secret store is not asked
    current.sip.user = QStringLiteral("201");
    // With an empty modem list only the fixed entries remain; the dialog must still open on SIP
    // from the current choice and hand back its dial format and password unchanged.
    DeviceChooserDialog dialog(current, {});
    const DeviceChoice choice = dialog.choice();
    QCOMPARE(choice.kind, DeviceChoice::Sip);
    QCOMPARE(choice.sip.dialFormat, current.sip.dialFormat);
    QCOMPARE(choice.sip.password, current.sip.password);
}

void TestDeviceChooser::tickedModemsAreOneChannelEach()
{
    DeviceChoice current;
    current.kind = DeviceChoice::Modem;
    current.devicePath = QStringLiteral("/dev/ttyACM1");
    DeviceChooserDialog dialog(
        current, {QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyACM1"), QStringLiteral("/dev/ttyACM2")});
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("lstDevices"));
    // item(1) is /dev/ttyACM1, the second modem in the order given, and it starts ticked because
    // it is the current choice's device.
    QCOMPARE(list->item(1)->checkState(), Qt::Checked); // the modem in use stays ticked
    list->item(2)->setCheckState(Qt::Checked);
    // With ACM1 current and ACM2 ticked, the choice opens on ACM1 and lists ACM2 as the only
    // further channel.
    DeviceChoice choice = dialog.choice();
    QCOMPARE(choice.kind, DeviceChoice::Modem);
    QCOMPARE(choice.devicePath, QStringLiteral("/dev/ttyACM1"));
    QCOMPARE(choice.moreModems, QStringList {QStringLiteral("/dev/ttyACM2")});

    // Picking another modem makes it the first channel; the ticked ones follow.
    list->setCurrentRow(0);
    choice = dialog.choice();
    QCOMPARE(choice.devicePath, QStringLiteral("/dev/ttyACM0"));
    // ACM0 becomes the device path. ACM1 is still ticked from the start and ACM2 from the earlier
    // tick, so both follow it in list order.
    QCOMPARE(choice.moreModems, (QStringList {QStringLiteral("/dev/ttyACM1"), QStringLiteral("/dev/ttyACM2")}));
}

void TestDeviceChooser::lineBreakKeepsTheDialogOpen_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::newRow("scenario folder") << "txtScenarios"
                                     << "Simulated line scenarios";
    QTest::newRow("device path") << "txtDevicePath"
                                 << "Modem device path";
    QTest::newRow("SIP registrar") << "txtSipRegistrar"
                                   << "SIP registrar";
    QTest::newRow("SIP user") << "txtSipUser"
                              << "SIP user";
    QTest::newRow("SIP dial format") << "txtSipDialFormat"
                                     << "SIP dial format";
}

// Stored as is, the text after the break would read back as settings of its own.
void TestDeviceChooser::lineBreakKeepsTheDialogOpen()
{
    QFETCH(QString, field);
    QFETCH(QString, label);
    DeviceChooserDialog dialog(DeviceChoice {}, {});
    // The text holds line breaks followed by lines shaped like a settings section and key, so
    // accept must refuse it.
    dialog.findChild<QLineEdit *>(field)->setText(QStringLiteral("x\n[Detection]\nDetector=adaptive"));
    static_cast<QDialog &>(dialog).accept();
    // A QDialog's result starts as Rejected, so this shows accept did not set Accepted; the
    // problem label names the field by its visible label.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(
        dialog.findChild<QLabel *>(QStringLiteral("lbInputProblem"))->text().startsWith(label + " holds a line break"));

    // With a single-line value the same dialog accepts, which shows the first refusal came only
    // from the line break and did not persist.
    dialog.findChild<QLineEdit *>(field)->setText(QStringLiteral("x"));
    static_cast<QDialog &>(dialog).accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestDeviceChooser)
#include "tst_devicechooser.moc"

void TestDeviceChooser::callerIdOfASipAccount_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("international number") << "+15550100" << true;
    // An empty caller ID is accepted and comes back empty.
    QTest::newRow("none: the account's user") << "" << true;
    QTest::newRow("not a number") << "town hall" << false;
    QTest::newRow("a URI") << "5550100@evil.example" << false;
}

// The caller ID comes out of the chooser with the account; one that is no number keeps the
// dialog open and says why.
void TestDeviceChooser::callerIdOfASipAccount()
{
    QFETCH(QString, number);
    QFETCH(bool, accepted);
    DeviceChooserDialog dialog(DeviceChoice {}, {});
    pick(dialog, QStringLiteral("SIP account"));
    dialog.findChild<QLineEdit *>(QStringLiteral("txtCallerId"))->setText(number);
    dialog.findChild<QLineEdit *>(QStringLiteral("txtCallerName"))->setText(QStringLiteral("Town Hall"));
    // The dialog is shown before accept, as it would be when a user presses OK.
    dialog.show();
    static_cast<QDialog &>(dialog).accept();
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    // The problem label is empty exactly when the dialog accepts, and holds the reason when it
    // refuses.
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lbInputProblem"))->text().isEmpty(), accepted);
    if (!accepted)
        return;
    // Only an accepted dialog is read back, and the number and name come out as they were typed.
    QCOMPARE(dialog.choice().callerId, number);
    QCOMPARE(dialog.choice().callerName, QStringLiteral("Town Hall"));
}
