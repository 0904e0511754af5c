#include "detection/adaptive/adaptiveframes.h"

#include "detection/offset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int fftSize = 256;
constexpr int firstBin = 10; // 312 Hz: below it the line carries hum, not speech or tones
constexpr int lastBin = 110; // 3437 Hz
// Levels count from here: a voice's pitch still, but not the mains hum and rumble beneath it.
constexpr int levelFirstBin = 7; // 219 Hz
constexpr double binHz = 8000.0 / fftSize;
// Call-progress tones lie between 300 and 1000 Hz; a peak is looked for where its lobe fits.
constexpr int toneFirstBin = 9; // 281 Hz
constexpr int toneLastBin = 34; // 1062 Hz
constexpr int sitFirstBin = 27; // 844 Hz
constexpr int sitLastBin = 60;  // 1875 Hz
constexpr int floorBlockFrames = 25;
constexpr int floorBlocks = 12;              // 6 s of memory
constexpr double floorRiseDbPerFrame = 0.02; // 1 dB a second
constexpr double activeMarginDb = 9;         // noise frames scatter a few dB around their mean
constexpr double silentDb = -60;             // nothing below this is line activity
constexpr double noiseLikeDb = 3;
constexpr int noiseBootFrames = 5;
constexpr int noiseReadyFrames = 10;
constexpr double voiceStartDb = 3;
constexpr double lineToneBelowDb = 20;
constexpr double hissFlatness = 0.3;

// A 256-point FFT of real samples, as a 128-point complex FFT of the even and odd samples
// and one pass that splits the two: tables made once, nothing allocated per frame. From the
// third stage on, four butterflies run side by side: each lane does what one butterfly does
// alone, in the same order, so the spectrum is the same to the last bit.
class RealFft
{
public:
    static constexpr int n = fftSize;
    static constexpr int half = n / 2;

    RealFft()
    {
        for (int i = 0; i < half; ++i) {
            int r = 0;
            for (int b = 1, v = i; b < half; b <<= 1, v >>= 1)
                r = (r << 1) | (v & 1);
            m_reverse[size_t(i)] = r;
        }
        std::array<float, half> cos {}, sin {};
        for (int k = 0; k < half; ++k) {
            cos[size_t(k)] = float(std::cos(2 * M_PI * k / half));
            sin[size_t(k)] = float(-std::sin(2 * M_PI * k / half));
            m_splitCos[size_t(k)] = float(std::cos(2 * M_PI * k / n));
            m_splitSin[size_t(k)] = float(-std::sin(2 * M_PI * k / n));
        }
        // The twiddles of the stage that joins halves of len/2, side by side from index len/2.
        for (int len = 2; len <= half; len <<= 1) {
            for (int k = 0; k < len / 2; ++k) {
                m_stageCos[size_t(len / 2 + k)] = cos[size_t(k * (half / len))];
                m_stageSin[size_t(len / 2 + k)] = sin[size_t(k * (half / len))];
            }
        }
    }

    // Power of bins 0..n/2 of x (n samples).
    void power(const float *x, float *out) const
    {
        std::array<float, half> re, im;
        for (int i = 0; i < half; ++i) {
            const int r = m_reverse[size_t(i)];
            re[size_t(r)] = x[2 * i];
            im[size_t(r)] = x[2 * i + 1];
        }
        int len = 2;
        for (; len < 2 * lanes; len <<= 1) {
            for (int i = 0; i < half; i += len) {
                for (int k = 0; k < len / 2; ++k)
                    butterfly(re.data(), im.data(), i + k, len / 2, m_stageCos[size_t(len / 2 + k)],
                        m_stageSin[size_t(len / 2 + k)]);
            }
        }
        for (; len <= half; len <<= 1) {
            for (int i = 0; i < half; i += len) {
                for (int k = 0; k < len / 2; k += lanes)
                    butterfly(re.data(), im.data(), i + k, len / 2, get<Lanes>(&m_stageCos[size_t(len / 2 + k)]),
                        get<Lanes>(&m_stageSin[size_t(len / 2 + k)]));
            }
        }
        out[0] = (re[0] + im[0]) * (re[0] + im[0]);
        out[half] = (re[0] - im[0]) * (re[0] - im[0]);
        for (int k = 1; k < half; ++k) {
            const size_t a = size_t(k), b = size_t(half - k);
            // Even part E = (Z[k] + conj Z[N-k]) / 2, odd part O = (Z[k] - conj Z[N-k]) / 2i.
            const float er = 0.5f * (re[a] + re[b]), ei = 0.5f * (im[a] - im[b]);
            const float or_ = 0.5f * (im[a] + im[b]), oi = -0.5f * (re[a] - re[b]);
            const float wr = m_splitCos[a], wi = m_splitSin[a];
            const float xr = er + or_ * wr - oi * wi;
            const float xi = ei + or_ * wi + oi * wr;
            out[k] = xr * xr + xi * xi;
        }
    }

private:
    static constexpr int lanes = 4;
    using Lanes = float __attribute__((vector_size(lanes * sizeof(float))));

    // One float or four side by side, read and written where they lie.
    template<typename T> static T get(const float *p)
    {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    template<typename T> static void put(float *p, T v) { std::memcpy(p, &v, sizeof v); }

    // Joins re/im[a] with re/im[a + apart]: one butterfly, or four side by side.
    template<typename T> static void butterfly(float *re, float *im, int a, int apart, T wr, T wi)
    {
        const int b = a + apart;
        const T reb = get<T>(re + b), imb = get<T>(im + b), rea = get<T>(re + a), ima = get<T>(im + a);
        const T vr = reb * wr - imb * wi;
        const T vi = reb * wi + imb * wr;
        put(re + b, rea - vr);
        put(im + b, ima - vi);
        put(re + a, rea + vr);
        put(im + a, ima + vi);
    }

    std::array<int, half> m_reverse {};
    std::array<float, half> m_stageCos {}, m_stageSin {}, m_splitCos {}, m_splitSin {};
};

const RealFft &realFft()
{
    static const RealFft f;
    return f;
}

// The narrow-band tone in bins [from, to]: its strongest peak with the bins either side that
// a Hann window spreads one tone over, and a second peak of the same kind when there is one.
struct BandTone
{
    double energy = 0;
    double centreBin = 0;
    bool dual = false;
    double third = 0; // energy of the strongest peak besides: chords and voices have one
};

// withThird: whether to measure the strongest peak besides, as well (a scan of the whole band).
BandTone findTone(const float *p, int from, int to, bool allowSecond, bool withThird)
{
    constexpr int lobe = 2;
    constexpr int lastSearched = 110;
    // The first peak takes a bin more each side: two tones too close to resolve (440 + 480 Hz)
    // beat within the window and spread a little wider than one.
    constexpr int firstWidth = lobe + 1;
    BandTone t;
    int k1 = -1, k2 = -1;
    // The bins the peaks took: within firstWidth of the first, within lobe of the second.
    const auto taken = [&](int k) {
        return (k1 >= 0 && std::abs(k - k1) <= firstWidth) || (k2 >= 0 && std::abs(k - k2) <= lobe);
    };
    double weighted = 0;
    // Takes the bins around centre no peak took before; returns the centre of those bins.
    const auto take = [&](int centre, int width) {
        double energy = 0, at = 0;
        for (int k = std::max(0, centre - width); k <= std::min(128, centre + width); ++k) {
            if (taken(k))
                continue;
            energy += p[k];
            at += double(k) * p[k];
        }
        t.energy += energy;
        weighted += at;
        return energy > 0 ? at / energy : double(centre);
    };
    // The first of the strongest bins no peak took.
    const auto strongest = [&](int lo, int hi) {
        int best = -1;
        float bestPower = 0;
        for (int k = lo; k <= hi; ++k) {
            if ((best < 0 || p[k] > bestPower) && !taken(k)) {
                best = k;
                bestPower = p[k];
            }
        }
        return best;
    };
    const int first = strongest(from, to);
    int second = -1;
    if (allowSecond) {
        // A second tone stands as a peak of its own, not a slope of the first.
        for (int k = from; k <= to; ++k) {
            if (std::abs(k - first) >= 2 && p[k] >= p[k - 1] && p[k] >= p[k + 1] && p[k] > 0.1f * p[first]
                && (second < 0 || p[k] > p[second]))
                second = k;
        }
    }
    const double centre1 = take(first, firstWidth);
    k1 = first;
    double centre2 = centre1;
    if (second >= 0) {
        centre2 = take(second, lobe);
        k2 = second;
        t.dual = std::abs(second - first) > lobe + 1;
    }
    // Two separate tones are measured at the middle of their two peaks: the line's codec moves
    // their levels against each other from frame to frame, and weighting by level would move the
    // middle with them, so a steady pair of tones would seem to glide like a voice.
    t.centreBin = t.dual ? (centre1 + centre2) / 2 : (t.energy > 0 ? weighted / t.energy : 0);
    if (!withThird)
        return t;
    // What stands out besides: chords and voices have more peaks, a line's noise has none.
    const int k3 = strongest(from, lastSearched);
    for (int k = std::max(0, k3 - 1); k3 >= 0 && k <= k3 + 1; ++k)
        t.third += taken(k) ? 0 : p[k];
    return t;
}

} // namespace

namespace {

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

double hannPower()
{
    static const double sum = [] {
        double s = 0;
        for (float w : hann())
            s += double(w) * w;
        return s;
    }();
    return sum;
}

} // namespace

void FrameAnalyzer::setTones(const std::vector<ToneDefinition> &tones)
{
    m_tones = tones;
}

void FrameAnalyzer::reset()
{
    m_digitalSilence.reset();
    m_humFilter.reset();
    m_mainsHum.reset();
    m_humTakenAway = false;
    m_heardPower = 0;
    m_history.fill(0);
    m_fill = 0;
    m_prevBinPower.clear();
    m_binNoise.reset();
    m_recentVoiceDb.fill(0);
    m_frameCount = 0;
    m_hissArrival.reset();
    m_blockMins.clear();
    m_blockMin = 100;
    m_recentLevelCount = 0;
    m_blockFrames = 0;
    m_loudestDb = -100;
    m_frame = LineFrame();
}

void FrameAnalyzer::completeFrame()
{
    m_digitalSilence.samples(m_raw.data(), frameSamples);
    m_mainsHum.filterBlock(m_raw.data(), m_line.data(), frameSamples);
    std::copy(m_line.begin(), m_line.end(), m_current.begin());
    m_heardPower = m_humFilter.powerOf(m_line.data(), frameSamples);
    std::copy(m_history.begin() + frameSamples, m_history.end(), m_history.begin());
    std::copy(m_current.begin(), m_current.end(), m_history.end() - frameSamples);
    m_frame.lost = m_frameCount > 0 && m_digitalSilence.frameLost(m_frame.floorDb);
    m_frame.humTakenAway = m_mainsHum.takingAway() && !m_humTakenAway;
    m_humTakenAway = m_mainsHum.takingAway();
    analyse();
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
    // The frame's level without the hum and rumble under the voice band (and a DC offset).
    const double energy = m_heardPower;
    const double meanSquare = energy / frameSamples;
    m_frame.energyDb = meanSquare > 1e-10 ? 10 * std::log10(meanSquare) : -100;

    measureBinPower();
    double voiceBand = 0;
    for (int k = levelFirstBin; k < lastBin; ++k)
        voiceBand += m_spectrum[size_t(k)];
    // Parseval over the one-sided FFT of a Hann-windowed frame gives the mean square.
    const double bandSquare = 2 * voiceBand / (fftSize * hannPower());
    m_frame.bandDb = bandSquare > 1e-10 ? 10 * std::log10(bandSquare) : -100;
    double bandEnergy = 0;
    for (int k = toneFirstBin - 2; k <= lastBin; ++k)
        bandEnergy += m_spectrum[size_t(k)];
    if (m_tones.empty()) {
        measureTone(bandEnergy);
    } else {
        m_frame.toneRatio = 0;
        for (const ToneDefinition &tone : m_tones) {
            const double freqs[2] = {tone.freq1, tone.freq2};
            const double share = goertzelShare(m_current.data(), frameSamples, energy, freqs, tone.freq2 > 0 ? 2 : 1);
            m_frame.toneRatio = std::clamp(share, m_frame.toneRatio, 1.0);
        }
    }
    measureInformationTone(bandEnergy);
    trackFloor(m_frame.bandDb);
    trackBinNoise();
    // A voice just above loud noise: the level barely moves, but over 60 ms the frequency content
    // stands out from the noise's own more than noise ever does.
    m_recentVoiceDb[m_frameCount++ % m_recentVoiceDb.size()] = m_frame.voiceDb;
    double recent = 0;
    for (double v : m_recentVoiceDb)
        recent += v;
    recent /= double(m_recentVoiceDb.size());
    const bool voice = m_binNoise.framesLearned() >= noiseReadyFrames && recent > voiceStartDb;
    m_frame.active = m_frame.energyDb > silentDb && (m_frame.bandDb > m_frame.floorDb + activeMarginDb || voice);
    m_frame.similarity = binSimilarity();
    watchForHiss();
}

// How evenly the frame's power spreads over the band: the geometric mean of the bins' power
// over their mean, near 0.56 for white noise (a periodogram's bins scatter) and far lower for a
// voice, whose harmonics and formants rise tens of dB over the bins between them.
double FrameAnalyzer::flatness() const
{
    double logSum = 0, sum = 0;
    for (float p : m_binPower) {
        logSum += std::log(double(p) + 1e-20);
        sum += p;
    }
    const double n = double(m_binPower.size());
    return sum > 0 ? std::exp(logSum / n) / (sum / n) : 0;
}

void FrameAnalyzer::watchForHiss()
{
    m_frame.noiseCameUp = false;
    if (m_frame.lost || m_hissArrival.done())
        return;
    const bool allZeros = std::all_of(m_current.begin(), m_current.end(), [](float v) { return v == 0; });
    // In noise a frame's share in one narrow band strays well over half at times; a tone's
    // stays near all of it.
    const bool hissLike = m_frame.toneRatio < 0.8 && m_frame.similarity < 0.9
        && HissArrival::longestZeroRun(m_current) < HissArrival::zeroRunSamples && flatness() >= hissFlatness;
    const std::optional<double> hiss = m_hissArrival.frame(m_frame.bandDb, allZeros, hissLike, m_frame.floorDb);
    if (!hiss)
        return;
    // The floor starts over at the hiss, and so does what the line's noise holds bin by bin.
    m_recentLevels.fill(*hiss);
    m_recentLevelCount = std::max<int>(m_recentLevelCount, int(m_recentLevels.size()));
    m_blockMins.clear();
    m_blockMin = *hiss;
    m_blockFrames = 0;
    m_frame.floorDb = *hiss;
    m_frame.noiseCameUp = true;
    m_binNoise.reset();
}

void FrameAnalyzer::trackBinNoise()
{
    m_frame.voiceDb = m_binNoise.standOutDb(std::span<const float>(m_binPower));
    // Learn from frames at the floor that do not stand out from what is known already: the
    // floor climbs onto held music, its frequency content must not. The first frames teach it anyway.
    // A tone is never the line's noise, not even in the first frames: a call that starts with
    // ring-back would otherwise take every pause after it for a voice.
    // Unless it sits at the floor far below the loudest the line has carried: a steady tone
    // there, under ring-back's pauses as under its bursts, is the line's own (a harmonic of mains
    // hum at 300 Hz), and taken for a voice it held every pause open.
    const bool atFloor = m_frame.bandDb < m_frame.floorDb + noiseLikeDb;
    m_frame.lineTone = atFloor && m_frame.bandDb < m_loudestDb - lineToneBelowDb;
    m_loudestDb = std::max(m_loudestDb, m_frame.bandDb);
    const bool noiseLike = atFloor && (m_binNoise.framesLearned() < noiseBootFrames || m_frame.voiceDb < noiseLikeDb)
        && (m_frame.toneRatio < 0.6 || m_frame.lineTone);
    if (!m_frame.lost)
        m_binNoise.learn(std::span<const float>(m_binPower), noiseLike);
}

void FrameAnalyzer::trackFloor(double energyDb)
{
    if (m_frame.lost)
        return;
    // The floor is the level of a quiet stretch, not of one frame: packets concealed by
    // repeating the one before, fading, dip up to four frames several dB under the line's
    // noise, and a floor taken there had all the noise after it stand out as sound. Until the
    // line has lasted that long, its first frames are all there is to go by.
    m_recentLevels[size_t(m_recentLevelCount++ % m_recentLevels.size())] = energyDb;
    const bool filled = m_recentLevelCount >= int(m_recentLevels.size());
    const double level = filled ? *std::max_element(m_recentLevels.begin(), m_recentLevels.end()) : energyDb;
    m_blockMin = std::min(m_blockMin, level);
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
    // The floor falls at once but climbs slowly: held music or a long recording fills every
    // frame for seconds, and the floor must not climb onto them and take them for quiet.
    if (m_frameCount > 0)
        floor = std::min(floor, m_frame.floorDb + floorRiseDbPerFrame);
    m_frame.floorDb = floor;
}

void FrameAnalyzer::measureBinPower()
{
    std::array<float, fftSize> x;
    const auto &w = hann();
    // The offset over the whole window: taken away frame by frame, it would leave a step.
    const float mean = float(offsetOf(m_history));
    for (int i = 0; i < fftSize; ++i)
        x[size_t(i)] = (m_history[size_t(i)] - mean) * w[size_t(i)];
    realFft().power(x.data(), m_spectrum.data());
    m_binPower.assign(m_spectrum.begin() + firstBin, m_spectrum.begin() + lastBin);
}

void FrameAnalyzer::measureTone(double bandEnergy)
{
    const BandTone t = findTone(m_spectrum.data(), toneFirstBin, toneLastBin, true, true);
    // A peak centred below the lowest call-progress tone is the slope of something under the
    // band, a harmonic of mains hum: steady as a tone, but none.
    const bool underBand = t.centreBin < toneFirstBin;
    m_frame.toneRatio = bandEnergy > 0 && !underBand ? std::min(1.0, t.energy / bandEnergy) : 0;
    m_frame.otherPeakRatio = bandEnergy > 0 ? t.third / bandEnergy : 0;
    m_frame.toneHz = t.centreBin * binHz;
    m_frame.toneDual = t.dual;
}

void FrameAnalyzer::measureInformationTone(double bandEnergy)
{
    // The three tones of the special information signal, each with the tolerance networks
    // keep (913.8 or 985.2 Hz, 1370.6 or 1428.5 Hz, 1776.7 Hz).
    static constexpr double bands[3][2] = {{880, 1010}, {1330, 1470}, {1740, 1830}};
    const BandTone t = findTone(m_spectrum.data(), sitFirstBin, sitLastBin, false, false);
    const double hz = t.centreBin * binHz;
    m_frame.sitIndex = -1;
    m_frame.sitRatio = 0;
    for (int i = 0; i < 3; ++i) {
        if (hz >= bands[i][0] && hz <= bands[i][1]) {
            m_frame.sitIndex = i;
            m_frame.sitRatio = bandEnergy > 0 ? std::min(1.0, t.energy / bandEnergy) : 0;
        }
    }
}

double FrameAnalyzer::binSimilarity()
{
    std::vector<float> &magnitude = m_magnitude;
    magnitude.resize(m_binPower.size());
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
    std::swap(m_prevBinPower, magnitude);
    return similarity;
}
