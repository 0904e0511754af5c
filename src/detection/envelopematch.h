#pragma once

#include <span>

// How alike two plays of a recording are, judged by their level envelopes (one value a frame)
// once aligned: a codec or the line's noise may eat a play's soft start or tail, so where each
// play seems to begin and end says little, while the rise and fall of its syllables stays.
struct EnvelopeMatch
{
    double likeness = -1; // the best normalised cross-correlation, -1..1
    int lag = 0;          // where b's play starts against a's, in frames
};

// first: the first play; again: the second, starting maxLag frames before where it seems to,
// and first.size() + 2 * maxLag frames long (shorter where it is not all in yet).
EnvelopeMatch alignEnvelopes(std::span<const double> first, std::span<const double> again, int maxLag);
