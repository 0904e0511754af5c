/*
 * Makes or joins a shared campaign through a new store, then loads its numbers and settings into
 * the station; any failure returns a join whose store is null, carrying the error the store gave.
 */
#include "call/campaignjoin.h"

#include "call/callstation.h"
#include "storage/database.h"

CampaignJoin joinCampaign(CallStation &station, Database &database, const CampaignRequest &request)
{
    CampaignJoin join;
    auto store
        = std::make_unique<CampaignStore>(database.sharedConnection(), request.workstation, request.leaseSeconds);
    const auto made = store->createOrJoin(
        request.name, request.numbers, request.taskId, request.messagePath, request.passes, &join.error, request.rules);
    const auto rows = made ? store->numbers(&join.error) : std::nullopt;
    if (!rows)
        return join;
    join.campaign = *made;
    // The list, message and passes are the creator's; this workstation takes rows from it.
    station.numbers().clear();
    station.numbers().appendRows(*rows, false, QString());
    CallTask &task = station.task();
    task.useCampaign(store.get(), made->taskId);
    task.settings().messagePath = made->messagePath;
    task.settings().triesText = QString::number(made->passes);
    task.setSchedule(CallSchedule(made->rules));
    // Moved in last, so ok() holds only once every step above succeeded, while the task keeps only
    // the raw pointer.
    join.store = std::move(store);
    return join;
}
