#pragma once

#include <QString>

#include <optional>
#include <vector>

struct sf_private_tag;

namespace ModemAudio {
constexpr int sampleRate = 8000;

// Any file libsndfile reads, mixed to mono and resampled to 8000 Hz 16-bit. Empty optional
// and a reason in error when it cannot be read.
std::optional<std::vector<qint16>> loadMessage(const QString &path, QString *error);
} // namespace ModemAudio

// The recording of one call: an 8000 Hz mono 16-bit WAV, closed when this goes away.
class WavWriter
{
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    bool open(const QString &path);
    void write(const qint16 *samples, qsizetype count);
    void close();
    bool isOpen() const { return m_file != nullptr; }

private:
    sf_private_tag *m_file = nullptr;
};
