#pragma once

#include "storage/commitsync.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

// The one shared connection to db1.sqlite in the data folder. Opened once at start-up and
// handed to whoever needs it; on an empty data folder the file is created from the schema
// shipped with the program, with its required rows.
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
    QString filePath() const { return m_filePath; }

    // Runs one statement with bound values (positional '?' placeholders) and returns the
    // number of rows it affected, or -1 on error (lastError() says why).
    int RunSql(const QString &sql, const QVariantList &values = {});
    QString lastError() const { return m_lastError; }

private:
    Database(QString connectionName, QString filePath);
    QString openAndCheck();                                // empty on success, else the reason
    static QString upgradePersons(const QSqlDatabase &db); // empty on success, else the reason
    static QString addCallLogLineColumn(QSqlQuery &query); // empty on success, else the reason
    QString m_connectionName;
    QString m_filePath;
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
