#include "detection/classic/segmenter.h"

void Segmenter::closeWindow()
{
    if (m_windowPeak > m_swingThreshold)
        closeLoudWindow();
    else
        closeQuietWindow();
    const Segment &c = m_table.current();
    if (!c.silent && c.length > 60)
        m_gateHit = true;
}

void Segmenter::closeLoudWindow()
{
    Segment &c = m_table.current();
    if (!c.silent) {
        c.grow(2);
        return;
    }
    if (c.length > 9) {
        m_table.append(Segment {0, 2, false});
        return;
    }
    // A gap of a few milliseconds inside a tone belongs to the tone.
    const int n = m_table.count();
    if (n > 1 && !m_table.at(n - 1).silent) {
        m_table.mergeCurrentIntoPrevious();
        m_lastClassifiedIndex = m_table.count() - 1;
    }
    Segment &merged = m_table.current();
    merged.grow(2);
    merged.silent = false;
}

void Segmenter::closeQuietWindow()
{
    Segment &c = m_table.current();
    if (!c.silent) {
        if (c.length != 0)
            c.frequency = frequencyOf(c);
        if (c.frequency >= 20 && c.length > 19) {
            m_table.append(Segment {0, 2, true});
        } else {
            // Too short or too slow to be a tone: it is part of the silence around it.
            const int n = m_table.count();
            if (n > 1 && m_table.at(n - 1).silent) {
                m_table.mergeCurrentIntoPrevious();
                m_lastClassifiedIndex = m_table.count() - 1;
            }
            Segment &merged = m_table.current();
            merged.grow(2);
            merged.frequency = 0;
            merged.silent = true;
        }
    } else {
        c.grow(2);
    }
    if (m_table.current().length > 16)
        m_crossings = 0;
}
