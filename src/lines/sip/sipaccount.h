#pragma once

#include <QPair>
#include <QString>

#include <optional>

// How the SIP line reaches the telephone network: straight to a peer (a PBX or a test peer on
// the LAN) or through a provider's registrar. The password is held here only in memory; it is
// kept in the desktop's secret store and never written to config.ini or a log.
struct SipAccount
{
    enum class Transport { Udp, Tcp, Tls };

    QString registrar; // registrar or outbound proxy, "host[:port]"; empty: no registration
    QString user;      // account user, also the From user
    QString authUser;  // user name for digest challenges; empty: same as user
    QString password;  // never persisted by this type
    Transport transport = Transport::Udp;
    // Over TLS the server must show a certificate for the host it is reached at, signed by a CA
    // the system trusts or by the one in this PEM file (a private PBX's own CA); empty: none.
    QString caFile;
    // Request URI for a dialled number; "<number>" is replaced by the number.
    QString dialFormat = QStringLiteral("sip:<number>@host");
    // Local UDP ports each call's RTP socket is taken from (even ports, as RTP has them); one
    // call holds one port from its dial to its end, so the range bounds the calls at once.
    quint16 rtpPortMin = 16384;
    quint16 rtpPortMax = 32767;

    // A device given as "sip:HOST:PORT": dial sip:<number>@HOST:PORT directly, no registration.
    static std::optional<SipAccount> fromDeviceName(const QString &device);
    static bool isDeviceName(const QString &device);

    QString requestUri(const QString &number) const;
    // The host part dialled numbers go to, for the device name and the local address choice.
    QString targetHost() const;
    // The host the transport connects to: the registrar or outbound proxy when there is one,
    // else the dialled host. A TLS server's certificate must name it.
    QString nextHopHost() const;
    // The registrar as a SIP URI, naming the account's transport as requestUri() does.
    QString registrarUri() const;
    QString deviceName() const;
    QString authName() const { return authUser.isEmpty() ? user : authUser; }

    static QString transportName(Transport transport);
    static std::optional<Transport> transportFromName(const QString &name);
};

// A port range as written in settings ("16384-32767", blanks allowed around the numbers): first
// and last port, both 1..65535, first not above last, holding at least one even port. Empty
// when the text is anything else.
std::optional<QPair<quint16, quint16>> parsePortRange(const QString &text);
