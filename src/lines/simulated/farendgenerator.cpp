#include "lines/simulated/farendgenerator.h"

#include "audio/waveaudio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double twoPi = 2 * std::numbers::pi;
constexpr qint64 ms(double millis)
{
    return qint64(millis * FarEndGenerator::rate / 1000.0);
}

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
constexpr double melodyNotes[] = {698.5, 784.0, 880.0, 1046.5, 880.0, 784.0};
constexpr double chords[][3]
    = {{130.8, 164.8, 196.0}, {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}, {110.0, 130.8, 164.8}};

} // namespace

class FarEndGenerator::Random
{
public:
    explicit Random(uint64_t seed)
        : m_state(seed)
    {}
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
    m_noiseOffset = uint32_t(m_seed >> 40);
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
    int step = rng.index(int(std::size(melodyNotes)));
    for (int n = 0; at < end; ++n) {
        Piece p;
        p.kind = Piece::Note;
        p.start = at;
        p.end = std::min(end, at + ms(rng.between(250, 450)));
        p.freqA = melodyNotes[(step + n) % std::size(melodyNotes)];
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

namespace {

// Oscillators advance by rotation (two multiply-adds a sample) instead of a sine per sample.
// They restart from exact values at every multiple of anchorSpan samples, counted from the
// line-up, and step forward from there, so a sample's value depends on its index alone and
// blocks cut anywhere still join up exactly.
constexpr qint64 anchorSpan = 256;

struct Rotor
{
    double s = 0, c = 1;   // sine and cosine of the phase now
    double ds = 0, dc = 1; // of the step per sample
    Rotor() = default;
    Rotor(double phase, double step)
        : s(std::sin(phase))
        , c(std::cos(phase))
        , ds(std::sin(step))
        , dc(std::cos(step))
    {}
    void step() { rotateBy(ds, dc); }
    void rotateBy(double sinStep, double cosStep)
    {
        const double next = s * cosStep + c * sinStep;
        c = c * cosStep - s * sinStep;
        s = next;
    }
};

// Line hiss: one shared table of soft noise, read from a per-number offset. Eight seconds
// before it repeats is far longer than anything listens to it. Most of a call is hiss alone,
// so the table also holds each value already rounded to a sample.
constexpr int noiseBits = 16;
constexpr qint64 noiseMask = (qint64(1) << noiseBits) - 1;

// Halves round away from zero (the conversion truncates); no branches, as this runs for
// every sample.
int16_t toSample(double v)
{
    return int16_t(int(std::min(std::max(v + std::copysign(0.5, v), -32768.0), 32767.0)));
}

struct NoiseTable
{
    std::vector<float> level;
    std::vector<int16_t> sample;
};

const NoiseTable &noiseTable()
{
    static const NoiseTable table = [] {
        NoiseTable t;
        t.level.resize(size_t(1) << noiseBits);
        t.sample.resize(t.level.size());
        for (size_t i = 0; i < t.level.size(); ++i) {
            const uint64_t r = mix(0x6E6F697365ull ^ (uint64_t(i) * 0x9E3779B97F4A7C15ull));
            const double a = double(r & 0xFFFF) / 65535.0, b = double((r >> 16) & 0xFFFF) / 65535.0;
            t.level[i] = float((a + b - 1.0) * 150);
            t.sample[i] = toSample(t.level[i]);
        }
        return t;
    }();
    return table;
}

} // namespace

// Each renderer adds piece p to out[from..to), where out is indexed by far-end sample, and
// from..to lies inside one anchor span and inside the piece.
void FarEndGenerator::renderTone(const Piece &p, qint64 anchor, qint64 from, qint64 to, double *out) const
{
    const double step = twoPi * p.freqA / rate;
    Rotor tone(step * double(anchor), step);
    for (qint64 i = anchor; i < from; ++i)
        tone.step();
    const qint64 len = p.end - p.start;
    for (qint64 i = from; i < to; ++i) {
        out[i] += p.amp * ramp(i - p.start, len, ms(5), ms(5)) * tone.s;
        tone.step();
    }
}

void FarEndGenerator::renderNote(const Piece &p, qint64 anchor, qint64 from, qint64 to, double *out) const
{
    // Melody on top keeps the line loud without a break; the chord sits underneath.
    const double melodyStep = twoPi * p.freqA / rate;
    Rotor melody(p.phase0 + melodyStep * double(anchor - p.start), melodyStep);
    Rotor chord[3];
    for (int k = 0; k < 3; ++k) {
        const double step = twoPi * p.chord[k] / rate;
        chord[k] = Rotor(step * double(anchor), step);
    }
    const double decayTime = 0.12 * rate;
    const double decayStep = std::exp(-1.0 / decayTime);
    double decay = std::exp(-double(anchor - p.start) / decayTime);
    const auto advance = [&] {
        melody.step();
        for (Rotor &r : chord)
            r.step();
        decay *= decayStep;
    };
    for (qint64 i = anchor; i < from; ++i)
        advance();
    for (qint64 i = from; i < to; ++i) {
        out[i] += p.amp * (0.85 + 0.15 * decay) * melody.s + 900 * (chord[0].s + chord[1].s + chord[2].s);
        advance();
    }
}

void FarEndGenerator::renderSyllable(
    const Piece &p, qint64 anchor, qint64 from, qint64 to, double *out, HarmonicGains &gains) const
{
    // The pitch glides linearly from freqA to freqB, so the phase grows quadratically: its
    // step per sample itself turns by a fixed angle each sample.
    const qint64 len = p.end - p.start;
    const double dur = double(len) / rate;
    const double glide = (p.freqB - p.freqA) / (2 * dur); // hertz per second, halved
    const auto phaseAt = [&](double n) {
        const double t = n / rate;
        return twoPi * (p.freqA * t + glide * t * t);
    };
    const double n0 = double(anchor - p.start);
    Rotor carrier(phaseAt(n0), 0);
    Rotor carrierStep(phaseAt(n0 + 1) - phaseAt(n0), twoPi * 2 * glide / (double(rate) * rate));
    Rotor tremolo(twoPi * 4 * n0 / rate, twoPi * 4 / rate);
    const auto advance = [&] {
        carrier.rotateBy(carrierStep.s, carrierStep.c);
        carrierStep.step();
        tremolo.step();
    };
    for (qint64 i = anchor; i < from; ++i)
        advance();
    for (qint64 i = from; i < to; ++i) {
        const qint64 pos = i - p.start;
        const double pitch = p.freqA + (p.freqB - p.freqA) * double(pos) / double(len);
        const double env = ramp(pos, len, ms(20), ms(35)) * (0.85 + 0.15 * tremolo.s);
        // Harmonics k*phase by the Chebyshev recurrence from the carrier's sine and cosine.
        const double s1 = carrier.s, c1 = carrier.c;
        double prev = s1, cur = 2 * c1 * s1; // sin(1*phase), sin(2*phase)
        double next = 2 * c1 * cur - prev;   // sin(3*phase)
        double v = s1 + 0.3 * cur + 0.15 * next;
        prev = cur;
        cur = next;
        updateHarmonicGains(gains, p, pitch);
        for (int k = 0; k < gains.count; ++k) {
            next = 2 * c1 * cur - prev;
            prev = cur;
            cur = next;
            v += gains.gain[k] * cur;
        }
        out[i] += p.amp * env * v / 1.25;
        advance();
    }
}

void FarEndGenerator::updateHarmonicGains(HarmonicGains &gains, const Piece &p, double pitch)
{
    // The pitch glides slowly, so the formant weights are worked out on a tenth-of-a-hertz
    // grid and kept while the pitch stays in the same step.
    const long step = std::lround(pitch * 10);
    if (gains.piece == &p && gains.step == step)
        return;
    gains.piece = &p;
    gains.step = step;
    gains.count = 0;
    const double gridPitch = double(step) / 10;
    int used = 0;
    for (int k = 4; k * gridPitch < 3000 && gains.count < int(std::size(gains.gain)); ++k) {
        const double f = k * gridPitch;
        const double d1 = (f - p.formant1) / 150, d2 = (f - p.formant2) / 250;
        const double gain = 0.12 * std::exp(-d1 * d1) + 0.06 * std::exp(-d2 * d2);
        gains.gain[gains.count++] = gain > 0.002 ? gain : 0.0;
        if (gain > 0.002)
            used = gains.count;
    }
    gains.count = used; // harmonics above the last audible one add nothing
}

std::vector<int16_t> FarEndGenerator::samples(qint64 start, int count) const
{
    count = std::max(0, count);
    std::vector<int16_t> out(static_cast<size_t>(count));
    int16_t *const outByIndex = out.data() - start;
    const NoiseTable &noise = noiseTable();
    // Hiss alone for [from, to): copied in runs that stop where the table wraps.
    const auto copyHiss = [&](qint64 from, qint64 to) {
        while (from < to) {
            const qint64 at = (from + qint64(m_noiseOffset)) & noiseMask;
            const qint64 run = std::min(to - from, noiseMask + 1 - at);
            std::copy_n(noise.sample.begin() + at, run, outByIndex + from);
            from += run;
        }
    };

    const qint64 end = start + count;
    qint64 written = start;
    std::vector<double> mixed;
    HarmonicGains gains;
    auto it = std::upper_bound(
        m_pieces.begin(), m_pieces.end(), start, [](qint64 i, const Piece &p) { return i < p.start; });
    if (it != m_pieces.begin() && std::prev(it)->end > start)
        --it;
    for (; it != m_pieces.end() && it->start < end; ++it) {
        const Piece &p = *it;
        const qint64 pieceFrom = std::max(start, p.start), pieceTo = std::min(end, p.end);
        if (pieceFrom >= pieceTo)
            continue;
        copyHiss(written, pieceFrom);
        mixed.resize(size_t(pieceTo - pieceFrom));
        double *const byIndex = mixed.data() - pieceFrom;
        for (qint64 i = pieceFrom; i < pieceTo; ++i)
            byIndex[i] = noise.level[size_t((i + qint64(m_noiseOffset)) & noiseMask)];
        for (qint64 from = pieceFrom; from < pieceTo;) {
            const qint64 anchor = std::max(p.start, from - from % anchorSpan);
            const qint64 spanEnd = std::min(pieceTo, from - from % anchorSpan + anchorSpan);
            switch (p.kind) {
            case Piece::Tone:
                renderTone(p, anchor, from, spanEnd, byIndex);
                break;
            case Piece::Note:
                renderNote(p, anchor, from, spanEnd, byIndex);
                break;
            case Piece::Syllable:
                renderSyllable(p, anchor, from, spanEnd, byIndex, gains);
                break;
            }
            from = spanEnd;
        }
        for (qint64 i = pieceFrom; i < pieceTo; ++i)
            outByIndex[i] = toSample(byIndex[i]);
        written = pieceTo;
    }
    copyHiss(written, end);
    return out;
}

bool FarEndGenerator::writeWave(const QString &number, const QString &path, int seconds, QString *error)
{
    return WaveAudio::writeLineAudio(path, FarEndGenerator(number).samples(0, seconds * rate), error);
}
