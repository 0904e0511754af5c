#pragma once

#include <span>
#include <vector>

// The line's own noise, frequency bin by frequency bin. A voice as soft as the noise hardly
// moves the level, but its harmonics stand out from the noise in the bins they fall in: the mean
// over the band of each bin's power against the noise's own tells a voice from noise where the
// level cannot.
class BinNoise
{
public:
    // minPower: the least noise a bin is taken to hold, so a digitally silent line is not a
    // noise everything stands out from.
    explicit BinNoise(double minPower) : m_minPower(minPower) { }

    void reset();
    // How far this frame's bins stand out from the noise: the mean of their power ratios, in dB.
    template<typename T> double standOutDb(std::span<const T> power) const;
    // Learn from a frame at the line's noise; any other frame lets the estimate drift up slowly,
    // so a line that gets noisier is followed.
    template<typename T> void learn(std::span<const T> power, bool noiseLike);
    // How many frames it learned from.
    int framesLearned() const { return m_frames; }

private:
    double m_minPower;
    std::vector<double> m_power; // per bin
    int m_frames = 0;
};

extern template double BinNoise::standOutDb<float>(std::span<const float>) const;
extern template double BinNoise::standOutDb<double>(std::span<const double>) const;
extern template void BinNoise::learn<float>(std::span<const float>, bool);
extern template void BinNoise::learn<double>(std::span<const double>, bool);
