/*
 * Tests that load class metadata into colProperties from a throwaway database, and check the flag
 * and text helpers of clsProperty. MetaFixture opens a database in a temporary folder and inserts
 * classprops and ClassHierarchy rows through run. Its load sets clsid before calling
 * classprosInitialize, the order every loading test relies on. Each _data slot feeds rows to the
 * slot of the same name, so every row runs as its own case. Property order is read through names,
 * which follows items().
 */
#include "meta/colproperties.h"
#include "storage/database.h"
#include "support/testsupport.h"

#include <QTest>

// A fresh database with the shipped metadata, plus helpers to add metadata rows.
struct MetaFixture
{
    TempDataFolder folder;
    // Declared after folder, so members initialise in that order and the folder exists when the
    // database opens in it.
    std::unique_ptr<Database> db = Database::OpenDatabase(folder.path()).database;

    void run(const QString &sql, const QVariantList &values = {})
    {
        // A negative result from RunSql counts as failure, and the message carries the database
        // error and the statement. QVERIFY2 returns only from this helper, so the calling test
        // goes on after a failed insert.
        QVERIFY2(db->RunSql(sql, values) >= 0, qPrintable(db->lastError() + " in " + sql));
    }
    // Every row gets dataType 'text', length 10 and the label 'label <prop>'. attr defaults to 0,
    // which sets no flags, and defaultValue to an invalid QVariant.
    void prop(const QString &cls, const QString &prop, const QVariant &dispIndex, const QVariant &attr = 0,
        const QVariant &defaultValue = QVariant())
    {
        run("INSERT INTO classprops (class, prop, name, attr, dataType, length, defaultValue, dispIndex) "
            "VALUES (?, ?, ?, ?, 'text', 10, ?, ?)",
            {cls, prop, "label " + prop, attr, defaultValue, dispIndex});
    }
    void inherits(const QString &ancestor, const QString &child)
    {
        // The ancestor goes in class and the child in classChild; the inheritance test builds
        // these rows from its 'ancestor>child' strings.
        run("INSERT INTO ClassHierarchy (class, classChild) VALUES (?, ?)", {ancestor, child});
    }
    std::unique_ptr<colProperties> load(const QString &cls)
    {
        auto col = std::make_unique<colProperties>(*db);
        col->clsid = cls;
        // clsid must already be set, because the load reads the class row and property rows for
        // that id.
        col->classprosInitialize();
        return col;
    }
    static QStringList names(const colProperties &col)
    {
        QStringList result;
        for (clsProperty *p : col.items())
            result << p->name;
        return result;
    }
};

class TestMetadata : public QObject
{
    Q_OBJECT
private slots:
    void shippedPsnClassLoads()
    {
        MetaFixture f;
        auto col = f.load("psn");
        // clsidField is the property with dispIndex 1, as the inheritance and bad-row tests show,
        // and here that is id.
        QCOMPARE(col->objstable, QString("persons"));
        QCOMPARE(col->clsidField, QString("id"));
        QCOMPARE(MetaFixture::names(*col), QStringList({"id", "name", "remark", "createtime", "creator"}));
        // Lookup by name ignores case, so "ID" finds the property named id.
        QVERIFY(col->Item("ID")->isPKey());
        QVERIFY(col->Item("createtime")->isSystem() && col->Item("creator")->isSystem());
        // Item(int) counts from 1, so 1 is the first property.
        QCOMPARE(col->Item(1)->clsid, QString("psn"));
        QVERIFY(!col->Item(1)->value.isValid()); // values come only with getobj
        // Positions 0 and 6 (one past the five properties) and unknown names all give null.
        QVERIFY(!col->Item(6) && !col->Item(0) && !col->Item("nosuch"));
    }

    // Inconsistent rows load with initial values instead of stopping the load.
    void badMetadataRowsAreTolerated()
    {
        MetaFixture f;
        // A class row whose propTable is NULL leaves objstable empty, which the last check
        // confirms.
        f.run("INSERT INTO classes (id, name, propTable) VALUES ('bad', NULL, NULL)");
        f.run("INSERT INTO classprops (class, prop, name, attr, dataType, length, defaultValue, remark, dispIndex) "
              "VALUES ('bad', '  nulls  ', NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
        f.run("INSERT INTO classprops (class, prop, name, attr, dataType, length, defaultValue, remark, dispIndex) "
              "VALUES ('bad', 'garbage', ' Label ', 'abc', 'varchar2', 'wide', '  keep  ', 'r', 'x')");
        // attr 4 is the key flag and 8 read-only (see flags_data); the two spellings of twice show
        // which duplicate survives.
        f.prop("bad", "Twice", 3, 4);
        f.prop("bad", "twice", 4, 8); // same name in another case: the first in display order stays
        // A name of only blanks trims to empty and is dropped, so dispIndex 5 never appears.
        f.prop("bad", "   ", 5);      // names no column at all
        // NULL sorts first and text after numbers, as the database orders them.
        auto col = f.load("bad");
        // Traced order: nulls has a NULL dispIndex and sorts first, Twice has 3, twice with 4 is a
        // duplicate and is dropped, and garbage's 'x' sorts after the numbers.
        QCOMPARE(MetaFixture::names(*col), QStringList({"nulls", "Twice", "garbage"}));
        const clsProperty *nulls = col->Item("nulls");
        // NULL attr, length and dispIndex all read as 0, and the prop '  nulls  ' is trimmed.
        QCOMPARE(nulls->attrib, qint16(0));
        QCOMPARE(nulls->Length, 0);
        QCOMPARE(nulls->dispindex, qint16(0));
        QCOMPARE(nulls->defaultValue.toString(), QString());
        QVERIFY(nulls->alias.isEmpty() && nulls->DataType.isEmpty() && nulls->Remark.isEmpty());
        const clsProperty *garbage = col->Item("garbage");
        // The label is trimmed, while the non-numeric attr 'abc' and length 'wide' fall back to 0.
        QCOMPARE(garbage->alias, QString("Label"));
        QCOMPARE(garbage->attrib, qint16(0));
        QCOMPARE(garbage->Length, 0);
        QCOMPARE(garbage->defaultValue.toString(), QString("  keep  ")); // blanks cut only where used
        QVERIFY(!garbage->isSingle() && !garbage->isInt());              // unknown word: plain text
        // TWICE finds the attr 4 row (key), not the later attr 8 row, so read-only is off.
        QVERIFY(col->Item("TWICE")->isPKey() && !col->Item("twice")->isReadonly());
        QVERIFY(col->clsidField.isEmpty()); // no dispIndex 1
        QVERIFY(col->objstable.isEmpty());
    }

    // With no classes row, a preset objstable is left alone but the property rows still load; a
    // class with neither kind of row loads nothing.
    void classWithoutClassRowKeepsTable()
    {
        MetaFixture f;
        f.prop("orphan", "id", 1, 4);
        auto col = std::make_unique<colProperties>(*f.db);
        col->clsid = "orphan";
        col->objstable = "earlier";
        col->classprosInitialize();
        QCOMPARE(col->objstable, QString("earlier"));
        QCOMPARE(col->count(), 1);
        QCOMPARE(f.load("nothing")->count(), 0);
    }

    void missingMetadataTablesEndTheLoadSilently()
    {
        MetaFixture f;
        // With classprops gone, the class row still sets objstable and the list stays empty
        // without stopping the test. Dropping classes as well then leaves objstable empty.
        f.run("DROP TABLE classprops");
        auto col = f.load("psn");
        QCOMPARE(col->objstable, QString("persons"));
        QCOMPARE(col->count(), 0);
        f.run("DROP TABLE classes");
        QCOMPARE(f.load("psn")->objstable, QString());
    }

    void inheritance_data()
    {
        QTest::addColumn<QStringList>("hierarchy"); // "ancestor>child" rows
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("own only") << QStringList() << QStringList({"c1", "c2"});
        // kid's own c1 (1) and c2 (3) merge with par's p1 (2) by dispIndex, giving c1, p1, c2.
        QTest::newRow("parent row") << QStringList({"par>kid"}) << QStringList({"c1", "p1", "c2"});
        QTest::newRow("grandparent only through the parent: not followed")
            << QStringList({"gp>par", "par>kid"}) << QStringList({"c1", "p1", "c2"});
        // Only a direct gp>kid row brings g1 in, and its dispIndex 0 puts it first.
        QTest::newRow("grandparent with its own row")
            << QStringList({"gp>par", "par>kid", "gp>kid"}) << QStringList({"g1", "c1", "p1", "c2"});
    }
    void inheritance()
    {
        QFETCH(QStringList, hierarchy);
        QFETCH(QStringList, expected);
        MetaFixture f;
        // The display indexes interleave the classes: g1 0, c1 1, p1 2, c2 3. The expected lists
        // therefore show where each inherited row falls.
        f.prop("gp", "g1", 0);
        f.prop("par", "p1", 2);
        f.prop("kid", "c1", 1, 4);
        f.prop("kid", "c2", 3);
        for (const QString &row : hierarchy)
            f.inherits(row.section('>', 0, 0), row.section('>', 1, 1));
        auto col = f.load("kid");
        QCOMPARE(MetaFixture::names(*col), expected);
        for (clsProperty *p : col->items())
            QCOMPARE(p->clsid, QString("kid")); // the class asked for, also for inherited rows
        // c1 holds dispIndex 1 in every row, so it stays the id field whatever the hierarchy.
        QCOMPARE(col->clsidField, QString("c1"));
    }

    void sameNameInClassAndAncestorLoadsOnce()
    {
        MetaFixture f;
        f.prop("par", "shared", 1, 8);
        f.prop("kid", "SHARED", 2, 4);
        f.inherits("par", "kid");
        auto col = f.load("kid");
        QCOMPARE(col->count(), 1);
        // The names match without case, so only one row loads. It is read-only and not a key, so
        // the parent's row with dispIndex 1 won over the child's with 2.
        QVERIFY(col->Item("shared")->isReadonly() && !col->Item("shared")->isPKey());
    }

    void flags_data()
    {
        QTest::addColumn<int>("attr");
        QTest::addColumn<QString>("expected"); // letters of the flags that read true
        // S system, K key, R read-only, N may be null, P password, L in list views, D in import
        QTest::newRow("none") << 0 << "LD";
        QTest::newRow("system needs both bits") << 33 << "SLD";
        QTest::newRow("bit 1 alone") << 1 << "LD";
        QTest::newRow("bit 32 alone") << 32 << "LD";
        QTest::newRow("key, read-only, null, password") << (4 | 8 | 16 | 64) << "KRNPLD";
        QTest::newRow("hidden in lists and import") << (512 | 1024) << "";
        QTest::newRow("meaningless bits") << (2 | 256 | 2048) << "LD";
    }
    void flags()
    {
        QFETCH(int, attr);
        QFETCH(QString, expected);
        clsProperty p;
        p.attrib = qint16(attr);
        QString got;
        // Letters are collected in the fixed order S K R N P L D, so each expected string lists
        // them in that order.
        const std::pair<char, bool> flags[]
            = {{'S', p.isSystem()}, {'K', p.isPKey()}, {'R', p.isReadonly()}, {'N', p.isAllowNull()},
                {'P', p.isPassword()}, {'L', p.isVisibleInListview()}, {'D', p.isVisibleInDocImport()}};
        for (const auto &[letter, on] : flags)
            if (on)
                got += QLatin1Char(letter);
        QCOMPARE(got, expected);
    }

    void frozenTogglesOnlyTheReadonlyBit()
    {
        clsProperty p;
        p.attrib = 8 | 4 | 64;
        // deFrozen clears bit 8 and Frozen sets it again. Both returned false here, and bits 4 and
        // 64 are left as they were.
        QCOMPARE(p.deFrozen(), false);
        QCOMPARE(p.attrib, qint16(4 | 64));
        QCOMPARE(p.Frozen(), false);
        QCOMPARE(p.attrib, qint16(4 | 8 | 64));
    }

    void typeAndObjectWords()
    {
        clsProperty p;
        p.DataType = "single";
        QVERIFY(p.isSingle());
        // DataType is compared with case, so 'single' matches and 'Single' does not.
        p.DataType = "Single";
        QVERIFY(!p.isSingle());
        QVERIFY(!p.isFromObject());
        p.defaultValue = clsProperty::nullValue();
        QVERIFY(!p.isFromObject());
        // This text counts as coming from an object even though its closing brace comes before the
        // opening one.
        p.defaultValue = "x} and {y";
        QVERIFY(p.isFromObject());
        p.defaultValue = "{psn.id} where id like '5%'";
        QVERIFY(p.isFromObject());
    }

    void combox_data()
    {
        QTest::addColumn<int>("attr");
        QTest::addColumn<QVariant>("defaultValue");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("choices"); // after the call; starts as {"untouched"}
        const QStringList untouched {"untouched"};
        // The full-width comma splits choices just like the ASCII one. Every successful call puts
        // an empty choice first.
        QTest::newRow("full-width then plain comma") << 128
                                                     << QVariant(QString::fromUtf8("a，"
                                                                                   "b,c"))
                                                     << true << QStringList({"", "a", "b", "c"});
        QTest::newRow("blanks around the whole text cut, inside kept")
            << 128 << QVariant("  a , b  ") << true << QStringList({"", "a ", " b"});
        QTest::newRow("two commas: empty middle") << 128 << QVariant("a,,b") << true << QStringList({"", "a", "", "b"});
        // A trailing comma adds no choice, but a leading comma adds an empty one, so the two ends
        // are split differently.
        QTest::newRow("trailing comma: one choice") << 128 << QVariant("a,") << true << QStringList({"", "a"});
        QTest::newRow("leading comma: empty first") << 128 << QVariant(",a") << true << QStringList({"", "", "a"});
        QTest::newRow("no comma: one choice") << 128 << QVariant("only") << true << QStringList({"", "only"});
        // A failed call leaves the list untouched, and the {"untouched"} start value proves it was
        // never cleared.
        QTest::newRow("empty default") << 128 << QVariant("  ") << false << untouched;
        QTest::newRow("NULL default") << 128 << clsProperty::nullValue() << false << untouched;
        // Bit 128 turns the choice list on; without it, even text with commas gives false.
        QTest::newRow("flag clear: plain text") << 0 << QVariant("a,b") << false << untouched;
    }
    void combox()
    {
        QFETCH(int, attr);
        QFETCH(QVariant, defaultValue);
        QFETCH(bool, result);
        QFETCH(QStringList, choices);
        clsProperty p;
        p.attrib = qint16(attr);
        p.defaultValue = defaultValue;
        QStringList list {"untouched"};
        QCOMPARE(p.isCombox(list), result);
        QCOMPARE(list, choices);
    }
};

QTEST_GUILESS_MAIN(TestMetadata)
#include "tst_metadata.moc"
