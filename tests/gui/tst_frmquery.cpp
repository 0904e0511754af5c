/*
 * Drives the history window through its public slots, its child widgets found by object name and a
 * scripted prompter, checking paging, filtering, copying numbers to the number list, export,
 * clearing, sorting and layout against a throwaway database. Each test fills the calllog table
 * through addCall or addCalls, then opens a fresh window with open(). That window's context sends
 * file opening and status messages into m_opened and m_status, so the tests can compare them
 * afterwards. init builds a new folder, database and number list before every test slot, and
 * cleanup releases them, so no rows or prompts carry over between tests. The clock never moves, so
 * export file names can be predicted.
 */
#include "common/clock.h"
#include "numbers/numberlistmodel.h"
#include "storage/database.h"
#include "support/testsupport.h"
#include "ui/frmquery.h"
#include "ui/pagedlistmodel.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

#include <memory>

class tst_frmQuery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensOnTheWholeLog();
    void pageBar_data();
    void pageBar();
    void emptyLogShowsNoPage();
    void filter_data();
    void filter();
    void boundsMustBeWholeNumbers_data();
    void boundsMustBeWholeNumbers();
    void addToNumberList();
    void addWithoutSelectionRefuses();
    void exportWritesAndOpensTheFile();
    void clearEmptiesTheLogAtOnce();
    void sortOrdersThePageShown();
    void resizeKeepsTheListInside();

private:
    // Inserts count rows with numbers 5551, 5552 and so on. An odd i gets "Ring; Connected" and an
    // even i gets "Busy", so a row's id and the digits after 555 match (id 7 is 5557) and half the
    // rows, rounded down, are Busy.
    void addCalls(int count);
    void addCall(const QString &number, const QString &result);
    // An empty exportFolder means the test's temporary folder.
    std::unique_ptr<frmQuery> open(const QString &exportFolder = QString());
    // Finds the action by object name inside the named toolbar and fires it; if the action is
    // missing, the test fails with the key as its message.
    static void trigger(frmQuery &window, const char *bar, const char *key);
    static QString label(frmQuery &window) { return window.findChild<QLabel *>("lbPage")->text(); }
    // Column 0 is the ID column, so this gives the id of the first row on the current page.
    static QString firstId(frmQuery &window) { return window.pageModel()->text(0, 0); }

    std::unique_ptr<TempDataFolder> m_folder;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<NumberListModel> m_numbers;
    // Records every message the window would show instead of blocking on a dialog, so tests can
    // assert that there was none or exactly one.
    ScriptedPrompter m_prompter;
    // Held at one instant for the whole test; the export file name is stamped from it.
    VirtualClock m_clock {QDateTime(QDate(2024, 1, 31), QTime(14, 23, 5))};
    // Paths the window asked the desktop to open.
    QStringList m_opened;
    // Texts the window sent to its status line.
    QStringList m_status;
};

// QtTest calls this before each test slot; if the database fails to open, QVERIFY2 fails the slot
// with the error text.
void tst_frmQuery::init()
{
    m_folder = std::make_unique<TempDataFolder>();
    auto opened = Database::OpenDatabase(m_folder->path());
    QVERIFY2(opened.database, qPrintable(opened.error));
    m_db = std::move(opened.database);
    m_numbers = std::make_unique<NumberListModel>();
    // Resets the prompter so messages recorded by the previous test slot do not count here.
    m_prompter = ScriptedPrompter();
    m_opened.clear();
    m_status.clear();
}

void tst_frmQuery::cleanup()
{
    // Releases the number list and the database before the folder is removed.
    m_numbers.reset();
    m_db.reset();
    m_folder.reset();
}

void tst_frmQuery::addCall(const QString &number, const QString &result)
{
    // Only the number and the result vary; the port, times, task and status are fixed. Ids follow
    // insertion order from 1, which the paging and filter expectations depend on. The call is
    // expected to report 1 for the single inserted row.
    QCOMPARE(m_db->RunSql("insert into calllog (phonenum,portnum,starttime,endtime,taskid,status,result) "
                          "values(?,'/m/offer.wav','2026-01-05 09:00:00','2026-01-05 09:00:40','t1',1,?)",
                 {number, result}),
        1);
}

void tst_frmQuery::addCalls(int count)
{
    // One transaction, so a few hundred inserts commit together; the commit itself is checked.
    Transaction transaction(m_db->sharedConnection());
    for (int i = 1; i <= count; ++i)
        addCall(QStringLiteral("555%1").arg(i), i % 2 ? "Ring; Connected" : "Busy");
    QVERIFY(transaction.commit());
}

std::unique_ptr<frmQuery> tst_frmQuery::open(const QString &exportFolder)
{
    frmQuery::Context context;
    context.database = m_db.get();
    context.numbers = m_numbers.get();
    context.prompter = &m_prompter;
    context.title = QStringLiteral("Tarvo");
    context.exportFolder = exportFolder.isEmpty() ? m_folder->path() : exportFolder;
    context.clock = &m_clock;
    // Collects the path instead of launching a desktop program.
    context.openFile = [this](const QString &path) { m_opened << path; };
    context.showMsg = [this](const QString &text) { m_status << text; };
    auto window = std::make_unique<frmQuery>(context);
    // The tester is a child of the window, so it checks the page model's signals and row counts
    // for the window's whole life and turns any inconsistency into a test failure.
    new QAbstractItemModelTester(
        window->pageModel(), QAbstractItemModelTester::FailureReportingMode::QtTest, window.get());
    // Showing the window makes its geometry and modality real for the checks that follow.
    window->show();
    return window;
}

void tst_frmQuery::trigger(frmQuery &window, const char *bar, const char *key)
{
    QAction *action = window.findChild<QToolBar *>(bar)->findChild<QAction *>(key);
    QVERIFY2(action, key);
    action->trigger();
}

void tst_frmQuery::opensOnTheWholeLog()
{
    addCalls(250);
    auto window = open();
    QCOMPARE(window->windowTitle(), QStringLiteral("History"));
    QVERIFY(window->isModal());
    // 250 rows at 100 per page make 3 pages; the current page is counted from 0.
    QCOMPARE(label(*window), QStringLiteral("Records:250, Pages:3, Per Page: 100, Current: 0"));
    QCOMPARE(window->pageModel()->rowCount(), 100);
    // Row 99 holds id 100, whose number is 555100 because numbers follow ids.
    QCOMPARE(window->pageModel()->text(99, 1), QStringLiteral("555100"));
    QStringList captions;
    for (int c = 0; c < window->pageModel()->columnCount(); ++c)
        captions << window->pageModel()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(captions, (QStringList {"ID", "PhoneNumber", "Name", "WaveFile", "StartTime", "EndTime", "Result"}));
    auto *filter = window->findChild<QComboBox *>("cboResult");
    QStringList choices;
    for (int i = 0; i < filter->count(); ++i)
        choices << filter->itemText(i);
    QCOMPARE(choices,
        (QStringList {"All", "Connected", "Gather", "TimeOut", "No Response", "Rejected", "Busy", "Unknown",
            "VoicePrompt", "Machine"}));
    // The result box starts blank even though "All" is its first entry.
    QCOMPARE(filter->currentText(), QString());
    // The default bounds are 0 and 1000.
    QCOMPARE(window->findChild<QLineEdit *>("tFrom")->text(), QStringLiteral("0"));
    QCOMPARE(window->findChild<QLineEdit *>("tTo")->text(), QStringLiteral("1000"));
    auto *send = window->findChild<QPushButton *>("cmdSendList");
    QCOMPARE(send->text(), QStringLiteral("Add to Call Phone List"));
    QCOMPARE(send->toolTip(), QStringLiteral("Add selected items to \"Phone Number List\""));
}

void tst_frmQuery::pageBar_data()
{
    // Each row gives the page keys pressed in order, then the expected 0-based page and its row
    // count. The last page holds 250 - 200 = 50 rows.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("rows");
    QTest::newRow("bottom shows rows 201 to 250") << QStringList {"bottom"} << 2 << 50;
    QTest::newRow("next on the last page stays") << QStringList {"bottom", "next"} << 2 << 50;
    QTest::newRow("previous from the second page") << QStringList {"next", "previous"} << 0 << 100;
    QTest::newRow("previous from the last page") << QStringList {"bottom", "previous"} << 1 << 100;
    QTest::newRow("top from anywhere") << QStringList {"next", "next", "top"} << 0 << 100;
    // Mixed-case keys go straight to pageBarClicked; two "next" presses from page 0 reach page 2.
    QTest::newRow("page keys in any case") << QStringList {"NEXT", "Next"} << 2 << 50;
    // A key the bar does not know sends the window back to page 0.
    QTest::newRow("an unknown key goes to the top") << QStringList {"bottom", "sideways"} << 0 << 100;
}

void tst_frmQuery::pageBar()
{
    QFETCH(QStringList, keys);
    QFETCH(int, current);
    QFETCH(int, rows);
    addCalls(250);
    auto window = open();
    for (const QString &key : keys) {
        // Lower-case keys other than "sideways" exist as toolbar actions. The others have no
        // action, so they are passed to the slot directly.
        if (key == key.toLower() && key != QLatin1String("sideways"))
            trigger(*window, "tbPage", qPrintable(key));
        else
            window->pageBarClicked(key);
    }
    QCOMPARE(label(*window), QStringLiteral("Records:250, Pages:3, Per Page: 100, Current: %1").arg(current));
    QCOMPARE(window->pageModel()->rowCount(), rows);
    // The first id on page n is n * 100 + 1, for example 201 on page 2.
    QCOMPARE(firstId(*window), QString::number(current * 100 + 1));
}

void tst_frmQuery::emptyLogShowsNoPage()
{
    auto window = open();
    // With no rows, the label drops the page part, and no page key changes that.
    QCOMPARE(label(*window), QStringLiteral("Records:0"));
    for (const char *key : {"top", "previous", "next", "bottom"})
        trigger(*window, "tbPage", key);
    QCOMPARE(window->pageModel()->rowCount(), 0);
    QCOMPARE(label(*window), QStringLiteral("Records:0"));
}

void tst_frmQuery::filter_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("typed"); // empty: choose the list entry below instead
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("ids");
    // Both bounds are exclusive: 0 to 1000 covers ids 1 to 999, so all five rows show, while 1 to
    // 4 leaves only 2 and 3.
    QTest::newRow("All covers ids 1 to 999 of 0..1000") << "0"
                                                        << "1000"
                                                        << ""
                                                        << "All" << QStringList {"1", "2", "3", "4", "5"};
    QTest::newRow("bounds exclusive") << "1"
                                      << "4"
                                      << ""
                                      << "All" << QStringList {"2", "3"};
    // Spaces around a bound are accepted.
    QTest::newRow("chosen word") << " 0 "
                                 << "1000"
                                 << ""
                                 << "Busy" << QStringList {"2", "4"};
    // Only id 3's result contains "Gather Digits".
    QTest::newRow("Gather finds gathered keys") << "0"
                                                << "1000"
                                                << ""
                                                << "Gather" << QStringList {"3"};
    // None of the five result texts matches this entry.
    QTest::newRow("No Response finds none") << "0"
                                            << "1000"
                                            << ""
                                            << "No Response" << QStringList {};
    // A typed % must match only row 5, which holds a literal per-cent sign, and not act as a
    // wildcard matching every row.
    QTest::newRow("typed per-cent is literal") << "0"
                                               << "1000"
                                               << "%"
                                               << "" << QStringList {"5"};
    // No result holds an underscore, so a literal match finds nothing.
    QTest::newRow("typed underscore is literal") << "0"
                                                 << "1000"
                                                 << "_"
                                                 << "" << QStringList {};
    // The apostrophe must not break the query; it matches row 5.
    QTest::newRow("typed quote") << "0"
                                 << "1000"
                                 << "it's"
                                 << "" << QStringList {"5"};
}

void tst_frmQuery::filter()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, typed);
    QFETCH(QString, choice);
    QFETCH(QStringList, ids);
    // Five rows whose ids equal their numbers, so the expected id lists read as the numbers too.
    addCall("1", "Ring; Connected");
    addCall("2", "Busy");
    addCall("3", "Ring; Connected; Gather Digits 7");
    addCall("4", "Busy;TimeOut");
    addCall("5", "it's 100% odd");
    auto window = open();
    window->findChild<QLineEdit *>("tFrom")->setText(from);
    window->findChild<QLineEdit *>("tTo")->setText(to);
    auto *combo = window->findChild<QComboBox *>("cboResult");
    if (typed.isEmpty()) {
        const int index = combo->findText(choice);
        // setCurrentIndex does not emit activated, so the signal a user's choice would send is
        // emitted by hand.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    } else {
        // Typing into the editable box and pressing Return applies the typed text as the filter.
        QTest::keyClicks(combo->lineEdit(), typed);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    }
    QStringList shown;
    for (int row = 0; row < window->pageModel()->rowCount(); ++row)
        shown << window->pageModel()->text(row, 0);
    QCOMPARE(shown, ids);
    // Any non-empty result fits on one page; an empty result shows only "Records:0".
    QCOMPARE(label(*window),
        ids.isEmpty() ? QStringLiteral("Records:0")
                      : QStringLiteral("Records:%1, Pages:1, Per Page: 100, Current: 0").arg(ids.size()));
    // Valid bounds raise no prompt.
    QVERIFY(m_prompter.shown.isEmpty());
    // "View All" brings back every row.
    trigger(*window, "tbToolBar", "refresh");
    // The refresh action drops the filter, so the query holds all five rows again.
    QCOMPARE(window->query().rowCount(), 5);
}

void tst_frmQuery::boundsMustBeWholeNumbers_data()
{
    // Each row has one bound that is not a whole number: empty, a word, a fraction, SQL text, a
    // statement after a number, or a value past 64 bits.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("empty From") << ""
                                << "1000";
    QTest::newRow("word in To") << "0"
                                << "abc";
    QTest::newRow("fraction") << "1.5"
                              << "1000";
    QTest::newRow("SQL text") << "0 or 1=1"
                              << "1000";
    QTest::newRow("statement after a number") << "0"
                                              << "5; delete from calllog";
    QTest::newRow("beyond 64 bits") << "0"
                                    << "99999999999999999999";
}

void tst_frmQuery::boundsMustBeWholeNumbers()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    addCalls(3);
    auto window = open();
    window->findChild<QLineEdit *>("tFrom")->setText(from);
    window->findChild<QLineEdit *>("tTo")->setText(to);
    auto *combo = window->findChild<QComboBox *>("cboResult");
    combo->setCurrentIndex(0);
    // Choosing "All" applies the bounds, as a user's choice would.
    emit combo->activated(0);
    // Exactly one prompt is expected, captioned with the context title.
    QCOMPARE(m_prompter.shown.size(), 1);
    QCOMPARE(m_prompter.shown.first().text, QStringLiteral("Please type whole numbers in 'From ID' and 'To ID'!"));
    QCOMPARE(m_prompter.shown.first().caption, QStringLiteral("Tarvo"));
    // The rejected filter leaves both the page and the query on the 3 rows already shown.
    QCOMPARE(window->pageModel()->rowCount(), 3);
    QCOMPARE(window->query().rowCount(), 3);
    // The window goes on working once the boxes hold numbers.
    window->findChild<QLineEdit *>("tFrom")->setText("1");
    window->findChild<QLineEdit *>("tTo")->setText("3");
    emit combo->activated(0);
    // Exclusive bounds 1 and 3 leave only id 2.
    QCOMPARE(window->pageModel()->rowCount(), 1);
    QVERIFY(window->isVisible());
}

void tst_frmQuery::addToNumberList()
{
    // The list already holds 5551 and 777.
    m_numbers->appendRows({"5551", "777"}, false, QString());
    addCall("5551", "Busy"); // id 1: already in the list
    addCall("o'5%", "Busy"); // id 2: new
    addCall("o'5%", "Busy"); // id 3: same new number again
    addCall("888", "Busy");  // id 4: not selected
    auto window = open();
    auto *list = window->findChild<QTableView *>("lvPerson");
    auto *selection = list->selectionModel();
    // Rows are selected out of order (ids 3, 1, 2); id 4 stays unselected.
    for (int row : {2, 0, 1})
        selection->select(window->pageModel()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseClick(window->findChild<QPushButton *>("cmdSendList"), Qt::LeftButton);
    // The status texts put the id directly before "already exists!". Id 1 repeats a number already
    // in the list, and id 3 repeats the number id 2 has just added. The texts come in id order,
    // not selection order.
    QCOMPARE(m_status, (QStringList {"1already exists!", "3already exists!"}));
    // Only o'5% is appended, as the third row (index 2), with count "0" and key "key" followed by
    // the number.
    QCOMPARE(m_numbers->rowCount(), 3);
    QCOMPARE(m_numbers->numberAt(2), QStringLiteral("o'5%"));
    QCOMPARE(m_numbers->countAt(2), QStringLiteral("0"));
    QCOMPARE(m_numbers->keyAt(2), QStringLiteral("keyo'5%"));
    QVERIFY(m_prompter.shown.isEmpty());
}

void tst_frmQuery::addWithoutSelectionRefuses()
{
    addCalls(2);
    auto window = open();
    QTest::mouseClick(window->findChild<QPushButton *>("cmdSendList"), Qt::LeftButton);
    // With nothing selected, one message appears and the list stays empty.
    QCOMPARE(m_prompter.messageTexts(), QStringList {"Please select items before add them to 'Phone Number List'!"});
    QCOMPARE(m_prompter.shown.first().caption, QStringLiteral("Tarvo"));
    QCOMPARE(m_numbers->rowCount(), 0);
}

void tst_frmQuery::exportWritesAndOpensTheFile()
{
    // 150 rows, of which the 75 even ids are Busy.
    addCalls(150);
    auto window = open();
    window->findChild<QComboBox *>("cboResult")
        ->setCurrentIndex(window->findChild<QComboBox *>("cboResult")->findText("Busy"));
    // Index 6 is "Busy" in the result list shown in opensOnTheWholeLog.
    emit window->findChild<QComboBox *>("cboResult")->activated(6);
    trigger(*window, "tbToolBar", "export");
    // The clock's stamp followed by "_log.xls", in the export folder.
    const QString path = QDir(m_folder->path()).filePath("20240131-142305_log.xls");
    QCOMPARE(m_opened, QStringList {path});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A tab-separated header of the table's column names, then one row per call. Each line ends
    // with a bare carriage return. The first Busy row is id 2 with number 5552 and an empty name.
    QVERIFY(bytes.startsWith("id\tphonenum\tname\tportnum\tstarttime\tendtime\ttaskid\tstatus\tresult\r2\t5552\t\t"));
    // One header line plus the 75 Busy rows.
    QCOMPARE(bytes.count('\r'), 1 + 75); // every page of the filtered query, not just the one shown
    QVERIFY(!bytes.contains('\n'));

    // A folder that cannot take the file: said so, and nothing is handed to the desktop.
    auto nowhere = open(m_folder->file("missing/folder"));
    trigger(*nowhere, "tbToolBar", "export");
    // Nothing new is opened; one prompt names the file and uses the title as its caption.
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_prompter.shown.size(), 1);
    QVERIFY(m_prompter.shown.first().text.contains("20240131-142305_log.xls"));
    QCOMPARE(m_prompter.shown.first().caption, QStringLiteral("Tarvo"));
}

void tst_frmQuery::clearEmptiesTheLogAtOnce()
{
    addCalls(120);
    auto window = open();
    // Clearing asks for no confirmation; the page empties, and a direct count on the shared
    // connection finds no rows.
    trigger(*window, "tbToolBar", "del");
    QVERIFY(m_prompter.shown.isEmpty());
    QCOMPARE(label(*window), QStringLiteral("Records:0"));
    QCOMPARE(window->pageModel()->rowCount(), 0);
    QSqlQuery left(m_db->sharedConnection());
    QVERIFY(left.exec("select count(*) from calllog") && left.next());
    QCOMPARE(left.value(0).toInt(), 0);
}

void tst_frmQuery::sortOrdersThePageShown()
{
    addCalls(150);
    auto window = open();
    QHeaderView *header = window->findChild<QTableView *>("lvPerson")->horizontalHeader();
    // Clicks the middle of a header section inside the header's viewport.
    const auto clickHeader = [&](int section) {
        const QPoint at(
            header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    // Ascending text order puts "Busy" before "Ring; Connected", so the first row is id 2.
    clickHeader(6); // Result: "Busy" rows first
    QCOMPARE(window->pageModel()->text(0, 6), QStringLiteral("Busy"));
    QCOMPARE(window->pageModel()->text(0, 0), QStringLiteral("2"));
    clickHeader(6); // same column: descending
    QCOMPARE(window->pageModel()->text(0, 6), QStringLiteral("Ring; Connected"));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Ids sort as text, so "10" comes right after "1".
    clickHeader(0); // another column: ascending, by text
    QCOMPARE(window->pageModel()->text(0, 0), QStringLiteral("1"));
    QCOMPARE(window->pageModel()->text(1, 0), QStringLiteral("10"));
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Only the page shown was sorted, and the next page comes sorted the same way.
    trigger(*window, "tbPage", "next");
    QCOMPARE(window->pageModel()->text(0, 0), QStringLiteral("101"));
    QCOMPARE(window->pageModel()->text(49, 0), QStringLiteral("150"));
}

void tst_frmQuery::resizeKeepsTheListInside()
{
    addCalls(5);
    auto window = open();
    // At each size, the list must end inside the window, above the page label's container and to
    // the right of the From box's container.
    for (const QSize size : {QSize(900, 600), QSize(500, 320)}) {
        window->resize(size);
        // Waits until the window is exposed at the new size, so the layout has been applied.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *list = window->findChild<QTableView *>("lvPerson");
        QVERIFY(list->geometry().right() < size.width());
        QVERIFY(list->geometry().bottom() < window->findChild<QLabel *>("lbPage")->parentWidget()->geometry().top());
        QVERIFY(list->geometry().left() > window->findChild<QLineEdit *>("tFrom")->parentWidget()->geometry().right());
    }
}

// Builds the application object and runs every private slot, with init and cleanup around each
// one.
QTEST_MAIN(tst_frmQuery)
#include "tst_frmquery.moc"
