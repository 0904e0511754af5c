#pragma once

#include "audio/audioblock.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Builds line audio for detector tests and benchmarks: 8000 samples a second.
class LineSynth
{
public:
    // A sine tone; with an amplitude well above the swing threshold every half period gives
    // one counted zero crossing, so the estimate comes out near hz.
    LineSynth &tone(double hz, int ms, int amplitude = 12000)
    {
        const int n = ms * 8;
        for (int i = 0; i < n; ++i, ++m_phase)
            samples.push_back(int(std::lround(amplitude * std::sin(2 * M_PI * hz * m_phase / 8000.0))));
        return *this;
    }
    LineSynth &silence(int ms, int noise = 0)
    {
        for (int i = 0; i < ms * 8; ++i)
            samples.push_back(noise ? ((i * 7919) % (2 * noise + 1)) - noise : 0);
        return *this;
    }
    // on/off cadence of one tone, repeated.
    LineSynth &cadence(double hz, int onMs, int offMs, int times)
    {
        for (int i = 0; i < times; ++i)
            tone(hz, onMs).silence(offMs);
        return *this;
    }
    int ms() const { return int(samples.size() / 8); }

    // Blocks as the line delivers them, written by the lines' own writer. The synthesised
    // values all fit in 16 bits.
    static QString blockText(const std::vector<int> &samples, size_t from, size_t count)
    {
        const size_t end = std::min(samples.size(), from + count);
        std::vector<int16_t> block;
        block.reserve(end > from ? end - from : 0);
        for (size_t i = from; i < end; ++i)
            block.push_back(int16_t(samples[i]));
        return writeAudioBlock(block);
    }

    std::vector<int> samples;

private:
    long m_phase = 0;
};
