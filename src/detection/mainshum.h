#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

// Mains hum picked up on the way in comes with the odd harmonics a transformer adds. The
// high-pass under the voice band takes its fundamental away, but at 60 Hz mains the fifth
// harmonic, 300 Hz, lies in the band: steady as a tone at the line's floor, it held every pause
// open, and a callee's "Hello?" and the quiet after it became one long announcement.
//
// The hum shows itself below the voice band, where no voice, tone or codec puts anything that
// holds: a line at exactly 50 or 60 Hz, the other mains frequency well under it. Once found, its
// third and fifth harmonics are taken away by subtraction, not by a notch: a notch narrow enough
// to spare a voice rings at its frequency for a tenth of a second whenever a tone stops, a tone
// of its own after every burst. The harmonics hold a fixed phase against the fundamental, which
// nothing else on the line disturbs, so each is learned once, as a share of the fundamental,
// from the line's quietest stretches, and then follows the fundamental wherever the mains drifts.
// The seventh and ninth harmonics (350 and 450 Hz at 50 Hz mains, 420 Hz at 60) are tones' own
// frequencies and stay.
class MainsHum
{
public:
    static constexpr double rate = 8000;
    static constexpr double presentDb = -70;      // its 5th harmonic, 14 dB or more under it, matters
    static constexpr double overOtherDb = 10;     // a line, not low rumble spread over both
    static constexpr int watchBlockSamples = 160; // judged every 20 ms
    static constexpr int heldBlocks = 10;         // for 200 ms, twice the measure's settling
    static constexpr int watchSamples = 3 * 8000; // hum is the line's from its start
    static constexpr int learnBlockSamples = 400; // 20 Hz apart: a 400 Hz tone leaks nothing in
    static constexpr double jumpDb = 3;           // the line's level jumped from one block to the next
    static constexpr int settleBlocks = 5;        // 250 ms: the fundamental's measure has settled

    void reset() { *this = MainsHum(); }

    // The mains frequency found on the line, 0 while none is.
    int mainsHz() const { return m_mainsHz; }
    // Whether its harmonics are taken away yet: they are, once learned from a quiet stretch.
    bool takingAway() const { return m_takingAway; }

    // One sample in (full scale 1); the same, less the hum's harmonics once the hum is found.
    double filter(double x)
    {
        // A DC offset would leak into the measures: away with it first.
        if (m_samples++ == 0)
            m_prevX = x;
        const double ac = withoutOffset(x, m_prevX, m_prevAc);
        if (m_mainsHz == 0) {
            if (m_samples <= watchSamples)
                watch(ac);
            return x;
        }
        m_fundamental().add(ac);
        double hum = 0;
        for (Harmonic &h : m_harmonics) {
            const std::complex<double> reference = h.lock * h.oscillator;
            h.oscillator *= h.turn;
            hum += (h.applied * reference).real();
            h.reference = reference;
        }
        learn(ac - hum);
        return x - hum;
    }

    // A block of samples (full scale 32768), as filter() takes them one by one. While the hum
    // is watched for, the offset's filter and both measures run in registers between the
    // watch's judgements; once the watch ended without hum, the line passes as it is.
    void filterBlock(const int *in, double *out, int n)
    {
        int i = 0;
        while (i < n && m_mainsHz == 0 && m_samples < watchSamples) {
            const int upTo = std::min(n, i + watchBlockSamples - m_samples % watchBlockSamples);
            if (m_samples == 0)
                m_prevX = in[i] / 32768.0;
            double prevX = m_prevX, prevAc = m_prevAc;
            Line fifty = m_fifty, sixty = m_sixty;
            for (int k = i; k < upTo; ++k) {
                const double x = in[k] / 32768.0;
                const double ac = withoutOffset(x, prevX, prevAc);
                out[k] = x;
                fifty.add(ac);
                sixty.add(ac);
            }
            m_prevX = prevX;
            m_prevAc = prevAc;
            m_fifty = fifty;
            m_sixty = sixty;
            m_samples += upTo - i;
            i = upTo;
            if (m_samples % watchBlockSamples == 0)
                judgeWatch();
        }
        if (m_mainsHz == 0 && m_samples >= watchSamples) {
            // Nothing reads the offset's filter again: it served the watch alone.
            for (; i < n; ++i)
                out[i] = in[i] / 32768.0;
            return;
        }
        for (; i < n; ++i)
            out[i] = filter(in[i] / 32768.0);
    }

private:
    // One step of a one-pole high-pass at a few hertz, the sample and output before in its state.
    static double withoutOffset(double x, double &prevX, double &prevAc)
    {
        const double ac = x - prevX + 0.995 * prevAc;
        prevX = x;
        prevAc = ac;
        return ac;
    }

    // The component at one frequency, through two smoothing stages of 50 ms each: a tone of the
    // voice band leaks into it 80 dB down, and no loud burst turns the phase the harmonics follow.
    struct Line
    {
        std::complex<double> turn;
        std::complex<double> phasor {1, 0};
        std::complex<double> once {0, 0};
        std::complex<double> sum {0, 0}; // half the component's amplitude, at its phase

        explicit Line(double hz)
            : turn(std::polar(1.0, -2 * M_PI * hz / rate))
        {}
        void add(double x)
        {
            once += decay * (x * phasor - once);
            sum += decay * (once - sum);
            phasor *= turn;
        }
        double powerDb() const { return 10 * std::log10(power() + 1e-20); }
        double power() const { return 2 * std::norm(sum); } // mean square: amplitude 2 |sum|
        double amplitude() const { return 2 * std::abs(sum); }
        static constexpr double decay = 1.0 / 400;
    };

    // One harmonic: share times the fundamental's phase raised to the harmonic's order is what
    // the line holds of it.
    struct Harmonic
    {
        int order = 0;
        std::complex<double> turn {1, 0};
        std::complex<double> oscillator {1, 0};
        std::complex<double> lock {1, 0}; // the fundamental's phase, to the harmonic's order
        std::complex<double> reference {1, 0};
        std::complex<double> share {0, 0};    // learned
        std::complex<double> applied {0, 0};  // taken away: the share, once it is no louder than the hum
        std::complex<double> measured {0, 0}; // in the block being learned from
    };

    Line &m_fundamental() { return m_mainsHz == 50 ? m_fifty : m_sixty; }

    void watch(double ac)
    {
        m_fifty.add(ac);
        m_sixty.add(ac);
        if (m_samples % watchBlockSamples == 0)
            judgeWatch();
    }

    // Every watchBlockSamples: whether one mains frequency has stood out long enough.
    void judgeWatch()
    {
        // Renormalised now and then, the phasors keep their length over a long call.
        m_fifty.phasor /= std::abs(m_fifty.phasor);
        m_sixty.phasor /= std::abs(m_sixty.phasor);
        const double fifty = m_fifty.powerDb(), sixty = m_sixty.powerDb();
        const int hz = sixty >= presentDb && sixty >= fifty + overOtherDb ? 60
            : fifty >= presentDb && fifty >= sixty + overOtherDb          ? 50
                                                                          : 0;
        m_heldBlocks = hz != 0 && hz == m_candidateHz ? m_heldBlocks + 1 : (hz != 0 ? 1 : 0);
        m_candidateHz = hz;
        if (m_heldBlocks < heldBlocks)
            return;
        m_mainsHz = hz;
        const int orders[2] = {3, 5};
        for (size_t i = 0; i < m_harmonics.size(); ++i) {
            Harmonic &h = m_harmonics[i];
            h.order = orders[i];
            // In step with the fundamental's own measure, which turns at the nominal frequency.
            h.turn = std::polar(1.0, 2 * M_PI * h.order * hz / rate);
            h.oscillator = std::pow(std::conj(m_fundamental().phasor), h.order);
        }
        lockToFundamental(0);
    }

    // The fundamental's phase, read from its measure but for a while after the line's level
    // jumped: the start or the end of a loud sound (a plosive, a tone stopping short) leaks into
    // that measure until it settles. There the phase is carried on from before the jump at the
    // rate it turned at, off the nominal frequency.
    void lockToFundamental(double power)
    {
        Line &f = m_fundamental();
        f.phasor /= std::abs(f.phasor);
        const std::complex<double> measured = f.sum / (std::abs(f.sum) + 1e-30);
        const bool first = m_fundamentalAmplitude == 0;
        const bool jumped = m_lastPower > 0 && std::abs(10 * std::log10((power + 1e-20) / m_lastPower)) > jumpDb;
        m_lastPower = power;
        bool settled = false;
        if (first) {
            m_unit = m_oneBack = m_twoBack = measured;
            m_fundamentalAmplitude = f.amplitude();
        } else if (jumped) {
            // The measure may have moved already in the block the jump began in: what it said
            // there is forgotten.
            m_blocksSinceJump = 0;
            m_rate = m_rateBefore;
            m_unit = m_twoBack * m_rate * m_rate;
        } else if (++m_blocksSinceJump >= settleBlocks) {
            settled = true;
            m_rateBefore = m_rate;
            if (m_oneBackSettled) {
                const std::complex<double> turned = measured * std::conj(m_oneBack);
                m_rate = m_rate * 0.75 + turned * 0.25;
                m_rate /= std::abs(m_rate);
            }
            m_unit = measured;
            m_fundamentalAmplitude = f.amplitude();
        } else {
            m_unit *= m_rate;
        }
        m_twoBack = m_oneBack;
        m_oneBack = m_unit;
        m_oneBackSettled = settled;
        for (Harmonic &h : m_harmonics) {
            h.lock = std::pow(m_unit, h.order);
            h.oscillator /= std::abs(h.oscillator);
            // No harmonic is louder than the hum it comes from: one learned that loud holds a
            // voice that opened the line, and waits for a quieter stretch.
            h.applied = std::abs(h.share) <= m_fundamentalAmplitude ? h.share : 0.0;
            m_takingAway = m_takingAway || h.applied != 0.0;
        }
    }

    // What the line holds of each harmonic, Hann-weighted so a tone next to it leaks nothing in;
    // learned only from the quietest blocks, where the line holds the hum and its noise.
    void learn(double residue)
    {
        static const std::array<double, learnBlockSamples> hann = [] {
            std::array<double, learnBlockSamples> w {};
            for (int i = 0; i < learnBlockSamples; ++i)
                w[size_t(i)] = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / learnBlockSamples);
            return w;
        }();
        const double w = hann[size_t(m_learnFill)];
        for (Harmonic &h : m_harmonics)
            h.measured += w * residue * std::conj(h.reference);
        m_weights += w;
        m_blockPower += residue * residue;
        if (++m_learnFill < learnBlockSamples)
            return;
        const double power = m_blockPower / learnBlockSamples;
        // Quieter than the fundamental alone, the block lost what the line held (zeros in place
        // of a packet): nothing to learn from.
        const bool whole = power >= m_fundamental().power() / 2;
        const bool quiet = whole && (m_quietestPower < 0 || power <= 2 * m_quietestPower);
        if (quiet) {
            const bool quietest = m_quietestPower < 0 || power < m_quietestPower;
            for (Harmonic &h : m_harmonics) {
                const std::complex<double> held = h.applied + 2.0 * h.measured / m_weights;
                h.share = quietest ? held : h.share + 0.5 * (held - h.share);
            }
            if (quietest)
                m_quietestPower = power;
        }
        for (Harmonic &h : m_harmonics)
            h.measured = 0;
        m_weights = 0;
        m_blockPower = 0;
        m_learnFill = 0;
        lockToFundamental(power);
    }

    int m_samples = 0;
    double m_prevX = 0, m_prevAc = 0;
    Line m_fifty {50}, m_sixty {60};
    int m_candidateHz = 0;
    int m_heldBlocks = 0;
    int m_mainsHz = 0;
    bool m_takingAway = false;
    std::array<Harmonic, 2> m_harmonics {};
    int m_learnFill = 0;
    double m_weights = 0;
    double m_blockPower = 0;
    double m_quietestPower = -1;
    double m_fundamentalAmplitude = 0;
    int m_blocksSinceJump = settleBlocks;
    double m_lastPower = 0;
    std::complex<double> m_unit {1, 0};    // the fundamental's phase the harmonics follow
    std::complex<double> m_oneBack {1, 0}; // that phase a block before, and two
    std::complex<double> m_twoBack {1, 0};
    bool m_oneBackSettled = false;            // measured then, not carried on
    std::complex<double> m_rate {1, 0};       // how far the fundamental turns in a block, off its nominal frequency
    std::complex<double> m_rateBefore {1, 0}; // before the last block's measure
};
