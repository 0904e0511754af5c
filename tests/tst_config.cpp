/*
 * Tests clsConfig, which loads and writes config.ini in a data folder. A fresh folder gets a
 * [Config] section with every key at its default, in keys() order. Empty values return to their
 * defaults while any other text is kept as written. Lines and sections it does not own survive
 * byte for byte, and missing keys are inserted into the first [Config]. SaveConfig writes keys in
 * its own order and leaves CallTitle out. An unusable path shows up through isValid and
 * errorString while the defaults stay readable.
 */
#include "config/clsconfig.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <unistd.h>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty array, so byte comparisons fail instead of the test
    // stopping.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE here return only from this helper, so the calling test carries on after a
// failed write.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Splits on LF only, so CRLF lines keep their trailing CR. The empty piece after a final line end
// is dropped, so "a\nb\n" gives two lines.
QList<QByteArray> lines(const QString &path)
{
    QList<QByteArray> result = readBytes(path).split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// Builds the line clsConfig writes for a key at its default, e.g. WaitTime=120.
QByteArray entry(const clsConfig::Key &key)
{
    return QByteArray(key.name) + '=' + key.defaultValue;
}

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT
private slots:
    void freshFolderGetsEveryKeyWithItsDefault()
    {
        TempDataFolder folder;
        clsConfig config(folder.path());
        QVERIFY2(config.isValid(), qPrintable(config.errorString()));
        QCOMPARE(config.filePath(), folder.file("config.ini"));

        const QList<QByteArray> file = lines(config.filePath());
        // One section header plus one line per key.
        QCOMPARE(file.size(), clsConfig::keys().size() + 1);
        QCOMPARE(file.first(), QByteArray("[Config]"));
        QCOMPARE(file.at(1), QByteArray("BusySignalLowerDuration=400"));
        QCOMPARE(file.last(), QByteArray("CallTitle=Tarvo"));
        // Index 16 holds key 15. In keys() order every CtEnd comes before any CtStart, the reverse
        // of the save order checked below.
        QCOMPARE(file.at(16), QByteArray("CtEnd1=9")); // the end times come before the starts
        QCOMPARE(file.at(21), QByteArray("CtStart1=8"));
        // A key with an empty default is still written, with nothing after the equals sign.
        QVERIFY(file.contains("CtNo1="));
        for (int i = 0; i < clsConfig::keys().size(); ++i)
            QCOMPARE(file.at(i + 1), entry(clsConfig::keys().at(i)));

        QCOMPARE(config.SilenceSwing(), QString("3500"));
        QCOMPARE(config.AutoShutdown(), QString("21"));
        QCOMPARE(config.value("MvEnd4"), QString("31"));
        QCOMPARE(config.value("CtNo1"), QString());
    }

    void existingValues_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QByteArray>("lineAfter");

        // The empty value is read as the default and also rewritten in the file with that default.
        QTest::newRow("empty value restored to default") << QByteArray("[Config]\nSilenceSwing=\n") << "SilenceSwing"
                                                         << "3500" << QByteArray("SilenceSwing=3500");
        QTest::newRow("non-number kept as text") << QByteArray("[Config]\nWaitTime=abc\n") << "WaitTime"
                                                 << "abc" << QByteArray("WaitTime=abc");
        // Section and key names match without regard to case, and the value is trimmed on reading,
        // but the existing line is left exactly as it was.
        QTest::newRow("names ignore case, value trimmed") << QByteArray("[config]\n  waittime = 90 \n") << "WaitTime"
                                                          << "90" << QByteArray("  waittime = 90 ");
        QTest::newRow("AutoShutDown key") << QByteArray("[Config]\nAutoShutDown=5\n") << "AutoShutDown"
                                          << "5" << QByteArray("AutoShutDown=5");
        QTest::newRow("title from the file") << QByteArray("[Config]\nCallTitle=Office\n") << "CallTitle"
                                             << "Office" << QByteArray("CallTitle=Office");
    }

    void existingValues()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QByteArray, lineAfter);
        TempDataFolder folder;
        writeBytes(folder.file("config.ini"), before);

        clsConfig config(folder.path());
        QVERIFY(config.isValid());
        QTEST(config.value(key), "expected");
        QVERIFY(lines(config.filePath()).contains(lineAfter));
    }

    void foreignLinesSurviveLoadAndSave_data()
    {
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CRLF") << QByteArray("\r\n");
    }

    void foreignLinesSurviveLoadAndSave()
    {
        QFETCH(QByteArray, eol);
        const auto join = [&eol](const QList<QByteArray> &parts) { return parts.join(eol) + eol; };
        // The head holds comments, a line without an equals sign, and binary bytes with a NUL,
        // which is kept by the explicit length of 11. Next come an [Other] section whose WaitTime
        // must not be read and a 4000-byte line. Last is the first [Config], where the first
        // WaitTime wins over the later waittime=999.
        const QByteArray head = join({"; Voralin settings", "stray line without equals",
            QByteArray("\x01\xfe\xff bin\0ary", 11), "[Other]", "WaitTime=1", QByteArray(4000, 'L'), "[Config]",
            "WaitTime=abc", "; comment inside", "waittime=999", "Junk line"});
        // The tail starts with a blank line, then a second [Config] whose SilenceSwing=1 is
        // ignored, and ends in another section.
        const QByteArray tail = join({"", "; trailing comment", "[Config]", "SilenceSwing=1", "[Tail]"})
            + "X=1"; // no line end at the very end
        TempDataFolder folder;
        writeBytes(folder.file("config.ini"), head + tail);

        clsConfig config(folder.path());
        QVERIFY(config.isValid());
        QCOMPARE(config.WaitTime(), QString("abc"));
        QCOMPARE(config.SilenceSwing(), QString("3500")); // the duplicate section is not read

        // The missing keys go after the last content line of the first [Config]; every other
        // byte stays, even the missing line end at the end of the file.
        QList<QByteArray> added;
        for (const clsConfig::Key &key : clsConfig::keys()) {
            if (qstrcmp(key.name, "WaitTime") != 0)
                added << entry(key);
        }
        // The added keys sit after Junk line, the last non-empty line of the first [Config],
        // before the blank line that opens the tail. They use the file's own line end.
        const QByteArray loaded = head + join(added) + tail;
        QCOMPARE(readBytes(config.filePath()), loaded);

        QVERIFY(config.SaveConfig());
        // Saving without changes leaves every byte as loaded.
        QCOMPARE(readBytes(config.filePath()), loaded);

        config.setWaitTime("30");
        QVERIFY(config.SaveConfig());
        QByteArray changed = loaded;
        // Only the first WaitTime line changes; waittime=999 and the WaitTime=1 in [Other] stay as
        // they were.
        changed.replace("WaitTime=abc", "WaitTime=30");
        QCOMPARE(readBytes(config.filePath()), changed);
    }

    void saveWritesItsOrderAndNeverCallTitle()
    {
        TempDataFolder folder;
        clsConfig config(folder.path());
        config.setCallTitle("Changed");
        config.setValue("CtNo3", "77");
        config.setValue("NoSuchKey", "x");
        // Emptying the file the constructor wrote makes the save append every key, which exposes
        // its write order.
        writeBytes(config.filePath(), ""); // so that every key is appended in the order written

        QVERIFY(config.SaveConfig());
        QList<QByteArray> names;
        for (const QByteArray &line : lines(config.filePath()))
            names << (line.contains('=') ? line.left(line.indexOf('=')) : line);
        // The save order differs from keys(): the busy durations are reordered, starts precede
        // ends, CallTitle is absent and NoSuchKey is not written.
        const QList<QByteArray> expected {"[Config]", "BusySilenceLowerDuration", "BusySignalUpperDuration",
            "BusySilenceUpperDuration", "BusySignalLowerDuration", "RingBackSilenceLowerDuration",
            "RingBackSignalLowerDuration", "RingBackSignalUpperDuration", "RingBackSilenceUpperDuration",
            "SilenceSwing", "SignalLowerFrequency", "SignalUpperFrequency", "ModemSerial", "AppName", "WaitTime",
            "RestartCount", "CtStart1", "CtStart2", "CtStart3", "CtStart4", "CtStart5", "CtEnd1", "CtEnd2", "CtEnd3",
            "CtEnd4", "CtEnd5", "CtNo1", "CtNo2", "CtNo3", "CtNo4", "CtNo5", "MvStart1", "MvStart2", "MvStart3",
            "MvStart4", "MvEnd1", "MvEnd2", "MvEnd3", "MvEnd4", "MvWave1", "MvWave2", "MvWave3", "MvWave4",
            "EnableAutoCall", "EnableAutoShutDown", "AutoShutDown"};
        QCOMPARE(names, expected);
        QVERIFY(lines(config.filePath()).contains("CtNo3=77"));
        QVERIFY(lines(config.filePath()).contains("CtNo1="));
        // A key outside the known list is not kept by setValue.
        QCOMPARE(config.value("NoSuchKey"), QString());
    }

    void valuesSurviveARestart_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("afterRestart");

        QTest::newRow("text where a number is expected") << "WaitTime"
                                                         << "abc"
                                                         << "abc";
        QTest::newRow("path with blanks and accents") << "MvWave1"
                                                      << "/home/op/My Messages/grüße.wav"
                                                      << "/home/op/My Messages/grüße.wav";
        QTest::newRow("emptied key returns to its default") << "SilenceSwing"
                                                            << ""
                                                            << "3500";
        // The title changes in memory but reads as Tarvo after a restart, since saving never
        // writes it.
        QTest::newRow("title is never saved") << "CallTitle"
                                              << "Changed"
                                              << "Tarvo";
        // A 300-character value is saved, but reading it back keeps only the first 254 characters.
        QTest::newRow("long value read back cut to 254") << "MvWave2" << QString(300, 'w') << QString(254, 'w');
    }

    void valuesSurviveARestart()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        TempDataFolder folder;
        {
            // The scope ends the first instance before a second one reads the same folder.
            clsConfig config(folder.path());
            config.setValue(key, value);
            QCOMPARE(config.value(key), value);
            QVERIFY(config.SaveConfig());
        }
        clsConfig restarted(folder.path());
        QTEST(restarted.value(key), "afterRestart");
    }

    void unusableFileIsReported_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("data folder is a file") << "file";
        QTest::newRow("config.ini is a folder") << "folder";
        QTest::newRow("read-only data folder") << "readonly";
    }

    void unusableFileIsReported()
    {
        QFETCH(QString, why);
        TempDataFolder temp;
        QString dataFolder = temp.path();
        if (why == "file") {
            dataFolder = temp.file("plain");
            writeBytes(dataFolder, "x");
        } else if (why == "folder") {
            QVERIFY(QDir(dataFolder).mkdir("config.ini"));
        } else {
            // A root user can write despite permission bits, so the read-only case could not fail.
            if (geteuid() == 0)
                QSKIP("root writes into read-only folders");
            // The folder can be listed and entered but not written, so config.ini cannot be
            // created in it.
            QVERIFY(QFile::setPermissions(dataFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }

        clsConfig config(dataFolder);
        QVERIFY(!config.isValid());
        // The error message has to name the file path that could not be used.
        QVERIFY2(config.errorString().contains(config.filePath()), qPrintable(config.errorString()));
        QCOMPARE(config.WaitTime(), QString("120")); // defaults still usable
        QVERIFY(!config.SaveConfig());
        QVERIFY(config.errorString().contains(config.filePath()));
        // Gives the owner write permission on the temporary folder again after the read-only case.
        QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
