/*
 * Tests colProperties, which loads a class's property list from the classes and classprops tables
 * and reads and writes objects of that class in the class's own table. Each test builds a fresh
 * Fixture: a temporary database with a two-column-key table, a scripted prompter that records
 * every message box, and a virtual clock pinned to a fixed time so that "now" values can be
 * predicted. A write is always newobj or editobj followed by updateobj. The tests check
 * updateobj's result code (Written, KeyConflict, MissingKeyOrError), the cells it leaves in the
 * table and whether a box was shown. Reads go through getobj by key, getobjwhere and
 * getobjcolwhere, and copies through copy and resetvalue.
 */
#include "common/clock.h"
#include "meta/colproperties.h"
#include "meta/jami.h"
#include "storage/database.h"
#include "support/testsupport.h"

#include <QSqlQuery>
#include <QTest>

// A class "thg" stored in a table with a two-column key and columns of every kind the
// write rules tell apart.
struct Fixture
{
    // The folder is declared before db, so it already exists when db's initializer opens the
    // database inside it.
    TempDataFolder folder;
    // Only the database is kept from OpenDatabase's result. If the open fails, db is null and
    // every later helper call would dereference it.
    std::unique_ptr<Database> db = Database::OpenDatabase(folder.path()).database;
    ScriptedPrompter prompter;
    // A fixed virtual time. Every date that a write fills in as "now" comes out as exactly this
    // moment, which the date rows compare against.
    VirtualClock clock {QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};

    Fixture()
    {
        // weight is NOT NULL with a default but is never registered as a property, so
        // updateColumnRules can check that writes leave it alone. code and part together form the
        // key, so two rows may share a code.
        run("CREATE TABLE things (code VARCHAR(10) NOT NULL, part INTEGER NOT NULL, title VARCHAR(8) NOT NULL, "
            "note VARCHAR(20), memo TEXT, qty INTEGER, price REAL, weight REAL NOT NULL DEFAULT 0, made DATETIME, "
            "pwd VARCHAR(128), PRIMARY KEY (code, part))");
        // Registers class thg and points it at the things table. unknownTablesAndColumnsAreRefused
        // later repoints propTable to bad names.
        run("INSERT INTO classes (id, name, propTable) VALUES ('thg', 'Things', 'things')");
        // dispIndex runs from 1 to 9 in column order. Item(3) in queriesAndCopies is compared by
        // position.
        prop("code", 1, 4, "text");
        prop("part", 2, 4, "int");
        // title's default value is a choice list. The "NOT NULL choice list empty" row expects an
        // empty title to be stored as its first choice, "red".
        prop("title", 3, 128, "text", QString::fromUtf8(" red\xef\xbc\x8cgreen"));
        prop("note", 4, 16, "text");
        prop("memo", 5, 16, "text");
        prop("qty", 6, 16, "text");
        prop("price", 7, 16, "single");
        prop("made", 8, 16, "datetime");
        prop("pwd", 9, 64, "text");
        // The one existing row, A1/7. memo, price, made and pwd are left NULL, which the read and
        // error tests depend on.
        run("INSERT INTO things (code, part, title, note, qty, weight) VALUES ('A1', 7, 'blue', 'old', 5, 2.5)");
    }
    void run(const QString &sql, const QVariantList &values = {})
    {
        // A negative RunSql result means failure. QVERIFY2 inside this helper returns only from
        // the helper, so the calling test records the failure but keeps running.
        QVERIFY2(db->RunSql(sql, values) >= 0, qPrintable(db->lastError() + " in " + sql));
    }
    void prop(const QString &name, int dispIndex, int attr, const QString &type, const QVariant &def = QVariant())
    {
        // Every property is registered with length 10, yet note is cut to 20 characters and title
        // to 8. The tests therefore expect the table's own column size, not this length, to govern
        // cutting.
        run("INSERT INTO classprops (class, prop, name, attr, dataType, length, defaultValue, dispIndex) "
            "VALUES ('thg', ?, ?, ?, ?, 10, ?, ?)",
            {name, name, attr, type, def, dispIndex});
    }
    std::unique_ptr<colProperties> load(const QString &cls = "thg")
    {
        auto col = std::make_unique<colProperties>(*db, &prompter, &clock);
        col->clsid = cls;
        // Loads the property items for clsid. Item lookups by name or position are only valid
        // after this.
        col->classprosInitialize();
        return col;
    }
    // A new object with the given key, every other value never set.
    std::unique_ptr<colProperties> fresh(const QString &code = "B2", const QVariant &part = "7")
    {
        // The key values are set directly on the items. The caller still has to call newobj or
        // editobj before updateobj.
        auto col = load();
        col->Item("code")->value = code;
        col->Item("part")->value = part;
        return col;
    }
    QVariant cell(const QString &column, const QString &code = "B2")
    {
        QSqlQuery query(db->sharedConnection());
        query.prepare(QString("SELECT %1 FROM things WHERE code = ?").arg(column));
        query.addBindValue(code);
        // A marker string rather than an invalid QVariant, so a missing row is never mistaken for
        // a NULL cell or an empty one.
        if (!query.exec() || !query.next())
            return QVariant("<no row>");
        return query.value(0);
    }
    int rows(const QString &table = "things")
    {
        QSqlQuery query(db->sharedConnection());
        // Returns -1 when the query fails, so a dropped table is told apart from an empty one.
        return query.exec("SELECT count(*) FROM " + table) && query.next() ? query.value(0).toInt() : -1;
    }
};

class TestProperties : public QObject
{
    Q_OBJECT
private slots:
    void getobjFetchesByKeyColumn()
    {
        Fixture f;
        auto col = f.load();
        // The key is trimmed before lookup, and on success getobj returns the collection itself.
        QCOMPARE(col->getobj("  A1 "), col.get());
        QCOMPARE(col->Item("title")->value.toString(), QString("blue"));
        // A NULL cell is read as the null marker, not as an empty string, so memo can be told
        // apart from an empty note.
        QVERIFY(clsProperty::isNullValue(col->Item("memo")->value));
        QCOMPARE(col->Item("note")->objid, QString("A1"));
        QCOMPARE(col->getobj("zz"), nullptr);
        // objid takes the requested key even when no row matches.
        QCOMPARE(col->objid, QString("zz"));
        for (clsProperty *p : col->items())
            QVERIFY(p->value.toString().isEmpty() && !clsProperty::isNullValue(p->value));
    }

    void insertResultCodes()
    {
        Fixture f;
        auto taken = f.fresh("A1", 7);
        taken->newobj();
        // The same key as the fixture row, A1/7, so the insert collides.
        QCOMPARE(taken->updateobj(), qint16(colProperties::KeyConflict));
        auto blank = f.fresh("  ", 7);
        blank->newobj();
        // A key of spaces counts as missing.
        QCOMPARE(blank->updateobj(), qint16(colProperties::MissingKeyOrError));
        QVERIFY(f.prompter.shown.isEmpty()); // a blank key is the editor's to report
        auto other = f.fresh("A1", 8);       // the second key column tells it apart
        other->newobj();
        // Same code as the existing row but a different part, so this is a new row and the count
        // becomes 2.
        QCOMPARE(other->updateobj(), qint16(colProperties::Written));
        // After a successful write the collection is in readonly mode, yet the next updateobj
        // still writes as an update.
        QCOMPARE(other->mode(), QString("readonly"));
        QCOMPARE(f.rows(), 2);
        // Without a new newobj the next write updates.
        other->Item("note")->value = "again";
        QCOMPARE(other->updateobj(), qint16(colProperties::Written));
        QCOMPARE(f.rows(), 2);
    }

    void insertColumnRules_data()
    {
        QTest::addColumn<QString>("prop");
        QTest::addColumn<QVariant>("value"); // invalid: never set
        QTest::addColumn<QVariant>("stored");
        const QVariant never;
        // note is VARCHAR(20): the value is trimmed of spaces and then its 26 letters are cut to
        // the first 20.
        QTest::newRow("sized text trimmed and cut")
            << "note" << QVariant("  abcdefghijklmnopqrstuvwxyz ") << QVariant("abcdefghijklmnopqrst");
        // memo is TEXT, so trimming applies but no size limit does.
        QTest::newRow("long text trimmed, not cut")
            << "memo" << QVariant(" " + QString(300, 'm') + " ") << QVariant(QString(300, 'm'));
        QTest::newRow("NOT NULL choice list empty: first choice") << "title" << QVariant("") << QVariant("red");
        // title is VARCHAR(8), so "magentaish" (10 characters) keeps its first 8, "magentai".
        QTest::newRow("NOT NULL text cut to size") << "title" << QVariant("magentaish") << QVariant("magentai");
        QTest::newRow("never set sized text: empty") << "note" << never << QVariant("");
        // Never-set values differ by column kind on insert. Sized text becomes "", a nullable
        // integer stays NULL, a real becomes 0 and a date takes the clock's time.
        QTest::newRow("never set integer: left NULL") << "qty" << never << QVariant();
        QTest::newRow("never set real: 0") << "price" << never << QVariant(0.0);
        QTest::newRow("never set date: now") << "made" << never << QVariant("2026-03-04 05:06:07");
        QTest::newRow("NULL value: left NULL") << "note" << clsProperty::nullValue() << QVariant();
        QTest::newRow("blank real: 0") << "price" << QVariant("  ") << QVariant(0.0);
        QTest::newRow("real as single precision") << "price" << QVariant("1.1") << QVariant(1.1);
        // An empty integer stores 0, while an integer never set stays NULL. An emptied date, by
        // contrast, stays NULL.
        QTest::newRow("empty integer: 0") << "qty" << QVariant("") << QVariant(0);
        QTest::newRow("integer text") << "qty" << QVariant(" 42 ") << QVariant(42);
        QTest::newRow("date in another form") << "made" << QVariant("2026/1/5") << QVariant("2026-01-05 00:00:00");
        QTest::newRow("emptied date: NULL") << "made" << QVariant("") << QVariant();
    }
    void insertColumnRules()
    {
        QFETCH(QString, prop);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        Fixture f;
        auto col = f.fresh();
        // title is NOT NULL, so each row gives it a value. Rows testing title overwrite it on the
        // next line.
        col->Item("title")->value = "x";
        col->Item(prop)->value = value;
        col->newobj();
        QCOMPARE(col->updateobj(), qint16(colProperties::Written));
        QVERIFY(f.prompter.shown.isEmpty());
        const QVariant got = f.cell(prop);
        // An invalid expectation means NULL. Reals are compared as numbers because of how REAL
        // cells read back, and everything else is compared as text.
        if (!stored.isValid())
            QVERIFY2(got.isNull(), qPrintable(got.toString()));
        else if (stored.typeId() == QMetaType::Double)
            QCOMPARE(got.toDouble(), stored.toDouble());
        else
            QCOMPARE(got.toString(), stored.toString());
    }

    void updateColumnRules()
    {
        Fixture f;
        auto col = f.load();
        QVERIFY(col->getobj("A1"));
        col->Item("title")->value = "";        // NOT NULL, holds 'blue': stays
        col->Item("qty")->value = QVariant();  // nullable integer never set: 1 on update
        col->Item("made")->value = QVariant(); // nullable date never set: now
        col->Item("price")->value = "2.25";
        col->editobj();
        QCOMPARE(col->updateobj(), qint16(colProperties::Written));
        QCOMPARE(f.cell("title", "A1").toString(), QString("blue"));
        QCOMPARE(f.cell("qty", "A1").toInt(), 1);
        QCOMPARE(f.cell("made", "A1").toString(), QString("2026-03-04 05:06:07"));
        QCOMPARE(f.cell("price", "A1").toDouble(), 2.25);
        // Columns the update leaves alone keep their values. weight is not a property, and note
        // still holds what getobj read.
        QCOMPARE(f.cell("weight", "A1").toDouble(), 2.5);
        QCOMPARE(f.cell("note", "A1").toString(), QString("old"));

        auto gone = f.fresh("nope", 7);
        gone->editobj();
        // Editing a key with no row reports KeyConflict, and like a clash on insert it shows no
        // box.
        QCOMPARE(gone->updateobj(), qint16(colProperties::KeyConflict));
        QVERIFY(f.prompter.shown.isEmpty());
    }

    // A value the column cannot take, or a NOT NULL column left without value or default,
    // is reported in the box and nothing is written.
    void writeErrors_data()
    {
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<QString>("prop");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("letters into an integer") << true << "qty" << QVariant("abc") << "not a whole number";
        QTest::newRow("letters into a real") << false << "price" << QVariant("abc") << "not a number";
        QTest::newRow("no date") << true << "made" << QVariant("yesterday") << "not a date";
        QTest::newRow("NOT NULL without default") << true << "title" << QVariant("") << "NOT NULL";
    }
    void writeErrors()
    {
        QFETCH(bool, inserting);
        QFETCH(QString, prop);
        QFETCH(QVariant, value);
        QFETCH(QString, reason);
        Fixture f;
        // Without its default, an empty title has nothing to fall back on, which drives the "NOT
        // NULL" row.
        f.run("UPDATE classprops SET defaultValue = NULL WHERE prop = 'title'");
        auto col = inserting ? f.fresh() : f.load();
        if (!inserting)
            col->getobj("A1");
        col->Item(prop)->value = value;
        inserting ? col->newobj() : col->editobj();
        QCOMPARE(col->updateobj(), qint16(colProperties::MissingKeyOrError));
        QCOMPARE(f.prompter.shown.size(), 1);
        // The box heading names the write step, which differs between insert and update.
        const QString op = inserting ? "InsertDB" : "upDataDB";
        const QString head = QString::fromUtf8("在对象[colProperties::%1]中发现数据输入错误!\n错误原因:\n").arg(op);
        QVERIFY2(f.prompter.lastText().startsWith(head), qPrintable(f.prompter.lastText()));
        QVERIFY2(f.prompter.lastText().contains(reason), qPrintable(f.prompter.lastText()));
        QCOMPARE(f.prompter.shown.last().caption, QString("Voralin"));
        QCOMPARE(f.prompter.shown.last().icon, Prompter::Icon::Critical);
        // Nothing is written. There is still one row, and A1's price is still NULL as the fixture
        // left it, even in the update case that set it to "abc".
        QCOMPARE(f.rows(), 1);
        QCOMPARE(f.cell("price", "A1").isNull(), true);
    }

    // Names from metadata reach a statement only when the database has them.
    void unknownTablesAndColumnsAreRefused_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("extraProp");
        QTest::newRow("missing table") << "nosuch"
                                       << "";
        QTest::newRow("injected table text") << "things; DROP TABLE persons"
                                             << "";
        QTest::newRow("missing column") << "things"
                                        << "colour";
        QTest::newRow("injected column text") << "things"
                                              << "note = 1; DROP TABLE persons; --";
    }
    void unknownTablesAndColumnsAreRefused()
    {
        QFETCH(QString, table);
        QFETCH(QString, extraProp);
        Fixture f;
        // Repoints the class at a table name taken from the data, bound as a parameter, so only
        // colProperties sees the bad name.
        f.run("UPDATE classes SET propTable = ? WHERE id = 'thg'", {table});
        // Registers a property whose column the things table lacks.
        if (!extraProp.isEmpty())
            f.prop(extraProp, 20, 0, "text");
        for (bool inserting : {true, false}) {
            // The insert uses part 9 so it cannot clash with A1/7, while the update targets the
            // existing A1/7 row. A refused name, not a key clash, is what must fail.
            auto col = f.fresh("A1", inserting ? 9 : 7);
            col->Item("title")->value = "x";
            inserting ? col->newobj() : col->editobj();
            QCOMPARE(col->updateobj(), qint16(colProperties::MissingKeyOrError));
        }
        // One box per refused write, two in all.
        QCOMPARE(f.prompter.shown.size(), 2);
        QCOMPARE(f.rows("persons"), 0); // still there
        QCOMPARE(f.rows(), 1);
        QCOMPARE(f.cell("title", "A1").toString(), QString("blue"));
        auto col = f.load();
        // With a missing or injected table name, getobj finds nothing. With only an unknown
        // column, A1 is still read.
        QCOMPARE(col->getobj("A1") != nullptr, extraProp.isEmpty() ? false : true);
        col->clsidField = "nosuchkey";
        // A key field name the table lacks makes getobj refuse as well.
        QCOMPARE(col->getobj("A1"), nullptr);
    }

    void keyValuesAreBoundNotQuoted()
    {
        Fixture f;
        // The key contains a quote character, and the write and read-back must both succeed. part
        // is given as text and read back as the integer 7.
        auto col = f.fresh("O'Neil", "7");
        col->Item("title")->value = "x";
        col->newobj();
        QCOMPARE(col->updateobj(), qint16(colProperties::Written));
        auto again = f.load();
        QVERIFY(again->getobj("O'Neil"));
        QCOMPARE(again->Item("part")->value.toInt(), 7);
    }

    void passwordsAreStoredAsVerifiableHashes()
    {
        Fixture f;
        auto col = f.fresh();
        col->Item("title")->value = "x";
        col->Item("pwd")->value = "s3cret";
        // pwd is hashed and written only when its Changed flag is set, as the unconfirmed edit
        // below shows.
        col->Item("pwd")->Changed = true;
        col->newobj();
        QCOMPARE(col->updateobj(), qint16(colProperties::Written));
        const QString hash = f.cell("pwd").toString();
        // The stored form differs from the typed one and fits JaMiMaxLength. JaMiVerify accepts
        // the original and rejects a one-letter change.
        QVERIFY(hash != "s3cret" && hash.size() <= JaMiMaxLength);
        QVERIFY(JaMiVerify(hash, "s3cret"));
        QVERIFY(!JaMiVerify(hash, "s3creT"));
        // A second hash of the same password differs from the stored one.
        QVERIFY(JaMi("s3cret") != hash); // salted

        // Unconfirmed (a fresh collection: nothing resets Changed): the stored hash stays.
        col = f.load();
        QVERIFY(col->getobj("B2"));
        col->Item("pwd")->value = "typed";
        col->editobj();
        QCOMPARE(col->updateobj(), qint16(colProperties::Written));
        QCOMPARE(f.cell("pwd").toString(), hash);
        // Confirmed and emptied: NULL.
        col->Item("pwd")->value = "";
        col->Item("pwd")->Changed = true;
        // The same collection is written again without a new editobj, now with Changed set and an
        // empty value.
        QCOMPARE(col->updateobj(), qint16(colProperties::Written));
        QVERIFY(f.cell("pwd").isNull());
    }

    void queriesAndCopies()
    {
        Fixture f;
        f.run("INSERT INTO things (code, part, title) VALUES ('C3', 9, 'green')");
        auto col = f.load();
        // The condition's value is bound. A match loads the row into this collection and returns
        // it.
        QCOMPARE(col->getobjwhere("part > ?", {8}), col.get());
        QCOMPARE(col->Item("code")->value.toString(), QString("C3"));
        // No match returns nullptr but keeps the values from the previous read, as the next line
        // checks.
        QCOMPARE(col->getobjwhere("part > ?", {100}), nullptr);
        QCOMPARE(col->Item("code")->value.toString(), QString("C3")); // values as they were
        QCOMPARE(col->getobjwhere("no_such_column = 1"), nullptr);
        // A failing condition returns nullptr and leaves the database's error text in lastError.
        QVERIFY(!col->lastError().isEmpty());

        // Each matching row comes back as its own collection, here ordered A1/blue then C3/green.
        const auto all = col->getobjcolwhere("part >= ? ORDER BY code", {7});
        QCOMPARE(int(all.size()), 2);
        QCOMPARE(all[0]->Item("title")->value.toString(), QString("blue"));
        QCOMPARE(all[1]->Item("title")->value.toString(), QString("green"));
        QVERIFY(col->getobjcolwhere("part > 100").empty());

        col->Item("pwd")->Changed = true;
        col->Item("pwd")->Remark = "r";
        // copy keeps the table, the items and their defaults. It does not carry clsidField,
        // Changed or Remark, and its values are separate from the original's.
        auto twin = col->copy();
        QCOMPARE(twin->objstable, QString("things"));
        QVERIFY(twin->clsidField.isEmpty());
        QCOMPARE(twin->count(), col->count());
        QCOMPARE(twin->Item(3)->defaultValue, col->Item(3)->defaultValue);
        QVERIFY(!twin->Item("pwd")->Changed && twin->Item("pwd")->Remark.isEmpty());
        twin->Item("code")->value = "changed";
        QCOMPARE(col->Item("code")->value.toString(), QString("C3"));

        col->resetvalue();
        // resetvalue leaves values invalid and objid empty, unlike a getobj miss, which leaves
        // empty strings and the requested key.
        QVERIFY(!col->Item("code")->value.isValid() && col->objid.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProperties)
#include "tst_properties.moc"
