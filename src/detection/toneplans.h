#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

// The call-progress tones of one network: frequencies and on/off cadences of its ring-back,
// busy and congestion tones, after ITU-T E.180 Supplement 2, and the twelve classic detector
// settings that suit it.
struct ToneDefinition
{
    double freq1 = 0;      // Hz; 0 = no such tone
    double freq2 = 0;      // second frequency of a dual tone, else 0
    double modulation = 0; // Hz of amplitude modulation, else 0
};

// On, off[, on, off] in milliseconds; a zero entry ends the pattern.
using Cadence = std::array<int, 4>;

struct TonePlan
{
    const char *name;  // "cn", "us", ...
    const char *label; // shown to the operator
    ToneDefinition ringTone;
    Cadence ring;
    ToneDefinition busyTone;
    Cadence busy;
    ToneDefinition congestionTone; // freq1 0 when the plan names none
    Cadence congestion;
    // Values for the twelve detector settings, in the panel's order (Param1..Param12).
    std::array<const char *, 12> classicPreset;
};

namespace TonePlans {

// Every plan, China first.
const std::vector<TonePlan> &all();
// The plan of that name, or nullptr.
const TonePlan *find(const QString &name);
// "cn", "us", ... then "auto".
QStringList names();
constexpr const char *autoName = "auto";
constexpr const char *defaultName = "cn";

// Total length of a cadence in ms.
int cycleMs(const Cadence &cadence);

} // namespace TonePlans
