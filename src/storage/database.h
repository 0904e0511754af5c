#pragma once

#include <QSqlDatabase>
#include <QString>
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
    QString m_connectionName;
    QString m_filePath;
    QString m_lastError;
};

// Rolled back unless committed; nests by doing nothing when a transaction is already open.
class Transaction
{
public:
    explicit Transaction(QSqlDatabase db);
    ~Transaction();
    bool isActive() const { return m_active; }
    bool commit();

private:
    QSqlDatabase m_db;
    bool m_active = false;
};
