/*
 * Shields outgoing voice data by doubling DLE and decodes incoming bytes one at a time; e.g. DLE
 * DLE gives data 0x10, and DLE ETX gives the code ETX.
 */
#include "lines/modem/dlecodec.h"

QByteArray Dle::shield(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 64 + 4);
    for (char c : data) {
        out.append(c);
        if (c == DLE)
            out.append(c);
    }
    return out;
}

DleDecoder::Result DleDecoder::feed(char byte)
{
    if (m_afterDle) {
        m_afterDle = false;
        if (byte == Dle::DLE)
            return {Data, byte};
        return {Code, byte};
    }
    if (byte == Dle::DLE) {
        m_afterDle = true;
        // A lone DLE gives kind None until its partner arrives.
        return {};
    }
    return {Data, byte};
}
