#pragma once

#include "call/channelstatus.h"
#include "storage/campaignrecentcalls.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class ChannelTableModel;
class RecentCallsModel;
class QLabel;
class QProgressBar;
class QTableView;

// What the live view shows at one moment: each channel, the task's tally, and the time they
// were taken at (on the clock of ChannelStatus::sinceMs and TaskTally::startedMs).
struct LiveSnapshot
{
    QVector<ChannelStatus> channels;
    TaskTally tally;
    qint64 nowMs = 0;
    // The last calls of a shared campaign, every workstation's; none without a campaign.
    std::optional<QVector<RecentCall>> recentCalls;
};

// The live view of a running task: a table of its channels, a progress bar for this pass and
// one for the whole task, and a line with the counts by outcome, the calls per hour and the
// time left. In a shared campaign a second table lists the campaign's last calls and the
// workstation that made each. It asks its source for a snapshot ten times a second while the task runs, so it
// needs nothing of the task but that function.
class LiveView : public QWidget
{
    Q_OBJECT
public:
    using Source = std::function<LiveSnapshot()>;
    static constexpr int refreshMs = 100;

    explicit LiveView(QWidget *parent = nullptr);
    ~LiveView() override;

    // The clock drives the refresh timer; source gives each snapshot.
    void setSource(Clock &clock, Source source);
    // Refreshes on the timer while running; a stop shows the final figures once more.
    void setRunning(bool running);
    bool isRunning() const;
    void refresh();

    QTableView *table() const { return m_table; }
    QTableView *recentCallsTable() const { return m_recentTable; }
    QProgressBar *passBar() const { return m_passBar; }
    QProgressBar *taskBar() const { return m_taskBar; }
    QLabel *summaryLabel() const { return m_summary; }

private:
    Source m_source;
    std::unique_ptr<ClockTimer> m_timer;
    ChannelTableModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    RecentCallsModel *m_recentModel = nullptr;
    QTableView *m_recentTable = nullptr;
    QProgressBar *m_passBar = nullptr;
    QProgressBar *m_taskBar = nullptr;
    QLabel *m_summary = nullptr;
};
