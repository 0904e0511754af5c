#include "bench.h"

#include "storage/database.h"
#include "storage/donotcallimport.h"
#include "storage/personlistquery.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>

namespace {

constexpr int importLines = 1000000;
constexpr int lookupEntries = 10000000;

void importAndPage()
{
    QTemporaryDir dir;
    auto db = Database::OpenDatabase(dir.path()).database;
    if (!db)
        return;
    const QString path = dir.filePath("registry.txt");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QByteArray text;
        text.reserve(importLines * 13);
        for (int i = 0; i < importLines; ++i)
            text += QByteArray::number(13800000000LL + i) + "\r\n";
        file.write(text);
    }
    QElapsedTimer timer;
    timer.start();
    const DoNotCallImportResult result = DoNotCallImport::importFile(*db, path);
    report("dnc_import_1M_lines", timer.elapsed() / 1000.0, "s");
    if (result.failed() || result.added != importLines)
        report("dnc_import_failed", 1, "");

    // The window's steps: load (count and first page), then the page bar's moves.
    PersonListQuery query(db->sharedConnection());
    timer.restart();
    query.load();
    double worst = timer.nsecsElapsed() / 1e6;
    report("dnc_open_1M_entries", worst, "ms");
    const int last = query.pageCount() - 1;
    for (int page : {1, last, last - 1, 0, last / 2}) {
        timer.restart();
        query.showPage(page);
        worst = std::max(worst, timer.nsecsElapsed() / 1e6);
    }
    report("dnc_page_1M_entries_worst", worst, "ms");
}

// The engine's lookup before each dial (the same statement), over a very long list.
void lookup()
{
    QTemporaryDir dir;
    auto db = Database::OpenDatabase(dir.path()).database;
    if (!db)
        return;
    Transaction transaction(db->sharedConnection());
    db->RunSql("WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
               "INSERT INTO persons (id, digits) SELECT CAST(13800000000 + x AS TEXT), "
               "CAST(13800000000 + x AS TEXT) FROM c",
        {lookupEntries - 1});
    transaction.commit();
    QSqlQuery query(db->sharedConnection());
    query.prepare(QStringLiteral("SELECT 1 FROM persons WHERE digits = ? LIMIT 1"));
    constexpr int lookups = 10000;
    int found = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < lookups; ++i) {
        query.addBindValue(QString::number(13800000000LL + qint64(i) * 997 * 2));
        query.exec();
        found += query.next() ? 1 : 0;
    }
    report("dnc_lookup_10M_entries", timer.nsecsElapsed() / 1e6 / lookups, "ms/number");
    if (found == 0)
        report("dnc_lookup_found_none", 1, "");
}

} // namespace

VORALIN_BENCHMARK("donotcall", importAndPage);
VORALIN_BENCHMARK("donotcall_lookup", lookup);
