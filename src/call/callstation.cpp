#include "call/callstation.h"

#include "call/calllifecycle.h"
#include "config/clsconfig.h"
#include "config/detectionsection.h"

CallStation::CallStation(Clock &clock, clsConfig &config, Database &database, const QString &dataFolder)
    : m_config(config)
    , m_line(clock)
{
    m_task
        = std::make_unique<CallTask>(CallTask::Dependencies {clock, m_line, database, config, m_numbers, dataFolder});
    m_detectors.push_back(makeDetectors(m_task->lifecycle()));
    // Read without writing: with no [Detection] section the classic detector and China plan hold.
    useDetection(readDetectionChoice(config.filePath()));
}

CallStation::Detectors CallStation::makeDetectors(CallLifecycle &call)
{
    Detectors detectors;
    clsConfig &config = m_config;
    // Settings are looked up at each use, so Apply on the detector panel acts on the next test.
    detectors.classic
        = std::make_unique<LineAnalyzer>([&config](const QString &key) { return config.value(key); }, call);
    detectors.classic->setUnreadableNote([&call](const QString &key) {
        call.showMsg(QStringLiteral("Setting %1 is not a number; using its default").arg(key));
    });
    detectors.adaptive = std::make_unique<AdaptiveAnalyzer>(call);
    return detectors;
}

AudioAnalyzer &CallStation::analyzer(int channel)
{
    Detectors &detectors = m_detectors.at(size_t(channel - 1));
    if (m_detection.isAdaptive())
        return *detectors.adaptive;
    return *detectors.classic;
}

QString CallStation::setChannels(int count, const LineMaker &makeLine)
{
    if (m_task->taskRunning())
        return QStringLiteral("the task is running");
    for (int channel = 2; channel <= m_task->channelCount(); ++channel)
        m_task->setAnalyzer(channel, nullptr);
    m_task->removeExtraChannels();
    m_detectors.resize(1);
    m_extraLines.clear();
    for (int channel = 2; channel <= count; ++channel) {
        std::unique_ptr<TelephonyLine> line = makeLine ? makeLine(channel) : m_line.openAnother();
        if (!line || line->DeviceName().isEmpty()) {
            const QString why = line ? line->lastError() : QString();
            setChannels(1);
            return QStringLiteral("the line of channel %1 cannot be opened%2")
                .arg(channel)
                .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        }
        CallLifecycle &call = m_task->addChannel(*line);
        m_extraLines.push_back(std::move(line));
        m_detectors.push_back(makeDetectors(call));
        applyDetection(channel, false);
    }
    return QString();
}

void CallStation::useDetection(const DetectionChoice &choice)
{
    m_detection = choice;
    for (int channel = 1; channel <= m_task->channelCount(); ++channel)
        applyDetection(channel, true);
}

void CallStation::applyDetection(int channel, bool restart)
{
    CallLifecycle &call = m_task->lifecycle(channel);
    AudioAnalyzer *before = call.analyzer();
    AudioAnalyzer &chosen = analyzer(channel);
    m_detectors.at(size_t(channel - 1)).adaptive->detector().setPlan(m_detection.plan);
    m_task->setAnalyzer(channel, &chosen);
    call.setOnMachine(m_detection.machineAction());
    if (!restart)
        return;
    // A detector switched in mid-call has heard nothing of this call: start it afresh from here
    // rather than letting it judge with what it kept from an earlier call.
    if (before && before != &chosen && call.taskRunning())
        chosen.startTask();
    if (before && before != &chosen && call.callActive() && !call.callAnswered()) {
        chosen.resetCall();
        chosen.restartRecognition();
    }
}

CallStation::~CallStation()
{
    // Each lifecycle holds a pointer to its analyzer; drop the links before either goes.
    for (int channel = 1; channel <= m_task->channelCount(); ++channel)
        m_task->setAnalyzer(channel, nullptr);
}
