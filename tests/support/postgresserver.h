#pragma once

#include "storage/databaseaddress.h"

#include <QString>
#include <QTemporaryDir>

#include <optional>

// A real PostgreSQL server of the test's own, in a temporary folder: initdb on the first
// start(), pg_ctl to start and stop it, listening only on a Unix socket in that folder (no
// TCP port to collide with anything). initdb and the server refuse to run as root, so as root
// they run as the postgres user Debian's package creates (runuser). Stopped and removed when
// the object goes.
//
//     PostgresServer server;
//     if (!server.start())
//         QSKIP(qPrintable(server.skipReason()));   // only when the binaries are missing
//     QVERIFY2(server.error().isEmpty(), qPrintable(server.error()));
//     const auto address = server.createDatabase(); // a fresh, empty database
//     auto opened = Database::OpenServer(*address);
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // Creates the cluster on first use, then starts the server and waits until it takes
    // connections. False when it is not running afterwards: skipReason() is set when the
    // server's programs are not installed (a test then skips), error() for anything else
    // (a test then fails).
    bool start();
    // Stops the server ("fast": open sessions are ended, committed data kept); start() again
    // brings the same cluster back, as a server restart mid-task does.
    bool stop();
    // Ends the server at once, as a crash or a pulled cable would ("immediate").
    bool kill();
    bool isRunning() const { return m_running; }

    QString skipReason() const { return m_skipReason; }
    QString error() const { return m_error; }

    // A new empty database (voralin_test_N) and the address of it: the socket folder as host,
    // the superuser postgres, no password. Nothing (with error() set) on failure.
    std::optional<DatabaseAddress> createDatabase();
    // The address of an existing database on this server.
    DatabaseAddress addressOf(const QString &databaseName) const;
    QString socketFolder() const { return m_folder.path(); }
    int port() const { return m_port; }
    QString logFile() const;

    // The folder of initdb and pg_ctl (PostgreSQL 15 preferred), empty when not installed;
    // $VORALIN_PG_BIN overrides.
    static QString binFolder();

private:
    bool runTool(const QString &tool, const QStringList &arguments, int timeoutMs);
    bool initCluster();

    QTemporaryDir m_folder;
    QString m_bin;
    int m_port = 5432;
    bool m_running = false;
    int m_databases = 0;
    QString m_skipReason;
    QString m_error;
};
