#include "lines/sip/siptlstrust.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

// libre is built on OpenSSL; this makes its header declare the accessor to the OpenSSL context.
#define USE_OPENSSL 1
#include <re.h>

#include <mutex>
#include <utility>

namespace {

// Where an OpenSSL context keeps the SipTlsTrust that watches it.
int trustIndex()
{
    static int index = -1;
    static std::once_flag once;
    std::call_once(once, [] { index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr); });
    return index;
}

} // namespace

QString SipTlsTrust::apply(tls *context, const QString &host, const QString &caFile)
{
    SSL_CTX *ctx = tls_openssl_context(context);
    if (!ctx || trustIndex() < 0)
        return QStringLiteral("Cannot set up TLS certificate checks");
    m_host = host;
    if (SSL_CTX_set_default_verify_paths(ctx) != 1)
        return QStringLiteral("Cannot read the system's trusted certificates");
    if (!caFile.isEmpty() && tls_add_ca(context, caFile.toLocal8Bit().constData()) != 0)
        return QStringLiteral("Cannot read the CA file %1").arg(caFile);

    // The certificate must be for the host the line connects to: its address when it is given
    // as one, else its name (no partial wildcards such as "p*x.example.org").
    X509_VERIFY_PARAM *param = SSL_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const QByteArray name = host.toUtf8();
    sa address {};
    const bool isAddress = sa_set_str(&address, name.constData(), 0) == 0;
    const int set = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, name.constData())
                              : X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size()));
    if (set != 1)
        return QStringLiteral("Cannot check TLS certificates for the host %1").arg(host);

    SSL_CTX_set_ex_data(ctx, trustIndex(), this);
    // A failed check aborts the handshake, so the SIP request is never sent.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &SipTlsTrust::onVerify);
    return {};
}

QString SipTlsTrust::takeRefusal()
{
    return std::exchange(m_refusal, QString());
}

int SipTlsTrust::onVerify(int ok, X509_STORE_CTX *store)
{
    if (ok)
        return ok;
    // Only the reason is kept; OpenSSL's own answer stands.
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *self = ssl ? static_cast<SipTlsTrust *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), trustIndex())) : nullptr;
    if (self && self->m_refusal.isEmpty())
        self->m_refusal
            = QStringLiteral("TLS certificate of %1 not accepted: %2")
                  .arg(self->m_host, QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(store))));
    return ok;
}
