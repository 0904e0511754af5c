#pragma once

#include <QString>
#include <QStringList>

// Section [Database] of config.ini: which database the program works from. SQLite in the data
// folder (db1.sqlite) needs no keys at all; PostgreSQL names the server, the database and the
// user. The password is never kept here: the window keeps it in the desktop's secret store,
// the command line takes it from the URL, PGPASSWORD or ~/.pgpass.
struct DatabaseSettings
{
    static constexpr const char *section = "Database";
    static constexpr int defaultPort = 5432;

    QString driver = QStringLiteral("sqlite"); // "sqlite" or "postgresql"
    QString host = QStringLiteral("localhost");
    int port = defaultPort;
    QString name = QStringLiteral("voralin");
    QString user;

    bool isPostgreSql() const { return driver == QLatin1String("postgresql"); }
    friend bool operator==(const DatabaseSettings &, const DatabaseSettings &) = default;
};

// Read without creating or changing the file. An unknown driver or a port that is not a port
// gives the default and its key in *unreadable (for the operator to be told).
DatabaseSettings readDatabaseSettings(const QString &iniPath, QStringList *unreadable = nullptr);
// Writes the five keys; false (with error set) when the file could not be written. Called only
// when the operator changes a value, so a file that never chose PostgreSQL has no such section.
bool writeDatabaseSettings(const DatabaseSettings &settings, const QString &iniPath, QString *error = nullptr);
