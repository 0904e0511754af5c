/*
 * Maps the [Database] section of the given INI file to DatabaseSettings and back through clsINI.
 * Reading peeks one key at a time and keeps each default unless the text passes its check. Writing
 * stores all five keys in one change, and clsINI's lastError, cleared when that change starts,
 * gives the result.
 */
#include "config/databasesection.h"

#include "config/clsini.h"

#include <QFileInfo>

DatabaseSettings readDatabaseSettings(const QString &iniPath, QStringList *unreadable)
{
    DatabaseSettings settings;
    // Every call below passes iniPath as the file, so the object's default file and current
    // section are not the ones read.
    clsINI ini(QFileInfo(iniPath).absolutePath());
    const QString sec = QLatin1String(DatabaseSettings::section);
    const auto note = [unreadable](const QString &key) {
        if (unreadable)
            unreadable->append(key);
    };
    if (const auto text = ini.peekKeyValue(QStringLiteral("Driver"), sec, iniPath)) {
        // The text is trimmed and lowercased before the comparison, so "PostgreSQL " is taken as
        // postgresql.
        const QString driver = text->trimmed().toLower();
        if (driver == QLatin1String("sqlite") || driver == QLatin1String("postgresql"))
            settings.driver = driver;
        else
            note(QStringLiteral("Driver"));
    }
    if (const auto text = ini.peekKeyValue(QStringLiteral("Host"), sec, iniPath); text && !text->trimmed().isEmpty())
        settings.host = text->trimmed();
    if (const auto text = ini.peekKeyValue(QStringLiteral("Port"), sec, iniPath)) {
        bool ok = false;
        const int port = text->trimmed().toInt(&ok);
        // "70000" parses but is out of range, and "5432x" does not parse; either keeps 5432 and
        // notes Port.
        if (ok && port >= 1 && port <= 65535)
            settings.port = port;
        else
            note(QStringLiteral("Port"));
    }
    if (const auto text = ini.peekKeyValue(QStringLiteral("Name"), sec, iniPath); text && !text->trimmed().isEmpty())
        settings.name = text->trimmed();
    if (const auto text = ini.peekKeyValue(QStringLiteral("User"), sec, iniPath))
        settings.user = text->trimmed();
    return settings;
}

bool writeDatabaseSettings(const DatabaseSettings &settings, const QString &iniPath, QString *error)
{
    clsINI ini(QFileInfo(iniPath).absolutePath());
    ini.setKeyValues({{QStringLiteral("Driver"), settings.driver}, {QStringLiteral("Host"), settings.host},
                         {QStringLiteral("Port"), QString::number(settings.port)},
                         {QStringLiteral("Name"), settings.name}, {QStringLiteral("User"), settings.user}},
        QLatin1String(DatabaseSettings::section), iniPath);
    // lastError is cleared when setKeyValues starts, so an empty one here means the write went
    // through.
    if (error)
        *error = ini.lastError();
    return ini.lastError().isEmpty();
}
