#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

// Counts how a call's incoming audio arrived: packets missing from the sequence, and packets
// later than lateMs behind the fastest one of their stream. Each SSRC is a stream of its own
// (a far end may switch streams at the answer).
class RtpReceiveCounter
{
public:
    static constexpr int lateMs = 60;

    void packet(uint32_t ssrc, uint16_t seq, uint32_t timestamp, uint64_t arrivalMs, int clockRate = 8000);

    quint64 received() const { return m_received; }
    quint64 lost() const { return m_lost; }
    quint64 late() const { return m_late; }

private:
    struct Stream
    {
        uint32_t ssrc = 0;
        uint16_t lastSeq = 0;
        uint32_t firstTimestamp = 0;
        int64_t fastestTransitMs = 0; // arrival minus media time, its smallest so far
    };
    std::vector<Stream> m_streams;
    quint64 m_received = 0;
    quint64 m_lost = 0;
    quint64 m_late = 0;
};
