#include "detection/adaptive/cadenceshape.h"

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
    for (size_t i = first; i < bursts.size(); ++i) {
        const CadenceMatcher::Burst &b = bursts[i];
        if (b.endMs - b.startMs > longestBusyPartMs || std::abs(b.hz - hz) > hz * 0.04 + 10)
            return false;
        if (i + 1 < bursts.size() && bursts[i + 1].startMs - b.endMs > longestBusyPartMs)
            return false;
    }
    return true;
}

bool looksLikeRing(const std::vector<CadenceMatcher::Burst> &bursts, int nowMs)
{
    if (bursts.empty())
        return false;
    const CadenceMatcher::Burst &last = bursts.back();
    return last.endMs - last.startMs >= 200 && nowMs - last.endMs >= ringPauseMs;
}

} // namespace CadenceShape
