#include "call/callstation.h"
#include "config/detectionsection.h"

#include "call/calllifecycle.h"
#include "config/clsconfig.h"

CallStation::CallStation(Clock &clock, clsConfig &config, Database &database, const QString &dataFolder)
    : m_line(clock)
{
    m_task
        = std::make_unique<CallTask>(CallTask::Dependencies {clock, m_line, database, config, m_numbers, dataFolder});
    CallLifecycle &call = m_task->lifecycle();
    // Settings are looked up at each use, so Apply on the detector panel acts on the next test.
    m_analyzer = std::make_unique<LineAnalyzer>([&config](const QString &key) { return config.value(key); }, call);
    m_analyzer->setUnreadableNote([&call](const QString &key) {
        call.showMsg(QStringLiteral("Setting %1 is not a number; using its default").arg(key));
    });
    m_adaptive = std::make_unique<AdaptiveAnalyzer>(call);
    // What the network says outright (a SIP busy or unknown number) counts like what
    // detection recognises: the word goes into the result and the call may end.
    QObject::connect(
        &m_line, &TelephonyLine::farEndOutcome, &call, [&call](const QString &word, bool endCall, const QString &note) {
            if (!call.callActive())
                return;
            call.showMsg(note);
            if (word.startsWith(QLatin1Char(';')))
                call.setResult(call.result() + word); // a time-out mark, as the task adds it
            else if (!word.isEmpty())
                call.appendResult(word);
            if (endCall)
                call.endCall(false);
        });
    QObject::connect(&m_line, &TelephonyLine::statusMessage, &call, &CallLifecycle::showMsg);
    // Queued: the loss is noticed deep inside the port's read handling, which pausing must not
    // re-enter.
    QObject::connect(
        &m_line, &TelephonyLine::deviceLost, m_task.get(),
        [task = m_task.get()] {
            task->HoldTask({HoldReason::LineLost, {}});
        },
        Qt::QueuedConnection);
    // Read without writing: with no [Detection] section the classic detector and China plan hold.
    useDetection(readDetectionChoice(config.filePath()));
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
    if (before && before != &analyzer() && call.callActive() && !call.callAnswered()) {
        analyzer().resetCall();
        analyzer().restartRecognition();
    }
}

CallStation::~CallStation()
{
    // The task's lifecycle holds a pointer to the analyzer; drop the link before either goes.
    m_task->setAnalyzer(nullptr);
}
