/*
 * Turns account settings into SIP addressing: a device name "sip:HOST[:PORT]" becomes an account
 * dialling that host directly, requestUri() fills the dial format with a number and adds scheme
 * and transport, and targetHost(), nextHopHost() and registrarUri() derive from those the host to
 * connect to and the registrar's URI. It also maps transport names both ways and parses the RTP
 * port range text from settings.
 */
#include "lines/sip/sipaccount.h"

#include <QRegularExpression>

namespace {
const QString numberField = QStringLiteral("<number>");
}

bool SipAccount::isDeviceName(const QString &device)
{
    return device.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive);
}

std::optional<SipAccount> SipAccount::fromDeviceName(const QString &device)
{
    if (!isDeviceName(device))
        return std::nullopt;
    // Drops the four characters of "sip:", in whatever case they were written.
    const QString hostPort = device.mid(4).trimmed();
    // host or host:port, where host is a name or an IPv4 address; no user part, no parameters.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9.\\-]+(:[0-9]{1,5})?$"));
    if (!shape.match(hostPort).hasMatch())
        return std::nullopt;
    const int colon = hostPort.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        // The pattern allows any five digits, so 0 or 99999 is caught here.
        const int port = hostPort.mid(colon + 1).toInt();
        if (port < 1 || port > 65535)
            return std::nullopt;
    }
    SipAccount account;
    // "sip:pbx.lan:5070" gives "sip:<number>@pbx.lan:5070".
    account.dialFormat = QStringLiteral("sip:<number>@") + hostPort;
    return account;
}

QString SipAccount::requestUri(const QString &number) const
{
    QString uri = dialFormat;
    // Every "<number>" in the format is replaced, not just the first.
    uri.replace(numberField, number.trimmed());
    if (!uri.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)
        && !uri.startsWith(QLatin1String("sips:"), Qt::CaseInsensitive))
        uri.prepend(QStringLiteral("sip:"));
    // The transport travels in the URI so the request goes out the way the account says.
    if (transport != Transport::Udp && !uri.contains(QLatin1String(";transport="), Qt::CaseInsensitive))
        uri += QStringLiteral(";transport=") + transportName(transport).toLower();
    return uri;
}

QString SipAccount::targetHost() const
{
    // Builds a URI with a placeholder number, then strips scheme, user part, parameters and port:
    // "sip:<number>@pbx.lan:5070;transport=tcp" yields "pbx.lan".
    QString uri = requestUri(QStringLiteral("0"));
    uri = uri.mid(uri.indexOf(QLatin1Char(':')) + 1);
    const int at = uri.indexOf(QLatin1Char('@'));
    if (at >= 0)
        uri = uri.mid(at + 1);
    uri = uri.section(QLatin1Char(';'), 0, 0);
    return uri.section(QLatin1Char(':'), 0, 0);
}

QString SipAccount::nextHopHost() const
{
    if (registrar.isEmpty())
        return targetHost();
    // The registrar's port, if any, is cut off: "proxy:5061" gives "proxy".
    return registrar.section(QLatin1Char(':'), 0, 0);
}

QString SipAccount::registrarUri() const
{
    QString uri = QStringLiteral("sip:") + registrar;
    if (transport != Transport::Udp)
        uri += QStringLiteral(";transport=") + transportName(transport).toLower();
    return uri;
}

QString SipAccount::deviceName() const
{
    QString where = dialFormat;
    where.replace(numberField, QStringLiteral("…"));
    if (!registrar.isEmpty())
        return QStringLiteral("SIP %1 via %2").arg(user.isEmpty() ? where : user, registrar);
    return QStringLiteral("SIP ") + where;
}

QString SipAccount::transportName(Transport transport)
{
    switch (transport) {
    case Transport::Tcp:
        return QStringLiteral("TCP");
    case Transport::Tls:
        return QStringLiteral("TLS");
    case Transport::Udp:
        break;
    }
    // Udp and any value outside the enum both name UDP.
    return QStringLiteral("UDP");
}

std::optional<SipAccount::Transport> SipAccount::transportFromName(const QString &name)
{
    // Case-insensitive, so "tls" matches Tls; any other name gives empty.
    for (Transport t : {Transport::Udp, Transport::Tcp, Transport::Tls})
        if (name.compare(transportName(t), Qt::CaseInsensitive) == 0)
            return t;
    return std::nullopt;
}

std::optional<QPair<quint16, quint16>> parsePortRange(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^\\s*([0-9]{1,5})\\s*-\\s*([0-9]{1,5})\\s*$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int first = m.captured(1).toInt();
    const int last = m.captured(2).toInt();
    // The pattern caps each at five digits; values past 65535, port 0 and reversed ranges are
    // refused here.
    if (first < 1 || last > 65535 || first > last)
        return std::nullopt;
    if (first == last && first % 2 != 0)
        return std::nullopt; // RTP ports are even: such a range holds none
    return QPair<quint16, quint16>(quint16(first), quint16(last));
}
