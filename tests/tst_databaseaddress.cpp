#include "config/databasesection.h"
#include "storage/databaseaddress.h"
#include "storage/pgpassfile.h"
#include "support/testsupport.h"

#include <QFile>
#include <QtTest>

// How a workstation is pointed at its database: the [Database] section, the --database URL
// and the password sources of the command line.
class tst_DatabaseAddress : public QObject
{
    Q_OBJECT

private slots:
    void urls_data();
    void urls();
    void badUrlsSayWhyWithoutThePassword_data();
    void badUrlsSayWhyWithoutThePassword();
    void passwordFileLines_data();
    void passwordFileLines();
    void aPasswordFileOthersMayReadIsIgnored();
    void passwordSourcesInOrder();
    void databaseSectionIsReadWithoutWriting();
};

void tst_DatabaseAddress::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password"); // "-" for none
    QTest::newRow("full") << "postgresql://dialer:pw@db.example:5433/campaigns"
                          << "db.example" << 5433 << "campaigns"
                          << "dialer"
                          << "pw";
    QTest::newRow("no password, default port") << "postgresql://dialer@db/voralin"
                                               << "db" << 5432 << "voralin"
                                               << "dialer"
                                               << "-";
    QTest::newRow("short scheme") << "postgres://u@h:1/n"
                                  << "h" << 1 << "n"
                                  << "u"
                                  << "-";
    QTest::newRow("encoded @ and : in the password") << "postgresql://u:p%40ss%3Aw@h/n"
                                                     << "h" << 5432 << "n"
                                                     << "u"
                                                     << "p@ss:w";
    QTest::newRow("raw @ in the password") << "postgresql://u:p@ss@h/n"
                                           << "h" << 5432 << "n"
                                           << "u"
                                           << "p@ss";
    QTest::newRow("socket folder") << "postgresql://u@%2Frun%2Fpostgresql:5432/n"
                                   << "/run/postgresql" << 5432 << "n"
                                   << "u"
                                   << "-";
    QTest::newRow("IPv6") << "postgresql://u@[::1]:6000/n"
                          << "::1" << 6000 << "n"
                          << "u"
                          << "-";
    QTest::newRow("empty password") << "postgresql://u:@h/n"
                                    << "h" << 5432 << "n"
                                    << "u"
                                    << "";
}

void tst_DatabaseAddress::urls()
{
    QFETCH(QString, url);
    QString error;
    const auto address = DatabaseAddress::fromUrl(url, &error);
    QVERIFY2(address, qPrintable(error));
    QVERIFY(address->isPostgreSql());
    QTEST(address->host, "host");
    QTEST(address->port, "port");
    QTEST(address->name, "name");
    QTEST(address->user, "user");
    QFETCH(QString, password);
    QCOMPARE(address->password.value_or(QStringLiteral("-")), password);
    // Written back without the password, it reads as the same place.
    const auto again = DatabaseAddress::fromUrl(address->urlWithoutPassword());
    QVERIFY(again);
    QCOMPARE(again->describe(), address->describe());
    QVERIFY(!again->password);
}

void tst_DatabaseAddress::badUrlsSayWhyWithoutThePassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");
    QTest::newRow("not a URL") << "db.example"
                               << "a database URL reads postgresql://user[:password]@host:port/name";
    QTest::newRow("no database") << "postgresql://u:hunter2@h:5432/"
                                 << "the database URL names no database (postgresql://user@host:port/name)";
    QTest::newRow("bad port") << "postgresql://u:hunter2@h:99999/n"
                              << "the database URL's port is not a port number";
    QTest::newRow("no user") << "postgresql://h/n"
                             << "the database URL names no user (postgresql://user@host:port/name)";
}

void tst_DatabaseAddress::badUrlsSayWhyWithoutThePassword()
{
    QFETCH(QString, url);
    QString error;
    QVERIFY(!DatabaseAddress::fromUrl(url, &error));
    QTEST(error, "error");
}

void tst_DatabaseAddress::passwordFileLines_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected"); // "-" for no match
    const QString host = QStringLiteral("db.example");
    QTest::newRow("exact") << "db.example:5432:voralin:dialer:secret" << host << "secret";
    QTest::newRow("first match wins") << "*:*:*:dialer:one\ndb.example:5432:voralin:dialer:two" << host << "one";
    QTest::newRow("wildcards") << "*:*:*:*:any" << host << "any";
    QTest::newRow("other user") << "db.example:5432:voralin:other:secret" << host << "-";
    QTest::newRow("other port") << "db.example:5433:voralin:dialer:secret" << host << "-";
    QTest::newRow("comment and short line skipped")
        << "# db.example:5432:voralin:dialer:no\nbad:line\n*:*:*:*:yes" << host << "yes";
    QTest::newRow("escaped colon and backslash in the password")
        << "db.example:5432:voralin:dialer:a\\:b\\\\c" << host << "a:b\\c";
    QTest::newRow("colon in the password kept") << "db.example:5432:voralin:dialer:a:b" << host << "a:b";
    QTest::newRow("escaped star is a star") << "\\*:5432:voralin:dialer:star" << host << "-";
    QTest::newRow("escaped colon in the host") << "fe80\\:\\:1:5432:voralin:dialer:v6"
                                               << "fe80::1"
                                               << "v6";
    QTest::newRow("socket folder is localhost") << "localhost:5432:voralin:dialer:local"
                                                << "/run/postgresql"
                                                << "local";
    QTest::newRow("CRLF line ends") << "db.example:5432:voralin:dialer:secret\r\n" << host << "secret";
}

void tst_DatabaseAddress::passwordFileLines()
{
    QFETCH(QString, file);
    QFETCH(QString, host);
    const auto password = PgPassFile::lookup(file, host, 5432, QStringLiteral("voralin"), QStringLiteral("dialer"));
    QTEST(password.value_or(QStringLiteral("-")), "expected");
}

void tst_DatabaseAddress::aPasswordFileOthersMayReadIsIgnored()
{
    TempDataFolder folder;
    const QString path = folder.file(QStringLiteral("pgpass"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("*:*:*:*:secret\n");
    file.close();
    DatabaseAddress address = *DatabaseAddress::fromUrl(QStringLiteral("postgresql://dialer@db/voralin"));
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QString warning;
    QCOMPARE(PgPassFile::lookupInFile(path, address, &warning), std::optional<QString>(QStringLiteral("secret")));
    QCOMPARE(warning, QString());
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QCOMPARE(PgPassFile::lookupInFile(path, address, &warning), std::nullopt);
    QVERIFY(warning.contains(QStringLiteral("is ignored: group or others may read it")));
    QVERIFY(!warning.contains(QStringLiteral("secret")));
}

void tst_DatabaseAddress::passwordSourcesInOrder()
{
    TempDataFolder folder;
    const QString path = folder.file(QStringLiteral("pgpass"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("*:*:*:*:from-file\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    qputenv("PGPASSFILE", QFile::encodeName(path));
    qunsetenv("PGPASSWORD");
    DatabaseAddress address = *DatabaseAddress::fromUrl(QStringLiteral("postgresql://dialer@db/voralin"));
    QCOMPARE(commandLinePassword(address), std::optional<QString>(QStringLiteral("from-file")));
    qputenv("PGPASSWORD", "from-environment");
    QCOMPARE(commandLinePassword(address), std::optional<QString>(QStringLiteral("from-environment")));
    address.password = QStringLiteral("from-url");
    QCOMPARE(commandLinePassword(address), std::optional<QString>(QStringLiteral("from-url")));
    qunsetenv("PGPASSWORD");
    qunsetenv("PGPASSFILE");
}

void tst_DatabaseAddress::databaseSectionIsReadWithoutWriting()
{
    TempDataFolder folder;
    const QString ini = folder.file(QStringLiteral("config.ini"));
    QCOMPARE(readDatabaseSettings(ini), DatabaseSettings());
    QVERIFY(!QFile::exists(ini));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Database]\nDriver=PostgreSQL\nHost=db.example\nPort=70000\nName=campaigns\nUser=dialer\n");
    file.close();
    QStringList unreadable;
    const DatabaseSettings settings = readDatabaseSettings(ini, &unreadable);
    QVERIFY(settings.isPostgreSql());
    QCOMPARE(settings.host, QStringLiteral("db.example"));
    QCOMPARE(settings.port, 5432);
    QCOMPARE(unreadable, QStringList {QStringLiteral("Port")});
    const DatabaseAddress address = DatabaseAddress::fromSettings(settings);
    QCOMPARE(address.describe(), QStringLiteral("database campaigns on db.example:5432 as dialer"));
    DatabaseSettings changed = settings;
    changed.port = 6543;
    QVERIFY(writeDatabaseSettings(changed, ini));
    QCOMPARE(readDatabaseSettings(ini), changed);
}

QTEST_GUILESS_MAIN(tst_DatabaseAddress)
#include "tst_databaseaddress.moc"
