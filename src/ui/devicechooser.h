#pragma once

#include "engine/modemdiscovery.h"

#include <QDialog>
#include <QList>
#include <QString>

class QLineEdit;
class QListWidget;
class QPushButton;

// What the operator picked as the telephony device.
struct DeviceChoice
{
    enum Kind { None, Modem, Simulated };
    Kind kind = None;
    QString path;         // the modem's device path
    QString scenariosDir; // far ends of the simulated line; empty for the built-in ones
};

// Lists the detected voice modems, the simulated line with its scenario folder, and a field
// for a device path typed by hand (pseudo-terminals are not listed by the system). Probing
// is left to the caller, so the dialog opens at once; Refresh asks for a new list.
class DeviceChooser : public QDialog
{
    Q_OBJECT
public:
    explicit DeviceChooser(const DeviceChoice &current, QWidget *parent = nullptr);

    void setDevices(const QList<ModemDeviceInfo> &devices);
    DeviceChoice choice() const;

signals:
    void refreshRequested();

private:
    void addFixedRows();
    void selectCurrent();
    void browseScenarios();
    void updateOk();

    DeviceChoice m_current;
    QListWidget *m_list = nullptr;
    QLineEdit *m_scenarios = nullptr;
    QLineEdit *m_typedPath = nullptr;
    QPushButton *m_ok = nullptr;
};
