/*
 * Drives the property editor dialog diaResproperty through its public accessors against a real
 * database folder. A Fixture opens the shipped database, can add a class "itm" with classprops
 * rows and a matching items table, then builds the dialog for a class, operation and optional key,
 * shows it and waits until it is active. Each test types, clicks or moves focus, then checks row
 * geometry, scroll state, the choice list, the confirmation box and the rows written. Messages are
 * captured by the scripted prompter and time is fixed by the virtual clock. makeClass must run
 * before open for "itm", since open builds the property list from the metadata.
 */
#include "common/clock.h"
#include "meta/colproperties.h"
#include "meta/jami.h"
#include "storage/database.h"
#include "support/testsupport.h"
#include "ui/diaresproperty.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

// The shipped database plus a class "itm" whose rows the tests shape.
struct Fixture
{
    TempDataFolder folder;
    // Members initialize in declaration order, so the folder exists before the database is opened
    // inside it.
    std::unique_ptr<Database> db = Database::OpenDatabase(folder.path()).database;
    ScriptedPrompter prompter;
    // A fixed start time lets tests compare createtime stamps with one exact string.
    VirtualClock clock {QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
    std::unique_ptr<diaResproperty> dialog;

    void run(const QString &sql, const QVariantList &values = {})
    {
        // QVERIFY2 returns only from run, so the calling test continues after a failed statement;
        // the message carries the database error and the statement itself.
        QVERIFY2(db->RunSql(sql, values) >= 0, qPrintable(db->lastError() + " in " + sql));
    }
    // A key "id" plus plain text properties p2..pN; extra rows are (prop, attr, type, default).
    void makeClass(int textProps, const QList<QVariantList> &extra = {})
    {
        QStringList columns {"id VARCHAR(20) PRIMARY KEY"};
        run("INSERT INTO classes (id, name, propTable) VALUES ('itm', 'Items', 'items')");
        run("INSERT INTO classprops (class, prop, name, attr, dataType, length, dispIndex) "
            "VALUES ('itm', 'id', 'Key', 4, 'text', 10, 1)");
        // index carries on past the text loop into the extra rows, so dispIndex stays consecutive:
        // with textProps 3 and one extra row, p2 gets 2, p3 gets 3 and the extra gets 4.
        int index = 2;
        // textProps counts the key too, so textProps 1 adds no p columns and the dialog shows
        // exactly textProps rows.
        for (int i = 2; i <= textProps; ++i, ++index) {
            columns << QString("p%1 VARCHAR(20)").arg(i);
            run("INSERT INTO classprops (class, prop, name, attr, dataType, length, dispIndex) "
                "VALUES ('itm', ?, ?, 0, 'text', 10, ?)",
                {QString("p%1").arg(i), QString("Prop %1").arg(i), index});
        }
        for (const QVariantList &row : extra) {
            // Extra properties get wider columns, and row[0] serves as both prop and name; in the
            // tests below attr 128 yields a choice list and 64 a confirmation box.
            columns << row[0].toString() + " VARCHAR(128)";
            run("INSERT INTO classprops (class, prop, name, attr, dataType, length, defaultValue, dispIndex) "
                "VALUES ('itm', ?, ?, ?, ?, 10, ?, ?)",
                {row[0], row[0], row[1], row[2], row[3], index++});
        }
        // The table is created last, from the columns gathered for every classprops row, so each
        // property has a column of the same name.
        run("CREATE TABLE items (" + columns.join(", ") + ")");
    }
    diaResproperty &open(const QString &cls, int operation, const QString &key = QString())
    {
        // Each call replaces and destroys the previous dialog, so a test that reopens must use
        // only the newly returned reference.
        dialog = std::make_unique<diaResproperty>(*db, prompter, &clock);
        // The class id must be set before classprosInitialize builds the property list from it;
        // getobj then loads the stored row for key over those properties.
        dialog->inobj().clsid = cls;
        dialog->inobj().classprosInitialize();
        if (!key.isEmpty())
            dialog->inobj().getobj(key);
        // In these tests operation 0 adds a new row and 1 edits the row loaded by key.
        dialog->setOperation(operation);
        dialog->setWindowTitle("Add");
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        // The keyboard tests need the dialog active. QVERIFY cannot return from here, so the
        // same check records the failure and the test goes on to report what else went wrong.
        QTest::qVerify(
            QTest::qWaitForWindowActive(dialog.get()), "QTest::qWaitForWindowActive(dialog)", "", __FILE__, __LINE__);
        return *dialog;
    }
    QVariant cell(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(db->sharedConnection());
        query.prepare(sql);
        for (const QVariant &v : values)
            query.addBindValue(v);
        return query.exec() && query.next() ? query.value(0) : QVariant("<none>");
    }
    static int focusedRow(const diaResproperty &d)
    {
        // Rows are numbered from 1; 0 means no row field has focus, for example while the
        // confirmation box holds it.
        for (int r = 1; r <= d.rowCount(); ++r)
            if (d.field(r)->hasFocus())
                return r;
        return 0;
    }
};

class TestDiaResproperty : public QObject
{
    Q_OBJECT
private slots:
    // Test mode points QStandardPaths at test locations, keeping the runs out of the user's own
    // folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void psnRowsFromMetadata()
    {
        Fixture f;
        diaResproperty &d = f.open("psn", 0);
        QCOMPARE(d.rowCount(), 3); // creator and createtime are system properties: no row
        QCOMPARE(d.label(1)->text(), QString::fromUtf8("Phone Number："));
        QCOMPARE(d.inobj().Item("creator")->value.toString(), QString("Quendar"));
        QCOMPARE(d.inobj().Item("createtime")->value.toDateTime(), f.clock.currentDateTime());
        // unit 107.5 twips a byte; the widest label "Phone Number：" is 26 bytes.
        QCOMPARE(d.label(1)->geometry(),
            QRect(diaResproperty::px(200), diaResproperty::px(95), diaResproperty::px(2795), diaResproperty::px(210)));
        // The label width 2795 is 26 bytes × 107.5; the field x of 3195 is the label's 200 + 2795
        // + a 200 gap. The frame height of 3 × 400 + 400 = 1600 matches a 400-twip row pitch.
        QCOMPARE(d.field(2)->geometry(),
            QRect(diaResproperty::px(3195), diaResproperty::px(465), diaResproperty::px(107.5 * 30),
                diaResproperty::px(270)));
        QCOMPARE(d.field(1)->maxLength(), 20);
        QVERIFY(d.scrollBar()->isHidden());
        QCOMPARE(d.frame()->height(), diaResproperty::px(3 * 400 + 400));
    }

    void scrollBarOverTenRows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<int>("frameTwips");
        // The frame stops growing at ten rows, 10 × 400 + 400 = 4400 twips, so eleven rows keep
        // the same frame and scroll instead; three rows give 3 × 400 + 400 = 1600.
        QTest::newRow("ten rows fit") << 10 << false << 4400;
        QTest::newRow("eleven scroll one row") << 11 << true << 4400;
        QTest::newRow("three") << 3 << false << 1600;
    }
    void scrollBarOverTenRows()
    {
        QFETCH(int, rows);
        QFETCH(bool, scrolls);
        QFETCH(int, frameTwips);
        Fixture f;
        f.makeClass(rows);
        diaResproperty &d = f.open("itm", 0);
        QCOMPARE(d.rowCount(), rows);
        QCOMPARE(d.scrollBar()->isVisible(), scrolls);
        QCOMPARE(d.frame()->height(), diaResproperty::px(frameTwips));
        if (scrolls) {
            // Each row past ten adds 400 to the range: eleven rows give (11 - 10) × 400 = 400, and
            // the bar spans the 4000 twips of ten rows.
            QCOMPARE(d.scrollBar()->maximum(), (rows - 10) * 400);
            QCOMPARE(d.scrollBar()->height(), diaResproperty::px(4000));
        }
    }

    // Return, Tab and Down advance focus and Up goes back, each wrapping at the ends; moving below
    // the visible rows scrolls by whole 400-twip rows.
    void keysMoveAndScroll()
    {
        Fixture f;
        f.makeClass(12);
        diaResproperty &d = f.open("itm", 0);
        d.field(1)->setFocus();
        QTest::keyClick(d.field(1), Qt::Key_Return);
        QCOMPARE(Fixture::focusedRow(d), 2);
        QTest::keyClick(d.field(2), Qt::Key_Tab);
        QCOMPARE(Fixture::focusedRow(d), 3);
        d.field(8)->setFocus();
        QTest::keyClick(d.field(8), Qt::Key_Return); // row 9 lies below the seventh: one row down
        QCOMPARE(Fixture::focusedRow(d), 9);
        // scrollValue reports the negative of the scrolled distance, so one row down reads -400.
        QCOMPARE(d.scrollValue(), -400);
        QTest::keyClick(d.field(9), Qt::Key_PageDown); // ten rows down is beyond the end: stays
        QCOMPARE(d.scrollValue(), -400);
        QTest::keyClick(d.field(9), Qt::Key_Down);
        QCOMPARE(Fixture::focusedRow(d), 10);
        // Row 10 is again past the visible rows, so a second row of scroll gives -800.
        QCOMPARE(d.scrollValue(), -800);
        d.field(12)->setFocus();
        QTest::keyClick(d.field(12), Qt::Key_Return); // after the last row: row 1, back to the top
        QCOMPARE(Fixture::focusedRow(d), 1);
        QCOMPARE(d.scrollValue(), 0);
        QTest::keyClick(d.field(1), Qt::Key_Up); // before row 1: the last row
        QCOMPARE(Fixture::focusedRow(d), 12);
        d.field(12)->setFocus();
        QTest::keyClick(d.field(12), Qt::Key_Down);
        QCOMPARE(Fixture::focusedRow(d), 1);
        // 650 falls inside the second row and is cut down to 400, not rounded up to 800.
        d.scrollBar()->setValue(650); // dragged: cut to whole rows
        QCOMPARE(d.scrollValue(), -400);
    }

    void singleFieldTakesNumbersOnly()
    {
        Fixture f;
        // Row 2 is the single-typed "amount"; row 3 is text so focus can leave row 2 and trigger
        // its check.
        f.makeClass(1, {{"amount", 0, "single", QVariant()}, {"p3", 0, "text", QVariant()}});
        diaResproperty &d = f.open("itm", 0);
        d.field(2)->setFocus();
        QTest::keyClicks(d.field(2), "1a2.5-");
        // Letters are dropped while digits, the dot and the minus sign pass, so "1a2.5-" keeps
        // "12.5-".
        QCOMPARE(d.field(2)->text(), QString("12.5-"));
        d.field(2)->setText("");
        d.field(3)->setFocus();
        // An emptied single field stores 0.0 as a float, not an empty value.
        QCOMPARE(d.inobj().Item("amount")->value, QVariant(0.0f));
        d.field(2)->setFocus();
        // "1-2" passes the key filter but fails conversion on leaving the field: a warning is
        // shown and focus returns to the field.
        d.field(2)->setText("1-2");
        d.field(3)->setFocus();
        QCOMPARE(f.prompter.lastText(), QString::fromUtf8("error：\nType mismatch"));
        QCOMPARE(f.prompter.shown.last().icon, Prompter::Icon::Warning);
        QVERIFY(d.field(2)->hasFocus());
    }

    void choiceListCoversItsRow()
    {
        Fixture f;
        // The colour default mixes a full-width comma and stray spaces; the dialog splits it into
        // three trimmed choices and starts the row on the first.
        f.makeClass(1, {{"colour", 128, "text", QString::fromUtf8(" red，green , blue")}, {"p3", 0, "text", "code"}});
        diaResproperty &d = f.open("itm", 0);
        QCOMPARE(d.field(2)->text(), QString("red"));
        QCOMPARE(d.inobj().Item("colour")->value.toString(), QString("red"));
        QCOMPARE(d.field(3)->text(), QString()); // "code" starts empty
        d.field(2)->setText("violet");
        // Focusing a choice row swaps its line edit for the combo box; text absent from the
        // choices leaves no current item.
        d.field(2)->setFocus();
        QVERIFY(d.choiceList()->isVisible() && d.field(2)->isHidden());
        QCOMPARE(d.choiceList()->count(), 3);
        QCOMPARE(d.choiceList()->itemText(1), QString("green"));
        QCOMPARE(d.choiceList()->currentIndex(), -1); // not among the choices
        d.choiceList()->setCurrentIndex(2);
        // Return commits the chosen item to both the field and the property, hides the list again
        // and moves on to the next row.
        QTest::keyClick(d.choiceList(), Qt::Key_Return);
        QVERIFY(d.choiceList()->isHidden() && d.field(2)->isVisible());
        QCOMPARE(d.field(2)->text(), QString("blue"));
        QCOMPARE(d.inobj().Item("colour")->value.toString(), QString("blue"));
        QCOMPARE(Fixture::focusedRow(d), 3);
    }

    // Metadata where-conditions only ever run as a read-only query.
    void objectReferenceChoices_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QStringList>("choices");
        // A {class.prop} reference lists the distinct values of that column, so "a" appears once
        // though two rows hold it; spaces inside the braces are allowed.
        QTest::newRow("all distinct") << "{itm.p2}" << QStringList({"a", "b"});
        QTest::newRow("with where") << "{ itm . p2 } where p2 <> 'a'" << QStringList({"b"});
        // The second statement must not run: the test checks afterwards that persons still holds
        // its one row.
        QTest::newRow("semicolon: not run") << "{itm.p2} where 1=1; DELETE FROM persons" << QStringList();
        QTest::newRow("invalid where") << "{itm.p2} where and or" << QStringList();
        QTest::newRow("unknown column") << "{itm.nosuch}" << QStringList();
    }
    void objectReferenceChoices()
    {
        QFETCH(QString, reference);
        QFETCH(QStringList, choices);
        Fixture f;
        f.makeClass(2, {{"ref", 128, "text", reference}});
        f.run("INSERT INTO items (id, p2) VALUES ('1', 'a'), ('2', 'b'), ('3', 'a')");
        // One persons row lets the test see whether the reference query wrote to another table.
        f.run("INSERT INTO persons (id) VALUES ('555')");
        diaResproperty &d = f.open("itm", 0);
        // Row 3 is the "ref" property, after the key and p2.
        d.field(3)->setFocus();
        QStringList got;
        for (int i = 0; i < d.choiceList()->count(); ++i)
            got << d.choiceList()->itemText(i);
        // A reference that cannot run keeps the choice split from the default text.
        QCOMPARE(got, choices.isEmpty() ? QStringList({reference.trimmed()}) : choices);
        QCOMPARE(f.cell("SELECT count(*) FROM persons").toInt(), 1);
        // An insert returning 1 shows the connection was not left read-only after the reference
        // query.
        QCOMPARE(f.db->RunSql("INSERT INTO persons (id) VALUES ('556')"), 1); // writable again
    }

    void passwordConfirmation()
    {
        Fixture f;
        // A 64 property gets a confirmation box; p3 follows so Return from the box has a next row
        // to reach.
        f.makeClass(1, {{"pwd", 64, "text", QVariant()}, {"p3", 0, "text", QVariant()}});
        diaResproperty &d = f.open("itm", 0);
        QVERIFY(d.confirmBox()->isVisible());
        d.field(1)->setFocus();
        QTest::keyClicks(d.field(1), "k1");
        QTest::keyClick(d.field(1), Qt::Key_Return); // into the password row
        QCOMPARE(Fixture::focusedRow(d), 2);
        QTest::keyClicks(d.field(2), "pw1");
        QTest::keyClick(d.field(2), Qt::Key_Return); // into the confirmation box
        QVERIFY(d.confirmBox()->hasFocus());
        QTest::keyClicks(d.confirmBox(), "pw2");
        QSignalSpy ok(&d, &diaResproperty::proOkClick);
        // A mismatched confirmation stops OK: a critical message, no proOkClick and no row
        // written.
        d.okButton()->click();
        QCOMPARE(f.prompter.lastText(), QString("confirm password error, please reinput!"));
        QCOMPARE(f.prompter.shown.last().icon, Prompter::Icon::Critical);
        QCOMPARE(f.prompter.shown.last().caption, QString("Voralin"));
        QCOMPARE(ok.count(), 0);
        QCOMPARE(f.cell("SELECT count(*) FROM items").toInt(), 0);

        d.confirmBox()->setText("pw1");
        d.confirmBox()->setFocus();
        QTest::keyClick(d.confirmBox(), Qt::Key_Return); // on to the row after the password
        QCOMPARE(Fixture::focusedRow(d), 3);
        d.okButton()->click();
        QCOMPARE(ok.count(), 1);
        // The stored pwd is not compared as plain text; JaMiVerify checks it against the typed
        // password.
        QVERIFY(JaMiVerify(f.cell("SELECT pwd FROM items WHERE id = 'k1'").toString(), "pw1"));
    }

    void okAddsPsnEntries()
    {
        Fixture f;
        // An existing id lets the duplicate check fire later in the test.
        f.db->RunSql("INSERT INTO persons (id) VALUES ('5550001')");
        diaResproperty &d = f.open("psn", 0);
        QSignalSpy ok(&d, &diaResproperty::proOkClick);
        d.field(1)->setFocus();
        QTest::keyClicks(d.field(1), "55x");
        // A non-numeric phone number is refused before any duplicate check.
        d.okButton()->click();
        QCOMPARE(f.prompter.lastText(), QString("Please input number!"));
        d.field(1)->setText("5550001");
        d.field(1)->setFocus();
        d.okButton()->click();
        QCOMPARE(f.prompter.lastText(), QString("This ID already exist!"));
        QCOMPARE(f.prompter.shown.last().icon, Prompter::Icon::Critical);
        // After the duplicate message, focus goes back to the key row and the dialog stays open.
        QCOMPARE(Fixture::focusedRow(d), 1);
        QVERIFY(d.isVisible());
        // The spaces are trimmed before storing, since the row is later found under "5550002".
        d.field(1)->setText(" 5550002 ");
        d.field(2)->setFocus();
        QTest::keyClicks(d.field(2), "Ann");
        d.okButton()->click();
        QCOMPARE(ok.count(), 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // creator and createtime come from the dialog, the time from the virtual clock, not from
        // anything typed.
        QCOMPARE(
            f.cell("SELECT name || '/' || creator || '/' || createtime FROM persons WHERE id = '5550002'").toString(),
            QString("Ann/Quendar/2026-03-04 05:06:07"));
    }

    void editUpdatesOnlyWhenChanged()
    {
        Fixture f;
        f.db->RunSql("INSERT INTO persons (id, name, creator) VALUES ('5550001', 'Old', 'someone')");
        // Operation 1 with a key loads the stored row for editing.
        diaResproperty &d = f.open("psn", 1, "5550001");
        QVERIFY(d.field(1)->isReadOnly()); // the key is locked when editing
        QCOMPARE(d.field(2)->text(), QString("Old"));
        QSignalSpy ok(&d, &diaResproperty::proOkClick);
        // OK with nothing changed still emits proOkClick but writes nothing, so the old creator
        // stays.
        d.okButton()->click();
        QCOMPARE(ok.count(), 1);
        QCOMPARE(f.cell("SELECT creator FROM persons").toString(), QString("someone")); // nothing written

        diaResproperty &e = f.open("psn", 1, "5550001");
        QSignalSpy ok2(&e, &diaResproperty::proOkClick);
        e.field(2)->setFocus();
        e.field(2)->setText("New");
        e.okButton()->click();
        QCOMPARE(ok2.count(), 1);
        // A changed name rewrites the row, and creator is stamped again by the dialog.
        QCOMPARE(f.cell("SELECT name || '/' || creator FROM persons").toString(), QString("New/Quendar"));
    }

    void cancelWritesNothing()
    {
        Fixture f;
        diaResproperty &d = f.open("psn", 0);
        QSignalSpy ok(&d, &diaResproperty::proOkClick);
        QSignalSpy cancel(&d, &diaResproperty::proCancelClick);
        // Text typed but not confirmed must never reach the table.
        d.field(1)->setText("123");
        d.cancelButton()->click();
        QCOMPARE(cancel.count(), 1);
        QCOMPARE(ok.count(), 0);
        QVERIFY(!d.isVisible());
        QCOMPARE(f.cell("SELECT count(*) FROM persons").toInt(), 0);
        diaResproperty &e = f.open("psn", 0);
        QSignalSpy cancel2(&e, &diaResproperty::proCancelClick);
        e.close(); // the close box raises nothing
        QCOMPARE(cancel2.count(), 0);
    }
};

// QTEST_MAIN creates the QApplication these widget tests need and runs each private slot in turn.
QTEST_MAIN(TestDiaResproperty)
#include "tst_diaresproperty.moc"
