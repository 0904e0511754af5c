#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <span>

// The audio analysis of one line, as the lifecycle drives it.
class AudioAnalyzer
{
public:
    virtual ~AudioAnalyzer() = default;
    // A task starts: take over the amplitude threshold.
    virtual void startTask() = 0;
    // Before a number is dialled: clear what was recognised and the segment table.
    virtual void resetCall() = 0;
    // The line came up (again): start the segment table and recognition over.
    virtual void restartRecognition() = 0;
    // samples: what the text reads as, when the line has them at hand (else empty).
    virtual void handleAudioBlock(int &reply, const QString &text, std::span<const int16_t> samples) = 0;
    // Diagnostic trace of the call's segments into baseName + ".txt"; false when it could
    // not be written.
    virtual bool writeTraceFile(const QString &baseName, const QString &result) = 0;
    // Coarse trace of the last block: (sample number, value) every 100 samples; null if none.
    virtual const QList<QPoint> *tracePoints() const { return nullptr; }
    // While the person-or-machine classifier listens on after the answer, a detector that can
    // tell a greeting after ring-back from an announcement answers on it; and says where the
    // greeting that made it answer began (ms since the line came up, -1: none).
    virtual void setGreetingAnswers(bool) {}
    virtual int answerGreetingMs() const { return -1; }
};
