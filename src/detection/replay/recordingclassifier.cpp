#include "detection/replay/recordingclassifier.h"

#include "audio/audioblock.h"
#include "detection/adaptive/adaptivedetector.h"
#include "detection/classic/detector.h"
#include "detection/detectorhost.h"

namespace {

constexpr size_t blockSize = 8000;

// Notes where in the recording the call was answered or ended.
class ReplayHost : public StandaloneDetectorHost
{
public:
    std::function<qint64()> position;
    qint64 decidedAt = -1; // samples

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
        if (decidedAt < 0)
            decidedAt = position();
    }
};

ReplayVerdict finish(const ReplayHost &host, size_t samples)
{
    ReplayVerdict out;
    out.result = host.result.trimmed().isEmpty() ? QStringLiteral("Unknown") : host.result;
    out.decidedMs = host.decidedAt >= 0 ? host.decidedAt / 8 : -1;
    out.lengthMs = qint64(samples) / 8;
    return out;
}

ReplayVerdict replayClassic(const std::vector<int16_t> &samples, const ReplaySetup &setup, const QString &traceBase)
{
    ReplayHost host;
    Detector detector(setup.settings, &host);
    qint64 blockStart = 0;
    host.position = [&] { return blockStart + detector.sampleNumber(); };
    detector.startTask();
    detector.resetForCall();
    detector.resetForConnected();
    // The classic detector reads blocks as the line delivers them, text and all.
    for (size_t start = 0; start < samples.size() && host.decidedAt < 0; start += blockSize) {
        const size_t end = std::min(samples.size(), start + blockSize);
        blockStart = qint64(start);
        int reply = 0;
        detector.HandleAudioBlock(reply, writeAudioBlock(std::span(samples).subspan(start, end - start)));
    }
    ReplayVerdict out = finish(host, samples.size());
    if (!traceBase.isEmpty())
        detector.WriteTraceFile(traceBase, out.result);
    return out;
}

ReplayVerdict replayAdaptive(const std::vector<int16_t> &samples, const ReplaySetup &setup, const QString &traceBase)
{
    ReplayHost host;
    AdaptiveDetector detector(&host);
    host.position = [&] { return detector.samplesSeen(); };
    detector.setPlan(setup.plan);
    detector.resetForCall();
    detector.resetForConnected();
    detector.feed(samples.data(), samples.size());
    ReplayVerdict out = finish(host, samples.size());
    if (!traceBase.isEmpty())
        detector.WriteTraceFile(traceBase, out.result);
    return out;
}

} // namespace

ReplayVerdict replayRecording(const std::vector<int16_t> &samples, const ReplaySetup &setup, const QString &traceBase)
{
    return setup.adaptive ? replayAdaptive(samples, setup, traceBase) : replayClassic(samples, setup, traceBase);
}
