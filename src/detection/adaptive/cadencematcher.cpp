#include "detection/adaptive/cadencematcher.h"

#include <cstdlib>

bool CadenceMatcher::near(int observedMs, int expectedMs)
{
    return std::abs(observedMs - expectedMs) <= expectedMs * 15 / 100 + 40;
}

// Whether the last bursts, read as on, off, on, ... (steps durations, ending with the last
// burst's on time), match the start of the cadence.
bool CadenceMatcher::tailMatches(const Cadence &cadence, int steps) const
{
    const int bursts = (steps + 1) / 2;
    if (int(m_bursts.size()) < bursts)
        return false;
    const size_t first = m_bursts.size() - size_t(bursts);
    const int period = cadence[2] ? 4 : 2; // the pattern repeats
    for (int step = 0; step < steps; ++step) {
        const Burst &b = m_bursts[first + size_t(step / 2)];
        const int observed
            = step % 2 == 0 ? b.endMs - b.startMs : m_bursts[first + size_t(step / 2) + 1].startMs - b.endMs;
        const int expected = cadence[size_t(step % period)];
        if (expected == 0 || !near(observed, expected))
            return false;
    }
    return true;
}

CadenceMatcher::Match CadenceMatcher::matchOnBurstEnd() const
{
    for (const TonePlan *plan : m_plans) {
        if (tailMatches(plan->busy, 3))
            return Match::Busy;
        if (plan->congestion[0] && tailMatches(plan->congestion, 3))
            return Match::Congestion;
    }
    return Match::None;
}

CadenceMatcher::Match CadenceMatcher::matchInPause(int nowMs)
{
    if (m_bursts.empty() || nowMs - m_bursts.back().endMs < ringPauseMs)
        return Match::None;
    for (const TonePlan *plan : m_plans) {
        const bool twoPart = plan->ring[2] != 0;
        if (tailMatches(plan->ring, twoPart ? 3 : 1)) {
            m_ringOffMs = twoPart ? plan->ring[3] : plan->ring[1];
            return Match::Ring;
        }
    }
    return Match::None;
}
