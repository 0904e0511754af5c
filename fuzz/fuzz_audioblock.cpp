// The audio block text reader against a plain reading of its documented rules: its fast
// paths (commas found 64 characters at a time, short fields read eight characters at once)
// must agree with the slow, obvious reading on every input. Also writer -> reader round trip.
#include "audio/audioblock.h"
#include "support/fuzzinput.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Blanks, optional sign, digits, blanks; -32768..32767.
std::optional<int> plainField(QStringView field)
{
    qsizetype i = 0;
    while (i < field.size() && isBlank(field[i].unicode()))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == u'-' || field[i] == u'+'))
        negative = field[i++] == u'-';
    const qsizetype digits = i;
    long long magnitude = 0;
    while (i < field.size() && field[i] >= u'0' && field[i] <= u'9') {
        magnitude = std::min(magnitude * 10 + (field[i].unicode() - u'0'), 100000LL);
        ++i;
    }
    if (i == digits)
        return std::nullopt;
    while (i < field.size() && isBlank(field[i].unicode()))
        ++i;
    if (i != field.size() || magnitude > (negative ? 32768 : 32767))
        return std::nullopt;
    return int(negative ? -magnitude : magnitude);
}

// Only fields with a comma on both sides.
std::vector<std::optional<int>> plainReading(const QString &text)
{
    std::vector<std::optional<int>> fields;
    const QList<QStringView> parts = QStringView(text).split(u',');
    for (qsizetype i = 1; i + 1 < parts.size(); ++i)
        fields.push_back(plainField(parts[i]));
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    // Text as the lines deliver it, and the raw bytes as UTF-16 so every code unit can occur.
    const QString texts[]
        = {QString::fromUtf8(bytes), QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2)};
    for (const QString &text : texts) {
        const std::vector<std::optional<int>> expected = plainReading(text);
        AudioBlockReader reader(text);
        size_t index = 0;
        int value = 0;
        bool ok = false;
        while (reader.next(value, ok)) {
            if (index >= expected.size() || ok != expected[index].has_value() || (ok && value != *expected[index]))
                std::abort();
            ++index;
        }
        if (index != expected.size())
            std::abort();
    }

    std::vector<int16_t> samples(size / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(data[2 * i] | (data[2 * i + 1] << 8)));
    const QList<qint16> back = readAudioBlock(writeAudioBlock(samples), int(samples.size()));
    if (back.size() != qsizetype(samples.size()))
        std::abort();
    for (size_t i = 0; i < samples.size(); ++i)
        if (back[qsizetype(i)] != samples[i])
            std::abort();
    return 0;
}
