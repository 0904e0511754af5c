#pragma once

#include <QString>
#include <QList>
#include <QStringView>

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
    static bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

    const char16_t *m_pos;
    const char16_t *m_end;
};

// Convenience for tests and tools: the samples of a block as the analysis would see them,
// failed fields repeating the previous value (0 before the first), at most maxSamples.
QList<qint16> readAudioBlock(QStringView text, int maxSamples = 8000);
