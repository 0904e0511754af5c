#pragma once

#include "common/callingwindow.h"
#include "common/retryrules.h"

#include <QString>
#include <QStringList>

#include <optional>

// The calling-hours and retry keys of the [Campaign] section of config.ini: when numbers may be
// called (in the callee's time zone) and which ended calls are tried again. Nothing set means a
// task dials as it always has. Other keys of the section belong to other settings and are left
// as they are.
//
//     [Campaign]
//     Hours=08:00-21:00
//     Days=mon-fri
//     Region=US
//     Retry=busy=30*2,noanswer=60*1
struct CampaignSettings
{
    static constexpr const char *section = "Campaign";

    std::optional<CallingWindow> hours; // none: any time
    QString region;                     // for numbers without a country code, e.g. "US"
    RetryRules retries;                 // none set: no retries

    bool operator==(const CampaignSettings &other) const;
};

// Read without creating or changing the file. A value that cannot be read leaves its setting
// off and its key in *unreadable (for the operator to be told).
CampaignSettings readCampaignSettings(const QString &iniPath, QStringList *unreadable = nullptr);
// Writes the keys whose value differs from the file's, so an unchanged setting adds nothing;
// false (with error set) when the file could not be written.
bool writeCampaignSettings(const CampaignSettings &settings, const QString &iniPath, QString *error = nullptr);
