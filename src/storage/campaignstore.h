#pragma once

#include "config/campaignsection.h"
#include "storage/preparedstatements.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// A number list several workstations dial together, kept on the PostgreSQL server: every row
// carries how many passes it has been through and, while a call to it runs, a lease naming the
// workstation and channel that holds it. A row is claimed with FOR UPDATE SKIP LOCKED, so two
// workstations never take the same row; leases run on the server's clock and are renewed
// while the call lasts, so a workstation that dies or loses the network gives its rows back
// when its leases run out. A pass starts only when every row of the one before is through it.
// Calling hours and retries (the creator's, kept with the campaign) hold a row back until a
// time on the server's clock: a row is claimed only once its not-before time has passed.
class CampaignStore
{
public:
    struct Campaign
    {
        QString name;
        QString taskId;
        QString messagePath;
        int passes = 0;
        CampaignSettings rules; // calling hours and retries: the creator's
        bool created = false;   // by this call; false when it joined an existing one
    };
    // A row this workstation holds: its place in the list (from 1), its number and the pass
    // the call belongs to (from 0).
    struct Claim
    {
        int row = 0;
        QString number;
        int pass = 0;
        int attempts = 0; // calls to the row in the campaign before this one
    };
    // How a call to a claimed row ended.
    struct Ending
    {
        QString result;
        bool dropLaterPasses = false; // through every pass (answered, under the loop filter)
        // 0 or more: the row stays in its pass and is claimed again that long after the
        // server's now(); below 0: it is through the pass.
        qint64 retryAfterMs = -1;
    };
    struct Progress
    {
        int pass = 0;     // the pass the campaign is in (passes when it is through)
        int rowsDone = 0; // rows through this pass
        int rowsLeased = 0;
        int rows = 0;
        bool finished = false;
        // When no row is free now and none is leased: how long (on the server's clock) until the
        // first row held back by calling hours or a retry comes due; 0 otherwise.
        qint64 nextDueInMs = 0;
    };

    // workstation names the leases; a lease not renewed for leaseSeconds returns its row.
    CampaignStore(QSqlDatabase db, QString workstation, int leaseSeconds = 60);

    // Makes the campaign tables when missing, then creates the campaign from numbers (taskId,
    // messagePath and passes are then its own) or joins it as it stands; both under an
    // advisory lock, so workstations started together make it once. Leases this workstation
    // still holds from before a restart are given back. rules are kept with a campaign made
    // here; one joined keeps its own. Nothing (error set) on failure.
    std::optional<Campaign> createOrJoin(const QString &name, const QStringList &numbers, const QString &taskId,
        const QString &messagePath, int passes, QString *error, const CampaignSettings &rules = {});
    // The campaign's numbers in list order, for the workstation's own list.
    std::optional<QStringList> numbers(QString *error) const;

    // The next row free in the current pass and due (its not-before time passed), leased to
    // this workstation's channel; nothing when none is free now (error empty) or the server
    // failed (error set).
    std::optional<Claim> claim(int channel, QString *error);
    // The call to the claimed row is over: the row is through this pass (through every pass
    // with dropLaterPasses), its result kept and its lease ended. False when the server failed;
    // a lease lost meanwhile (the row returned to others) writes nothing and is no failure.
    // A retry keeps the row in its pass until it is due; every finish counts an attempt.
    bool finish(const Claim &claim, const Ending &ending, QString *error);
    bool finish(const Claim &claim, const QString &result, bool dropLaterPasses, QString *error)
    {
        return finish(claim, Ending {result, dropLaterPasses}, error);
    }
    // finish() of done, then claim() for channel, in one statement where it can: the server
    // commits once for both. The row finished is through even when nothing is claimed. On a
    // server failure (error set) the finish may or may not have been made: finishing the same
    // claim again writes nothing once it has.
    std::optional<Claim> finishAndClaim(const Claim &done, const Ending &ending, int channel, QString *error);
    std::optional<Claim> finishAndClaim(
        const Claim &done, const QString &result, bool dropLaterPasses, int channel, QString *error)
    {
        return finishAndClaim(done, Ending {result, dropLaterPasses}, channel, error);
    }
    // A call to finish in a batch, and a row claimed in one for a channel.
    struct Finished
    {
        Claim claim;
        Ending ending;
    };
    struct ChannelClaim
    {
        int channel = 0;
        Claim claim;
    };
    // finish() of every call in done, then a claim() for each of channels, in one statement
    // (campaignstorebatch.cpp): a workstation whose calls ended in the same tick commits once
    // for all of them. Fewer rows than channels when fewer are free (no channel is then named
    // twice); nothing with error set when the server failed, when the finishes may or may not
    // have been made, as with finishAndClaim().
    std::optional<QList<ChannelClaim>> finishAndClaimMany(
        const QList<Finished> &done, const QList<int> &channels, QString *error);
    // Gives a claimed row back without a call (the task paused before dialling it).
    bool release(const Claim &claim, QString *error);
    // Gives a claimed row back without a call, not to be claimed again until delayMs after the
    // server's now() (the number is outside its calling hours until then).
    bool holdBack(const Claim &claim, qint64 delayMs, QString *error);
    // Pushes every lease of this workstation on by the lease time.
    bool renewLeases(QString *error);
    // After the server was lost: the rows this workstation's calls hold (held) keep their leases,
    // renewed; every other row leased to it goes back. A claim the server made but whose answer
    // the connection lost is such a row: no channel dials it, and renewed with the rest it would
    // be held for ever. False (error set) when the server failed. campaignleases.cpp.
    bool keepOnlyLeases(const QList<int> &held, QString *error);
    std::optional<Progress> progress(QString *error) const;
    // Opens the connection afresh after the server dropped it (it is not given back by
    // itself); false while the server is still away.
    bool reconnect();
    // Whether statements can be tried: the connection is open, or opens again now. A statement
    // on a closed connection fails as surely, and Qt warns of each on standard error.
    bool isOpen() const { return m_db.isOpen(); }
    bool ensureOpen() { return m_db.isOpen() || reconnect(); }

    const QString &workstation() const { return m_workstation; }
    const QString &campaignName() const { return m_campaign; }

    // The advisory lock key campaigns are made under.
    static constexpr qint64 campaignLockKey = 0x566f72616c696e02;

private:
    // Runs one of the statements above, prepared once on the connection; nullptr (error set)
    // on failure.
    QSqlQuery *runPrepared(const QString &sql, const QVariantList &values, QString *error) const;
    // One statement of finishAndClaimMany(); claims in list order of channels.
    std::optional<QList<ChannelClaim>> runBatch(
        const QList<Finished> &done, const QList<int> &channels, QString *error);

    QSqlDatabase m_db;
    QString m_workstation;
    int m_leaseSeconds;
    QString m_campaign;
    int m_passes = 0;
    mutable PreparedStatements m_statements;
};
