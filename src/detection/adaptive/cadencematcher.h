#pragma once

#include "detection/toneplans.h"

#include <vector>

// Matches the on/off rhythm of the tone bursts heard so far, and the frequency they were
// measured at, against the ring-back, busy and congestion tones of one or more tone plans,
// with the tolerance real exchanges need (their clocks drift by up to 10 %, their oscillators
// by a few percent) and slack for where the frame edges fall.
class CadenceMatcher
{
public:
    enum class Match { None, Ring, Busy, Congestion };

    struct Burst
    {
        int startMs;
        int endMs;
        double hz = 0;     // where the burst's energy was centred; 0: not measured
        bool dual = false; // measured as two separate tones
    };

    void setPlans(const std::vector<const TonePlan *> &plans);
    bool hasPlans() const { return !m_plans.empty(); }
    void clear()
    {
        m_bursts.clear();
        m_ringOffMs = 0;
        m_busyPauseMs = 0;
    }
    void addBurst(int startMs, int endMs, double hz = 0, bool dual = false);
    const std::vector<Burst> &bursts() const { return m_bursts; }

    // Called when a burst has just ended: busy and congestion need on, off, on, and no
    // ring-back of the plans that fits the same bursts just as well.
    Match matchOnBurstEnd() const;
    // True when the last bursts (on, off, on) could be the start of one of the plans'
    // ring-back tones, so that a busy tone must not be concluded from them yet.
    bool ringMayFollow() const;
    // True when the last bursts are one whole cycle of a plan's ring-back and the start of the
    // next: ringing, even where its pause was too short to tell it while the line was quiet.
    bool ringCycleSeen() const;
    // Called while the line is quiet after the last burst: ring-back needs its on part(s)
    // followed by a pause longer than any busy tone's.
    Match matchInPause(int nowMs);
    // The longest pause of a busy or congestion tone whose on time and frequency fit the last
    // burst, in ms (0 when none does): ringing cannot be told before the pause outlasts it.
    int busyPauseMs() const { return m_busyPauseMs; }
    // The longest pause of the ring cadence last matched, in ms (0 before any).
    int ringOffMs() const { return m_ringOffMs; }

    // True when observed is within tolerance of expected (12 %, plus frame slack).
    static bool near(int observedMs, int expectedMs);
    // True when a burst measured at hz (0: not measured) can be this tone.
    static bool nearFrequency(double hz, bool dual, const ToneDefinition &tone);
    // Pause that tells ringing from busy: longer than every busy or congestion pause.
    static constexpr int ringPauseMs = 1000;
    // A burst no longer than a busy tone's may be one of a busy tone the table lacks, whose
    // pauses run to a second (1 s on, 1 s off) and 10 % more where the exchange drifts: the
    // pause after it tells ringing only once it has outlasted that.
    static constexpr int longestBusyOnMs = 1100;
    static constexpr int offTableBusyPauseMs = longestBusyOnMs + 100;

private:
    // A plan's signal as matching reads it, worked out once: it is asked every frame of a pause,
    // for every plan of the table.
    struct Cadence
    {
        ToneDefinition tone;
        std::vector<int> onOff;
    };
    struct PlanCadences
    {
        Cadence ring, busy, congestion;
    };

    bool fits(const Cadence &signal, int steps, bool endsInLongPause) const;
    int longestBusyPauseMs() const;

    std::vector<PlanCadences> m_plans;
    int m_busyPauseMs = 0; // busyPauseMs() for the last burst
    std::vector<Burst> m_bursts;
    mutable int m_ringOffMs = 0;
};
