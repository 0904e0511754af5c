#pragma once

#include "app/cli/cliargs.h"
#include "config/campaignoptions.h"

#include <QString>

// The opt-out key, the caller ID and a message spoken from text for `run`: the options over
// the [Campaign] section of config.ini.
namespace RunCampaignOptions {

// Why these options cannot stand together (both --message and --message-text, --voice without
// --message-text, a key or caller ID that cannot be), or empty.
QString usageError(const CliArgs &args);
bool hasMessageText(const CliArgs &args);
// The saved options with what the command line sets put over them. A saved caller ID counts
// only on a SIP line (the window sets it with a SIP account); --caller-id counts on any.
CampaignOptions merged(const CliArgs &args, CampaignOptions saved, bool sipLine);
// Speaks --message-text in the voice of options into the data folder; the file's path, or
// empty with the reason in error.
QString renderMessage(const CliArgs &args, const CampaignOptions &options, const QString &dataFolder, QString *error);

} // namespace RunCampaignOptions
