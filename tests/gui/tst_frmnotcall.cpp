// The Do-Not-Call window over a real database: columns from the metadata, paging, sorting,
// import, add and edit through the property editor, delete, and the engine honouring it.
#include "app/startup.h"
#include "call/callstation.h"
#include "common/clock.h"
#include "lines/simulated/simulatedline.h"
#include "storage/database.h"
#include "support/testsupport.h"
#include "ui/diaresproperty.h"
#include "ui/frmnotcall.h"
#include "ui/pagedlistmodel.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

struct Fixture
{
    TempDataFolder folder;
    // startCore builds the whole core in the folder; db refers into it, so core must be declared
    // before db.
    CoreStartup core = startCore(folder.path());
    Database &db = *core.database;
    ScriptedPrompter prompter;
    VirtualClock clock {QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
    std::unique_ptr<frmNotCall> window;
    // The tester checks the page model's consistency on every change and reports breaches as test
    // failures.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Entries 5550001.. with creation times one second apart, oldest first.
    void addEntries(int count)
    {
        // A recursive CTE counts 1 to count: x 1 gives 5550001 at 00:00:01 and x 61 gives 5550061
        // at 00:01:01, so ids sort like their times. QVERIFY demands that every row was inserted.
        QVERIFY(db.RunSql("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                          "INSERT INTO persons (id, createtime) SELECT printf('555%04d', x), "
                          "printf('2026-01-01 00:%02d:%02d', x / 60, x % 60) FROM c",
                    {count})
            == count);
    }
    frmNotCall &open()
    {
        // The third Context value comes back as the caption of the window's messages, as the
        // import and edit tests check.
        window = std::make_unique<frmNotCall>(frmNotCall::Context {&db, &prompter, "Tarvo", &clock});
        tester = std::make_unique<QAbstractItemModelTester>(
            window->pageModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        return *window;
    }
    QStringList column(int c) const
    {
        QStringList texts;
        for (int r = 0; r < window->pageModel()->rowCount(); ++r)
            texts << window->pageModel()->text(r, c);
        return texts;
    }
    QStringList messages() const
    {
        QStringList texts;
        // Only message boxes are collected; file choices and yes/no questions are left out.
        for (const auto &shown : prompter.shown)
            if (shown.kind == ScriptedPrompter::Shown::Message)
                texts << shown.text;
        return texts;
    }
    QString label() const { return window->pageLabel()->text(); }
    void select(const QList<int> &rows)
    {
        window->list()->clearSelection();
        for (int r : rows)
            window->list()->selectionModel()->select(
                window->pageModel()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    int entries() const
    {
        QSqlQuery q(db.sharedConnection());
        // -1 marks a failed count query, distinct from an empty table.
        return q.exec("SELECT count(*) FROM persons") && q.next() ? q.value(0).toInt() : -1;
    }
    QString file(const QByteArray &text)
    {
        QFile f(folder.file("dnc.txt"));
        // Written as raw bytes, so the CRLF line endings reach the importer unchanged.
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return f.fileName();
    }
    // Runs act on the property editor once the window has opened it modally; a dialog left
    // open afterwards is cancelled so a failing test cannot hang.
    void whenEditorOpens(const std::function<void(diaResproperty &)> &act)
    {
        // A zero-delay timer fires only once an event loop runs, here the modal editor's own loop
        // started inside toolBarClicked; calling act directly would run before the editor exists.
        QTimer::singleShot(0, window.get(), [this, act] {
            diaResproperty *editor = window->mydia();
            QVERIFY(editor);
            act(*editor);
            // reject ends the modal loop, so toolBarClicked returns even when act left the editor
            // open.
            if (editor->isVisible())
                editor->reject();
        });
    }
    static void type(diaResproperty &editor, int row, const QString &text)
    {
        editor.field(row)->setFocus();
        editor.field(row)->setText(text);
    }
};

class TestFrmNotCall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void columnsComeFromTheMetadata()
    {
        Fixture f;
        // A password and a status property never become columns.
        QVERIFY(f.db.RunSql("INSERT INTO classprops (class, prop, name, attr, dataType, length, dispIndex) VALUES "
                            "('psn', 'pin', 'PIN', 64, 'text', 8, 6), ('psn', ' Status ', 'State', 0, 'text', 8, 7)")
            == 2);
        frmNotCall &w = f.open();
        QCOMPARE(w.windowTitle(), QString("Do Not Call"));
        QStringList captions;
        for (int c = 0; c < w.pageModel()->columnCount(); ++c)
            captions << w.pageModel()->headerData(c, Qt::Horizontal).toString();
        // Neither "PIN" nor "State" is a column, though the status prop name carries surrounding
        // spaces.
        QCOMPARE(captions, (QStringList {"Phone Number", "Name", "Remark", "Created", "Creator"}));
        QCOMPARE(w.pageModel()->keys().first(), QString("id"));
        // The label reads total/ pages/ page size/ page index from 0; with no entries it shows 0
        // pages.
        QCOMPARE(f.label(), QString("0/ 0/ 100/ 0"));
    }

    void paging_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QStringList>("keys"); // page bar keys pressed in turn
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("firstShown");
        QTest::addColumn<int>("rowsShown");
        QTest::newRow("250 on the first page") << 250 << QStringList {} << "250/ 3/ 100/ 0"
                                               << "5550001" << 100;
        // 250 entries in pages of 100 make 3 pages; the last, index 2, holds entries 201 to 250.
        QTest::newRow("bottom shows the last 50") << 250 << QStringList {"bottom"} << "250/ 3/ 100/ 2"
                                                  << "5550201" << 50;
        QTest::newRow("next on the last page stays") << 250 << QStringList {"bottom", "next"} << "250/ 3/ 100/ 2"
                                                     << "5550201" << 50;
        QTest::newRow("previous from the second page") << 250 << QStringList {"next", "previous"} << "250/ 3/ 100/ 0"
                                                       << "5550001" << 100;
        // 101 entries need two pages, the second holding only the 101st.
        QTest::newRow("101st entry alone") << 101 << QStringList {"next"} << "101/ 2/ 100/ 1"
                                           << "5550101" << 1;
        QTest::newRow("keys in any case") << 101 << QStringList {"NEXT", "Top"} << "101/ 2/ 100/ 0"
                                          << "5550001" << 100;
        // With no entries there are 0 pages, and the bar keys change nothing.
        QTest::newRow("empty list ignores the bar")
            << 0 << QStringList {"next", "bottom"} << "0/ 0/ 100/ 0" << QString() << 0;
    }

    void paging()
    {
        QFETCH(int, entries);
        QFETCH(QStringList, keys);
        Fixture f;
        if (entries)
            f.addEntries(entries);
        frmNotCall &w = f.open();
        for (const QString &key : keys)
            w.pageBarClicked(key);
        QTEST(f.label(), "label");
        QTEST(w.pageModel()->rowCount(), "rowsShown");
        // value(0) gives an empty string on an empty page, matching the empty firstShown.
        QTEST(f.column(0).value(0), "firstShown");
    }

    void entriesWithoutACreationTimeComeFirst()
    {
        Fixture f;
        f.addEntries(3);
        // A NULL createtime sorts before every stamp in the default oldest-first order.
        QVERIFY(f.db.RunSql("INSERT INTO persons (id, createtime) VALUES ('5559999', NULL)") == 1);
        f.open();
        QCOMPARE(f.column(0), (QStringList {"5559999", "5550001", "5550002", "5550003"}));
    }

    void sortingFlipsAndCoversThePageShown()
    {
        Fixture f;
        f.addEntries(150);
        frmNotCall &w = f.open();
        // The first click sorts ascending, which here matches the insertion order.
        w.columnClicked(0);
        QCOMPARE(f.column(0).first(), QString("5550001"));
        w.columnClicked(0);
        // Descending starts at 5550100, not 5550150: the sort reorders only the hundred rows on
        // the page shown.
        QCOMPARE(f.column(0).first(), QString("5550100"));
        w.pageBarClicked("next"); // the next page keeps the order chosen
        QCOMPARE(f.column(0).first(), QString("5550150"));
        QCOMPARE(f.column(0).last(), QString("5550101"));
        // A real header click must reach the same handling and set the indicator on the clicked
        // section.
        QTest::mouseClick(w.list()->horizontalHeader()->viewport(), Qt::LeftButton, {},
            QPoint(w.list()->horizontalHeader()->sectionViewportPosition(1) + 5, 5));
        QCOMPARE(w.list()->horizontalHeader()->sortIndicatorSection(), 1);
    }

    void importReloadsFromTheFirstPage()
    {
        Fixture f;
        f.addEntries(150);
        frmNotCall &w = f.open();
        w.pageBarClicked("next");
        // The scripted prompter answers the next file dialog with this path; three new ids raise
        // the total from 150 to 153, shown from page 0.
        f.prompter.fileAnswers = {f.file("7770001\r\n7770002\r\n7770003\r\n")};
        w.toolBarClicked("import");
        QCOMPARE(f.prompter.shown.first().kind, ScriptedPrompter::Shown::OpenFile);
        QCOMPARE(f.prompter.shown.first().text, QString("Please select 'Do Not Call' file:"));
        QCOMPARE(f.label(), QString("153/ 2/ 100/ 0"));
        QCOMPARE(f.messages(), QStringList());
        // No override cursor may remain after the import.
        QVERIFY(QApplication::overrideCursor() == nullptr);

        w.toolBarClicked("import"); // a cancelled file choice is no error
        QCOMPARE(f.entries(), 153);
        QCOMPARE(f.messages(), QStringList());
    }

    void importStopsAtARepeatKeepingTheLinesBefore()
    {
        Fixture f;
        f.addEntries(2);
        frmNotCall &w = f.open();
        f.prompter.fileAnswers = {f.file("7770001\r\n5550002\r\n7770003\r\n")};
        w.toolBarClicked("import");
        QCOMPARE(f.messages(), QStringList {"Error:line 2: \"5550002\" is already on the Do Not Call list."});
        QCOMPARE(f.prompter.shown.last().caption, QString("Tarvo"));
        QCOMPARE(f.entries(), 3);
        // Not reloaded: the list shows what it showed, and the page bar waits for a reload.
        QCOMPARE(f.label(), QString("2/ 1/ 100/ 0"));
        w.pageBarClicked("bottom");
        QCOMPARE(f.label(), QString("2/ 1/ 100/ 0"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void addStoresThroughTheEditor()
    {
        Fixture f;
        frmNotCall &w = f.open();
        QString caption;
        f.whenEditorOpens([&](diaResproperty &editor) {
            caption = editor.windowTitle();
            Fixture::type(editor, 1, "5550042");
            editor.okButton()->click();
        });
        // toolBarClicked returns only after the modal editor closes, so the checks below see its
        // outcome.
        w.toolBarClicked("add");
        QCOMPARE(caption, QString("Add Do Not Call List"));
        QCOMPARE(f.column(0), QStringList {"5550042"});
        // Once the dialog closes, the window holds no editor.
        QVERIFY(!w.mydia());

        f.whenEditorOpens([&](diaResproperty &editor) {
            Fixture::type(editor, 1, "5550043");
            editor.cancelButton()->click();
        });
        // Cancel leaves the single entry and the page as they were.
        w.toolBarClicked("add");
        QCOMPARE(f.entries(), 1);
        QCOMPARE(f.label(), QString("1/ 1/ 100/ 0"));
    }

    void editNeedsASelectionAndStoresThroughTheEditor()
    {
        Fixture f;
        f.addEntries(3);
        frmNotCall &w = f.open();
        // Without a selection the window shows a message and opens no editor.
        w.toolBarClicked("edit");
        QCOMPARE(f.messages(), QStringList {"Please select phone number to edit！"});
        QCOMPARE(f.prompter.shown.last().caption, QString("Tarvo"));

        // Row 1 of the page is the second oldest entry, 5550002.
        f.select({1});
        QString caption;
        QString shownId;
        f.whenEditorOpens([&](diaResproperty &editor) {
            caption = editor.windowTitle();
            shownId = editor.field(1)->text();
            Fixture::type(editor, 2, "Ann");
            editor.okButton()->click();
        });
        w.toolBarClicked("edit");
        QCOMPARE(caption, QString("Edit"));
        QCOMPARE(shownId, QString("5550002"));
        // Saving stamps the entry with the current time, so it moves to the end.
        QCOMPARE(f.column(0).last(), QString("5550002"));
        // After the reload the edited entry is last and the only one with a name.
        QCOMPARE(f.column(1), (QStringList {"", "", "Ann"}));
    }

    void deleteAsksAndAlwaysReloads()
    {
        Fixture f;
        f.addEntries(120);
        frmNotCall &w = f.open();
        w.toolBarClicked("del");
        QCOMPARE(f.messages(), QStringList {"Please select phone number to delete!"});

        w.pageBarClicked("next");
        // Rows 0 and 19 of the second page; answering No must leave the table untouched.
        f.select({0, 19});
        f.prompter.yesNoAnswers = {false};
        w.toolBarClicked("del");
        QCOMPARE(f.prompter.shown.last().kind, ScriptedPrompter::Shown::YesNo);
        QCOMPARE(f.prompter.lastText(), QString("Are you sure？"));
        QCOMPARE(f.entries(), 120);
        QCOMPARE(f.label(), QString("120/ 2/ 100/ 0")); // No reloads from the first page too

        // Back on the first page, rows 0 and 2 hold 5550001 and 5550003; deleting them leaves
        // 5550002 and 5550004 at the top.
        f.select({0, 2});
        f.prompter.yesNoAnswers = {true};
        w.toolBarClicked("del");
        QCOMPARE(f.entries(), 118);
        QCOMPARE(f.column(0).mid(0, 2), (QStringList {"5550002", "5550004"}));
    }

    // A class record naming no real table makes the delete fail: nothing is run, no reload.
    void aFailedDeleteStopsWithoutReloading()
    {
        Fixture f;
        f.addEntries(150);
        frmNotCall &w = f.open();
        w.pageBarClicked("next");
        // With this propTable value the delete does not run, so the table and the page stay as
        // they were.
        QVERIFY(f.db.RunSql("UPDATE classes SET propTable = 'persons; DROP TABLE calllog' WHERE id = 'psn'") == 1);
        f.select({0, 1});
        f.prompter.yesNoAnswers = {true};
        w.toolBarClicked("del");
        QCOMPARE(f.entries(), 150);
        // Page index 1 still shown proves no reload happened, and no message is raised.
        QCOMPARE(f.label(), QString("150/ 2/ 100/ 1"));
        QCOMPARE(f.messages(), QStringList());
    }

    void exitCloses()
    {
        Fixture f;
        frmNotCall &w = f.open();
        w.show();
        // Waiting until the window is exposed makes the visibility check after exit meaningful.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.toolBarClicked("exit");
        QVERIFY(!w.isVisible());
    }

    // An entry added in the window while a task runs keeps the engine from dialling it.
    void aRunningTaskSkipsAnAddedNumber()
    {
        Fixture f;
        // The station shares the fixture's clock, config, database and folder, so an entry added
        // in the window is seen by the running task.
        CallStation station(f.clock, *f.core.config, f.db, f.folder.path());
        station.line().useSimulated(QString());
        station.numbers().appendRows({"5550100", "5550101", "5550102"}, false, QString());
        CallTask &task = station.task();
        task.settings().messagePath = sourcePath("resources/demo/message.wav");
        // One try per number means each number is dialled at most once.
        task.settings().triesText = "1";
        QStringList logged;
        connect(&task, &CallTask::callLogged, [&](const QString &n, const QString &) { logged << n; });
        task.StartTask();
        QVERIFY2(task.taskRunning(), qPrintable(f.messages().join('|')));
        // Virtual time advances up to 600 seconds until the first call is logged, so the task is
        // mid-run when the entry is added.
        QVERIFY(f.clock.advanceUntil([&] { return !logged.isEmpty(); }, 600 * 1000));

        frmNotCall &w = f.open();
        f.whenEditorOpens([&](diaResproperty &editor) {
            Fixture::type(editor, 1, "5550102");
            editor.okButton()->click();
        });
        w.toolBarClicked("add");
        // persons was empty before, so the added number is the only entry.
        QCOMPARE(f.entries(), 1);

        QVERIFY(f.clock.advanceUntil([&] { return !task.taskRunning(); }, 3600 * 1000));
        // Only the first two numbers were dialled, and the number list shows the third as Do Not
        // Call.
        QCOMPARE(logged, (QStringList {"5550100", "5550101"}));
        QCOMPARE(station.numbers().status(3), QString("Do Not Call"));
    }
};

QTEST_MAIN(TestFrmNotCall)
#include "tst_frmnotcall.moc"
