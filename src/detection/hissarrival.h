#pragma once

#include "detection/digitalsilence.h"

#include <algorithm>
#include <array>
#include <optional>

// A line often comes up on a few packets of exact zeros before its media flows, and a noise
// floor that follows the quietest the line has been sinks to nothing with them. If the line then
// carries noise, that noise stands tens of dB over the floor for as long as the floor takes to
// climb (slowly, so it never climbs onto held music), and passes for a voice. A hiss shows
// itself: its level holds within a few dB from frame to frame while its spectrum moves, which
// neither a voice's rising syllable, nor a tone, nor a held note does. Once such a stretch is
// heard over a floor of digital silence, the floor is that hiss. A line that falls to exact zeros
// again after it came up, for longer than a lost packet's, idles at zero: its floor was right.
class HissArrival
{
public:
    static constexpr int frames = 5;         // 100 ms
    static constexpr double spreadDb = 3;    // GSM's noise scatters by 2 dB or so
    static constexpr double overFloorDb = 9; // and stands clear of the floor the zeros left
    // Nor does a hiss fall to exact zero for a millisecond, where a voice's soft start or a
    // fricative on a line that idles at zero does, its small samples rounded away.
    static constexpr int zeroRunSamples = 8;

    // The longest run of exact zeros among samples.
    template<typename Range> static int longestZeroRun(const Range &samples)
    {
        int run = 0, longest = 0;
        for (const auto v : samples) {
            run = v == 0 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    }

    // One frame the detector learns from: its level, whether it was all exact zeros, whether it
    // sounds like a hiss (no tone in it, its spectrum not held from the frame before) and the
    // floor as it stands. Gives the level the floor is to be set to, once.
    std::optional<double> frame(double levelDb, bool allZeros, bool hissLike, double floorDb)
    {
        switch (m_state) {
        case State::Start:
            if (allZeros)
                m_zerosFirst = true;
            else
                m_state = m_zerosFirst ? State::Watching : State::Done;
            if (m_state != State::Watching)
                return std::nullopt;
            break;
        case State::Watching:
            // A packet lost on the way leaves zeros too, but no longer than a jitter buffer fills.
            m_zeroFrames = allZeros ? m_zeroFrames + 1 : 0;
            if (m_zeroFrames > DigitalSilence::lostPacketFrames) {
                m_state = State::Done;
                return std::nullopt;
            }
            if (allZeros) {
                m_count = 0;
                return std::nullopt;
            }
            break;
        case State::Done:
            return std::nullopt;
        }
        if (!hissLike) {
            m_count = 0;
            return std::nullopt;
        }
        m_levels[size_t(m_count++ % frames)] = levelDb;
        if (m_count < frames)
            return std::nullopt;
        const auto [low, high] = std::minmax_element(m_levels.begin(), m_levels.end());
        if (*high - *low >= spreadDb || *low < floorDb + overFloorDb)
            return std::nullopt;
        m_state = State::Done;
        double sum = 0;
        for (double v : m_levels)
            sum += v;
        return sum / frames;
    }

    // Nothing more to watch for: the line carried something from its first frame, fell to zeros
    // again, or its hiss was found.
    bool done() const { return m_state == State::Done; }
    void reset() { *this = HissArrival(); }

private:
    enum class State { Start, Watching, Done };
    State m_state = State::Start;
    bool m_zerosFirst = false;
    int m_zeroFrames = 0; // whole frames of zeros in a row since the line came up
    std::array<double, frames> m_levels {};
    int m_count = 0;
};
