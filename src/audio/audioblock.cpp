#include "audio/audioblock.h"

#include <QList>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Every sample value written out once as "value," in a fixed slot of eight characters, with
// its length: a block then costs one 16-byte copy per sample rather than a division per digit.
struct FieldTable
{
    static constexpr int slot = 8;
    std::vector<char16_t> text = std::vector<char16_t>(size_t(65536) * slot, u',');
    std::vector<uint8_t> length = std::vector<uint8_t>(65536);

    FieldTable()
    {
        for (int value = -32768; value <= 32767; ++value) {
            char16_t *field = &text[size_t(value + 32768) * slot];
            int n = 0;
            if (value < 0)
                field[n++] = u'-';
            char16_t digits[5];
            int count = 0;
            for (int rest = std::abs(value); count == 0 || rest; rest /= 10)
                digits[count++] = char16_t(u'0' + rest % 10);
            while (count)
                field[n++] = digits[--count];
            field[n++] = u',';
            length[size_t(value + 32768)] = uint8_t(n);
        }
    }
};

const FieldTable &fieldTable()
{
    static const FieldTable table;
    return table;
}

} // namespace

QString writeAudioBlock(std::span<const int16_t> samples)
{
    const FieldTable &table = fieldTable();
    // At most seven characters a value; one spare, as every copy writes a whole slot.
    QString text(qsizetype(samples.size()) * 7 + 2, Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    *out++ = u',';
    for (int16_t s : samples) {
        const size_t entry = size_t(int(s) + 32768);
        std::memcpy(out, &table.text[entry * FieldTable::slot], FieldTable::slot * sizeof(char16_t));
        out += table.length[entry];
    }
    text.truncate(out - begin);
    return text;
}

QList<qint16> readAudioBlock(QStringView text, int maxSamples)
{
    QList<qint16> samples;
    AudioBlockReader reader(text);
    int previous = 0;
    int value = 0;
    bool ok = false;
    while (samples.size() < maxSamples && reader.next(value, ok)) {
        if (ok)
            previous = value;
        samples.append(qint16(previous));
    }
    return samples;
}
