/*
 * Keeps the tone bursts seen so far and reads the last of them against each plan's ring-back, busy
 * and congestion cadences. setPlans turns plans into cadences and addBurst appends a burst; both
 * recompute the longest busy pause the last burst allows. matchOnBurstEnd is asked after a burst
 * ends and matchInPause while the line is quiet; both go through fits, which tries each on-time
 * phase of a cadence. fits also records the longest ring pause it matched in m_ringOffMs.
 */
#include "detection/adaptive/cadencematcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void CadenceMatcher::setPlans(const std::vector<const TonePlan *> &plans)
{
    const auto cadence = [](const ToneSignal &s) { return Cadence {s.tone(), s.onOff()}; };
    m_plans.clear();
    for (const TonePlan *plan : plans)
        m_plans.push_back({cadence(plan->ring), cadence(plan->busy), cadence(plan->congestion)});
    // The bound depends on the plans as well as the last burst, so it is recomputed here too.
    m_busyPauseMs = longestBusyPauseMs();
}

void CadenceMatcher::addBurst(int startMs, int endMs, double hz, bool dual)
{
    m_bursts.push_back({startMs, endMs, hz, dual});
    m_busyPauseMs = longestBusyPauseMs();
}

bool CadenceMatcher::near(int observedMs, int expectedMs)
{
    // Tolerance is 12% plus 50 ms: for an expected 500 ms, 500 * 12 / 100 + 50 = 110, so 390..610
    // ms fit.
    return std::abs(observedMs - expectedMs) <= expectedMs * 12 / 100 + 50;
}

bool CadenceMatcher::nearFrequency(double hz, bool dual, const ToneDefinition &tone)
{
    // A burst with no measured frequency fits any tone.
    if (hz <= 0)
        return true;
    // Two tones of equal level are measured between them; a modulated tone at its carrier.
    const double expected = tone.freq2 > 0 ? (tone.freq1 + tone.freq2) / 2 : tone.freq1;
    // Pairs closer than 120 Hz (440 + 480) beat and show as one peak, so a single peak still fits
    // them.
    const bool expectDual = tone.freq2 > 0 && std::abs(tone.freq2 - tone.freq1) > 120;
    if (dual && tone.freq2 <= 0)
        return false;
    if (expectDual && !dual)
        return false;
    // For 425 Hz the tolerance is 425 * 0.04 + 10 = 27 Hz.
    return std::abs(hz - expected) <= expected * 0.04 + 10;
}

// Whether the last bursts, read as on, off, on, ... (steps durations, ending with the last
// burst's on time), match the signal's cadence from one of its on times on, and when asked,
// whether the pause that follows there is a long one.
bool CadenceMatcher::fits(const Cadence &signal, int steps, bool endsInLongPause) const
{
    const std::vector<int> &cadence = signal.onOff;
    const int period = int(cadence.size());
    // Steps alternate on and off and end on an on time, so 3 steps read the last 2 bursts.
    const int bursts = (steps + 1) / 2;
    if (period < 2 || int(m_bursts.size()) < bursts)
        return false;
    const size_t first = m_bursts.size() - size_t(bursts);
    double hz = 0;
    bool dual = false;
    for (size_t i = first; i < m_bursts.size(); ++i) {
        // The frequency checked is the mean over the bursts read, and one dual burst marks them
        // all dual.
        hz += m_bursts[i].hz / bursts;
        dual = dual || m_bursts[i].dual;
    }
    if (!nearFrequency(hz, dual, signal.tone))
        return false;
    // Only even phases are tried, so the first step always lines up with an on time of the
    // cadence.
    for (int phase = 0; phase < period; phase += 2) {
        bool ok = true;
        for (int step = 0; step < steps && ok; ++step) {
            const Burst &b = m_bursts[first + size_t(step / 2)];
            const int observed
                = step % 2 == 0 ? b.endMs - b.startMs : m_bursts[first + size_t(step / 2) + 1].startMs - b.endMs;
            ok = near(observed, cadence[size_t((phase + step) % period)]);
        }
        if (ok && endsInLongPause) {
            const int pause = cadence[size_t((phase + steps) % period)];
            ok = pause >= ringPauseMs;
            // fits is const, so this member must be mutable; it keeps the largest long pause seen.
            if (ok)
                m_ringOffMs = std::max(m_ringOffMs, pause);
        }
        if (ok)
            return true;
    }
    return false;
}

CadenceMatcher::Match CadenceMatcher::matchOnBurstEnd() const
{
    Match found = Match::None;
    for (const PlanCadences &plan : m_plans) {
        // A ring-back of two short bursts looks like busy until its long pause comes.
        if (fits(plan.ring, 3, false))
            return Match::None;
        // Once one plan has given a match, later plans are checked only for ring-back.
        if (found == Match::None && fits(plan.busy, 3, false))
            found = Match::Busy;
        if (found == Match::None && !plan.congestion.onOff.empty() && fits(plan.congestion, 3, false))
            found = Match::Congestion;
    }
    return found;
}

bool CadenceMatcher::ringMayFollow() const
{
    for (const PlanCadences &plan : m_plans) {
        if (fits(plan.ring, 3, false))
            return true;
    }
    return false;
}

bool CadenceMatcher::ringCycleSeen() const
{
    for (const PlanCadences &plan : m_plans) {
        // A whole period plus one more on time: with on/off pairs of 400, 200, 400, 2000, that is
        // 5 steps over 3 bursts.
        if (fits(plan.ring, int(plan.ring.onOff.size()) + 1, false))
            return true;
    }
    return false;
}

int CadenceMatcher::longestBusyPauseMs() const
{
    if (m_bursts.empty())
        return 0;
    const Burst &last = m_bursts.back();
    int longest = 0;
    for (const PlanCadences &plan : m_plans) {
        for (const Cadence *signal : {&plan.busy, &plan.congestion}) {
            const std::vector<int> &cadence = signal->onOff;
            if (cadence.size() < 2 || !nearFrequency(last.hz, last.dual, signal->tone))
                continue;
            for (size_t i = 0; i + 1 < cadence.size(); i += 2) {
                if (near(last.endMs - last.startMs, cadence[i]))
                    longest = std::max(longest, cadence[i + 1] + cadence[i + 1] * 12 / 100 + 50);
            }
        }
    }
    return longest;
}

CadenceMatcher::Match CadenceMatcher::matchInPause(int nowMs)
{
    if (m_bursts.empty())
        return Match::None;
    const Burst &last = m_bursts.back();
    // A short last burst needs only the busy pause, a longer one the ring pause, and never less
    // than busyPauseMs().
    const int needed = last.endMs - last.startMs <= longestBusyOnMs ? offTableBusyPauseMs : ringPauseMs;
    if (nowMs - last.endMs < std::max(needed, busyPauseMs()))
        return Match::None;
    for (const PlanCadences &plan : m_plans) {
        const bool twoPart = plan.ring.onOff.size() >= 4;
        // Cadences of two bursts a cycle need both bursts and the short pause between them; one
        // burst suffices otherwise.
        if (fits(plan.ring, twoPart ? 3 : 1, true))
            return Match::Ring;
    }
    return Match::None;
}
