#include "storage/commitsync.h"

#include "storage/sqlitestatement.h"

#include <sqlite3.h>

bool CommitSync::install(const QSqlDatabase &db)
{
    sqlite3 *handle = sqliteHandleOf(db);
    if (!handle)
        return false;
    m_sinceSync.start();
    sqlite3_wal_hook(handle, &CommitSync::committed, this);
    return true;
}

int CommitSync::committed(void *self, sqlite3 *db, const char *name, int pages)
{
    auto *sync = static_cast<CommitSync *>(self);
    if (pages >= walPages || sync->m_sinceSync.elapsed() >= sync->m_intervalMs) {
        // PASSIVE never waits on readers; whatever it cannot copy now the next one will.
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        sync->m_sinceSync.restart();
    }
    return SQLITE_OK;
}
