#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <span>

// What the audio analysis sees of the call in progress and may do to it. The call
// lifecycle implements it; the detector calls it when it has recognised something.
class CallControl
{
public:
    virtual ~CallControl() = default;
    virtual bool taskRunning() const = 0;
    virtual bool callActive() const = 0;
    virtual bool answered() const = 0;
    virtual void AnswerCall() = 0;
    virtual void EndCall(bool stop) = 0;
    virtual void AppendResult(const QString &word) = 0;
    virtual void showMsg(const QString &text) = 0;
};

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
};
