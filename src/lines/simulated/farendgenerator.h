#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// What a far end sends down the line when nobody has put a recording in the scenario folder.
// The behaviour follows the number's last digit:
//   0-3 ring-back (digit+1 cycles) then a person answers   4 busy
//   5 network voice announcement                            6 music ring-back then a person
//   7 rings, then the call is rejected with a busy tone     8 rings until the caller gives up
//   9 rings twice, a person answers and presses '1' during the message
// Everything is deterministic for a number, and sample i is computed on its own, so blocks
// cut anywhere join up exactly; samples() may run on several threads at once.
class FarEndGenerator
{
public:
    static constexpr int rate = 8000;

    explicit FarEndGenerator(const QString &number);

    std::vector<int16_t> samples(qint64 start, int count) const;

    // The key the callee presses while the message plays, 0 for none.
    char key() const { return m_key; }
    int keyAfterMs() const { return 1500; }

    // Writes the first `seconds` of a number's far end as an 8 kHz wave (tuning, classifying).
    static bool writeWave(const QString &number, const QString &path, int seconds, QString *error = nullptr);

private:
    struct Piece
    {
        enum Kind { Tone, Syllable, Note } kind = Tone;
        qint64 start = 0; // samples from line-up
        qint64 end = 0;
        double freqA = 0; // tone frequency, pitch at the start, or melody note
        double freqB = 0; // pitch at the end of a syllable
        double amp = 0;
        double formant1 = 0;
        double formant2 = 0;
        double phase0 = 0;    // melody phase carried over from the previous note
        double chord[3] = {}; // accompaniment of a note
    };

    class Random;
    qint64 addRings(qint64 at, int cycles, Random &rng);
    qint64 addBusy(qint64 at, qint64 lengthSamples);
    qint64 addSpeech(qint64 at, qint64 lengthSamples, bool announcer, Random &rng);
    qint64 addWord(qint64 at, int syllables, bool announcer, Random &rng);
    qint64 addMusic(qint64 at, qint64 lengthSamples, Random &rng);
    void renderTone(const Piece &p, qint64 anchor, qint64 from, qint64 to, double *out) const;
    void renderNote(const Piece &p, qint64 anchor, qint64 from, qint64 to, double *out) const;
    // Formant weights of the upper harmonics for one syllable at one pitch, kept by the caller
    // of samples() while the pitch stays in the same step.
    struct HarmonicGains
    {
        const Piece *piece = nullptr;
        long step = -1; // pitch in tenths of a hertz
        int count = 0;  // gains of harmonics 4, 5, ...
        double gain[40] = {};
    };
    void renderSyllable(const Piece &p, qint64 anchor, qint64 from, qint64 to, double *out, HarmonicGains &gains) const;
    static void updateHarmonicGains(HarmonicGains &gains, const Piece &p, double pitch);

    uint64_t m_seed = 0;
    uint32_t m_noiseOffset = 0;
    char m_key = 0;
    std::vector<Piece> m_pieces; // sorted by start, never overlapping
};
