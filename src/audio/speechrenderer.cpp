/*
 * Speaks text through espeak-ng and writes the speech as a line-audio WAV. One engine serves the
 * whole process, guarded by engineMutex and started lazily by startEngine. While renderToFile
 * holds the lock, it points collected at its own vector, so the collect callback appends the
 * synthesised samples there. The samples are then resampled from the engine's rate to the line
 * rate and written to the file.
 */
#include "audio/speechrenderer.h"

#include "audio/waveaudio.h"

#include <QCryptographicHash>
#include <QDir>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::mutex engineMutex;
int engineRate = 0;                        // espeak-ng's output rate once started; -1 when it cannot start
std::vector<int16_t> *collected = nullptr; // where the callback puts samples while a text is spoken

int collect(short *samples, int count, espeak_EVENT *)
{
    if (collected && samples && count > 0)
        collected->insert(collected->end(), samples, samples + count);
    return 0; // go on
}

// Under engineMutex. The engine is started once and kept: starting it reads its data files.
bool startEngine()
{
    if (engineRate == 0) {
        // With synchronous output, espeak_Initialize returns the engine's sample rate, and the
        // samples reach collect before espeak_Synth returns.
        engineRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        // Setting -1 makes a failed start permanent: the engine is not retried while the process
        // runs.
        if (engineRate <= 0)
            engineRate = -1;
        else
            espeak_SetSynthCallback(collect);
    }
    return engineRate > 0;
}

// Every line a sentence: a line without its own closing mark gets a full stop, so two lines
// are not run together into one.
QString sentences(const QString &text)
{
    QStringList parts;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // line is not empty here, so back() is valid. For example, "Hello\nWorld!" becomes "Hello.
        // World!".
        if (!QStringLiteral(".!?;:,").contains(line.back()))
            line.append(QLatin1Char('.'));
        parts << line;
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

namespace SpeechRenderer {

QStringList voices()
{
    const std::lock_guard lock(engineMutex);
    QStringList names;
    if (!startEngine())
        return names;
    for (const espeak_VOICE **voice = espeak_ListVoices(nullptr); voice && *voice; ++voice)
        if ((*voice)->name && (*voice)->languages)
            names << QString::fromUtf8((*voice)->languages + 1); // after the priority byte
    // Several voices can list the same language.
    names.removeDuplicates();
    names.sort();
    return names;
}

QString renderedPath(const QString &folder, const QString &text, const QString &voice)
{
    // An empty voice is keyed as defaultVoice, so an explicit "en" maps to the same file.
    const QByteArray key = (voice.isEmpty() ? defaultVoice : voice).toUtf8() + '\n' + text.toUtf8();
    // The first 12 hex digits of the SHA-1, which is 48 bits, name the file.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(12));
    return QDir(folder).filePath(QStringLiteral("spoken-%1.wav").arg(hash));
}

QString renderToFile(const QString &text, const QString &voice, const QString &path)
{
    const QByteArray spoken = sentences(text).toUtf8();
    if (spoken.isEmpty())
        return QStringLiteral("There is no text to speak");
    const QString chosen = voice.isEmpty() ? defaultVoice : voice;
    std::vector<int16_t> samples;
    {
        const std::lock_guard lock(engineMutex);
        if (!startEngine())
            return QStringLiteral("espeak-ng cannot start (is the espeak-ng-data package installed?)");
        if (espeak_SetVoiceByName(chosen.toUtf8().constData()) != EE_OK)
            return QStringLiteral("espeak-ng has no voice \"%1\"").arg(chosen);
        collected = &samples;
        // The length passed includes the terminating zero byte.
        const espeak_ERROR result = espeak_Synth(
            spoken.constData(), size_t(spoken.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        // Waits for synthesis to finish before collected is detached, so no samples are lost.
        espeak_Synchronize();
        // Detached while still under the lock, so a later callback cannot write into this
        // function's vector after it has gone out of scope.
        collected = nullptr;
        if (result != EE_OK)
            return QStringLiteral("espeak-ng could not speak the text");
    }
    if (samples.empty())
        return QStringLiteral("espeak-ng gave no sound for the text");
    QString error;
    const auto line = WaveAudio::toLineRate(samples, engineRate, &error);
    if (!line)
        return QStringLiteral("The speech could not be resampled: ") + error;
    if (!WaveAudio::writeLineAudio(path, *line, &error))
        return error;
    return {};
}

} // namespace SpeechRenderer
