#pragma once

#include "call/adaptiveanalyzer.h"
#include "call/calltask.h"
#include "call/lineanalyzer.h"
#include "detection/detectionchoice.h"
#include "lines/lineselector.h"
#include "numbers/numberlistmodel.h"

#include <functional>
#include <memory>
#include <vector>

class Clock;
class Database;
class clsConfig;

// Everything a call task needs, put together the same way for the GUI, the headless runner
// and the tests: the lines, the number list, the task and a detector listening to each line.
class CallStation
{
public:
    CallStation(Clock &clock, clsConfig &config, Database &database, const QString &dataFolder);
    ~CallStation();

    // The first channel's line (the one the device chooser sets).
    LineSelector &line() { return m_line; }
    NumberListModel &numbers() { return m_numbers; }
    CallTask &task() { return *m_task; }
    // The detector listening to the first line: the classic one or the adaptive one, as chosen.
    AudioAnalyzer &analyzer() { return analyzer(1); }
    AudioAnalyzer &analyzer(int channel);
    LineAnalyzer &classicAnalyzer(int channel = 1) { return *m_detectors.at(size_t(channel - 1)).classic; }
    AdaptiveAnalyzer &adaptiveAnalyzer(int channel = 1) { return *m_detectors.at(size_t(channel - 1)).adaptive; }

    // Opens the line of channel (2 and up); null when it cannot be had.
    using LineMaker = std::function<std::unique_ptr<TelephonyLine>(int channel)>;
    // Makes the task dial on count channels: the first line and count − 1 more from makeLine
    // (by default another line like the first: a simulated line, a call on the same SIP
    // account). Empty when done; else why not, and the task keeps one channel. Between tasks.
    QString setChannels(int count, const LineMaker &makeLine = {});
    int channelCount() const { return m_task->channelCount(); }

    // Switches detector and tone plan; takes effect from the next call's audio.
    void useDetection(const DetectionChoice &choice);
    const DetectionChoice &detection() const { return m_detection; }

private:
    struct Detectors
    {
        std::unique_ptr<LineAnalyzer> classic;
        std::unique_ptr<AdaptiveAnalyzer> adaptive;
    };
    Detectors makeDetectors(CallLifecycle &call);
    void applyDetection(int channel, bool restart);

    clsConfig &m_config;
    LineSelector m_line;
    NumberListModel m_numbers;
    std::unique_ptr<CallTask> m_task;
    std::vector<std::unique_ptr<TelephonyLine>> m_extraLines;
    std::vector<Detectors> m_detectors;
    DetectionChoice m_detection;
};
