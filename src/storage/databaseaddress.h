#pragma once

#include "config/databasesection.h"

#include <QString>

#include <optional>

// Where the program's tables live: db1.sqlite in the data folder, or a database on a
// PostgreSQL server. Carries the password only in memory; describe() never shows it, so any
// text made from an address names the host, the database and the user alone.
struct DatabaseAddress
{
    enum class Driver { Sqlite, PostgreSql };

    Driver driver = Driver::Sqlite;
    QString host; // a name, an address, or (starting with '/') the folder of a server's socket
    int port = DatabaseSettings::defaultPort;
    QString name;
    QString user;
    std::optional<QString> password; // none: look it up (PGPASSWORD, ~/.pgpass, the secret store)

    bool isPostgreSql() const { return driver == Driver::PostgreSql; }
    // "database NAME on HOST:PORT as USER", for messages.
    QString describe() const;
    // The same as a URL without the password, for messages and the secret store's key.
    QString urlWithoutPassword() const;

    static DatabaseAddress fromSettings(const DatabaseSettings &settings);

    // postgresql://user[:password]@host[:port]/name (also postgres://). Parts are
    // percent-decoded, so a socket folder is written %2Frun%2Fpostgresql. Nothing when the
    // text is not such a URL; error says why without repeating the password.
    static std::optional<DatabaseAddress> fromUrl(const QString &url, QString *error = nullptr);
};
