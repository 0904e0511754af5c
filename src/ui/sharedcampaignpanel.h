#pragma once

#include "storage/campaignrecentcalls.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class CallStation;
class CampaignStore;
class Clock;
class Database;
struct diaMainUi;

// The campaign fields beside Start on the "Step 3" tab: with a PostgreSQL database, Start with
// a campaign name makes that campaign from the list on screen, or joins it as another
// workstation, as `voralin-cli run --campaign` does; Start without one dials the list alone.
// With SQLite the fields are off and say why. It also gives the live view the campaign's last
// calls, every workstation's.
class SharedCampaignPanel : public QObject
{
    Q_OBJECT
public:
    SharedCampaignPanel(diaMainUi &ui, CallStation &station, Database &database, Clock &clock, QString dataFolder,
        QObject *parent = nullptr);
    ~SharedCampaignPanel() override;

    // Called by Start before the task starts: joins the campaign named (or leaves the last one
    // when the name is cleared). Empty when Start may go on; else why not, for the operator.
    QString prepareStart();
    // Enables the fields as the database and the task's state allow.
    void refresh();
    // The campaign's last calls, asked of the server at most once a second while the task
    // runs; none when no campaign is in use.
    std::optional<QVector<RecentCall>> recentCalls();

    static constexpr int recentCallCount = 8;

private:
    QString workstationName() const;

    diaMainUi &m_ui;
    CallStation &m_station;
    Database &m_database;
    Clock &m_clock;
    QString m_dataFolder;
    std::unique_ptr<CampaignStore> m_store;
    QVector<RecentCall> m_recent;
    QElapsedTimer m_sinceRecent; // wall time: the task's clock may be virtual
};
