#pragma once

#include <QString>

#include <vector>

// One tone as a network sends it: one frequency, two summed, or one amplitude-modulated.
struct ToneDefinition
{
    double freq1 = 0;      // Hz; 0 = no tone (silence)
    double freq2 = 0;      // second frequency of a dual tone, else 0
    double modulation = 0; // Hz of amplitude modulation, else 0

    bool isSilence() const { return freq1 <= 0; }
    bool operator==(const ToneDefinition &) const = default;
};

// One stretch of a cadence: a tone (or silence) for so many milliseconds. 0 ms: continuous.
struct ToneSegment
{
    ToneDefinition tone;
    int ms = 0;
    bool operator==(const ToneSegment &) const = default;
};

// A call-progress signal as the common notation writes it, one cycle that repeats:
// "425/1000,0/4000", "480+620/500,0/500", "400*25/400,0/200,400*25/400,0/2000".
struct ToneSignal
{
    std::vector<ToneSegment> segments;

    bool isEmpty() const { return segments.empty(); }
    // The first tone that sounds (all of a cadence's tones are usually the same).
    ToneDefinition tone() const;
    // On and off times in ms, alternating and starting with an on time; neighbouring
    // segments of the same kind (two tones in a row) are joined.
    std::vector<int> onOff() const;
    int cycleMs() const;
    bool operator==(const ToneSignal &) const = default;
};

namespace ToneNotation {

// Reads the notation; false with a message naming the bad element when the text is not one.
// Limits keep hostile text harmless: at most 16 elements, frequencies up to 4000 Hz,
// modulation up to 4000 Hz, durations up to 60 s.
bool parse(const QString &text, ToneSignal *signal, QString *error);
// The notation of a signal, so that parse(format(s)) gives s back.
QString format(const ToneSignal &signal);

} // namespace ToneNotation
