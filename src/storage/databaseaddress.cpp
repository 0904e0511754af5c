#include "storage/databaseaddress.h"

#include <QByteArray>
#include <QUrl>

namespace {

QString decoded(const QString &part)
{
    return QUrl::fromPercentEncoding(part.toUtf8());
}

} // namespace

// Joined rather than filled in with arg(): a part holding "%2" (an encoded socket folder)
// would be taken for a place marker.
QString DatabaseAddress::describe() const
{
    return QStringLiteral("database ") + name + QStringLiteral(" on ") + host + QLatin1Char(':') + QString::number(port)
        + QStringLiteral(" as ") + user;
}

QString DatabaseAddress::urlWithoutPassword() const
{
    const QString encodedHost
        = host.startsWith(QLatin1Char('/')) ? QString::fromUtf8(QUrl::toPercentEncoding(host)) : host;
    return QStringLiteral("postgresql://") + QString::fromUtf8(QUrl::toPercentEncoding(user)) + QLatin1Char('@')
        + encodedHost + QLatin1Char(':') + QString::number(port) + QLatin1Char('/')
        + QString::fromUtf8(QUrl::toPercentEncoding(name));
}

DatabaseAddress DatabaseAddress::fromSettings(const DatabaseSettings &settings)
{
    DatabaseAddress address;
    address.driver = settings.isPostgreSql() ? Driver::PostgreSql : Driver::Sqlite;
    address.host = settings.host;
    address.port = settings.port;
    address.name = settings.name;
    address.user = settings.user;
    return address;
}

// Split by hand rather than by QUrl: a socket folder as host and a password holding '@' or
// '/' (percent-encoded or not, as people write them) must both come through.
std::optional<DatabaseAddress> DatabaseAddress::fromUrl(const QString &url, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString rest;
    for (const char *scheme : {"postgresql://", "postgres://"}) {
        if (url.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
            rest = url.mid(qsizetype(qstrlen(scheme)));
            break;
        }
    }
    if (rest.isEmpty())
        return fail(QStringLiteral("a database URL reads postgresql://user[:password]@host:port/name"));
    DatabaseAddress address;
    address.driver = Driver::PostgreSql;
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString credentials = rest.left(at);
        rest = rest.mid(at + 1);
        const qsizetype colon = credentials.indexOf(QLatin1Char(':'));
        address.user = decoded(colon < 0 ? credentials : credentials.left(colon));
        if (colon >= 0)
            address.password = decoded(credentials.mid(colon + 1));
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0 || slash + 1 >= rest.size())
        return fail(QStringLiteral("the database URL names no database (postgresql://user@host:port/name)"));
    QString hostPort = rest.left(slash);
    address.name = decoded(rest.mid(slash + 1).section(QLatin1Char('?'), 0, 0));
    const qsizetype portColon = hostPort.lastIndexOf(QLatin1Char(':'));
    if (portColon >= 0 && !hostPort.endsWith(QLatin1Char(']'))) {
        bool ok = false;
        const int port = hostPort.mid(portColon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return fail(QStringLiteral("the database URL's port is not a port number"));
        address.port = port;
        hostPort = hostPort.left(portColon);
    }
    if (hostPort.startsWith(QLatin1Char('[')) && hostPort.endsWith(QLatin1Char(']')))
        hostPort = hostPort.mid(1, hostPort.size() - 2);
    address.host = hostPort.isEmpty() ? QStringLiteral("localhost") : decoded(hostPort);
    if (address.user.isEmpty())
        return fail(QStringLiteral("the database URL names no user (postgresql://user@host:port/name)"));
    return address;
}
