#include "lines/simulated/simulatedline.h"

#include "audio/audioblock.h"
#include "audio/waveaudio.h"
#include "common/clock.h"
#include "common/dialtext.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
constexpr int samplesPerMs = WaveAudio::lineRate / 1000;
constexpr int blockMs = 1000;
} // namespace

// Who answers a dialled number: a recording from the scenario folder or the generator,
// plus the timing the scenario may override.
SimulatedLine::SimulatedLine(Clock &clock, QString scenariosDir, QObject *parent)
    : TelephonyLine(parent)
    , m_clock(clock)
    , m_scenariosDir(std::move(scenariosDir))
    , m_prefetch(WaveAudio::lineRate)
    , m_connectTimer(clock.createTimer())
    , m_blockTimer(clock.createTimer())
    , m_playTimer(clock.createTimer())
    , m_keyTimer(clock.createTimer())
{
    m_connectTimer->setSingleShot(true);
    m_playTimer->setSingleShot(true);
    m_keyTimer->setSingleShot(true);
    connect(m_connectTimer.get(), &ClockTimer::timeout, this, [this] {
        m_lineState = LineConnected;
        m_connectedAtMs = m_clock.nowMs();
        emit OnConnected();
    });
    connect(m_blockTimer.get(), &ClockTimer::timeout, this, &SimulatedLine::deliverBlock);
    connect(m_playTimer.get(), &ClockTimer::timeout, this, [this] {
        m_waveState = WaveIdle;
        emit OnWaveState(waPlayDone);
    });
    connect(m_keyTimer.get(), &ClockTimer::timeout, this, [this] {
        if (m_farEnd)
            emit OnDigit(int(uchar(m_farEnd->key)), 0);
    });
}

SimulatedLine::~SimulatedLine() = default;

QString SimulatedLine::DeviceName() const
{
    return m_chosen ? QStringLiteral("Simulated line") : QString();
}

void SimulatedLine::Dial(const QString &number)
{
    m_lastError.clear();
    if (!m_chosen) {
        m_lastError = QStringLiteral("No device chosen");
        return;
    }
    if (m_lineState != LineIdle)
        HangUp();
    // The far end answers the number as dialled, so "555-0004" rings the same scenario file
    // (and the same built-in far end) as "5550004".
    loadFarEnd(DialText::normalized(number));
    m_keyPressed = false;
    m_lineState = LineDialling;
    m_connectTimer->start(m_farEnd->connectMs);
}

void SimulatedLine::loadFarEnd(const QString &number)
{
    m_farEnd = std::make_shared<const FarEndScenario>(FarEndScenario::load(m_scenariosDir, number, defaultConnectMs));
}

std::vector<int16_t> SimulatedLine::farEndSamples(qint64 start, int count) const
{
    if (!m_farEnd)
        return std::vector<int16_t>(size_t(qMax(0, count)), 0);
    return m_farEnd->samples(start, count);
}

qint64 SimulatedLine::lineUpPosition() const
{
    return (m_clock.nowMs() - m_connectedAtMs) * samplesPerMs;
}

void SimulatedLine::RecordWave(const QString &path, bool deliverBlocks)
{
    m_lastError.clear();
    if (m_lineState != LineConnected) {
        m_lastError = QStringLiteral("Cannot record: the line is not connected");
        return;
    }
    StopWave();
    m_recordPath = path;
    m_deliverBlocks = deliverBlocks;
    m_recordStart = lineUpPosition();
    m_blocksDelivered = 0;
    m_recorded.clear();
    m_waveState = WaveRecording;
    if (m_deliverBlocks && m_farEnd)
        m_prefetch.start(m_farEnd, m_recordStart);
    m_blockTimer->start(blockMs);
}

void SimulatedLine::deliverBlock()
{
    const qint64 start = m_recordStart + m_blocksDelivered * WaveAudio::lineRate;
    ++m_blocksDelivered;
    if (!m_deliverBlocks)
        return;
    FarEndPrefetcher::Block block;
    if (m_farEnd) {
        block = m_prefetch.take(); // made ahead from m_recordStart on, so it starts at `start`
    } else {
        block.samples = farEndSamples(start, WaveAudio::lineRate);
        block.text = writeAudioBlock(block.samples);
    }
    // Kept for the recording file, so the far end is not generated twice.
    m_recorded.insert(m_recorded.end(), block.samples.begin(), block.samples.end());
    int reply = 0;
    // The receiver may stop the recording or hang up from inside this signal.
    m_blockSamples = block.samples;
    emit OnAudioBlock(reply, block.text);
    m_blockSamples = {};
}

void SimulatedLine::finishRecording()
{
    m_blockTimer->stop();
    m_prefetch.stop();
    m_waveState = WaveIdle;
    const qint64 count = qMax<qint64>(0, lineUpPosition() - m_recordStart);
    std::vector<int16_t> recording = std::move(m_recorded);
    m_recorded.clear();
    if (qint64(recording.size()) > count) {
        recording.resize(size_t(count));
    } else if (qint64(recording.size()) < count) {
        const std::vector<int16_t> tail
            = farEndSamples(m_recordStart + qint64(recording.size()), int(count - qint64(recording.size())));
        recording.insert(recording.end(), tail.begin(), tail.end());
    }
    QString error;
    if (!WaveAudio::writeLineAudio(m_recordPath, recording, &error))
        m_lastError = error;
}

void SimulatedLine::PlayWave(const QString &path)
{
    m_lastError.clear();
    if (m_lineState != LineConnected) {
        m_lastError = QStringLiteral("Cannot play: the line is not connected");
        return;
    }
    StopWave();
    const qint64 duration = WaveAudio::durationMs(path, &m_lastError);
    // An unplayable message reports no end of play: the caller shows lastError() and the
    // call ends by a key or by its time-out.
    if (duration < 0)
        return;
    m_waveState = WavePlaying;
    m_playTimer->start(int(duration));
    if (m_farEnd && m_farEnd->key && !m_keyPressed) {
        m_keyPressed = true; // a callee presses once per call
        m_keyTimer->start(m_farEnd->keyAfterMs);
    }
}

void SimulatedLine::StopWave()
{
    if (m_waveState == WaveRecording)
        finishRecording();
    m_playTimer->stop();
    m_waveState = WaveIdle;
}

void SimulatedLine::cancelPending()
{
    m_connectTimer->stop();
    m_blockTimer->stop();
    m_playTimer->stop();
    m_keyTimer->stop();
}

void SimulatedLine::HangUp()
{
    StopWave();
    cancelPending();
    m_lineState = LineIdle;
    m_farEnd.reset();
}
