#pragma once

#include <QString>

#include <optional>

struct DatabaseAddress;

// The password file PostgreSQL's own tools read (~/.pgpass, or $PGPASSFILE): one line per
// server, "host:port:database:username:password", where '*' in any of the first four fields
// matches anything and '\' escapes a ':' or '\' inside a field. Read the way libpq reads it, so
// one file serves psql and this program alike.
namespace PgPassFile {

// The password of the first line matching the connection; a socket folder as host matches
// "localhost", as libpq has it. Comment lines (#) and lines with fewer fields are skipped.
std::optional<QString> lookup(
    const QString &text, const QString &host, int port, const QString &database, const QString &user);

// $PGPASSFILE, else ~/.pgpass.
QString defaultPath();

// lookup() on the file at path. A file that group or others may read is ignored, as libpq
// ignores it, and *warning says so (naming the file, never its contents).
std::optional<QString> lookupInFile(const QString &path, const DatabaseAddress &address, QString *warning = nullptr);

} // namespace PgPassFile

// The command line's password for a PostgreSQL address: the URL's own, else $PGPASSWORD, else
// the password file's; nothing when none of them has one (the server may not ask).
std::optional<QString> commandLinePassword(const DatabaseAddress &address, QString *warning = nullptr);
