// Files an operator might pick by mistake, or that arrive damaged: every one ends with a clear
// message or with the rows it holds, never with a crash.
#include "numbers/numberimport.h"
#include "support/testsupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {

QByteArray fixture(const QString &name)
{
    QFile f(sourcePath("tests/fixtures/" + name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString write(const TempDataFolder &folder, const QString &name, const QByteArray &bytes)
{
    QFile f(folder.file(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

} // namespace

class TestImportBadInput : public QObject
{
    Q_OBJECT
private slots:
    void damagedSpreadsheetsSayWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QByteArray noise(4096, '\0');
        QRandomGenerator rng(7);
        for (char &c : noise)
            c = char(rng.bounded(256));
        QTest::newRow("text saved as .xls") << "list.xls" << QByteArray("5551234\r\n5552222\r\n");
        QTest::newRow("text saved as .xlsx") << "list.xlsx" << QByteArray("5551234\r\n5552222\r\n");
        QTest::newRow("random bytes .xls") << "junk.xls" << noise;
        QTest::newRow("random bytes .xlsx") << "junk.xlsx" << noise;
        QTest::newRow("empty .xls") << "empty.xls" << QByteArray();
        QTest::newRow("empty .xlsx") << "empty.xlsx" << QByteArray();
        const QByteArray xls = fixture("numbers.xls");
        const QByteArray xlsx = fixture("numbers.xlsx");
        QTest::newRow("truncated .xls") << "cut.xls" << xls.left(xls.size() / 2);
        QTest::newRow("truncated .xlsx") << "cut.xlsx" << xlsx.left(xlsx.size() / 2);
        // An encrypted workbook is a compound document, not a zip: the same shape as an .xls.
        QTest::newRow("password-protected .xlsx") << "locked.xlsx" << xls;
    }
    void damagedSpreadsheetsSayWhy()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        TempDataFolder folder;
        const QString path = write(folder, name, bytes);
        const NumberImportResult result = NumberImport::importFile(path);
        if (result.failed())
            QVERIFY(!result.error.trimmed().isEmpty());
        else
            QVERIFY2(result.numbers.size() <= 100, "a damaged file must not turn into a long list");
        // The .xls read as a locked .xlsx is recognised by its content and read as what it is.
        if (name == QLatin1String("locked.xlsx"))
            QVERIFY(result.failed() || !result.numbers.isEmpty());
    }

    void awkwardTextFiles()
    {
        TempDataFolder folder;
        const QString nul = write(folder, "nul.txt",
            QByteArray("555\0"
                       "1234\r\n\0\0\r\n777",
                17));
        const NumberImportResult withNul = NumberImport::importFile(nul);
        QVERIFY(!withNul.failed());
        QCOMPARE(withNul.numbers.size(), 3);
        QCOMPARE(withNul.numbers.last(), QStringLiteral("777"));

        const QString oneLine = write(folder, "long.txt", QByteArray(50 * 1024 * 1024, '7'));
        const NumberImportResult longLine = NumberImport::importFile(oneLine);
        QVERIFY(!longLine.failed());
        QCOMPARE(longLine.numbers.size(), 1);
        QCOMPARE(longLine.numbers.first().size(), 50 * 1024 * 1024);
    }
};

QTEST_GUILESS_MAIN(TestImportBadInput)
#include "tst_importbadinput.moc"
