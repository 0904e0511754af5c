#pragma once

#include "ui/detectorpanel.h"
#include "ui/diamainui.h"

#include <QMainWindow>
#include <QUrl>

#include <functional>

class HelpViewer;
class PowerOff;
class QAbstractItemModel;

// What the main window is given at start-up instead of reaching for globals.
struct diaMainServices
{
    QString dataFolder;                        // help pages are unpacked here
    QString title;                             // the application title (CallTitle); caption of the window
    QAbstractItemModel *numberModel = nullptr; // shown in lvNumber; may also be set later
    DetectorSettingsAccess settings;           // the twelve detector settings and SaveConfig
    PowerOff *powerOff = nullptr;              // used by ShutDownWindows
    // Hands a file or web address to the desktop; QDesktopServices::openUrl when empty. False
    // when the desktop could not open it (no browser): help then opens in the program.
    std::function<bool(const QUrl &)> openUrl;
    // True while a call task runs: the list's pop-up menu is refused then.
    std::function<bool()> isTaskRunning;
    // Asked before the window closes; false keeps it open. Allowed when empty.
    std::function<bool()> queryClose;
};

// The main window: trace strip, number list, the settings tabs and the status line.
class diaMain : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int twipsPerPixel = 15;
    static constexpr int widthTwips = 11010;
    static constexpr int heightTwips = 8535;
    static QString webSite() { return QStringLiteral("https://voralin.example.org"); }

    explicit diaMain(diaMainServices services, QWidget *parent = nullptr);
    ~diaMain() override;

    const diaMainUi &ui() const { return m_ui; }
    diaMainUi &ui() { return m_ui; }
    void setNumberModel(QAbstractItemModel *model);

    // The status bar's "status" panel; empty (or blank) texts leave it as it is.
    void showMsg(const QString &text);
    QString statusText() const;
    // The status bar's diagnostic-mode marker, shown while the mode is on.
    void showDiagnosticMarker(bool on);

    // The painted caption and frame, when skins are switched on; first of the load step.
    void SelectNewSkin();
    void FillDetectorPanel();
    // Apply (Command16): the boxes' texts into the settings, then SaveConfig.
    void ApplyDetectorPanel();
    // The Help button: unpacks the help pages and opens their index, in the desktop's browser
    // or, when the desktop cannot open it, in the program's own help viewer.
    void OpenHelp();
    HelpViewer *helpViewer() const { return m_helpViewer; }
    // The web-site link.
    void OpenWebSite();
    // Closes the window, then powers the computer off by force; the second step is taken
    // even when the first did not close the window.
    void ShutDownWindows();

signals:
    // Any mouse button released over the number list (before the pop-up menu logic).
    void numberListMouseReleased(Qt::MouseButton button, const QPoint &globalPos);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void numberListReleased(Qt::MouseButton button, const QPoint &globalPos);
    bool openUrl(const QUrl &url);
    void centreOnScreen();

    diaMainServices m_services;
    diaMainUi m_ui;
    HelpViewer *m_helpViewer = nullptr; // made on the first help without a browser
};
