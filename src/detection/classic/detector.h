#pragma once

#include "detection/classic/classifier.h"

#include "detection/classic/segmenter.h"
#include "detection/detectorsettings.h"
#include "detection/signaltrace.h"
#include <cstdint>
#include <span>

#include <QString>

class DetectorHost;

// The call-progress detector: takes the audio blocks of the call being set up, keeps the
// segment table and runs the classifiers on it. Pure: samples in, calls to the host out.
//
// The lifecycle calls startTask() at task start, resetForCall() before each dial,
// resetForConnected() when the line comes up, and hands every audio block to
// HandleAudioBlock().
class Detector
{
public:
    explicit Detector(DetectorSettings::Lookup lookup = {}, DetectorHost *host = nullptr);
    Detector(const Detector &) = delete;
    Detector &operator=(const Detector &) = delete;

    void setHost(DetectorHost *host);
    DetectorSettings &settings() { return m_settings; }

    // Task start: reads SilenceSwing into the threshold and forgets which settings were
    // unreadable, so each is reported once per task.
    void startTask();
    // A call is prepared: per-call flags, the gate and the table start over.
    void resetForCall();
    // The line came up: the table starts over and no tone is known yet.
    void resetForConnected();
    void ResetSegmentTable() { m_segmenter.ResetSegmentTable(); }

    // One audio block: "v,v,v,..." with only values between two commas read, at most 8000.
    // samples, when not empty, are what the text reads as, so the text is not read again.
    void HandleAudioBlock(int &reply, const QString &text, std::span<const int16_t> samples = {});

    // Writes the diagnostic trace of the call: baseName + ".txt". False when it cannot.
    bool WriteTraceFile(const QString &baseName, const QString &result);

    // Position in the current block of the sample being analysed (1-based); the host may read
    // it when asked to answer or end, to tell where in the recording that happened.
    int sampleNumber() const { return m_sampleNumber; }

    const SegmentTable &table() const { return m_segmenter.table(); }
    Segmenter &segmenter() { return m_segmenter; }
    const Segmenter &segmenter() const { return m_segmenter; }
    Classifier &classifier() { return m_classifier; }
    const Classifier &classifier() const { return m_classifier; }
    const SignalTrace &trace() const { return m_trace; }

    qint16 swingThreshold() const { return m_segmenter.swingThreshold(); }
    double classifyTicks() const { return m_classifyTicks; }
    bool gatePassed() const { return m_gatePassed; }
    bool blockBusy() const { return m_blockBusy; }

private:
    bool callLive() const;
    // next(sample) puts the next sample in and says whether there was one.
    template<typename NextSample> void runSamples(NextSample next);
    void runTriggers();
    void passGate();
    void runPeriodic();
    void runSegment();

    DetectorSettings m_settings;
    Segmenter m_segmenter;
    Classifier m_classifier;
    DetectorHost *m_host = nullptr;
    SignalTrace m_trace;
    double m_classifyTicks = 0;
    int m_sampleNumber = 1;
    bool m_gatePassed = false;
    bool m_blockBusy = false;
    bool m_live = false; // the call is active and not answered, as of the last look
};
