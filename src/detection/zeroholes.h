#pragma once

#include "detection/digitalsilence.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>

// Where the codec idles at an exact zero (u-law, or a line without one), the zeros a jitter
// buffer puts in place of a lost packet look like the line falling quiet, and DigitalSilence
// cannot tell them. Their length and edges can: a lost packet cuts the sound off mid-cycle and
// the sound is back within the 80 ms a jitter buffer fills, where the shortest pause of any
// tone cadence lasts 150 ms (135 ms drifted 10 %). Such a run of zeros, with sound straight on
// either side of it, is a hole punched in what the line played. (A gap that short inside a
// word, taken for one, only holds the word together.)
class ZeroHoles
{
public:
    static constexpr int soundPeak = 104;  // -50 dBFS: a tone or a voice, not a codec's idle or a fading tail
    static constexpr int edgeSamples = 16; // the sound reaches within 2 ms of the zeros on either side
    static constexpr int shortestHole = DigitalSilence::lostSamples;
    static constexpr int longestHole = DigitalSilence::lostPacketFrames * 160 + 2 * edgeSamples;

    // One sample as the line delivered it.
    void sample(int value)
    {
        // Most samples: sound or the line's noise, with no run of zeros going on or just over.
        // Kept apart from the rest, this path touches only what it changes: called for every
        // sample, it is a tenth of the detector's time otherwise.
        if (value != 0 && m_runStart < 0 && m_candidateStart < 0) {
            if (std::abs(value) >= soundPeak)
                m_lastSound = m_index;
            ++m_index;
            return;
        }
        followZeros(value);
    }

    // Whether what the last samples held may yet turn out a hole: zeros right after sound, not
    // yet too long for one, or just over and the sound not back yet. What was heard meanwhile
    // is best judged once that is known.
    bool pending() const
    {
        const bool runMayBeHole
            = m_runStart >= 0 && m_runStart - m_lastSound <= edgeSamples && m_index - m_runStart <= longestHole;
        return runMayBeHole || m_candidateStart >= 0;
    }

    // The hole found since the last call, as samples [first, end) counted from the first fed;
    // false when none.
    bool takeHole(qint64 *first, qint64 *end)
    {
        if (m_holeStart < 0)
            return false;
        *first = m_holeStart;
        *end = m_holeEnd;
        m_holeStart = -1;
        return true;
    }

    // Whether the last hole found took what the line held over samples [start, end): as much of
    // them as a packet lost in part on a line with noise.
    bool cutInto(qint64 start, qint64 end) const
    {
        return std::min(m_lastEnd, end) - std::max(m_lastStart, start) >= DigitalSilence::lostSamples;
    }

    void reset() { *this = ZeroHoles(); }

private:
    void followZeros(int value);

    qint64 m_index = 0;
    qint64 m_lastSound = -1000;                        // the last sample loud enough to be sound
    qint64 m_runStart = -1;                            // the first zero of the run going on
    qint64 m_candidateStart = -1, m_candidateEnd = -1; // a run over, waiting for the sound after it
    qint64 m_holeStart = -1, m_holeEnd = -1;           // found, not yet taken
    qint64 m_lastStart = -1, m_lastEnd = -1;
};
