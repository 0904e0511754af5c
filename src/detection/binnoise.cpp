/*
 * Keeps a noise power estimate per bin: learn() folds each frame into it and standOutDb() scores a
 * frame against it, both for float or double spans.
 */
#include "detection/binnoise.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double learnRate = 0.1;
constexpr double driftPerFrame = 1.002; // about 0.4 dB a second at 20 ms frames
constexpr int bootFrames = 5;           // the first frames teach it at once, averaged
} // namespace

void BinNoise::reset()
{
    m_power.clear();
    m_frames = 0;
}

template<typename T> double BinNoise::standOutDb(std::span<const T> power) const
{
    double ratio = 0;
    for (size_t k = 0; k < power.size(); ++k)
        ratio += power[k] / std::max(k < m_power.size() ? m_power[k] : 0.0, m_minPower);
    // The mean ratio is floored at 1e-3, so the result never drops below -30 dB; an empty span
    // gives that floor.
    return 10 * std::log10(std::max(ratio / double(std::max<size_t>(power.size(), 1)), 1e-3));
}

template<typename T> void BinNoise::learn(std::span<const T> power, bool noiseLike)
{
    if (m_power.size() != power.size())
        m_power.assign(power.size(), 0);
    m_frames += noiseLike;
    // For the first five noise-like frames the rate is 1/frames, so the estimate is their plain
    // mean: the third moves n a third of the way.
    const double rate = m_frames <= bootFrames ? 1.0 / std::max(m_frames, 1) : learnRate;
    for (size_t k = 0; k < power.size(); ++k) {
        double &n = m_power[k];
        n = noiseLike ? n + rate * (power[k] - n) : n * driftPerFrame;
    }
}

template double BinNoise::standOutDb<float>(std::span<const float>) const;
template double BinNoise::standOutDb<double>(std::span<const double>) const;
template void BinNoise::learn<float>(std::span<const float>, bool);
template void BinNoise::learn<double>(std::span<const double>, bool);
