#pragma once

#include <QString>

#include <optional>

// SIP passwords in the desktop's secret store (through QtKeychain), keyed by account. Nothing
// is ever written elsewhere: when the store is missing the caller asks once per session.
class SipPasswordStore
{
public:
    // The stored password; std::nullopt when there is none or no store answered (error
    // says which: empty for "none stored").
    static std::optional<QString> read(const QString &account, QString *error = nullptr);
    // false with error set when no store took it.
    static bool write(const QString &account, const QString &password, QString *error = nullptr);
    static QString keyFor(const QString &user, const QString &registrar);

    static QString unavailableText();
};
