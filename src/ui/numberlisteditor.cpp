/*
 * Carries out the number list's add, edit, delete, tidy, import and export actions, each started
 * from both a button and a menu entry of the main window. The model is changed only after the
 * operator's input passes its checks. number(pos) and removeRowsAt take 1-based positions, while
 * numberAt and the other ...At readers take 0-based rows, so selected view rows are shifted by
 * one. Editing, deleting and tidying are refused while the task runs; adding is not. Imports read
 * the file behind a busy pointer and a delayed progress dialog, then append all numbers in one
 * call.
 */
#include "ui/numberlisteditor.h"

#include "numbers/exportfile.h"
#include "numbers/numberlistmodel.h"
#include "numbers/numbertidy.h"
#include "ui/diamain.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace {

// The operator's "trim" takes blanks only: a tab typed into a number is part of it.
QString trimBlanks(const QString &text)
{
    // Only spaces are removed, so "  123\t " becomes "123\t".
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

// The busy pointer for as long as a file is read; restored on every way out.
class BusyCursor
{
public:
    // Override cursors stack, so each restore in the destructor undoes exactly this one set,
    // including when an exception leaves the scope.
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// A window-modal progress dialog that appears only when reading takes a while.
class DialogImportProgress : public ImportProgressView
{
public:
    explicit DialogImportProgress(QWidget *parent)
        : m_dialog(QStringLiteral("Reading phone numbers..."), QStringLiteral("Cancel"), 0, scale, parent)
    {
        m_dialog.setWindowModality(Qt::WindowModal);
        // The dialog appears only if reading is expected to take longer than half a second.
        m_dialog.setMinimumDuration(500);
        // Reaching the full scale neither hides nor resets the dialog, so its cancel state stays
        // readable until the dialog is destroyed with this object.
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
    }

    bool update(qint64 done, qint64 total) override
    {
        // Progress is mapped to 0 to 1000. For example, 3 of 12 units gives 3 * 1000 / 12 = 250.
        // The clamp holds values above the total at 1000, and a zero total shows 0.
        const int value = total > 0 ? int(std::clamp<qint64>(done * scale / total, 0, scale)) : 0;
        // A modal dialog handles pending events here, which is where Cancel is clicked.
        m_dialog.setValue(value);
        // Returning false reports that Cancel was clicked.
        return !m_dialog.wasCanceled();
    }

private:
    static constexpr int scale = 1000;
    QProgressDialog m_dialog;
};

} // namespace

// The window and the model are held by reference, so both must outlive the editor.
NumberListEditor::NumberListEditor(
    diaMain &window, NumberListModel &model, Prompter &prompter, NumberListEditorServices services, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_model(model)
    , m_prompter(prompter)
    , m_services(std::move(services))
{
    connectControls();
}

NumberListEditor::~NumberListEditor() = default;

void NumberListEditor::connectControls()
{
    const diaMainUi &ui = m_window.ui();
    connect(ui.cmdAdd, &QPushButton::clicked, this, &NumberListEditor::AddNumber);
    connect(ui.mnuAdd, &QAction::triggered, this, &NumberListEditor::AddNumber);
    connect(ui.cmdEdit, &QPushButton::clicked, this, &NumberListEditor::EditNumber);
    connect(ui.mnuEdit, &QAction::triggered, this, &NumberListEditor::EditNumber);
    connect(ui.cmdDelete, &QPushButton::clicked, this, &NumberListEditor::DeleteNumbers);
    connect(ui.mnuDelete, &QAction::triggered, this, &NumberListEditor::DeleteNumbers);
    connect(ui.cmdImport, &QPushButton::clicked, this, &NumberListEditor::ImportNumbers);
    connect(ui.mnuImport, &QAction::triggered, this, &NumberListEditor::ImportNumbers);
    connect(ui.cmdExport, &QPushButton::clicked, this, &NumberListEditor::ExportNumbers);
    connect(ui.mnuExport, &QAction::triggered, this, &NumberListEditor::ExportNumbers);
    connect(ui.mnuTidy, &QAction::triggered, this, &NumberListEditor::TidyList);
}

// For "5551234 3 x", the first space is at 7, so the number is "5551234". The rest "3 x" is cut at
// its own space, giving the count "3". With no space, or only blanks after it, the count stays
// "0".
NumberListEditor::SplitInput NumberListEditor::SplitNumberInput(const QString &typed)
{
    const qsizetype space = typed.indexOf(QLatin1Char(' '));
    if (space < 0)
        return {trimBlanks(typed), QStringLiteral("0")};
    SplitInput split {trimBlanks(typed.left(space + 1)), QStringLiteral("0")};
    const QString rest = trimBlanks(typed.mid(space + 1));
    if (!rest.isEmpty()) {
        const qsizetype next = rest.indexOf(QLatin1Char(' '));
        split.countWord = next < 0 ? rest : trimBlanks(rest.left(next));
    }
    return split;
}

// Accepts an optional sign with digits and an optional fraction, or a bare fraction: "3", "-2",
// "1." and ".5" pass, while "", "1e3" and "abc" fail.
bool NumberListEditor::isCountWord(const QString &word)
{
    static const QRegularExpression numeric(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    return numeric.match(word).hasMatch();
}

QString NumberListEditor::countErrorMessage(const QString &countWord)
{
    return QStringLiteral("Please input number!") + countWord + QStringLiteral("is error！");
}

QString NumberListEditor::welcomeMessage()
{
    return QStringLiteral("Welcome to Voralin! Visit us at %1").arg(diaMain::webSite());
}

QString NumberListEditor::importFilter()
{
    // Workbooks of either kind are read as worksheets, so the workbook entry shows both.
    return QStringLiteral("Text File(*.txt);;Excel File(*.xls *.xlsx)");
}

bool NumberListEditor::taskRunning() const
{
    return m_services.taskRunning && m_services.taskRunning();
}

void NumberListEditor::showMsg(const QString &text)
{
    m_window.showMsg(text);
}

void NumberListEditor::message(const QString &text, Prompter::Icon icon)
{
    m_prompter.message(text, m_services.title, icon);
}

// Returns ascending 1-based positions, or an empty list without a selection model.
QList<int> NumberListEditor::selectedPositions() const
{
    QList<int> positions;
    if (const QItemSelectionModel *selection = m_window.ui().lvNumber->selectionModel()) {
        for (const QModelIndex &index : selection->selectedRows())
            positions.append(index.row() + 1);
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

// The current row wins only if it is selected; otherwise the lowest selected position is used. For
// example, with view rows 2 and 5 selected and the cursor on row 0, the result is 3. With no
// selection the result is 0.
int NumberListEditor::selectedPosition() const
{
    const QItemSelectionModel *selection = m_window.ui().lvNumber->selectionModel();
    if (!selection)
        return 0;
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row()))
        return current.row() + 1;
    const QList<int> positions = selectedPositions();
    return positions.isEmpty() ? 0 : positions.first();
}

// Duplicates are found by a linear scan over the exact number text. ignorePos skips the row being
// edited; 0 skips nothing, because positions start at 1.
bool NumberListEditor::acceptNumber(const QString &typed, int ignorePos, const QString &existsSuffix, QString *number)
{
    const SplitInput split = SplitNumberInput(typed);
    if (!isCountWord(split.countWord)) {
        message(countErrorMessage(split.countWord), Prompter::Icon::Warning);
        return false;
    }
    for (int pos = 1, rows = m_model.rowCount(); pos <= rows; ++pos) {
        if (pos != ignorePos && m_model.number(pos) == split.number) {
            showMsg(split.number + existsSuffix);
            return false;
        }
    }
    *number = split.number;
    return true;
}

void NumberListEditor::AddNumber()
{
    // Adding is allowed while a task runs: the task reaches new rows at the end of its pass.
    const std::optional<QString> answer
        = m_prompter.inputText(QStringLiteral("Please input phone number"), m_services.title);
    if (!answer || answer->isEmpty())
        return;
    const QString trimmed = trimBlanks(*answer);
    // The trimmed answer is checked against both special words before any parsing; neither one
    // adds a row.
    if (trimmed == QLatin1String(welcomeWord)) {
        message(welcomeMessage(), Prompter::Icon::Information);
        return;
    }
    if (trimmed == QLatin1String(diagnosticCode)) {
        if (m_services.enableDiagnostics)
            m_services.enableDiagnostics();
        return;
    }
    QString number;
    // The untrimmed answer is passed, because SplitNumberInput trims each part itself.
    if (acceptNumber(*answer, 0, QStringLiteral("already exist!"), &number))
        m_model.appendRows({number}, true, QStringLiteral("0"));
}

void NumberListEditor::EditNumber()
{
    if (taskRunning()) {
        showMsg(QStringLiteral("Task is running, please stop if befor close！"));
        return;
    }
    const int pos = selectedPosition();
    if (pos == 0)
        return;
    const std::optional<QString> answer
        = m_prompter.inputText(QStringLiteral("Edit phone number"), m_services.title, m_model.number(pos));
    if (!answer || answer->isEmpty())
        return;
    // The old row is compared with nothing and only taken out once the new text passes, so a
    // rejected edit leaves it where it was, count, result and answered mark included.
    QString number;
    if (!acceptNumber(*answer, pos, QStringLiteral("aleady exist!"), &number))
        return;
    // An accepted edit moves the number to the end of the list with count "0". For example,
    // editing position 2 of 5 leaves the number at position 5.
    m_model.removeRowsAt({pos});
    m_model.appendRows({number}, true, QStringLiteral("0"));
}

void NumberListEditor::DeleteNumbers()
{
    const QList<int> positions = selectedPositions();
    if (positions.isEmpty())
        return;
    // The selection is checked first, so with nothing selected no running-task message is shown.
    if (taskRunning()) {
        showMsg(QStringLiteral("Task is running, please stop if before close！"));
        return;
    }
    if (!m_prompter.askYesNo(QStringLiteral("Are you sure?"), m_services.title))
        return;
    m_model.removeRowsAt(positions);
}

void NumberListEditor::TidyList()
{
    if (taskRunning()) {
        showMsg(QStringLiteral("Task is running, the operation is canneled！"));
        return;
    }
    QStringList numbers;
    numbers.reserve(m_model.rowCount());
    for (int row = 0, rows = m_model.rowCount(); row < rows; ++row)
        numbers.append(m_model.numberAt(row));
    QString lookupError;
    const auto &isListed = m_services.isOnDoNotCall;
    // lookupError keeps the text of the last failed lookup. Without a lookup service, every number
    // counts as not listed.
    const NumberTidy::Result result = NumberTidy::tidy(numbers, [&](const QString &number) -> std::optional<bool> {
        return isListed ? isListed(number, &lookupError) : std::optional<bool>(false);
    });
    if (result.failed) {
        // Nothing changed: the list is only rewritten once every number has been judged.
        message(QStringLiteral("The Do-Not-Call list cannot be read, the list is left as it was: ") + lookupError,
            Prompter::Icon::Critical);
        return;
    }
    QList<bool> keep;
    keep.reserve(result.verdicts.size());
    for (const NumberTidy::Verdict verdict : result.verdicts)
        keep.append(verdict == NumberTidy::Verdict::Kept);
    // Each row is kept exactly when its verdict is Kept, so the verdicts must line up with the
    // rows read above.
    m_model.keepRowsRenumbered(keep, result.kept);
    message(result.report(), Prompter::Icon::Information);
}

void NumberListEditor::ImportNumbers()
{
    const QString path = m_prompter.openFileName(QStringLiteral("Select phone number list file:"), importFilter());
    if (path.isEmpty())
        return;
    importFrom(path);
}

void NumberListEditor::importFrom(const QString &path)
{
    NumberImportResult result;
    try {
        // The cursor's scope ends inside the try block, so the pointer is restored before either
        // message box appears.
        const BusyCursor busy;
        result = readWithProgress(path);
    } catch (const std::exception &e) {
        message(QStringLiteral("The file is error:") + QString::fromLocal8Bit(e.what()), Prompter::Icon::Critical);
        return;
    }
    // One insertion for the whole file, however long: the view is told once.
    m_model.appendRows(result.numbers, false, QString());
    if (result.failed())
        message(result.error, Prompter::Icon::Critical);
}

NumberImportResult NumberListEditor::readWithProgress(const QString &path)
{
    // A factory may return null, and then no progress is reported. The view lives until importFile
    // returns.
    std::unique_ptr<ImportProgressView> view = m_services.progressFactory
        ? m_services.progressFactory(&m_window)
        : std::make_unique<DialogImportProgress>(&m_window);
    ImportProgress progress;
    if (view)
        progress = [&view](qint64 done, qint64 total) { return view->update(done, total); };
    return NumberImport::importFile(path, progress);
}

void NumberListEditor::ExportNumbers()
{
    // The injected clock, or else the system time, gives the time the export file is opened for.
    const QDateTime when = m_services.now ? m_services.now() : QDateTime::currentDateTime();
    ExportFile file;
    file.openIn(m_services.dataFolder, when);
    file.writeHeader({QStringLiteral("Phone Number"), QStringLiteral("Count"), QStringLiteral("Current Result")});
    for (int row = 0, rows = m_model.rowCount(); row < rows; ++row)
        file.writeRow({m_model.numberAt(row), m_model.countAt(row), m_model.statusAt(row)});
    // Closed before it is opened, so the opener sees every row written.
    file.close();
    // Nothing is reported: the spreadsheet program showing the file is the feedback, and
    // whatever the desktop says about a file that could not be written is its own.
    if (m_services.openFile)
        m_services.openFile(file.path());
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(file.path()));
}
