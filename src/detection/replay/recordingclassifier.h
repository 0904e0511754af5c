#pragma once

#include "detection/detectorsettings.h"
#include "detection/machinedetector.h"

#include <QString>

#include <cstdint>
#include <vector>

// Runs one detector over a whole recording of line audio, as if the line had just come up,
// until it answers or ends the call or the audio runs out. Used to replay recordings and to
// score the detectors on the labelled corpus.
struct ReplaySetup
{
    bool adaptive = false;
    QString plan;                         // adaptive: plan name or "auto"
    DetectorSettings::Lookup settings;    // classic: the twelve settings by key
    OnMachine onMachine = OnMachine::Off; // on: a person or a machine is told apart after the answer
};

struct ReplayVerdict
{
    QString result;        // the call result text, "Unknown" when blank
    qint64 decidedMs = -1; // where the detector answered or ended the call; -1 when it did not
    qint64 lengthMs = 0;
    // With the classifier on: where the message would start, -1 when it would not; and the
    // classifier's verdict.
    qint64 messageMs = -1;
    MachineDetector::Verdict callee = MachineDetector::Verdict::Undecided;
};

// traceBase non-empty: also writes the detector's trace file traceBase + ".txt".
ReplayVerdict replayRecording(
    const std::vector<int16_t> &samples, const ReplaySetup &setup, const QString &traceBase = {});
