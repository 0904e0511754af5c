#include "app/startup.h"

#include "config/clsconfig.h"
#include "storage/database.h"

CoreStartup startCore(const QString &dataFolder)
{
    CoreStartup result;
    auto config = std::make_unique<clsConfig>(dataFolder);
    if (!config->isValid()) {
        result.error = config->errorString();
        return result;
    }
    auto opened = Database::OpenDatabase(dataFolder);
    if (!opened.database) {
        result.error = opened.error;
        return result;
    }
    result.config = std::move(config);
    result.database = std::move(opened.database);
    return result;
}
