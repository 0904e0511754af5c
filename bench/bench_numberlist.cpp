/*
 * Saves a million-number list with scattered statuses to a fresh database and loads it into a new
 * model. It checks the row count and the next index that was saved.
 */
#include "bench.h"

#include "numbers/numberlistmodel.h"
#include "storage/database.h"
#include "storage/numberliststore.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

// Saving and loading a list of 1,000,000 numbers, and the memory the loaded list takes.
static void benchNumberList()
{
    constexpr int rows = 1000000;
    QTemporaryDir folder;
    auto opened = Database::OpenDatabase(folder.path());
    if (!opened.database) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error));
        return;
    }
    Database &db = *opened.database;
    const QStringList statuses = {QString(), "Ring; Connected", "Busy", "Ring; ColorRing;TimeOut", "Do Not Call"};
    {
        // The list lives in this block and is gone before the load, but the peak RSS still counts
        // it, since VmHWM is a high-water mark.
        NumberListModel list;
        QStringList numbers;
        numbers.reserve(rows);
        for (int i = 0; i < rows; ++i)
            numbers << QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
        list.appendRows(numbers, false, QString());
        numbers.clear();
        // Every seventh row from 1 gets a status, cycling by pos % 5 through the five, the empty
        // one included.
        for (int pos = 1; pos <= rows; pos += 7)
            list.SetRowStatus(pos, statuses.at(pos % statuses.size()));

        QElapsedTimer timer;
        timer.start();
        const bool saved = SaveNumberList(db, list, "/data/message.wav", 12345);
        report("save_1m_s", timer.nsecsElapsed() / 1e9, saved ? "s" : "s(FAILED)");
    }
    NumberListModel loaded;
    QElapsedTimer timer;
    timer.start();
    const NumberListLoad result = LoadNumberList(db, loaded);
    // 12345 was saved as the next index, so reading it back is part of the check.
    report("load_1m_s", timer.nsecsElapsed() / 1e9,
        loaded.rowCount() == rows && result.nextIndex == 12345 ? "s" : "s(WRONG)");
    report("numberlist_peak_rss_mb", peakRssMb(), "MB");
}

VORALIN_BENCHMARK("numberlist", benchNumberList);
