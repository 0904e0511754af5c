// Tidy list on the saved list, and reading one column of a CSV file.
#include "numbers/csvimport.h"
#include "numbers/numberimport.h"
#include "numbers/numberlistmodel.h"
#include "numbers/numbertidy.h"
#include "storage/database.h"
#include "storage/donotcallimport.h"
#include "storage/numberliststore.h"
#include "storage/savedlisttidy.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QSqlQuery>
#include <QTest>

namespace {

// One saved list as read back from the database, so a test can compare the state before and after
// a tidy.
struct SavedList
{
    QStringList numbers;
    QStringList counts;
    QString message;
    // Filled from LoadNumberList. The default of 1 is overwritten on every read.
    qint16 nextIndex = 1;
};

SavedList readSaved(Database &db)
{
    // A fresh model on each read, so the result reflects the database and not any list held in
    // memory.
    NumberListModel model;
    SavedList saved;
    saved.nextIndex = LoadNumberList(db, model).nextIndex;
    for (int row = 0; row < model.rowCount(); ++row) {
        saved.numbers << model.numberAt(row);
        saved.counts << model.countAt(row);
    }
    QSqlQuery content(db.sharedConnection());
    // The message stays empty if the query fails or content has no row with id '1'.
    if (content.exec("select sendcontent from content where id='1'") && content.next())
        saved.message = content.value(0).toString();
    return saved;
}

} // namespace

class TestNumberTidy : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TempDataFolder> m_folder;
    // Declared after the folder, and reset before it in cleanup, so the database is closed before
    // its folder is removed.
    std::unique_ptr<Database> m_db;

    // The fixture saved as the list, row n answered n times, the task paused before row 8.
    void saveFixture()
    {
        // The fixture must give 11 numbers; the report and the kept rows in tidiesTheSavedList
        // depend on that count.
        const NumberImportResult fixture = NumberImport::importFile(sourcePath("tests/fixtures/tidy-list.txt"));
        QVERIFY(!fixture.failed());
        QCOMPARE(fixture.numbers.size(), 11);
        NumberListModel model;
        for (int row = 0; row < fixture.numbers.size(); ++row)
            model.stageRow(fixture.numbers.at(row), QString::number(row + 1), QString());
        model.commitStagedRows();
        // 8 is the paused task's place, which the tidy must move along with its row.
        QVERIFY(SaveNumberList(*m_db, model, "msg.wav", 8));
        QBuffer dnc;
        // One Do-Not-Call entry, matching the single "on Do-Not-Call" removal in the report.
        dnc.setData("555-010-0003\n");
        dnc.open(QIODevice::ReadOnly);
        QVERIFY(!DoNotCallImport::importDevice(*m_db, dnc).failed());
    }

private slots:
    void init()
    {
        // Every test gets its own folder and database, so no saved list carries over between
        // tests.
        m_folder = std::make_unique<TempDataFolder>();
        auto opened = Database::OpenDatabase(m_folder->path());
        QVERIFY2(opened.database, qPrintable(opened.error));
        m_db = std::move(opened.database);
    }
    void cleanup()
    {
        m_db.reset();
        m_folder.reset();
    }

    void readingOneNumber_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("stripped");
        QTest::addColumn<bool>("isNumber");
        QTest::newRow("separators go") << "+1 (555) 010-0001"
                                       << "+15550100001" << true;
        QTest::newRow("square brackets and dots") << "[555].010 0003"
                                                  << "5550100003" << true;
        QTest::newRow("tab and non-breaking space") << "555\t010\u00a00004"
                                                    << "5550100004" << true;
        // Spaces strip away to nothing, and an empty string is not a number.
        QTest::newRow("blank") << "   "
                               << "" << false;
        // A plus sign with no digits after it fails.
        QTest::newRow("a plus alone") << "+"
                                      << "+" << false;
        // The two plus rows show a plus passes only alone at the very start.
        QTest::newRow("plus inside") << "12+34"
                                     << "12+34" << false;
        QTest::newRow("two pluses") << "++1234"
                                    << "++1234" << false;
        QTest::newRow("a word") << "call me"
                                << "callme" << false;
        // The slash survives stripping, so the result is rejected.
        QTest::newRow("slash is not a separator here") << "555/0100"
                                                       << "555/0100" << false;
        // Non-ASCII digits survive stripping unchanged but are not accepted as a number.
        QTest::newRow("other digits than ASCII") << "\u0665\u0665\u0665"
                                                 << "\u0665\u0665\u0665" << false;
    }
    void readingOneNumber()
    {
        QFETCH(QString, written);
        QFETCH(QString, stripped);
        QFETCH(bool, isNumber);
        QCOMPARE(NumberTidy::stripped(written), stripped);
        // isNumber is given the stripped form, so each row checks both steps together.
        QCOMPARE(NumberTidy::isNumber(NumberTidy::stripped(written)), isNumber);
    }

    // Each kind of bad row of the fixture is counted under its reason; kept rows keep their
    // count, and the paused task's place follows its row.
    void tidiesTheSavedList()
    {
        saveFixture();
        QString error;
        const NumberTidy::Result result = tidySavedNumberList(*m_db, &error);
        QVERIFY2(!result.failed, qPrintable(error));
        // 3 kept plus 8 removed equals the 11 fixture rows, and the reasons 3 + 4 + 1 add up to
        // the 8.
        QCOMPARE(result.report(), QString("3 kept, 8 removed: 3 duplicates, 4 not numbers, 1 on Do-Not-Call"));
        const SavedList saved = readSaved(*m_db);
        QCOMPARE(saved.numbers, (QStringList {"+15550100001", "5550100002", "5550100004"}));
        QCOMPARE(saved.counts, (QStringList {"1", "2", "8"}));
        QCOMPARE(saved.message, QString("msg.wav"));
        // The paused place was fixture row 8. Rows 1, 2 and 8 are kept, so row 8 becomes the third
        // kept row.
        QCOMPARE(saved.nextIndex, qint16(3)); // row 8 of 11 is row 3 of 3

        // A tidy list stays as it is.
        QCOMPARE(tidySavedNumberList(*m_db).report(),
            QString("3 kept, 0 removed: 0 duplicates, 0 not numbers, 0 on Do-Not-Call"));
    }

    // A Do-Not-Call list that cannot be read leaves the saved list as it was.
    void unreadableDoNotCallListChangesNothing()
    {
        saveFixture();
        const SavedList before = readSaved(*m_db);
        // Renamed through the shared connection the tidy also uses, so reading the Do-Not-Call
        // list fails and the tidy must fail before changing the list.
        QVERIFY(QSqlQuery(m_db->sharedConnection()).exec("alter table persons rename to persons_gone"));
        QString error;
        const NumberTidy::Result result = tidySavedNumberList(*m_db, &error);
        QVERIFY(result.failed);
        QVERIFY(!error.isEmpty());
        const SavedList after = readSaved(*m_db);
        QCOMPARE(after.numbers, before.numbers);
        QCOMPARE(after.counts, before.counts);
        QCOMPARE(after.nextIndex, before.nextIndex);
    }

    void csvColumn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("error");
        // CRLF line ends, a quoted field holding a comma, and doubled quotes inside a quoted field
        // that read back as single quotes.
        const QString headed = "Name,Phone\r\n\"Smith, Ann\",555 0101\r\nLee,\"555 \"\"0102\"\"\"\r\n";
        // "phone" matches the heading "Phone", so the heading match ignores case.
        QTest::newRow("by heading, a quoted comma before it")
            << headed << "phone" << QStringList {"555 0101", "555 \"0102\""} << "";
        QTest::newRow("by number, the heading row skipped")
            << headed << "2" << QStringList {"555 0101", "555 \"0102\""} << "";
        // With no heading row, both rows are returned.
        QTest::newRow("by number without heading row") << "a,5550101\nb,5550102"
                                                       << "2" << QStringList {"5550101", "5550102"} << "";
        // No comma anywhere, and semicolons separate the fields.
        QTest::newRow("semicolons") << "Phone;Name\n5550101;a\n"
                                    << "Phone" << QStringList {"5550101"} << "";
        // A line end inside quotes stays within the field and does not start a new row.
        QTest::newRow("a line end inside quotes") << "Note,Phone\n\"two\nlines\",5550101\n"
                                                  << "Phone" << QStringList {"5550101"} << "";
        // The second row has no column 2, and it still yields an entry, an empty one, rather than
        // being dropped.
        QTest::newRow("short row gives an empty entry") << "5550101,5550103\n5550102\n"
                                                        << "2" << QStringList {"5550103", ""} << "";
        // The error lists the headings that were found. On an error, no numbers come back.
        QTest::newRow("unknown heading") << headed << "Mobile" << QStringList {}
                                         << "There is no column \"Mobile\" in the heading row: Name, Phone";
        // Column numbers count from 1, so "0" is refused.
        QTest::newRow("column 0") << headed << "0" << QStringList {}
                                  << "The column must be a number from 1 or a heading, not \"0\"";
    }
    void csvColumn()
    {
        QFETCH(QString, text);
        QFETCH(QString, column);
        QFETCH(QStringList, numbers);
        QFETCH(QString, error);
        const NumberImportResult result = CsvImport::importText(text, column);
        // The error is compared as well, so a successful import must return an empty error string.
        QCOMPARE(result.error, error);
        QCOMPARE(result.numbers, numbers);
    }
};

QTEST_GUILESS_MAIN(TestNumberTidy)
#include "tst_numbertidy.moc"
