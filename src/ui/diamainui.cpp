/*
 * Creates every widget of the main window and keeps a pointer to each in diaMainUi's public
 * members, so the window and the code driving it reach them by name; most widgets also get an
 * object name matching their member. setupUi stacks the trace strip, the number list and the
 * settings tabs in the central widget and then adds the status bar; each tab comes from its own
 * build function, which fills in that tab's members as it goes. Members are only filled in by
 * setupUi, and every widget is created with a Qt parent, so the window's widget tree owns it
 * rather than diaMainUi.
 */
#include "ui/diamainui.h"

#include "ui/detectorpanel.h"
#include "ui/liveview.h"
#include "ui/tracewidget.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMainWindow>
#include <QVBoxLayout>

namespace {

// Sets the object name and returns the same pointer with its own type, so creating, naming and
// assigning a widget fit in one expression.
template<typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QPushButton *button(const QString &caption, const char *name, QWidget *parent)
{
    return named(new QPushButton(caption, parent), name);
}

// Word wrap lets long explanations wrap inside their grid column instead of widening the
// fixed-size window.
QLabel *wrappedLabel(const QString &text, const char *name, QWidget *parent)
{
    auto *label = named(new QLabel(text, parent), name);
    label->setWordWrap(true);
    return label;
}

// A tab of buttons, each with its one-line explanation to the right, from grid row firstRow on.
QWidget *buttonRows(QWidget *parent, const QList<QPair<QPushButton *, QLabel *>> &rows, int firstRow = 0)
{
    auto *page = new QWidget(parent);
    auto *grid = new QGridLayout(page);
    for (int i = 0; i < rows.size(); ++i) {
        // Button and label are moved from the parent they were created with onto the page, so the
        // page owns them and lays them out.
        rows[i].first->setParent(page);
        rows[i].second->setParent(page);
        // A 90-pixel floor keeps buttons with short captions, such as Stop, from making the button
        // column narrower than that.
        rows[i].first->setMinimumWidth(90);
        grid->addWidget(rows[i].first, firstRow + i, 0);
        grid->addWidget(rows[i].second, firstRow + i, 1);
    }
    // Column 1 takes all spare width, so the explanations widen and wrap while the buttons keep
    // their size.
    grid->setColumnStretch(1, 1);
    // The row after the last button row takes the spare height and pushes the rows to the top;
    // four rows from row 0, for example, fill rows 0 to 3 and row 4 stretches.
    grid->setRowStretch(firstRow + int(rows.size()), 1);
    return page;
}

} // namespace

void diaMainUi::setupUi(QMainWindow *window, const QString &webSite)
{
    auto *central = new QWidget(window);
    auto *layout = new QVBoxLayout(central);

    // Of the three stacked parts only the list gets a stretch factor below, so it takes whatever
    // height the 48-pixel trace strip and the settings frame leave.
    picSig = named(new TraceWidget(central), "picSig");
    picSig->setFixedHeight(48);
    layout->addWidget(picSig);

    fraList = named(new QGroupBox(QStringLiteral("Phone Number List"), central), "fraList");
    lvNumber = named(new QTableView(fraList), "lvNumber");
    lvNumber->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvNumber->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvNumber->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvNumber->verticalHeader()->setVisible(false);
    // Report-style rows of one height: compact, and a million of them lay out at once.
    lvNumber->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height follows the font: a font 16 pixels high gives rows of 20 pixels.
    lvNumber->verticalHeader()->setDefaultSectionSize(lvNumber->fontMetrics().height() + 4);
    lvNumber->setShowGrid(false);
    lvNumber->setAlternatingRowColors(true);
    lvNumber->horizontalHeader()->setStretchLastSection(true);
    (new QVBoxLayout(fraList))->addWidget(lvNumber);
    layout->addWidget(fraList, 1);
    // The menu is created here but not attached to any widget; diaMain pops it up on a
    // right-button release over lvNumber.
    buildListMenu(window);

    fraSetting = named(new QGroupBox(QStringLiteral("Setting"), central), "fraSetting");
    SSTab1 = named(new QTabWidget(fraSetting), "SSTab1");
    SSTab1->addTab(buildTaskTab(SSTab1), QStringLiteral("Step 1 -> "));
    SSTab1->addTab(buildNumberTab(SSTab1), QStringLiteral("Step 2  -> "));
    SSTab1->addTab(buildRunTab(SSTab1), QStringLiteral("Step 3  -> "));
    detectorPanel = named(new DetectorPanel(SSTab1), "detectorPanel");
    // Command16 is not created here: it is the detector panel's own Apply button, and it has to be
    // set before diaMain connects it to ApplyDetectorPanel.
    Command16 = detectorPanel->applyButton();
    SSTab1->addTab(detectorPanel, QStringLiteral("Advanced Setting "));
    SSTab1->addTab(buildDoNotCallTab(SSTab1), QStringLiteral("Do Not Call "));
    SSTab1->addTab(buildAboutTab(SSTab1, webSite), QStringLiteral("About"));
    (new QVBoxLayout(fraSetting))->addWidget(SSTab1);
    layout->addWidget(fraSetting);

    window->setCentralWidget(central);

    staMain = named(new QStatusBar(window), "staMain");
    staMain->setSizeGripEnabled(false);
    // The status label has stretch 1 and fills the bar, while the diagnostic marker is a permanent
    // widget held at the right edge.
    status = named(new QLabel(staMain), "status");
    staMain->addWidget(status, 1);
    diagnosticMarker = named(new QLabel(QStringLiteral("Diagnostic mode"), staMain), "diagnosticMarker");
    diagnosticMarker->setToolTip(QStringLiteral("Every call is recorded and traced into the data folder's diag"));
    staMain->addPermanentWidget(diagnosticMarker);
    // The marker starts hidden and appears only through showDiagnosticMarker.
    diagnosticMarker->hide();
    window->setStatusBar(staMain);
}

void diaMainUi::buildListMenu(QWidget *parent)
{
    mnuList = named(new QMenu(QStringLiteral("List"), parent), "mnuList");
    mnuAdd = named(mnuList->addAction(QStringLiteral("Add")), "mnuAdd");
    mnuEdit = named(mnuList->addAction(QStringLiteral("Edit")), "mnuEdit");
    mnuDelete = named(mnuList->addAction(QStringLiteral("Delete")), "mnuDelete");
    mnuList->addSeparator();
    mnuImport = named(mnuList->addAction(QStringLiteral("Import")), "mnuImport");
    mnuList->addSeparator();
    mnuExport = named(mnuList->addAction(QStringLiteral("Export")), "mnuExport");
    mnuList->addSeparator();
    mnuTidy = named(mnuList->addAction(QStringLiteral("Tidy list")), "mnuTidy");
}

QWidget *diaMainUi::buildTaskTab(QWidget *parent)
{
    auto *page = new QWidget(parent);
    fraTask = named(new QGroupBox(QStringLiteral("Select Wave File, Device and Task Setting"), page), "fraTask");
    auto *grid = new QGridLayout(fraTask);

    txtWave = named(new QLineEdit(fraTask), "txtWave");
    // Read-only, so the wave file path cannot be typed in; only code can change it, as with
    // txtDevice below.
    txtWave->setReadOnly(true);
    cmdWave = button(QStringLiteral("..."), "cmdWave", fraTask);
    cmdWave->setToolTip(QStringLiteral("Select Wave File"));
    txtDevice = named(new QLineEdit(fraTask), "txtDevice");
    txtDevice->setReadOnly(true);
    cmdDevice = button(QStringLiteral("..."), "cmdDevice", fraTask);
    cmdDevice->setToolTip(QStringLiteral("Select Device"));
    for (QPushButton *b : {cmdWave, cmdDevice})
        b->setFixedWidth(32);

    grid->addWidget(named(new QLabel(QStringLiteral("Wave File:"), fraTask), "lbWave"), 0, 0);
    grid->addWidget(txtWave, 0, 1);
    grid->addWidget(cmdWave, 0, 2);
    // The Text button sits in a fourth column that only row 0 uses; the opt-out row below spans
    // all four columns, the other rows three.
    cmdWaveText = button(QStringLiteral("Text..."), "cmdWaveText", fraTask);
    cmdWaveText->setToolTip(QStringLiteral("Make the message from text, spoken by espeak-ng"));
    grid->addWidget(cmdWaveText, 0, 3);
    grid->addWidget(named(new QLabel(QStringLiteral("Device:"), fraTask), "lbDevice"), 1, 0);
    grid->addWidget(txtDevice, 1, 1);
    grid->addWidget(cmdDevice, 1, 2);

    // txtTask starts at 3 and txtTimeOut at 40; both are plain line edits with no validator, so
    // any text can be typed into them.
    txtTask = named(new QLineEdit(QStringLiteral("3"), fraTask), "txtTask");
    txtTimeOut = named(new QLineEdit(QStringLiteral("40"), fraTask), "txtTimeOut");
    txtTimeOut->setToolTip(QStringLiteral("timeout"));
    for (QLineEdit *e : {txtTask, txtTimeOut})
        e->setFixedWidth(48);
    auto *numbers = new QHBoxLayout;
    numbers->addWidget(named(new QLabel(QStringLiteral("Dial"), fraTask), "lbDial"));
    numbers->addWidget(txtTask);
    numbers->addWidget(named(new QLabel(QStringLiteral("Times per phone number"), fraTask), "lbTimes"));
    numbers->addSpacing(24);
    numbers->addWidget(named(new QLabel(QStringLiteral("Dial TimeOut"), fraTask), "lbTimeOut"));
    numbers->addWidget(txtTimeOut);
    numbers->addWidget(named(new QLabel(QStringLiteral("s"), fraTask), "lbSeconds"));
    numbers->addStretch(1);
    grid->addLayout(numbers, 2, 0, 1, 3);

    ckDigit = named(new QCheckBox(QStringLiteral("Gather DTMF digits"), fraTask), "ckDigit");
    ckShutdown = named(new QCheckBox(QStringLiteral("Auto shutdown when task complete"), fraTask), "ckShutdown");
    ckFilter = named(new QCheckBox(QStringLiteral("Call phone number not connected at looping"), fraTask), "ckFilter");
    auto *options = new QGridLayout;
    options->addWidget(ckDigit, 0, 0);
    options->addWidget(ckShutdown, 0, 1);
    options->addWidget(ckFilter, 1, 0, 1, 2);
    cmdCallingHours = button(QStringLiteral("Calling hours and retries..."), "cmdCallingHours", fraTask);
    options->addWidget(cmdCallingHours, 2, 0);
    options->setColumnStretch(2, 1);
    grid->addLayout(options, 3, 0, 1, 3);
    grid->addLayout(buildOptOutRow(fraTask), 4, 0, 1, 4);
    // The path column takes the spare width, so the read-only fields stretch and the buttons
    // beside them stay 32 pixels wide.
    grid->setColumnStretch(1, 1);

    (new QVBoxLayout(page))->addWidget(fraTask);
    return page;
}

QLayout *diaMainUi::buildOptOutRow(QWidget *parent)
{
    cboOptOutKey = named(new QComboBox(parent), "cboOptOutKey");
    // Off is index 0 and the keys follow in order, so "0" is index 1, "*" index 11 and "#" index
    // 12.
    cboOptOutKey->addItem(QStringLiteral("Off"));
    for (const char *key : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"})
        cboOptOutKey->addItem(QLatin1String(key));
    cboOptOutKey->setToolTip(QStringLiteral("The key that puts the called party on the Do-Not-Call list at once"));
    txtOptOutConfirmation = named(new QLineEdit(parent), "txtOptOutConfirmation");
    // The confirmation path is read-only too; its placeholder shows while it is empty, which
    // stands for no confirmation.
    txtOptOutConfirmation->setReadOnly(true);
    txtOptOutConfirmation->setPlaceholderText(QStringLiteral("no confirmation"));
    cmdOptOutConfirmation = button(QStringLiteral("..."), "cmdOptOutConfirmation", parent);
    cmdOptOutConfirmation->setToolTip(
        QStringLiteral("Select the confirmation played after the opt-out key (cancel for none)"));
    cmdOptOutConfirmation->setFixedWidth(32);
    auto *row = new QHBoxLayout;
    row->addWidget(named(new QLabel(QStringLiteral("Opt-out key:"), parent), "lbOptOutKey"));
    row->addWidget(cboOptOutKey);
    row->addSpacing(24);
    row->addWidget(named(new QLabel(QStringLiteral("Confirmation:"), parent), "lbOptOutConfirmation"));
    row->addWidget(txtOptOutConfirmation, 1);
    row->addWidget(cmdOptOutConfirmation);
    return row;
}

QWidget *diaMainUi::buildNumberTab(QWidget *parent)
{
    cmdImport = button(QStringLiteral("Import"), "cmdImport", parent);
    cmdAdd = button(QStringLiteral("Add"), "cmdAdd", parent);
    cmdEdit = button(QStringLiteral("Edit"), "cmdEdit", parent);
    cmdDelete = button(QStringLiteral("Delete"), "cmdDelete", parent);
    return buttonRows(parent,
        {
            {cmdImport,
                wrappedLabel(
                    QStringLiteral("Import phone number list from a text file or a excel file."), "lbImport", parent)},
            {cmdAdd,
                wrappedLabel(QStringLiteral("Add a phone number to call, this phone number will be appear in "
                                            "\"Phone Number List\" above."),
                    "lbAdd", parent)},
            {cmdEdit,
                wrappedLabel(QStringLiteral("Edit one selected phone number in \"Phone Number List\" above."), "lbEdit",
                    parent)},
            {cmdDelete,
                wrappedLabel(QStringLiteral("Delete selected phone numbers in \"Phone Number List\" above."),
                    "lbDelete", parent)},
        });
}

QWidget *diaMainUi::buildRunTab(QWidget *parent)
{
    cmdStart = button(QStringLiteral("Start"), "cmdStart", parent);
    cmdPause = button(QStringLiteral("Pause"), "cmdPause", parent);
    cmdStop = button(QStringLiteral("Stop"), "cmdStop", parent);
    cmdExport = button(QStringLiteral("Export"), "cmdExport", parent);
    cmdHistory = button(QStringLiteral("History"), "cmdHistory", parent);
    // The rows start at grid row 1, leaving row 0 free for the campaign row added below; the five
    // buttons take rows 1 to 5.
    QWidget *page = buttonRows(parent,
        {
            {cmdStart, wrappedLabel(QStringLiteral("Start call task. "), "lbStart", parent)},
            {cmdPause, wrappedLabel(QStringLiteral("Pause call task."), "lbPause", parent)},
            {cmdStop, wrappedLabel(QStringLiteral("Stop call task."), "lbStop", parent)},
            {cmdExport,
                wrappedLabel(QStringLiteral("Export all content in \"Phone Number List\" into a Excel file."),
                    "lbExport", parent)},
            {cmdHistory, wrappedLabel(QStringLiteral("View call History and manage them."), "lbHistory", parent)},
        },
        1);
    // The cast holds because buttonRows always gives its page a QGridLayout.
    auto *grid = static_cast<QGridLayout *>(page->layout());
    // Above Start: the shared campaign Start makes or joins, and this workstation's name in it.
    txtCampaign = named(new QLineEdit(page), "txtCampaign");
    txtCampaign->setPlaceholderText(QStringLiteral("none"));
    txtWorkstation = named(new QLineEdit(page), "txtWorkstation");
    auto *campaign = new QHBoxLayout;
    campaign->addWidget(named(new QLabel(QStringLiteral("Campaign:"), page), "lbCampaign"));
    campaign->addWidget(txtCampaign, 1);
    campaign->addWidget(named(new QLabel(QStringLiteral("as"), page), "lbWorkstation"));
    campaign->addWidget(txtWorkstation, 1);
    // The campaign row spans the button and explanation columns of row 0.
    grid->addLayout(campaign, 0, 0, 1, 2);
    // The live view of a running task stands to the right of the buttons, over their rows: the
    // window keeps its size and the number list above keeps its height.
    liveView = new LiveView(page);
    liveView->setFixedWidth(380);
    // rowCount is read after all rows are in, so the live view spans the campaign row and every
    // button row in column 2.
    grid->addWidget(liveView, 0, 2, grid->rowCount(), 1);
    return page;
}

QWidget *diaMainUi::buildDoNotCallTab(QWidget *parent)
{
    auto *page = new QWidget(parent);
    // The line break inside the text starts a new line in the wrapped label.
    lbDoNotCall = wrappedLabel(
        QStringLiteral("The National Do Not Call Registry gives people a choice about whether to receive "
                       "telemarketing calls at home. That list will be updated every 3 months. Telephone numbers "
                       "will remain on the list for 5 years.\n"
                       "You can use \"Edit\" function manage the Do Not Call List."),
        "lbDoNotCall", page);
    cmdEditDoNotCall = button(QStringLiteral("Edit"), "cmdEditDoNotCall", page);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(lbDoNotCall);
    auto *row = new QHBoxLayout;
    row->addWidget(cmdEditDoNotCall);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

QWidget *diaMainUi::buildAboutTab(QWidget *parent, const QString &webSite)
{
    auto *page = new QWidget(parent);
    lbAbout = wrappedLabel(
        QStringLiteral("Voralin calls a whole list of telephone numbers automatically, one after another, on "
                       "one voice modem line. It listens to each call while it is being set up and tells a "
                       "normal ring-back tone from a colour ring-back tone (music or speech), a busy line, a "
                       "network voice prompt or a rejected call. As soon as the callee answers it plays your "
                       "recorded message, and it can gather the key the callee presses afterwards. Every call "
                       "is written to the call history."),
        "lbAbout", page);
    cmdHelp = button(QStringLiteral("Help"), "cmdHelp", page);
    // The label shows the web-site address and is styled as a link, blue, bold and with a hand
    // cursor; a QLabel has no click signal, so clicks are caught by diaMain's event filter.
    lb = named(new QLabel(webSite, page), "lb");
    QFont linkFont(QStringLiteral("Arial"), 9);
    linkFont.setBold(true);
    lb->setFont(linkFont);
    QPalette pal = lb->palette();
    // Only the palette's window-text colour changes, so the rest of the label's palette follows
    // the window.
    pal.setColor(QPalette::WindowText, Qt::blue);
    lb->setPalette(pal);
    lb->setCursor(Qt::PointingHandCursor);
    lb->setToolTip(webSite);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(lbAbout);
    auto *row = new QHBoxLayout;
    row->addWidget(cmdHelp);
    row->addSpacing(16);
    row->addWidget(lb);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}
