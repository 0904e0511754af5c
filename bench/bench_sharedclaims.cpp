// Claims of a shared campaign on a PostgreSQL server of the benchmark's own: how many rows a
// second workers on their own connections take and finish, so claiming is never what holds a
// campaign back. shared_claims_* is what a workstation's task does: the channels free in one
// tick finish their calls and claim their next rows with CampaignStore::finishAndClaimMany, one
// statement and one commit for the tick; here every worker is a workstation of
// channelsPerWorkstation channels whose calls all ended in the same tick. shared_claims_one_row_*
// is a channel alone (a task of one channel, or one channel free in its tick): it finishes its
// call and claims its next row in one statement, one commit a call; the ratio lines set the two
// figures of the same run side by side.
#include "bench.h"

#include "storage/campaignstore.h"
#include "storage/database.h"
#include "support/postgresserver.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlDatabase>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int campaignRows = 20000;
constexpr qint64 runMs = 3000;

// Channels of one workstation whose calls all ended in the same tick.
constexpr int channelsPerWorkstation = 8;

// One workstation's loop: the calls it holds are finished and as many rows claimed, in one
// statement for all its channels, or one statement a row. False (error set) when the server
// failed.
bool claimUntil(
    CampaignStore &store, const QElapsedTimer &wall, bool batched, std::atomic<qint64> &claims, QString &error)
{
    if (!batched) {
        // As a channel does: the call just over is finished and the next row claimed, in
        // one statement once a row is held.
        std::optional<CampaignStore::Claim> held;
        while (wall.elapsed() < runMs) {
            held
                = held ? store.finishAndClaim(*held, QStringLiteral("Busy"), false, 1, &error) : store.claim(1, &error);
            if (!held)
                return error.isEmpty();
            ++claims;
        }
        return true;
    }
    QList<int> channels;
    for (int channel = 1; channel <= channelsPerWorkstation; ++channel)
        channels << channel;
    QList<CampaignStore::Finished> ended;
    while (wall.elapsed() < runMs) {
        const auto taken = store.finishAndClaimMany(ended, channels, &error);
        if (!taken || taken->isEmpty())
            return error.isEmpty();
        ended.clear();
        for (const auto &claim : *taken)
            ended.append({claim.claim, {QStringLiteral("Busy")}});
        claims += taken->size();
    }
    return true;
}

// Rows claimed and finished a second by workers each on its own connection.
double claimsPerSecond(const DatabaseAddress &address, const QString &campaign, int workers, bool batched)
{
    std::atomic<qint64> claims {0};
    std::atomic<bool> failed {false};
    std::atomic<bool> said {false};
    std::vector<std::unique_ptr<QThread>> threads;
    QElapsedTimer wall;
    wall.start();
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back(QThread::create([&, w] {
            auto opened = Database::OpenServer(address);
            QString error = opened.error;
            if (!opened.database) {
                failed = true;
                if (!said.exchange(true))
                    std::fprintf(stderr, "shared_claims: a worker failed: %s\n", qPrintable(error));
                return;
            }
            CampaignStore store(opened.database->sharedConnection(), QStringLiteral("bench%1").arg(w));
            if (!store.createOrJoin(campaign, {}, {}, {}, 1000, &error)
                || !claimUntil(store, wall, batched, claims, error)) {
                failed = true;
                // Said once: a failed run's figure alone (-1) does not tell why.
                if (!said.exchange(true))
                    std::fprintf(stderr, "shared_claims: a worker failed: %s\n", qPrintable(error));
            }
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        thread->wait();
    return failed ? -1 : double(claims) * 1000.0 / double(wall.elapsed());
}

void sharedClaimsBenchmark()
{
    PostgresServer server;
    if (!server.start()) {
        std::printf("shared_claims skipped: %s\n",
            qPrintable(server.skipReason().isEmpty() ? server.error() : server.skipReason()));
        return;
    }
    const auto address = server.createDatabase();
    if (!address) {
        std::printf("shared_claims skipped: %s\n", qPrintable(server.error()));
        return;
    }
    QStringList numbers;
    for (int i = 0; i < campaignRows; ++i)
        numbers << QStringLiteral("555%1").arg(i, 7, 10, QLatin1Char('0'));
    QHash<int, double> oneRow; // workers -> claims/s taken one row a statement
    for (const bool batched : {false, true}) {
        const QString figure = batched ? QStringLiteral("shared_claims") : QStringLiteral("shared_claims_one_row");
        double single = 0;
        for (int workers : {1, 4, 16}) {
            // A fresh campaign for each run, made before the clock starts.
            const QString name = QStringLiteral("%1_%2").arg(figure).arg(workers);
            {
                auto opened = Database::OpenServer(*address);
                QString error = opened.error;
                if (!opened.database
                    || !CampaignStore(opened.database->sharedConnection(), QStringLiteral("maker"))
                            .createOrJoin(name, numbers, QStringLiteral("t"), {}, 1000, &error)) {
                    std::printf("shared_claims skipped: %s\n", qPrintable(error));
                    return;
                }
            }
            const double rate = claimsPerSecond(*address, name, workers, batched);
            report(QStringLiteral("%1_%2_workers").arg(figure).arg(workers), rate, QStringLiteral("claims/s"));
            if (workers == 1)
                single = rate;
            else if (single > 0)
                report(QStringLiteral("%1_%2_vs_1").arg(figure).arg(workers), rate / single, QStringLiteral("x"));
            if (!batched)
                oneRow.insert(workers, rate);
            else if (oneRow.value(workers) > 0)
                report(QStringLiteral("%1_%2_vs_one_row").arg(figure).arg(workers), rate / oneRow.value(workers),
                    QStringLiteral("x"));
        }
    }
}

} // namespace

VORALIN_BENCHMARK("shared_claims", sharedClaimsBenchmark);
