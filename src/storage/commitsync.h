#pragma once

#include <QElapsedTimer>
#include <QSqlDatabase>

// When commits reach the disk. Each commit lands in the write-ahead log at once, so a crash
// of the program loses nothing; what a power cut may take is what was not yet synced. Syncing
// the log at every commit cost a virtual-time task two disk flushes per call, so the log is
// synced by a checkpoint instead: after a commit once a second has passed since the last
// one, or when the log has grown to SQLite's usual checkpoint size. Closing the connection
// checkpoints the rest. A running task commits at every dial and every call end, so in real
// operation a call's log row is on disk within a second or two.
class CommitSync
{
public:
    static constexpr int walPages = 1000; // SQLite's default automatic checkpoint

    explicit CommitSync(int intervalMs = 1000)
        : m_intervalMs(intervalMs)
    {}

    // Takes over the connection's automatic checkpoints; false when it is not SQLite. The
    // object must outlive the connection.
    bool install(const QSqlDatabase &db);

private:
    static int committed(void *self, struct sqlite3 *db, const char *name, int pages);

    const int m_intervalMs;
    QElapsedTimer m_sinceSync; // real time: it is about power cuts, not the engine's clock
};
