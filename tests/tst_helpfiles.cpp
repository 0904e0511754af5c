/*
 * Checks that the help page built into the resources is copied to help/index.html under the data
 * folder. The copy is replaced whole when it differs, other files in help are left alone, and a
 * failure returns an empty path together with an error.
 */
#include "app/helpfiles.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestHelpFiles : public QObject
{
    Q_OBJECT
private slots:
    void unpacksIndexIntoDataFolder()
    {
        TempDataFolder folder;
        QString error;
        const QString index = installHelpFiles(folder.path(), &error);
        QCOMPARE(index, folder.file("help/index.html"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QByteArray builtIn = readAll(":/help/index.html");
        // The built-in page must be real HTML, so the comparison below cannot pass on two empty
        // reads.
        QVERIFY(builtIn.contains("<html"));
        QCOMPARE(readAll(index), builtIn);
    }

    void replacesOutdatedPageAndKeepsOtherFiles()
    {
        TempDataFolder folder;
        const QString index = installHelpFiles(folder.path());
        {
            QFile old(index);
            QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write("<html>an older version</html>");
        }
        QFile notes(folder.file("help/notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("mine");
        notes.close();

        // A second install over the changed page returns the same path and restores the built-in
        // page.
        QCOMPARE(installHelpFiles(folder.path()), index);
        QCOMPARE(readAll(index), readAll(":/help/index.html"));
        QCOMPARE(readAll(folder.file("help/notes.txt")), QByteArray("mine"));
    }

    void reportsUnwritableFolder()
    {
        TempDataFolder folder;
        // A plain file named help stops the folder from being made.
        QFile blocker(folder.file("help")); // a file where the folder should go
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString error;
        QCOMPARE(installHelpFiles(folder.path(), &error), QString());
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHelpFiles)
#include "tst_helpfiles.moc"
