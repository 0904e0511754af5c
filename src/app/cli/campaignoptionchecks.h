#pragma once

#include "config/campaignsection.h"

#include <QString>
#include <QStringList>

struct CliArgs;

// The forms of run's calling-hours and retry options: empty when the value stands, else why not.
QString checkHoursOption(const QString &value);
QString checkRegionOption(const QString &value);
QString checkRetryOption(const QString &value);

// [Campaign] of config.ini with the options given on top (their values checked as they were
// parsed); keys of the file that cannot be read are named in *unreadable.
CampaignSettings campaignSettingsFor(const CliArgs &args, const QString &iniPath, QStringList *unreadable);
