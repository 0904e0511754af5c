/*
 * Tests clsINI as a reader and editor of one INI file in a data folder, by writing exact bytes to
 * disk, making one call and comparing the file's bytes afterwards. The data-driven cases list the
 * bytes before, the call and the bytes expected after. The edit cases store the call itself as an
 * IniEdit std::function column, so each row carries its own lambda. Each test builds a fresh
 * TempDataFolder, whose default file is voralin.ini with section voralin. Every successful call
 * must leave lastError() empty, and failures must name the file path.
 */
#include "config/clsini.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <functional>

using IniEdit = std::function<void(clsINI &)>;
// Registering the std::function type is what lets QTest::addColumn<IniEdit> and QFETCH carry a
// lambda per data row.
Q_DECLARE_METATYPE(IniEdit)

namespace {

// An unreadable or absent file yields an empty array, which looks the same as an empty file;
// otherFileStillCreatesOwnFile checks QFile::exists separately for that reason.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE in a void helper only return from the helper, so the calling test keeps
// running with the failure already recorded.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file of the instance's default section, with surroundings that must survive any edit.
const QByteArray junkHead = QByteArray("; settings\n\x01\xff\xfe binary\0junk\n", 27);

} // namespace

class TestIni : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the file before, the key and default passed to getKeyValue, the expected
    // return and the file after. A default is written back only when the key is absent or blank.
    void readWithDefault_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultValue");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QByteArray>("after");

        const QByteArray longValue(300, 'x');
        // The file keeps all 300 characters; only the returned value is cut to 254.
        QTest::newRow("value over 254 characters is cut")
            << "[voralin]\nK=" + longValue + "\n"
            << "K"
            << "d" << QString(254, 'x') << "[voralin]\nK=" + longValue + "\n";
        // Section and key match regardless of case. Spaces and the tab around the value are
        // trimmed for the return, and the file stays untouched because a value exists.
        QTest::newRow("names ignore case, value trimmed")
            << QByteArray("[VorAlin]\n  modemSERIAL =  12 34 \t\n") << "ModemSerial"
            << "0000"
            << "12 34" << QByteArray("[VorAlin]\n  modemSERIAL =  12 34 \t\n");
        QTest::newRow("missing key gets its default appended")
            << QByteArray("[voralin]\nA=1\n") << "ModemSerial"
            << "0000"
            << "0000" << QByteArray("[voralin]\nA=1\nModemSerial=0000\n");
        // Lookup "a" finds "A", and the blank line is rewritten in place as "A=5", keeping the
        // file's spelling of the key.
        QTest::newRow("empty value replaced by default") << QByteArray("[voralin]\nA=  \nB=2\n") << "a"
                                                         << "5"
                                                         << "5" << QByteArray("[voralin]\nA=5\nB=2\n");
        // An empty default counts as nothing to write, so the blank value stays as it is.
        QTest::newRow("empty default rewrites nothing") << QByteArray("[voralin]\nA=\n") << "A"
                                                        << ""
                                                        << "" << QByteArray("[voralin]\nA=\n");
        QTest::newRow("first duplicate key wins") << QByteArray("[voralin]\nA=1\nA=2\n") << "A"
                                                  << "d"
                                                  << "1" << QByteArray("[voralin]\nA=1\nA=2\n");
        // B exists only in the second [voralin] block, which is ignored. The default is therefore
        // inserted at the end of the first block, ahead of the second header.
        QTest::newRow("only the first block of a duplicate section counts")
            << QByteArray("[voralin]\nA=1\n[voralin]\nB=2\n") << "B"
            << "d"
            << "d" << QByteArray("[voralin]\nA=1\nB=d\n[voralin]\nB=2\n");
        // ";K=1" is a comment and a bare "K" has no '=', so neither counts as the key, and K=d is
        // appended after them.
        QTest::newRow("comment and junk lines are no keys") << QByteArray("[voralin]\n;K=1\nA=1\nK\n") << "K"
                                                            << "d"
                                                            << "d" << QByteArray("[voralin]\n;K=1\nA=1\nK\nK=d\n");
        // The new line goes right after the last key line A=1, not before the next header, so the
        // blank line and comment stay with [other]. K=9 under [other] does not count.
        QTest::newRow("new key goes before trailing blanks and comments")
            << QByteArray("[voralin]\nA=1\n\n; next\n[other]\nK=9\n") << "K"
            << "d"
            << "d" << QByteArray("[voralin]\nA=1\nK=d\n\n; next\n[other]\nK=9\n");
        // The source ends without a line end. "\n" is added first, then the new section, and
        // junkHead comes through unchanged.
        QTest::newRow("missing section appended at end") << junkHead + "[other]\nK=9"
                                                         << "K"
                                                         << "d"
                                                         << "d" << junkHead + "[other]\nK=9\n[voralin]\nK=d\n";
        // The line ending of the new line follows the file's own: CRLF here, "\n" in the other
        // rows.
        QTest::newRow("CRLF file gets CRLF lines") << QByteArray("[voralin]\r\nA=1\r\n") << "K"
                                                   << "d"
                                                   << "d" << QByteArray("[voralin]\r\nA=1\r\nK=d\r\n");
        QTest::newRow("missing final line end added before appending")
            << QByteArray("[voralin]\r\nA=1") << "K"
            << "d"
            << "d" << QByteArray("[voralin]\r\nA=1\r\nK=d\r\n");
        // An empty file gets the section header and key with "\n" endings.
        QTest::newRow("empty file") << QByteArray() << "K"
                                    << "d"
                                    << "d" << QByteArray("[voralin]\nK=d\n");
    }

    void readWithDefault()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, defaultValue);
        TempDataFolder folder;
        clsINI ini(folder.path());
        // The file is written after construction, so getKeyValue must read it at call time rather
        // than when the object was built.
        writeBytes(ini.inifile(), before);

        // QTEST compares against the "expected" column by name.
        QTEST(ini.getKeyValue(key, defaultValue), "expected");
        QCOMPARE(ini.lastError(), QString());
        QTEST(readBytes(ini.inifile()), "after");
    }

    // With no file present, a single getKeyValue creates voralin.ini containing the section header
    // and the defaulted key.
    void missingFileIsCreatedWithSectionAndKey()
    {
        TempDataFolder folder;
        clsINI ini(folder.path());
        QCOMPARE(ini.inifile(), folder.file("voralin.ini"));
        QCOMPARE(ini.getKeyValue("ModemSerial", "0000"), QString("0000"));
        QCOMPARE(readBytes(ini.inifile()), QByteArray("[voralin]\nModemSerial=0000\n"));
    }

    void edits_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<IniEdit>("edit");
        QTest::addColumn<QByteArray>("after");

        // The 5000-character line checks that long lines survive edits. "; not a comment" sits
        // after '=', so it is part of A's value, as the next row shows by replacing it whole.
        const QByteArray file = junkHead + "[voralin]\r\n  a = old ; not a comment\r\n" + QByteArray(5000, 'L')
            + "\r\nB=2\r\n\r\n[other]\r\nA=x\r\n";
        // The key keeps its lower-case spelling, indent and spaces around '='. Everything after
        // '=' is replaced, including the semicolon text.
        QTest::newRow("replace in place keeps spelling and spacing")
            << file << IniEdit([](clsINI &ini) { ini.setKeyValue("A", "new"); })
            << junkHead + "[voralin]\r\n  a = new\r\n" + QByteArray(5000, 'L') + "\r\nB=2\r\n\r\n[other]\r\nA=x\r\n";
        // SetKey with only a name writes an empty value; "b" matches "B".
        QTest::newRow("SetKey empties the value") << file << IniEdit([](clsINI &ini) { ini.SetKey("b"); })
                                                  << junkHead + "[voralin]\r\n  a = old ; not a comment\r\n"
                + QByteArray(5000, 'L') + "\r\nB=\r\n\r\n[other]\r\nA=x\r\n";
        // "OTHER" matches [other]. C=3 lands after A=x at the end of the file with the file's CRLF
        // ending.
        QTest::newRow("explicit section")
            << file << IniEdit([](clsINI &ini) { ini.setKeyValue("C", "3", "OTHER"); }) << file + "C=3\r\n";
        // Both A=1 and a=2 go, since deletion is case-insensitive; the comment between them stays.
        QTest::newRow("deleteKey removes every line of the key")
            << QByteArray("[voralin]\nA=1\n;c\na=2\nB=3\n") << IniEdit([](clsINI &ini) { ini.deleteKey("A"); })
            << QByteArray("[voralin]\n;c\nB=3\n");
        // Both the [voralin] and [VORALIN] blocks and their keys go, while the lines before them
        // and [x] remain.
        QTest::newRow("deleteSection removes all its blocks")
            << QByteArray(";top\n[voralin]\nA=1\n[x]\nB=2\n[VORALIN]\nC=3\n")
            << IniEdit([](clsINI &ini) { ini.deleteSection(); }) << QByteArray(";top\n[x]\nB=2\n");
        // Everything from the first header onward is removed, so only the leading comment line
        // survives.
        QTest::newRow("deleteAllSections keeps lines before the first")
            << QByteArray(";top\n[voralin]\nA=1\n[x]\nB=2\n") << IniEdit([](clsINI &ini) { ini.deleteAllSections(); })
            << QByteArray(";top\n");
        // The renamed key keeps its value but moves to the end of the section: A=1 becomes C=1
        // after B=2.
        QTest::newRow("renameKey") << QByteArray("[voralin]\nA=1\nB=2\n")
                                   << IniEdit([](clsINI &ini) { ini.renameKey("a", "C"); })
                                   << QByteArray("[voralin]\nB=2\nC=1\n");
        // The whole section, empty B= included, is moved to the end of the file under the new
        // name.
        QTest::newRow("renameSection") << QByteArray("[voralin]\nA=1\nB=\n[x]\nC=3\n")
                                       << IniEdit([](clsINI &ini) { ini.renameSection("y"); })
                                       << QByteArray("[x]\nC=3\n[y]\nA=1\nB=\n");
        // A new name equal to the old one ignoring case leaves the file alone, keeping the
        // lower-case header.
        QTest::newRow("renameSection onto itself keeps it")
            << QByteArray("[voralin]\nA=1\n") << IniEdit([](clsINI &ini) { ini.renameSection("VORALIN"); })
            << QByteArray("[voralin]\nA=1\n");
        // setSectionName changes the working section but not defaultSectionName. getVersion
        // ignores version=2 in [x], returns "1.0" and writes it into [voralin].
        QTest::newRow("getVersion defaults in defaultSectionName") << QByteArray(
            "[x]\nversion=2\n") << IniEdit([](clsINI &ini) {
            ini.setSectionName("x");
            QCOMPARE(ini.getVersion(), QString("1.0"));
        }) << QByteArray("[x]\nversion=2\n[voralin]\nversion=1.0\n");
    }

    void edits()
    {
        QFETCH(QByteArray, before);
        QFETCH(IniEdit, edit);
        TempDataFolder folder;
        clsINI ini(folder.path());
        writeBytes(ini.inifile(), before);

        edit(ini);
        QCOMPARE(ini.lastError(), QString());
        QTEST(readBytes(ini.inifile()), "after");
    }

    void listing()
    {
        TempDataFolder folder;
        clsINI ini(folder.path());
        writeBytes(ini.inifile(), "K=0\n[voralin]\nA=1\n;B=2\nb = 2\nJunk\nc=\na=dup\n[ x ]\n[VORALIN]\nD=4\n");

        // Names come back NUL-separated in file order with their own spelling. K=0 before any
        // header, ";B", "Junk", the duplicate "a=dup" and D from the second block are all left
        // out, while c with an empty value is kept.
        QCOMPARE(ini.getKeysInSection(), QString("A") + QChar(0) + "b" + QChar(0) + "c");
        QCOMPARE(ini.getNumberOfKeysInSection(), 3);
        // "[ x ]" is read as section x, trimmed, with no keys. A missing section also counts 0.
        QCOMPARE(ini.getNumberOfKeysInSection("x"), 0);
        QCOMPARE(ini.getNumberOfKeysInSection("missing"), 0);
        // The duplicate VORALIN header is listed once under its first spelling.
        QCOMPARE(ini.getSections(), QString("voralin") + QChar(0) + "x");
        QCOMPARE(ini.getNumberOfSections(), 2);

        // The default return value replaces the empty result for a section that does not exist.
        ini.setDefaultReturnValue("none");
        QCOMPARE(ini.getKeysInSection("missing"), QString("none"));
    }

    void longListsAreCutToTheBuffer()
    {
        TempDataFolder folder;
        clsINI ini(folder.path());
        QList<QPair<QString, QString>> many;
        // arg(i, 3, 10, '0') pads to three digits, so i = 7 gives "Key007". 200 names of 6
        // characters plus separators make about 1400 characters, enough to pass the buffer limit
        // being tested.
        for (int i = 0; i < 200; ++i)
            many.append({QStringLiteral("Key%1").arg(i, 3, 10, QChar('0')), "v"});
        ini.setKeyValues(many);
        const QString keys = ini.getKeysInSection();
        // The list is cut, not refused: it stays within ListBufferSize - 2 and keeps file order
        // from Key000.
        QVERIFY(keys.size() <= clsINI::ListBufferSize - 2);
        QVERIFY(keys.startsWith(QString("Key000") + QChar(0) + "Key001"));
    }

    // The section name is the last path component with its last '.' suffix removed. "/a.b/c.d.ini"
    // gives "c.d", and the dot in the folder "data.d" is ignored.
    void sectionNamesFollowTheFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("section");
        QTest::newRow("extension cut") << "/data/settings.ini"
                                       << "settings";
        QTest::newRow("only the last full stop") << "/a.b/c.d.ini"
                                                 << "c.d";
        QTest::newRow("no full stop") << "/data.d/settings"
                                      << "settings";
        QTest::newRow("no folder") << "settings.ini"
                                   << "settings";
    }

    void sectionNamesFollowTheFile()
    {
        QFETCH(QString, path);
        // Folder and name build the path "/data/dialer.ini", and the section takes the name
        // "dialer".
        clsINI ini("/data/", "dialer");
        QCOMPARE(ini.inifile(), QString("/data/dialer.ini"));
        QCOMPARE(ini.sectionName(), QString("dialer"));

        // setInifile updates both sectionName and defaultSectionName from the new path.
        ini.setInifile(path);
        QCOMPARE(ini.inifile(), path);
        QTEST(ini.sectionName(), "section");
        QTEST(ini.defaultSectionName(), "section");

        // The path returns to the one from the constructor, but the section stays the one derived
        // from the path set before.
        ini.setDefaultINIFilePath();
        QCOMPARE(ini.inifile(), QString("/data/dialer.ini"));
        QTEST(ini.sectionName(), "section");
    }

    void otherFileStillCreatesOwnFile()
    {
        TempDataFolder folder;
        clsINI ini(folder.path());
        // The fourth argument sends this read to another file, using section "s" there.
        QCOMPARE(ini.getKeyValue("K", "d", "s", folder.file("other.ini")), QString("d"));
        QCOMPARE(readBytes(folder.file("other.ini")), QByteArray("[s]\nK=d\n"));
        QVERIFY(QFile::exists(ini.inifile()));
        // The instance's own file exists but stays empty, since nothing was read or written there.
        QCOMPARE(readBytes(ini.inifile()), QByteArray());
    }

    void failuresAreReportedAndLeaveFilesAlone()
    {
        TempDataFolder folder;
        writeBytes(folder.file("plain"), "not a folder");
        // The folder argument is a plain file, so voralin.ini cannot be made beneath it. The
        // default is still returned and lastError names the path.
        clsINI ini(folder.file("plain"));
        QCOMPARE(ini.getKeyValue("K", "d"), QString("d"));
        QVERIFY(ini.lastError().contains(ini.inifile()));

        // A file that is a folder can be neither created nor read nor replaced.
        clsINI dirIni(folder.path());
        // The directory is made after dirIni is built, taking the exact path of its INI file.
        QVERIFY(QDir(folder.path()).mkdir("voralin.ini"));
        dirIni.setKeyValue("K", "v");
        QVERIFY(dirIni.lastError().contains(dirIni.inifile()));
        // The failed write left the directory in place rather than replacing it.
        QVERIFY(QFileInfo(dirIni.inifile()).isDir());

        // The next successful call clears the error.
        dirIni.setInifile(folder.file("good.ini"));
        dirIni.setKeyValue("K", "v");
        // A later successful call resets lastError to empty.
        QCOMPARE(dirIni.lastError(), QString());
    }
};

QTEST_GUILESS_MAIN(TestIni)
#include "tst_ini.moc"
