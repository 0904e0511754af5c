#pragma once

#include <QSqlQuery>

#include "meta/clsproperty.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>
#include <vector>

class Clock;
class Database;
class Prompter;
class QDateTime;
class QSqlRecord;

// One object of a class described by the metadata tables: the class's property records in
// display order, the table that stores its objects, and the operations that fetch the
// object and write it back.
//
// Statements are built safely: table and column names come from the metadata only and are
// looked up in the database's own table list and column list before use (a name the
// database does not have is refused, never run), then quoted; every value is bound.
class colProperties
{
public:
    enum Result : qint16 { Written = 0, KeyConflict = 1, MissingKeyOrError = 2 };

    // prompter shows the storage error boxes (none shown when null); clock gives the
    // current time for date columns left empty (the wall clock when null).
    explicit colProperties(Database &db, Prompter *prompter = nullptr, const Clock *clock = nullptr);
    ~colProperties();
    colProperties(const colProperties &) = delete;
    colProperties &operator=(const colProperties &) = delete;

    // The collection's attributes, read and written by callers.
    QString clsid;
    QString objstable;
    QString objsdb; // attached database name in front of the table; empty for the main file
    QString clsidField;
    QString objid;

    // List operations. Names are compared without regard to case.
    bool Add(std::unique_ptr<clsProperty> property); // false when the name is already present
    clsProperty *Item(const QString &name) const;
    clsProperty *Item(int position) const; // counted from 1
    int count() const { return int(m_properties.size()); }
    void Clear();
    QList<clsProperty *> items() const;

    // Loads the properties of clsid (and of its listed ancestors) from the metadata.
    void classprosInitialize();

    // Fetches the object whose clsidField equals id; this collection, or nullptr when none.
    colProperties *getobj(const QString &id);
    // condition is SQL text after WHERE and must come from program code, never from user
    // input or metadata; put outside values into it as '?' placeholders and pass them in
    // values. Returns nullptr on no row or a failing query (lastError() then says why).
    colProperties *getobjwhere(const QString &condition, const QVariantList &values = {});
    std::vector<std::unique_ptr<colProperties>> getobjcolwhere(
        const QString &condition, const QVariantList &values = {});
    std::unique_ptr<colProperties> copy() const;

    void newobj() { m_mode = QStringLiteral("new"); }
    void editobj() { m_mode = QStringLiteral("edit"); }
    // Inserts in mode "new", otherwise updates; then the mode is "readonly".
    qint16 updateobj();
    QString mode() const { return m_mode; }

    void SetNull();
    void resetvalue();

    QString lastError() const { return m_lastError; }
    Database &database() const { return m_db; }
    Prompter *prompter() const { return m_prompter; }
    const Clock *clock() const { return m_clock; }

private:
    struct Target;
    struct KeyCondition;
    qint16 InsertDB();
    qint16 upDataDB();
    bool resolveTarget(Target &target, bool withSchema) const;
    // Runs "SELECT * FROM <table> WHERE <condition>" on the class's checked table; on failure
    // sets m_lastError and returns false.
    bool selectWhere(QSqlQuery &query, const QString &condition, const QVariantList &values, bool withSchema);
    bool buildKeyCondition(const Target &target, KeyCondition &condition) const;
    void fillValues(const QSqlRecord &record, const QString *objid);
    qint16 report(const QString &operation, const QString &reason);
    QDateTime now() const;

    Database &m_db;
    Prompter *m_prompter;
    const Clock *m_clock;
    std::vector<std::unique_ptr<clsProperty>> m_properties;
    QString m_mode;
    QString m_lastError;
};
