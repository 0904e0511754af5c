#pragma once

#include "storage/tableschema.h"

#include <QDateTime>
#include <QVariant>

class clsProperty;

// How one property value becomes one column value when an object is inserted or updated:
// decided by the column's kind, size and NULL-ability, the property's flags and default.
class ColumnRules
{
public:
    struct Write
    {
        bool set = false; // false: the column is left out of the statement
        QVariant value;   // bound as is; a null QVariant writes NULL
        QString error;    // non-empty: the value does not fit the column, nothing may be written
    };

    static Write forInsert(const clsProperty &property, const TableSchema::Column &column, const QDateTime &now);
    // current is the column's stored value in the row being updated.
    static Write forUpdate(
        const clsProperty &property, const TableSchema::Column &column, const QVariant &current, const QDateTime &now);

    // Date-times are stored as local-time text in this form.
    static QString dateTimeText(const QDateTime &dateTime);
    // A value read the way the editor and the database accept dates; invalid when it is none.
    static QDateTime parseDateTime(const QVariant &value);
    // A number rounded to single precision (seven significant digits).
    static double toSingle(double value);
};
