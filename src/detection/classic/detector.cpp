#include "detection/classic/detector.h"

#include "audio/audioblock.h"
#include "detection/classic/tracefile.h"
#include "detection/detectorhost.h"

Detector::Detector(DetectorSettings::Lookup lookup, DetectorHost *host)
    : m_settings(std::move(lookup))
    , m_classifier(m_segmenter, m_settings)
{
    setHost(host);
}

void Detector::setHost(DetectorHost *host)
{
    m_host = host;
    m_classifier.setHost(host);
}

void Detector::startTask()
{
    m_settings.clearUnreadable();
    m_settings.invalidate();
    m_segmenter.setSwingThreshold(m_settings.swingThreshold());
}

void Detector::resetForCall()
{
    m_classifier.clearFlags();
    m_gatePassed = false;
    m_segmenter.ResetSegmentTable();
}

void Detector::resetForConnected()
{
    m_segmenter.ResetSegmentTable();
    m_classifier.progressKnown = false;
}

bool Detector::callLive() const
{
    return m_host && m_host->callActive() && !m_host->callAnswered();
}

// Looked at after every sample, so the checks stay inline and the rare work is out of line.
Q_ALWAYS_INLINE void Detector::runTriggers()
{
    if (!m_gatePassed) {
        if (m_segmenter.gateHit())
            passGate(); // only the gate matters before the first long signal
        return;
    }
    Classifier &c = m_classifier;
    if (!c.progressKnown) {
        m_classifyTicks += 1;
        if (m_classifyTicks == 8 * m_settings.number(DetectorSettings::RingBackSilenceLowerDuration))
            runPeriodic();
    }
    const SegmentTable &table = m_segmenter.table();
    if (c.progressKnown && !c.voicePrompt && table.count() > m_segmenter.lastClassifiedIndex()
        && (table.current().length >= 31
            || table.current().length > m_settings.number(DetectorSettings::RingBackSilenceUpperDuration)))
        runSegment();
}

void Detector::passGate()
{
    // The first long signal: what came before it is dialling noise and is dropped.
    m_gatePassed = true;
    m_classifyTicks = 60;
    SegmentTable &table = m_segmenter.table();
    table.truncateToFirst();
    table.current().silent = false;
    table.current().length = 60;
}

void Detector::runPeriodic()
{
    const SegmentTable &table = m_segmenter.table();
    if (table.count() == 1 && table.current().length == 0) {
        m_classifyTicks = 0;
        return;
    }
    m_classifier.ClassifyPeriodic();
    m_classifyTicks = 0; // every way out of the periodic classifier restarts the count
    m_live = callLive();
}

void Detector::runSegment()
{
    m_segmenter.setLastClassifiedIndex(m_segmenter.table().count());
    m_classifier.ClassifySegment();
    m_live = callLive();
}

template<typename NextSample> void Detector::runSamples(NextSample next)
{
    m_live = true;
    int sample = 0;
    int previousAmplitude = 0;
    while (next(sample)) {
        if (m_sampleNumber % 100 == 0)
            m_trace.add(m_sampleNumber, sample);
        // |-32768| does not fit in 16 bits: the previous amplitude stands in for it.
        const int amplitude = sample == -32768 ? previousAmplitude : qAbs(sample);
        previousAmplitude = amplitude;
        m_segmenter.feed(sample, amplitude);
        if (!m_live)
            return;
        runTriggers();
        m_segmenter.countSample();
        if (++m_sampleNumber > 8000)
            return;
    }
}

void Detector::HandleAudioBlock(int &reply, const QString &text, std::span<const int16_t> samples)
{
    if (!m_host || !m_host->taskRunning())
        return;
    reply = 0;
    // A block arriving while the host runs events inside a previous one (answering, ending) is
    // dropped.
    if (!callLive() || m_blockBusy)
        return;
    m_blockBusy = true;
    m_segmenter.startBlock();
    m_settings.invalidate();
    m_trace.clear();
    m_sampleNumber = 1;
    if (!samples.empty()) {
        size_t at = 0;
        runSamples([&](int &sample) {
            if (at == samples.size())
                return false;
            sample = samples[at++];
            return true;
        });
    } else {
        // A field that does not convert repeats the sample before it (0 at the start).
        AudioBlockReader reader(text);
        int value = 0;
        bool ok = false;
        runSamples([&](int &sample) {
            if (!reader.next(value, ok))
                return false;
            if (ok)
                sample = value;
            return true;
        });
    }
    m_blockBusy = false;
}

bool Detector::WriteTraceFile(const QString &baseName, const QString &result)
{
    return writeTraceFile(baseName + QStringLiteral(".txt"), result, m_segmenter.table(), m_settings);
}
