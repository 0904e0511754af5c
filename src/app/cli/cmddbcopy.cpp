/*
 * Checks that exactly one direction was given and parses its server address, then fills in the
 * password, warning on standard error without stopping. Both the server and the data folder's
 * database are opened whatever the direction, and only then are source and target chosen. A target
 * that is not empty is refused before anything is copied. A malformed address exits 2, like bad
 * usage; every other failure exits 1.
 */
#include "app/cli/clicommands.h"

#include "app/datafolder.h"
#include "storage/database.h"
#include "storage/databasecopy.h"
#include "storage/pgpassfile.h"

#include <QDir>
#include <QFileInfo>

// Moves a workstation's tables between its data folder (db1.sqlite) and a PostgreSQL database:
// --to copies the folder's into an empty server database, --from copies a server database's
// into an empty data folder. One transaction on the target, with progress on standard error.
int runDbCopy(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    const QString to = args.value(QStringLiteral("--to"));
    const QString from = args.value(QStringLiteral("--from"));
    // The two sides are equal when both options or neither was given, so exactly one is required.
    if (to.isEmpty() == from.isEmpty()) {
        err << "usage: voralin-cli --data-dir DIR db-copy --to postgresql://USER@HOST:PORT/NAME\n"
               "       voralin-cli --data-dir DIR db-copy --from postgresql://USER@HOST:PORT/NAME\n";
        return 2;
    }
    const DataFolderChoice folder = resolveDataFolder(args.all);
    if (folder.path.isEmpty()) {
        err << folder.error << "\n";
        return 1;
    }
    QString error;
    // Whichever option is set names the server; a bad URL counts as usage, hence 2.
    auto address = DatabaseAddress::fromUrl(to.isEmpty() ? from : to, &error);
    if (!address) {
        err << error << "\n";
        return 2;
    }
    QString warning;
    address->password = commandLinePassword(*address, &warning);
    if (!warning.isEmpty())
        err << "Warning: " << warning << "\n";

    const QString filePath = QDir(folder.path).filePath(Database::fileName());
    const bool fileExists = QFileInfo::exists(filePath);
    // Only --to needs an existing local file, since that file is the source; with --from this
    // check is skipped.
    if (!to.isEmpty() && !fileExists) {
        err << "There is no " << QDir::toNativeSeparators(filePath) << " to copy.\n";
        return 1;
    }
    auto server = Database::OpenServer(*address);
    if (!server.database) {
        err << server.error << "\n";
        return 1;
    }
    auto local = Database::OpenDatabase(folder.path);
    if (!local.database) {
        err << local.error << "\n";
        return 1;
    }
    // With --from, to is empty, so the server is read and the local database written; --to
    // reverses the two.
    Database &source = to.isEmpty() ? *server.database : *local.database;
    Database &target = to.isEmpty() ? *local.database : *server.database;
    // An empty answer means the target may be filled; otherwise why holds the reason shown to the
    // user.
    if (const QString why = DatabaseCopy::whyNotEmpty(target); !why.isEmpty()) {
        err << "Nothing was copied: the target " << target.describe() << " is not empty (" << why
            << "). db-copy only fills an empty database.\n";
        return 1;
    }
    // The progress callback flushes after each line so progress appears as the copy runs; rows
    // receives the total that the summary prints.
    qint64 rows = 0;
    const QString reason = DatabaseCopy::copy(
        source, target,
        [&err](const QString &table, qint64 done, qint64 total) {
            err << table << ": " << done << "/" << total << "\n";
            err.flush();
        },
        &rows);
    // A non-empty reason means the copy failed.
    if (!reason.isEmpty()) {
        err << "Nothing was copied: " << reason << "\n";
        return 1;
    }
    out << rows << " rows copied from " << source.describe() << " to " << target.describe() << "\n";
    return 0;
}
