#include "audio/waveaudio.h"

#include <QByteArray>
#include <QFile>

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace WaveAudio {

namespace {

struct SndCloser
{
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using SndHandle = std::unique_ptr<SNDFILE, SndCloser>;

const char *const cannotRead = "Cannot read wave file %1: %2";

SndHandle openForRead(const QString &path, SF_INFO &info, QString *error, const char *message = cannotRead)
{
    info = SF_INFO{};
    SndHandle file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file && error)
        *error = QString::fromLatin1(message).arg(path, QString::fromUtf8(sf_strerror(nullptr)));
    return file;
}

std::vector<float> readMono(SNDFILE *file, const SF_INFO &info)
{
    const int channels = std::max(1, info.channels);
    std::vector<float> interleaved(4096 * channels);
    std::vector<float> mono;
    sf_count_t got = 0;
    while ((got = sf_readf_float(file, interleaved.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += interleaved[i * channels + c];
            mono.push_back(sum / channels);
        }
    }
    return mono;
}

// Empty optional, with libsamplerate's reason in error, when the conversion fails.
std::optional<std::vector<float>> resample(std::vector<float> in, int fromRate, QString *error = nullptr)
{
    if (fromRate == lineRate || in.empty() || fromRate <= 0)
        return in;
    const double ratio = double(lineRate) / fromRate;
    std::vector<float> out(size_t(std::ceil(in.size() * ratio)) + 16);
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

Decoded readAsLineAudio(const QString &path)
{
    Decoded result;
    SF_INFO info;
    SndHandle file = openForRead(path, info, &result.error);
    if (!file)
        return result;
    // A file that cannot be resampled reads as no audio.
    const std::vector<float> audio = resample(readMono(file.get(), info), info.samplerate).value_or(std::vector<float>());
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
    return (qint64(info.frames) * 1000 + info.samplerate - 1) / info.samplerate;
}

namespace {

// libsndfile writing into memory, so the finished file goes to disk in one write.
struct MemoryFile
{
    QByteArray bytes;
    qsizetype position = 0;

    static SF_VIRTUAL_IO io()
    {
        SF_VIRTUAL_IO v{};
        v.get_filelen = [](void *self) -> sf_count_t { return static_cast<MemoryFile *>(self)->bytes.size(); };
        v.seek = [](sf_count_t offset, int whence, void *self) -> sf_count_t {
            auto *m = static_cast<MemoryFile *>(self);
            const qsizetype base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->bytes.size() : 0;
            m->position = std::max<qsizetype>(0, base + qsizetype(offset));
            return m->position;
        };
        v.read = [](void *out, sf_count_t count, void *self) -> sf_count_t {
            auto *m = static_cast<MemoryFile *>(self);
            const qsizetype n = std::clamp<qsizetype>(m->bytes.size() - m->position, 0, qsizetype(count));
            std::memcpy(out, m->bytes.constData() + m->position, size_t(n));
            m->position += n;
            return n;
        };
        v.write = [](const void *in, sf_count_t count, void *self) -> sf_count_t {
            auto *m = static_cast<MemoryFile *>(self);
            if (m->position + qsizetype(count) > m->bytes.size())
                m->bytes.resize(m->position + qsizetype(count));
            std::memcpy(m->bytes.data() + m->position, in, size_t(count));
            m->position += qsizetype(count);
            return count;
        };
        v.tell = [](void *self) -> sf_count_t { return static_cast<MemoryFile *>(self)->position; };
        return v;
    }
};

} // namespace

bool writeLineAudio(const QString &path, const std::vector<int16_t> &samples, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("Cannot write wave file %1: %2").arg(path, reason);
        return false;
    };
    MemoryFile memory;
    memory.bytes.reserve(qsizetype(samples.size()) * 2 + 64);
    SF_VIRTUAL_IO io = MemoryFile::io();
    SF_INFO info{};
    info.samplerate = lineRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    {
        SndHandle file(sf_open_virtual(&io, SFM_WRITE, &info, &memory));
        if (!file)
            return fail(QString::fromUtf8(sf_strerror(nullptr)));
        if (sf_write_short(file.get(), samples.data(), sf_count_t(samples.size())) != sf_count_t(samples.size()))
            return fail(QString::fromUtf8(sf_strerror(file.get())));
    } // closing writes the final header sizes
    // The same file (temp.wav) is written for every call: it is overwritten in place and then
    // cut to length. Truncating it to nothing first would make the file system flush the
    // old contents to disk at every close.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return fail(file.errorString());
    if (file.write(memory.bytes) != memory.bytes.size() || !file.resize(memory.bytes.size()))
        return fail(QStringLiteral("disk full?"));
    return true;
}

std::optional<std::vector<int16_t>> loadMessage(const QString &path, QString *error)
{
    SF_INFO info;
    SndHandle file = openForRead(path, info, error, "Cannot read the wave file %1: %2");
    if (!file)
        return std::nullopt;
    // Integer files read as float are scaled to [-1, 1]; keep it so for the conversion back.
    sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    const std::vector<float> mono = readMono(file.get(), info);
    file.reset();
    const auto audio = resample(mono, info.samplerate, error);
    if (!audio)
        return std::nullopt;
    std::vector<int16_t> samples(audio->size());
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::lround(std::clamp((*audio)[i] * 32768.0f, -32768.0f, 32767.0f)));
    return samples;
}

} // namespace WaveAudio

WavWriter::~WavWriter()
{
    close();
}

bool WavWriter::open(const QString &path)
{
    close();
    SF_INFO info{};
    info.samplerate = WaveAudio::lineRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    m_file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    return m_file != nullptr;
}

void WavWriter::write(const int16_t *samples, qsizetype count)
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
