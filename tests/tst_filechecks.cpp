/*
 * Pins down FileExists, FolderExists and CreateFolder against a temporary folder. populate fills
 * that folder with a file, a sub-folder and two links that point at each other. Each data row
 * names a path relative to the folder, and an empty row stands for an empty path, not for the
 * folder itself.
 */
#include "common/filechecks.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestFileChecks : public QObject
{
    Q_OBJECT
private:
    // A folder holding a file, a sub-folder and a pair of links pointing at each other.
    static void populate(const TempDataFolder &folder)
    {
        QFile file(folder.file("message.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QDir(folder.path()).mkdir("sub"));
        // QFile::link makes its second argument a link to its first, so loopA points at loopB and
        // loopB back at loopA, and neither ever resolves.
        QVERIFY(QFile::link(folder.file("loopB"), folder.file("loopA")));
        QVERIFY(QFile::link(folder.file("loopA"), folder.file("loopB")));
    }

private slots:
    void fileExists_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("expected");
        QTest::newRow("existing file") << "message.wav" << true;
        QTest::newRow("missing file") << "missing.wav" << false;
        QTest::newRow("folder is no file") << "sub" << false;
        QTest::newRow("below a file is nothing") << "message.wav/x" << false;
        QTest::newRow("empty path") << "" << false;
        // The question cannot be answered: the caller is told yes and meets the error later.
        QTest::newRow("link loop") << "loopA" << true;
        // A 300-character name is longer than common file systems allow, so the check fails for a
        // reason other than absence and again answers yes.
        QTest::newRow("name too long") << QString(300, QLatin1Char('n')) << true;
    }

    void fileExists()
    {
        QFETCH(QString, relative);
        QFETCH(bool, expected);
        TempDataFolder folder;
        populate(folder);
        // An empty relative path is passed as an empty string, not as the folder's own path.
        const QString path = relative.isEmpty() ? QString() : folder.file(relative);
        QCOMPARE(FileExists(path), expected);
    }

    void folderExists_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("expected");
        QTest::newRow("folder") << "sub" << true;
        QTest::newRow("file") << "message.wav" << false;
        QTest::newRow("missing") << "nothing" << false;
        QTest::newRow("empty path") << "" << false;
    }

    void folderExists()
    {
        QFETCH(QString, relative);
        QFETCH(bool, expected);
        TempDataFolder folder;
        populate(folder);
        const QString path = relative.isEmpty() ? QString() : folder.file(relative);
        QCOMPARE(FolderExists(path), expected);
    }

    void createFolderMakesLastLevelOnly()
    {
        TempDataFolder folder;
        // The folder is new, so the first call succeeds.
        QVERIFY(CreateFolder(folder.file("rec")));
        QVERIFY(FolderExists(folder.file("rec")));
        QVERIFY(!CreateFolder(folder.file("rec"))); // already there
        // Only the last level is made: with "a" missing, the call fails and creates nothing at
        // all.
        QVERIFY(!CreateFolder(folder.file("a/b")));
        QVERIFY(!FolderExists(folder.file("a")));
    }
};

QTEST_GUILESS_MAIN(TestFileChecks)
#include "tst_filechecks.moc"
