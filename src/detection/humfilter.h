#pragma once

#include <array>
#include <cmath>

// Takes away what lies under the voice band before a frame's level is measured: a DC offset,
// mains hum (50 or 60 Hz and its third harmonic) and rumble. Steady under everything, they hold
// every frame at their level: the pauses between words then stand as loud as a quiet voice, and
// a frame with nothing else on the line is loud enough for the little it holds to pass for a tone.
// A fourth-order Butterworth high-pass at 250 Hz: 50 Hz is 50 dB down, 180 Hz 11 dB, while a
// 300 Hz tone loses 1.3 dB. Its ringing dies within a few milliseconds, inside the frame of the
// click or the tone's end that caused it.
class HumFilter
{
public:
    HumFilter()
    {
        // Two sections, Q of each from the fourth-order Butterworth poles.
        constexpr double cutoffHz = 250, rate = 8000;
        const double qs[2] = {0.5411961, 1.3065630};
        const double w = 2 * M_PI * cutoffHz / rate;
        for (int s = 0; s < 2; ++s) {
            const double alpha = std::sin(w) / (2 * qs[s]);
            const double c = std::cos(w);
            const double a0 = 1 + alpha;
            m_sections[size_t(s)] = {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
        }
    }

    void reset()
    {
        for (Section &s : m_sections)
            s.x1 = s.x2 = s.y1 = s.y2 = 0;
        m_primed = false;
    }

    // The summed squares of a block of samples through the filter: the same sums as filter()
    // sample by sample, with the filter's state held in registers across the block.
    double powerOf(const double *in, int n)
    {
        if (n > 0)
            prime(in[0]);
        Section a = m_sections[0], b = m_sections[1];
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            const double y = b.step(a.step(in[i]));
            sum += y * y;
        }
        m_sections[0] = a;
        m_sections[1] = b;
        return sum;
    }

    double filter(double x)
    {
        prime(x);
        for (Section &s : m_sections)
            x = s.step(x);
        return x;
    }

private:
    struct Section
    {
        double b0, b1, b2, a1, a2;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

        double step(double x)
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    // As if the line had held its first value for ever: an offset there from the start is
    // no step, and a step would ring as a click at the very start of the call.
    void prime(double first)
    {
        if (m_primed)
            return;
        m_sections[0].x1 = m_sections[0].x2 = first;
        m_primed = true;
    }

    std::array<Section, 2> m_sections {};
    bool m_primed = false;
};
