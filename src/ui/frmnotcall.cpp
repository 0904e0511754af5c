/*
 * Shows the do-not-call entries (class "psn") as a modal, paged list. m_query loads the rows,
 * ShowPage puts the current page into a PagedListModel and the page label, and the page bar turns
 * pages. The toolbar imports a text file, opens a diaResproperty editor to add or edit one entry,
 * deletes the selected entries, or closes. A successful editor write and a successful import
 * reload the list. Column sorting reorders only the page on screen.
 */
#include "ui/frmnotcall.h"

#include "common/prompter.h"
#include "meta/colproperties.h"
#include "meta/person.h"
#include "storage/database.h"
#include "storage/donotcallimport.h"
#include "ui/diaresproperty.h"
#include "ui/pagebar.h"
#include "ui/pagedlistmodel.h"
#include "ui/skin.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScreen>
#include <QTableView>
#include <QToolBar>

#include <algorithm>

frmNotCall::frmNotCall(Context context, QWidget *parent)
    : QDialog(parent)
    , m_context(std::move(context))
    , m_query(m_context.database->sharedConnection())
{
    setObjectName(QStringLiteral("frmNotCall"));
    setWindowTitle(QStringLiteral("Do Not Call"));
    setModal(true);
    setSizeGripEnabled(true);
    setFont(Skin::simSunFont());
    buildControls();
    // 10035 × 7275 twips, which is 669 × 485 px at 96 dpi.
    resize(twips(10035), twips(7275));

    BuildColumns();
    LoadList();
    SelectNewSkin();
}

frmNotCall::~frmNotCall() = default;

int frmNotCall::twips(int value) const
{
    // Integer twips to pixels at the horizontal logical dpi: 1500 twips are 100 px at 96 dpi.
    return value * logicalDpiX() / 1440;
}

void frmNotCall::buildControls()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("tbToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each action's object name is its key, which toolBarClicked dispatches on.
    const struct
    {
        const char *caption, *key;
    } tools[] = {
        {"Import", "import"},
        {"Add", "add"},
        {"Edit", "edit"},
        {"Delete", "del"},
        {"Exit", "exit"},
    };
    for (const auto &tool : tools) {
        QAction *action = m_toolBar->addAction(QString::fromLatin1(tool.caption));
        const QString key = QString::fromLatin1(tool.key);
        action->setObjectName(key);
        connect(action, &QAction::triggered, this, [this, key] { toolBarClicked(key); });
    }
    m_pageArea = buildPageBar(
        this, {"First", "Pri", "Next", "Last"}, [this](const QString &key) { pageBarClicked(key); }, &m_pageLabel);

    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("lvPerson"));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->horizontalHeader()->setDefaultSectionSize(twips(800));
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, &frmNotCall::columnClicked);
}

void frmNotCall::BuildColumns()
{
    colProperties cols(*m_context.database, m_context.prompter, m_context.clock);
    cols.clsid = QStringLiteral("psn");
    cols.classprosInitialize();
    QStringList keys;
    QStringList captions;
    for (const clsProperty *property : cols.items()) {
        // Password properties and the status column are left out of the list.
        if (property->isPassword() || property->name.trimmed().toLower() == QLatin1String("status"))
            continue;
        keys << property->name;
        captions << property->alias;
    }
    auto *model = new PagedListModel(keys, captions, this);
    m_list->setModel(model);
    // The old model is deleted only after the view has switched to the new one, and the sort is
    // reset to none.
    delete m_model;
    m_model = model;
    m_sort.column = -1;
    m_list->horizontalHeader()->setSortIndicatorShown(false);
}

void frmNotCall::LoadList()
{
    m_query.load();
    ShowPage();
}

QString frmNotCall::pageText(int rows, int pages, int current)
{
    // Row count, page count, page size and current page: 45 rows on 3 pages, showing page 2, read
    // "45/ 3/ <page size>/ 2".
    return QStringLiteral("%1/ %2/ %3/ %4").arg(rows).arg(pages).arg(PersonListQuery::pageSize).arg(current);
}

void frmNotCall::ShowPage()
{
    // The row text is always the entry's id, whatever the first column is called.
    QStringList fields = m_model->keys();
    // Column 0 is read from the "id" field, so text(row, 0), used by edit and delete, is always
    // the entry's id.
    if (!fields.isEmpty())
        fields.first() = QStringLiteral("id");
    m_model->setRecords(m_query.page(), fields);
    applySort();
    m_pageLabel->setText(pageText(m_query.rowCount(), m_query.pageCount(), m_query.currentPage()));
}

void frmNotCall::pageBarClicked(const QString &key)
{
    // A list closed for an import has no rows: the bar waits for the next load.
    if (turnPage(m_query, key))
        ShowPage();
}

void frmNotCall::toolBarClicked(const QString &key)
{
    if (key == QLatin1String("import"))
        ImportDoNotCall();
    else if (key == QLatin1String("add"))
        AddEntry();
    else if (key == QLatin1String("edit"))
        EditEntry();
    else if (key == QLatin1String("del"))
        DeleteEntries();
    else if (key == QLatin1String("exit"))
        close();
}

void frmNotCall::columnClicked(int column)
{
    m_sort.click(column);
    applySort();
}

// Sorting covers the page shown and compares the texts.
void frmNotCall::applySort()
{
    applyPageSort(m_sort, *m_model, *m_list);
}

void frmNotCall::ImportDoNotCall()
{
    const QString path = m_context.prompter->openFileName(
        QStringLiteral("Please select 'Do Not Call' file:"), QStringLiteral("Text File(*.txt)"));
    if (path.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::UpArrowCursor);
    // The query is closed before the file is imported. On failure it stays closed and the rows on
    // screen are left as they were.
    m_query.close();
    const DoNotCallImportResult result = DoNotCallImport::importFile(*m_context.database, path);
    QApplication::restoreOverrideCursor();
    if (result.failed()) {
        // The list keeps what it showed; the page bar waits for the next reload.
        m_context.prompter->message(QStringLiteral("Error:") + result.error, m_context.title);
        return;
    }
    LoadList();
}

void frmNotCall::openEditor(int operation, const QString &caption, const QString &id)
{
    diaResproperty editor(*m_context.database, *m_context.prompter, m_context.clock, this);
    // m_mydia points to the stack editor only while exec() runs.
    m_mydia = &editor;
    // proOkClick arrives before the editor closes, so the list is reloaded while the editor is
    // still open.
    connect(&editor, &diaResproperty::proOkClick, this, &frmNotCall::LoadList);
    editor.inobj().clsid = QStringLiteral("psn");
    editor.inobj().classprosInitialize();
    if (operation == 1)
        editor.inobj().getobj(id);
    editor.setOperation(operation);
    editor.setWindowTitle(caption);
    // The cursor is restored before the modal loop, so no override cursor stays over the editor.
    QApplication::restoreOverrideCursor();
    editor.exec();
    m_mydia = nullptr;
}

void frmNotCall::AddEntry()
{
    openEditor(0, QStringLiteral("Add Do Not Call List"), QString());
}

void frmNotCall::EditEntry()
{
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    const QStringList selected = selectedIds();
    if (selected.isEmpty()) {
        m_context.prompter->message(QStringLiteral("Please select phone number to edit！"), m_context.title);
        return;
    }
    // The focused row when it is selected, else the first selected one.
    const bool focusedSelected = current.isValid() && m_list->selectionModel()->isRowSelected(current.row());
    openEditor(1, QStringLiteral("Edit"), focusedSelected ? m_model->text(current.row(), 0) : selected.first());
}

void frmNotCall::DeleteEntries()
{
    const QStringList ids = selectedIds();
    if (ids.isEmpty()) {
        m_context.prompter->message(QStringLiteral("Please select phone number to delete!"), m_context.title);
        return;
    }
    // Ids are deleted in list order. Answering No skips the deletion but still reloads the list.
    if (m_context.prompter->askYesNo(QStringLiteral("Are you sure？"), m_context.title)) {
        Person person(*m_context.database);
        for (const QString &id : ids) {
            if (!person.Delete(id))
                return; // entries deleted before it stay deleted; the list is not reloaded
        }
    }
    LoadList();
}

// Selected rows' ids in list order, top to bottom.
QStringList frmNotCall::selectedIds() const
{
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList ids;
    for (const QModelIndex &index : rows)
        ids << m_model->text(index.row(), 0);
    return ids;
}

void frmNotCall::SelectNewSkin()
{
    Skin::attach(this, Skin::describe(font(), Skin::Palette::Standard));
}

void frmNotCall::sizeControls()
{
    const QRect area = contentsRect();
    const int toolBarHeight = m_toolBar->sizeHint().height();
    const int pageBarHeight = m_pageArea->sizeHint().height();
    m_toolBar->setGeometry(area.left(), area.top(), area.width(), toolBarHeight);
    // The list is inset 100 twips and sits 50 twips below the toolbar. Its width and height leave
    // 400 and 1100 twips of margin and are held at 0 or more in a small window.
    m_list->setGeometry(area.left() + twips(100), area.top() + toolBarHeight + twips(50),
        std::max(0, area.width() - twips(400)),
        std::max(0, area.height() - toolBarHeight - pageBarHeight - twips(1100)));
    m_pageArea->setGeometry(area.left(), area.bottom() + 1 - pageBarHeight, area.width(), pageBarHeight);
}

void frmNotCall::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    sizeControls();
}

void frmNotCall::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is centred on the screen's available area only on its first show, so later shows
    // keep wherever the user moved it.
    if (m_centred)
        return;
    m_centred = true;
    if (const QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}
