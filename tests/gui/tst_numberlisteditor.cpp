/*
 * Builds a diaMain window and a NumberListEditor over one NumberListModel, with every outside
 * service scripted: prompts answered from queues, a recording progress view, a fixed clock, a file
 * opener that only notes paths, and a Do-Not-Call lookup driven by two fields. Each test makes a
 * Fixture, sets its state (rows, selection, taskRunning, queued answers, cancel point), presses a
 * button, fires a menu action or calls an editor method, then checks the rows, the status bar
 * text, the prompts recorded and the calls made to the services. A QAbstractItemModelTester
 * watches the model throughout, so an inconsistent model signal fails the test in progress.
 */
#include "numbers/exportfile.h"
#include "numbers/numberimport.h"
#include "numbers/numberlistmodel.h"
#include "support/testsupport.h"
#include "ui/diamain.h"
#include "ui/numberlisteditor.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// Every caption the editor shows is compared against this text, as is the window's title.
const QString title = QStringLiteral("Tarvo");

// Also keeps the default text of each input box, which the edit prompt fills in.
class RecordingPrompter : public ScriptedPrompter
{
public:
    // Notes the default text before passing on to the scripted answer, so a test can check what
    // the edit prompt offered.
    std::optional<QString> inputText(const QString &prompt, const QString &caption, const QString &defaultText) override
    {
        inputDefaults.append(defaultText);
        return ScriptedPrompter::inputText(prompt, caption, defaultText);
    }
    QStringList inputDefaults;
};

// Answers progress without a dialog; cancels on the given call and notes the pointer shape.
class ScriptedProgress : public ImportProgressView
{
public:
    // The counters are pointers into the Fixture, so they still hold their values after the editor
    // has discarded its progress view.
    ScriptedProgress(int *calls, int cancelOnCall, QList<Qt::CursorShape> *cursors)
        : m_calls(calls)
        , m_cancelOnCall(cancelOnCall)
        , m_cursors(cursors)
    {}
    // Notes the override cursor in force, Arrow when there is none, then counts the call; it
    // returns false only on the call whose number equals m_cancelOnCall. With 2, the first call
    // returns true and the second false; with 0 the count starts at 1 after the increment, so no
    // call matches.
    bool update(qint64, qint64) override
    {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        m_cursors->append(cursor ? cursor->shape() : Qt::ArrowCursor);
        return ++*m_calls != m_cancelOnCall;
    }

private:
    int *m_calls;
    int m_cancelOnCall;
    QList<Qt::CursorShape> *m_cursors;
};

// Members are destroyed in reverse order, so the editor and then the window go before the model
// they point at, and the tester goes before the model it watches.
struct Fixture
{
    TempDataFolder folder;
    NumberListModel model;
    // The QtTest mode turns any model inconsistency into a failure of the current test.
    QAbstractItemModelTester tester {&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    RecordingPrompter prompter;
    bool taskRunning = false;
    // Counts calls to enableDiagnostics; the hidden code raises it by one.
    int diagnosticsOn = 0;
    QStringList doNotCall;            // stripped numbers on the Do-Not-Call list
    bool doNotCallUnreadable = false; // the list cannot be read
    // Paths handed to openFile, one per export.
    QStringList opened;
    int progressCalls = 0;
    int cancelOnCall = 0; // 0: never
    QList<Qt::CursorShape> cursorsSeen;
    // Fixed time returned by services.now, from which an export's file name is built.
    QDateTime now {QDate(2024, 1, 31), QTime(14, 23, 5)};
    std::unique_ptr<diaMain> window;
    std::unique_ptr<NumberListEditor> editor;

    Fixture()
    {
        diaMainServices windowServices;
        windowServices.dataFolder = folder.path();
        windowServices.title = title;
        windowServices.numberModel = &model;
        // The lambdas read taskRunning when they are called, so a test can flip it after
        // construction and both the window and the editor see the change.
        windowServices.isTaskRunning = [this] { return taskRunning; };
        windowServices.openUrl = [](const QUrl &) { return true; };
        window = std::make_unique<diaMain>(std::move(windowServices));

        NumberListEditorServices services;
        services.title = title;
        services.dataFolder = folder.path();
        services.taskRunning = [this] { return taskRunning; };
        services.enableDiagnostics = [this] { ++diagnosticsOn; };
        // When the list is unreadable the lookup sets the error text and returns no answer;
        // otherwise it answers whether the number is in doNotCall.
        services.isOnDoNotCall = [this](const QString &number, QString *error) -> std::optional<bool> {
            if (doNotCallUnreadable) {
                *error = QStringLiteral("no such table: persons");
                return std::nullopt;
            }
            return doNotCall.contains(number);
        };
        services.now = [this] { return now; };
        services.openFile = [this](const QString &path) { opened.append(path); };
        // A fresh view is made for each import, but all of them share the fixture's counters and
        // cancel point; the parent widget is ignored.
        services.progressFactory = [this](QWidget *) {
            return std::make_unique<ScriptedProgress>(&progressCalls, cancelOnCall, &cursorsSeen);
        };
        // The editor is given the window, the model and the prompter by reference and attaches to
        // the window's controls.
        editor = std::make_unique<NumberListEditor>(*window, model, prompter, std::move(services));
    }

    const diaMainUi &ui() const { return window->ui(); }

    // Model positions are 1-based, so the loop runs from 1 to rowCount and the list comes out in
    // row order.
    QStringList numbers() const
    {
        QStringList list;
        for (int pos = 1; pos <= model.rowCount(); ++pos)
            list << model.number(pos);
        return list;
    }

    // Positions are 1-based and become row indexes at pos - 1; the first position listed becomes
    // the current row without changing the selection, so {3, 1} selects two rows with row 3
    // current.
    void select(const QList<int> &positions)
    {
        QItemSelectionModel *selection = ui().lvNumber->selectionModel();
        selection->clear();
        for (int pos : positions)
            selection->select(model.index(pos - 1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (!positions.isEmpty())
            selection->setCurrentIndex(model.index(positions.first() - 1, 0), QItemSelectionModel::NoUpdate);
    }

    // The kind of each prompt, in the order they were shown.
    QList<ScriptedPrompter::Shown::Kind> kinds() const
    {
        QList<ScriptedPrompter::Shown::Kind> list;
        for (const auto &s : prompter.shown)
            list << s.kind;
        return list;
    }

    // Every box of the editor carries the application title.
    bool captionsAreTitle() const
    {
        for (const auto &s : prompter.shown)
            if (s.kind != ScriptedPrompter::Shown::OpenFile && s.caption != title)
                return false;
        return true;
    }
};

// An unreadable file gives a marker text instead of empty bytes, so a missing export cannot pass
// for an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns an empty string if the file cannot be opened or is written short, else the path, so it
// can be queued inline as a file answer.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Holds quotes, a percent sign, a semicolon and a tab; the add, import and export tests check it
// passes through unchanged.
const QString quirky = QStringLiteral("55'5%;\"1\t2");

} // namespace

class TestNumberListEditor : public QObject
{
    Q_OBJECT
private slots:
    // Test mode sends QStandardPaths lookups to test locations, leaving the user's own folders
    // alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The text is split at the first space only: the number is what comes before it, the count
    // word is the next word after any further spaces, and "0" stands in when there is none. Tabs
    // do not split, so " 5551234" gives an empty number and count word "5551234". isCountWord
    // accepts signed decimals such as "+.5" but not letters or exponents.
    void splitNumberInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("countWord");
        QTest::addColumn<bool>("passes");
        QTest::newRow("number alone") << "5551234"
                                      << "5551234"
                                      << "0" << true;
        QTest::newRow("count word") << "5551234 7"
                                    << "5551234"
                                    << "7" << true;
        QTest::newRow("words after the count ignored") << "5551234 7 and more"
                                                       << "5551234"
                                                       << "7" << true;
        QTest::newRow("blanks after the number") << "5551234   "
                                                 << "5551234"
                                                 << "0" << true;
        QTest::newRow("blanks around the count") << "5551234    7  x"
                                                 << "5551234"
                                                 << "7" << true;
        QTest::newRow("signed decimal count") << "5551234 -1.5"
                                              << "5551234"
                                              << "-1.5" << true;
        QTest::newRow("fraction without integer part") << "5551234 +.5"
                                                       << "5551234"
                                                       << "+.5" << true;
        QTest::newRow("letters") << "5551234 x"
                                 << "5551234"
                                 << "x" << false;
        QTest::newRow("exponent is not a plain number") << "5551234 1e5"
                                                        << "5551234"
                                                        << "1e5" << false;
        QTest::newRow("split at the very first blank") << " 5551234"
                                                       << ""
                                                       << "5551234" << true;
        QTest::newRow("tabs are not blanks") << "\t555\t1234\t"
                                             << "\t555\t1234\t"
                                             << "0" << true;
        QTest::newRow("quotes, percent, semicolon kept") << quirky << quirky << "0" << true;
    }

    void splitNumberInput()
    {
        QFETCH(QString, typed);
        QFETCH(QString, number);
        QFETCH(QString, countWord);
        QFETCH(bool, passes);
        // Static, so the splitting rules are checked with no window or model.
        const auto split = NumberListEditor::SplitNumberInput(typed);
        QCOMPARE(split.number, number);
        QCOMPARE(split.countWord, countWord);
        QCOMPARE(NumberListEditor::isCountWord(split.countWord), passes);
    }

    // Answers to the add prompt against a list of imported rows. Only the number part is kept,
    // "5551234 7 extra" adding just "5551234"; a bad count word shows an error box; a duplicate
    // writes "<number>already exist!" to the status bar; cancel and an empty answer add nothing;
    // the hidden code adds nothing and counts one diagnostics call; a task running does not block
    // adding.
    void addNumber_data()
    {
        QTest::addColumn<QStringList>("before"); // imported rows (no key)
        QTest::addColumn<QVariant>("answer");    // a QString, or invalid for Cancel
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("messages"); // message boxes after the prompt
        QTest::addColumn<int>("diagnostics");
        const QStringList none;
        const QVariant cancel;
        QTest::newRow("number appended") << none << QVariant("5551234") << false << QStringList {"5551234"} << ""
                                         << none << 0;
        QTest::newRow("count word not kept") << QStringList {"1"} << QVariant("5551234 7 extra") << false
                                             << QStringList {"1", "5551234"} << "" << none << 0;
        QTest::newRow("count word not numeric") << none << QVariant("5551234 x") << false << none << ""
                                                << QStringList {QStringLiteral("Please input number!xis error！")} << 0;
        QTest::newRow("duplicate of an imported row")
            << QStringList {"5551234"} << QVariant("5551234") << false << QStringList {"5551234"}
            << "5551234already exist!" << none << 0;
        QTest::newRow("cancel") << none << cancel << false << none << "" << none << 0;
        QTest::newRow("empty answer") << none << QVariant("") << false << none << "" << none << 0;
        // The trimmed, lower-case name raises the welcome box and adds nothing, while the
        // capitalised spelling in the next row is added as an ordinary number.
        QTest::newRow("product name with blanks welcomes") << none << QVariant("  voralin ") << false << none << ""
                                                           << QStringList {NumberListEditor::welcomeMessage()} << 0;
        QTest::newRow("capitalised name is a number")
            << none << QVariant("Voralin") << false << QStringList {"Voralin"} << "" << none << 0;
        QTest::newRow("hidden code, silently") << none << QVariant("quomb") << false << none << "" << none << 1;
        QTest::newRow("unusual characters kept exactly")
            << none << QVariant(quirky) << false << QStringList {quirky} << "" << none << 0;
        QTest::newRow("allowed while a task runs")
            << none << QVariant("5551234") << true << QStringList {"5551234"} << "" << none << 0;
    }

    void addNumber()
    {
        QFETCH(QStringList, before);
        QFETCH(QVariant, answer);
        QFETCH(bool, running);
        QFETCH(QStringList, after);
        QFETCH(QString, status);
        QFETCH(QStringList, messages);
        QFETCH(int, diagnostics);
        Fixture f;
        f.model.appendRows(before, false, QString());
        f.taskRunning = running;
        // An invalid variant becomes no answer, which the prompter gives back as a cancel.
        f.prompter.inputAnswers.push_back(answer.isValid() ? std::optional(answer.toString()) : std::nullopt);

        QTest::mouseClick(f.ui().cmdAdd, Qt::LeftButton);

        QCOMPARE(f.numbers(), after);
        QCOMPARE(f.window->statusText(), status);
        // The input prompt always comes first; any message boxes listed in the row follow it.
        QCOMPARE(f.prompter.messageTexts(), QStringList {"Please input phone number"} + messages);
        // The add prompt is offered with an empty default text.
        QCOMPARE(f.prompter.inputDefaults, QStringList {QString()});
        QVERIFY(f.captionsAreTitle());
        QCOMPARE(f.diagnosticsOn, diagnostics);
        // A newly added row gets the key "key" plus its number, count "0" and no status; "5551234"
        // gets the key "key5551234".
        if (after.size() > before.size()) { // the new row: key, count "0", no status
            const int pos = after.size();
            QCOMPARE(f.model.key(pos), "key" + after.last());
            QCOMPARE(f.model.count(pos), QStringLiteral("0"));
            QCOMPARE(f.model.status(pos), QString());
        }
    }

    // An accepted edit removes the current row and appends the new number at the end as a fresh
    // row, so editing row 2 of three to "5559999 4" gives 5550001, 5550003, 5559999; this holds
    // even when the text is unchanged. A bad count word or a duplicate puts the old row back in
    // place; with nothing selected no prompt appears; while a task runs only the status bar
    // answers.
    void editNumber_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("shown");
        const QStringList unchanged {"5550001", "5550002", "5550003"};
        const QString prompt = QStringLiteral("Edit phone number");
        QTest::newRow("accepted moves to the end")
            << QList<int> {2} << QVariant("5559999 4") << false << QStringList {"5550001", "5550003", "5559999"} << ""
            << QStringList {prompt};
        QTest::newRow("same text moves to the end")
            << QList<int> {2} << QVariant("5550002") << false << QStringList {"5550001", "5550003", "5550002"} << ""
            << QStringList {prompt};
        QTest::newRow("hidden code is a number here")
            << QList<int> {2} << QVariant("quomb") << false << QStringList {"5550001", "5550003", "quomb"} << ""
            << QStringList {prompt};
        QTest::newRow("current of several selected")
            << QList<int> {3, 1} << QVariant("7") << false << QStringList {"5550001", "5550002", "7"} << ""
            << QStringList {prompt};
        QTest::newRow("bad count word restores the row")
            << QList<int> {2} << QVariant("5559999 x") << false << unchanged << ""
            << QStringList {prompt, QStringLiteral("Please input number!xis error！")};
        QTest::newRow("duplicate restores the row") << QList<int> {2} << QVariant("5550003") << false << unchanged
                                                    << "5550003aleady exist!" << QStringList {prompt};
        QTest::newRow("cancel") << QList<int> {2} << QVariant() << false << unchanged << "" << QStringList {prompt};
        QTest::newRow("nothing selected")
            << QList<int> {} << QVariant("1") << false << unchanged << "" << QStringList {};
        QTest::newRow("refused while a task runs")
            << QList<int> {2} << QVariant("1") << true << unchanged
            << QStringLiteral("Task is running, please stop if befor close！") << QStringList {};
    }

    void editNumber()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QVariant, answer);
        QFETCH(bool, running);
        QFETCH(QStringList, after);
        QFETCH(QString, status);
        QFETCH(QStringList, shown);
        Fixture f;
        // Row 2 starts with count "3" and status "Connected" and is marked answered; the untouched
        // check below expects count "4" from these steps, with no key.
        f.model.insertRowAt(1, "5550001", true, "0");
        f.model.insertRowAt(2, "5550002", false, "3", "Connected");
        f.model.insertRowAt(3, "5550003", true, "1", "Busy");
        f.model.MarkAnswered(2);
        f.select(selected);
        f.taskRunning = running;
        f.prompter.inputAnswers.push_back(answer.isValid() ? std::optional(answer.toString()) : std::nullopt);
        // The edit prompt is expected to offer the current row's number, which select() made the
        // first listed position.
        const QString selectedText = selected.isEmpty() ? QString() : f.model.number(selected.first());

        QTest::mouseClick(f.ui().cmdEdit, Qt::LeftButton);

        QCOMPARE(f.numbers(), after);
        QCOMPARE(f.window->statusText(), status);
        QCOMPARE(f.prompter.messageTexts(), shown);
        QVERIFY(f.captionsAreTitle());
        if (!shown.isEmpty())
            QCOMPARE(f.prompter.inputDefaults, QStringList {selectedText});
        // Looked up by number because an accepted edit moves the row to the end.
        const int edited = f.model.findNumber(after.last());
        // Any change to the list means the edited number now sits in a row like a newly added one,
        // with its answered mark gone.
        if (after != QStringList {"5550001", "5550002", "5550003"}) { // the new row is like an added one
            QCOMPARE(f.model.key(edited), "key" + after.last());
            QCOMPARE(f.model.count(edited), QStringLiteral("0"));
            QCOMPARE(f.model.status(edited), QString());
            QVERIFY(!f.model.isAnswered(edited));
        } else { // nothing of the untouched row is lost
            QCOMPARE(f.model.count(2), QStringLiteral("4"));
            QCOMPARE(f.model.status(2), QStringLiteral("Connected"));
            QVERIFY(f.model.isAnswered(2));
            QCOMPARE(f.model.key(2), QString());
        }
    }

    // One Yes/No question covers any number of selected rows; No keeps them all; with nothing
    // selected no question is asked and, even while a task runs, no status is written; with a
    // selection while running only the status bar answers.
    void deleteNumbers_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("questions");
        const QStringList all {"a", "b", "c", "d"};
        QTest::newRow("one question for three rows")
            << QList<int> {1, 4, 2} << true << false << QStringList {"c"} << "" << 1;
        QTest::newRow("no keeps them") << QList<int> {1, 2, 4} << false << false << all << "" << 1;
        QTest::newRow("nothing selected") << QList<int> {} << true << false << all << "" << 0;
        QTest::newRow("nothing selected while running") << QList<int> {} << true << true << all << "" << 0;
        QTest::newRow("refused while a task runs")
            << QList<int> {2} << true << true << all << QStringLiteral("Task is running, please stop if before close！")
            << 0;
    }

    void deleteNumbers()
    {
        QFETCH(QList<int>, selected);
        QFETCH(bool, yes);
        QFETCH(bool, running);
        QFETCH(QStringList, after);
        QFETCH(QString, status);
        QFETCH(int, questions);
        Fixture f;
        // Four rows a to d are appended with the flag set and count "0".
        f.model.appendRows({"a", "b", "c", "d"}, true, "0");
        f.select(selected);
        f.taskRunning = running;
        f.prompter.yesNoAnswers.push_back(yes);

        QTest::mouseClick(f.ui().cmdDelete, Qt::LeftButton);

        QCOMPARE(f.numbers(), after);
        QCOMPARE(f.window->statusText(), status);
        QCOMPARE(f.prompter.shown.size(), questions);
        if (questions) {
            QCOMPARE(f.prompter.lastText(), QStringLiteral("Are you sure?"));
            QCOMPARE(f.prompter.shown.last().kind, ScriptedPrompter::Shown::YesNo);
        }
        QVERIFY(f.captionsAreTitle());
        // Deleted keys are free again.
        if (after.size() < 4) {
            f.prompter.inputAnswers.push_back(QStringLiteral("a"));
            f.editor->AddNumber();
            QCOMPARE(f.numbers().last(), QStringLiteral("a"));
        }
    }

    // The pop-up entries and the buttons reach the same operations, with the same guards.
    void controlsReachOperations_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("firstShown");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("exports");
        const QString busy = QStringLiteral("Task is running, please stop if befor close！");
        // The delete guard's status text differs from the edit guard's, so each is kept exactly as
        // compared.
        const QString busyDelete = QStringLiteral("Task is running, please stop if before close！");
        const QString pick = QStringLiteral("Select phone number list file:");
        QTest::newRow("mnuAdd") << "mnuAdd" << false << "Please input phone number"
                                << "" << 0;
        QTest::newRow("mnuEdit") << "mnuEdit" << false << "Edit phone number"
                                 << "" << 0;
        QTest::newRow("mnuEdit while running") << "mnuEdit" << true << "" << busy << 0;
        QTest::newRow("mnuDelete") << "mnuDelete" << false << "Are you sure?"
                                   << "" << 0;
        QTest::newRow("mnuDelete while running") << "mnuDelete" << true << "" << busyDelete << 0;
        QTest::newRow("mnuImport") << "mnuImport" << false << pick << "" << 0;
        QTest::newRow("cmdImport while running") << "cmdImport" << true << pick << "" << 0;
        QTest::newRow("mnuExport") << "mnuExport" << false << ""
                                   << "" << 1;
        QTest::newRow("cmdExport while running") << "cmdExport" << true << ""
                                                 << "" << 1;
    }

    void controlsReachOperations()
    {
        QFETCH(QString, control);
        QFETCH(bool, running);
        QFETCH(QString, firstShown);
        QFETCH(QString, status);
        QFETCH(int, exports);
        Fixture f;
        f.model.appendRows({"5551234"}, true, "0");
        f.select({1});
        f.taskRunning = running;
        // The name is looked up as an action first, then as a button; if neither exists the test
        // fails, naming the control.
        if (auto *action = f.window->findChild<QAction *>(control))
            action->trigger();
        else if (auto *button = f.window->findChild<QPushButton *>(control))
            QTest::mouseClick(button, Qt::LeftButton);
        else
            QFAIL(qPrintable(control));
        // An empty expected text means no prompt at all was shown.
        QCOMPARE(f.prompter.shown.isEmpty() ? QString() : f.prompter.shown.first().text, firstShown);
        QCOMPARE(f.window->statusText(), status);
        QCOMPARE(f.opened.size(), exports);
    }

    void popupRefusedWhileTaskRuns()
    {
        Fixture f;
        // The window must be shown and exposed for mouse events on the list's viewport to arrive.
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.taskRunning = true;
        // While a task runs, even a left-button release on the list reports the refusal and leaves
        // the pop-up hidden.
        QTest::mouseRelease(f.ui().lvNumber->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(f.window->statusText(), QStringLiteral("Task is running, the operation is canneled！"));
        QVERIFY(!f.ui().mnuList->isVisible());
        f.taskRunning = false; // paused
        QTest::mouseRelease(f.ui().lvNumber->viewport(), Qt::RightButton, {}, QPoint(10, 10));
        // The pop-up may appear only after events are processed, so the check is retried; it is
        // then hidden so no pop-up outlives the test.
        QTRY_VERIFY(f.ui().mnuList->isVisible());
        f.ui().mnuList->hide();
    }

    // Text files are split at CR LF, LF or lone CR with nothing trimmed, and empty and repeated
    // lines are kept; the spreadsheet fixtures give the same five entries, blanks and "2.5"
    // included. "%1" as the error means the message must contain the path plus more than 12
    // further characters. Text content under an upper-case workbook extension still fails as a
    // workbook.
    void importFile_data()
    {
        QTest::addColumn<QString>("file"); // a fixture, or a name written with `content`
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("error"); // "%1" stands for the file's path
        const QByteArray fixture;
        const QStringList numbers {"5551234", "13800138000", "13900139000", " 007123 ", "2.5"};
        QTest::newRow("text lines, empty and duplicate kept")
            << "list.txt" << QByteArray("5551234\r\n\r\n5551234\r\n") << QStringList {"5551234", "", "5551234"} << "";
        QTest::newRow("text kept exactly") << "odd.csv" << QByteArray(" 555 \t'%;\"x\rDROP TABLE sendprogress;--\n")
                                           << QStringList {" 555 \t'%;\"x", "DROP TABLE sendprogress;--"} << "";
        QTest::newRow("empty file") << "empty.txt" << QByteArray() << QStringList {} << "";
        QTest::newRow("xls fixture") << "fixtures/numbers.xls" << fixture << numbers << "";
        QTest::newRow("xlsx fixture") << "fixtures/numbers.xlsx" << fixture << numbers << "";
        QTest::newRow("no Sheet1") << "fixtures/nosheet1.xls" << fixture << QStringList {}
                                   << NumberImport::noSheetMessage();
        QTest::newRow("empty cell keeps rows above")
            << "fixtures/emptycell.xlsx" << fixture << QStringList {"5551234"} << NumberImport::emptyCellMessage(3);
        QTest::newRow("not a workbook") << "LIST.XLS" << QByteArray("5551234\r\n") << QStringList {} << "%1";
        QTest::newRow("NUL bytes and mixed line ends kept")
            << "nul.txt" << QByteArray("55\0 12\r\n3\n4\r5", 13)
            << QStringList {QString::fromLatin1("55\0 12", 6), "3", "4", "5"} << "";
        QTest::newRow("truncated workbook")
            << "cut.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << QStringList {} << "%1";
        QTest::newRow("truncated xlsx package")
            << "cut.xlsx" << QByteArray("PK\x03\x04broken") << QStringList {} << "%1";
        QTest::newRow("missing file") << "missing.txt" << QByteArray() << QStringList {} << "%1";
    }

    void importFile()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, added);
        QFETCH(QString, error);
        Fixture f;
        f.model.appendRows({"5550000"}, true, "0");
        // Fixture files are read from the source tree; other names are written into the temporary
        // folder, except missing.txt, which is left absent on purpose.
        QString path = sourcePath("tests/" + file);
        if (!file.startsWith("fixtures/")) {
            path = f.folder.file(file);
            if (file != "missing.txt")
                QVERIFY(!writeFile(path, content).isEmpty());
        }
        f.prompter.fileAnswers.push_back(path);
        // A whole import arrives in one rowsInserted signal, and none when nothing is added.
        QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);

        QTest::mouseClick(f.ui().cmdImport, Qt::LeftButton);

        QCOMPARE(f.numbers(), QStringList {"5550000"} + added);
        QCOMPARE(inserted.size(), added.isEmpty() ? 0 : 1);
        // Row 1 was there before; imported rows after it have no key, count or status.
        for (int pos = 2; pos <= f.model.rowCount(); ++pos) { // imported rows: no key, count or status
            QCOMPARE(f.model.key(pos), QString());
            QCOMPARE(f.model.count(pos), QString());
            QCOMPARE(f.model.status(pos), QString());
        }
        QCOMPARE(f.prompter.shown.first().text, QStringLiteral("Select phone number list file:"));
        if (error.isEmpty()) {
            QCOMPARE(f.prompter.shown.size(), 1);
        } else {
            QCOMPARE(f.prompter.shown.size(), 2);
            const QString shown = f.prompter.lastText();
            if (error == "%1")
                QVERIFY2(shown.contains(path) && shown.size() > path.size() + 12, qPrintable(shown));
            else
                QCOMPARE(shown, error);
            QCOMPARE(f.prompter.shown.last().caption, title);
        }
        // The override cursor is restored after every import, failures included.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // A long file is read in steps with a chance to cancel, yet reaches the list in one insertion.
    void longImport_data()
    {
        QTest::addColumn<int>("cancelOnCall");
        QTest::addColumn<bool>("complete");
        QTest::newRow("read to the end") << 0 << true;
        QTest::newRow("cancel keeps rows read so far") << 2 << false;
    }

    void longImport()
    {
        QFETCH(int, cancelOnCall);
        QFETCH(bool, complete);
        Fixture f;
        QByteArray content;
        // Three progress steps' worth of lines guarantees at least two progress calls; row p holds
        // 5550000 + p - 1, so checking the first and last rows shows the order kept and no gap at
        // either end.
        const int lines = int(NumberImport::progressStep) * 3;
        for (int i = 0; i < lines; ++i)
            content += QByteArray::number(5550000 + i) + '\n';
        const QString path = writeFile(f.folder.file("long.txt"), content);
        f.cancelOnCall = cancelOnCall;
        f.prompter.fileAnswers.push_back(path);
        QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);

        f.editor->ImportNumbers();

        QVERIFY(f.progressCalls >= 2);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(f.model.rowCount() == lines, complete);
        // Even a cancelled import keeps at least one step of rows, and the rows all still arrive
        // in one insertion.
        QVERIFY(f.model.rowCount() >= int(NumberImport::progressStep));
        for (int pos : {1, f.model.rowCount()})
            QCOMPARE(f.model.number(pos), QString::number(5550000 + pos - 1));
        QCOMPARE(f.prompter.shown.size(), 1); // a cancel is no error
        // Every progress call happened under the wait cursor.
        QCOMPARE(f.cursorsSeen.count(Qt::WaitCursor), f.cursorsSeen.size());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // The real progress dialog: a short import never waits for it and leaves none behind.
    void defaultProgressDialogOnShortImport()
    {
        // This editor's services set only the title, so it falls back to its own progress view;
        // the short import must finish without leaving a QProgressDialog child behind.
        Fixture f;
        NumberListEditorServices services;
        services.title = title;
        NumberListEditor editor(*f.window, f.model, f.prompter, std::move(services));
        f.prompter.fileAnswers.push_back(writeFile(f.folder.file("short.txt"), "1\n2\n"));
        editor.ImportNumbers();
        QCOMPARE(f.numbers(), QStringList({"1", "2"}));
        QVERIFY(f.window->findChildren<QProgressDialog *>().isEmpty());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void importCancelledFileDialogDoesNothing()
    {
        // No file answer is queued, so the file dialog counts as cancelled: one prompt, no rows,
        // no progress calls.
        Fixture f;
        f.editor->ImportNumbers();
        QCOMPARE(f.model.rowCount(), 0);
        QCOMPARE(f.prompter.shown.size(), 1);
        QCOMPARE(f.progressCalls, 0);
    }

    // The header and each row are tab-separated fields ending in a lone CR: number, count and
    // current result. The row inserted with count "0" and marked answered once is written with
    // count 1; the quirky number's own tab is written as it is; an imported row has empty count
    // and result.
    void exportWritesFileThenOpensIt_data()
    {
        QTest::addColumn<bool>("withRows");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray header("Phone Number\tCount\tCurrent Result\r");
        QTest::newRow("empty list: header alone") << false << header;
        QTest::newRow("rows as they are")
            << true << header + "5551234\t1\tConnected\r" + "55'5%;\"1\t2\t0\t\r" + "imported\t\t\r";
    }

    void exportWritesFileThenOpensIt()
    {
        QFETCH(bool, withRows);
        QFETCH(QByteArray, bytes);
        Fixture f;
        if (withRows) {
            f.model.insertRowAt(1, "5551234", false, "0", "Connected");
            f.model.MarkAnswered(1);
            f.model.appendRows({quirky}, true, "0");
            f.model.appendRows({"imported"}, false, QString());
        }
        QTest::mouseClick(f.ui().cmdExport, Qt::LeftButton);
        // The file goes in the data folder, named from the fixed clock's date and time to the
        // second followed by _log.xls.
        const QString path = QDir(f.folder.path()).filePath("20240131-142305_log.xls");
        QCOMPARE(f.opened, QStringList {path});
        QCOMPARE(readAll(path), bytes);
        QVERIFY(f.prompter.shown.isEmpty());

        // A second export in the same second rewrites the file from scratch.
        f.model.clear();
        f.ui().mnuExport->trigger();
        QCOMPARE(f.opened, QStringList({path, path}));
        QCOMPARE(readAll(path), QByteArray("Phone Number\tCount\tCurrent Result\r"));
    }

    void exportIntoMissingFolderStillOpens()
    {
        Fixture f;
        // The fixture's editor is destroyed first, so only the editor built below is attached to
        // the window.
        f.editor = nullptr;
        NumberListEditorServices services;
        services.title = title;
        services.dataFolder = f.folder.file("gone/deeper");
        services.now = [&f] { return f.now; };
        services.openFile = [&f](const QString &path) { f.opened.append(path); };
        NumberListEditor editor(*f.window, f.model, f.prompter, std::move(services));
        editor.ExportNumbers();
        QCOMPARE(f.opened.size(), 1);
        QVERIFY(f.prompter.shown.isEmpty());
        // The path is still handed to openFile and no message box appears, though the folder does
        // not exist and no file was written.
        QVERIFY(!QFile::exists(f.opened.first()));
    }

    // Tidy list from the list's menu: every kind of bad row in the fixture goes, the kept rows
    // keep their place, count and answered mark under their stripped number, and the report
    // says why rows went. A list the Do-Not-Call list cannot be read for stays as it was.
    void tidyListFromTheMenu_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("tidied") << false;
        QTest::newRow("Do-Not-Call list unreadable") << true;
    }
    void tidyListFromTheMenu()
    {
        QFETCH(bool, unreadable);
        Fixture f;
        // Rows are read with the same importer the Import button uses, so they reach the list as
        // an import would.
        const NumberImportResult fixture = NumberImport::importFile(sourcePath("tests/fixtures/tidy-list.txt"));
        QVERIFY(!fixture.failed());
        f.model.appendRows(fixture.numbers, false, QStringLiteral("0"));
        f.model.MarkAnswered(2);
        // The Do-Not-Call list holds a stripped number, so a row is matched after stripping.
        f.doNotCall = {"5550100003"};
        f.doNotCallUnreadable = unreadable;
        f.ui().mnuTidy->trigger();
        if (unreadable) {
            // With the lookup failing, the rows stay exactly as imported and a Critical box
            // carries the lookup's error text.
            QCOMPARE(f.numbers(), fixture.numbers);
            QCOMPARE(f.prompter.lastText(),
                QString("The Do-Not-Call list cannot be read, the list is left as it was: no such table: persons"));
            QCOMPARE(f.prompter.shown.last().icon, Prompter::Icon::Critical);
            return;
        }
        // Kept rows are stored under their stripped numbers, with a plus sign kept; row 2's
        // answered mark stays with it, and the report counts 3 kept and 8 removed, split by
        // reason.
        QCOMPARE(f.numbers(), (QStringList {"+15550100001", "5550100002", "5550100004"}));
        QVERIFY(f.model.isAnswered(2));
        QVERIFY(!f.model.isAnswered(3));
        QCOMPARE(f.prompter.lastText(), QString("3 kept, 8 removed: 3 duplicates, 4 not numbers, 1 on Do-Not-Call"));
        QCOMPARE(f.prompter.shown.last().icon, Prompter::Icon::Information);
    }

    void tidyListRefusedWhileATaskRuns()
    {
        Fixture f;
        f.model.appendRows({"555-0101", "555-0101"}, false, QString());
        f.taskRunning = true;
        f.ui().mnuTidy->trigger();
        // While a task runs the duplicate rows stay, no box is shown, and only the status bar
        // explains.
        QCOMPARE(f.numbers(), (QStringList {"555-0101", "555-0101"}));
        QVERIFY(f.prompter.shown.isEmpty());
        QCOMPARE(f.window->statusText(), QString("Task is running, the operation is canneled！"));
    }
};

// QTEST_MAIN builds the QApplication the window needs and runs each private slot in turn.
QTEST_MAIN(TestNumberListEditor)
#include "tst_numberlisteditor.moc"
