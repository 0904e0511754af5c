/*
 * Slides the first play along the second and keeps the shift whose Pearson correlation of the two
 * envelopes is highest.
 */
#include "detection/envelopematch.h"

#include <cmath>

EnvelopeMatch alignEnvelopes(std::span<const double> first, std::span<const double> again, int maxLag)
{
    EnvelopeMatch best;
    const size_t n = first.size();
    // Shifts run from 0 to 2*maxLag and are reported as shift - maxLag; with maxLag 25, shift 30
    // gives lag 5.
    for (int shift = 0; shift <= 2 * maxLag; ++shift) {
        // When the second play is not all in, fewer shifts fit; if none fit, likeness stays at -1.
        if (size_t(shift) + n > again.size())
            break;
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (size_t k = 0; k < n; ++k) {
            const double a = first[k];
            const double b = again[size_t(shift) + k];
            sa += a;
            sb += b;
            saa += a * a;
            sbb += b * b;
            sab += a * b;
        }
        const double cov = sab / double(n) - sa * sb / (double(n) * double(n));
        const double va = saa / double(n) - sa * sa / (double(n) * double(n));
        const double vb = sbb / double(n) - sb * sb / (double(n) * double(n));
        // A flat stretch (all noise) matches nothing.
        if (va <= 1 || vb <= 1)
            continue;
        const double r = cov / std::sqrt(va * vb);
        // The strict comparison keeps the earliest shift on ties.
        if (r > best.likeness)
            best = {r, shift - maxLag};
    }
    return best;
}
