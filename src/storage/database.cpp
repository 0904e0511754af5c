#include "storage/database.h"

#include "storage/taskretrystate.h"

#include "storage/persondigits.h"
#include "storage/postgresqlschema.h"
#include "storage/sqldialect.h"
#include "storage/sqlfailure.h"
#include "storage/sqlscript.h"
#include "storage/tableschema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <atomic>

namespace {

QString nextConnectionName()
{
    static std::atomic<int> counter {0};
    return QStringLiteral("voralin-db-%1").arg(++counter);
}

QString failure(const QString &filePath, const QString &reason)
{
    return QStringLiteral("Cannot open the database %1: %2").arg(QDir::toNativeSeparators(filePath), reason);
}

void removeFileAndJournal(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QLatin1String("-journal"));
}

// Runs the whole script in one transaction on a fresh file.
QString applySchema(const QString &path, const QStringList &statements)
{
    const QString name = nextConnectionName();
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            reason = reasonOf(db.lastError());
        } else {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("BEGIN")))
                reason = reasonOf(query.lastError());
            for (const QString &statement : statements) {
                if (!reason.isEmpty())
                    break;
                if (!query.exec(statement))
                    reason = QStringLiteral("the schema could not be applied (%1)").arg(reasonOf(query.lastError()));
            }
            if (reason.isEmpty() && !query.exec(QStringLiteral("COMMIT")))
                reason = reasonOf(query.lastError());
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return reason;
}

// Builds the file under a temporary name and renames it only when complete, so a failure
// never leaves a half-made database that the next start would accept.
QString createFromSchema(const QString &filePath, const QString &schemaPath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder));
    QFile schemaFile(schemaPath);
    if (!schemaFile.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("the schema %1 cannot be read (%2)").arg(schemaPath, schemaFile.errorString());
    const QStringList statements = splitSqlStatements(QString::fromUtf8(schemaFile.readAll()));

    const QString tempPath = filePath + QLatin1String(".creating");
    removeFileAndJournal(tempPath);
    QString reason = applySchema(tempPath, statements);
    if (reason.isEmpty() && !QFile::rename(tempPath, filePath))
        reason = QStringLiteral("the new file could not be renamed into place");
    if (!reason.isEmpty())
        removeFileAndJournal(tempPath);
    return reason;
}

// The same for PostgreSQL, read from its catalogue.
QString missingServerColumn(const QSqlDatabase &db)
{
    for (const auto &[table, columns] : Database::requiredColumns()) {
        const QList<TableSchema::Column> present = TableSchema::columns(db, table);
        for (const QString &column : columns) {
            if (!TableSchema::find(present, column))
                return QStringLiteral("the table %1 lacks the column %2").arg(table, column);
        }
    }
    return QString();
}

QString serverFailure(const DatabaseAddress &address, const QString &reason)
{
    return QStringLiteral("Cannot open the %1: %2").arg(address.describe(), reason);
}

// The first required column an existing table lacks, as a sentence; empty when none is.
QString missingColumn(QSqlQuery &query)
{
    for (const auto &[table, columns] : Database::requiredColumns()) {
        // The table name comes from the fixed list above, never from input.
        if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            return reasonOf(query.lastError());
        QStringList present;
        while (query.next())
            present << query.value(1).toString().toLower();
        for (const QString &column : columns) {
            if (!present.contains(column))
                return QStringLiteral("the table %1 lacks the column %2").arg(table, column);
        }
    }
    return QString();
}

} // namespace

QStringList Database::requiredTables()
{
    return {QStringLiteral("calllog"), QStringLiteral("sendprogress"), QStringLiteral("content"),
        QStringLiteral("persons"), QStringLiteral("classes"), QStringLiteral("classprops"),
        QStringLiteral("ClassHierarchy")};
}

QList<QPair<QString, QStringList>> Database::requiredColumns()
{
    return {
        {QStringLiteral("calllog"),
            {QStringLiteral("id"), QStringLiteral("phonenum"), QStringLiteral("portnum"), QStringLiteral("starttime"),
                QStringLiteral("endtime"), QStringLiteral("taskid"), QStringLiteral("status"),
                QStringLiteral("result")}},
        {QStringLiteral("sendprogress"),
            {QStringLiteral("sendno"), QStringLiteral("rmb"), QStringLiteral("tim"), QStringLiteral("name"),
                QStringLiteral("tag")}},
        {QStringLiteral("content"), {QStringLiteral("id"), QStringLiteral("sendcontent"), QStringLiteral("curindex")}},
    };
}

Database::OpenResult Database::OpenDatabase(const QString &dataFolder)
{
    return OpenDatabase(dataFolder, QStringLiteral(":/schema.sql"));
}

Database::OpenResult Database::OpenDatabase(const QString &dataFolder, const QString &schemaPath)
{
    const QString filePath = QDir(dataFolder).absoluteFilePath(fileName());
    if (!QFileInfo::exists(filePath)) {
        const QString reason = createFromSchema(filePath, schemaPath);
        if (!reason.isEmpty())
            return {nullptr, failure(filePath, QStringLiteral("it could not be created: ") + reason)};
    }
    std::unique_ptr<Database> database(new Database(nextConnectionName(), filePath));
    const QString reason = database->openAndCheck();
    if (!reason.isEmpty())
        return {nullptr, failure(filePath, reason)};
    return {std::move(database), QString()};
}

Database::OpenResult Database::OpenServer(const DatabaseAddress &address)
{
    return OpenServer(address, QStringLiteral(":/schema-postgresql.sql"));
}

Database::OpenResult Database::OpenServer(const DatabaseAddress &address, const QString &schemaPath)
{
    if (!QSqlDatabase::isDriverAvailable(QLatin1String(postgreSqlDriverName)))
        return {nullptr,
            serverFailure(address,
                QStringLiteral("Qt's PostgreSQL driver (QPSQL) is not installed; on Debian it is the package "
                               "libqt6sql6-psql"))};
    std::unique_ptr<Database> database(new Database(nextConnectionName(), QString()));
    database->m_address = address;
    const QString reason = database->openServerAndCheck(schemaPath);
    if (!reason.isEmpty())
        return {nullptr, serverFailure(address, reason)};
    return {std::move(database), QString()};
}

Database::OpenResult Database::Open(const QString &dataFolder, const DatabaseAddress &address)
{
    return address.isPostgreSql() ? OpenServer(address) : OpenDatabase(dataFolder);
}

QString Database::describe() const
{
    return isPostgreSql() ? m_address.describe() : QDir::toNativeSeparators(m_filePath);
}

Database::Database(QString connectionName, QString filePath)
    : m_connectionName(std::move(connectionName))
    , m_filePath(std::move(filePath))
{}

Database::~Database()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString Database::openAndCheck()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_filePath);
    if (!db.open())
        return reasonOf(db.lastError());
    QSqlQuery query(db);
    // The first read of the file is where SQLite notices that it is no database at all.
    if (!query.exec(QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'table'")))
        return reasonOf(query.lastError());
    QStringList present;
    while (query.next())
        present << query.value(0).toString();
    QStringList missing;
    for (const QString &table : requiredTables()) {
        if (!present.contains(table.toLower()))
            missing << table;
    }
    if (!missing.isEmpty())
        return QStringLiteral("it lacks the tables %1").arg(missing.join(QStringLiteral(", ")));
    if (const QString lacking = missingColumn(query); !lacking.isEmpty())
        return lacking;
    // One user on one machine: WAL keeps writes cheap, and CommitSync decides when they
    // reach the disk; the cache and in-memory temp tables help the 1,000,000-row list.
    // Another program reading the file (a backup, a report) holds a lock for a moment; a
    // writer waits that out instead of losing the call's row to "database is locked".
    const char *pragmas[] = {"PRAGMA busy_timeout = 10000", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
        "PRAGMA temp_store = MEMORY", "PRAGMA cache_size = -16000"};
    for (const char *pragma : pragmas) {
        if (!query.exec(QString::fromLatin1(pragma)))
            return reasonOf(query.lastError());
    }
    // Files made before the task kept its place per call get the table now.
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS taskprogress (id INTEGER PRIMARY KEY, taskid TEXT, "
                                   "pass INTEGER, nextrow INTEGER, callrow INTEGER, unfinished INTEGER)")))
        return reasonOf(query.lastError());
    if (const QString reason = addCallLogLineColumn(query); !reason.isEmpty())
        return reason;
    if (const QString reason = ensureTaskRetryTable(db); !reason.isEmpty())
        return reason;
    if (!m_commitSync.install(db))
        return QStringLiteral("it is not an SQLite database connection");
    return upgradePersons(db);
}

QString Database::openServerAndCheck(const QString &schemaPath)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(postgreSqlDriverName), m_connectionName);
    db.setHostName(m_address.host);
    db.setPort(m_address.port);
    db.setDatabaseName(m_address.name);
    db.setUserName(m_address.user);
    if (m_address.password)
        db.setPassword(*m_address.password);
    // A server that does not answer is reported within seconds, not after TCP's minutes.
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    if (!db.open())
        return reasonOf(db.lastError());
    QSqlQuery query(db);
    // Date-times are written as text by the program; the server's own (persons.createtime's
    // default) follow the workstation's zone, as SQLite's 'localtime' does.
    // A zone the server does not know leaves its own in place.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (!zone.isEmpty()) {
        query.prepare(QStringLiteral("SELECT set_config('TimeZone', ?, false)"));
        query.addBindValue(QString::fromUtf8(zone));
        query.exec();
    }
    if (const QString reason = PostgreSqlSchema::ensure(db, schemaPath); !reason.isEmpty())
        return reason;
    // Databases made before calls ran on several workstations gain the column.
    // Asked first: the server's notice that a column is there already would reach the terminal.
    if (!query.exec(QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                                   "AND table_name = 'calllog' AND column_name = 'workstation'")))
        return reasonOf(query.lastError());
    if (!query.next() && !query.exec(QStringLiteral("ALTER TABLE IF EXISTS calllog ADD COLUMN workstation TEXT")))
        return reasonOf(query.lastError());
    if (const QString reason = ensureTaskRetryTable(db); !reason.isEmpty())
        return reason;
    QString error;
    const QStringList present = PostgreSqlSchema::tableNames(db, &error);
    if (!error.isEmpty())
        return error;
    QStringList missing;
    for (const QString &table : requiredTables()) {
        if (!present.contains(table.toLower()))
            missing << table;
    }
    if (!missing.isEmpty())
        return QStringLiteral("it lacks the tables %1").arg(missing.join(QStringLiteral(", ")));
    return missingServerColumn(db);
}

// Which channel and which workstation made each call: files made before calls ran on several
// lines or workstations gain the columns, their rows left as they are (empty).
QString Database::addCallLogLineColumn(QSqlQuery &query)
{
    if (!query.exec(QStringLiteral("PRAGMA table_info(calllog)")))
        return reasonOf(query.lastError());
    QStringList present;
    while (query.next())
        present << query.value(1).toString().toLower();
    const std::pair<const char *, const char *> added[] = {{"line", "INTEGER"}, {"workstation", "TEXT"}};
    for (const auto &[column, type] : added) {
        if (present.contains(QLatin1String(column)))
            continue;
        if (!query.exec(
                QStringLiteral("ALTER TABLE calllog ADD COLUMN %1 %2").arg(QLatin1String(column), QLatin1String(type))))
            return QStringLiteral("the call log could not gain its %1 column (%2)")
                .arg(QLatin1String(column), reasonOf(query.lastError()));
    }
    return QString();
}

// Files made before the Do-Not-Call list was matched on dialled digits gain that column here;
// a new file gains it on its first open, right after creation, and a file whose triggers are
// not the current ones gets them replaced.
QString Database::upgradePersons(const QSqlDatabase &db)
{
    const QString reason = PersonDigits::upgrade(db);
    return reason.isEmpty() ? QString() : QStringLiteral("the Do Not Call list could not be upgraded (%1)").arg(reason);
}

QSqlDatabase Database::sharedConnection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

int Database::RunSql(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(sharedConnection());
    // PostgreSQL prepares only queries and DML (Qt prepares through PREPARE); a statement with
    // nothing to bind, DDL included, runs as it is.
    if (isPostgreSql() && values.isEmpty()) {
        if (!query.exec(sql)) {
            m_lastError = reasonOf(query.lastError());
            return -1;
        }
        m_lastError.clear();
        return query.numRowsAffected();
    }
    if (!query.prepare(sql)) {
        m_lastError = reasonOf(query.lastError());
        return -1;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        m_lastError = reasonOf(query.lastError());
        return -1;
    }
    m_lastError.clear();
    return query.numRowsAffected();
}

Transaction::Transaction(QSqlDatabase db)
    : m_db(std::move(db))
{
    // PostgreSQL takes a second BEGIN with a mere warning, and the inner commit would then end
    // the outer transaction: ask libpq instead.
    if (postgreSqlInTransaction(m_db)) {
        m_nested = true;
        return;
    }
    if (m_db.transaction()) {
        m_active = true;
        return;
    }
    // An empty reason would read as success to a caller, which would then write outside any
    // transaction, or not at all.
    m_lastError = failureReason(m_db.lastError());
    // SQLite refuses BEGIN inside a transaction; the outer one then decides.
    m_nested = m_lastError.contains(QLatin1String("within a transaction"));
}

Transaction::~Transaction()
{
    if (m_active)
        m_db.rollback();
}

bool Transaction::commit()
{
    if (m_nested)
        return true;
    if (!m_active) {
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("no transaction was started");
        return false;
    }
    m_active = false;
    if (m_db.commit())
        return true;
    // A server that went away mid-transaction: Qt may refuse the commit with no error at all.
    m_lastError = failureReason(m_db.lastError());
    m_db.rollback();
    return false;
}
