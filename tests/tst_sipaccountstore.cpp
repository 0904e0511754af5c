// The SIP account's settings survive a restart; its password never reaches the file, and a
// start without a SIP account leaves the settings file as it was.
#include "config/clsconfig.h"
#include "lines/sip/sipaccountstore.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTest>

class TestSipAccountStore : public QObject
{
    Q_OBJECT
private slots:
    void roundTripWithoutThePassword()
    {
        TempDataFolder folder;
        clsConfig config(folder.path()); // the file as a first start leaves it
        const QString ini = config.filePath();
        SipAccount account;
        account.registrar = QStringLiteral("pbx.example.net:5061");
        account.user = QStringLiteral("desk12");
        account.authUser = QStringLiteral("desk12-auth");
        account.password = QStringLiteral("s3cret-Pa55");
        account.transport = SipAccount::Transport::Tls;
        account.dialFormat = QStringLiteral("sip:<number>@pbx.example.net");
        QVERIFY(SipAccountStore::save(ini, account));

        const SipAccount loaded = SipAccountStore::load(ini);
        QCOMPARE(loaded.registrar, account.registrar);
        QCOMPARE(loaded.user, account.user);
        QCOMPARE(loaded.authUser, account.authUser);
        QCOMPARE(loaded.transport, SipAccount::Transport::Tls);
        QCOMPARE(loaded.dialFormat, account.dialFormat);
        QVERIFY(loaded.password.isEmpty());

        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(!text.contains("s3cret"));
        QVERIFY(text.contains("CallTitle=Tarvo")); // the settings around it are untouched
    }

    void loadingWritesNothing()
    {
        TempDataFolder folder;
        clsConfig config(folder.path());
        QFile file(config.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const SipAccount loaded = SipAccountStore::load(config.filePath());
        QVERIFY(loaded.registrar.isEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
};

QTEST_GUILESS_MAIN(TestSipAccountStore)
#include "tst_sipaccountstore.moc"
