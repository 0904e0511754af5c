/*
 * Tallies received, lost and late RTP packets, keeping per SSRC the newest sequence number, first
 * timestamp and smallest transit; a stream's first packet only sets these.
 */
#include "lines/sip/rtpreceivecounter.h"

void RtpReceiveCounter::packet(uint32_t ssrc, uint16_t seq, uint32_t timestamp, uint64_t arrivalMs, int clockRate)
{
    ++m_received;
    Stream *stream = nullptr;
    for (Stream &s : m_streams)
        if (s.ssrc == ssrc)
            stream = &s;
    if (!stream) {
        m_streams.push_back({ssrc, seq, timestamp, int64_t(arrivalMs)});
        return;
    }
    // Modulo 65536: 65535 then 2 gives step 3, two lost.
    const auto step = int16_t(uint16_t(seq - stream->lastSeq));
    if (step > 1)
        m_lost += quint64(step - 1);
    if (step > 0)
        stream->lastSeq = seq;
    // A packet that arrives after being counted lost was late, not lost.
    else if (step < 0 && m_lost > 0)
        --m_lost;
    // Timestamp ticks since the stream began, in ms: 1600 ticks at 8000 Hz is 200.
    const int64_t mediaMs = int64_t(int32_t(timestamp - stream->firstTimestamp)) * 1000 / clockRate;
    const int64_t transit = int64_t(arrivalMs) - mediaMs;
    if (transit < stream->fastestTransitMs)
        stream->fastestTransitMs = transit;
    else if (transit - stream->fastestTransitMs > lateMs)
        ++m_late;
}
