#pragma once

#include <cstdint>

// G.711, the one codec of the program: the SIP line's RTP audio and a modem's mu-law samples.
// On top of librem's tables. The one fix: -32768 has no positive twin in 16 bits, so it is
// clamped before the magnitude is taken.
namespace G711 {

enum PayloadType : uint8_t { pcmu = 0, pcma = 8 };

uint8_t encodeMuLaw(int16_t sample);
uint8_t encodeALaw(int16_t sample);
int16_t decodeMuLaw(uint8_t code);
int16_t decodeALaw(uint8_t code);

inline uint8_t encode(PayloadType pt, int16_t s)
{
    return pt == pcma ? encodeALaw(s) : encodeMuLaw(s);
}
inline int16_t decode(PayloadType pt, uint8_t c)
{
    return pt == pcma ? decodeALaw(c) : decodeMuLaw(c);
}

} // namespace G711
