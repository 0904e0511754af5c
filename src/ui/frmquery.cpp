/*
 * Shows the call log in a paged, sortable table and lets the user narrow it by an id range and a
 * result word, export it, clear it, open a per-task summary, or copy selected phone numbers into
 * the main window's number list. m_query holds the rows and the current page. Every path that
 * changes them (load, filter, clear, page turn) ends in ShowPage, which refills m_model and
 * reapplies m_sort. The controls are placed by hand in sizecontrols on each resize, using twips
 * scaled to the screen's dots per inch. The Context supplies the database, number list, message
 * boxes and export hooks, and its database pointer must be set before construction.
 */
#include "ui/frmquery.h"

#include "common/clock.h"
#include "common/prompter.h"
#include "numbers/numberlistmodel.h"
#include "storage/database.h"
#include "ui/historysummarydialog.h"
#include "ui/pagebar.h"
#include "ui/pagedlistmodel.h"
#include "ui/skin.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Each key pairs with the caption at the same position, so the two lists must keep the same length
// and order. The keys are also passed to setRecords for every page.
const QStringList columnKeys = {"id", "phonenum", "name", "portnum", "starttime", "endtime", "result"};
const QStringList columnCaptions = {"ID", "PhoneNumber", "Name", "WaveFile", "StartTime", "EndTime", "Result"};
// This is the index of "phonenum" in columnKeys. AddToNumberList reads the number from this column
// and the id from column 0.
constexpr int phoneColumn = 1;

} // namespace

// m_query's initializer reads m_context, which works only because m_context is declared before
// m_query in the class. context.database must not be null.
frmQuery::frmQuery(Context context, QWidget *parent)
    : QDialog(parent)
    , m_context(std::move(context))
    , m_query(m_context.database->sharedConnection())
{
    setObjectName(QStringLiteral("frmQuery"));
    setWindowTitle(QStringLiteral("History"));
    setModal(true);
    setSizeGripEnabled(true);
    // The controls must exist before LoadAllCalls, since ShowPage writes to m_model and
    // m_pageLabel.
    buildControls();
    // The size is 11415 by 6615 twips, which at 96 dots per inch is 761 by 441 pixels.
    resize(twips(11415), twips(6615));

    LoadAllCalls();
    SelectNewSkin();
    // The list is filled after the first load and left with no choice shown.
    FillFilterList();
}

frmQuery::~frmQuery() = default;

int frmQuery::twips(int value) const
{
    // A twip is 1/1440 inch. Multiplying before dividing keeps precision, and the integer division
    // truncates, so twips(2595) at 96 dpi gives 173.
    return value * logicalDpiX() / 1440;
}

void frmQuery::buildControls()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("tbToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const struct
    {
        const char *caption, *key, *tip;
    } tools[] = {
        {"Clear List", "del", "Clear call log"},
        {"View All", "refresh", "View all history"},
        {"Export To Excel", "export", "Export To Excel File"},
        {"Summary", "summary", "Calls by outcome per task, and per hour for one task"},
        {"Exit", "exit", ""},
    };
    // Each lambda keeps its key by value, so the handler sees the key of the action that was
    // clicked. The same key becomes the action's object name.
    for (const auto &tool : tools) {
        QAction *action = m_toolBar->addAction(QString::fromLatin1(tool.caption));
        action->setObjectName(QString::fromLatin1(tool.key));
        action->setToolTip(QString::fromLatin1(tool.tip));
        const QString key = QString::fromLatin1(tool.key);
        connect(action, &QAction::triggered, this, [this, key] { toolBarClicked(key); });
    }

    m_leftPanel = buildLeftPanel();
    // buildPageBar creates the page label and hands it back through the pointer, and ShowPage
    // rewrites it after each change.
    m_pageArea = buildPageBar(
        this, {"Top", "Previous", "Next", "Bottom"}, [this](const QString &key) { pageBarClicked(key); }, &m_pageLabel);

    m_model = new PagedListModel(columnKeys, columnCaptions, this);
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("lvPerson"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->horizontalHeader()->setSortIndicatorShown(false);
    // Header clicks go to columnClicked, which updates m_sort. The view's own sort indicator stays
    // hidden.
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, &frmQuery::columnClicked);
}

QWidget *frmQuery::buildLeftPanel()
{
    auto *panel = new QWidget(this);
    auto *layout = new QVBoxLayout(panel);
    const auto addLabel = [&](const QString &text) { layout->addWidget(new QLabel(text, panel)); };
    addLabel(QStringLiteral("From ID"));
    // The range boxes start at 0 and 1000, and they are only read when a filter is applied.
    m_from = new QLineEdit(QStringLiteral("0"), panel);
    m_from->setObjectName(QStringLiteral("tFrom"));
    layout->addWidget(m_from);
    addLabel(QStringLiteral("To ID"));
    m_to = new QLineEdit(QStringLiteral("1000"), panel);
    m_to->setObjectName(QStringLiteral("tTo"));
    layout->addWidget(m_to);
    addLabel(QStringLiteral("Filter"));
    m_result = new QComboBox(panel);
    m_result->setObjectName(QStringLiteral("cboResult"));
    m_result->setEditable(true);
    // Typed text is never added to the item list; it is used only as the filter word.
    m_result->setInsertPolicy(QComboBox::NoInsert);
    // Return in the typed text applies it; the combo box must not also see the key.
    m_result->lineEdit()->installEventFilter(this);
    // Picking an item applies the filter at once, while typed text waits for Return, which
    // eventFilter handles.
    connect(m_result, &QComboBox::activated, this, [this] { ApplyFilter(); });
    layout->addWidget(m_result);
    m_sendList = new QPushButton(QStringLiteral("Add to Call Phone List"), panel);
    m_sendList->setObjectName(QStringLiteral("cmdSendList"));
    m_sendList->setToolTip(QStringLiteral("Add selected items to \"Phone Number List\""));
    // The button is not auto-default, so Return pressed in the dialog does not add numbers to the
    // list.
    m_sendList->setAutoDefault(false);
    connect(m_sendList, &QPushButton::clicked, this, &frmQuery::AddToNumberList);
    layout->addWidget(m_sendList);
    layout->addStretch(1);
    return panel;
}

void frmQuery::LoadAllCalls()
{
    m_query.loadAll();
    ShowPage();
}

void frmQuery::ApplyFilter()
{
    // The boxes are read as numbers here so that no statement is ever built from their text.
    bool fromOk = false;
    bool toOk = false;
    // toLongLong fails on empty or non-numeric text and on values outside the qint64 range.
    // Trimming first lets surrounding spaces through.
    const qint64 from = m_from->text().trimmed().toLongLong(&fromOk);
    const qint64 to = m_to->text().trimmed().toLongLong(&toOk);
    if (!fromOk || !toOk) {
        m_context.prompter->message(QStringLiteral("Please type whole numbers in 'From ID' and 'To ID'!"),
            m_context.title, Prompter::Icon::Warning);
        (fromOk ? m_to : m_from)->setFocus();
        return;
    }
    const QString choice = m_result->currentText();
    // Both "All" and a blank box send an empty word to the query.
    const QString word = choice == QLatin1String("All") ? QString() : choice;
    // On failure the page and label are left as they were, and the query's own error text is
    // shown.
    if (!m_query.applyFilter(from, to, word)) {
        m_context.prompter->message(m_query.lastError(), m_context.title, Prompter::Icon::Warning);
        return;
    }
    ShowPage();
}

void frmQuery::ShowPage()
{
    // Sorting is reapplied to every new page, so paging, filtering or clearing keeps the column
    // order the user picked.
    m_model->setRecords(m_query.page(), columnKeys);
    applySort();
    // An empty result shows only the record count, without page figures.
    if (m_query.rowCount() == 0) {
        m_pageLabel->setText(QStringLiteral("Records:0"));
        return;
    }
    m_pageLabel->setText(QStringLiteral("Records:%1, Pages:%2, Per Page: %3, Current: %4")
                             .arg(m_query.rowCount())
                             .arg(m_query.pageCount())
                             .arg(CallLogQuery::pageSize)
                             .arg(m_query.currentPage()));
}

void frmQuery::pageBarClicked(const QString &key)
{
    // turnPage reports whether anything changed, and the table is redrawn only then.
    if (turnPage(m_query, key))
        ShowPage();
}

void frmQuery::toolBarClicked(const QString &key)
{
    // A key that matches none of these is ignored.
    if (key == QLatin1String("refresh"))
        LoadAllCalls();
    else if (key == QLatin1String("del"))
        ClearCallLog();
    else if (key == QLatin1String("export"))
        ExportCalls();
    else if (key == QLatin1String("summary"))
        OpenSummary();
    else if (key == QLatin1String("exit"))
        close();
}

void frmQuery::columnClicked(int column)
{
    // m_sort remembers the last column and direction between clicks.
    m_sort.click(column);
    applySort();
}

// A page shown after a sort keeps the list's sort order, as the list stays sorted.
void frmQuery::applySort()
{
    applyPageSort(m_sort, *m_model, *m_list);
}

void frmQuery::ClearCallLog()
{
    // Like the rest of this window, the clear asks nothing: "Clear List" empties the log at once.
    m_query.clearCallLog();
    ShowPage();
}

void frmQuery::ExportCalls()
{
    // The wait cursor is restored before any message box, so the warning is not shown under it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ExportResult written = m_query.exportTo(m_context.exportFolder, m_context.clock->currentDateTime());
    QApplication::restoreOverrideCursor();
    if (written.failed()) {
        m_context.prompter->message(written.error, m_context.title, Prompter::Icon::Warning);
        return;
    }
    // Opening the written file is optional; without an openFile hook the export is still written.
    if (m_context.openFile)
        m_context.openFile(written.path);
}

void frmQuery::OpenSummary()
{
    // The summary gets the same connection, folder, clock and file hook. Its warnings are
    // captioned like this window's.
    HistorySummaryDialog::Context context;
    context.connection = m_context.database->sharedConnection();
    context.exportFolder = m_context.exportFolder;
    context.clock = m_context.clock;
    context.openFile = m_context.openFile;
    context.warn
        = [this](const QString &text) { m_context.prompter->message(text, m_context.title, Prompter::Icon::Warning); };
    // The dialog is built on the stack and run modally, so it and its warn lambda, which points at
    // this window, end before OpenSummary returns.
    HistorySummaryDialog summary(std::move(context), this);
    summary.exec();
}

void frmQuery::AddToNumberList()
{
    QModelIndexList selected = m_list->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        m_context.prompter->message(
            QStringLiteral("Please select items before add them to 'Phone Number List'!"), m_context.title);
        return;
    }
    // Sorting by row adds the numbers in the table's order rather than the order in which the rows
    // were picked.
    std::sort(
        selected.begin(), selected.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    // One pass over a list that may hold a million rows finds which numbers it has already.
    QSet<QString> wanted;
    for (const QModelIndex &index : selected)
        wanted.insert(m_model->text(index.row(), phoneColumn));
    QSet<QString> present;
    NumberListModel &numbers = *m_context.numbers;
    // The scan stops as soon as every wanted number has been found, so the rest of a long list is
    // skipped.
    for (int row = 0; row < numbers.rowCount() && present.size() < wanted.size(); ++row) {
        const QString number = numbers.numberAt(row);
        if (wanted.contains(number))
            present.insert(number);
    }
    QStringList added;
    for (const QModelIndex &index : selected) {
        const QString number = m_model->text(index.row(), phoneColumn);
        if (present.contains(number)) {
            if (m_context.showMsg)
                m_context.showMsg(m_model->text(index.row(), 0) + QStringLiteral("already exists!"));
            continue;
        }
        // Marking the number as present also catches repeats inside the selection. For rows
        // numbered A, A, B where A is new, A and B are added and the second A is reported as
        // existing.
        present.insert(number);
        added << number;
    }
    // This is called even when every number was already present, in which case the list passed is
    // empty.
    numbers.appendRows(added, true, QStringLiteral("0"));
}

void frmQuery::FillFilterList()
{
    m_result->addItems({"All", "Connected", "Gather", "TimeOut", "No Response", "Rejected", "Busy", "Unknown",
        "VoicePrompt", "Machine"});
    // With no index and empty edit text the box shows no choice, which ApplyFilter treats like
    // "All".
    m_result->setCurrentIndex(-1);
    m_result->setEditText(QString());
}

void frmQuery::SelectNewSkin()
{
    Skin::attach(this, Skin::describe(font(), Skin::Palette::Standard));
}

void frmQuery::sizecontrols()
{
    // Inside the contents rectangle, so a painted frame's margins are left free.
    const QRect area = contentsRect();
    const int toolBarHeight = m_toolBar->sizeHint().height();
    const int pageBarHeight = m_pageArea->sizeHint().height();
    const int panelWidth = twips(2595);
    const int top = area.top();
    m_toolBar->setGeometry(area.left(), top, area.width(), toolBarHeight);
    // The panel and the list share one height: the area less both bars and a further 1100 twips,
    // clamped at zero for a very small window.
    const int panelHeight = std::max(0, area.height() - toolBarHeight - pageBarHeight - twips(1100));
    m_leftPanel->setGeometry(area.left(), top + toolBarHeight, panelWidth, panelHeight);
    // The list sits 100 twips right of the panel and 50 twips lower, and its width is the area
    // less the panel and 450 twips.
    m_list->setGeometry(area.left() + panelWidth + twips(100), top + toolBarHeight + twips(50),
        std::max(0, area.width() - panelWidth - twips(450)), panelHeight + twips(100));
    // QRect::bottom() is top + height - 1, so adding one puts the page bar flush with the bottom
    // edge.
    m_pageArea->setGeometry(area.left(), area.bottom() + 1 - pageBarHeight, area.width(), pageBarHeight);
}

void frmQuery::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The base handler runs first, then every control is placed again for the new size.
    sizecontrols();
}

void frmQuery::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The window is centred on the first show only; a later show keeps it wherever the user moved
    // it.
    if (m_centred)
        return;
    m_centred = true;
    if (const QScreen *screen = this->screen()) {
        // The frame geometry includes the window border, so the whole window is centred on the
        // screen's available area.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

bool frmQuery::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses in the filter box's editor are caught; everything else goes to the base
    // class.
    if (watched == m_result->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ApplyFilter();
            // Return and keypad Enter both apply the filter, and the key is consumed here.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
