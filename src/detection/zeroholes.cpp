/*
 * Follows runs of exact zeros through followZeros(). A run becomes a candidate when its length
 * fits a lost packet and sound came within edgeSamples before it. It becomes a hole when sound
 * returns within edgeSamples after it.
 */
#include "detection/zeroholes.h"

void ZeroHoles::followZeros(int value)
{
    const bool zero = value == 0;
    if (zero) {
        if (m_runStart < 0)
            m_runStart = m_index;
    } else if (m_runStart >= 0) {
        const qint64 length = m_index - m_runStart;
        if (length >= shortestHole && length <= longestHole && m_runStart - m_lastSound <= edgeSamples) {
            m_candidateStart = m_runStart;
            m_candidateEnd = m_index;
        }
        m_runStart = -1;
    }
    if (std::abs(value) >= soundPeak) {
        if (m_candidateStart >= 0 && m_index - m_candidateEnd <= edgeSamples) {
            m_holeStart = m_lastStart = m_candidateStart;
            m_holeEnd = m_lastEnd = m_candidateEnd;
            m_candidateStart = -1;
        }
        m_lastSound = m_index;
    }
    // Sound that does not come back in time drops the candidate.
    if (m_candidateStart >= 0 && m_index - m_candidateEnd > edgeSamples)
        m_candidateStart = -1;
    ++m_index;
}
