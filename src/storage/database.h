#pragma once

#include "storage/commitsync.h"
#include "storage/databaseaddress.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

// The one shared connection to the program's tables: db1.sqlite in the data folder, or a
// database on a PostgreSQL server. Opened once at start-up and handed to whoever needs it; on
// an empty data folder (or an empty PostgreSQL database) the tables are created from the
// schema shipped with the program, with their required rows.
class Database
{
public:
    struct OpenResult
    {
        std::unique_ptr<Database> database; // null on failure
        QString error;                      // names the file and the reason
    };

    // Opens (creating when missing) dataFolder/db1.sqlite. Fails when the file cannot be
    // opened or created, or an existing file lacks the program's tables.
    static OpenResult OpenDatabase(const QString &dataFolder);
    // As above, creating a missing file from the given schema script instead of the one
    // shipped with the program (tests use it to make creation fail part-way).
    static OpenResult OpenDatabase(const QString &dataFolder, const QString &schemaPath);
    // Opens a PostgreSQL database, creating the tables on the first connection (under an
    // advisory lock, so workstations started together create them once). Fails when the
    // server cannot be reached, refuses the login, or an existing database lacks a table or
    // column; the error names host, database and user, never the password.
    static OpenResult OpenServer(const DatabaseAddress &address);
    static OpenResult OpenServer(const DatabaseAddress &address, const QString &schemaPath);
    // The database the address names: db1.sqlite in dataFolder for SQLite, else the server.
    static OpenResult Open(const QString &dataFolder, const DatabaseAddress &address);
    static QString fileName() { return QStringLiteral("db1.sqlite"); }
    // Tables every db1.sqlite must have; an existing file lacking one is refused.
    static QStringList requiredTables();
    // Columns a task writes in each table it logs to; an existing file lacking one is refused,
    // since a call that cannot be logged must not be dialled.
    static QList<QPair<QString, QStringList>> requiredColumns();
    ~Database();

    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    QSqlDatabase sharedConnection() const;
    QString filePath() const { return m_filePath; } // empty for PostgreSQL
    bool isPostgreSql() const { return m_address.isPostgreSql(); }
    // Where the tables are, password included: enough to open more connections to the same
    // database (another thread needs its own). Never print it; describe() is for messages.
    const DatabaseAddress &address() const { return m_address; }
    // The file's path, or "database NAME on HOST:PORT as USER".
    QString describe() const;

    // Runs one statement with bound values (positional '?' placeholders) and returns the
    // number of rows it affected, or -1 on error (lastError() says why). On PostgreSQL a
    // statement without values runs unprepared, so DDL goes through here too.
    int RunSql(const QString &sql, const QVariantList &values = {});
    QString lastError() const { return m_lastError; }

private:
    Database(QString connectionName, QString filePath);
    QString openAndCheck();                                // empty on success, else the reason
    QString openServerAndCheck(const QString &schemaPath); // the same for PostgreSQL
    static QString upgradePersons(const QSqlDatabase &db); // empty on success, else the reason
    static QString addCallLogLineColumn(QSqlQuery &query); // empty on success, else the reason
    QString m_connectionName;
    QString m_filePath;
    DatabaseAddress m_address;
    CommitSync m_commitSync; // outlives the connection, closed in the destructor's body
    QString m_lastError;
};

// Rolled back unless committed; nests by doing nothing when a transaction is already open.
class Transaction
{
public:
    explicit Transaction(QSqlDatabase db);
    ~Transaction();
    bool isActive() const { return m_active; }
    // True when this object started no transaction because an outer one was already open.
    bool isNested() const { return m_nested; }
    // Commits a transaction this object opened; true for a nested one (the outer commits).
    bool commit();
    QString lastError() const { return m_lastError; }

private:
    QSqlDatabase m_db;
    bool m_active = false;
    bool m_nested = false;
    QString m_lastError;
};
