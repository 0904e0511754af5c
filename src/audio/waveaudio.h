#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Line audio is 8 kHz mono 16-bit; these helpers move it to and from wave files.
namespace WaveAudio {

constexpr int lineRate = 8000;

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

} // namespace WaveAudio
