#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The text form of one audio block as the telephony line hands it out: a comma before the
// first value and after every value (",v1,v2,...,vn,"), so every value sits between two commas
// and AudioBlockReader reads all of them back exactly. Every line writes its blocks here.
QString writeAudioBlock(std::span<const int16_t> samples);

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
    Q_ALWAYS_INLINE bool next(int &value, bool &ok)
    {
        if (!m_pos)
            return false;
        const char16_t *comma = nextComma();
        if (!comma) {
            m_pos = nullptr;
            return false;
        }
        ok = readField(m_pos, comma, value);
        m_pos = comma + 1;
        return true;
    }

private:
    static bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

    Q_ALWAYS_INLINE const char16_t *nextComma()
    {
#if defined(__SSE2__)
        // The commas of the next 64 characters are found at once and kept as bits, so where
        // one field ends does not wait on reading the one before it.
        if (!m_commas && m_end - m_pos >= 64 + 8) {
            m_chunk = m_pos;
            m_commas = commaBits(m_pos);
        }
        if (m_commas) {
            const char16_t *comma = m_chunk + __builtin_ctzll(m_commas);
            m_commas &= m_commas - 1;
            return comma;
        }
#endif
        for (const char16_t *p = m_pos; p < m_end; ++p)
            if (*p == u',')
                return p;
        return nullptr;
    }

    // Runs for every sample of every call: kept inline, with the rare general case out of line.
    Q_ALWAYS_INLINE bool readField(const char16_t *begin, const char16_t *end, int &value) const
    {
#if defined(__SSE2__)
        if (end - begin <= 6 && m_end - begin >= 8 && readPlainField(begin, int(end - begin), value))
            return true;
#endif
        return readAnyField(begin, end, value);
    }

    Q_NEVER_INLINE static bool readAnyField(const char16_t *begin, const char16_t *end, int &value)
    {
        const char16_t *p = begin;
        while (p < end && isBlank(*p))
            ++p;
        bool negative = false;
        if (p < end && (*p == u'-' || *p == u'+')) {
            negative = *p == u'-';
            ++p;
        }
        int magnitude = 0;
        const char16_t *digits = p;
        while (p < end) {
            const unsigned d = unsigned(*p) - u'0';
            if (d > 9)
                break;
            if (magnitude <= 32768) // stop growing once out of range; the field fails anyway
                magnitude = magnitude * 10 + int(d);
            ++p;
        }
        const bool good = p > digits;
        while (p < end && isBlank(*p))
            ++p;
        if (!good || p != end || magnitude > (negative ? 32768 : 32767))
            return false;
        value = negative ? -magnitude : magnitude;
        return true;
    }

#if defined(__SSE2__)
    static uint64_t commaBits(const char16_t *p)
    {
        const __m128i comma = _mm_set1_epi16(',');
        uint64_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i + 8));
            const __m128i both = _mm_packs_epi16(_mm_cmpeq_epi16(a, comma), _mm_cmpeq_epi16(b, comma));
            bits |= uint64_t(unsigned(_mm_movemask_epi8(both))) << (16 * i);
        }
        return bits;
    }

    // Place values of the digits of a field `length` characters long (times two: with or
    // without a minus in front); zero elsewhere, so what follows the field counts for nothing.
    struct alignas(16) PlaceValues
    {
        int16_t lane[8];
    };
    static constexpr auto placeValueTable = [] {
        std::array<PlaceValues, 16> table {};
        for (int length = 1; length < 8; ++length)
            for (int first = 0; first < 2; ++first) {
                int place = 1;
                for (int lane = length - 1; lane >= first && lane >= length - 5; --lane, place *= 10)
                    table[size_t(length * 2 + first)].lane[lane] = int16_t(place);
            }
        return table;
    }();

    // The common field, an optional minus and one to five digits, read from eight characters
    // at once: no branch depends on how many digits there are, which is what makes the
    // general loop slow. False sends the field to the general loop.
    Q_ALWAYS_INLINE static bool readPlainField(const char16_t *begin, int length, int &value)
    {
        const int first = begin[0] == u'-' ? 1 : 0;
        const int digitCount = length - first;
        if (digitCount < 1 || digitCount > 5)
            return false;
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(begin));
        const __m128i digits = _mm_sub_epi16(chars, _mm_set1_epi16('0'));
        const __m128i isDigit = _mm_andnot_si128(
            _mm_cmplt_epi16(digits, _mm_setzero_si128()), _mm_cmplt_epi16(digits, _mm_set1_epi16(10)));
        const unsigned wanted = ((1u << (2 * length)) - 1) & ~((1u << (2 * first)) - 1);
        if ((unsigned(_mm_movemask_epi8(isDigit)) & wanted) != wanted)
            return false;
        __m128i sums = _mm_madd_epi16(digits,
            _mm_load_si128(reinterpret_cast<const __m128i *>(placeValueTable[size_t(length * 2 + first)].lane)));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
        const int magnitude = _mm_cvtsi128_si32(sums);
        if (magnitude > (first ? 32768 : 32767))
            return false; // out of range: the general loop fails the field
        value = first ? -magnitude : magnitude;
        return true;
    }

    const char16_t *m_chunk = nullptr;
    uint64_t m_commas = 0; // commas at m_chunk + bit, from m_pos on
#endif

    const char16_t *m_pos;
    const char16_t *m_end;
};

// Convenience for tests and tools: the samples of a block as the analysis would see them,
// failed fields repeating the previous value (0 before the first), at most maxSamples.
QList<qint16> readAudioBlock(QStringView text, int maxSamples = 8000);
