// The [Campaign] keys of config.ini this side reads and writes: written only when one changes
// (the rest of the file and of the section stay byte for byte), and a value that cannot be used
// read as unset and reported.
#include "config/campaignoptions.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTest>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty expected content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and every byte went out; a short write makes the calling QVERIFY
// fail.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestCampaignOptions : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a config.ini body and the opt-out key, caller ID and reported key names
    // expected after reading it; an empty string stands for unset.
    void readsWhatIsThere_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("callerId");
        QTest::addColumn<QStringList>("unreadable");
        QTest::newRow("no section") << QByteArray("[Config]\nA=1\n") << ""
                                    << "" << QStringList {};
        QTest::newRow("set") << QByteArray("[Campaign]\nOptOutKey=9\nCallerId=+15550100\n") << "9"
                             << "+15550100" << QStringList {};
        // Blanks around the value are trimmed, so " * " reads as "*".
        QTest::newRow("star key, blanks") << QByteArray("[Campaign]\nOptOutKey = * \n") << "*"
                                          << "" << QStringList {};
        // "91" is two keys, not one, so it cannot be used: it reads as unset and the key name
        // OptOutKey is reported.
        QTest::newRow("two keys") << QByteArray("[Campaign]\nOptOutKey=91\n") << ""
                                  << "" << QStringList {"OptOutKey"};
        QTest::newRow("caller ID with a host") << QByteArray("[Campaign]\nCallerId=100@evil.example\n") << ""
                                               << "" << QStringList {"CallerId"};
        // Hours is another part's key: reading neither reports it nor loses the OptOutKey beside
        // it.
        QTest::newRow("another helper's keys stay theirs")
            << QByteArray("[Campaign]\nHours=08:00-21:00\nOptOutKey=#\n") << "#"
            << "" << QStringList {};
    }
    void readsWhatIsThere()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, key);
        QFETCH(QString, callerId);
        QFETCH(QStringList, unreadable);
        TempDataFolder folder;
        const QString path = folder.file("config.ini");
        QVERIFY(writeAll(path, ini));
        QStringList reported;
        // reported collects the names of keys whose values could not be used, compared below as an
        // ordered list.
        const CampaignOptions options = readCampaignOptions(path, &reported);
        QCOMPARE(options.optOutKey, key);
        QCOMPARE(options.callerId, callerId);
        QCOMPARE(reported, unreadable);
        QCOMPARE(readAll(path), ini); // reading changes nothing
    }

    // Rows whose read-then-write round trip must leave the file as it was: no Campaign section at
    // all, or one already holding exactly what would be written.
    void writesOnlyWhatChanged_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        const QByteArray other("[Config]\nCallTitle=Tarvo\n");
        QTest::newRow("nothing set, nothing written") << other << other;
        QTest::newRow("same values") << QByteArray(other + "[Campaign]\nHours=x\nOptOutKey=9\n")
                                     << QByteArray(other + "[Campaign]\nHours=x\nOptOutKey=9\n");
    }
    void writesOnlyWhatChanged()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        TempDataFolder folder;
        const QString path = folder.file("config.ini");
        QVERIFY(writeAll(path, before));
        // Writing back what was just read counts as no change, yet the write must still report
        // success.
        QVERIFY(writeCampaignOptions(readCampaignOptions(path), path));
        QCOMPARE(readAll(path), after);
    }

    // A changed key is written; the other keys of the section (another part's) are left be.
    void changedKeyIsWritten()
    {
        TempDataFolder folder;
        const QString path = folder.file("config.ini");
        // The Campaign section starts with only a key this side does not own, and CallerId is
        // never set.
        QVERIFY(writeAll(path, "[Config]\nCallTitle=Tarvo\n[Campaign]\nHours=08:00-21:00\n"));
        CampaignOptions options = readCampaignOptions(path);
        options.optOutKey = QStringLiteral("9");
        options.callerName = QStringLiteral("Town Hall");
        QString error;
        QVERIFY2(writeCampaignOptions(options, path, &error), qPrintable(error));
        const QByteArray text = readAll(path);
        // An unset CallerId must not show up as an empty "CallerId=" line.
        QVERIFY2(text.contains("Hours=08:00-21:00") && text.contains("OptOutKey=9")
                && text.contains("CallerName=Town Hall") && !text.contains("CallerId="),
            text.constData());
        // Reading back must give options equal to those written, so every field set above survives
        // the round trip.
        QCOMPARE(readCampaignOptions(path), options);
    }
};

QTEST_GUILESS_MAIN(TestCampaignOptions)
#include "tst_campaignoptions.moc"
