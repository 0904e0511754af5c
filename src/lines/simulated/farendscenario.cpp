#include "lines/simulated/farendscenario.h"

#include "audio/waveaudio.h"
#include "common/filechecks.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

FarEndScenario FarEndScenario::load(const QString &scenariosDir, const QString &number, int defaultConnectMs)
{
    FarEndScenario far;
    far.connectMs = defaultConnectMs;
    const QDir dir(scenariosDir);
    const QString wav = dir.filePath(number + QStringLiteral(".wav"));
    const QString ini = dir.filePath(number + QStringLiteral(".ini"));
    if (!scenariosDir.isEmpty() && QFileInfo::exists(wav)) {
        // A file that cannot be read (not a regular file, a header out of bounds, damaged)
        // leaves the recording empty: the far end stays silent, and error says why.
        WaveAudio::Decoded decoded = WaveAudio::readAsLineAudio(wav);
        far.recording = std::move(decoded.samples);
        far.error = decoded.error;
    } else {
        far.generator.emplace(number);
        far.key = far.generator->key();
        far.keyAfterMs = far.generator->keyAfterMs();
    }
    if (scenariosDir.isEmpty() || !QFileInfo::exists(ini))
        return far;
    // A pipe in place of the timings would block the read for good: keep the defaults.
    if (const QString problem = regularFileProblem(ini); !problem.isEmpty()) {
        far.error = QStringLiteral("Cannot read scenario file %1: %2").arg(ini, problem);
        return far;
    }
    const QSettings settings(ini, QSettings::IniFormat);
    far.connectMs = qMax(0, settings.value("connect_ms", far.connectMs).toInt());
    if (settings.contains("key")) {
        const QString key = settings.value("key").toString();
        far.key = key.isEmpty() ? 0 : key.at(0).toLatin1();
    }
    far.keyAfterMs = qMax(0, settings.value("key_after_ms", far.keyAfterMs).toInt());
    far.hangUpAfterMs = settings.value("hangup_after_ms", -1).toInt();
    far.busyAfterMs = settings.value("busy_after_ms", -1).toInt();
    far.dialResult = settings.value("dial_result").toString();
    return far;
}

std::vector<int16_t> FarEndScenario::samples(qint64 start, int count) const
{
    if (generator)
        return generator->samples(start, count);
    std::vector<int16_t> out(size_t(qMax(0, count)), 0);
    for (int i = 0; i < count; ++i) {
        const qint64 at = start + i;
        if (at >= 0 && at < qint64(recording.size()))
            out[size_t(i)] = recording[size_t(at)];
    }
    return out;
}
