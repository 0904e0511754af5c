/*
 * Runs a throwaway PostgreSQL server for tests. The constructor picks a temporary folder and the
 * folder of the server programs. start() creates a cluster in that folder the first time and
 * launches it through pg_ctl, and createDatabase() makes a fresh numbered database and returns its
 * address. The server listens only on a socket in that folder, with trust authentication for the
 * postgres user, so addresses carry the folder as host and no password. Every external program
 * goes through runTool, which writes the reason for any failure to m_error; under root each tool
 * runs as the postgres user, and the folder is handed to that user first.
 */
#include "support/postgresserver.h"

#include "storage/sqldialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

#include <pwd.h>
#include <unistd.h>

namespace {

// The superuser of the cluster, the account the tools run as under root, and the user every
// address names.
constexpr const char *serverUser = "postgres";

bool runningAsRoot()
{
    // Effective uid 0 decides whether the tools go through runuser and whether the folder is
    // chowned.
    return geteuid() == 0;
}

// As root, the folder is handed to the postgres user: the server writes its files and
// socket there.
QString giveToServerUser(const QString &path)
{
    // Without root the tools run as the current user, so no handover is needed.
    if (!runningAsRoot())
        return QString();
    const passwd *user = getpwnam(serverUser);
    if (!user)
        return QStringLiteral("there is no %1 user to run the server as").arg(QLatin1String(serverUser));
    // Only the folder itself is chowned; initdb then creates data inside it as the postgres user.
    if (chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) != 0)
        return QStringLiteral("cannot hand %1 to the %2 user").arg(path, QLatin1String(serverUser));
    return QString();
}

} // namespace

PostgresServer::PostgresServer()
    : m_folder(QDir::tempPath() + QStringLiteral("/voralin-pg-XXXXXX"))
    , m_bin(binFolder())
{}

PostgresServer::~PostgresServer()
{
    // Only a started server is stopped here, and a failure to stop is ignored.
    if (m_running)
        stop();
}

QString PostgresServer::binFolder()
{
    // VORALIN_PG_BIN overrides the search and is returned without checking that the tools are
    // there.
    const QString fromEnvironment = qEnvironmentVariable("VORALIN_PG_BIN");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // 15 first, then the newest of the others.
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) {
        if ((a == u"15") != (b == u"15"))
            return a == u"15";
        return a.toInt() > b.toInt();
    });
    for (const QString &version : versions) {
        const QString bin = root.filePath(version + QStringLiteral("/bin"));
        // A version counts only if both initdb and pg_ctl are executable; otherwise the next one
        // in order is tried.
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable()
            && QFileInfo(bin + QStringLiteral("/pg_ctl")).isExecutable())
            return bin;
    }
    // An empty path marks the server programs as missing, which start() reports as a reason to
    // skip.
    return QString();
}

QString PostgresServer::logFile() const
{
    return m_folder.filePath(QStringLiteral("server.log"));
}

bool PostgresServer::runTool(const QString &tool, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    // Output and errors are merged, so a failure message can quote whatever the tool printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = QDir(m_bin).filePath(tool);
    // Under root, runuser -u postgres -- runs the tool as the server user, because initdb and the
    // server refuse to run as root.
    if (runningAsRoot())
        process.start(QStringLiteral("runuser"),
            QStringList {QStringLiteral("-u"), QLatin1String(serverUser), QStringLiteral("--"), program} + arguments);
    else
        process.start(program, arguments);
    // A run fails in three ways: the program does not start within 10 s, it runs past timeoutMs,
    // or it ends abnormally or with a nonzero code. Each way leaves its own message in m_error.
    if (!process.waitForStarted(10000)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(tool, process.errorString());
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // A tool that runs too long is killed and given 5 s to exit before the failure is
        // reported.
        process.kill();
        process.waitForFinished(5000);
        // Example: a timeoutMs of 120000 is reported as "within 120 s".
        m_error = QStringLiteral("%1 did not finish within %2 s").arg(tool).arg(timeoutMs / 1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

bool PostgresServer::initCluster()
{
    if (const QString problem = giveToServerUser(m_folder.path()); !problem.isEmpty()) {
        m_error = problem;
        return false;
    }
    // The cluster has superuser postgres, trust authentication so connections need no password,
    // UTF8 encoding and the C locale. initdb gets up to 120 s.
    return runTool(QStringLiteral("initdb"),
        {QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")), QStringLiteral("-U"),
            QLatin1String(serverUser), QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
            QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-instructions")},
        120000);
}

bool PostgresServer::start()
{
    // m_error is cleared on every call, so an old message does not outlast a successful start.
    // Missing server programs set m_skipReason instead, so a test can skip rather than fail.
    m_error.clear();
    if (m_running)
        return true;
    if (m_bin.isEmpty()) {
        m_skipReason = QStringLiteral("PostgreSQL's server programs (initdb, pg_ctl) are not installed: "
                                      "apt-get install postgresql");
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QLatin1String(postgreSqlDriverName))) {
        m_error = QStringLiteral("Qt's PostgreSQL driver is missing: apt-get install libqt6sql6-psql");
        return false;
    }
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder for the server");
        return false;
    }
    // initdb runs only while the data folder is absent, so a start after stop or kill reuses the
    // same cluster.
    if (!QFileInfo::exists(m_folder.filePath(QStringLiteral("data"))) && !initCluster())
        return false;
    // Only the socket in the test's folder; the server's durability settings stay its defaults.
    const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses=''").arg(m_folder.path()).arg(m_port);
    // -w waits until the server accepts connections, for up to 120 s. The tool's own 150 s timeout
    // leaves room above that.
    if (!runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")), QStringLiteral("-l"), logFile(),
                QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("-o"), options,
                QStringLiteral("start")},
            150000))
        return false;
    m_running = true;
    return true;
}

bool PostgresServer::stop()
{
    // Fast mode disconnects clients and shuts down cleanly. If pg_ctl fails, m_running stays true,
    // so the destructor tries again.
    if (!runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
            120000))
        return false;
    m_running = false;
    return true;
}

bool PostgresServer::kill()
{
    // Immediate mode stops the server without a clean shutdown, so the next start goes through
    // crash recovery.
    if (!runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
            120000))
        return false;
    m_running = false;
    return true;
}

DatabaseAddress PostgresServer::addressOf(const QString &databaseName) const
{
    DatabaseAddress address;
    address.driver = DatabaseAddress::Driver::PostgreSql;
    // The host is the socket folder; a path given as host makes the client connect over the socket
    // in that folder.
    address.host = m_folder.path();
    address.port = m_port;
    address.name = databaseName;
    address.user = QLatin1String(serverUser);
    return address;
}

std::optional<DatabaseAddress> PostgresServer::createDatabase()
{
    // The counter is static and atomic, so connection names stay unique across every server object
    // and thread; Qt's connection names are shared by the whole process.
    static std::atomic<int> connections {0};
    // Database names are numbered per object: voralin_test_1, voralin_test_2, and so on.
    const QString name = QStringLiteral("voralin_test_%1").arg(++m_databases);
    const QString connection = QStringLiteral("postgres-server-admin-%1").arg(++connections);
    bool created = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(postgreSqlDriverName), connection);
        // The connection goes to the postgres database, which initdb creates in every cluster, to
        // run CREATE DATABASE.
        const DatabaseAddress admin = addressOf(QStringLiteral("postgres"));
        db.setHostName(admin.host);
        db.setPort(admin.port);
        db.setDatabaseName(admin.name);
        db.setUserName(admin.user);
        if (!db.open()) {
            m_error = QStringLiteral("cannot connect to the test server: %1").arg(db.lastError().text());
        } else {
            QSqlQuery query(db);
            // The name is this object's own counter, never input.
            created = query.exec(QStringLiteral("CREATE DATABASE %1").arg(name));
            if (!created)
                m_error = QStringLiteral("cannot create %1: %2").arg(name, query.lastError().text());
            db.close();
        }
    }
    // The connection is removed on both paths, whether or not the database was created.
    QSqlDatabase::removeDatabase(connection);
    // On failure, m_error holds the connection error or the query error.
    if (!created)
        return std::nullopt;
    return addressOf(name);
}
