#include "detection/toneplans.h"

namespace {

// Preset order: BusySignalLower, BusySignalUpper, BusySilenceLower, BusySilenceUpper,
// RingBackSilenceLower, RingBackSilenceUpper, RingBackSignalLower, RingBackSignalUpper,
// SilenceSwing, SignalLowerFrequency, SignalUpperFrequency, WaitTime.
const std::vector<TonePlan> plans = {
    {"cn", "China", {450}, {1000, 4000}, {450}, {350, 350}, {450}, {700, 700},
        {"310", "800", "200", "800", "2800", "4160", "850", "1200", "530", "420", "480", "120"}},
    {"us", "USA", {440, 480}, {2000, 4000}, {480, 620}, {500, 500}, {480, 620}, {250, 250},
        {"420", "650", "200", "600", "2380", "5200", "1700", "2300", "560", "360", "550", "120"}},
    {"uk", "United Kingdom", {400, 450}, {400, 200, 400, 2000}, {400}, {375, 375}, {}, {},
        {"360", "390", "250", "500", "1350", "2600", "1000", "1080", "540", "360", "420", "120"}},
    {"de", "Germany", {425}, {1000, 4000}, {425}, {480, 480}, {}, {},
        {"420", "600", "300", "600", "2800", "5200", "850", "1200", "960", "360", "660", "120"}},
    {"fr", "France", {440}, {1500, 3500}, {440}, {500, 500}, {}, {},
        {"400", "620", "300", "650", "3000", "3820", "1100", "1800", "960", "360", "510", "120"}},
    {"jp", "Japan", {400, 0, 16}, {1000, 2000}, {400}, {500, 500}, {}, {},
        {"400", "740", "300", "650", "1360", "2210", "680", "1440", "960", "360", "600", "120"}},
    {"in", "India", {400, 0, 25}, {400, 200, 400, 2000}, {400}, {750, 750}, {}, {},
        {"530", "900", "600", "900", "1200", "2600", "1000", "1200", "640", "360", "720", "120"}},
};

} // namespace

namespace TonePlans {

const std::vector<TonePlan> &all()
{
    return plans;
}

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
    out << QString::fromLatin1(autoName);
    return out;
}

int cycleMs(const Cadence &cadence)
{
    int total = 0;
    for (int ms : cadence)
        total += ms;
    return total;
}

} // namespace TonePlans
