#pragma once

#include <QSet>
#include <QString>

#include <array>
#include <functional>

// The detector's view of the settings record: the twelve detector keys, read as numbers where
// they are used. The record holds text that nobody validates, so a value that does not read as
// a number counts as the key's default for that use and the key is remembered as unreadable.
//
// Reading the record for every sample would dominate the analysis, so numbers are cached; the
// owner calls invalidate() whenever control has left the detector (block start, every call out
// to the lifecycle), which is the only time the record can change on our single thread.
class DetectorSettings
{
public:
    enum Key {
        BusySignalLowerDuration,
        BusySignalUpperDuration,
        BusySilenceLowerDuration,
        BusySilenceUpperDuration,
        RingBackSilenceLowerDuration,
        RingBackSignalLowerDuration,
        RingBackSignalUpperDuration,
        RingBackSilenceUpperDuration,
        SilenceSwing,
        SignalLowerFrequency,
        SignalUpperFrequency,
        KeyCount
    };
    using Lookup = std::function<QString(const QString &key)>;

    explicit DetectorSettings(Lookup lookup = {});
    void setLookup(Lookup lookup);

    static QString keyName(Key key);
    static double defaultValue(Key key);

    // The stored text, as the record holds it (empty without a lookup).
    QString text(Key key) const;
    // The value as a number; the default when it does not read as one.
    double number(Key key)
    {
        Slot &slot = m_slots[key];
        if (slot.generation != m_generation)
            refresh(key);
        return slot.value;
    }
    void invalidate() { ++m_generation; }

    // SilenceSwing as the 16-bit threshold: rounded half to even; a value that is no number or
    // does not fit in 16 bits gives the default.
    qint16 swingThreshold();

    // Keys found unreadable since the last clearUnreadable(), in the order first found.
    const QStringList &unreadable() const { return m_unreadableOrder; }
    void clearUnreadable();
    // Called the first time a key is found unreadable after clearUnreadable().
    std::function<void(const QString &key)> onUnreadable;

    // Parses a setting text: trimmed, C-locale decimal, finite. False when it is no number.
    static bool parseNumber(const QString &text, double &value);

private:
    struct Slot
    {
        quint64 generation = 0;
        double value = 0;
    };
    void refresh(Key key);
    void noteUnreadable(Key key);

    Lookup m_lookup;
    std::array<Slot, KeyCount> m_slots {};
    quint64 m_generation = 1;
    QSet<QString> m_unreadable;
    QStringList m_unreadableOrder;
};
