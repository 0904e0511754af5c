#pragma once

#include "detection/adaptive/cadencematcher.h"

#include <vector>

// What a cadence is by its shape alone, for tones no plan of the table describes: a tone that
// keeps coming back after short pauses is busy or congestion; one that is followed by a long
// pause is ring-back. Only ever asked once the table had no answer.
namespace CadenceShape {

// Busy: the last four bursts of one frequency, each on and off time short. After ring-back, three
// alike do: a ring-back never changes its cadence, the exchange's next tone does.
bool looksBusy(const std::vector<CadenceMatcher::Burst> &bursts, bool afterRing = false);
// The last two bursts could be the pair of a double ring (two short bursts close together), and
// nothing before them says they are the run of a busy tone: no burst before them at the same pause.
bool mayBeDoubleRing(const std::vector<CadenceMatcher::Burst> &bursts);
// Ring-back: a burst of ring-back length, then a pause longer than any busy tone keeps.
bool looksLikeRing(const std::vector<CadenceMatcher::Burst> &bursts, int nowMs);

constexpr int longestBusyPartMs = CadenceMatcher::longestBusyOnMs;
constexpr int ringPauseMs = 1600;

} // namespace CadenceShape
