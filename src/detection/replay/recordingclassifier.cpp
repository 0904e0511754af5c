#include "detection/replay/recordingclassifier.h"

#include "audio/audioblock.h"
#include "detection/adaptive/adaptivedetector.h"
#include "detection/classic/detector.h"
#include "detection/detectorhost.h"

namespace {

constexpr size_t blockSize = 8000;
// Without the classifier, the message starts once the line settled after the answer.
constexpr int answerSettleMs = 500;

// Notes where in the recording the call was answered or ended.
class ReplayHost : public StandaloneDetectorHost
{
public:
    std::function<qint64()> position;
    qint64 decidedAt = -1; // samples
    // With the classifier on, "Connected" waits for its verdict, as on a line whose answer
    // detection hears: an announcement found meanwhile was never an answer.
    bool holdAnswerWord = false;

    void answerCall() override
    {
        note();
        if (!holdAnswerWord) {
            StandaloneDetectorHost::answerCall();
            return;
        }
        if (active)
            answered = true;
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

ReplayVerdict finish(const ReplayHost &host, size_t samples, ReplayVerdict out)
{
    out.result = host.result.trimmed().isEmpty() ? QStringLiteral("Unknown") : host.result;
    out.decidedMs = host.decidedAt >= 0 ? host.decidedAt / 8 : -1;
    out.lengthMs = qint64(samples) / 8;
    return out;
}

// After the answer the classifier listens on from fromMs (the greeting that made the detector
// answer; -1 when the detector cannot say: then the words heard last before the answer, or the
// answer itself) and decides where the message starts.
void listenAfterAnswer(
    const std::vector<int16_t> &samples, const ReplaySetup &setup, ReplayHost &host, int fromMs, ReplayVerdict &out)
{
    if (!host.answered || host.decidedAt < 0)
        return;
    if (setup.onMachine == OnMachine::Off) {
        out.messageMs = host.decidedAt / 8 + answerSettleMs;
        return;
    }
    MachineDetector machine;
    const auto all = std::span(samples);
    const size_t answeredAt = std::min(samples.size(), size_t(host.decidedAt));
    machine.feed(all.first(answeredAt));
    if (fromMs < 0)
        fromMs = machine.lastWordsStartMs(int(answeredAt / 8));
    if (fromMs < 0)
        fromMs = int(answeredAt / 8);
    machine.start(std::min<int>(fromMs, int(answeredAt / 8)), fromMs < int(answeredAt / 8));
    for (size_t at = answeredAt; at < samples.size() && machine.verdict() == MachineDetector::Verdict::Undecided;
         at += MachineDetector::frameMs * 8)
        machine.feed(all.subspan(at, std::min<size_t>(MachineDetector::frameMs * 8, samples.size() - at)));
    machine.lineEnded();
    out.callee = machine.verdict();
    // A verdict reached on words heard before the answer takes effect at the answer.
    const qint64 startsAt
        = std::max<qint64>(machine.decidedMs(), qint64(answeredAt / 8)) + MachineDetector::messageSettleMs;
    switch (machine.verdict()) {
    case MachineDetector::Verdict::Announcement:
        host.appendResult(QStringLiteral("VoicePrompt"));
        break;
    case MachineDetector::Verdict::Person:
        host.appendResult(QStringLiteral("Connected"));
        out.messageMs = startsAt;
        break;
    case MachineDetector::Verdict::Machine:
        host.appendResult(QStringLiteral("Connected"));
        host.appendResult(QStringLiteral("Machine"));
        if (setup.onMachine != OnMachine::HangUp)
            out.messageMs = startsAt;
        break;
    case MachineDetector::Verdict::Undecided: // the recording ended first
        host.appendResult(QStringLiteral("Connected"));
        break;
    }
}

ReplayVerdict replayClassic(const std::vector<int16_t> &samples, const ReplaySetup &setup, const QString &traceBase)
{
    ReplayHost host;
    host.holdAnswerWord = setup.onMachine != OnMachine::Off;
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
    ReplayVerdict out;
    listenAfterAnswer(samples, setup, host, -1, out); // the classifier finds the words itself
    out = finish(host, samples.size(), out);
    if (!traceBase.isEmpty())
        detector.WriteTraceFile(traceBase, out.result);
    return out;
}

ReplayVerdict replayAdaptive(const std::vector<int16_t> &samples, const ReplaySetup &setup, const QString &traceBase)
{
    ReplayHost host;
    host.holdAnswerWord = setup.onMachine != OnMachine::Off;
    AdaptiveDetector detector(&host);
    host.position = [&] { return detector.samplesSeen(); };
    detector.setPlan(setup.plan);
    detector.setGreetingAnswers(setup.onMachine != OnMachine::Off);
    detector.resetForCall();
    detector.resetForConnected();
    detector.feed(samples.data(), samples.size());
    ReplayVerdict out;
    listenAfterAnswer(samples, setup, host, detector.answerGreetingMs(), out);
    out = finish(host, samples.size(), out);
    if (!traceBase.isEmpty())
        detector.WriteTraceFile(traceBase, out.result);
    return out;
}

} // namespace

ReplayVerdict replayRecording(const std::vector<int16_t> &samples, const ReplaySetup &setup, const QString &traceBase)
{
    return setup.adaptive ? replayAdaptive(samples, setup, traceBase) : replayClassic(samples, setup, traceBase);
}
