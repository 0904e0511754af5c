// The voice streams of ModemLine: recording from the line, playing to it, and stopping either.
#include "lines/modem/modemline.h"

#include "audio/audioblock.h"
#include "common/clock.h"

namespace {
// A block is flushed once it holds at least this many samples, so it can run slightly over when
// one byte decodes to several samples.
constexpr int samplesPerBlock = 8000;
constexpr int paceIntervalMs = 20;
// Data sent ahead of real time, so a late timer tick never starves the modem's buffer.
constexpr int leadMs = 200;
// How long each abort form waits for the modem's answer before abortTimedOut() escalates or gives
// up.
constexpr int abortAnswerMs = 1000;
// Wait for the modem to confirm the end of a fully sent message; pacePlayback() adds leadMs
// because the modem may still be playing that much buffered audio.
constexpr int playEndAnswerMs = 3000;
} // namespace

// Recording does not begin here: AT+VRX is only queued as a Record command, and startRecording()
// acts on its final reply once it comes.
void ModemLine::RecordWave(const QString &path, bool deliverBlocks)
{
    m_lastError.clear();
    if (!m_port.isOpen() || !m_offHook) {
        fail(QStringLiteral("No call is up to record"));
        return;
    }
    m_recordPath = path;
    m_deliverBlocks = deliverBlocks;
    queueCommand(
        "AT+VRX", m_commandTimeoutMs, [this](const QString &final, const QStringList &) { startRecording(final); },
        Kind::Record);
}

// The whole message is loaded and encoded before AT+VTX is queued, so a file that cannot be loaded
// leaves nothing in the queue.
void ModemLine::PlayWave(const QString &path)
{
    m_lastError.clear();
    if (!m_port.isOpen() || !m_offHook) {
        fail(QStringLiteral("No call is up to play to"));
        return;
    }
    QString error;
    const auto samples = WaveAudio::loadMessage(path, &error);
    if (!samples) {
        fail(error);
        return;
    }
    // Recording is the only thing the modem may be doing; it must end before the play starts.
    if (m_wave == Wave::Recording || m_wave == Wave::RecordPending)
        StopWave();
    m_playBytes = SampleCodec::encode(m_format, samples->data(), qsizetype(samples->size()));
    queueCommand(
        "AT+VTX", m_commandTimeoutMs, [this](const QString &final, const QStringList &) { startPlaying(final); },
        Kind::Play);
}

// Queued record and play commands are dropped first, so none of them can start after the stop.
void ModemLine::StopWave()
{
    dropQueuedStreams();
    switch (m_wave) {
    case Wave::RecordPending:
    case Wave::PlayPending:
        m_stopRequested = true; // acted on when the modem says CONNECT
        break;
    case Wave::Recording:
    case Wave::Playing:
        sendAbort();
        break;
    default:
        break; // idle, or already ending
    }
}

void ModemLine::dropQueuedStreams()
{
    // Only Record and Play entries go; Plain commands stay queued in their order.
    std::erase_if(m_queue, [](const Command &c) { return c.kind != Kind::Plain; });
}

// ---- Recording ---------------------------------------------------------------------------

void ModemLine::startRecording(const QString &final)
{
    // Any final other than CONNECT, such as ERROR, ends the attempt with the state back at None.
    if (final != QLatin1String("CONNECT")) {
        m_wave = Wave::None;
        fail(QStringLiteral("The modem refused to record: %1").arg(final));
        return;
    }
    m_wave = Wave::Recording;
    m_dataIn = true;
    // A fresh decoder, so bytes left over from an earlier stream cannot join this one's first
    // sample.
    m_decoder = SampleDecoder(m_format);
    m_block.clear();
    // A file that cannot be opened is reported, but the stream still runs, so the modem's data
    // keeps being read and blocks are still delivered.
    if (!m_recording.open(m_recordPath))
        fail(QStringLiteral("Cannot write the recording %1").arg(m_recordPath));
    post([this] { emit OnWaveState(waRecordOpen); });
    // A stop asked for while AT+VRX was pending is carried out now that the stream is open.
    if (m_stopRequested)
        sendAbort();
}

void ModemLine::takeSamples(char byte)
{
    m_decoder.push(byte, m_samples);
    // A byte may complete no sample yet, when one sample takes more than one byte.
    if (m_samples.empty())
        return;
    m_recording.write(m_samples.data(), qsizetype(m_samples.size()));
    if (m_deliverBlocks)
        m_block.insert(m_block.end(), m_samples.begin(), m_samples.end());
    m_samples.clear();
    if (m_block.size() >= size_t(samplesPerBlock))
        flushBlock();
}

void ModemLine::flushBlock()
{
    if (m_block.empty())
        return;
    // Moving the block out and clearing the member leaves m_block empty for the next samples.
    std::vector<qint16> block = std::move(m_block);
    m_block.clear();
    const QString text = writeAudioBlock(block);
    // The lambda owns the samples, so m_blockSamples stays valid while OnAudioBlock runs. It is
    // reset afterwards, so blockSamples() is empty outside the emit.
    post([this, text, block = std::move(block)] {
        int reply = 0;
        // The receiver may analyse these rather than read the text back.
        m_blockSamples = block;
        emit OnAudioBlock(reply, text);
        m_blockSamples = {};
    });
}

void ModemLine::finishRecording()
{
    m_abortTimer->stop();
    m_dataIn = false;
    // The last partial block is flushed before the file closes, then sendNext() lets queued
    // commands go on.
    flushBlock();
    m_recording.close();
    m_wave = Wave::None;
    m_stopRequested = false;
    post([this] { emit OnWaveState(waRecordClose); });
    sendNext();
}

// ---- Playing -----------------------------------------------------------------------------

void ModemLine::startPlaying(const QString &final)
{
    if (final != QLatin1String("CONNECT")) {
        m_wave = Wave::None;
        m_playBytes.clear();
        fail(QStringLiteral("The modem refused to play: %1").arg(final));
        return;
    }
    m_wave = Wave::Playing;
    m_playSent = 0;
    // This start time anchors the pacing: data due is measured from here.
    m_playStartMs = m_clock.nowMs();
    post([this] { emit OnWaveState(waPlayOpen); });
    if (m_stopRequested) {
        sendAbort();
        return;
    }
    // The first call sends the lead at once. For a short message it may already send the end,
    // leaving PlayEnding, in which case the timer is not started.
    pacePlayback();
    if (m_wave == Wave::Playing)
        m_paceTimer->start(paceIntervalMs);
}

void ModemLine::pacePlayback()
{
    if (m_wave != Wave::Playing) {
        m_paceTimer->stop();
        return;
    }
    const int bytesPerSample = SampleCodec::bytesPerSample(m_format);
    // At the first call, 0 ms have passed, so leadMs (200 ms) of samples are due. After 1000 ms,
    // 1200 ms of samples are due.
    const qint64 dueSamples = (m_clock.nowMs() - m_playStartMs + leadMs) * WaveAudio::lineRate / 1000;
    // The sample count becomes bytes and is capped at the message size, so the last tick sends
    // only what remains.
    const qsizetype due = qMin(m_playBytes.size(), qsizetype(dueSamples) * bytesPerSample);
    if (due > m_playSent) {
        write(Dle::shield(m_playBytes.mid(m_playSent, due - m_playSent)));
        m_playSent = due;
    }
    if (m_playSent < m_playBytes.size())
        return;
    // Everything is sent: pacing stops and DLE ETX marks the end, and the modem's answer or the
    // timer finishes the play.
    m_paceTimer->stop();
    m_wave = Wave::PlayEnding;
    write(Dle::pair(Dle::ETX));
    m_abortTimer->start(playEndAnswerMs + leadMs);
}

void ModemLine::finishPlaying(bool completed)
{
    m_paceTimer->stop();
    m_abortTimer->stop();
    m_wave = Wave::None;
    m_stopRequested = false;
    m_playBytes.clear();
    // A far end that hangs up mid-message has still had its play; the call moves on.
    const int code = completed || m_remoteEnded ? waPlayDone : waPlayClose;
    post([this, code] { emit OnWaveState(code); });
    sendNext();
}

// ---- Stopping ----------------------------------------------------------------------------

void ModemLine::sendAbort()
{
    m_stopRequested = false;
    // Counts the abort forms sent: 1 for the plain pair, 2 once abortTimedOut() sends the tripled
    // form.
    m_abortTries = 1;
    if (m_wave == Wave::Recording) {
        m_wave = Wave::RecordStopping;
        write(Dle::pair('!'));
    } else if (m_wave == Wave::Playing) {
        m_paceTimer->stop();
        m_wave = Wave::PlayStopping;
        // Play is stopped with DLE CAN followed by DLE ETX, and pacing stops first so no more data
        // follows them.
        write(Dle::pair(Dle::CAN) + Dle::pair(Dle::ETX));
    } else {
        return;
    }
    m_abortTimer->start(abortAnswerMs);
}

void ModemLine::abortTimedOut()
{
    // Silence after a fully sent message still counts as a completed play.
    if (m_wave == Wave::PlayEnding) {
        addTrace(QStringLiteral("# no answer after the end of the message"));
        finishPlaying(true);
        return;
    }
    const bool recording = m_wave == Wave::RecordStopping;
    if (!recording && m_wave != Wave::PlayStopping)
        return;
    if (m_abortTries == 1) {
        // Some chipsets only take the abort in its tripled form.
        m_abortTries = 2;
        addTrace(QStringLiteral("# no answer to the abort, sending the tripled form"));
        write(Dle::tripled(recording ? '!' : Dle::ETX));
        m_abortTimer->start(abortAnswerMs);
        return;
    }
    // After both abort forms go unanswered, the stream is ended locally anyway.
    fail(QStringLiteral("The modem did not stop the %1")
             .arg(recording ? QStringLiteral("recording") : QStringLiteral("play")));
    if (recording)
        finishRecording();
    else
        finishPlaying(false);
}

void ModemLine::streamEnded()
{
    // Maps the state to its finish. Only a play that reached PlayEnding counts as completed.
    if (m_wave == Wave::Recording || m_wave == Wave::RecordStopping)
        finishRecording();
    else if (m_wave == Wave::PlayEnding)
        finishPlaying(true);
    else if (m_wave == Wave::Playing || m_wave == Wave::PlayStopping)
        finishPlaying(false);
}

void ModemLine::remoteHangUp(const QString &why, bool streamOver)
{
    m_remoteEnded = true;
    const QString text = QStringLiteral("The far end hung up (%1)").arg(why);
    addTrace(QStringLiteral("# ") + text);
    post([this, text] { emit statusMessage(text); });
    // Without NO CARRIER, the modem is still in the call, so HangUp() ends it. Otherwise the state
    // is cleared here and m_remoteEnded makes an interrupted play report done.
    if (!streamOver) {
        HangUp();
        return;
    }
    // NO CARRIER: the modem has left the stream and the line already.
    dropQueuedStreams();
    m_dataIn = false;
    streamEnded();
    m_offHook = false;
    m_dialing = false;
}
