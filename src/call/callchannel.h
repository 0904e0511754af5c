#pragma once

#include "call/channelstatus.h"
#include "storage/campaignstore.h"

#include <QString>

#include <memory>
#include <optional>

class CallLifecycle;
class TelephonyLine;

// One channel of a task: a line, the lifecycle of the call on it and where that call stands
// in the task. Each channel dials on its own; the task hands it the rows.
struct CallChannel
{
    int number = 1; // 1 for the first channel
    TelephonyLine *line = nullptr;
    std::unique_ptr<CallLifecycle> lifecycle;

    int monitorTicks = 0;
    bool logRowOpen = false;
    qint64 logRowId = 0;
    int callPass = 0;            // the pass the channel's last call belongs to
    bool waitingForSlot = false; // queued for the calls-per-second limit
    QString failure;             // why the line failed; the channel dials no more until Continue
    QString lastResult;
    // In a shared campaign: the row this channel's call holds on the server.
    std::optional<CampaignStore::Claim> claim;
    // A row a tick's batch claimed for the channel's next call, not dialled yet (the channel
    // waits for its calls-per-second slot): this channel dials it, or it is given back.
    std::optional<CampaignStore::Claim> nextClaim;
    // This tick's batch closed the channel's last call and asked the server for its next row:
    // its dial step dials what came (nextClaim) and asks no more.
    bool rowAsked = false;

    // What the live view last saw, to time how long the channel has been in it.
    mutable ChannelActivity shownActivity = ChannelActivity::Idle;
    mutable qint64 shownSinceMs = 0;

    bool failed() const { return !failure.isEmpty(); }
};
