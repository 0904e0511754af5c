#include "storage/campaignstore.h"

#include "storage/campaignclaimsql.h"
#include "storage/sqlfailure.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

bool run(QSqlQuery &query, QString *error)
{
    if (query.exec())
        return true;
    if (error)
        *error = failureReason(query.lastError());
    return false;
}

// Statements without values run unprepared: PostgreSQL prepares no table definitions.
bool runText(const QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = failureReason(query.lastError());
    return false;
}

// Rows of a new campaign go in a few hundred to a statement: one round trip each.
constexpr int rowsPerInsert = 500;

// The creator's calling hours and retries as the campaign keeps them; a text that cannot be
// read (written by a later version, say) leaves its rule off.
CampaignSettings campaignRulesOf(const QString &hours, const QString &days, const QString &region, const QString &retry)
{
    CampaignSettings rules;
    if (!hours.isEmpty())
        rules.hours = CallingWindow::parse(hours, days);
    rules.region = region;
    rules.retries = RetryRules::parse(retry).value_or(RetryRules());
    return rules;
}

// A claim's row as the statements below return it: rowno, number, passdone, attempts.
CampaignStore::Claim claimOf(const QSqlQuery &query)
{
    return {query.value(0).toInt(), query.value(1).toString(), query.value(2).toInt(), query.value(3).toInt()};
}

// The part of a statement that ends a call to a claimed row: the row leaves its pass (or every
// pass), or stays in it held back until its retry is due; its lease ends either way.
const QString finishSet = QStringLiteral(
    "passdone = CASE WHEN ? = 1 THEN ? WHEN CAST(? AS bigint) >= 0 THEN passdone ELSE passdone + 1 END, "
    "notbefore = CASE WHEN CAST(? AS bigint) >= 0 THEN now() + CAST(? AS bigint) * interval '1 millisecond' END, "
    "attempts = attempts + 1, result = ?, leasedby = NULL, leasechannel = NULL, leaseuntil = NULL");

QVariantList finishValues(const CampaignStore::Ending &ending, int passes)
{
    const qint64 retry = ending.dropLaterPasses ? -1 : qMax<qint64>(-1, ending.retryAfterMs);
    return {ending.dropLaterPasses ? 1 : 0, passes, retry, retry, retry, ending.result};
}

const QString claimable = CampaignClaimSql::claimable();

} // namespace

CampaignStore::CampaignStore(QSqlDatabase db, QString workstation, int leaseSeconds)
    : m_db(std::move(db))
    , m_workstation(std::move(workstation))
    , m_leaseSeconds(qMax(1, leaseSeconds))
    , m_statements(m_db)
{}

QSqlQuery *CampaignStore::runPrepared(const QString &sql, const QVariantList &values, QString *error) const
{
    QSqlQuery *query = m_statements.get(sql, error);
    if (!query)
        return nullptr;
    for (qsizetype i = 0; i < values.size(); ++i)
        query->bindValue(int(i), values.at(i));
    if (run(*query, error))
        return query;
    // The connection may be gone, and its prepared statements with it.
    m_statements.clear();
    return nullptr;
}

bool CampaignStore::reconnect()
{
    m_statements.clear();
    m_db.close();
    return m_db.open();
}

std::optional<CampaignStore::Campaign> CampaignStore::createOrJoin(const QString &name, const QStringList &numbers,
    const QString &taskId, const QString &messagePath, int passes, QString *error, const CampaignSettings &rules)
{
    if (!m_db.transaction()) {
        if (error)
            *error = failureReason(m_db.lastError());
        return std::nullopt;
    }
    // Whatever fails below rolls the whole creation back; the lock goes with the transaction.
    auto fail = [this]() -> std::optional<Campaign> {
        m_db.rollback();
        return std::nullopt;
    };
    QSqlQuery lock(m_db);
    lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    lock.addBindValue(campaignLockKey);
    if (!run(lock, error))
        return fail();
    // "Already exists" notices would reach a runner's terminal on every join.
    if (!runText(m_db, QStringLiteral("SET LOCAL client_min_messages = warning"), error))
        return fail();
    const QString tables[] = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS campaign (name TEXT PRIMARY KEY, taskid TEXT NOT NULL, "
                       "message TEXT NOT NULL, passes INTEGER NOT NULL, created TIMESTAMPTZ NOT NULL DEFAULT now())"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS campaignrow (campaign TEXT NOT NULL REFERENCES campaign (name) "
                       "ON DELETE CASCADE, rowno INTEGER NOT NULL, number TEXT NOT NULL, passdone INTEGER NOT NULL "
                       "DEFAULT 0, leasedby TEXT, leasechannel INTEGER, leaseuntil TIMESTAMPTZ, result TEXT, "
                       "PRIMARY KEY (campaign, rowno))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS campaignrow_free ON campaignrow (campaign, passdone, rowno)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS campaignrow_leased ON campaignrow (campaign, leasedby) "
                       "WHERE leasedby IS NOT NULL"),
    };
    for (const QString &sql : tables)
        if (!runText(m_db, sql, error))
            return fail();
    // Campaigns made before calling hours and retries applied to them gain the columns; their
    // rows are due at once and have no attempts. Asked first: altering a table locks out the
    // claims of every workstation already dialling, if only for a moment.
    QSqlQuery columns(m_db);
    if (!columns.exec(QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_schema = "
                                     "current_schema() AND ((table_name = 'campaignrow' AND column_name IN "
                                     "('attempts', 'notbefore')) OR (table_name = 'campaign' AND column_name IN "
                                     "('hours', 'days', 'region', 'retry')))"))
        || !columns.next()) {
        if (error)
            *error = failureReason(columns.lastError());
        return fail();
    }
    if (columns.value(0).toInt() < 6) {
        const QString added[] = {
            QStringLiteral("ALTER TABLE campaignrow ADD COLUMN IF NOT EXISTS attempts INTEGER NOT NULL DEFAULT 0, "
                           "ADD COLUMN IF NOT EXISTS notbefore TIMESTAMPTZ"),
            QStringLiteral("ALTER TABLE campaign ADD COLUMN IF NOT EXISTS hours TEXT NOT NULL DEFAULT '', "
                           "ADD COLUMN IF NOT EXISTS days TEXT NOT NULL DEFAULT '', "
                           "ADD COLUMN IF NOT EXISTS region TEXT NOT NULL DEFAULT '', "
                           "ADD COLUMN IF NOT EXISTS retry TEXT NOT NULL DEFAULT ''"),
        };
        for (const QString &sql : added)
            if (!runText(m_db, sql, error))
                return fail();
    }

    Campaign campaign;
    campaign.name = name;
    QSqlQuery existing(m_db);
    existing.prepare(
        QStringLiteral("SELECT taskid, message, passes, hours, days, region, retry FROM campaign WHERE name = ?"));
    existing.addBindValue(name);
    if (!run(existing, error))
        return fail();
    if (existing.next()) {
        campaign.taskId = existing.value(0).toString();
        campaign.messagePath = existing.value(1).toString();
        campaign.passes = existing.value(2).toInt();
        campaign.rules = campaignRulesOf(existing.value(3).toString(), existing.value(4).toString(),
            existing.value(5).toString(), existing.value(6).toString());
    } else {
        campaign.created = true;
        campaign.taskId = taskId;
        campaign.messagePath = messagePath;
        campaign.passes = passes;
        campaign.rules = rules;
        QSqlQuery insert(m_db);
        insert.prepare(QStringLiteral("INSERT INTO campaign (name, taskid, message, passes, hours, days, region, "
                                      "retry) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        // Empty texts are stored as such: the columns hold no nulls.
        const auto text = [](const QString &value) { return QVariant(value.isNull() ? QStringLiteral("") : value); };
        for (const QVariant &value : {QVariant(name), text(taskId), text(messagePath), QVariant(passes),
                 text(rules.hours ? rules.hours->hoursText() : QString()),
                 text(rules.hours ? rules.hours->daysText() : QString()), text(rules.region),
                 text(rules.retries.text())})
            insert.addBindValue(value);
        if (!run(insert, error))
            return fail();
        for (qsizetype first = 0; first < numbers.size(); first += rowsPerInsert) {
            const qsizetype count = qMin<qsizetype>(rowsPerInsert, numbers.size() - first);
            QStringList values;
            for (qsizetype i = 0; i < count; ++i)
                values << QStringLiteral("(?, ?, ?)");
            QSqlQuery rows(m_db);
            rows.prepare(QStringLiteral("INSERT INTO campaignrow (campaign, rowno, number) VALUES ")
                + values.join(QLatin1Char(',')));
            for (qsizetype i = 0; i < count; ++i) {
                rows.addBindValue(name);
                rows.addBindValue(int(first + i + 1));
                rows.addBindValue(numbers.at(first + i));
            }
            if (!run(rows, error))
                return fail();
        }
        // The planner learns of the new rows now rather than at the server's next automatic
        // analysis, which comes a while into the campaign: until then it takes the table for a
        // few rows and sorts every row of the pass for each claim of several rows (tens of
        // milliseconds a claim on a list of 20,000).
        if (!runText(m_db, QStringLiteral("ANALYZE campaignrow"), error))
            return fail();
    }
    // A workstation back after a crash gives back what it held then: those calls died with it,
    // and the rows are dialled again like any whose lease ran out.
    QSqlQuery giveBack(m_db);
    giveBack.prepare(QStringLiteral("UPDATE campaignrow SET leasedby = NULL, leasechannel = NULL, leaseuntil = NULL "
                                    "WHERE campaign = ? AND leasedby = ?"));
    giveBack.addBindValue(name);
    giveBack.addBindValue(m_workstation);
    if (!run(giveBack, error))
        return fail();
    if (!m_db.commit()) {
        if (error)
            *error = failureReason(m_db.lastError());
        return fail();
    }
    m_campaign = name;
    m_passes = campaign.passes;
    return campaign;
}

std::optional<QStringList> CampaignStore::numbers(QString *error) const
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT number FROM campaignrow WHERE campaign = ? ORDER BY rowno"));
    query.addBindValue(m_campaign);
    if (!run(query, error))
        return std::nullopt;
    QStringList numbers;
    while (query.next())
        numbers << query.value(0).toString();
    return numbers;
}

std::optional<CampaignStore::Claim> CampaignStore::claim(int channel, QString *error)
{
    if (error)
        error->clear();
    // The row is locked while it is picked; rows others are picking are passed over, not
    // waited for. A pass is the lowest any row has not yet been through, so no row is taken
    // for the next pass while one of this pass is still being called or waits for its retry.
    QSqlQuery *query = runPrepared(QStringLiteral("UPDATE campaignrow AS r SET leasedby = ?, leasechannel = ?, "
                                                  "leaseuntil = now() + CAST(? AS integer) * interval '1 second' "
                                                  "FROM (SELECT c.rowno FROM campaignrow c WHERE c.campaign = ? AND ")
            + claimable + CampaignClaimSql::claimOrder()
            + QStringLiteral("LIMIT 1 FOR UPDATE SKIP LOCKED) AS pick "
                             "WHERE r.campaign = ? AND r.rowno = pick.rowno "
                             "RETURNING r.rowno, r.number, r.passdone, r.attempts"),
        {m_workstation, channel, m_leaseSeconds, m_campaign, m_campaign, m_passes, m_campaign}, error);
    if (!query || !query->next())
        return std::nullopt;
    return claimOf(*query);
}

bool CampaignStore::finish(const Claim &claim, const Ending &ending, QString *error)
{
    // The attempts the claim saw name the call: a finish written twice (a spool replayed after
    // a commit whose answer was lost) matches no row the second time.
    return runPrepared(QStringLiteral("UPDATE campaignrow SET ") + finishSet
                   + QStringLiteral(" WHERE campaign = ? AND rowno = ? AND passdone = ? AND leasedby = ? "
                                    "AND attempts = ?"),
               finishValues(ending, m_passes)
                   + QVariantList {m_campaign, claim.row, claim.pass, m_workstation, claim.attempts},
               error)
        != nullptr;
}

std::optional<CampaignStore::Claim> CampaignStore::finishAndClaim(
    const Claim &done, const Ending &ending, int channel, QString *error)
{
    if (error)
        error->clear();
    // One statement, so one round trip and one commit where finish() and claim() take two of
    // each. Its parts share one snapshot: the claim does not see the row just finished, so it
    // passes that row over (a statement must not update a row twice) and cannot see a pass
    // this finish completes; claim() is asked again when nothing was claimed. The claim reads
    // the finish's result, so the finish is made before the claim locks a row (left to the end
    // of the statement it could wait on another workstation's claim that waits on this one).
    QSqlQuery *query = runPrepared(QStringLiteral("WITH done AS (UPDATE campaignrow SET ") + finishSet
            + QStringLiteral(" WHERE campaign = ? AND rowno = ? AND passdone = ? AND leasedby = ? AND attempts = ? "
                             "RETURNING rowno) "
                             "UPDATE campaignrow AS r SET leasedby = ?, leasechannel = ?, "
                             "leaseuntil = now() + CAST(? AS integer) * interval '1 second' "
                             "FROM (SELECT c.rowno FROM campaignrow c WHERE c.campaign = ? AND c.rowno <> ? "
                             "AND c.rowno NOT IN (SELECT rowno FROM done) AND ")
            + claimable + CampaignClaimSql::claimOrder()
            + QStringLiteral("LIMIT 1 FOR UPDATE SKIP LOCKED) "
                             "AS pick WHERE r.campaign = ? AND r.rowno = pick.rowno "
                             "RETURNING r.rowno, r.number, r.passdone, r.attempts"),
        finishValues(ending, m_passes)
            + QVariantList {m_campaign, done.row, done.pass, m_workstation, done.attempts, m_workstation, channel,
                m_leaseSeconds, m_campaign, done.row, m_campaign, m_passes, m_campaign},
        error);
    if (!query)
        return std::nullopt;
    if (query->next())
        return claimOf(*query);
    return claim(channel, error);
}

bool CampaignStore::holdBack(const Claim &claim, qint64 delayMs, QString *error)
{
    return runPrepared(QStringLiteral("UPDATE campaignrow SET leasedby = NULL, leasechannel = NULL, leaseuntil = NULL, "
                                      "notbefore = now() + CAST(? AS bigint) * interval '1 millisecond' "
                                      "WHERE campaign = ? AND rowno = ? AND passdone = ? AND leasedby = ?"),
               {qMax<qint64>(0, delayMs), m_campaign, claim.row, claim.pass, m_workstation}, error)
        != nullptr;
}

bool CampaignStore::release(const Claim &claim, QString *error)
{
    return runPrepared(QStringLiteral("UPDATE campaignrow SET leasedby = NULL, leasechannel = NULL, leaseuntil = NULL "
                                      "WHERE campaign = ? AND rowno = ? AND passdone = ? AND leasedby = ?"),
               {m_campaign, claim.row, claim.pass, m_workstation}, error)
        != nullptr;
}

bool CampaignStore::renewLeases(QString *error)
{
    return runPrepared(QStringLiteral("UPDATE campaignrow SET leaseuntil = now() + CAST(? AS integer) * interval '1 "
                                      "second' WHERE campaign = ? AND leasedby = ?"),
               {m_leaseSeconds, m_campaign, m_workstation}, error)
        != nullptr;
}

std::optional<CampaignStore::Progress> CampaignStore::progress(QString *error) const
{
    QSqlQuery *query = runPrepared(
        QStringLiteral(
            "WITH m AS (SELECT min(passdone) AS p FROM campaignrow WHERE campaign = ?) "
            "SELECT m.p, count(*) FILTER (WHERE r.passdone > m.p), "
            "count(*) FILTER (WHERE r.leasedby IS NOT NULL AND r.leaseuntil >= now()), count(*), "
            "count(*) FILTER (WHERE r.passdone = m.p AND (r.leaseuntil IS NULL OR r.leaseuntil < now()) "
            "AND (r.notbefore IS NULL OR r.notbefore <= now())), "
            "CAST(ceil(EXTRACT(EPOCH FROM min(r.notbefore) FILTER (WHERE r.passdone = m.p AND r.notbefore > now()) "
            "- now()) * 1000) AS bigint) "
            "FROM campaignrow r, m WHERE r.campaign = ? GROUP BY m.p"),
        {m_campaign, m_campaign}, error);
    if (!query)
        return std::nullopt;
    Progress progress;
    if (query->next()) {
        progress.pass = qMin(query->value(0).toInt(), m_passes);
        progress.rowsDone = query->value(1).toInt();
        progress.rowsLeased = query->value(2).toInt();
        progress.rows = query->value(3).toInt();
        const int rowsFree = query->value(4).toInt();
        if (rowsFree == 0 && progress.rowsLeased == 0 && !query->isNull(5))
            progress.nextDueInMs = qMax<qint64>(1, query->value(5).toLongLong());
    }
    progress.finished = progress.rows == 0 || progress.pass >= m_passes;
    if (progress.finished)
        progress.nextDueInMs = 0;
    return progress;
}
