/*
 * Checks a SIP peer, a SIP registration or a voice modem and returns a Result with a readable
 * outcome. The peer check cuts the next hop out of the account's request URI and probes only the
 * first resolved address with a non-blocking socket and poll. The registration check runs a
 * SipStack in a local event loop until it reports or the wait ends. The modem check opens a
 * ModemLine and enables voice.
 */
#include "lines/linetest.h"

#include "lines/devicefactory.h"
#include "lines/sip/sipstack.h"

#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace LineTest {
namespace {

// Owns a socket descriptor and closes it on every return from tryAddress.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// host and port of the next hop from the request URI: "sip:n@host:port;transport=tcp".
void hostAndPort(const SipAccount &account, QString *host, quint16 *port)
{
    // A placeholder number gives a full URI from which the hop is cut; e.g.
    // "sip:0@pbx:5080;transport=tcp" gives host "pbx" and port 5080. Without an '@', indexOf gives
    // -1 and the whole remainder is kept.
    QString uri = account.requestUri(QStringLiteral("0"));
    uri = uri.mid(uri.indexOf(QLatin1Char(':')) + 1);
    uri = uri.mid(uri.indexOf(QLatin1Char('@')) + 1).section(QLatin1Char(';'), 0, 0);
    *host = uri.section(QLatin1Char(':'), 0, 0);
    // A missing port or a non-number gives 0, and then the default is 5061 for TLS and 5060
    // otherwise.
    const int given = uri.section(QLatin1Char(':'), 1, 1).toInt();
    *port = quint16(given > 0 ? given : account.transport == SipAccount::Transport::Tls ? 5061 : 5060);
}

// Waits for the socket; -1 when the wait ran out, else the socket's pending error (0: none).
int waitFor(int fd, short events, int waitMs)
{
    pollfd p {fd, events, 0};
    // A poll that fails also counts as a wait that ran out.
    if (::poll(&p, 1, waitMs) <= 0)
        return -1;
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    return error;
}

Result tryAddress(const addrinfo &address, bool datagram, int waitMs, const QString &where)
{
    // Non-blocking, so connect returns at once with EINPROGRESS and the wait below bounds the
    // time.
    Fd s {::socket(address.ai_family, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK, 0)};
    if (s.fd < 0)
        return {false, QStringLiteral("%1: %2").arg(where, QString::fromLocal8Bit(std::strerror(errno)))};
    if (::connect(s.fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS)
        return {false, QStringLiteral("%1: %2").arg(where, QString::fromLocal8Bit(std::strerror(errno)))};
    if (datagram) {
        // A keep-alive, not a request: a port where nothing listens answers with a refusal.
        static const char keepAlive[] = "\r\n\r\n";
        if (::send(s.fd, keepAlive, sizeof keepAlive - 1, 0) < 0)
            return {false, QStringLiteral("%1: %2").arg(where, QString::fromLocal8Bit(std::strerror(errno)))};
        // A refusal shows up as a pending error on the connected socket; silence until the wait
        // ends (-1) and any reply (0) both count as reachable.
        const int error = waitFor(s.fd, POLLIN, waitMs);
        if (error > 0)
            return {false, QStringLiteral("%1: %2").arg(where, QString::fromLocal8Bit(std::strerror(error)))};
        return {true, QStringLiteral("%1: reachable, the port is not refused").arg(where)};
    }
    const int error = waitFor(s.fd, POLLOUT, waitMs);
    if (error < 0)
        return {false, QStringLiteral("%1: no answer within %2 s").arg(where).arg(waitMs / 1000.0)};
    if (error > 0)
        return {false, QStringLiteral("%1: %2").arg(where, QString::fromLocal8Bit(std::strerror(error)))};
    return {true, QStringLiteral("%1: connected").arg(where)};
}

} // namespace

Result peer(const SipAccount &account, int waitMs)
{
    QString host;
    quint16 port = 0;
    hostAndPort(account, &host, &port);
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    const bool datagram = account.transport == SipAccount::Transport::Udp;
    addrinfo hints {}; // a zero family: IPv4 or IPv6, whichever the name has
    hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
    addrinfo *found = nullptr;
    if (const int error
        = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
        error != 0)
        return {
            false, QStringLiteral("%1 does not resolve: %2").arg(host, QString::fromLocal8Bit(::gai_strerror(error)))};
    // Frees the address list on the return below; only the first address is tried.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    return tryAddress(*found, datagram, waitMs, where);
}

Result registration(const SipAccount &account, int waitMs)
{
    // A user agent of its own, destroyed on return.
    SipStack stack;
    if (const QString error = stack.start(account); !error.isEmpty())
        return {false, error};
    // Starts as the failure reported when the wait ends unanswered; this uses integer division, so
    // 10000 shows as "10 s" and 1500 as "1 s".
    Result result {false,
        QStringLiteral("Registration failed: no answer from %1 within %2 s").arg(account.registrar).arg(waitMs / 1000)};
    QEventLoop loop;
    // Stores the reported outcome and ends the loop before the timer does.
    QObject::connect(&stack, &SipStack::registration, &loop, [&](bool ok, const QString &text) {
        result = {ok, text};
        loop.quit();
    });
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    // Other events of the program run while this waits, for at most waitMs.
    loop.exec();
    return result;
}

Result sip(const SipAccount &account)
{
    // No registrar means a directly dialled peer; each function is called with its default wait.
    return account.registrar.isEmpty() ? peer(account) : registration(account);
}

Result modem(Clock &clock, const QString &devicePath)
{
    // Opening the line sends AT and asks for the voice classes; a modem that does not answer
    // is left without a name and says why.
    const std::unique_ptr<TelephonyLine> line = openModemLine(clock, devicePath);
    // A null line is reported as not a modem; a line without a name gives its own lastError.
    if (!line || line->DeviceName().isEmpty())
        return {false, line ? line->lastError() : QStringLiteral("%1 is not a modem").arg(devicePath)};
    // EnableVoice also switches the modem to voice mode and picks a sample format, so a failure in
    // either step is reported as no voice function.
    if (!line->EnableVoice())
        return {false, QStringLiteral("%1 has no voice function").arg(devicePath)};
    return {true, QStringLiteral("%1 answers: %2").arg(devicePath, line->DeviceName())};
}

} // namespace LineTest
