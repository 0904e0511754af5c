/*
 * Finds a PostgreSQL password for a connection. commandLinePassword takes the address's own
 * password first, then $PGPASSWORD, then lookupInFile on defaultPath(). lookupInFile refuses a
 * file that has any group or other permission bit set, then hands its UTF-8 text to lookup. lookup
 * walks the lines in order, splits each one with fieldsOf, and returns the fifth field of the
 * first line whose four leading fields each match or are a bare star.
 */
#include "storage/pgpassfile.h"

#include "storage/databaseaddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

namespace {

// One field of a line. The star test needs the raw spelling kept beside the unescaped text,
// because '\*' and '*' unescape to the same star.
struct Field
{
    QString text;          // escapes undone
    bool wildcard = false; // written as a bare '*', which matches anything ('\*' is a star)
};

// Splits one line into its fields, undoing the escapes; the fifth field runs to the end.
QList<Field> fieldsOf(const QString &line)
{
    QList<Field> fields;
    Field current;
    QString raw;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            // The escaped character joins the text as written, but the raw copy gets a
            // two-character placeholder, so a field written '\*' never equals the bare '*'. A
            // backslash at the very end of the line falls through to the last branch and is kept
            // as a literal backslash.
            current.text += line.at(++i);
            raw += QLatin1String("\\x");
        } else if (c == QLatin1Char(':') && fields.size() < 4) {
            current.wildcard = raw == QLatin1String("*");
            fields << current;
            current = Field();
            raw.clear();
        } else {
            current.text += c;
            raw += c;
        }
    }
    // The last field is always appended, even when empty, so a line with four colons yields five
    // fields and an empty password.
    fields << current;
    return fields;
}

} // namespace

namespace PgPassFile {

std::optional<QString> lookup(
    const QString &text, const QString &host, int port, const QString &database, const QString &user)
{
    // An empty host or a socket directory path is matched against 'localhost'.
    const QString hostToMatch
        = host.isEmpty() || host.startsWith(QLatin1Char('/')) ? QStringLiteral("localhost") : host;
    const QString wanted[4] = {hostToMatch, QString::number(port), database, user};
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Lines from a file with CRLF endings lose their carriage return before they are tested or
        // split.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QList<Field> fields = fieldsOf(line);
        if (fields.size() < 5)
            continue;
        bool all = true;
        for (int i = 0; i < 4 && all; ++i)
            all = fields.at(i).wildcard || fields.at(i).text == wanted[i];
        if (all)
            return fields.at(4).text;
    }
    return std::nullopt;
}

QString defaultPath()
{
    const QString fromEnvironment = qEnvironmentVariable("PGPASSFILE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir::home().filePath(QStringLiteral(".pgpass"));
}

std::optional<QString> lookupInFile(const QString &path, const DatabaseAddress &address, QString *warning)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    const QFile::Permissions shared = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    // Any group or other bit, execute included, is enough to refuse the file; only the owner's
    // bits may be set.
    if (info.permissions() & shared) {
        if (warning)
            *warning = QStringLiteral("the password file %1 is ignored: group or others may read it (chmod 0600)")
                           .arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    QFile file(path);
    // A file that passes the checks but cannot be opened yields no password and leaves warning
    // untouched.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return lookup(QString::fromUtf8(file.readAll()), address.host, address.port, address.name, address.user);
}

} // namespace PgPassFile

std::optional<QString> commandLinePassword(const DatabaseAddress &address, QString *warning)
{
    if (address.password)
        return address.password;
    if (qEnvironmentVariableIsSet("PGPASSWORD"))
        return qEnvironmentVariable("PGPASSWORD");
    return PgPassFile::lookupInFile(PgPassFile::defaultPath(), address, warning);
}
