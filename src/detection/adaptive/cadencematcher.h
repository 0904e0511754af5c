#pragma once

#include "detection/toneplans.h"

#include <vector>

// Matches the on/off rhythm of the tone bursts heard so far against the ring-back, busy and
// congestion cadences of one or more tone plans, with tolerance for clock drift and for where
// the frame edges fall.
class CadenceMatcher
{
public:
    enum class Match { None, Ring, Busy, Congestion };

    struct Burst
    {
        int startMs;
        int endMs;
    };

    void setPlans(std::vector<const TonePlan *> plans) { m_plans = std::move(plans); }
    void clear()
    {
        m_bursts.clear();
        m_ringOffMs = 0;
    }
    void addBurst(int startMs, int endMs) { m_bursts.push_back({startMs, endMs}); }
    const std::vector<Burst> &bursts() const { return m_bursts; }

    // Called when a burst has just ended: busy and congestion need on, off, on.
    Match matchOnBurstEnd() const;
    // Called while the line is quiet after the last burst: ring-back needs its on part(s)
    // followed by a pause longer than any busy tone's.
    Match matchInPause(int nowMs);
    // The longest pause of the ring cadence last matched, in ms (0 before any).
    int ringOffMs() const { return m_ringOffMs; }

    // True when observed is within tolerance of expected (15 %, plus frame slack).
    static bool near(int observedMs, int expectedMs);
    // Pause that tells ringing from busy: longer than every busy or congestion pause.
    static constexpr int ringPauseMs = 1000;

private:
    bool tailMatches(const Cadence &cadence, int steps) const;

    std::vector<const TonePlan *> m_plans;
    std::vector<Burst> m_bursts;
    int m_ringOffMs = 0;
};
