#pragma once

#include <QtGlobal>

#include <vector>

// One entry of the segment table: a stretch of signal or silence on the line.
struct Segment
{
    double frequency = 0; // hertz; 0 for silence
    qint16 length = 0;    // milliseconds, a multiple of 2, at most kMaxLength
    bool silent = false;

    static constexpr qint16 kMaxLength = 32766;
    // Lengths are 16-bit and stop growing at the cap, also when segments are joined.
    void grow(int ms) { length = qint16(qMin(int(kMaxLength), int(length) + ms)); }
};

// The alternating signal and silence segments of one call, indexed from 1; the last entry is
// the current segment. Indexes are 16-bit, so the table holds at most kMaxSegments entries.
class SegmentTable
{
public:
    static constexpr int kMaxSegments = 32767;

    SegmentTable() { reset(); }

    // Back to exactly one segment {0 Hz, 0 ms, signal}.
    void reset() { m_segments.assign(1, Segment {}); }
    int count() const { return int(m_segments.size()); }
    Segment &at(int index) { return m_segments[size_t(index - 1)]; }
    const Segment &at(int index) const { return m_segments[size_t(index - 1)]; }
    Segment &current() { return m_segments.back(); }
    const Segment &current() const { return m_segments.back(); }
    // False when the table is full; the table is then left as it is.
    bool append(const Segment &segment)
    {
        if (count() >= kMaxSegments)
            return false;
        m_segments.push_back(segment);
        return true;
    }
    // Adds the current segment's length to the one before it and drops the current one.
    void mergeCurrentIntoPrevious()
    {
        const qint16 length = current().length;
        m_segments.pop_back();
        current().grow(length);
    }
    // Keeps only the first segment.
    void truncateToFirst() { m_segments.resize(1); }

private:
    std::vector<Segment> m_segments;
};

// Turns samples into the segment table: 16-sample windows of 2 ms, loud when their peak
// amplitude is above the swing threshold, and zero crossings of the loud samples for the
// frequency of each signal segment.
class Segmenter
{
public:
    SegmentTable &table() { return m_table; }
    const SegmentTable &table() const { return m_table; }

    void ResetSegmentTable()
    {
        m_table.reset();
        m_lastClassifiedIndex = 1;
        m_gateHit = false;
    }

    void setSwingThreshold(qint16 threshold) { m_swingThreshold = threshold; }
    qint16 swingThreshold() const { return m_swingThreshold; }

    // Start of a block: the sign memory of the crossing count does not carry over.
    void startBlock() { m_lastLoud = 0; }

    // One sample with its amplitude: counts a crossing and feeds or closes the window.
    void feed(int sample, int amplitude)
    {
        if (amplitude > m_swingThreshold) {
            if ((m_lastLoud > 0 && sample < 0) || (m_lastLoud < 0 && sample > 0)) {
                if (m_crossings < 32767)
                    ++m_crossings;
            }
            m_lastLoud = sample;
        }
        if (m_windowCount < 16) {
            if (amplitude > m_windowPeak)
                m_windowPeak = qint16(amplitude);
        } else {
            closeWindow();
            m_windowPeak = 0;
            m_windowCount = 0;
        }
    }
    // The sample is done with: it counts towards the window.
    void countSample() { ++m_windowCount; }

    // The frequency estimate for the current segment if it is a signal (not for length 0).
    void refreshCurrent()
    {
        Segment &c = m_table.current();
        if (!c.silent && c.length != 0)
            c.frequency = frequencyOf(c);
    }

    qint16 crossings() const { return m_crossings; }
    void setCrossings(qint16 crossings) { m_crossings = crossings; }
    int lastClassifiedIndex() const { return m_lastClassifiedIndex; }
    void setLastClassifiedIndex(int index) { m_lastClassifiedIndex = index; }
    qint16 windowCount() const { return m_windowCount; }
    qint16 windowPeak() const { return m_windowPeak; }

    // True once a window close has left a signal longer than 60 ms in the table since the
    // last reset. Only the current segment changes when a window closes and the gate looks
    // after every sample, so this answers the gate's search without walking the table.
    bool gateHit() const { return m_gateHit; }

private:
    double frequencyOf(const Segment &s) const { return 500.0001 * m_crossings / s.length; }
    void closeWindow();
    void closeLoudWindow();
    void closeQuietWindow();

    SegmentTable m_table;
    int m_lastClassifiedIndex = 1;
    qint16 m_swingThreshold = 3500;
    qint16 m_crossings = 0;
    qint32 m_lastLoud = 0;
    qint16 m_windowPeak = 0;
    qint16 m_windowCount = 0;
    bool m_gateHit = false;
};
