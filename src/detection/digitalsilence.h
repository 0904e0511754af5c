#pragma once

#include <algorithm>
#include <cstdlib>

// A line with noise on it never falls silent to the last bit: digital silence there is a packet
// lost on the way, its zeros put in its place. Taken for the line's noise, one lost packet
// dropped the noise floor to nothing at once, and all the noise after it stood out as sound.
// Digital silence that lasts longer than packets are lost in a row is the line's own, as it is
// on a line without noise from the start.
class DigitalSilence
{
public:
    // The least noise floor, in dB of full scale, that tells a line with noise on it: noise
    // 10 steps of the 16-bit scale strong is never exactly zero for long.
    static constexpr double noisyLineDb = -70;

    // A jitter buffer fills a lost packet with exact zeros; G.711's idle codes decode to 0 or
    // +-8, so only exact zeros are told apart from a quiet line.
    static constexpr int silentPeak = 0;
    static constexpr int lostPacketFrames = 4; // a jitter buffer conceals up to 80 ms with zeros

    // Packets seldom fall on the frame grid: a frame holding this many silent samples in a row
    // on a line with noise lost part of itself.
    static constexpr int lostSamples = 40;

    // A sample as the line delivered it, before any filtering.
    void sample(int value) { samples(&value, 1); }
    // A block of samples, as sample() takes them one by one.
    void samples(const int *values, int n)
    {
        int peak = m_peak, silentRun = m_silentRun, longestRun = m_longestRun;
        for (int i = 0; i < n; ++i) {
            const int magnitude = std::abs(values[i]);
            peak = std::max(peak, magnitude);
            silentRun = magnitude <= silentPeak ? silentRun + 1 : 0;
            longestRun = std::max(longestRun, silentRun);
        }
        m_peak = peak;
        m_silentRun = silentRun;
        m_longestRun = longestRun;
    }
    // A codec whose idle is never an exact zero (A-law decodes it to +-8, GSM to a faint hiss)
    // shows a lost packet on a line without noise just the same, once its quiet frames show that
    // idle: zeros there count as lost too. (u-law idles at an exact zero: no sign there.)
    static constexpr int idlePeak = 32;        // -60 dBFS: a frame this quiet is the codec's idle
    static constexpr int idleFramesShown = 10; // 200 ms of it

    // At the end of each frame, given the line's noise floor so far: true when the frame was
    // lost on the way, whole or in part, and teaches nothing of the line's noise.
    bool frameLost(double floorDb)
    {
        const bool silent = m_peak <= silentPeak;
        const bool cut = m_longestRun >= lostSamples;
        const bool idleAboveZero = m_idleFrames >= idleFramesShown && m_zeroFrames * 4 < m_idleFrames;
        const bool zerosTell = floorDb > noisyLineDb || idleAboveZero;
        // Zeros before anything came are no idle of the codec: the media was not flowing yet.
        m_mediaCame = m_mediaCame || !silent;
        if (silent && m_mediaCame)
            ++m_zeroFrames;
        else if (!silent && m_peak <= idlePeak && !cut)
            ++m_idleFrames;
        m_peak = 0;
        m_longestRun = m_silentRun;
        if (!silent) {
            m_run = 0;
            return cut && zerosTell;
        }
        return ++m_run <= lostPacketFrames && zerosTell;
    }
    void reset() { *this = DigitalSilence(); }

private:
    int m_peak = 0;
    int m_run = 0;        // whole frames of digital silence in a row
    int m_silentRun = 0;  // silent samples in a row
    int m_longestRun = 0; // the longest such run in the frame
    int m_idleFrames = 0; // frames of the codec's idle, not an exact zero
    int m_zeroFrames = 0; // frames of exact zeros, once the media came
    bool m_mediaCame = false; // a frame that was not all zeros came
};
