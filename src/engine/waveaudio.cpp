/*
 * Reads and writes the line's audio with libsndfile and libsamplerate. readAsLineAudio opens a
 * readable sound file, mixes its channels down to mono, converts it to lineRate and scales it to
 * 16-bit samples. writeLineAudio writes such samples as a mono 16-bit PCM WAV, and durationMs
 * reads only the header. Each file handle is closed by SndHandle when it leaves scope, early
 * returns included.
 */
#include "engine/waveaudio.h"

#include <QFile>

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace WaveAudio {

namespace {

struct SndCloser
{
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using SndHandle = std::unique_ptr<SNDFILE, SndCloser>;

SndHandle openForRead(const QString &path, SF_INFO &info, QString *error)
{
    // libsndfile reads the format field on open, so info starts zeroed for every file.
    info = SF_INFO{};
    SndHandle file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file && error)
        *error = QStringLiteral("Cannot read wave file %1: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr)));
    return file;
}

std::vector<float> readMono(SNDFILE *file, const SF_INFO &info)
{
    // At least one channel, so the division below is never by zero.
    const int channels = std::max(1, info.channels);
    std::vector<float> interleaved(4096 * channels);
    std::vector<float> mono;
    sf_count_t got = 0;
    while ((got = sf_readf_float(file, interleaved.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += interleaved[i * channels + c];
            // Each frame's channels are averaged; e.g. a stereo frame of 0.5 and -0.1 gives 0.2.
            mono.push_back(sum / channels);
        }
    }
    return mono;
}

std::vector<float> resample(std::vector<float> in, int fromRate)
{
    if (fromRate == lineRate || in.empty() || fromRate <= 0)
        return in;
    const double ratio = double(lineRate) / fromRate;
    // Sized from the ratio with some slack; src_simple reports how much it actually filled, and
    // the resize below keeps only that.
    std::vector<float> out(size_t(std::ceil(in.size() * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = long(in.size());
    data.data_out = out.data();
    data.output_frames = long(out.size());
    data.src_ratio = ratio;
    // A failed conversion returns no samples, and readAsLineAudio then returns an empty result
    // without error text.
    if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0)
        return {};
    out.resize(size_t(data.output_frames_gen));
    return out;
}

} // namespace

Decoded readAsLineAudio(const QString &path)
{
    Decoded result;
    SF_INFO info;
    SndHandle file = openForRead(path, info, &result.error);
    if (!file)
        return result;
    const std::vector<float> audio = resample(readMono(file.get(), info), info.samplerate);
    result.samples.reserve(audio.size());
    for (float v : audio)
        result.samples.push_back(int16_t(std::clamp(std::lround(v * 32767.0f), -32768L, 32767L)));
    return result;
}

qint64 durationMs(const QString &path, QString *error)
{
    SF_INFO info;
    SndHandle file = openForRead(path, info, error);
    if (!file)
        return -1;
    if (info.samplerate <= 0) {
        if (error)
            *error = QStringLiteral("Cannot read wave file %1: no sample rate").arg(path);
        return -1;
    }
    // Rounds up to whole milliseconds: 8001 frames at 8000 Hz give 1001.
    return (qint64(info.frames) * 1000 + info.samplerate - 1) / info.samplerate;
}

bool writeLineAudio(const QString &path, const std::vector<int16_t> &samples, QString *error)
{
    SF_INFO info{};
    info.samplerate = lineRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndHandle file(sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info));
    if (!file) {
        if (error)
            *error = QStringLiteral("Cannot write wave file %1: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr)));
        return false;
    }
    const sf_count_t written = sf_write_short(file.get(), samples.data(), sf_count_t(samples.size()));
    // A short write counts as failure, even though part of the file exists.
    if (written != sf_count_t(samples.size())) {
        if (error)
            *error = QStringLiteral("Cannot write wave file %1: disk full?").arg(path);
        return false;
    }
    return true;
}

} // namespace WaveAudio
