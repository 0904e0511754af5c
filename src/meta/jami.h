#pragma once

#include <QString>

// Password storage. Kept under its old name so callers need not change, but it now stores
// a salted one-way hash (libsodium's argon2id string, at most 128 characters): the old
// digit encoding could be reversed, which amounted to keeping the secret in the clear.
// Returns the empty text for the empty text, and on a hashing failure.
QString JaMi(const QString &password);
// True when password matches a hash made by JaMi.
bool JaMiVerify(const QString &hash, const QString &password);
// Longest text JaMi returns; password columns must hold at least this many characters.
constexpr int JaMiMaxLength = 128;
