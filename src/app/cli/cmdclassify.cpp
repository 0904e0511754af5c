/*
 * Replays WAV recordings through the call detector offline and prints one tab-separated verdict
 * line per file on standard output. runClassify checks its arguments, opens the data folder's
 * settings, takes the detector and plan from the options or else from the live choice, and builds
 * one ReplaySetup that every file shares. Each file is then decoded and replayed in turn. A file
 * that cannot be decoded is reported on standard error and counted, and the rest still run. The
 * exit code is 2 for bad usage, 1 for a setup failure or any failed file, else 0.
 */
#include "app/cli/clicommands.h"
#include "config/detectionsection.h"

#include "app/datafolder.h"
#include "audio/waveaudio.h"
#include "common/filechecks.h"
#include "config/clsconfig.h"
#include "config/clsini.h"
#include "detection/detectionchoice.h"
#include "detection/replay/recordingclassifier.h"
#include "detection/toneplans.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

namespace {

// The twelve settings from the data folder's settings record, or from another settings file.
DetectorSettings::Lookup settingsFrom(clsConfig &config, const QString &file)
{
    // With no settings file, the lookup reads config each time it is called, holding a reference
    // to it, so config must outlive the returned lookup; in runClassify both live in the same
    // scope.
    if (file.isEmpty())
        return [&config](const QString &key) { return config.value(key); };
    QMap<QString, QString> values;
    clsINI ini(QFileInfo(file).absolutePath());
    // Each key is read from the file's [Config] section, falling back to the data folder's value,
    // so a partial settings file overrides only the keys it names.
    for (int k = 0; k < DetectorSettings::KeyCount; ++k) {
        const QString key = DetectorSettings::keyName(DetectorSettings::Key(k));
        values.insert(key, ini.peekKeyValue(key, QStringLiteral("Config"), file).value_or(config.value(key)));
    }
    // The map is captured by value, so the lookup no longer depends on the ini reader once this
    // returns.
    return [values](const QString &key) { return values.value(key); };
}

} // namespace

int runClassify(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    if (args.positional.isEmpty()) {
        err << "classify needs one or more WAV files\n";
        return 2;
    }
    const DataFolderChoice folder = resolveDataFolder(args.all);
    if (folder.path.isEmpty()) {
        err << folder.error << "\n";
        return 1;
    }
    clsConfig config(folder.path);
    if (!config.isValid()) {
        err << config.errorString() << "\n";
        return 1;
    }
    // Without options, the detector and plan the live line uses.
    const DetectionChoice choice = readDetectionChoice(config.filePath());
    // An option given on the command line wins; otherwise the value comes from the live choice
    // read just above.
    const QString detector = args.value(QStringLiteral("--detector"), choice.detector);
    const QString plan = args.value(QStringLiteral("--plan"), choice.plan);
    if (!DetectionChoice::isDetectorName(detector) || !DetectionChoice::isPlanName(plan)) {
        err << "--detector is classic or adaptive; --plan one of " << TonePlans::names().join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    // A pipe given as the settings file would block the read for good.
    const QString settingsFile = args.value(QStringLiteral("--settings"));
    if (const QString problem = regularFileProblem(settingsFile); !problem.isEmpty()) {
        err << "Cannot read settings file " << settingsFile << ": " << problem << "\n";
        return 1;
    }
    // The copy keeps the live on-machine setting unless --on-machine replaces it below; the plan
    // does not go through chosen but straight into setup.
    DetectionChoice chosen = choice;
    chosen.detector = detector;
    const QString onMachine = args.value(QStringLiteral("--on-machine"));
    // Passing nullptr only checks that the text parses, without keeping the parsed value.
    if (!onMachine.isEmpty() && !OnMachineSetting::parse(onMachine, nullptr)) {
        err << "--on-machine is message, hangup, person or off\n";
        return 2;
    }
    if (!onMachine.isEmpty())
        chosen.onMachine = onMachine;
    ReplaySetup setup;
    // Only the adaptive name sets this; classic, the other accepted name, leaves it false.
    setup.adaptive = detector == QLatin1String(DetectionChoice::adaptive);
    setup.onMachine = chosen.machineAction();
    setup.plan = plan;
    setup.settings = settingsFrom(config, settingsFile);
    int failures = 0;
    for (const QString &file : args.positional) {
        const WaveAudio::Decoded audio = WaveAudio::readAsLineAudio(file);
        if (!audio.error.isEmpty()) {
            err << file << ": " << audio.error << "\n";
            ++failures;
            continue;
        }
        QString traceBase;
        // The trace base is the recording's folder plus its name without the last suffix, e.g.
        // calls/a.b.wav gives calls/a.b.
        if (args.flag(QStringLiteral("--trace"))) {
            const QFileInfo info(file);
            traceBase = info.dir().filePath(info.completeBaseName());
        }
        const ReplayVerdict v = replayRecording(audio.samples, setup, traceBase);
        // The third column is decidedMs when the detector decided, else the whole recording's
        // length, e.g. an undecided 30000 ms clip prints 30000.
        out << file << '\t' << v.result << '\t' << (v.decidedMs >= 0 ? v.decidedMs : v.lengthMs);
        // Where the message would start, ms from the recording's start.
        if (!onMachine.isEmpty())
            out << '\t' << (v.messageMs >= 0 ? QString::number(v.messageMs) : QStringLiteral("-"));
        out << '\n';
    }
    // Any failed file makes the run exit 1, even when the others were classified.
    return failures ? 1 : 0;
}
