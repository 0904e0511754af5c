#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

// The even ports of a range, handed to calls one each for their RTP socket. The search goes on
// from where the last one was found, so a port just freed is the last to be taken again: late
// packets meant for an ended call do not land in the next one.
class RtpPortPool
{
public:
    RtpPortPool(quint16 first, quint16 last);

    // The next port not held by a call for which bind(port) succeeds (another program may hold
    // it); empty when every port of the range is held or refused.
    std::optional<quint16> take(const std::function<bool(quint16)> &bind);
    void release(quint16 port);
    int held() const { return m_heldCount; }
    int size() const { return int(m_held.size()); }

private:
    quint16 m_first = 0;
    std::vector<bool> m_held; // by (port - first) / 2
    size_t m_next = 0;
    int m_heldCount = 0;
};
