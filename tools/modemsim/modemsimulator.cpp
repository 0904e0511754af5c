/*
 * Simulates a voice modem on the master side of a pseudo-terminal. readMaster routes each host
 * byte by mode: Command feeds the V.250 line handler, Dialing aborts the dial, Receiving watches
 * for the abort, and Transmitting decodes DLE-shielded voice. Outgoing bytes collect in
 * m_outBuffer and are written as the master accepts them, or one byte per timer tick when split
 * replies are on. Timers and clock single-shots drive dialling, key presses, far-end hang-up and
 * the receive stream. Each deferred action captures m_callId and does nothing if the id has
 * changed since, which happens on hook, on a new dial or on an interrupted dial.
 */
#include "modemsim/modemsimulator.h"

#include "audio/waveaudio.h"
#include "common/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Receive-stream period: at 8 samples per ms, each tick is owed about 160 samples.
constexpr int streamTickMs = 20;
// Default dial time handed to FarEndScenario::load.
constexpr int defaultDialMs = 300;
constexpr int keyRepeats = 3; // a held key is reported more than once, as chipsets do
} // namespace

ModemSimulator::ModemSimulator(Clock &clock, const ModemProfile &profile, QString scenariosDir, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_profile(profile)
    , m_scenariosDir(std::move(scenariosDir))
    , m_outTimer(clock.createTimer())
    , m_streamTimer(clock.createTimer())
    , m_ringTimer(clock.createTimer())
{
    // Split-reply pump: each tick moves one queued chunk into m_outBuffer and writes it, and the
    // timer stops once the queue is empty.
    connect(m_outTimer.get(), &ClockTimer::timeout, this, [this] {
        if (m_outChunks.empty()) {
            m_outTimer->stop();
            return;
        }
        m_outBuffer.append(m_outChunks.front());
        m_outChunks.pop_front();
        writeMaster();
    });
    connect(m_streamTimer.get(), &ClockTimer::timeout, this, &ModemSimulator::streamTick);
    // RING goes out only while on hook in command mode, so a ring timer that keeps running through
    // a call stays silent.
    connect(m_ringTimer.get(), &ClockTimer::timeout, this, [this] {
        if (!m_offHook && m_mode == Mode::Command)
            reply(QStringLiteral("RING"));
    });
}

ModemSimulator::~ModemSimulator()
{
    closePty();
}

bool ModemSimulator::start(QString *error)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    // grantpt and unlockpt must succeed before the slave can be opened.
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        if (error)
            *error = QStringLiteral("Cannot create a pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        closePty();
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(ptsname(m_master));
    // Non-blocking, so readMaster and writeMaster can loop until read or write returns nothing,
    // instead of stalling the event loop.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Holding the slave open keeps the master readable (no EIO) until a client opens it.
    m_slaveKeeper = ::open(ptsname(m_master), O_RDWR | O_NOCTTY);
    termios tio {};
    if (m_slaveKeeper >= 0 && tcgetattr(m_slaveKeeper, &tio) == 0) {
        // Raw mode stops the terminal from echoing, translating or line-buffering, so
        // CR-terminated commands and binary voice pass through unchanged.
        cfmakeraw(&tio);
        tcsetattr(m_slaveKeeper, TCSANOW, &tio);
    }
    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &ModemSimulator::readMaster);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    // The write notifier stays off until a write leaves bytes behind; writeMaster switches it on
    // and off.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &ModemSimulator::writeMaster);
    // The ring fault only takes effect if setFaults ran before start.
    if (m_faults.ringEveryMs > 0)
        m_ringTimer->start(m_faults.ringEveryMs);
    return true;
}

// The descriptors are reset to -1. After that, the m_master checks in readMaster, writeMaster and
// send turn all I/O into no-ops, which is how the host sees the device vanish.
void ModemSimulator::closePty()
{
    m_streamTimer->stop();
    m_outTimer->stop();
    m_ringTimer->stop();
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_slaveKeeper >= 0)
        ::close(m_slaveKeeper);
    if (m_master >= 0)
        ::close(m_master);
    m_slaveKeeper = -1;
    m_master = -1;
}

// ---- Wire --------------------------------------------------------------------------------

void ModemSimulator::readMaster()
{
    // Reads until read returns 0 or an error, such as EAGAIN once drained. The mode is checked per
    // byte because a byte can change it; e.g. an abort ends a stream, and the next byte is then
    // treated as command text.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return;
        // Stops mid-buffer if handling a byte closed the pseudo-terminal.
        for (ssize_t i = 0; i < n && m_master >= 0; ++i) {
            switch (m_mode) {
            case Mode::Receiving:
                handleReceivingByte(buffer[i]);
                break;
            case Mode::Transmitting:
                handleTransmittingByte(buffer[i]);
                break;
            case Mode::Dialing:
                // Any character from the host ends a dial in progress.
                m_streamTimer->stop();
                // Bumping the call id disarms the pending connect single-shot set up in dial.
                ++m_callId;
                m_mode = Mode::Command;
                final(QStringLiteral("NO CARRIER"));
                break;
            case Mode::Command:
                handleCommandByte(buffer[i]);
                break;
            }
        }
        if (m_master < 0)
            return;
    }
}

// Writes as much as the master accepts. Leftover bytes enable the write notifier, which calls back
// here once the master can take more.
void ModemSimulator::writeMaster()
{
    if (m_master < 0)
        return;
    while (!m_outBuffer.isEmpty()) {
        const ssize_t n = ::write(m_master, m_outBuffer.constData(), size_t(m_outBuffer.size()));
        if (n <= 0)
            break;
        m_outBuffer.remove(0, n);
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_outBuffer.isEmpty());
}

void ModemSimulator::send(const QByteArray &bytes, bool text)
{
    if (m_master < 0)
        return;
    // Split mode queues text one byte per chunk and pumps a chunk every 2 ms, while binary data is
    // never split. E.g. "\r\nOK\r\n" goes out as six chunks over about 12 ms.
    if (text && m_faults.splitResponses) {
        for (char c : bytes)
            m_outChunks.push_back(QByteArray(1, c));
        if (!m_outTimer->isActive())
            m_outTimer->start(2);
        return;
    }
    // While split chunks are pending, other bytes join the queue as one whole chunk, so they
    // cannot overtake the queued text.
    if (!m_outChunks.empty()) {
        m_outChunks.push_back(bytes); // keep the order behind split text
        return;
    }
    m_outBuffer.append(bytes);
    writeMaster();
}

void ModemSimulator::reply(const QString &text)
{
    // The noise burst is its own text send, so it is split too when splitResponses is on.
    if (m_faults.garbage)
        send(QByteArray("\xff\x00\x7f\xfe\x01", 5) + "\r\n");
    // Every reply is framed as CR LF, text, CR LF.
    send("\r\n" + text.toLatin1() + "\r\n");
}

void ModemSimulator::final(const QString &text)
{
    // Only OK is delayed. The delayed reply is dropped if the call id changes in the meantime,
    // e.g. by a hang-up.
    if (text == QLatin1String("OK") && m_faults.okDelayMs > 0) {
        const qint64 call = m_callId;
        m_clock.singleShot(m_faults.okDelayMs, this, [this, call, text] {
            if (call == m_callId)
                reply(text);
        });
        return;
    }
    reply(text);
}

// ---- Calls -------------------------------------------------------------------------------

void ModemSimulator::loadFarEnd(const QString &number)
{
    m_farEnd = std::make_unique<FarEndScenario>(FarEndScenario::load(m_scenariosDir, number, defaultDialMs));
}

void ModemSimulator::dial(const QString &digits)
{
    QString number = digits;
    // Keeps only dial digits, so "T 12-34;" becomes "1234"; that number selects the scenario.
    number.remove(QRegularExpression(QStringLiteral("[^0-9*#A-D]")));
    m_dialled = number;
    loadFarEnd(number);
    m_mode = Mode::Dialing;
    const qint64 call = ++m_callId;
    m_clock.singleShot(m_farEnd->connectMs, this, [this, call] {
        if (call != m_callId || m_mode != Mode::Dialing)
            return;
        m_mode = Mode::Command;
        // A fault dial result overrides the scenario's. A non-empty result ends the dial on hook
        // with that text instead of connecting.
        QString result = m_faults.dialResult.isEmpty() ? m_farEnd->dialResult : m_faults.dialResult;
        if (m_fclass != 8 && result.isEmpty())
            result = QStringLiteral("NO CARRIER"); // data calls are not simulated
        if (!result.isEmpty()) {
            m_offHook = false;
            final(result);
            return;
        }
        callUp();
    });
}

// Sets the connect time from which lineMs, busy detection and stream sample positions are counted.
void ModemSimulator::callUp()
{
    m_offHook = true;
    m_connectedAtMs = m_clock.nowMs();
    m_keySent = false;
    m_busySent = false;
    const qint64 call = m_callId;
    reply(m_profile.dialAnswer);
    // -1 leaves this fault off; 0 closes right after the answer.
    if (m_faults.closeAfterConnectMs >= 0) {
        m_clock.singleShot(m_faults.closeAfterConnectMs, this, [this, call] {
            if (call == m_callId)
                closePty();
        });
    }
    // A negative hangUpAfterMs means the callee never hangs up.
    if (m_farEnd->hangUpAfterMs >= 0) {
        m_clock.singleShot(m_farEnd->hangUpAfterMs, this, [this, call] {
            if (call == m_callId && m_offHook)
                remoteHangUp();
        });
    }
}

qint64 ModemSimulator::lineMs() const
{
    return m_clock.nowMs() - m_connectedAtMs;
}

void ModemSimulator::remoteHangUp()
{
    // The far end's hang-up is signalled with DLE l, plus DLE ETX if a stream is open. An
    // unfinished play is reported as cancelled before NO CARRIER.
    send(Dle::pair('l'), false);
    if (m_mode == Mode::Receiving || m_mode == Mode::Transmitting)
        send(Dle::pair(Dle::ETX), false);
    if (m_mode == Mode::Transmitting) {
        m_playCancelled = true;
        emit playEnded(m_played, true);
    }
    m_mode = Mode::Command;
    m_streamTimer->stop();
    reply(QStringLiteral("NO CARRIER"));
    onHook();
}

// Bumping the call id disarms every pending callback of the call. callEnded fires only if the line
// was actually off hook.
void ModemSimulator::onHook()
{
    const bool wasUp = m_offHook;
    m_offHook = false;
    ++m_callId;
    m_streamTimer->stop();
    if (wasUp)
        emit callEnded();
}

// m_keySent is reset only in callUp. The key goes out as keyRepeats identical DLE pairs, so a
// press of 5 arrives as three DLE 5 pairs.
void ModemSimulator::scheduleKey()
{
    // The callee presses once per call, counted from the start of the message; the modem
    // reports the key whether the message is still playing or not, while the call is up.
    if (!m_farEnd || !m_farEnd->key || m_keySent)
        return;
    m_keySent = true;
    const qint64 call = m_callId;
    m_clock.singleShot(m_farEnd->keyAfterMs, this, [this, call] {
        if (call != m_callId || !m_offHook)
            return;
        for (int i = 0; i < keyRepeats; ++i)
            send(Dle::pair(m_farEnd->key), false);
    });
}

// A tripled abort is needed when the profile demands it. Under the ignoreFirstAbort fault it is
// also needed until one abort has been ignored.
bool ModemSimulator::abortNeedsTripled() const
{
    return m_profile.tripledAbort || (m_faults.ignoreFirstAbort && !m_abortIgnored);
}

// ---- Streams -----------------------------------------------------------------------------

void ModemSimulator::startReceiving()
{
    m_mode = Mode::Receiving;
    m_streamStartMs = m_clock.nowMs();
    m_samplesSent = 0;
    m_dleRun = 0;
    reply(QStringLiteral("CONNECT"));
    m_streamTimer->start(streamTickMs);
}

// Samples owed are the ms elapsed since CONNECT times 8, minus those already sent. E.g. at 45 ms
// with 320 sent, 360 are due and 40 go out.
void ModemSimulator::streamTick()
{
    if (m_mode != Mode::Receiving || !m_farEnd)
        return;
    // A chipset with call-progress detection reports the busy tone it hears.
    if (m_farEnd->busyAfterMs >= 0 && !m_busySent && lineMs() >= m_farEnd->busyAfterMs) {
        m_busySent = true;
        send(Dle::pair('b'), false);
    }
    const qint64 due = (m_clock.nowMs() - m_streamStartMs) * 8;
    const int count = int(due - m_samplesSent);
    if (count <= 0)
        return;
    // Positions the samples on the far end's timeline from connect, so a stream opened 1000 ms
    // into the call starts at sample 8000.
    const qint64 lineStart = (m_streamStartMs - m_connectedAtMs) * 8 + m_samplesSent;
    const std::vector<int16_t> samples = m_farEnd->samples(lineStart, count);
    m_samplesSent += count;
    // Encoded in the format chosen by +VSM, then DLE-shielded.
    send(Dle::shield(SampleCodec::encode(m_format, samples.data(), qsizetype(samples.size()))), false);
}

// Counts DLEs in a row, and a '!' after at least one is an abort. A run of one or two is ignored
// while a tripled abort is needed, e.g. under ignoreFirstAbort the first DLE ! goes unanswered and
// the next one ends the stream. A run of three always ends it.
void ModemSimulator::handleReceivingByte(char byte)
{
    // While the modem records, the host sends nothing but the abort.
    if (byte == Dle::DLE) {
        ++m_dleRun;
        return;
    }
    const int run = m_dleRun;
    m_dleRun = 0;
    if (byte != '!' || run == 0)
        return;
    if (run < 3 && abortNeedsTripled()) {
        m_abortIgnored = true;
        return;
    }
    m_abortIgnored = true;
    endStream(QStringLiteral("OK"));
}

// Data bytes are kept as played voice, DLE CAN marks a cancel, and DLE ETX ends the play.
// m_lastWasDleData notes whether the previous data byte was an escaped DLE.
void ModemSimulator::handleTransmittingByte(char byte)
{
    const bool afterEscapedDle = m_lastWasDleData;
    const DleDecoder::Result r = m_dle.feed(byte);
    m_lastWasDleData = false;
    if (r.kind == DleDecoder::Data) {
        m_played.append(r.byte);
        m_lastWasDleData = r.byte == Dle::DLE;
        return;
    }
    if (r.kind != DleDecoder::Code)
        return;
    if (r.byte == Dle::CAN) {
        m_cancelSeen = true;
        return;
    }
    if (r.byte != Dle::ETX)
        return;
    // When a tripled abort is needed after a cancel, a bare DLE ETX is ignored. Only DLE DLE DLE
    // ETX ends the play, and the DLE it decoded into m_played is removed.
    if (m_cancelSeen && abortNeedsTripled()) {
        if (!afterEscapedDle) {
            m_abortIgnored = true;
            return;
        }
        m_played.chop(1); // the DLE DLE of the tripled form is not voice
    }
    m_playCancelled = m_cancelSeen;
    emit playEnded(m_played, m_playCancelled);
    endStream(QStringLiteral("OK"));
}

// Only a receiving stream is closed with DLE ETX before the result. The command line is cleared,
// so the next command starts empty.
void ModemSimulator::endStream(const QString &result)
{
    if (m_mode == Mode::Receiving)
        send(Dle::pair(Dle::ETX), false);
    m_streamTimer->stop();
    m_mode = Mode::Command;
    m_dle.reset();
    m_commandLine.clear();
    final(result);
}
