/*
 * Holds the fixed table of country tone plans and answers lookups on it. Each entry starts with a
 * short name and a country, followed by six number lists and the twelve preset texts in the order
 * listed below. all returns the table itself, find returns a pointer into it, and names lists its
 * short names for a chooser.
 */
#include "engine/toneplans.h"

namespace {

// Preset order: BusySignalLower, BusySignalUpper, BusySilenceLower, BusySilenceUpper,
// RingBackSilenceLower, RingBackSilenceUpper, RingBackSignalLower, RingBackSignalUpper,
// SilenceSwing, SignalLowerFrequency, SignalUpperFrequency, WaitTime.
const std::vector<TonePlan> plans = {
    {"cn", "China", {450}, {1000, 4000}, {450}, {350, 350}, {450}, {700, 700},
     {"250", "800", "200", "800", "3500", "5200", "850", "1200", "800", "300", "600", "120"}},
    {"us", "USA", {440, 480}, {2000, 4000}, {480, 620}, {500, 500}, {480, 620}, {250, 250},
     {"380", "650", "200", "600", "3500", "5200", "1700", "2300", "800", "300", "650", "120"}},
    {"uk", "United Kingdom", {400, 450}, {400, 200, 400, 2000}, {400}, {375, 375}, {}, {},
     {"300", "460", "250", "500", "1500", "2600", "1000", "1200", "800", "300", "600", "120"}},
    {"de", "Germany", {425}, {1000, 4000}, {425}, {480, 480}, {}, {},
     {"380", "600", "300", "600", "3500", "5200", "850", "1200", "800", "300", "600", "120"}},
    {"fr", "France", {440}, {1500, 3500}, {440}, {500, 500}, {}, {},
     {"400", "620", "300", "650", "3000", "4500", "1300", "1800", "800", "300", "600", "120"}},
    {"jp", "Japan", {400, 0, 16}, {1000, 2000}, {400}, {500, 500}, {}, {},
     {"400", "620", "300", "650", "1700", "2600", "850", "1200", "800", "300", "600", "120"}},
    {"in", "India", {400, 0, 25}, {400, 200, 400, 2000}, {400}, {750, 750}, {}, {},
     {"620", "900", "600", "900", "1500", "2600", "1000", "1200", "800", "300", "600", "120"}},
};

} // namespace

namespace TonePlans {

const std::vector<TonePlan> &all()
{
    return plans;
}

// Matches the short name ignoring case, e.g. "DE" finds the "de" plan; the pointer stays valid
// because the table is a static of this file; null when nothing matches.
const TonePlan *find(const QString &name)
{
    for (const TonePlan &plan : plans) {
        if (name.compare(QLatin1String(plan.name), Qt::CaseInsensitive) == 0)
            return &plan;
    }
    return nullptr;
}

QStringList names()
{
    QStringList out;
    for (const TonePlan &plan : plans)
        out << QString::fromLatin1(plan.name);
    // autoName comes after all the table's names, so a list shown from this ends with it.
    out << QString::fromLatin1(autoName);
    return out;
}

// Sums a cadence's durations; e.g. {400, 200, 400, 2000} gives 3000 and an empty cadence gives 0.
int cycleMs(const Cadence &cadence)
{
    int total = 0;
    for (int ms : cadence)
        total += ms;
    return total;
}

} // namespace TonePlans
