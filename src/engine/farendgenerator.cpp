#include "engine/farendgenerator.h"

#include "engine/waveaudio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double twoPi = 2 * std::numbers::pi;
constexpr qint64 ms(double millis) { return qint64(millis * FarEndGenerator::rate / 1000.0); }

uint64_t mix(uint64_t x)
{
    // splitmix64: cheap, well spread, and the same on every platform
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Raised-cosine ramps at both ends keep tone edges from clicking.
double ramp(qint64 pos, qint64 len, qint64 rise, qint64 fall)
{
    if (pos < rise)
        return 0.5 - 0.5 * std::cos(std::numbers::pi * pos / rise);
    if (len - pos < fall)
        return 0.5 - 0.5 * std::cos(std::numbers::pi * (len - pos) / fall);
    return 1.0;
}

struct Vowel
{
    double f1, f2;
};
constexpr Vowel vowels[] = {{730, 1090}, {530, 1840}, {300, 2200}, {570, 840}, {440, 1020}};

// Melody notes and triads of a simple ring-back tune (hertz).
constexpr double melody[] = {698.5, 784.0, 880.0, 1046.5, 880.0, 784.0};
constexpr double chords[][3] = {{130.8, 164.8, 196.0}, {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}, {110.0, 130.8, 164.8}};

} // namespace

class FarEndGenerator::Random
{
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    double uniform() { return double(mix(m_state++) >> 11) / double(1ull << 53); }
    double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    int index(int n) { return std::min(n - 1, int(uniform() * n)); }

private:
    uint64_t m_state;
};

FarEndGenerator::FarEndGenerator(const QString &number)
{
    uint64_t hash = 1469598103934665603ull; // FNV-1a, stable across runs unlike qHash
    for (QChar c : number) {
        hash ^= c.unicode();
        hash *= 1099511628211ull;
    }
    m_seed = mix(hash);
    int digit = 8;
    for (auto it = number.crbegin(); it != number.crend(); ++it) {
        if (it->isDigit()) {
            digit = it->digitValue();
            break;
        }
    }

    Random rng(m_seed);
    qint64 at = ms(rng.between(200, 600)); // line noise before the exchange sends anything
    switch (digit) {
    case 4:
        addBusy(at, ms(60000));
        break;
    case 5:
        at = addSpeech(at, ms(12000), true, rng);
        addSpeech(at + ms(1000), ms(12000), true, rng);
        break;
    case 6:
        at = addMusic(at, ms(rng.between(7000, 12000)), rng);
        addSpeech(at + ms(rng.between(300, 600)), ms(4000), false, rng);
        break;
    case 7:
        at = addRings(at, 1 + rng.index(2), rng);
        addBusy(at, ms(30000));
        break;
    case 8:
        addRings(at, 720, rng); // an hour: longer than any call may wait
        break;
    default: // 0-3 and 9: ringing, then somebody picks up
        at = addRings(at, digit == 9 ? 2 : digit + 1, rng);
        // Pick up late in the last silence, after the ringing has plainly been heard.
        addSpeech(at - ms(rng.between(0, 800)), ms(4000), false, rng);
        if (digit == 9)
            m_key = '1';
        break;
    }
}

qint64 FarEndGenerator::addRings(qint64 at, int cycles, Random &rng)
{
    const double amp = rng.between(7500, 9500);
    for (int i = 0; i < cycles; ++i) {
        Piece p;
        p.kind = Piece::Tone;
        p.start = at;
        p.end = at + ms(1000);
        p.freqA = 450;
        p.amp = amp;
        m_pieces.push_back(p);
        at += ms(5000);
    }
    return at;
}

qint64 FarEndGenerator::addBusy(qint64 at, qint64 lengthSamples)
{
    // 0.5 s on, 0.5 s off: inside the busy range every exchange setting accepts.
    const qint64 end = at + lengthSamples;
    for (; at < end; at += ms(1000)) {
        Piece p;
        p.kind = Piece::Tone;
        p.start = at;
        p.end = at + ms(500);
        p.freqA = 450;
        p.amp = 8000;
        m_pieces.push_back(p);
    }
    return end;
}

qint64 FarEndGenerator::addSpeech(qint64 at, qint64 lengthSamples, bool announcer, Random &rng)
{
    const qint64 end = at + lengthSamples;
    if (!announcer) {
        // "Hello?" first, then a pause while they wait for an answer.
        at = addWord(at, 2, false, rng) + ms(rng.between(500, 900));
    }
    int wordsInPhrase = 0;
    while (at < end) {
        at = addWord(at, 1 + rng.index(3), announcer, rng);
        const bool phraseEnds = ++wordsInPhrase >= 3 + rng.index(3);
        if (phraseEnds)
            wordsInPhrase = 0;
        at += phraseEnds ? ms(rng.between(400, 750)) : ms(rng.between(120, 300));
    }
    return at;
}

qint64 FarEndGenerator::addWord(qint64 at, int syllables, bool announcer, Random &rng)
{
    // Announcers speak low and steady; people a bit higher and livelier. Either way the
    // pitch stays well below the ring-back band, as real voices do.
    const double basePitch = announcer ? 125 : 110 + 70 * double(mix(m_seed + 7) % 1000) / 1000.0;
    for (int i = 0; i < syllables; ++i) {
        const Vowel v = vowels[rng.index(int(std::size(vowels)))];
        Piece p;
        p.kind = Piece::Syllable;
        p.start = at;
        p.end = at + ms(rng.between(140, 380));
        p.freqA = basePitch * rng.between(0.9, 1.1);
        p.freqB = p.freqA * rng.between(announcer ? 0.92 : 0.85, announcer ? 1.05 : 1.2);
        p.amp = rng.between(9000, 15000);
        p.formant1 = v.f1;
        p.formant2 = v.f2;
        m_pieces.push_back(p);
        at = p.end + (i + 1 < syllables ? ms(rng.between(30, 70)) : 0);
    }
    return at;
}

qint64 FarEndGenerator::addMusic(qint64 at, qint64 lengthSamples, Random &rng)
{
    const qint64 end = at + lengthSamples;
    double phase = 0;
    int step = rng.index(int(std::size(melody)));
    for (int n = 0; at < end; ++n) {
        Piece p;
        p.kind = Piece::Note;
        p.start = at;
        p.end = std::min(end, at + ms(rng.between(250, 450)));
        p.freqA = melody[(step + n) % std::size(melody)];
        p.amp = 10000;
        p.phase0 = phase;
        std::copy_n(chords[(n / 4) % std::size(chords)], 3, p.chord);
        m_pieces.push_back(p);
        // Carry the phase so notes join without a gap that would sound like a pause.
        phase = std::fmod(phase + twoPi * p.freqA * double(p.end - p.start) / rate, twoPi);
        at = p.end;
    }
    return end;
}

double FarEndGenerator::pieceValue(const Piece &p, qint64 index) const
{
    const qint64 pos = index - p.start;
    const qint64 len = p.end - p.start;
    const double t = double(pos) / rate;
    switch (p.kind) {
    case Piece::Tone:
        return p.amp * ramp(pos, len, ms(5), ms(5)) * std::sin(twoPi * p.freqA * double(index) / rate);
    case Piece::Note: {
        // Melody on top keeps the line loud without a break; the chord sits underneath.
        const double env = 0.85 + 0.15 * std::exp(-t / 0.12);
        double v = p.amp * env * std::sin(p.phase0 + twoPi * p.freqA * t);
        for (double f : p.chord)
            v += 900 * std::sin(twoPi * f * double(index) / rate);
        return v;
    }
    case Piece::Syllable: {
        const double dur = double(len) / rate;
        const double phase = twoPi * (p.freqA * t + (p.freqB - p.freqA) * t * t / (2 * dur));
        const double pitch = p.freqA + (p.freqB - p.freqA) * t / dur;
        const double env = ramp(pos, len, ms(20), ms(35)) * (0.85 + 0.15 * std::sin(twoPi * 4 * t));
        // Harmonics k*phase by the Chebyshev recurrence: one sine and one cosine per sample
        // instead of one sine per harmonic.
        const double s1 = std::sin(phase), c1 = std::cos(phase);
        double prev = s1, cur = 2 * c1 * s1; // sin(1*phase), sin(2*phase)
        double next = 2 * c1 * cur - prev;   // sin(3*phase)
        double v = s1 + 0.3 * cur + 0.15 * next;
        prev = cur;
        cur = next;
        const HarmonicGains &gains = harmonicGains(p, pitch);
        for (int k = 4; k < 4 + gains.count; ++k) {
            next = 2 * c1 * cur - prev;
            prev = cur;
            cur = next;
            v += gains.gain[k - 4] * cur;
        }
        return p.amp * env * v / 1.25;
    }
    }
    return 0;
}

const FarEndGenerator::HarmonicGains &FarEndGenerator::harmonicGains(const Piece &p, double pitch) const
{
    // The pitch glides slowly, so the formant weights are worked out again only when it has
    // moved by a tenth of a hertz.
    if (m_gainsFor == &p && std::abs(m_gains.pitch - pitch) < 0.1)
        return m_gains;
    m_gainsFor = &p;
    m_gains.pitch = pitch;
    m_gains.count = 0;
    for (int k = 4; k * pitch < 3000 && m_gains.count < int(std::size(m_gains.gain)); ++k) {
        const double f = k * pitch;
        const double d1 = (f - p.formant1) / 150, d2 = (f - p.formant2) / 250;
        const double gain = 0.12 * std::exp(-d1 * d1) + 0.06 * std::exp(-d2 * d2);
        m_gains.gain[m_gains.count++] = gain > 0.002 ? gain : 0.0;
    }
    return m_gains;
}

double FarEndGenerator::noise(qint64 index) const
{
    const uint64_t r = mix(m_seed ^ (uint64_t(index) * 0x9E3779B97F4A7C15ull));
    const double a = double(r & 0xFFFF) / 65535.0, b = double((r >> 16) & 0xFFFF) / 65535.0;
    return (a + b - 1.0) * 150; // soft hiss, far below anything that counts as signal
}

int16_t FarEndGenerator::sample(qint64 index) const
{
    double v = noise(index);
    auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), index,
                               [](qint64 i, const Piece &p) { return i < p.start; });
    if (it != m_pieces.begin() && index < std::prev(it)->end)
        v += pieceValue(*std::prev(it), index);
    return int16_t(std::clamp(std::lround(v), -32768L, 32767L));
}

std::vector<int16_t> FarEndGenerator::samples(qint64 start, int count) const
{
    std::vector<int16_t> out(size_t(std::max(0, count)));
    // Walk the pieces alongside the samples instead of searching for each one.
    auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), start,
                               [](qint64 i, const Piece &p) { return i < p.start; });
    if (it != m_pieces.begin())
        --it;
    for (int i = 0; i < count; ++i) {
        const qint64 index = start + i;
        while (it != m_pieces.end() && index >= it->end)
            ++it;
        double v = noise(index);
        if (it != m_pieces.end() && index >= it->start)
            v += pieceValue(*it, index);
        out[size_t(i)] = int16_t(std::clamp(v + (v >= 0 ? 0.5 : -0.5), -32768.0, 32767.0));
    }
    return out;
}

bool FarEndGenerator::writeWave(const QString &number, const QString &path, int seconds, QString *error)
{
    return WaveAudio::writeLineAudio(path, FarEndGenerator(number).samples(0, seconds * rate), error);
}
