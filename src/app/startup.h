#pragma once

#include "common/producttitle.h"
#include "config/clsconfig.h"
#include "storage/database.h"

#include <QString>

#include <memory>

// What the GUI and the headless runner both bring up before anything else: the settings
// record (which creates or completes config.ini), then the database connection.
struct CoreStartup
{
    std::unique_ptr<clsConfig> config;
    std::unique_ptr<Database> database;
    QString error; // names the file and the reason; empty on success

    bool ok() const { return error.isEmpty(); }
};

CoreStartup startCore(const QString &dataFolder);
