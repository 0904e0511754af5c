#pragma once

#include <QString>
#include <QList>
#include <QStringView>

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Reads the samples of one audio block text as the telephony line delivers it: decimal
// signed 16-bit values separated by commas. Only a value with a comma on both sides is read,
// so whatever stands before the first comma and after the last one is ignored.
//
// A field reads as a sample when it is optional blanks (space, tab, CR, LF), an optional sign,
// one or more ASCII digits and optional blanks, with a value from -32768 to 32767. Anything
// else (empty, fractions, letters, other bytes, too large) is a field that fails to convert;
// the caller then repeats its previous sample. Parsing walks the UTF-16 text in place.
class AudioBlockReader
{
public:
    explicit AudioBlockReader(QStringView text)
        : m_pos(text.utf16())
        , m_end(text.utf16() + text.size())
    {
        // Everything up to and including the first comma is skipped.
        while (m_pos < m_end && *m_pos != u',')
            ++m_pos;
        if (m_pos < m_end)
            ++m_pos;
        else
            m_pos = nullptr;
    }

    // Reads the field up to the next comma. False when no comma follows (no more samples);
    // otherwise ok tells whether the field converted, and value holds it when it did.
    bool next(int &value, bool &ok)
    {
        if (!m_pos)
            return false;
#if defined(__SSE2__)
        if (m_end - m_pos >= 8 && readPlainField(value)) {
            ok = true;
            return true;
        }
#endif
        const char16_t *p = m_pos;
        while (p < m_end && isBlank(*p))
            ++p;
        bool negative = false;
        if (p < m_end && (*p == u'-' || *p == u'+')) {
            negative = *p == u'-';
            ++p;
        }
        int magnitude = 0;
        const char16_t *digits = p;
        while (p < m_end) {
            const unsigned d = unsigned(*p) - u'0';
            if (d > 9)
                break;
            if (magnitude <= 32768) // stop growing once out of range; the field fails anyway
                magnitude = magnitude * 10 + int(d);
            ++p;
        }
        bool good = p > digits;
        while (p < m_end && isBlank(*p))
            ++p;
        if (p < m_end && *p != u',') {
            good = false;
            while (p < m_end && *p != u',')
                ++p;
        }
        if (p >= m_end) {
            m_pos = nullptr;
            return false;
        }
        m_pos = p + 1;
        ok = good && magnitude <= (negative ? 32768 : 32767);
        if (ok)
            value = negative ? -magnitude : magnitude;
        return true;
    }

private:
#if defined(__SSE2__)
    // Place values of the digits before a comma in lane 1..7 (times two: with or without a
    // minus in lane 0); zero elsewhere, so whatever follows the comma counts for nothing.
    struct alignas(16) PlaceValues
    {
        int16_t lane[8];
    };
    static constexpr auto placeValueTable = [] {
        std::array<PlaceValues, 16> table{};
        for (int comma = 1; comma < 8; ++comma)
            for (int first = 0; first < 2; ++first) {
                int place = 1;
                for (int lane = comma - 1; lane >= first && lane >= comma - 5; --lane, place *= 10)
                    table[size_t(comma * 2 + first)].lane[lane] = int16_t(place);
            }
        return table;
    }();
    static constexpr const int16_t *placeValues(int index) { return placeValueTable[size_t(index)].lane; }

    // The common field, an optional minus and one to five digits right before a comma, read
    // from eight characters at once: no branch depends on how many digits there are, which is
    // what makes the general loop slow. Anything else is left to the general loop.
    bool readPlainField(int &value)
    {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_pos));
        const unsigned commas = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(chars, _mm_set1_epi16(','))));
        if (!commas)
            return false;
        const int comma = __builtin_ctz(commas) / 2;
        const int first = m_pos[0] == u'-' ? 1 : 0;
        const int digitCount = comma - first;
        if (digitCount < 1 || digitCount > 5)
            return false;
        const __m128i digits = _mm_sub_epi16(chars, _mm_set1_epi16('0'));
        const __m128i isDigit = _mm_andnot_si128(_mm_cmplt_epi16(digits, _mm_setzero_si128()),
                                                 _mm_cmplt_epi16(digits, _mm_set1_epi16(10)));
        const unsigned wanted = ((1u << (2 * comma)) - 1) & ~((1u << (2 * first)) - 1);
        if ((unsigned(_mm_movemask_epi8(isDigit)) & wanted) != wanted)
            return false;
        __m128i sums = _mm_madd_epi16(digits, _mm_load_si128(reinterpret_cast<const __m128i *>(
                                                  placeValues(comma * 2 + first))));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
        const int magnitude = _mm_cvtsi128_si32(sums);
        if (magnitude > (first ? 32768 : 32767))
            return false; // out of range: the general loop fails the field
        value = first ? -magnitude : magnitude;
        m_pos += comma + 1;
        return true;
    }
#endif

    static bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

    const char16_t *m_pos;
    const char16_t *m_end;
};

// Convenience for tests and tools: the samples of a block as the analysis would see them,
// failed fields repeating the previous value (0 before the first), at most maxSamples.
QList<qint16> readAudioBlock(QStringView text, int maxSamples = 8000);
