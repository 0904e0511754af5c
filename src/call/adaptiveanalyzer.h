#pragma once

#include "detection/adaptive/adaptivedetector.h"
#include "call/callcontrol.h"
#include "detection/detectorhost.h"

// The adaptive detector as the call lifecycle drives it, beside the classic LineAnalyzer: the
// same blocks in, the same words, status texts, answers and hang-ups out.
class AdaptiveAnalyzer : public AudioAnalyzer, private DetectorHost
{
public:
    explicit AdaptiveAnalyzer(CallControl &call);

    AdaptiveDetector &detector() { return m_detector; }

    void startTask() override {}
    void resetCall() override { m_detector.resetForCall(); }
    void restartRecognition() override { m_detector.resetForConnected(); }
    void handleAudioBlock(int &reply, const QString &text, std::span<const int16_t> samples) override
    {
        m_detector.HandleAudioBlock(reply, text, samples);
    }
    bool writeTraceFile(const QString &baseName, const QString &result) override
    {
        return m_detector.WriteTraceFile(baseName, result);
    }
    const QList<QPoint> *tracePoints() const override { return &m_detector.trace().points(); }

private:
    bool taskRunning() const override { return m_call.taskRunning(); }
    bool callActive() const override { return m_call.callActive(); }
    bool callAnswered() const override { return m_call.answered(); }
    void appendResult(const QString &word) override { m_call.AppendResult(word); }
    void showMsg(const QString &text) override { m_call.showMsg(text); }
    void answerCall() override { m_call.AnswerCall(); }
    void endCall(bool stop) override { m_call.EndCall(stop); }

    CallControl &m_call;
    AdaptiveDetector m_detector;
};
