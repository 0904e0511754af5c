/*
 * Thin wrappers over librem's G.711 routines: both encoders turn -32768 into -32767 first, while
 * the decoders pass codes straight through.
 */
#include "audio/g711.h"

#include <re.h>
#include <rem.h>

namespace {
int16_t clamped(int16_t s)
{
    return s == INT16_MIN ? int16_t(INT16_MIN + 1) : s;
}
} // namespace

uint8_t G711::encodeMuLaw(int16_t sample)
{
    return g711_pcm2ulaw(clamped(sample));
}

uint8_t G711::encodeALaw(int16_t sample)
{
    return g711_pcm2alaw(clamped(sample));
}

int16_t G711::decodeMuLaw(uint8_t code)
{
    return g711_ulaw2pcm(code);
}

int16_t G711::decodeALaw(uint8_t code)
{
    return g711_alaw2pcm(code);
}
