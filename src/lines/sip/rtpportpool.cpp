/*
 * Hands each call one even port of a range, with a held flag per port and a start index that moves
 * past each port taken.
 */
#include "lines/sip/rtpportpool.h"

// An odd first is rounded up: 16385 starts the range at 16386; a last below that leaves no ports
// at all.
RtpPortPool::RtpPortPool(quint16 first, quint16 last)
    : m_first(quint16(first + (first % 2)))
{
    if (last >= m_first)
        m_held.assign(size_t((last - m_first) / 2 + 1), false);
}

std::optional<quint16> RtpPortPool::take(const std::function<bool(quint16)> &bind)
{
    for (size_t tried = 0; tried < m_held.size(); ++tried) {
        const size_t i = (m_next + tried) % m_held.size();
        if (m_held[i])
            continue;
        const auto port = quint16(m_first + 2 * i);
        if (!bind(port))
            continue;
        m_held[i] = true;
        ++m_heldCount;
        m_next = (i + 1) % m_held.size();
        return port;
    }
    return std::nullopt;
}

void RtpPortPool::release(quint16 port)
{
    if (port < m_first || (port - m_first) % 2 != 0)
        return;
    const size_t i = size_t((port - m_first) / 2);
    if (i < m_held.size() && m_held[i]) {
        m_held[i] = false;
        --m_heldCount;
    }
}
