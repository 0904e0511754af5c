#include "detection/adaptive/cadenceshape.h"

#include <algorithm>
#include <cmath>

namespace CadenceShape {

namespace {

// The last `needed` bursts repeat a busy tone's cadence: four show two on/off pairs (uneven
// congestion keeps two), three only one.
bool lastBurstsRepeat(const std::vector<CadenceMatcher::Burst> &bursts, size_t needed)
{
    if (bursts.size() < needed)
        return false;
    const size_t first = bursts.size() - needed;
    double hz = 0;
    for (size_t i = first; i < bursts.size(); ++i)
        hz += bursts[i].hz / double(needed);
    // An exchange's tone repeats its cadence; the notes of a tune come and go as they please.
    const auto alike = [](int a, int b) { return std::abs(a - b) <= std::max(a, b) / 5 + 40; };
    const auto on = [&](size_t i) { return bursts[i].endMs - bursts[i].startMs; };
    const auto off = [&](size_t i) { return bursts[i + 1].startMs - bursts[i].endMs; };
    const size_t pairs = needed < 4 ? 1 : 2;
    for (size_t i = first; i < bursts.size(); ++i) {
        const CadenceMatcher::Burst &b = bursts[i];
        if (on(i) > longestBusyPartMs || std::abs(b.hz - hz) > hz * 0.04 + 10)
            return false;
        if (i + 1 < bursts.size() && off(i) > longestBusyPartMs)
            return false;
        if (i >= first + pairs && !alike(on(i), on(i - pairs)))
            return false;
        if (i >= first + pairs && i + 1 < bursts.size() && !alike(off(i), off(i - pairs)))
            return false;
    }
    return true;
}

} // namespace

bool looksBusy(const std::vector<CadenceMatcher::Burst> &bursts, bool afterRing)
{
    if (lastBurstsRepeat(bursts, 4))
        return true;
    if (!afterRing || !lastBurstsRepeat(bursts, 3))
        return false;
    // Lost packets cut a ring-back's burst into pieces as short and close as busy's: three bursts
    // after ring-back are busy only where they outlast every burst of the ring before them.
    const size_t first = bursts.size() - 3;
    int ringOnMs = 0;
    for (size_t i = 0; i < first; ++i)
        ringOnMs = std::max(ringOnMs, bursts[i].endMs - bursts[i].startMs);
    return bursts.back().endMs - bursts[first].startMs > ringOnMs + ringOnMs * 12 / 100 + 50;
}

bool mayBeDoubleRing(const std::vector<CadenceMatcher::Burst> &bursts)
{
    // The parts of double rings: bursts of 0.25 to 0.6 s, at most 0.5 s apart (drift included).
    constexpr int shortestPartMs = 200, longestPartMs = 650, longestGapMs = 550;
    if (bursts.size() < 2)
        return false;
    const CadenceMatcher::Burst &a = bursts[bursts.size() - 2], &b = bursts.back();
    const int onA = a.endMs - a.startMs, onB = b.endMs - b.startMs, gap = b.startMs - a.endMs;
    const auto within = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
    if (!within(onA, shortestPartMs, longestPartMs) || !within(onB, shortestPartMs, longestPartMs)
        || gap > longestGapMs)
        return false;
    if (bursts.size() < 3)
        return true;
    // A burst before them at about the same pause makes them a run, and so does a short pause
    // before them when the one before that matches this one (uneven congestion repeats two
    // pairs): a double ring pauses long between its pairs.
    const CadenceMatcher::Burst &before = bursts[bursts.size() - 3];
    const int previousGap = a.startMs - before.endMs;
    if (CadenceMatcher::near(previousGap, gap))
        return false;
    if (bursts.size() < 4 || previousGap > longestBusyPartMs)
        return true;
    const CadenceMatcher::Burst &first = bursts[bursts.size() - 4];
    return !CadenceMatcher::near(before.startMs - first.endMs, gap);
}

bool looksLikeRing(const std::vector<CadenceMatcher::Burst> &bursts, int nowMs)
{
    if (bursts.empty())
        return false;
    const CadenceMatcher::Burst &last = bursts.back();
    return last.endMs - last.startMs >= 200 && nowMs - last.endMs >= ringPauseMs;
}

} // namespace CadenceShape
