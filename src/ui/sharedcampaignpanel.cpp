/*
 * Ties the campaign and workstation boxes on the main window to a CallStation's task. The
 * constructor sets their tips and placeholder, and refresh runs on every controlsChanged signal to
 * enable or disable them. prepareStart reads the boxes when Start is pressed and builds a
 * CampaignRequest from the task settings and the station's numbers. It keeps the CampaignStore
 * that joinCampaign returns in m_store. recentCalls polls the shared database for that campaign's
 * latest calls only while the task still uses that store.
 */
#include "ui/sharedcampaignpanel.h"

#include "app/workstationname.h"
#include "call/callstation.h"
#include "call/campaignjoin.h"
#include "common/clock.h"
#include "common/numericsetting.h"
#include "config/campaignsection.h"
#include "storage/database.h"
#include "ui/diamainui.h"

#include <QDir>

namespace {
const QString sqliteTip = QStringLiteral("A campaign shared with other workstations needs a PostgreSQL database: set "
                                         "Driver=postgresql in the [Database] section of config.ini");
const QString campaignTip = QStringLiteral("Start makes this campaign from the list, or joins it when another "
                                           "workstation made it; leave it empty to dial the list alone");
} // namespace

SharedCampaignPanel::SharedCampaignPanel(
    diaMainUi &ui, CallStation &station, Database &database, Clock &clock, QString dataFolder, QObject *parent)
    : QObject(parent)
    , m_ui(ui)
    , m_station(station)
    , m_database(database)
    , m_clock(clock)
    , m_dataFolder(std::move(dataFolder))
{
    // Only PostgreSQL can share a campaign; with any other database both boxes carry the tip
    // telling how to switch.
    const bool shared = m_database.isPostgreSql();
    m_ui.txtCampaign->setToolTip(shared ? campaignTip : sqliteTip);
    m_ui.txtWorkstation->setToolTip(shared
            ? QStringLiteral("This workstation's name in the campaign; empty for the host name and data folder")
            : sqliteTip);
    m_ui.txtWorkstation->setPlaceholderText(defaultWorkstationName(m_dataFolder));
    connect(&m_station.task(), &CallTask::controlsChanged, this, &SharedCampaignPanel::refresh);
    refresh();
}

SharedCampaignPanel::~SharedCampaignPanel() = default;

void SharedCampaignPanel::refresh()
{
    // The boxes are editable only with PostgreSQL and only while the task allows its own boxes to
    // be edited.
    const bool enabled = m_database.isPostgreSql() && m_station.task().taskBoxesEnabled();
    m_ui.txtCampaign->setEnabled(enabled);
    m_ui.txtWorkstation->setEnabled(enabled);
}

QString SharedCampaignPanel::workstationName() const
{
    const QString typed = m_ui.txtWorkstation->text().trimmed();
    // A blank or all-space entry falls back to the same default name the placeholder shows.
    return typed.isEmpty() ? defaultWorkstationName(m_dataFolder) : typed;
}

QString SharedCampaignPanel::prepareStart()
{
    CallTask &task = m_station.task();
    // Continue goes on with the task as it was, in its campaign or not.
    if (task.state() != TaskState::Idle)
        return {};
    const QString name = m_ui.txtCampaign->text().trimmed();
    if (name.isEmpty() || !m_database.isPostgreSql()) {
        // Clearing the name detaches a task still bound to a campaign and drops the store then;
        // with no campaign in use nothing changes.
        if (task.campaign()) {
            task.useCampaign(nullptr, {});
            m_store.reset();
        }
        return {};
    }
    // A campaign is made only from what Start would accept: a usable device and a message.
    const TaskSettings &settings = task.settings();
    if (settings.deviceTag == QLatin1String("no") || settings.messagePath.isEmpty())
        return {};
    const auto tries = parseNumericSetting(settings.triesText);
    CampaignRequest request;
    request.name = name;
    request.workstation = workstationName();
    // The station's number rows are 1-based, so the loop runs from 1 to rowCount inclusive.
    for (int row = 1; row <= m_station.numbers().rowCount(); ++row)
        request.numbers << m_station.numbers().number(row);
    request.taskId = m_clock.currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
    request.messagePath = settings.messagePath;
    // The tries setting is rounded to whole passes, so "2.6" gives 3; a missing value or one below
    // 1, such as "0", gives 3 as well.
    request.passes = tries && *tries >= 1 ? qRound(*tries) : 3;
    request.rules = readCampaignSettings(QDir(m_dataFolder).filePath(QStringLiteral("config.ini")));
    // The store the task used is let go only once the task takes the new one.
    CampaignJoin joined = joinCampaign(m_station, m_database, request);
    if (!joined.ok())
        return QStringLiteral("The campaign %1 cannot be made or joined: %2").arg(name, joined.error);
    // m_store is replaced only after a successful join, so a failed join keeps the previous store;
    // the cached calls and their timer are reset for the new campaign.
    m_store = std::move(joined.store);
    m_recent.clear();
    m_sinceRecent.invalidate();
    // The boxes show the campaign's passes, as the task will dial them.
    m_ui.txtTask->setText(QString::number(joined.campaign.passes));
    return {};
}

std::optional<QVector<RecentCall>> SharedCampaignPanel::recentCalls()
{
    CallTask &task = m_station.task();
    // With no store, or with a task now using another campaign or none, the result is nullopt and
    // the view shows no campaign calls.
    if (!m_store || task.campaign() != m_store.get())
        return std::nullopt;
    // Once more after the task ends, so the view's last figures are the final ones.
    if (!m_sinceRecent.isValid() || m_sinceRecent.elapsed() >= 1000 || !task.taskRunning()) {
        m_sinceRecent.start();
        // A failed query keeps the previous figures instead of clearing them.
        if (auto calls = recentCampaignCalls(m_database.sharedConnection(), task.taskId(), recentCallCount, nullptr))
            m_recent = *calls;
    }
    return m_recent;
}
