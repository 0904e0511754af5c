#pragma once

#include <QString>
#include <QStringList>

// The opt-out key, the caller ID and the voice of a message made from text: keys of the
// [Campaign] section of config.ini. Written only when the operator changes one, and then only
// those keys, so the rest of the section (and a file without it) stays as it is. All empty:
// a task works as it always did.
struct CampaignOptions
{
    static constexpr const char *section = "Campaign";

    QString optOutKey;          // one of 0-9, * and #; empty: no opt-out key
    QString optOutConfirmation; // a short wave file played after the key; empty: none
    QString callerId;           // the SIP From user; empty: the account's user
    QString callerName;         // the SIP From display name; empty: none
    QString messageVoice;       // the espeak-ng voice a text message is rendered with

    bool operator==(const CampaignOptions &) const = default;
};

namespace CampaignOptionRules {
// True for a key a telephone can send (0-9, *, #, A-D) or an empty text (no key).
bool isOptOutKey(const QString &key);
// True for a caller ID that may stand as a SIP URI's user: digits with an optional leading +,
// or empty.
bool isCallerId(const QString &number);
} // namespace CampaignOptionRules

// Read without creating or changing the file. A value that cannot be used gives the default
// and its key in *unreadable (for the operator to be told).
CampaignOptions readCampaignOptions(const QString &iniPath, QStringList *unreadable = nullptr);
// Writes the keys whose value differs from what the file holds now; false (with error set) when
// the file could not be written.
bool writeCampaignOptions(const CampaignOptions &options, const QString &iniPath, QString *error = nullptr);
