#pragma once

#include <numeric>

// A frame's DC offset: a sound card's or a modem's bias carries no tone and no voice, yet it
// counts in every frame's energy, where it hides a tone's share and keeps the pauses between
// words as loud as the words. Measured on the frame itself, not by a filter that runs on: a
// filter rings on after every click and every tone that stops short, and that ringing is sound.
template<typename Samples> double offsetOf(const Samples &samples)
{
    return samples.empty() ? 0.0 : std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
}
