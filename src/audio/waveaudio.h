#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct sf_private_tag;

// Line audio is 8 kHz mono 16-bit; these helpers move it to and from wave files.
namespace WaveAudio {

constexpr int lineRate = 8000;

// What a file may hold before anything is allocated for it. A header is only a claim: a
// 1 Hz rate would make the resampler reserve hundreds of times the samples, and a
// claimed length of days would be read, mixed and resampled in full.
constexpr int minSampleRate = 4000;
constexpr int maxSampleRate = 192000;
constexpr int maxChannels = 8;
constexpr qint64 maxSeconds = 4 * 60 * 60;

// Why audio of this shape is refused, or an empty string when it may be read.
QString shapeProblem(int sampleRate, int channels, qint64 frames);

struct Decoded
{
    std::vector<int16_t> samples; // at lineRate, mono
    QString error;                // empty when the file was read
};

// Reads any file libsndfile understands, mixed down to mono and resampled to 8 kHz.
Decoded readAsLineAudio(const QString &path);

// Length of a playable file in milliseconds, or -1 with error set when it cannot be read.
qint64 durationMs(const QString &path, QString *error);

bool writeLineAudio(const QString &path, const std::vector<int16_t> &samples, QString *error = nullptr);

// 16-bit mono samples at rate, resampled to lineRate as files are when read. Empty optional,
// with libsamplerate's reason in error, when the conversion fails.
std::optional<std::vector<int16_t>> toLineRate(const std::vector<int16_t> &samples, int rate, QString *error);

// A message for a modem line to play: read as readAsLineAudio reads, but scaled by 32768 with
// each sample rounded, as the modem line has always played its messages. Empty optional and a
// reason in error when it cannot be read or resampled.
std::optional<std::vector<int16_t>> loadMessage(const QString &path, QString *error);

} // namespace WaveAudio

// The recording of one call written as it comes in: an 8000 Hz mono 16-bit WAV, closed when
// this goes away.
class WavWriter
{
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    bool open(const QString &path);
    void write(const int16_t *samples, qsizetype count);
    void close();
    bool isOpen() const { return m_file != nullptr; }

private:
    sf_private_tag *m_file = nullptr;
};
