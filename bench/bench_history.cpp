/*
 * Fills a call log of a million rows and times CallLogQuery as the history window uses it. The
 * steps are the full load, page moves, word and range filters, moves inside the filtered set, and
 * an export after a fresh load. msOf times each step and folds its success into one flag, so a
 * failed step marks its figure FAILED instead of passing as fast.
 */
#include "bench.h"

#include "storage/calllogquery.h"
#include "storage/database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

namespace {

constexpr int logRows = 1000000;

bool fillCallLog(Database &db)
{
    // Rows outside the late block cycle through these eight results.
    const QStringList results = {"Ring; Connected", "Busy", "Ring; Connected; Gather Digits 5", "Ring;TimeOut",
        "VoicePrompt", "Rejected", "Unknown", "Ring; ColorRing; Connected"};
    // All million inserts share one transaction and one prepared statement.
    Transaction transaction(db.sharedConnection());
    QSqlQuery insert(db.sharedConnection());
    insert.prepare("insert into calllog (phonenum,portnum,starttime,endtime,taskid,status,result) "
                   "values(?,?,?,?,?,1,?)");
    const QDateTime start(QDate(2026, 1, 5), QTime(9, 0));
    for (int i = 0; i < logRows; ++i) {
        const QDateTime at = start.addSecs(i * 40);
        // 200,000 distinct numbers repeat five times: row 200,005 gets 13800000005.
        insert.addBindValue(QStringLiteral("138%1").arg(i % 200000, 8, 10, QLatin1Char('0')));
        insert.addBindValue(QStringLiteral("/home/operator/messages/offer.wav"));
        insert.addBindValue(at.toString("yyyy-MM-dd HH:mm:ss"));
        insert.addBindValue(at.addSecs(35).toString("yyyy-MM-dd HH:mm:ss"));
        // The task id moves on one day every 50,000 rows, giving twenty task ids in all.
        insert.addBindValue(start.addDays(i / 50000).toString("yyyy-MM-dd-hh-mm-ss"));
        // 30,000 calls of one result only near the end: a common word with a long gap before it.
        const bool late = i >= logRows - 60000 && i % 2 == 0;
        // The late block is the even rows from 940,000 to 999,998.
        insert.addBindValue(late ? QStringLiteral("Ring; Connected; Gather Digits #") : results.at(i % results.size()));
        if (!insert.exec())
            return false;
    }
    return transaction.commit();
}

double msOf(const std::function<bool()> &step, bool *ok)
{
    // step runs before the AND, so it is timed even when ok is already false, and one failure
    // keeps ok false.
    QElapsedTimer timer;
    timer.start();
    *ok = step() && *ok;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

// The history window's query over 1,000,000 logged calls: opening, page moves, filters and
// the export of every row.
static void benchHistory()
{
    QTemporaryDir folder;
    auto opened = Database::OpenDatabase(folder.path());
    if (!opened.database || !fillCallLog(*opened.database)) {
        std::fprintf(stderr, "cannot build the call log: %s\n", qPrintable(opened.error));
        return;
    }
    CallLogQuery query(opened.database->sharedConnection());
    bool ok = true;
    const QString unit = QStringLiteral("ms");
    report("history_open_ms", msOf([&] { return query.loadAll() && query.rowCount() == logRows; }, &ok), unit);
    const int last = query.pageCount() - 1;
    double worstMove = 0;
    const auto move = [&](const char *name, int page) {
        bool done = true;
        const double ms = msOf(
            [&] {
                // A move counts only when the page lands where asked and holds a full pageSize
                // rows.
                return query.showPage(page) && query.currentPage() == page
                    && query.page().size() == CallLogQuery::pageSize;
            },
            &done);
        worstMove = std::max(worstMove, ms);
        report(name, ms, done ? unit : "ms(FAILED)");
        ok = ok && done;
    };
    move("history_page_next_ms", 1);
    move("history_page_last_ms", last);
    move("history_page_previous_ms", last - 1);
    move("history_page_jump_middle_ms", last / 2);

    double worstFilter = 0;
    const auto filter = [&](const char *name, qint64 from, qint64 to, const QString &word) {
        bool done = true;
        const double ms = msOf([&] { return query.applyFilter(from, to, word); }, &done);
        worstFilter = std::max(worstFilter, ms);
        report(name, ms, done ? QStringLiteral("ms (%1 rows)").arg(query.rowCount()) : "ms(FAILED)");
        if (!done)
            std::fprintf(stderr, "%s\n", qPrintable(query.lastError()));
        ok = ok && done;
    };
    filter("history_filter_all_ms", 0, logRows + 1, QString());
    filter("history_filter_connected_ms", 0, logRows + 1, "Connected");
    // No result text contains "No Response", so this filter finds no rows.
    filter("history_filter_none_found_ms", 0, logRows + 1, "No Response");
    filter("history_filter_range_ms", 0, 1000, "Busy");
    filter("history_filter_late_range_ms", 900000, logRows + 1, "Gather");
    // "Digits #" occurs only in the 30,000 late rows.
    filter("history_filter_clustered_late_ms", 0, logRows + 1, "Digits #");
    move("history_page_next_filtered_ms", 1);
    move("history_page_last_filtered_ms", query.pageCount() - 1);
    report("history_page_move_ms", worstMove, "ms (worst)");
    report("history_filter_ms", worstFilter, "ms (worst)");

    // The export is timed after a fresh loadAll rather than on the last filter.
    query.loadAll();
    QElapsedTimer timer;
    timer.start();
    const ExportResult exported = query.exportTo(folder.path(), QDateTime(QDate(2026, 2, 1), QTime(8, 0)));
    const double exportS = timer.nsecsElapsed() / 1e9;
    // The file must exceed 50 bytes a row, 50,000,000 bytes, to count as written.
    ok = ok && !exported.failed() && QFileInfo(exported.path).size() > logRows * 50LL;
    report("history_export_all_s", exportS, ok ? "s" : "s(FAILED)");
    report("history_peak_rss_mb", peakRssMb(), "MB");
}

VORALIN_BENCHMARK("history", benchHistory);
