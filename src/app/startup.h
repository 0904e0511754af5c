#pragma once

#include "common/producttitle.h"
#include "config/clsconfig.h"
#include "storage/database.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the GUI and the headless runner both bring up before anything else: the settings
// record (which creates or completes config.ini), then the database connection.
struct CoreStartup
{
    std::unique_ptr<clsConfig> config;
    std::unique_ptr<Database> database;
    QString error; // names the file and the reason; empty on success

    bool ok() const { return error.isEmpty(); }
};

// Which database to open, beyond config.ini's [Database] section.
struct DatabaseChoice
{
    // Given on the command line (--database URL): used instead of [Database].
    std::optional<DatabaseAddress> given;
    // Fills the password of a PostgreSQL address that brings none: the command line's
    // PGPASSWORD and ~/.pgpass, the window's secret store. Nothing: the server may not ask.
    std::function<std::optional<QString>(const DatabaseAddress &)> password;
};

CoreStartup startCore(const QString &dataFolder, const DatabaseChoice &database = {});
