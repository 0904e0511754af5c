/*
 * Loads a sound file as 16-bit mono at the modem rate and writes such samples back as WAV.
 * loadMessage opens the file with libsndfile and averages the channels into mono floats. It
 * resamples them with libsamplerate when the rate differs, then scales and rounds them to qint16.
 * WavWriter owns one output file and closes the previous one both on open and on destruction.
 */
#include "audio/modemaudio.h"

#include <QFile>

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace {

std::vector<float> readMono(SNDFILE *file, const SF_INFO &info)
{
    const int channels = qMax(1, info.channels);
    std::vector<float> interleaved(size_t(info.frames) * size_t(channels));
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    // Only the frames actually read are averaged, so a short read gives a shorter message and a
    // negative count gives an empty one.
    std::vector<float> mono(size_t(qMax<sf_count_t>(0, got)));
    for (size_t i = 0; i < mono.size(); ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += interleaved[i * size_t(channels) + size_t(c)];
        mono[i] = sum / float(channels);
    }
    return mono;
}

std::optional<std::vector<float>> resample(const std::vector<float> &in, int fromRate, QString *error)
{
    if (fromRate == ModemAudio::sampleRate || in.empty())
        return in;
    const double ratio = double(ModemAudio::sampleRate) / fromRate;
    // The output buffer gets the expected length rounded up plus 16 spare frames. It is cut to
    // output_frames_gen after conversion.
    std::vector<float> out(size_t(std::ceil(double(in.size()) * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = long(in.size());
    data.data_out = out.data();
    data.output_frames = long(out.size());
    data.src_ratio = ratio;
    const int rc = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1);
    if (rc != 0) {
        if (error)
            *error = QString::fromUtf8(src_strerror(rc));
        return std::nullopt;
    }
    out.resize(size_t(data.output_frames_gen));
    return out;
}

} // namespace

std::optional<std::vector<qint16>> ModemAudio::loadMessage(const QString &path, QString *error)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        if (error)
            *error = QStringLiteral("Cannot read the wave file %1: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr)));
        return std::nullopt;
    }
    // Integer files read as float are scaled to [-1, 1]; keep it so for the conversion back.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    const std::vector<float> mono = readMono(file, info);
    sf_close(file);
    const auto at8k = resample(mono, info.samplerate, error);
    if (!at8k)
        return std::nullopt;
    std::vector<qint16> samples(at8k->size());
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(std::lround(std::clamp((*at8k)[i] * 32768.0f, -32768.0f, 32767.0f)));
    return samples;
}

WavWriter::~WavWriter()
{
    close();
}

bool WavWriter::open(const QString &path)
{
    close();
    SF_INFO info{};
    info.samplerate = ModemAudio::sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    m_file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    return m_file != nullptr;
}

void WavWriter::write(const qint16 *samples, qsizetype count)
{
    if (m_file && count > 0)
        sf_write_short(m_file, samples, count);
}

void WavWriter::close()
{
    if (m_file) {
        sf_close(m_file);
        m_file = nullptr;
    }
}
