// The campaign fields beside Start, with windows put together as the program does on the
// simulated line in virtual time: off with SQLite, and with a PostgreSQL server of the test's
// own two windows that make and join one campaign and show its progress and last calls.
#include "app/startup.h"
#include "app/workstationname.h"
#include "call/callstation.h"
#include "call/calltask.h"
#include "call/recentcallsmodel.h"
#include "common/clock.h"
#include "storage/database.h"
#include "support/postgresserver.h"
#include "support/testsupport.h"
#include "ui/diamain.h"
#include "ui/diamainui.h"
#include "ui/liveview.h"
#include "ui/mainapplication.h"

#include <QProgressBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

namespace {

QStringList numberList(int count)
{
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers << QStringLiteral("5558%1").arg(i, 4, 10, QLatin1Char('0'));
    return numbers;
}

// One workstation's window on the simulated line, on SQLite or on the given server.
struct Window
{
    TempDataFolder folder;
    CoreStartup core;
    ScriptedPrompter prompter;
    std::optional<DeviceChoice> nextChoice;
    std::unique_ptr<MainApplication> main;

    Window(VirtualClock &clock, const std::optional<DatabaseAddress> &server)
        : core(startCore(folder.path(), DatabaseChoice {server, {}}))
    {
        if (!core.ok())
            return;
        main = std::make_unique<MainApplication>(MainApplication::Services {folder.path(), *core.config, *core.database,
            prompter, clock, nullptr, [](const QUrl &) { return true; },
            [this](const DeviceChoice &) { return nextChoice; }, [](const QString &) {}});
        main->load();
        nextChoice = DeviceChoice {DeviceChoice::Simulated, {}, {}, {}, {}, 2, 4};
        ui().cmdDevice->click();
        main->station().task().settings().messagePath = sourcePath(QStringLiteral("resources/demo/message.wav"));
    }

    diaMainUi &ui() { return main->window().ui(); }
    CallTask &task() { return main->station().task(); }
};

QVector<RecentCall> shownRecentCalls(QTableView *table)
{
    QVector<RecentCall> calls;
    QAbstractItemModel *model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        calls.append({model->index(row, RecentCallsModel::NumberColumn).data().toString(),
            model->index(row, RecentCallsModel::ResultColumn).data().toString(),
            model->index(row, RecentCallsModel::WorkstationColumn).data().toString(), {}});
    return calls;
}

} // namespace

class TestCampaignWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_started = m_server.start();
        if (!m_started && m_server.skipReason().isEmpty())
            QFAIL(qPrintable(m_server.error()));
    }

    // With SQLite there is nothing to share: the fields are off, say why, and Start dials the
    // list alone with the live view as it always was.
    void sqliteLeavesTheFieldsOff()
    {
        VirtualClock clock;
        Window window(clock, std::nullopt);
        QVERIFY2(window.core.ok(), qPrintable(window.core.error));
        diaMainUi &ui = window.ui();
        QVERIFY(!ui.txtCampaign->isEnabled());
        QVERIFY(!ui.txtWorkstation->isEnabled());
        QVERIFY(ui.txtCampaign->toolTip().contains(QLatin1String("PostgreSQL")));
        QCOMPARE(ui.txtWorkstation->placeholderText(), defaultWorkstationName(window.folder.path()));

        ui.txtCampaign->setText(QStringLiteral("notice")); // as if typed before the database changed
        window.main->station().numbers().appendRows(numberList(3), false, QString());
        ui.txtTask->setText(QStringLiteral("1"));
        ui.cmdStart->click();
        QVERIFY(window.task().taskRunning());
        QVERIFY(!window.task().campaign());
        QVERIFY(clock.advanceUntil([&] { return !window.task().taskRunning(); }, 3600 * 1000));
        QVERIFY(ui.liveView->recentCallsTable()->isHidden());
        QCOMPARE(ui.liveView->taskBar()->value(), 3);
    }

    // One window makes the campaign from its list; another joins it with an empty list and
    // other passes, takes the creator's list and passes, shows the whole campaign's progress
    // before it has made a call, and lists the campaign's last calls with their workstations.
    void windowsMakeAndJoinACampaign()
    {
        if (!m_started)
            QSKIP(qPrintable(m_server.skipReason()));
        const auto address = m_server.createDatabase();
        QVERIFY2(address, qPrintable(m_server.error()));
        const QStringList numbers = numberList(40);
        VirtualClock clock;
        QHash<QString, int> calls;

        Window creator(clock, address);
        QVERIFY2(creator.core.ok(), qPrintable(creator.core.error));
        QVERIFY(creator.ui().txtCampaign->isEnabled());
        creator.main->station().numbers().appendRows(numbers, false, QString());
        creator.ui().txtTask->setText(QStringLiteral("1"));
        creator.ui().txtCampaign->setText(QStringLiteral("notice"));
        creator.ui().txtWorkstation->setText(QStringLiteral("desk-a"));
        QObject::connect(&creator.task(), &CallTask::callLogged, [&](const QString &n) { ++calls[n]; });
        creator.ui().cmdStart->click();
        QVERIFY2(creator.task().taskRunning(), qPrintable(creator.prompter.lastText()));
        QVERIFY(!creator.ui().txtCampaign->isEnabled()); // not while the task runs
        QVERIFY(clock.advanceUntil([&] { return calls.size() >= 10; }, 3600 * 1000));

        // A window started meanwhile leaves the creator's calls open: they are still under way.
        const auto openRows = [&] {
            QSqlQuery open(creator.core.database->sharedConnection());
            return open.exec(QStringLiteral("SELECT count(*) FROM calllog WHERE status = 0")) && open.next()
                ? open.value(0).toInt()
                : -1;
        };
        const int openBeforeJoin = openRows();
        Window joiner(clock, address);
        QVERIFY2(joiner.core.ok(), qPrintable(joiner.core.error));
        QCOMPARE(openRows(), openBeforeJoin);
        QCOMPARE(joiner.ui().cmdStart->text(), QStringLiteral("Start")); // not paused on the campaign
        joiner.main->station().numbers().clear();
        joiner.ui().txtTask->setText(QStringLiteral("3"));
        joiner.ui().txtCampaign->setText(QStringLiteral("notice"));
        joiner.ui().txtWorkstation->setText(QStringLiteral("desk-b"));
        QObject::connect(&joiner.task(), &CallTask::callLogged, [&](const QString &n) { ++calls[n]; });
        const int doneBeforeJoin = int(calls.size());
        joiner.ui().cmdStart->click();
        QVERIFY2(joiner.task().taskRunning(), qPrintable(joiner.prompter.lastText()));
        QCOMPARE(joiner.main->station().numbers().rowCount(), numbers.size());
        QCOMPARE(joiner.ui().txtTask->text(), QStringLiteral("1"));
        QCOMPARE(joiner.task().taskId(), creator.task().taskId());
        // Its bars count the rows the creator called before it joined.
        QCOMPARE(joiner.ui().liveView->taskBar()->maximum(), numbers.size());
        QVERIFY(joiner.ui().liveView->taskBar()->value() >= doneBeforeJoin);
        QVERIFY(!joiner.ui().liveView->recentCallsTable()->isHidden());

        QVERIFY(clock.advanceUntil(
            [&] { return !creator.task().taskRunning() && !joiner.task().taskRunning(); }, 48LL * 3600 * 1000));
        QCOMPARE(int(calls.size()), numbers.size());
        for (const QString &number : numbers)
            QCOMPARE(calls.value(number), 1);

        // The last calls shown are the server's, each with the workstation that made it.
        QSqlQuery last(joiner.core.database->sharedConnection());
        QVERIFY(last.exec(QStringLiteral("SELECT phonenum, result, workstation FROM calllog WHERE status = 1 "
                                         "ORDER BY id DESC LIMIT 8")));
        QVector<RecentCall> expected;
        while (last.next())
            expected.append({last.value(0).toString(), last.value(1).toString(), last.value(2).toString(), {}});
        QCOMPARE(expected.size(), 8);
        const QVector<RecentCall> shown = shownRecentCalls(joiner.ui().liveView->recentCallsTable());
        QCOMPARE(shown.size(), expected.size());
        for (int i = 0; i < shown.size(); ++i) {
            QCOMPARE(shown[i].number, expected[i].number);
            QCOMPARE(shown[i].result, expected[i].result);
            QCOMPARE(shown[i].workstation, expected[i].workstation);
        }
        QSqlQuery made(joiner.core.database->sharedConnection());
        QVERIFY(made.exec(QStringLiteral("SELECT count(DISTINCT workstation) FROM calllog WHERE workstation IN "
                                         "('desk-a', 'desk-b')"))
            && made.next());
        QCOMPARE(made.value(0).toInt(), 2);

        // Start again without a name: the list is dialled alone, outside the campaign.
        joiner.ui().txtCampaign->clear();
        joiner.ui().cmdStart->click();
        QVERIFY(joiner.task().taskRunning());
        QVERIFY(!joiner.task().campaign());
        QVERIFY(joiner.task().taskId() != creator.task().taskId());
        joiner.ui().cmdStop->click();
        QVERIFY(clock.advanceUntil([&] { return !joiner.task().taskRunning(); }, 3600 * 1000));
    }

private:
    PostgresServer m_server;
    bool m_started = false;
};

QTEST_MAIN(TestCampaignWindow)
#include "tst_campaignwindow.moc"
