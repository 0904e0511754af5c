#pragma once

#include "engine/calltask.h"
#include "engine/lineanalyzer.h"
#include "engine/lineselector.h"
#include "engine/numberlistmodel.h"

#include <memory>

class Clock;
class Database;
class Prompter;
class clsConfig;

// Everything one line's call task needs, put together the same way for the GUI, the headless
// runner and the tests: the line, the number list, the task and the detector listening to it.
class CallStation
{
public:
    CallStation(Clock &clock, clsConfig &config, Database &database, Prompter &prompter,
                const QString &dataFolder, const QString &appTitle);
    ~CallStation();

    LineSelector &line() { return m_line; }
    NumberListModel &numbers() { return m_numbers; }
    CallTask &task() { return *m_task; }
    LineAnalyzer &analyzer() { return *m_analyzer; }

private:
    LineSelector m_line;
    NumberListModel m_numbers;
    std::unique_ptr<CallTask> m_task;
    std::unique_ptr<LineAnalyzer> m_analyzer;
};
