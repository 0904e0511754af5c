/*
 * Builds the main window from the widgets diaMainUi lays out and routes its clicks: the
 * constructor sets up the widgets, fixes the size, attaches the number model, wires Apply and
 * Help, and installs an event filter on the web-site label and on the number list's viewport.
 * Mouse releases there become a web-site visit or the numberListMouseReleased signal, which the
 * window answers itself with the list's pop-up menu. Help, closing, the task check and power-off
 * go through the hooks in diaMainServices, each of which may be left empty.
 */
#include "ui/diamain.h"

#include "app/helpfiles.h"
#include "app/poweroff.h"
#include "ui/helpviewer.h"
#include "ui/skin.h"
#include "ui/tracewidget.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QScreen>

diaMain::diaMain(diaMainServices services, QWidget *parent)
    : QMainWindow(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("diaMain"));
    // A fixed dialog frame: close button only, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // setupUi must run first, because every m_ui pointer used below, Command16 included, is
    // created there.
    m_ui.setupUi(this, webSite());
    // Twips become pixels by integer division: 11010 / 15 = 734 wide and 8535 / 15 = 569 high.
    setFixedSize(widthTwips / twipsPerPixel, heightTwips / twipsPerPixel);
    setWindowTitle(m_services.title);
    // Hands the model already held in m_services to lvNumber; with a null model the list shows no
    // rows until setNumberModel is called again.
    setNumberModel(m_services.numberModel);

    connect(m_ui.Command16, &QPushButton::clicked, this, &diaMain::ApplyDetectorPanel);
    connect(m_ui.cmdHelp, &QPushButton::clicked, this, &diaMain::OpenHelp);
    m_ui.lb->installEventFilter(this);
    // The filter goes on the viewport, not the table view, because a table's mouse events are
    // delivered to its viewport.
    m_ui.lvNumber->viewport()->installEventFilter(this);
    // The window answers its own signal, so any other receiver connected to
    // numberListMouseReleased also sees every release, whatever the pop-up logic decides.
    connect(this, &diaMain::numberListMouseReleased, this, &diaMain::numberListReleased);
    centreOnScreen();
}

diaMain::~diaMain() = default;

void diaMain::setNumberModel(QAbstractItemModel *model)
{
    m_services.numberModel = model;
    m_ui.lvNumber->setModel(model);
}

void diaMain::showMsg(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    m_ui.status->setText(text);
}

QString diaMain::statusText() const
{
    return m_ui.status->text();
}

void diaMain::showDiagnosticMarker(bool on)
{
    m_ui.diagnosticMarker->setVisible(on);
}

void diaMain::SelectNewSkin()
{
    Skin::attach(this, Skin::describe(font(), Skin::Palette::Main));
}

void diaMain::FillDetectorPanel()
{
    m_ui.detectorPanel->fill(m_services.settings);
}

void diaMain::ApplyDetectorPanel()
{
    // Nothing is checked or reported here: what was typed is what the detector gets.
    m_ui.detectorPanel->apply(m_services.settings);
}

void diaMain::OpenHelp()
{
    QString error;
    // On failure installHelpFiles returns an empty index and puts its reason in error; a blank
    // reason leaves the status line unchanged, since showMsg ignores blank text.
    const QString index = installHelpFiles(m_services.dataFolder, &error);
    if (index.isEmpty()) {
        showMsg(error);
        return;
    }
    const QUrl page = QUrl::fromLocalFile(index);
    if (openUrl(page))
        return;
    // No browser on this desktop: the same pages in a window of our own.
    if (!m_helpViewer)
        m_helpViewer = new HelpViewer(this);
    // The viewer is made once, parented to this window, and reused for every later help request.
    m_helpViewer->showPage(page);
}

void diaMain::OpenWebSite()
{
    openUrl(QUrl(webSite()));
}

void diaMain::ShutDownWindows()
{
    close();
    if (m_services.powerOff)
        m_services.powerOff->powerOff(true);
}

void diaMain::closeEvent(QCloseEvent *event)
{
    // An empty queryClose hook lets the window close.
    if (m_services.queryClose && !m_services.queryClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

bool diaMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a left-button release opens the web site; over the number list every button is
        // passed on, with its screen position for the menu.
        if (watched == m_ui.lb && mouse->button() == Qt::LeftButton)
            OpenWebSite();
        else if (watched == m_ui.lvNumber->viewport())
            emit numberListMouseReleased(mouse->button(), mouse->globalPosition().toPoint());
    }
    // The event is never consumed here, so the label and the list still handle it themselves.
    return QMainWindow::eventFilter(watched, event);
}

void diaMain::numberListReleased(Qt::MouseButton button, const QPoint &globalPos)
{
    // The running-task check comes before the button check, so while a task runs any release over
    // the list, left clicks included, shows the message and no menu opens. An empty hook counts as
    // no task running.
    if (m_services.isTaskRunning && m_services.isTaskRunning()) {
        showMsg(QStringLiteral("Task is running, the operation is canneled！"));
        return;
    }
    if (button == Qt::RightButton)
        m_ui.mnuList->popup(globalPos);
}

bool diaMain::openUrl(const QUrl &url)
{
    if (m_services.openUrl)
        return m_services.openUrl(url);
    // With no openUrl hook the desktop's own handler is used, and its result decides whether
    // OpenHelp falls back to the built-in viewer.
    return QDesktopServices::openUrl(url);
}

void diaMain::centreOnScreen()
{
    if (QScreen *screen = this->screen()) {
        QRect frame(QPoint(), size());
        // Centres the window's client area within the screen's available geometry, the part not
        // taken by panels or task bars.
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}
