#include "ui/devicechooserdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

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
};

void TestDeviceChooser::sipAccountFromFields()
{
    DeviceChooserDialog dialog(DeviceChoice {}, {QStringLiteral("/dev/ttyACM0")});
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("lstDevices"));
    list->setCurrentItem(list->findItems(QStringLiteral("SIP account"), Qt::MatchExactly).first());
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
    QCOMPARE(list->item(1)->checkState(), Qt::Checked); // the modem in use stays ticked
    list->item(2)->setCheckState(Qt::Checked);
    DeviceChoice choice = dialog.choice();
    QCOMPARE(choice.kind, DeviceChoice::Modem);
    QCOMPARE(choice.devicePath, QStringLiteral("/dev/ttyACM1"));
    QCOMPARE(choice.moreModems, QStringList {QStringLiteral("/dev/ttyACM2")});

    // Picking another modem makes it the first channel; the ticked ones follow.
    list->setCurrentRow(0);
    choice = dialog.choice();
    QCOMPARE(choice.devicePath, QStringLiteral("/dev/ttyACM0"));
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
    dialog.findChild<QLineEdit *>(field)->setText(QStringLiteral("x\n[Detection]\nDetector=adaptive"));
    static_cast<QDialog &>(dialog).accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(
        dialog.findChild<QLabel *>(QStringLiteral("lbInputProblem"))->text().startsWith(label + " holds a line break"));

    dialog.findChild<QLineEdit *>(field)->setText(QStringLiteral("x"));
    static_cast<QDialog &>(dialog).accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestDeviceChooser)
#include "tst_devicechooser.moc"
