#pragma once

#include "storage/campaignstore.h"

#include <QString>
#include <QStringList>

#include <memory>

class CallStation;
class Database;

// What a workstation brings to a shared campaign: the campaign's name, its own name, and what a
// new campaign is made from (ignored when the campaign exists: it is joined as it stands).
struct CampaignRequest
{
    QString name;
    QString workstation;
    int leaseSeconds = 60;
    QStringList numbers;
    QString taskId;
    QString messagePath;
    int passes = 3;
    CampaignSettings rules; // calling hours and retries of a campaign made here
};

struct CampaignJoin
{
    std::unique_ptr<CampaignStore> store; // null when it failed
    CampaignStore::Campaign campaign;
    QString error;

    bool ok() const { return store != nullptr; }
};

// Makes the campaign on the database's server or joins it, then sets the station up to dial
// it: the list becomes the campaign's numbers in its order, the task takes rows from the
// server under the campaign's task id, and the message, passes, calling hours and retries are
// the campaign's. The
// caller keeps the store alive while the task uses it. Between tasks; the database is
// PostgreSQL.
CampaignJoin joinCampaign(CallStation &station, Database &database, const CampaignRequest &request);
