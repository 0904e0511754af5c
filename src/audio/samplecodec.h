#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// How the modem carries one voice sample on the wire.
enum class SampleFormat {
    Linear16, // signed 16-bit, low byte first
    MuLaw,    // G.711 mu-law, one byte
    Linear8Signed,
    Linear8Offset // unsigned, 0x80 is silence
};

// Mu-law samples go through the one G.711 codec (audio/g711.h) the SIP line uses as well.
namespace SampleCodec {
int bytesPerSample(SampleFormat format);
QByteArray encode(SampleFormat format, const qint16 *samples, qsizetype count);
} // namespace SampleCodec

// Turns wire bytes into 16-bit samples; keeps half a 16-bit sample across reads.
class SampleDecoder
{
public:
    explicit SampleDecoder(SampleFormat format = SampleFormat::Linear16)
        : m_format(format)
    {}
    void push(char byte, std::vector<qint16> &out);
    void reset() { m_low = -1; }

private:
    SampleFormat m_format;
    int m_low = -1;
};

// One entry of the modem's list of compression methods (the answer to AT+VSM=?).
struct VoiceFormatOffer
{
    int code = -1;
    QString name;
    int bits = 0;
};

struct VoiceFormatChoice
{
    int code = -1;
    SampleFormat format = SampleFormat::Linear16;
    QString name;
};

namespace VoiceFormats {
QList<VoiceFormatOffer> parseOffers(const QStringList &lines);
// 16-bit linear first, then mu-law, then 8-bit linear. eightBitOffset says how this chipset
// means a plain "8-BIT LINEAR" (names that say SIGNED or UNSIGNED speak for themselves).
std::optional<VoiceFormatChoice> choose(const QList<VoiceFormatOffer> &offers, bool eightBitOffset);
} // namespace VoiceFormats
