#pragma once

#include <QString>

struct tls;
struct x509_store_ctx_st;

// Makes the SIP transport's TLS context refuse a server it cannot trust, before a single SIP
// byte goes out: the certificate chain must lead to a CA in the system's store (or in the
// account's own CA file) and the certificate must name the host we meant to reach. libre
// leaves its SIP connections unchecked, so the checks are set on its OpenSSL context, which
// every connection it opens inherits.
class SipTlsTrust
{
public:
    SipTlsTrust() = default;
    SipTlsTrust(const SipTlsTrust &) = delete;
    SipTlsTrust &operator=(const SipTlsTrust &) = delete;

    // host: the name or address the transport connects to; caFile: a PEM file of further CAs
    // to trust, or empty. Empty when the checks are in place, else why not.
    QString apply(tls *context, const QString &host, const QString &caFile);
    // Why the last handshake was refused, for the status line; empty when none was. Reading
    // it clears it.
    QString takeRefusal();

private:
    static int onVerify(int ok, x509_store_ctx_st *store);

    QString m_host;
    QString m_refusal;
};
