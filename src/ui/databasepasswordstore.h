#pragma once

#include "storage/databaseaddress.h"

#include <QString>

#include <optional>

// The PostgreSQL password of the window's workstation, in the desktop's secret store (through
// QtKeychain) as the SIP password is, keyed by the database's URL without the password.
// Nothing is written elsewhere.
class DatabasePasswordStore
{
public:
    // The stored password; nothing when none is stored or no store answered.
    static std::optional<QString> read(const DatabaseAddress &address);
    // false with error set when no store took it.
    static bool write(const DatabaseAddress &address, const QString &password, QString *error = nullptr);
};
