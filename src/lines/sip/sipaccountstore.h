#pragma once

#include "lines/sip/sipaccount.h"

#include <QString>

// The SIP account's own settings, kept in section [SIP] of config.ini so the operator does not
// type them again at every start. The password is never among them: it stays in the desktop's
// secret store or in memory for the session.
namespace SipAccountStore {

// What the file holds, without creating or completing anything; defaults when absent.
SipAccount load(const QString &iniPath);
// Writes the account's settings in one atomic write; false (with error set) when it could not.
bool save(const QString &iniPath, const SipAccount &account, QString *error = nullptr);

} // namespace SipAccountStore
