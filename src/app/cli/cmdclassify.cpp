#include "clicommands.h"

#include "app/datafolder.h"
#include "config/clsconfig.h"
#include "engine/detector.h"
#include "engine/detectorhost.h"
#include "engine/simulatedline.h"
#include "engine/waveaudio.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Notes where in the recording the call was answered or ended.
class ClassifyHost : public StandaloneDetectorHost
{
public:
    const Detector *detector = nullptr;
    qint64 blockStart = 0; // samples before the current block
    qint64 decidedAt = 0;  // 1-based sample index, 0 while undecided

    void answerCall() override
    {
        note();
        StandaloneDetectorHost::answerCall();
    }
    void endCall(bool stop) override
    {
        note();
        StandaloneDetectorHost::endCall(stop);
    }

private:
    void note()
    {
        if (decidedAt == 0)
            decidedAt = blockStart + detector->sampleNumber();
    }
};

struct Classified
{
    QString result;
    qint64 consumedMs = 0;
    QString error;
};

Classified classifyRecording(const QString &path, clsConfig &config, bool trace)
{
    const WaveAudio::Decoded audio = WaveAudio::readAsLineAudio(path);
    if (!audio.error.isEmpty())
        return {{}, 0, audio.error};
    ClassifyHost host;
    Detector detector([&config](const QString &key) { return config.value(key); }, &host);
    host.detector = &detector;
    detector.startTask();
    detector.resetForCall();
    detector.resetForConnected();

    constexpr size_t blockSize = 8000;
    for (size_t start = 0; start < audio.samples.size() && host.decidedAt == 0; start += blockSize) {
        const size_t end = std::min(audio.samples.size(), start + blockSize);
        const std::vector<int16_t> block(audio.samples.begin() + start, audio.samples.begin() + end);
        host.blockStart = qint64(start);
        int reply = 0;
        detector.HandleAudioBlock(reply, SimulatedLine::blockText(block));
    }
    Classified out;
    out.result = host.result.trimmed().isEmpty() ? QStringLiteral("Unknown") : host.result;
    out.consumedMs = host.decidedAt ? host.decidedAt / 8 : qint64(audio.samples.size()) / 8;
    if (trace) {
        const QFileInfo info(path);
        detector.WriteTraceFile(info.dir().filePath(info.completeBaseName()), out.result);
    }
    return out;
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
    int failures = 0;
    for (const QString &file : args.positional) {
        const Classified c = classifyRecording(file, config, args.flag(QStringLiteral("--trace")));
        if (!c.error.isEmpty()) {
            err << file << ": " << c.error << "\n";
            ++failures;
            continue;
        }
        out << file << '\t' << c.result << '\t' << c.consumedMs << '\n';
    }
    return failures ? 1 : 0;
}
