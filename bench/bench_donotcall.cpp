/*
 * Measures the do-not-call list at scale. A million-line registry file is imported and timed
 * against a bare insert of the same lines, then the person list is opened and paged. A separate
 * benchmark probes a ten-million-row table with the per-dial lookup. The bare insert uses its own
 * database in a subfolder, so its schema changes never reach the database imported into.
 */
#include "bench.h"

#include "storage/database.h"
#include "storage/donotcallimport.h"
#include "storage/personlistquery.h"
#include "storage/sqlitestatement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>

namespace {

constexpr int importLines = 1000000;
constexpr int lookupEntries = 10000000;

bool writeRegistry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    // Each line is eleven digits plus CR LF, 13 bytes, so the buffer is sized once.
    text.reserve(importLines * 13);
    for (int i = 0; i < importLines; ++i)
        text += QByteArray::number(13800000000LL + i) + "\r\n";
    return file.write(text) == text.size();
}

// The floor the import is measured against: the same lines stored into a table as it was
// before the digits column (no digits, no digits index, no triggers), in batches of 200 in
// one transaction, with no checks. Seconds, or a negative number when it could not run.
double plainInsertSeconds(const QString &folder, const QString &path)
{
    auto db = Database::OpenDatabase(folder).database;
    if (!db)
        return -1;
    const QSqlDatabase connection = db->sharedConnection();
    // SQLite will not drop a column that an index or trigger still uses, so those go first; any
    // failure returns -1.
    for (const char *statement : {"DROP TRIGGER persons_digits_insert", "DROP TRIGGER persons_digits_update",
             "DROP INDEX persons_digits", "ALTER TABLE persons DROP COLUMN digits"}) {
        if (db->RunSql(QString::fromLatin1(statement)) < 0)
            return -1;
    }
    constexpr int batch = 200;
    QElapsedTimer timer;
    // The clock starts before the file is read, so reading and splitting are timed here as they
    // are in the import.
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = file.readAll().split('\n');
    Transaction transaction(connection);
    {
        // Builds "(?),(?),...,(?)" with 200 placeholders; chopped(1) drops the trailing comma.
        const QByteArray rows = QByteArray("(?),").repeated(batch).chopped(1);
        SqliteStatement insert(connection, ("INSERT INTO persons (id) VALUES " + rows).constData());
        // 1,000,000 / 200 gives exactly 5,000 statements; the bound would skip a partial batch.
        // Splitting on LF leaves a final empty entry that is never read.
        for (int first = 0; first + batch <= importLines; first += batch) {
            for (int i = 0; i < batch; ++i) {
                const QByteArray &line = lines.at(first + i);
                insert.bindUtf8(i + 1, line.constData(), line.size() - 1); // without the CR
            }
            if (!insert.execute())
                return -1;
        }
    }
    if (!transaction.commit())
        return -1;
    return timer.elapsed() / 1000.0;
}

void importAndPage()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("registry.txt");
    if (!QDir(dir.path()).mkpath("plain") || !writeRegistry(path))
        return;
    const double plain = plainInsertSeconds(dir.filePath("plain"), path);
    auto db = Database::OpenDatabase(dir.path()).database;
    if (!db)
        return;
    QElapsedTimer timer;
    timer.start();
    const DoNotCallImportResult result = DoNotCallImport::importFile(*db, path);
    const double seconds = timer.elapsed() / 1000.0;
    report("dnc_import_1M_lines", seconds, "s");
    if (result.failed() || result.added != importLines)
        report("dnc_import_failed", 1, "");
    // plain is -1 when the floor could not run, and then its two figures are left out.
    if (plain > 0) {
        report("dnc_import_1M_lines_plain", plain, "s");
        report("dnc_import_1M_lines_vs_plain", seconds / plain, "x");
    }

    // The window's steps: load (count and first page), then the page bar's moves.
    PersonListQuery query(db->sharedConnection());
    timer.restart();
    query.load();
    // The open time seeds the worst figure, so the worst covers the open as well as the page
    // moves.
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
    // Counts x from 0 to 9,999,999, giving ten million rows whose id and digits are equal.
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
        // Offsets step by 1994, so lookups 0 to 5015 land inside the ten million rows and the rest
        // miss: the figure mixes hits and misses.
        query.addBindValue(QString::number(13800000000LL + qint64(i) * 997 * 2));
        query.exec();
        found += query.next() ? 1 : 0;
    }
    // Total nanoseconds / 1e6 / 10,000 lookups gives milliseconds per number.
    report("dnc_lookup_10M_entries", timer.nsecsElapsed() / 1e6 / lookups, "ms/number");
    if (found == 0)
        report("dnc_lookup_found_none", 1, "");
}

} // namespace

VORALIN_BENCHMARK("donotcall", importAndPage);
VORALIN_BENCHMARK("donotcall_lookup", lookup);
