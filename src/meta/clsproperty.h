#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// One property of one object: its definition from a classprops row plus the object's
// current value. A plain record; the collection that holds it does the database work.
//
// value has three states the write rules tell apart: never set (invalid QVariant),
// NULL (valid but isNull(), as a fetched NULL column reads) and anything else.
class clsProperty
{
public:
    enum Attr : qint16 {
        AttrSystemA = 1,
        AttrPKey = 4,
        AttrReadonly = 8,
        AttrAllowNull = 16,
        AttrSystemB = 32,
        AttrPassword = 64,
        AttrCombox = 128,
        AttrHiddenInListview = 512,
        AttrHiddenInDocImport = 1024,
    };

    QString name;
    QString alias;
    QString DataType;
    qint32 Length = 0;
    QVariant defaultValue;
    QVariant value;
    qint16 attrib = 0;
    QString clsid;
    QString objid;
    qint16 dispindex = 0;
    QString Remark;
    bool Changed = false;

    // System properties need both bits; either alone means nothing.
    bool isSystem() const { return (attrib & (AttrSystemA | AttrSystemB)) == (AttrSystemA | AttrSystemB); }
    bool isPKey() const { return attrib & AttrPKey; }
    bool isReadonly() const { return attrib & AttrReadonly; }
    bool isAllowNull() const { return attrib & AttrAllowNull; }
    bool isPassword() const { return attrib & AttrPassword; }
    bool isVisibleInListview() const { return !(attrib & AttrHiddenInListview); }
    bool isVisibleInDocImport() const { return !(attrib & AttrHiddenInDocImport); }
    bool isSingle() const { return DataType == QLatin1String("single"); }
    bool isInt() const { return DataType == QLatin1String("int"); }
    bool isFromObject() const;
    // Fills choices (position 0 unused, so choices[1] is the first) when the choice-list
    // bit is set and the default yields at least one choice; otherwise leaves it alone.
    bool isCombox(QStringList &choices) const;
    bool isCombox() const;

    bool Frozen();
    bool deFrozen();

    // The default as trimmed text (empty for NULL).
    QString defaultText() const;

    // The three states of value.
    static QVariant nullValue();
    static bool isNeverSet(const QVariant &v) { return !v.isValid(); }
    static bool isNullValue(const QVariant &v) { return v.isValid() && v.isNull(); }
    // A value as the editor shows it: empty for never set and NULL, dates as
    // "yyyy-MM-dd HH:mm:ss", numbers without trailing zeros.
    static QString displayText(const QVariant &v);
};
