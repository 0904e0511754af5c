#include "detection/adaptive/cadenceshape.h"

#include <algorithm>
#include <cmath>

namespace CadenceShape {

bool looksBusy(const std::vector<CadenceMatcher::Burst> &bursts)
{
    constexpr size_t needed = 4;
    if (bursts.size() < needed)
        return false;
    const size_t first = bursts.size() - needed;
    double hz = 0;
    for (size_t i = first; i < bursts.size(); ++i)
        hz += bursts[i].hz / needed;
    // An exchange's tone repeats its cadence, one on/off pair or two of them (uneven congestion);
    // the notes of a tune come and go as they please.
    const auto alike = [](int a, int b) { return std::abs(a - b) <= std::max(a, b) / 5 + 40; };
    const auto on = [&](size_t i) { return bursts[i].endMs - bursts[i].startMs; };
    const auto off = [&](size_t i) { return bursts[i + 1].startMs - bursts[i].endMs; };
    for (size_t i = first; i < bursts.size(); ++i) {
        const CadenceMatcher::Burst &b = bursts[i];
        if (b.endMs - b.startMs > longestBusyPartMs || std::abs(b.hz - hz) > hz * 0.04 + 10)
            return false;
        if (i + 1 < bursts.size() && bursts[i + 1].startMs - b.endMs > longestBusyPartMs)
            return false;
        if (i >= first + 2 && !alike(on(i), on(i - 2)))
            return false;
        if (i >= first + 2 && i + 1 < bursts.size() && !alike(off(i), off(i - 2)))
            return false;
    }
    return true;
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
