#pragma once

#include "call/callcontrol.h"
#include "detection/classic/detector.h"
#include "detection/detectorhost.h"

#include <functional>

// The call-progress detector as the call lifecycle drives it: blocks go in, recognised words,
// status texts, answers and hang-ups go out to the call.
class LineAnalyzer : public AudioAnalyzer, private DetectorHost
{
public:
    LineAnalyzer(DetectorSettings::Lookup settings, CallControl &call);

    // Where notes about unreadable settings go (once per setting per task).
    void setUnreadableNote(std::function<void(const QString &key)> note);
    Detector &detector() { return m_detector; }

    void startTask() override { m_detector.startTask(); }
    void resetCall() override { m_detector.resetForCall(); }
    void restartRecognition() override { m_detector.resetForConnected(); }
    void handleAudioBlock(int &reply, const QString &text, std::span<const int16_t> samples) override;
    bool writeTraceFile(const QString &baseName, const QString &result) override;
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
    Detector m_detector;
};
