// The history's summary view over a call log of two tasks, and its exports.
#include "common/clock.h"
#include "numbers/numberlistmodel.h"
#include "storage/database.h"
#include "support/testsupport.h"
#include "ui/frmquery.h"
#include "ui/historysummarydialog.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QFile>
#include <QImage>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

namespace {

// Each test builds its own folder and database. The clock is fixed, so export names carry a known
// stamp.
struct Fixture
{
    TempDataFolder folder;
    std::unique_ptr<Database> db;
    VirtualClock clock {QDateTime(QDate(2026, 1, 6), QTime(8, 0, 0))};
    QStringList opened;
    QStringList warnings;

    Fixture()
    {
        auto result = Database::OpenDatabase(folder.path());
        db = std::move(result.database);
    }

    // Records one call with a fixed number and port. The status defaults to 1; the in-flight call
    // passes 0 with empty end time and result.
    void call(const QString &task, const QString &start, const QString &end, const QString &result, int status = 1)
    {
        QCOMPARE(db->RunSql("insert into calllog (phonenum,portnum,starttime,endtime,taskid,status,result) "
                            "values('5550101','m.wav',?,?,?,?,?)",
                     {start, end, task, status, result}),
            1);
    }

    // Task "a, 1" (a comma, which the CSV must quote) over two hours, then task "b"; one call of
    // "a, 1" still in flight, which has no outcome yet.
    void twoTasks()
    {
        call("a, 1", "2026-01-05 09:10:00", "2026-01-05 09:10:40", "Ring; Connected");
        call("a, 1", "2026-01-05 09:20:00", "2026-01-05 09:20:30", "Ring; Connected; Gather Digits1");
        call("a, 1", "2026-01-05 10:05:00", "2026-01-05 10:05:10", "Busy");
        call("a, 1", "2026-01-05 10:30:00", "2026-01-05 11:00:00", "Ring; TimeOut");
        call("b", "2026-01-05 12:00:00", "2026-01-05 12:00:20", "Do Not Call");
        call("a, 1", "2026-01-05 10:40:00", "", "", 0);
    }

    // Opened files and warnings are collected in the lists instead of reaching the desktop or a
    // dialog.
    std::unique_ptr<HistorySummaryDialog> open()
    {
        HistorySummaryDialog::Context context;
        context.connection = db->sharedConnection();
        context.exportFolder = folder.path();
        context.clock = &clock;
        context.openFile = [this](const QString &path) { opened << path; };
        context.warn = [this](const QString &text) { warnings << text; };
        return std::make_unique<HistorySummaryDialog>(std::move(context));
    }
};

// Splits on CRLF and drops empty lines; a file that cannot be opened yields an empty list.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace

class TestHistorySummary : public QObject
{
    Q_OBJECT
private slots:
    void oneRowPerTaskAndTheSelectedTaskByHour()
    {
        Fixture f;
        f.twoTasks();
        auto summary = f.open();
        QCOMPARE(summary->tasks().size(), 2);
        const TaskReport a = summary->tasks().at(0);
        QCOMPARE(a.taskId, QString("a, 1"));
        // Only a's four finished calls count; the in-flight call is left out. Each finished call
        // falls into one category.
        QCOMPARE(a.total(), 4);
        QCOMPARE(a.count(TaskReport::Answered), 1);
        QCOMPARE(a.count(TaskReport::KeyPressed), 1);
        QCOMPARE(a.count(TaskReport::Busy), 1);
        QCOMPARE(a.count(TaskReport::NoAnswer), 1);
        // From the first start at 09:10 to the last end at 11:00 is 110 minutes, 6600 seconds.
        QCOMPARE(a.durationSeconds, qint64(110 * 60)); // 09:10 to 11:00
        QCOMPARE(summary->tasks().at(1).count(TaskReport::DoNotCall), 1);

        auto *table = summary->findChild<QTableWidget *>("tblSummary");
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 0)->text(), QString("a, 1"));
        QCOMPARE(table->item(0, 1)->text(), QString("4"));

        // The latest task is shown first; choosing the other shows its hours.
        QCOMPARE(summary->hours().size(), 1);
        QCOMPARE(summary->hours().at(0).first, QString("2026-01-05 12"));
        // Selecting a gives hour 09 (answered and key pressed) and hour 10 (busy and no answer);
        // the in-flight call at 10:40 is not counted.
        summary->selectTask(0);
        QCOMPARE(summary->hours().size(), 2);
        QCOMPARE(summary->hours().at(0).first, QString("2026-01-05 09"));
        QCOMPARE(summary->hours().at(0).second.total(), 2);
        QCOMPARE(summary->hours().at(1).second.count(TaskReport::Busy), 1);
        QCOMPARE(summary->hours().at(1).second.count(TaskReport::NoAnswer), 1);
        QVERIFY(summary->findChild<QChartView *>("chartHours")->chart()->series().size() == 1);
        QVERIFY(f.warnings.isEmpty());
    }

    void exportsCsvAndPng()
    {
        Fixture f;
        f.twoTasks();
        auto summary = f.open();
        summary->selectTask(0);

        // Two files are written, but only the summary is handed to openFile.
        const QStringList csv = summary->exportCsv();
        QCOMPARE(csv,
            (QStringList {f.folder.file("summary-20260106-080000.csv"), f.folder.file("hours-20260106-080000.csv")}));
        QCOMPARE(f.opened, QStringList {csv.first()});
        const QStringList tasks = fileLines(csv.at(0));
        QCOMPARE(tasks.size(), 3);
        QCOMPARE(tasks.at(0),
            QString("Task,Calls,Answered,Key pressed,Busy,No answer,Rejected,Voice prompt,"
                    "Do-Not-Call skipped,Unknown,Seconds,Calls per hour"));
        // The task name is quoted for its comma. Calls per hour is 4 / (6600 / 3600) = 2.18, shown
        // as 2.2.
        QCOMPARE(tasks.at(1), QString("\"a, 1\",4,1,1,1,1,0,0,0,0,6600,2.2"));
        QCOMPARE(fileLines(csv.at(1)),
            (QStringList {"Hour,Calls,Answered,Key pressed,Busy,No answer,Rejected,Voice prompt,Do-Not-Call "
                          "skipped,Unknown",
                "2026-01-05 09,2,1,1,0,0,0,0,0,0", "2026-01-05 10,2,0,0,1,1,0,0,0,0"}));

        // Both images must load and be wider and taller than 100 pixels.
        const QStringList png = summary->exportPng();
        QCOMPARE(png.size(), 2);
        for (const QString &path : png) {
            const QImage image(path);
            QVERIFY2(!image.isNull() && image.width() > 100 && image.height() > 100, qPrintable(path));
        }
    }

    // With the folder missing, each export returns no paths and gives one warning; the first names
    // the intended summary path. No openFile is set.
    void unwritableFolderWarns()
    {
        Fixture f;
        f.twoTasks();
        HistorySummaryDialog::Context context;
        context.connection = f.db->sharedConnection();
        context.exportFolder = f.folder.file("missing/folder");
        context.clock = &f.clock;
        context.warn = [&f](const QString &text) { f.warnings << text; };
        HistorySummaryDialog nowhere(std::move(context));
        QCOMPARE(nowhere.exportCsv(), QStringList());
        QCOMPARE(nowhere.exportPng(), QStringList());
        QCOMPARE(f.warnings.size(), 2);
        QVERIFY(f.warnings.at(0).startsWith(f.folder.file("missing/folder/summary-")));
    }

    // The history window's Summary tool opens the view over the same log.
    void historyWindowOpensIt()
    {
        Fixture f;
        f.twoTasks();
        NumberListModel numbers;
        ScriptedPrompter prompter;
        frmQuery::Context context;
        context.database = f.db.get();
        context.numbers = &numbers;
        context.prompter = &prompter;
        context.title = "Tarvo";
        context.exportFolder = f.folder.path();
        context.clock = &f.clock;
        frmQuery history(std::move(context));
        QAction *tool = history.findChild<QToolBar *>("tbToolBar")->findChild<QAction *>("summary");
        QVERIFY(tool);
        QCOMPARE(tool->text(), QString("Summary"));
        int rows = -1;
        // The summary opens modally, so trigger does not return until it closes. A zero-delay
        // timer runs inside that modal loop, reads the task count and closes the dialog.
        QTimer::singleShot(0, [&] {
            if (auto *shown = qobject_cast<HistorySummaryDialog *>(QApplication::activeModalWidget())) {
                rows = int(shown->tasks().size());
                shown->close();
            }
        });
        tool->trigger();
        // rows stays at -1 if no summary dialog became the active modal widget.
        QCOMPARE(rows, 2);
    }
};

QTEST_MAIN(TestHistorySummary)
#include "tst_historysummary.moc"
