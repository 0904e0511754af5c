/*
 * Brings up the config and then the database, in that order, because the database address may come
 * from config.ini. On any failure only error is set, and neither object is kept.
 */
#include "app/startup.h"

#include "config/clsconfig.h"
#include "config/databasesection.h"
#include "storage/database.h"

CoreStartup startCore(const QString &dataFolder, const DatabaseChoice &database)
{
    CoreStartup result;
    auto config = std::make_unique<clsConfig>(dataFolder);
    if (!config->isValid()) {
        result.error = config->errorString();
        return result;
    }
    DatabaseAddress address
        = database.given ? *database.given : DatabaseAddress::fromSettings(readDatabaseSettings(config->filePath()));
    // The password callback is asked only for a PostgreSQL address that carries no password of its
    // own.
    if (address.isPostgreSql() && !address.password && database.password)
        address.password = database.password(address);
    auto opened = Database::Open(dataFolder, address);
    if (!opened.database) {
        result.error = opened.error;
        return result;
    }
    result.config = std::move(config);
    result.database = std::move(opened.database);
    return result;
}
