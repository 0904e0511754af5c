#pragma once

#include "call/adaptiveanalyzer.h"
#include "call/calltask.h"
#include "call/lineanalyzer.h"
#include "detection/detectionchoice.h"
#include "lines/lineselector.h"
#include "numbers/numberlistmodel.h"

#include <memory>

class Clock;
class Database;
class clsConfig;

// Everything one line's call task needs, put together the same way for the GUI, the headless
// runner and the tests: the line, the number list, the task and the detector listening to it.
class CallStation
{
public:
    CallStation(Clock &clock, clsConfig &config, Database &database, const QString &dataFolder);
    ~CallStation();

    LineSelector &line() { return m_line; }
    NumberListModel &numbers() { return m_numbers; }
    CallTask &task() { return *m_task; }
    // The detector listening to the line: the classic one or the adaptive one, as chosen.
    AudioAnalyzer &analyzer();
    LineAnalyzer &classicAnalyzer() { return *m_analyzer; }
    AdaptiveAnalyzer &adaptiveAnalyzer() { return *m_adaptive; }

    // Switches detector and tone plan; takes effect from the next call's audio.
    void useDetection(const DetectionChoice &choice);
    const DetectionChoice &detection() const { return m_detection; }

private:
    LineSelector m_line;
    NumberListModel m_numbers;
    std::unique_ptr<CallTask> m_task;
    std::unique_ptr<LineAnalyzer> m_analyzer;
    std::unique_ptr<AdaptiveAnalyzer> m_adaptive;
    DetectionChoice m_detection;
};
