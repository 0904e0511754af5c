#include "detection/adaptive/adaptiveframes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int fftSize = 256;
constexpr int firstBin = 10; // 312 Hz: below it the line carries hum, not speech or tones
constexpr int lastBin = 110; // 3437 Hz
constexpr int floorBlockFrames = 25;
constexpr int floorBlocks = 12;      // 6 s of memory
constexpr double activeMarginDb = 9; // noise frames scatter a few dB around their mean
constexpr double silentDb = -60;     // nothing below this is line activity
constexpr double noiseLikeDb = 3;
// Power per bin of a -70 dBFS white hiss through the window: a digitally silent line is not
// taken as a noise per frequency bin that everything stands out from.
constexpr double noiseBinMin = 1e-7 * fftSize * 0.375;
constexpr double noiseLearnRate = 0.1;
constexpr double noiseDriftPerFrame = 1.002; // about 0.4 dB/s, so a line that gets noisier is followed
constexpr int noiseBootFrames = 5;
constexpr int noiseReadyFrames = 10;
constexpr double voiceStartDb = 3;

void fft(std::vector<std::complex<float>> &a)
{
    const int n = int(a.size());
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        const float angle = float(-2 * M_PI / len);
        const std::complex<float> step(std::cos(angle), std::sin(angle));
        for (int i = 0; i < n; i += len) {
            std::complex<float> w(1);
            for (int k = 0; k < len / 2; ++k) {
                const std::complex<float> u = a[i + k];
                const std::complex<float> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

const std::array<float, fftSize> &hann()
{
    static const std::array<float, fftSize> window = [] {
        std::array<float, fftSize> w {};
        for (int i = 0; i < fftSize; ++i)
            w[i] = float(0.5 - 0.5 * std::cos(2 * M_PI * i / (fftSize - 1)));
        return w;
    }();
    return window;
}

} // namespace

void FrameAnalyzer::setTones(const std::vector<ToneDefinition> &tones)
{
    m_tones = tones;
}

void FrameAnalyzer::reset()
{
    m_history.fill(0);
    m_fill = 0;
    m_prevBinPower.clear();
    m_noiseBinPower.clear();
    m_noiseFrames = 0;
    m_recentVoiceDb.fill(0);
    m_frameCount = 0;
    m_blockMins.clear();
    m_blockMin = 100;
    m_blockFrames = 0;
    m_frame = LineFrame();
}

bool FrameAnalyzer::push(int sample)
{
    m_current[m_fill++] = float(sample) / 32768.0f;
    if (m_fill < frameSamples)
        return false;
    m_fill = 0;
    std::copy(m_history.begin() + frameSamples, m_history.end(), m_history.begin());
    std::copy(m_current.begin(), m_current.end(), m_history.end() - frameSamples);
    analyse();
    return true;
}

double FrameAnalyzer::goertzelShare(const float *x, int n, double energy, const double *freqs, int count)
{
    if (energy <= 0)
        return 0;
    double total = 0;
    for (int f = 0; f < count; ++f) {
        const double coeff = 2 * std::cos(2 * M_PI * freqs[f] / 8000.0);
        double s1 = 0, s2 = 0;
        for (int i = 0; i < n; ++i) {
            const double s0 = x[i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        total += 2 * power / (n * energy);
    }
    return total;
}

void FrameAnalyzer::analyse()
{
    double energy = 0;
    for (float v : m_current)
        energy += double(v) * v;
    const double meanSquare = energy / frameSamples;
    m_frame.energyDb = meanSquare > 1e-10 ? 10 * std::log10(meanSquare) : -100;

    m_frame.toneRatio = 0;
    for (const ToneDefinition &tone : m_tones) {
        const double freqs[2] = {tone.freq1, tone.freq2};
        const double share = goertzelShare(m_current.data(), frameSamples, energy, freqs, tone.freq2 > 0 ? 2 : 1);
        m_frame.toneRatio = std::max(m_frame.toneRatio, share);
    }
    static constexpr double sit[3] = {950, 1400, 1800};
    m_frame.sitRatio = 0;
    m_frame.sitIndex = -1;
    for (int i = 0; i < 3; ++i) {
        const double share = goertzelShare(m_current.data(), frameSamples, energy, &sit[i], 1);
        if (share > m_frame.sitRatio) {
            m_frame.sitRatio = share;
            m_frame.sitIndex = i;
        }
    }
    trackFloor(m_frame.energyDb);
    measureBinPower();
    trackBinNoise();
    // A voice just above loud noise: the level barely moves, but over 60 ms the frequency content
    // stands out from the noise's own more than noise ever does.
    m_recentVoiceDb[m_frameCount++ % m_recentVoiceDb.size()] = m_frame.voiceDb;
    double recent = 0;
    for (double v : m_recentVoiceDb)
        recent += v;
    recent /= double(m_recentVoiceDb.size());
    const bool voice = m_noiseFrames >= noiseReadyFrames && recent > voiceStartDb;
    m_frame.active = m_frame.energyDb > silentDb && (m_frame.energyDb > m_frame.floorDb + activeMarginDb || voice);
    m_frame.similarity = binSimilarity();
}

void FrameAnalyzer::trackBinNoise()
{
    if (m_noiseBinPower.empty())
        m_noiseBinPower.assign(m_binPower.size(), 0);
    double ratio = 0;
    for (size_t k = 0; k < m_binPower.size(); ++k)
        ratio += m_binPower[k] / std::max(m_noiseBinPower[k], noiseBinMin);
    m_frame.voiceDb = 10 * std::log10(std::max(ratio / double(m_binPower.size()), 1e-3));
    // Learn from frames at the floor that do not stand out from what is known already: the
    // floor climbs onto held music, its frequency content must not. The first frames teach it anyway.
    const bool noiseLike = m_frame.energyDb < m_frame.floorDb + noiseLikeDb
        && (m_noiseFrames < noiseBootFrames || m_frame.voiceDb < noiseLikeDb);
    m_noiseFrames += noiseLike;
    for (size_t k = 0; k < m_binPower.size(); ++k) {
        double &n = m_noiseBinPower[k];
        const double rate = m_noiseFrames <= noiseBootFrames ? 1.0 / m_noiseFrames : noiseLearnRate;
        n = noiseLike ? n + rate * (m_binPower[k] - n) : n * noiseDriftPerFrame;
    }
}

void FrameAnalyzer::trackFloor(double energyDb)
{
    m_blockMin = std::min(m_blockMin, energyDb);
    if (++m_blockFrames == floorBlockFrames) {
        m_blockMins.push_back(m_blockMin);
        if (int(m_blockMins.size()) > floorBlocks)
            m_blockMins.erase(m_blockMins.begin());
        m_blockMin = 100;
        m_blockFrames = 0;
    }
    double floor = m_blockMin;
    for (double m : m_blockMins)
        floor = std::min(floor, m);
    m_frame.floorDb = floor;
}

void FrameAnalyzer::measureBinPower()
{
    std::vector<std::complex<float>> buf(fftSize);
    const auto &w = hann();
    for (int i = 0; i < fftSize; ++i)
        buf[i] = m_history[i] * w[i];
    fft(buf);
    m_binPower.resize(lastBin - firstBin);
    for (int k = firstBin; k < lastBin; ++k)
        m_binPower[size_t(k - firstBin)] = std::norm(buf[k]);
}

double FrameAnalyzer::binSimilarity()
{
    std::vector<float> magnitude(m_binPower.size());
    for (size_t k = 0; k < magnitude.size(); ++k)
        magnitude[k] = std::sqrt(m_binPower[k]);
    double similarity = 0;
    if (!m_prevBinPower.empty()) {
        double dot = 0, a = 0, b = 0;
        for (size_t k = 0; k < magnitude.size(); ++k) {
            dot += double(magnitude[k]) * m_prevBinPower[k];
            a += double(magnitude[k]) * magnitude[k];
            b += double(m_prevBinPower[k]) * m_prevBinPower[k];
        }
        similarity = (a > 0 && b > 0) ? dot / std::sqrt(a * b) : 0;
    }
    m_prevBinPower = std::move(magnitude);
    return similarity;
}
