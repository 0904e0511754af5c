#pragma once

#include "call/audioanalyzer.h"
#include "detection/adaptive/adaptivedetector.h"
#include "detection/detectorhost.h"

// The adaptive detector as the call lifecycle drives it, beside the classic LineAnalyzer: the
// same blocks in, the same words, status texts, answers and hang-ups out.
class AdaptiveAnalyzer : public AudioAnalyzer
{
public:
    explicit AdaptiveAnalyzer(DetectorHost &call);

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
    void setGreetingAnswers(bool on) override { m_detector.setGreetingAnswers(on); }
    int answerGreetingMs() const override { return m_detector.answerGreetingMs(); }

private:
    AdaptiveDetector m_detector;
};
