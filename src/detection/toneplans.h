#pragma once

#include "detection/tonenotation.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

// The call-progress tones of one network: its ring-back, busy, congestion and information
// tones as cadences of tones, and for the seven networks the program always offered, the
// twelve classic detector settings that suit them.
struct TonePlan
{
    QString name;  // "cn", "us", ...: the country code
    QString label; // shown to the operator
    ToneSignal ring;
    ToneSignal busy;
    ToneSignal congestion; // empty when the network names none
    ToneSignal info;       // the special information tone, empty when none is listed
    // Values for the twelve detector settings, in the panel's order (Param1..Param12); empty
    // strings where the network has no preset.
    std::array<QString, 12> classicPreset;

    bool hasClassicPreset() const { return !classicPreset[0].isEmpty(); }
};

// The table of tone plans: the one that ships with the program (resources/tones/tonetable.tsv),
// with whatever the operator's tones.ini adds or overrides on top.
namespace TonePlans {

// Every plan, ordered by label, the shipped ones and the operator's.
const std::vector<TonePlan> &all();
// The plan of that name, or nullptr. Pointers stay valid for the life of the program.
const TonePlan *find(const QString &name);
// Every plan's name, then "auto".
QStringList names();
constexpr const char *autoName = "auto";
constexpr const char *defaultName = "cn";

// The shipped table alone.
const std::vector<TonePlan> &shipped();
// Puts plans of the operator's own on top of the shipped table: a plan of a shipped name
// replaces that plan's tones it names (an empty signal keeps the shipped one), a new name
// adds a plan. Replaces what was installed before.
void install(const std::vector<TonePlan> &operatorPlans);

} // namespace TonePlans
