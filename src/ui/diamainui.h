#pragma once

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>

class QMainWindow;
class DetectorPanel;
class LiveView;
class TraceWidget;

// The controls of the main window, built in code. Member names are the controls' names
// (and object names), so the window's behaviour code reads like the operator's view of it.
struct diaMainUi
{
    TraceWidget *picSig = nullptr;

    QGroupBox *fraList = nullptr; // "Phone Number List"
    QTableView *lvNumber = nullptr;
    QMenu *mnuList = nullptr;
    QAction *mnuAdd = nullptr;
    QAction *mnuEdit = nullptr;
    QAction *mnuDelete = nullptr;
    QAction *mnuImport = nullptr;
    QAction *mnuExport = nullptr;
    QAction *mnuTidy = nullptr; // "Tidy list"

    QGroupBox *fraSetting = nullptr; // "Setting"
    QTabWidget *SSTab1 = nullptr;

    // "Step 1 -> ": message file, device and task settings.
    QGroupBox *fraTask = nullptr;
    QLineEdit *txtWave = nullptr;
    QPushButton *cmdWave = nullptr;
    QLineEdit *txtDevice = nullptr;
    QPushButton *cmdDevice = nullptr;
    QPushButton *cmdCallingHours = nullptr;
    QLineEdit *txtTask = nullptr;
    QLineEdit *txtTimeOut = nullptr;
    QCheckBox *ckDigit = nullptr;
    QCheckBox *ckShutdown = nullptr;
    QCheckBox *ckFilter = nullptr;
    QPushButton *cmdWaveText = nullptr;         // a message spoken from text
    class QComboBox *cboOptOutKey = nullptr;    // "Off" or the key
    QLineEdit *txtOptOutConfirmation = nullptr; // the confirmation played after it
    QPushButton *cmdOptOutConfirmation = nullptr;

    // "Step 2  -> ": editing the number list.
    QPushButton *cmdImport = nullptr;
    QPushButton *cmdAdd = nullptr;
    QPushButton *cmdEdit = nullptr;
    QPushButton *cmdDelete = nullptr;

    // "Step 3  -> ": running the task, export, history.
    QLineEdit *txtCampaign = nullptr;    // a shared campaign's name; empty for this list alone
    QLineEdit *txtWorkstation = nullptr; // this workstation's name in it; empty for the default
    QPushButton *cmdStart = nullptr;
    QPushButton *cmdPause = nullptr;
    QPushButton *cmdStop = nullptr;
    QPushButton *cmdExport = nullptr;
    QPushButton *cmdHistory = nullptr;
    LiveView *liveView = nullptr; // the channels, progress and counts of the running task

    // "Advanced Setting ": the detector parameters and Command16 ("Apply").
    DetectorPanel *detectorPanel = nullptr;
    QPushButton *Command16 = nullptr;

    // "Do Not Call ".
    QLabel *lbDoNotCall = nullptr;
    QPushButton *cmdEditDoNotCall = nullptr;

    // "About".
    QLabel *lbAbout = nullptr;
    QPushButton *cmdHelp = nullptr;
    QLabel *lb = nullptr; // the web-site link

    QStatusBar *staMain = nullptr;
    QLabel *status = nullptr; // the status bar's one panel, keyed "status"
    // Shown at the status bar's right end while diagnostic mode records every call.
    QLabel *diagnosticMarker = nullptr;

    void setupUi(QMainWindow *window, const QString &webSite);

private:
    QWidget *buildTaskTab(QWidget *parent);
    // The opt-out key and its confirmation file, under the task's options.
    QLayout *buildOptOutRow(QWidget *parent);
    QWidget *buildNumberTab(QWidget *parent);
    QWidget *buildRunTab(QWidget *parent);
    QWidget *buildDoNotCallTab(QWidget *parent);
    QWidget *buildAboutTab(QWidget *parent, const QString &webSite);
    void buildListMenu(QWidget *parent);
};
