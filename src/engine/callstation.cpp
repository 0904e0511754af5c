#include "engine/callstation.h"

#include "config/clsconfig.h"
#include "engine/calllifecycle.h"

CallStation::CallStation(Clock &clock, clsConfig &config, Database &database, Prompter &prompter,
                         const QString &dataFolder, const QString &appTitle)
    : m_line(clock)
{
    m_task = std::make_unique<CallTask>(
        CallTask::Dependencies{clock, m_line, database, config, m_numbers, prompter, dataFolder, appTitle});
    CallLifecycle &call = m_task->lifecycle();
    // Settings are looked up at each use, so Apply on the detector panel acts on the next test.
    m_analyzer = std::make_unique<LineAnalyzer>(
        [&config](const QString &key) { return config.value(key); }, call);
    m_analyzer->setUnreadableNote([&call](const QString &key) {
        call.showMsg(QStringLiteral("Setting %1 is not a number; using its default").arg(key));
    });
    m_adaptive = std::make_unique<AdaptiveAnalyzer>(call);
    // Read without writing: with no [Detection] section the classic detector and China plan hold.
    useDetection(DetectionChoice::read(config.filePath()));
}

AudioAnalyzer &CallStation::analyzer()
{
    if (m_detection.isAdaptive())
        return *m_adaptive;
    return *m_analyzer;
}

void CallStation::useDetection(const DetectionChoice &choice)
{
    AudioAnalyzer *before = m_task->lifecycle().analyzer();
    m_detection = choice;
    m_adaptive->detector().setPlan(choice.plan);
    m_task->setAnalyzer(&analyzer());
    // A detector switched in mid-call has heard nothing of this call: start it afresh from here
    // rather than letting it judge with what it kept from an earlier call.
    CallLifecycle &call = m_task->lifecycle();
    if (before && before != &analyzer() && call.taskRunning())
        analyzer().startTask();
    if (before && before != &analyzer() && call.callActive() && !call.answered()) {
        analyzer().resetCall();
        analyzer().restartRecognition();
    }
}

CallStation::~CallStation()
{
    // The task's lifecycle holds a pointer to the analyzer; drop the link before either goes.
    m_task->setAnalyzer(nullptr);
}
