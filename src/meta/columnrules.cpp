/*
 * Turns one property value into one column write when an object is inserted or updated. forInsert
 * and forUpdate both go through write(), which tries rules in a fixed order: the password rule,
 * then the rule for a nullable column, then a not-null column holding a real value, and last the
 * default for an empty not-null column. Each rule answers with one of three Write shapes, built by
 * setTo, leave and fail: a value to bind, the column left out, or an error that stops the write.
 * Dates pass through parseDateTime and dateTimeText, so every stored date has one text form.
 */
#include "meta/columnrules.h"

#include "meta/clsproperty.h"
#include "meta/jami.h"

namespace {

using Kind = TableSchema::Kind;
using Write = ColumnRules::Write;

Write setTo(const QVariant &value)
{
    return Write {true, value, QString()};
}

// An empty Write has set false and no error, so the column is left out of the statement and its
// stored value stays.
Write leave()
{
    return Write {};
}

Write fail(const QString &reason)
{
    return Write {false, QVariant(), reason};
}

// A size of zero or less means no limit; e.g. cut("abcdef", 4) gives "abcd".
QString cut(const QString &text, int size)
{
    return size > 0 ? text.left(size) : text;
}

// The text of a value: blanks cut, then cut to the column size.
QString textOf(const QVariant &value, int size)
{
    return cut(clsProperty::displayText(value).trimmed(), size);
}

// True only for a valid, non-null value whose text is empty; a null or invalid QVariant gives
// false.
bool isEmptyText(const QVariant &value)
{
    return value.isValid() && !value.isNull() && clsProperty::displayText(value).isEmpty();
}

Write dateTimeOf(const QVariant &value, const QString &column)
{
    const QDateTime dateTime = ColumnRules::parseDateTime(value);
    if (!dateTime.isValid())
        return fail(
            QStringLiteral("'%1' is not a date and time (column %2)").arg(clsProperty::displayText(value), column));
    return setTo(ColumnRules::dateTimeText(dateTime));
}

Write numberOf(const QVariant &value, const QString &column, bool single)
{
    bool ok = false;
    const double number = clsProperty::displayText(value).trimmed().toDouble(&ok);
    if (!ok)
        return fail(QStringLiteral("'%1' is not a number (column %2)").arg(clsProperty::displayText(value), column));
    return setTo(single ? ColumnRules::toSingle(number) : number);
}

Write integerOf(const QVariant &value, const QString &column)
{
    bool ok = false;
    const qlonglong number = clsProperty::displayText(value).trimmed().toLongLong(&ok);
    if (!ok)
        return fail(
            QStringLiteral("'%1' is not a whole number (column %2)").arg(clsProperty::displayText(value), column));
    return setTo(number);
}

// A changed password: NULL when cleared, otherwise only ever its hash.
Write passwordWrite(const clsProperty &property, const TableSchema::Column &column, bool inserting)
{
    // The text is cut to the column size before hashing, and an empty result writes NULL rather
    // than a hash.
    const QString text = cut(clsProperty::displayText(property.value), column.size);
    if (text.isEmpty())
        return setTo(clsProperty::nullValue());
    const QString hash = JaMi(text);
    if (hash.isEmpty())
        return fail(QStringLiteral("the password could not be hashed"));
    // A hash longer than the column cannot be stored: an update keeps the old hash, while an
    // insert has none to keep and fails.
    if (column.size > 0 && hash.size() > column.size) {
        if (!inserting)
            return leave(); // the stored password stays
        return fail(QStringLiteral("the column %1 is too short for a password hash").arg(column.name));
    }
    return setTo(hash);
}

// The default written into a NOT NULL column left empty.
Write defaultWrite(const clsProperty &property, const TableSchema::Column &column)
{
    const QString d = property.defaultText();
    switch (column.kind) {
    case Kind::DateTime:
        // An empty default gives empty text for a date and 0.0 for a number; a default that is set
        // must parse, or the write fails.
        return d.isEmpty() ? setTo(QString()) : dateTimeOf(d, column.name);
    case Kind::Numeric:
        return d.isEmpty() ? setTo(0.0) : numberOf(d, column.name, false);
    default:
        break;
    }
    // For a combo the default is a comma list of choices and only its first choice is written;
    // e.g. "red, blue" gives "red". The character 0xFF0C is first replaced by a plain comma so
    // that it splits too.
    if (property.isCombox()) {
        QString choices = d;
        choices.replace(QChar(0xFF0C), QLatin1Char(','));
        return setTo(choices.section(QLatin1Char(','), 0, 0).trimmed());
    }
    return setTo(textOf(d, column.size));
}

Write notNullWrite(const clsProperty &property, const TableSchema::Column &column, bool inserting)
{
    const QVariant &v = property.value;
    switch (column.kind) {
    case Kind::DateTime:
        return dateTimeOf(v, column.name);
    case Kind::Numeric:
        return numberOf(v, column.name, !inserting);
    case Kind::Integer:
        return integerOf(v, column.name);
    default:
        return setTo(textOf(v, column.size));
    }
}

Write nullableWrite(
    const clsProperty &property, const TableSchema::Column &column, bool inserting, const QDateTime &now)
{
    const QVariant &v = property.value;
    // A never-set value in a nullable column still gets a starting value: empty text, 0.0, the
    // current time for dates, and 1 for an integer on update; an integer on insert and the
    // remaining kinds are left out.
    if (clsProperty::isNeverSet(v)) {
        switch (column.kind) {
        case Kind::VarText:
            return setTo(QString());
        case Kind::Numeric:
            return setTo(0.0);
        case Kind::DateTime:
            return setTo(ColumnRules::dateTimeText(now));
        case Kind::Integer:
            return inserting ? leave() : setTo(1);
        default:
            return leave();
        }
    }
    if (clsProperty::isNullValue(v))
        return leave();
    switch (column.kind) {
    case Kind::DateTime:
        // An emptied date field clears the column rather than being refused.
        return isEmptyText(v) ? setTo(clsProperty::nullValue()) : dateTimeOf(v, column.name);
    case Kind::Numeric:
        if (clsProperty::displayText(v).trimmed().isEmpty())
            return setTo(0.0);
        return numberOf(v, column.name, inserting);
    case Kind::Integer:
        return isEmptyText(v) ? setTo(0) : integerOf(v, column.name);
    case Kind::LongText:
        return setTo(clsProperty::displayText(v).trimmed());
    default:
        return setTo(textOf(v, column.size));
    }
}

bool isBlankOrNull(const QVariant &value)
{
    return !value.isValid() || value.isNull() || value.toString().isEmpty();
}

Write write(const clsProperty &property, const TableSchema::Column &column, bool inserting, const QVariant &current,
    const QDateTime &now)
{
    if (property.isPassword()) {
        // An unconfirmed password value is never written: the column keeps its hash.
        return property.Changed ? passwordWrite(property, column, inserting) : leave();
    }
    if (!column.notNull)
        return nullableWrite(property, column, inserting, now);
    const QVariant &v = property.value;
    // Only a not-null column with a real, non-empty value reaches notNullWrite; an empty one falls
    // through to the default rules below.
    if (!clsProperty::isNeverSet(v) && !clsProperty::isNullValue(v) && !isEmptyText(v))
        return notNullWrite(property, column, inserting);
    // On insert, an empty not-null column with no default is left out. On update the default is
    // written only when the stored value is missing, NULL or empty, so a stored value survives an
    // emptied field.
    if (inserting)
        return property.defaultText().isEmpty() ? leave() : defaultWrite(property, column);
    return isBlankOrNull(current) ? defaultWrite(property, column) : leave();
}

} // namespace

ColumnRules::Write ColumnRules::forInsert(
    const clsProperty &property, const TableSchema::Column &column, const QDateTime &now)
{
    // An insert has no stored row, so current is an invalid QVariant and write() never reads it.
    return write(property, column, true, QVariant(), now);
}

ColumnRules::Write ColumnRules::forUpdate(
    const clsProperty &property, const TableSchema::Column &column, const QVariant &current, const QDateTime &now)
{
    return write(property, column, false, current, now);
}

QString ColumnRules::dateTimeText(const QDateTime &dateTime)
{
    return dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime ColumnRules::parseDateTime(const QVariant &value)
{
    // QDateTime and QDate values are taken as they are, a date at the start of its day. Text is
    // tried against each fixed format in turn, and the ISO form is the last try.
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().startOfDay();
    const QString text = clsProperty::displayText(value).trimmed();
    for (const char *format :
        {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "yyyy/M/d H:mm:ss", "yyyy/M/d"}) {
        const QDateTime parsed = QDateTime::fromString(text, QLatin1String(format));
        if (parsed.isValid())
            return parsed;
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

double ColumnRules::toSingle(double value)
{
    // Going through float and seven significant digits drops the digits beyond single precision:
    // e.g. 0.1 becomes the float 0.100000001490116, which prints as "0.1" and reads back as 0.1.
    return QString::number(float(value), 'g', 7).toDouble();
}
