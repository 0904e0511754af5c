/*
 * Maps each key to its record name and default, and reads texts through the lookup function. Texts
 * are parsed in the C locale. number() caches per key by generation, while swingThreshold() parses
 * afresh on each call. Both report each unreadable key once until clearUnreadable().
 */
#include "detection/detectorsettings.h"

#include <QLocale>

#include <cmath>

namespace {
// Rows of kKeys are indexed by Key, so their order must match the enum's.
struct KeyInfo
{
    const char *name;
    double defaultValue;
};
// Defaults as the settings record writes them for a missing key.
constexpr KeyInfo kKeys[DetectorSettings::KeyCount] = {
    {"BusySignalLowerDuration", 400},
    {"BusySignalUpperDuration", 750},
    {"BusySilenceLowerDuration", 200},
    {"BusySilenceUpperDuration", 800},
    {"RingBackSilenceLowerDuration", 3500},
    {"RingBackSignalLowerDuration", 850},
    {"RingBackSignalUpperDuration", 1200},
    {"RingBackSilenceUpperDuration", 5200},
    {"SilenceSwing", 3500},
    {"SignalLowerFrequency", 300},
    {"SignalUpperFrequency", 600},
};
} // namespace

DetectorSettings::DetectorSettings(Lookup lookup)
    : m_lookup(std::move(lookup))
{}

void DetectorSettings::setLookup(Lookup lookup)
{
    m_lookup = std::move(lookup);
    // Cached numbers came from the old lookup, so they are made stale.
    invalidate();
}

QString DetectorSettings::keyName(Key key)
{
    return QString::fromLatin1(kKeys[key].name);
}

double DetectorSettings::defaultValue(Key key)
{
    return kKeys[key].defaultValue;
}

QString DetectorSettings::text(Key key) const
{
    // Without a lookup the text is empty, which parseNumber rejects: every key then reads as its
    // default and is reported unreadable.
    return m_lookup ? m_lookup(keyName(key)) : QString();
}

bool DetectorSettings::parseNumber(const QString &text, double &value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    bool ok = false;
    // The C locale accepts "3500.5" and rejects "3500,5", whatever the system's locale.
    const double v = QLocale::c().toDouble(trimmed, &ok);
    // Rejects texts that parse to infinity or NaN, such as "inf".
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

void DetectorSettings::refresh(Key key)
{
    Slot &slot = m_slots[key];
    double v = 0;
    if (parseNumber(text(key), v)) {
        slot.value = v;
    } else {
        slot.value = kKeys[key].defaultValue;
        noteUnreadable(key);
    }
    // The slot is stamped even on failure, so an unreadable key is not parsed again until the next
    // invalidate().
    slot.generation = m_generation;
}

qint16 DetectorSettings::swingThreshold()
{
    double v = 0;
    if (parseNumber(text(SilenceSwing), v)) {
        // For example, 2.5 becomes 2 and 3501.5 becomes 3502.
        const double rounded = std::nearbyint(v); // the default rounding mode is half to even
        // Outside the 16-bit range, for example 40000, the default of 3500 is used and the key is
        // reported.
        if (rounded >= -32768.0 && rounded <= 32767.0)
            return qint16(rounded);
    }
    noteUnreadable(SilenceSwing);
    return qint16(kKeys[SilenceSwing].defaultValue);
}

void DetectorSettings::noteUnreadable(Key key)
{
    const QString name = keyName(key);
    // The set holds each name only once, so the order list and onUnreadable see each key once.
    if (m_unreadable.contains(name))
        return;
    m_unreadable.insert(name);
    m_unreadableOrder.append(name);
    if (onUnreadable)
        onUnreadable(name);
}

void DetectorSettings::clearUnreadable()
{
    m_unreadable.clear();
    m_unreadableOrder.clear();
}
