/*
 * Converts between 16-bit line samples and the bytes a modem carries in each of the four wire
 * formats, and picks a wire format from the modem's list of compression methods. encode turns a
 * whole buffer at once, while SampleDecoder takes one byte at a time and keeps the low byte of a
 * 16-bit sample in m_low until its high byte arrives, so reset must be called when a stream starts
 * over. parseOffers turns the modem's answer lines into offers, which choose then ranks.
 */
#include "audio/samplecodec.h"

#include "audio/g711.h"

#include <QRegularExpression>

int SampleCodec::bytesPerSample(SampleFormat format)
{
    return format == SampleFormat::Linear16 ? 2 : 1;
}

QByteArray SampleCodec::encode(SampleFormat format, const qint16 *samples, qsizetype count)
{
    QByteArray out;
    out.reserve(count * bytesPerSample(format));
    for (qsizetype i = 0; i < count; ++i) {
        const qint16 s = samples[i];
        switch (format) {
        case SampleFormat::Linear16:
            // Low byte first: 0x1234 goes out as 0x34, then 0x12.
            out.append(char(s & 0xff));
            out.append(char((s >> 8) & 0xff));
            break;
        case SampleFormat::MuLaw:
            out.append(char(G711::encodeMuLaw(s)));
            break;
        case SampleFormat::Linear8Signed:
            // Only the high byte is kept, so 0x1234 becomes 0x12 and the low 8 bits are lost.
            out.append(char(s >> 8));
            break;
        case SampleFormat::Linear8Offset:
            // Shifts the signed high byte up by 0x80: -32768 gives 0x00, 0 gives 0x80 and 32767
            // gives 0xFF.
            out.append(char((s >> 8) + 0x80));
            break;
        }
    }
    return out;
}

void SampleDecoder::push(char byte, std::vector<qint16> &out)
{
    const auto b = quint8(byte);
    switch (m_format) {
    case SampleFormat::Linear16:
        // m_low of -1 means no low byte is waiting, so this byte is the first half of a sample.
        if (m_low < 0) {
            m_low = b;
            return;
        }
        // Bytes 0x34 then 0x12 give 0x1234.
        out.push_back(qint16(quint16(m_low) | quint16(b << 8)));
        m_low = -1;
        return;
    case SampleFormat::MuLaw:
        out.push_back(G711::decodeMuLaw(b));
        return;
    case SampleFormat::Linear8Signed:
        // The byte is read as signed and scaled back up: 0x80 gives -32768 and 0x7F gives 32512.
        out.push_back(qint16(qint8(b) * 256));
        return;
    case SampleFormat::Linear8Offset:
        // 0x80 gives silence (0), 0x00 gives -32768 and 0xFF gives 32512.
        out.push_back(qint16((int(b) - 0x80) * 256));
        return;
    }
}

QList<VoiceFormatOffer> VoiceFormats::parseOffers(const QStringList &lines)
{
    // <code>,"<name>",<bits>,... ; chipsets differ in spacing and in what follows the bits.
    static const QRegularExpression entry(QStringLiteral(R"re(^\s*(\d+)\s*,\s*"([^"]*)"\s*(?:,\s*(\d+))?)re"));
    QList<VoiceFormatOffer> offers;
    for (const QString &line : lines) {
        const auto m = entry.match(line);
        // Lines that do not match, such as OK or blank lines, are skipped.
        if (!m.hasMatch())
            continue;
        // When the bits field is absent, the empty capture converts to 0, which bitsOf treats as
        // unknown.
        offers.append({m.captured(1).toInt(), m.captured(2).trimmed(), m.captured(3).toInt()});
    }
    return offers;
}

namespace {

bool isLinear(const QString &upper)
{
    // ADPCM names also contain PCM, so they are excluded explicitly.
    return (upper.contains(QLatin1String("LINEAR")) || upper.contains(QLatin1String("PCM")))
        && !upper.contains(QLatin1String("ADPCM"));
}

bool isMuLaw(const QString &upper)
{
    static const QRegularExpression mu(QStringLiteral(R"(U-?LAW|MU-?LAW|G\.?711\s*U|G\.?711\s*MU)"));
    return mu.match(upper).hasMatch();
}

int bitsOf(const VoiceFormatOffer &offer, const QString &upper)
{
    // With no bits field, a name containing "16" counts as 16-bit and any other name as 8-bit.
    if (offer.bits > 0)
        return offer.bits;
    if (upper.contains(QLatin1String("16")))
        return 16;
    return 8;
}

} // namespace

std::optional<VoiceFormatChoice> VoiceFormats::choose(const QList<VoiceFormatOffer> &offers, bool eightBitOffset)
{
    // Within each tier the earliest offer in the modem's list wins.
    for (const auto &o : offers) {
        const QString upper = o.name.toUpper();
        if (isLinear(upper) && bitsOf(o, upper) == 16)
            return VoiceFormatChoice {o.code, SampleFormat::Linear16, o.name};
    }
    for (const auto &o : offers) {
        if (isMuLaw(o.name.toUpper()))
            return VoiceFormatChoice {o.code, SampleFormat::MuLaw, o.name};
    }
    for (const auto &o : offers) {
        const QString upper = o.name.toUpper();
        if (!isLinear(upper) || bitsOf(o, upper) != 8)
            continue;
        bool offset = eightBitOffset;
        // UNSIGNED has to be tested first because it also contains SIGNED.
        if (upper.contains(QLatin1String("UNSIGNED")))
            offset = true;
        else if (upper.contains(QLatin1String("SIGNED")))
            offset = false;
        return VoiceFormatChoice {o.code, offset ? SampleFormat::Linear8Offset : SampleFormat::Linear8Signed, o.name};
    }
    return std::nullopt;
}
