// Do-Not-Call text import on arbitrary bytes, into a real db1.sqlite made from the shipped
// schema in a folder of this process. Checks that what the import says it added is what the
// table holds, the promise that a stopped import keeps exactly the lines before it.
#include "storage/database.h"
#include "storage/donotcallimport.h"
#include "support/fuzzinput.h"

#include <QBuffer>
#include <QSqlQuery>

#include <cstdlib>
#include <memory>

namespace {

Database &database()
{
    static std::unique_ptr<Database> db = [] {
        FuzzInput::ensureApplication();
        Database::OpenResult opened = Database::OpenDatabase(FuzzInput::folder());
        if (!opened.database)
            std::abort(); // no database, no meaningful run
        // Nothing here needs to survive a power cut; thousands of imports do need to be quick.
        opened.database->RunSql(QStringLiteral("PRAGMA synchronous = OFF"));
        return std::move(opened.database);
    }();
    return *db;
}

qint64 storedCount(Database &db)
{
    QSqlQuery q(db.sharedConnection());
    if (!q.exec(QStringLiteral("SELECT count(*) FROM persons")) || !q.next())
        std::abort();
    return q.value(0).toLongLong();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Database &db = database();
    if (db.RunSql(QStringLiteral("DELETE FROM persons")) < 0)
        std::abort();
    QByteArray bytes = FuzzInput::bytes(data, size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const DoNotCallImportResult result = DoNotCallImport::importDevice(db, buffer);
    if (storedCount(db) != result.added)
        std::abort();
    if (result.failedLine > 0 && result.added != result.failedLine - 1)
        std::abort(); // every line before the failing one stays, and nothing after it
    return 0;
}
