#pragma once

#include <QByteArray>

// The voice data stream between host and modem carries control codes shielded by DLE (0x10):
// DLE DLE is one data byte 0x10, DLE followed by anything else is an event or a command.
namespace Dle {
constexpr char DLE = 0x10;
constexpr char ETX = 0x03;
constexpr char CAN = 0x18;

// Doubles every DLE so the bytes can travel as voice data.
QByteArray shield(const QByteArray &data);
} // namespace Dle

// Byte-at-a-time decoder of a DLE-shielded stream; a DLE split from its partner across two
// reads is kept until the partner arrives.
class DleDecoder
{
public:
    enum Kind { None, Data, Code };
    struct Result
    {
        Kind kind = None;
        char byte = 0; // the data byte, or the character after the DLE
    };

    Result feed(char byte);
    void reset() { m_afterDle = false; }
    bool pendingDle() const { return m_afterDle; }

private:
    bool m_afterDle = false;
};

namespace Dle {
// A DLE followed by code, e.g. pair(ETX) ends a stream.
inline QByteArray pair(char code)
{
    return QByteArray(1, DLE) + code;
}
// The form some chipsets need: DLE DLE DLE code.
inline QByteArray tripled(char code)
{
    return QByteArray(3, DLE) + code;
}
} // namespace Dle
