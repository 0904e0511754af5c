/*
 * Holds the properties of one class and the values of one object of it, and moves them between the
 * database and memory. classprosInitialize loads the definitions from classes and classprops.
 * getobj, getobjwhere and getobjcolwhere read rows of the class's object table into the values,
 * the last into one copy per row. updateobj writes them back, inserting in "new" mode and updating
 * otherwise. Each read and write first resolves the table and its columns through TableSchema;
 * writes build a condition from the key properties and let ColumnRules choose each column's value
 * inside a transaction. Failures go to m_lastError, and write failures also go to the prompter.
 */
#include "meta/colproperties.h"

#include "common/clock.h"
#include "common/producttitle.h"
#include "common/prompter.h"
#include "meta/columnrules.h"
#include "storage/database.h"
#include "storage/tableschema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Reading metadata is tolerant: a missing column or a value that does not convert leaves
// the attribute at its initial value.
QString textField(const QSqlRecord &record, const char *name)
{
    const int index = record.indexOf(QLatin1String(name));
    if (index < 0 || record.isNull(index))
        return QString();
    return record.value(index).toString().trimmed();
}

int intField(const QSqlRecord &record, const char *name)
{
    const int index = record.indexOf(QLatin1String(name));
    if (index < 0 || record.isNull(index))
        return 0;
    bool ok = false;
    const int value = record.value(index).toInt(&ok);
    return ok ? value : 0;
}

// Prefers the driver's own text and falls back to Qt's summary when the driver gives none.
QString errorText(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// Values bind by position, so their order must match the '?' placeholders of sql.
bool prepareAndRun(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

} // namespace

struct colProperties::Target
{
    QString sql;                        // quoted, with its database prefix
    QList<TableSchema::Column> columns; // the table's own description
    QString error;
};

struct colProperties::KeyCondition
{
    QString sql; // empty when the class has no key property
    // One entry per '?' of sql, in the same order.
    QVariantList values;
};

colProperties::colProperties(Database &db, Prompter *prompter, const Clock *clock)
    : m_db(db)
    , m_prompter(prompter)
    , m_clock(clock)
{}

colProperties::~colProperties() = default;

// Refuses a null property and any name already present in any letter case, so the first of two
// equal names is kept.
bool colProperties::Add(std::unique_ptr<clsProperty> property)
{
    if (!property || Item(property->name))
        return false;
    m_properties.push_back(std::move(property));
    return true;
}

clsProperty *colProperties::Item(const QString &name) const
{
    for (const auto &property : m_properties)
        if (property->name.compare(name, Qt::CaseInsensitive) == 0)
            return property.get();
    return nullptr;
}

// Positions count from 1; 0 and anything past count() give nullptr.
clsProperty *colProperties::Item(int position) const
{
    if (position < 1 || position > count())
        return nullptr;
    return m_properties[size_t(position - 1)].get();
}

void colProperties::Clear()
{
    m_properties.clear();
}

QList<clsProperty *> colProperties::items() const
{
    QList<clsProperty *> result;
    for (const auto &property : m_properties)
        result << property.get();
    return result;
}

void colProperties::classprosInitialize()
{
    const QSqlDatabase db = m_db.sharedConnection();
    QSqlQuery query(db);
    // If this query fails, the old properties and table stay. If it finds no row, the table name
    // stays but the properties are still reloaded below.
    if (!prepareAndRun(query, QStringLiteral("SELECT * FROM classes WHERE id = ?"), {clsid}))
        return;
    if (query.next()) {
        objsdb.clear();
        objstable = textField(query.record(), "propTable");
    }
    // Finished so the same query object can run the next statement.
    query.finish();
    Clear();
    // The class's own properties plus those of each class listed for clsid in ClassHierarchy, in
    // display order.
    const QString sql = QStringLiteral("SELECT * FROM classprops WHERE class = ? OR class IN "
                                       "(SELECT class FROM ClassHierarchy WHERE classChild = ?) ORDER BY dispIndex");
    if (!prepareAndRun(query, sql, {clsid, clsid}))
        return;
    while (query.next()) {
        const QSqlRecord record = query.record();
        auto property = std::make_unique<clsProperty>();
        property->name = textField(record, "prop");
        if (property->name.isEmpty())
            continue; // names no column, so it could never be stored
        property->dispindex = qint16(intField(record, "dispIndex"));
        // The property at display position 1 becomes the column getobj looks the id up in.
        if (property->dispindex == 1)
            clsidField = property->name;
        property->clsid = clsid;
        property->alias = textField(record, "name");
        property->DataType = textField(record, "dataType");
        property->attrib = qint16(intField(record, "attr"));
        property->Length = intField(record, "length");
        const int defaultIndex = record.indexOf(QLatin1String("defaultValue"));
        property->defaultValue
            = defaultIndex < 0 || record.isNull(defaultIndex) ? QString() : record.value(defaultIndex).toString();
        property->Remark = textField(record, "remark");
        Add(std::move(property)); // a repeated name keeps the first, in display order
    }
}

// Looks the object table (and its database prefix) up in the database's own lists.
bool colProperties::resolveTarget(Target &target, bool withSchema) const
{
    const QSqlDatabase db = m_db.sharedConnection();
    QString prefix;
    // With withSchema and a database name, that name must resolve and be "main"; otherwise no
    // prefix is used.
    if (withSchema && !objsdb.trimmed().isEmpty()) {
        const auto schema = TableSchema::realSchema(db, objsdb);
        if (!schema) {
            target.error = QStringLiteral("no such database: %1").arg(objsdb);
            return false;
        }
        prefix = TableSchema::quote(*schema) + QLatin1Char('.');
        if (*schema != QLatin1String("main")) {
            target.error = QStringLiteral("objects are only kept in the program's own database");
            return false;
        }
    }
    const auto table = TableSchema::realTable(db, objstable);
    if (!table) {
        target.error = QStringLiteral("no such table: %1").arg(objstable);
        return false;
    }
    target.sql = prefix + TableSchema::quote(*table);
    target.columns = TableSchema::columns(db, *table);
    return true;
}

// Builds "col = ?" for each key property, joined with AND, using the column's own spelling. An int
// key whose text parses is bound as a number, else as text: "42" binds 42, "4a" binds "4a".
// Returns false when a key property has no column, and true with empty sql when there is no key
// property.
bool colProperties::buildKeyCondition(const Target &target, KeyCondition &condition) const
{
    QStringList parts;
    for (const auto &property : m_properties) {
        if (!property->isPKey())
            continue;
        const auto column = TableSchema::find(target.columns, property->name);
        if (!column)
            return false;
        // Never set and NULL both read as empty text here.
        const QString text = clsProperty::displayText(property->value).trimmed();
        bool isNumber = false;
        const qlonglong number = text.toLongLong(&isNumber);
        parts << TableSchema::quote(column->name) + QStringLiteral(" = ?");
        condition.values << (property->isInt() && isNumber ? QVariant(number) : QVariant(text));
    }
    condition.sql = parts.join(QStringLiteral(" AND "));
    return true;
}

void colProperties::fillValues(const QSqlRecord &record, const QString *id)
{
    for (const auto &property : m_properties) {
        if (id)
            property->objid = *id;
        // Columns are matched by property name. A property without a column keeps its value, and a
        // NULL column becomes the NULL state, not never set.
        const int index = record.indexOf(property->name);
        if (index < 0)
            continue; // no such column: the value stays
        property->value = record.isNull(index) ? clsProperty::nullValue() : record.value(index);
    }
}

// Without a known id column, "id" is assumed. Any failure leaves every value an empty string
// through SetNull, with objid already changed to key.
colProperties *colProperties::getobj(const QString &key)
{
    const QString id = key.trimmed();
    if (clsidField.isEmpty())
        clsidField = QStringLiteral("id");
    objid = id;
    Target target;
    const auto column = resolveTarget(target, false) ? TableSchema::find(target.columns, clsidField) : std::nullopt;
    if (!column) {
        SetNull();
        return nullptr;
    }
    QSqlQuery query(m_db.sharedConnection());
    const QString sql
        = QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(target.sql, TableSchema::quote(column->name));
    // Only the first matching row is read.
    if (!prepareAndRun(query, sql, {id}) || !query.next()) {
        SetNull();
        return nullptr;
    }
    fillValues(query.record(), &id);
    return this;
}

// condition is pasted into the SQL unchanged and values bind its '?' placeholders; on failure
// m_lastError holds why.
bool colProperties::selectWhere(QSqlQuery &query, const QString &condition, const QVariantList &values, bool withSchema)
{
    m_lastError.clear();
    Target target;
    if (!resolveTarget(target, withSchema)) {
        m_lastError = target.error;
        return false;
    }
    if (!prepareAndRun(query, QStringLiteral("SELECT * FROM %1 WHERE %2").arg(target.sql, condition), values)) {
        m_lastError = errorText(query);
        return false;
    }
    return true;
}

colProperties *colProperties::getobjwhere(const QString &condition, const QVariantList &values)
{
    QSqlQuery query(m_db.sharedConnection());
    // On failure or no row, the current values stay untouched.
    if (!selectWhere(query, condition, values, true) || !query.next())
        return nullptr;
    fillValues(query.record(), nullptr);
    return this;
}

std::vector<std::unique_ptr<colProperties>> colProperties::getobjcolwhere(
    const QString &condition, const QVariantList &values)
{
    std::vector<std::unique_ptr<colProperties>> result;
    QSqlQuery query(m_db.sharedConnection());
    // An empty result with m_lastError set means the query failed; with it empty, no row matched.
    if (!selectWhere(query, condition, values, false))
        return result;
    while (query.next()) {
        auto object = copy();
        object->fillValues(query.record(), nullptr);
        result.push_back(std::move(object));
    }
    return result;
}

// Copies the class, table and each property's definition and value into a new object on the same
// database. Remark, Changed, clsidField and the mode are not carried over.
std::unique_ptr<colProperties> colProperties::copy() const
{
    auto result = std::make_unique<colProperties>(m_db, m_prompter, m_clock);
    result->clsid = clsid;
    result->objid = objid;
    result->objsdb = objsdb;
    result->objstable = objstable;
    for (const auto &property : m_properties) {
        auto twin = std::make_unique<clsProperty>();
        twin->name = property->name;
        twin->alias = property->alias;
        twin->DataType = property->DataType;
        twin->Length = property->Length;
        twin->defaultValue = property->defaultValue;
        twin->value = property->value;
        twin->attrib = property->attrib;
        twin->clsid = property->clsid;
        twin->objid = property->objid;
        twin->dispindex = property->dispindex;
        result->m_properties.push_back(std::move(twin));
    }
    return result;
}

qint16 colProperties::updateobj()
{
    const qint16 result = m_mode == QLatin1String("new") ? InsertDB() : upDataDB();
    // The mode becomes "readonly" after a write whether it succeeded or not.
    m_mode = QStringLiteral("readonly");
    return result;
}

// Empty strings, which count as set and not NULL in clsProperty's terms.
void colProperties::SetNull()
{
    for (const auto &property : m_properties)
        property->value = QString(QLatin1String(""));
}

// Back to never set, with no object id.
void colProperties::resetvalue()
{
    for (const auto &property : m_properties)
        property->value = QVariant();
    objid.clear();
}

// Returns MissingKeyOrError so callers can return report(...) directly; the message appears only
// when there is a prompter.
qint16 colProperties::report(const QString &operation, const QString &reason)
{
    m_lastError = reason;
    if (m_prompter)
        m_prompter->message(
            QStringLiteral("在对象[colProperties::%1]中发现数据输入错误!\n错误原因:\n%2").arg(operation, reason),
            messageTitle, Prompter::Icon::Critical);
    return MissingKeyOrError;
}

// A given clock fixes the time ColumnRules writes; otherwise the system clock is used.
QDateTime colProperties::now() const
{
    return m_clock ? m_clock->currentDateTime() : QDateTime::currentDateTime();
}

qint16 colProperties::InsertDB()
{
    const QString operation = QStringLiteral("InsertDB");
    m_lastError.clear();
    for (const auto &property : m_properties)
        if (property->isPKey() && clsProperty::displayText(property->value).trimmed().isEmpty())
            return MissingKeyOrError; // no message: the editor asks for the missing data
    Target target;
    KeyCondition key;
    if (!resolveTarget(target, true))
        return report(operation, target.error);
    if (!buildKeyCondition(target, key))
        return report(operation, QStringLiteral("a key property names no column of %1").arg(objstable));

    // The existence check and the insert run in the same transaction on the shared connection.
    Transaction transaction(m_db.sharedConnection());
    QSqlQuery query(m_db.sharedConnection());
    // With no key property the WHERE is dropped, so any row already in the table counts as a
    // conflict.
    const QString where = key.sql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + key.sql;
    if (!prepareAndRun(query, QStringLiteral("SELECT 1 FROM %1%2 LIMIT 1").arg(target.sql, where), key.values))
        return report(operation, errorText(query));
    if (query.next())
        return KeyConflict;
    // Finished before the same query object is reused for the INSERT.
    query.finish();

    QStringList columns;
    QVariantList values;
    for (const auto &property : m_properties) {
        const auto column = TableSchema::find(target.columns, property->name);
        // Every property needs a column; a single missing one aborts the whole insert.
        if (!column)
            return report(operation, QStringLiteral("no such column: %1.%2").arg(objstable, property->name));
        // ColumnRules decides for each column: an error aborts, and a column it does not set is
        // left to the table's own default.
        const ColumnRules::Write write = ColumnRules::forInsert(*property, *column, now());
        if (!write.error.isEmpty())
            return report(operation, write.error);
        if (write.set) {
            columns << TableSchema::quote(column->name);
            values << write.value;
        }
    }
    // Example: columns a and b give "INSERT INTO t (a,b) VALUES (?,?)"; with no columns set, a row
    // of defaults is inserted.
    const QString sql = columns.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(target.sql)
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(target.sql, columns.join(QLatin1Char(',')),
                  QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')));
    if (!prepareAndRun(query, sql, values))
        return report(operation, errorText(query));
    if (!transaction.commit())
        return report(operation, transaction.lastError());
    return Written;
}

// Unlike InsertDB, a class without a key property cannot be updated, and the row must already
// exist or KeyConflict is returned.
qint16 colProperties::upDataDB()
{
    const QString operation = QStringLiteral("upDataDB");
    m_lastError.clear();
    Target target;
    KeyCondition key;
    if (!resolveTarget(target, true))
        return report(operation, target.error);
    if (!buildKeyCondition(target, key))
        return report(operation, QStringLiteral("a key property names no column of %1").arg(objstable));
    if (key.sql.isEmpty())
        return report(operation, QStringLiteral("the class %1 has no key property").arg(clsid));

    Transaction transaction(m_db.sharedConnection());
    QSqlQuery query(m_db.sharedConnection());
    if (!prepareAndRun(query, QStringLiteral("SELECT * FROM %1 WHERE %2").arg(target.sql, key.sql), key.values))
        return report(operation, errorText(query));
    if (!query.next())
        return KeyConflict;
    // The stored row, handed to ColumnRules::forUpdate so each column's write can depend on what
    // is there now.
    const QSqlRecord current = query.record();
    query.finish();

    QStringList assignments;
    QVariantList values;
    for (const auto &property : m_properties) {
        const auto column = TableSchema::find(target.columns, property->name);
        if (!column)
            return report(operation, QStringLiteral("no such column: %1.%2").arg(objstable, property->name));
        const ColumnRules::Write write = ColumnRules::forUpdate(*property, *column, current.value(column->name), now());
        if (!write.error.isEmpty())
            return report(operation, write.error);
        if (write.set) {
            assignments << TableSchema::quote(column->name) + QStringLiteral(" = ?");
            values << write.value;
        }
    }
    // When nothing needs writing no UPDATE runs, but the transaction is still committed and
    // Written is returned.
    if (!assignments.isEmpty()) {
        const QString sql
            = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(target.sql, assignments.join(QLatin1Char(',')), key.sql);
        // SET values come first, then key values, matching the order of the '?' placeholders.
        if (!prepareAndRun(query, sql, values + key.values))
            return report(operation, errorText(query));
    }
    if (!transaction.commit())
        return report(operation, transaction.lastError());
    return Written;
}
