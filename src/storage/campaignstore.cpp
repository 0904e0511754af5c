#include "storage/campaignstore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

QString reasonOf(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

bool run(QSqlQuery &query, QString *error)
{
    if (query.exec())
        return true;
    if (error)
        *error = reasonOf(query.lastError());
    return false;
}

// Statements without values run unprepared: PostgreSQL prepares no table definitions.
bool runText(const QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = reasonOf(query.lastError());
    return false;
}

// Rows of a new campaign go in a few hundred to a statement: one round trip each.
constexpr int rowsPerInsert = 500;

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
    const QString &taskId, const QString &messagePath, int passes, QString *error)
{
    if (!m_db.transaction()) {
        if (error)
            *error = reasonOf(m_db.lastError());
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

    Campaign campaign;
    campaign.name = name;
    QSqlQuery existing(m_db);
    existing.prepare(QStringLiteral("SELECT taskid, message, passes FROM campaign WHERE name = ?"));
    existing.addBindValue(name);
    if (!run(existing, error))
        return fail();
    if (existing.next()) {
        campaign.taskId = existing.value(0).toString();
        campaign.messagePath = existing.value(1).toString();
        campaign.passes = existing.value(2).toInt();
    } else {
        campaign.created = true;
        campaign.taskId = taskId;
        campaign.messagePath = messagePath;
        campaign.passes = passes;
        QSqlQuery insert(m_db);
        insert.prepare(QStringLiteral("INSERT INTO campaign (name, taskid, message, passes) VALUES (?, ?, ?, ?)"));
        // Empty texts are stored as such: the columns hold no nulls.
        for (const QVariant &value : {QVariant(name), QVariant(taskId.isNull() ? QStringLiteral("") : taskId),
                 QVariant(messagePath.isNull() ? QStringLiteral("") : messagePath), QVariant(passes)})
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
            *error = reasonOf(m_db.lastError());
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
    // for the next pass while one of this pass is still being called.
    QSqlQuery *query = runPrepared(
        QStringLiteral("UPDATE campaignrow AS r SET leasedby = ?, leasechannel = ?, "
                       "leaseuntil = now() + CAST(? AS integer) * interval '1 second' "
                       "FROM (SELECT c.rowno FROM campaignrow c WHERE c.campaign = ? "
                       "AND c.passdone = (SELECT min(passdone) FROM campaignrow WHERE campaign = ?) AND c.passdone < ? "
                       "AND (c.leaseuntil IS NULL OR c.leaseuntil < now()) ORDER BY c.rowno LIMIT 1 FOR UPDATE SKIP "
                       "LOCKED) AS pick "
                       "WHERE r.campaign = ? AND r.rowno = pick.rowno RETURNING r.rowno, r.number, r.passdone"),
        {m_workstation, channel, m_leaseSeconds, m_campaign, m_campaign, m_passes, m_campaign}, error);
    if (!query || !query->next())
        return std::nullopt;
    return Claim {query->value(0).toInt(), query->value(1).toString(), query->value(2).toInt()};
}

bool CampaignStore::finish(const Claim &claim, const QString &result, bool dropLaterPasses, QString *error)
{
    return runPrepared(
               QStringLiteral(
                   "UPDATE campaignrow SET passdone = CASE WHEN ? = 1 THEN ? ELSE passdone + 1 END, result = ?, "
                   "leasedby = NULL, leasechannel = NULL, leaseuntil = NULL "
                   "WHERE campaign = ? AND rowno = ? AND passdone = ? AND leasedby = ?"),
               {dropLaterPasses ? 1 : 0, m_passes, result, m_campaign, claim.row, claim.pass, m_workstation}, error)
        != nullptr;
}

std::optional<CampaignStore::Claim> CampaignStore::finishAndClaim(
    const Claim &done, const QString &result, bool dropLaterPasses, int channel, QString *error)
{
    if (error)
        error->clear();
    // One statement, so one round trip and one commit where finish() and claim() take two of
    // each. Its parts share one snapshot: the claim does not see the row just finished, so it
    // passes that row over (a statement must not update a row twice) and cannot see a pass
    // this finish completes; claim() is asked again when nothing was claimed.
    QSqlQuery *query = runPrepared(
        QStringLiteral(
            "WITH done AS (UPDATE campaignrow SET passdone = CASE WHEN ? = 1 THEN ? ELSE passdone + 1 END, "
            "result = ?, leasedby = NULL, leasechannel = NULL, leaseuntil = NULL "
            "WHERE campaign = ? AND rowno = ? AND passdone = ? AND leasedby = ? RETURNING rowno) "
            "UPDATE campaignrow AS r SET leasedby = ?, leasechannel = ?, "
            "leaseuntil = now() + CAST(? AS integer) * interval '1 second' "
            "FROM (SELECT c.rowno FROM campaignrow c WHERE c.campaign = ? AND c.rowno <> ? "
            "AND c.passdone = (SELECT min(passdone) FROM campaignrow WHERE campaign = ?) AND c.passdone < ? "
            "AND (c.leaseuntil IS NULL OR c.leaseuntil < now()) ORDER BY c.rowno LIMIT 1 FOR UPDATE SKIP LOCKED) "
            "AS pick WHERE r.campaign = ? AND r.rowno = pick.rowno RETURNING r.rowno, r.number, r.passdone"),
        {dropLaterPasses ? 1 : 0, m_passes, result, m_campaign, done.row, done.pass, m_workstation, m_workstation,
            channel, m_leaseSeconds, m_campaign, done.row, m_campaign, m_passes, m_campaign},
        error);
    if (!query)
        return std::nullopt;
    if (query->next())
        return Claim {query->value(0).toInt(), query->value(1).toString(), query->value(2).toInt()};
    return claim(channel, error);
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
        QStringLiteral("WITH m AS (SELECT min(passdone) AS p FROM campaignrow WHERE campaign = ?) "
                       "SELECT m.p, count(*) FILTER (WHERE r.passdone > m.p), "
                       "count(*) FILTER (WHERE r.leasedby IS NOT NULL AND r.leaseuntil >= now()), count(*) "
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
    }
    progress.finished = progress.rows == 0 || progress.pass >= m_passes;
    return progress;
}
