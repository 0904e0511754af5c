/*
 * Derived answers about one property: its choice list, read-only toggling, and the text shown for
 * each of the three value states.
 */
#include "meta/clsproperty.h"

#include <QDateTime>

bool clsProperty::isFromObject() const
{
    if (isNullValue(defaultValue) || isNeverSet(defaultValue))
        return false;
    const QString text = defaultValue.toString();
    return text.contains(QLatin1Char('{')) && text.contains(QLatin1Char('}'));
}

bool clsProperty::isCombox(QStringList &choices) const
{
    QString text = defaultText();
    // A full-width comma separates choices just as an ASCII one does. Example: "a,b," gives parts
    // a, b and an empty tail, so choices is ["", "a", "b"].
    text.replace(QChar(0xFF0C), QLatin1Char(','));
    if (!(attrib & AttrCombox))
        return false;
    // A trailing empty remainder is no choice: "a," gives one, ",a" gives two.
    QStringList parts = text.split(QLatin1Char(','));
    if (parts.last().isEmpty())
        parts.removeLast();
    if (parts.isEmpty())
        return false;
    choices = QStringList {QString()} + parts; // position 0 is not used
    return true;
}

bool clsProperty::isCombox() const
{
    QStringList ignored;
    return isCombox(ignored);
}

// Only the read-only bit changes; both toggles always return false.
bool clsProperty::Frozen()
{
    attrib = qint16(attrib | AttrReadonly);
    return false;
}

bool clsProperty::deFrozen()
{
    attrib = qint16(attrib & ~AttrReadonly);
    return false;
}

QString clsProperty::defaultText() const
{
    if (isNullValue(defaultValue) || isNeverSet(defaultValue))
        return QString();
    return defaultValue.toString().trimmed();
}

// A valid but null QString variant, which isNullValue accepts and isNeverSet does not.
QVariant clsProperty::nullValue()
{
    return QVariant(QMetaType::fromType<QString>());
}

QString clsProperty::displayText(const QVariant &v)
{
    if (isNeverSet(v) || isNullValue(v))
        return QString();
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // QString::number drops trailing zeros, so 2.50 shows as "2.5".
    case QMetaType::Float:
        return QString::number(v.toFloat());
    case QMetaType::Double:
        return QString::number(v.toDouble());
    default:
        return v.toString();
    }
}
