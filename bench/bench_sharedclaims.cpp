// Claims of a shared campaign on a PostgreSQL server of the benchmark's own: how many rows a
// second workers on their own connections take and finish, so claiming is never what holds a
// campaign back.
#include "bench.h"

#include "storage/campaignstore.h"
#include "storage/database.h"
#include "support/postgresserver.h"

#include <QElapsedTimer>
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

// Rows claimed and finished a second by workers each on its own connection.
double claimsPerSecond(const DatabaseAddress &address, const QString &campaign, int workers)
{
    std::atomic<qint64> claims {0};
    std::atomic<bool> failed {false};
    std::vector<std::unique_ptr<QThread>> threads;
    QElapsedTimer wall;
    wall.start();
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back(QThread::create([&, w] {
            auto opened = Database::OpenServer(address);
            if (!opened.database) {
                failed = true;
                return;
            }
            CampaignStore store(opened.database->sharedConnection(), QStringLiteral("bench%1").arg(w));
            QString error;
            if (!store.createOrJoin(campaign, {}, {}, {}, 1000, &error)) {
                failed = true;
                return;
            }
            // As a channel does: the call just over is finished and the next row claimed, in
            // one statement once a row is held.
            std::optional<CampaignStore::Claim> held;
            while (wall.elapsed() < runMs) {
                held = held ? store.finishAndClaim(*held, QStringLiteral("Busy"), false, 1, &error)
                            : store.claim(1, &error);
                if (!held) {
                    failed = !error.isEmpty();
                    return;
                }
                ++claims;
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
    double single = 0;
    for (int workers : {1, 4, 16}) {
        // A fresh campaign for each run, made before the clock starts.
        const QString name = QStringLiteral("bench%1").arg(workers);
        {
            auto opened = Database::OpenServer(*address);
            CampaignStore maker(opened.database->sharedConnection(), QStringLiteral("maker"));
            QString error;
            if (!opened.database || !maker.createOrJoin(name, numbers, QStringLiteral("t"), {}, 1000, &error)) {
                std::printf("shared_claims skipped: %s\n", qPrintable(error));
                return;
            }
        }
        const double rate = claimsPerSecond(*address, name, workers);
        report(QStringLiteral("shared_claims_%1_workers").arg(workers), rate, QStringLiteral("claims/s"));
        if (workers == 1)
            single = rate;
        else if (single > 0)
            report(QStringLiteral("shared_claims_%1_vs_1").arg(workers), rate / single, QStringLiteral("x"));
    }
}

} // namespace

VORALIN_BENCHMARK("shared_claims", sharedClaimsBenchmark);
