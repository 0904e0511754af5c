#include "ui/devicechooser.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

class TestDeviceChooser : public QObject
{
    Q_OBJECT

private slots:
    void offersUsableDevicesAndTypedPaths();
};

void TestDeviceChooser::offersUsableDevicesAndTypedPaths()
{
    DeviceChooser dialog(DeviceChoice{DeviceChoice::Simulated, {}, QStringLiteral("/srv/far")});
    ModemDeviceInfo modem{"/dev/ttyACM0", "USB Modem", "CX93001-EIS_V0.2002-V92", true, {}};
    ModemDeviceInfo locked{"/dev/ttyACM1", "USB Modem", {}, false, ModemDiscovery::permissionMessage("/dev/ttyACM1")};
    dialog.setDevices({modem, locked});
    auto *list = dialog.findChild<QListWidget *>("lvDevices");
    auto *typed = dialog.findChild<QLineEdit *>("txtDevicePath");
    QVERIFY(list && typed);
    QCOMPARE(list->count(), 4); // two ports, the simulated line, the typed path

    // The current choice is selected again, with its scenario folder.
    QCOMPARE(dialog.choice().kind, DeviceChoice::Simulated);
    QCOMPARE(dialog.choice().scenariosDir, QStringLiteral("/srv/far"));

    // A port this user may not open is shown with the reason but cannot be chosen.
    QVERIFY(list->item(1)->text().contains("dialout"));
    QVERIFY(!(list->item(1)->flags() & Qt::ItemIsEnabled));
    list->setCurrentRow(0);
    QCOMPARE(dialog.choice().kind, DeviceChoice::Modem);
    QCOMPARE(dialog.choice().path, QStringLiteral("/dev/ttyACM0"));

    // A typed pseudo-terminal path becomes the choice; an empty one is no choice at all.
    QTest::keyClicks(typed, "/dev/pts/7");
    QCOMPARE(dialog.choice().path, QStringLiteral("/dev/pts/7"));
    typed->clear();
    QCOMPARE(dialog.choice().kind, DeviceChoice::None);
}

QTEST_MAIN(TestDeviceChooser)
#include "tst_devicechooser.moc"
