#pragma once

#include "detection/binnoise.h"
#include "detection/digitalsilence.h"
#include "detection/hissarrival.h"
#include "detection/humfilter.h"
#include "detection/mainshum.h"
#include "detection/toneplans.h"

#include <array>
#include <complex>
#include <vector>

// What the adaptive detector measures in every 20 ms frame of line audio.
struct LineFrame
{
    double energyDb = -100;    // mean square of the frame, hum filtered away, dB relative to full scale
    double bandDb = -100;      // mean square within 312..3437 Hz, dB relative to full scale: the
                               // hum and rumble below the voice band make a frame's level jump
                               // several dB in plain noise, so levels are judged on this
    double floorDb = -100;     // the line's noise floor in that band as it stands
    double toneRatio = 0;      // share of the frame's energy in the narrow-band tone of 280..1060 Hz
                               // (or, with setTones(), at the best of those tones)
    double toneHz = 0;         // where that tone's energy is centred (a dual tone: between the two)
    bool toneDual = false;     // two tones far enough apart to show as two peaks
    double otherPeakRatio = 0; // share of the strongest peak besides that tone's
    double sitRatio = 0;       // share in the narrow-band tone of 850..1900 Hz
    int sitIndex = -1;         // which information tone it is (0: 914/985 Hz, 1: 1371/1429 Hz,
                               // 2: 1777 Hz), -1 none
    double similarity = 0;     // likeness of the frequency content to the previous frame, 0..1
    double voiceDb = 0;        // mean over the band of each bin's power against the line's own
                               // noise per frequency bin, dB: noise of any colour stays near 0
    bool active = false;       // clearly above the noise floor
    bool lineTone = false;     // at the floor, far below the loudest frame so far: whatever tone
                               // it holds is the line's own (a hum harmonic), no signal
    bool lost = false;         // lost on the way, whole or in part: what the line held is unknown
    bool noiseCameUp = false;  // the floor moved up to the line's hiss here: what stood out was it
    bool humTakenAway = false; // the line's mains hum was found and taken away from here on: the
                               // frames before held it, and their level says nothing of what follows
};

// Cuts line audio into 20 ms frames and measures each: the narrow-band tone on the line, found
// in the spectrum itself (one, two or modulated: their energy stays within a few bins), a noise
// floor that follows the
// line (the minimum over the last seconds), and how steady the frequency content is from frame to frame
// (music holds its notes, speech moves).
class FrameAnalyzer
{
public:
    static constexpr int frameSamples = 160;
    static constexpr int frameMs = 20;

    // Tones to listen for instead of any: toneRatio is then the share at the best of them, each
    // tone's frequencies measured together with Goertzel filters.
    void setTones(const std::vector<ToneDefinition> &tones);
    void reset();

    // Feeds one sample; true when it completed a frame, which frame() then holds.
    bool push(int sample)
    {
        m_raw[size_t(m_fill++)] = sample;
        if (m_fill < frameSamples)
            return false;
        m_fill = 0;
        completeFrame();
        return true;
    }
    const LineFrame &frame() const { return m_frame; }

    // Share of a frame's energy at the given frequencies (each near 1 for a pure tone).
    static double goertzelShare(const float *x, int n, double energy, const double *freqs, int count);

private:
    // The frame's samples through the filters, one filter over the whole frame at a time: each
    // runs its recurrence without waiting on the others'.
    void completeFrame();
    void analyse();
    void trackFloor(double energyDb);
    void measureBinPower();
    void measureTone(double bandEnergy);
    void measureInformationTone(double bandEnergy);
    double binSimilarity();
    void trackBinNoise();
    void watchForHiss();
    double flatness() const;

    std::vector<ToneDefinition> m_tones;
    DigitalSilence m_digitalSilence;
    MainsHum m_mainsHum;
    bool m_humTakenAway = false;
    HumFilter m_humFilter;
    double m_heardPower = 0;             // of the frame just filled, hum filtered away
    std::array<float, 256> m_history {}; // the last 256 samples, oldest first
    std::array<int, frameSamples> m_raw {};        // the frame as the line delivered it
    std::array<double, frameSamples> m_line {};    // and with the mains hum's harmonics taken away
    std::array<float, frameSamples> m_current {};
    int m_fill = 0;
    std::array<float, 129> m_spectrum {}; // power per FFT bin, 0..4000 Hz
    std::vector<float> m_binPower;        // power per bin of the band, this frame
    std::vector<float> m_prevBinPower;
    std::vector<float> m_magnitude;
    // Power per bin of a -70 dBFS white hiss through the window: a digitally silent line is not
    // taken as a noise per frequency bin that everything stands out from.
    BinNoise m_binNoise {1e-7 * 256 * 0.375};
    std::array<double, 3> m_recentVoiceDb {};
    int m_frameCount = 0;
    HissArrival m_hissArrival;
    std::vector<double> m_blockMins; // minimum energy of each half second, newest last
    double m_blockMin = 100;
    // The last frames' levels: a quiet stretch is as long as a jitter buffer conceals.
    std::array<double, DigitalSilence::lostPacketFrames> m_recentLevels {};
    int m_recentLevelCount = 0;
    int m_blockFrames = 0;
    double m_loudestDb = -100; // the loudest frame so far, in the band
    LineFrame m_frame;
};
