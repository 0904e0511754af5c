#pragma once

#include "call/audioanalyzer.h"
#include "detection/classic/detector.h"
#include "detection/detectorhost.h"

#include <functional>

// The call-progress detector as the call lifecycle drives it: blocks go in, recognised words,
// status texts, answers and hang-ups go out to the call.
class LineAnalyzer : public AudioAnalyzer
{
public:
    LineAnalyzer(DetectorSettings::Lookup settings, DetectorHost &call);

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
    Detector m_detector;
};
