/*
 * Hashes and checks passwords with libsodium's crypto_pwhash string functions, whose output text
 * carries its own random salt and cost settings, so JaMiVerify needs only that text.
 */
#include "meta/jami.h"

#include <sodium.h>

namespace {

bool sodiumReady()
{
    // The static local runs sodium_init once, on first use. A negative result makes both functions
    // return their failure value from then on.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

QString JaMi(const QString &password)
{
    if (password.isEmpty() || !sodiumReady())
        return QString();
    const QByteArray bytes = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, bytes.constData(), quint64(bytes.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return QString(); // out of memory
    return QString::fromLatin1(hash);
}

bool JaMiVerify(const QString &hash, const QString &password)
{
    if (hash.isEmpty() || !sodiumReady())
        return false;
    const QByteArray stored = hash.toLatin1();
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), bytes.constData(), quint64(bytes.size())) == 0;
}
