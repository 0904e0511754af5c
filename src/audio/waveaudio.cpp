#include "audio/waveaudio.h"

#include "common/filechecks.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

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

// Bytes one sample of an uncompressed encoding takes; 0 when the encoding compresses and the
// file size says nothing about the number of frames.
int pcmSampleBytes(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// The header's claims checked against the limits and, for uncompressed audio, against the
// bytes the file really has.
QString headerProblem(const QString &path, const SF_INFO &info)
{
    const QString shape = shapeProblem(info.samplerate, info.channels, info.frames);
    if (!shape.isEmpty())
        return shape;
    const int sampleBytes = pcmSampleBytes(info.format);
    const qint64 fileBytes = QFileInfo(path).size();
    if (sampleBytes > 0 && info.frames > fileBytes / (qint64(sampleBytes) * info.channels))
        return QStringLiteral("the header claims %1 frames, more than the %2 bytes of the file hold")
            .arg(info.frames)
            .arg(fileBytes);
    return QString();
}

// Refuses what is not a regular file before opening it (a pipe would block the open) and
// a header whose sizes are out of bounds before anything is allocated for it.
SndHandle openForRead(const QString &path, SF_INFO &info, QString *error, const char *message = cannotRead)
{
    info = SF_INFO {};
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QString::fromLatin1(message).arg(path, reason);
        return SndHandle();
    };
    if (const QString problem = regularFileProblem(path); !problem.isEmpty())
        return fail(problem);
    SndHandle file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file)
        return fail(QString::fromUtf8(sf_strerror(nullptr)));
    if (const QString problem = headerProblem(path, info); !problem.isEmpty())
        return fail(problem);
    return file;
}

// Reads no more frames than the header claimed (already bounded by maxSeconds), so a stream
// that goes on past its header cannot grow the buffer without end.
std::vector<float> readMono(SNDFILE *file, const SF_INFO &info)
{
    const int channels = std::max(1, info.channels);
    std::vector<float> mono;
    if (channels == 1) {
        // Straight into place: the common case needs no mixing.
        mono.resize(size_t(std::max<sf_count_t>(0, info.frames)));
        sf_count_t read = 0, got = 0;
        while (read < sf_count_t(mono.size())
            && (got = sf_readf_float(file, mono.data() + read, sf_count_t(mono.size()) - read)) > 0)
            read += got;
        mono.resize(size_t(read));
        return mono;
    }
    std::vector<float> interleaved(4096 * channels);
    mono.reserve(size_t(std::max<sf_count_t>(0, info.frames)));
    sf_count_t got = 0;
    sf_count_t left = info.frames;
    while (left > 0 && (got = sf_readf_float(file, interleaved.data(), std::min<sf_count_t>(4096, left))) > 0) {
        left -= got;
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += interleaved[i * channels + c];
            mono.push_back(sum / channels);
        }
    }
    return mono;
}

// A sample of full scale 1 as a 16-bit line sample, rounded half away from zero as lround
// does: the float product, exact in double, clipped, plus a signed half, then truncated. Without
// a library call or a branch per sample the loop vectorises, and a file decodes several times
// faster. Not a number clips to the bottom, as before.
int16_t lineSample(float v)
{
    const double x = double(v * 32767.0f);
    const double clipped = std::min(32767.0, std::max(-32768.0, x));
    return int16_t(int(clipped + std::copysign(0.5, clipped)));
}

// Empty optional, with libsamplerate's reason in error, when the conversion fails.
std::optional<std::vector<float>> resample(std::vector<float> in, int fromRate, QString *error = nullptr)
{
    if (fromRate == lineRate || in.empty() || fromRate <= 0)
        return in;
    const double ratio = double(lineRate) / fromRate;
    std::vector<float> out(size_t(std::ceil(in.size() * ratio)) + 16);
    SRC_DATA data {};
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

QString shapeProblem(int sampleRate, int channels, qint64 frames)
{
    if (sampleRate < minSampleRate || sampleRate > maxSampleRate)
        return QStringLiteral("the sample rate of %1 Hz is outside %2 to %3 Hz")
            .arg(sampleRate)
            .arg(minSampleRate)
            .arg(maxSampleRate);
    if (channels < 1 || channels > maxChannels)
        return QStringLiteral("%1 channels, where 1 to %2 are read").arg(channels).arg(maxChannels);
    if (frames < 0 || frames / sampleRate > maxSeconds)
        return QStringLiteral("it is longer than the %1 hours of audio read").arg(maxSeconds / 3600);
    return QString();
}

Decoded readAsLineAudio(const QString &path)
{
    Decoded result;
    SF_INFO info;
    SndHandle file = openForRead(path, info, &result.error);
    if (!file)
        return result;
    // A file that cannot be resampled reads as no audio.
    const std::vector<float> audio
        = resample(readMono(file.get(), info), info.samplerate).value_or(std::vector<float>());
    result.samples.resize(audio.size());
    std::transform(audio.begin(), audio.end(), result.samples.begin(), lineSample);
    return result;
}

qint64 durationMs(const QString &path, QString *error)
{
    SF_INFO info;
    SndHandle file = openForRead(path, info, error);
    if (!file)
        return -1;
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
        SF_VIRTUAL_IO v {};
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
    SF_INFO info {};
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

std::optional<std::vector<int16_t>> toLineRate(const std::vector<int16_t> &samples, int rate, QString *error)
{
    std::vector<float> in(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        in[i] = samples[i] / 32768.0f;
    const auto audio = resample(std::move(in), rate, error);
    if (!audio)
        return std::nullopt;
    std::vector<int16_t> out(audio->size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(std::lround(std::clamp((*audio)[i] * 32768.0f, -32768.0f, 32767.0f)));
    return out;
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
    SF_INFO info {};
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
