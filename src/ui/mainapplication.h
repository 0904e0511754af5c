#pragma once

#include "ui/devicechoice.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class CallStation;
class SharedCampaignPanel;
class Clock;
class Database;
class PowerOff;
class Prompter;
class NumberListEditor;
class TaskPanel;
class clsConfig;
class diaMain;

// The GUI's composition root: builds the call station and the main window from what start-up
// opened, wires them together and runs the window's load step in its fixed order.
class MainApplication
{
public:
    struct Services
    {
        QString dataFolder;
        clsConfig &config;
        Database &database;
        Prompter &prompter;
        Clock &clock;
        PowerOff *powerOff = nullptr;
        std::function<bool(const QUrl &)> openUrl;     // empty: the desktop's handler
        DeviceChooser deviceChooser;                   // empty: the chooser dialog
        std::function<void(const QString &)> openFile; // exports; empty: the desktop's handler
    };

    explicit MainApplication(Services services);
    ~MainApplication();

    // The window's load step: detector panel, engine and device set-up, saved list.
    void load();
    // Demo set-up: the simulated line, the shipped message and ten numbers, one per built-in
    // far end, when the list is empty.
    void prepareDemo();
    // The History button: the call log window, modal over the main window.
    void openHistory();
    // The Do Not Call tab's Edit button: the Do-Not-Call window, modal over the main window.
    void openDoNotCall();

    diaMain &window() { return *m_window; }
    CallStation &station() { return *m_station; }
    TaskPanel &taskPanel() { return *m_taskPanel; }
    class CampaignPanel &campaignPanel() { return *m_campaignPanel; }
    SharedCampaignPanel &sharedCampaignPanel() { return *m_sharedCampaign; }
    NumberListEditor &editor() { return *m_editor; }
    QString appTitle() const { return m_appTitle; }

private:
    Services m_services;
    QString m_appTitle;
    // Holds the campaign the task may be using, so it goes after the station.
    std::unique_ptr<SharedCampaignPanel> m_sharedCampaign;
    std::unique_ptr<CallStation> m_station;
    std::unique_ptr<diaMain> m_window;
    std::unique_ptr<TaskPanel> m_taskPanel;
    std::unique_ptr<class CampaignPanel> m_campaignPanel;
    std::unique_ptr<NumberListEditor> m_editor;
};
