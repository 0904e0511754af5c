#pragma once

#include <QString>

#include <cmath>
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

    // Blocks as the line delivers them: a leading comma and a comma after every value.
    static QString blockText(const std::vector<int> &samples, size_t from, size_t count)
    {
        QString text;
        text.reserve(int(count * 7 + 1));
        text += QLatin1Char(',');
        for (size_t i = from; i < from + count && i < samples.size(); ++i) {
            text += QString::number(samples[i]);
            text += QLatin1Char(',');
        }
        return text;
    }

    std::vector<int> samples;

private:
    long m_phase = 0;
};
