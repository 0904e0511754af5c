/*
 * Drives a voice modem over a serial port with AT commands. Commands wait in a queue and go out
 * one at a time, each with its own timer; reply lines are collected until a final result ends the
 * command and runs its callback. Incoming bytes pass first through the DLE decoder: shielded codes
 * become events (keys, tones, loop break, end of stream), and other bytes become samples while
 * m_dataIn is set, or response text otherwise. runCommand blocks by pumping the clock until its
 * callback has run, which is how open, identify and the voice set-up proceed step by step, while
 * Dial and HangUp only queue and report through posted signals. m_wave, m_dialing and m_offHook
 * hold the call state that LineState, WaveState and canSendCommands read.
 */
#include "lines/modem/modemline.h"

#include "common/clock.h"
#include "common/dialtext.h"
#include "lines/modem/modemports.h"

#include <QRegularExpression>

#include <algorithm>

namespace {
// Wait for ATZ, which can take longer than an ordinary command.
constexpr int resetTimeoutMs = 4000;
// Dialling can run long before the modem answers, so ATDT gets 90 s.
constexpr int dialTimeoutMs = 90000;
// The trace keeps at most this many lines, dropping the oldest.
constexpr int traceLimit = 400;
// Per-port wait while SelectDefaultDevice looks for a voice modem.
constexpr int probeTimeoutMs = 600;

QString printable(const QByteArray &bytes)
{
    QString out;
    for (char c : bytes) {
        const auto u = quint8(c);
        // Printable ASCII is kept as is, anything else becomes two hex digits in angle brackets,
        // e.g. CR becomes "<0d>".
        if (u >= 0x20 && u < 0x7f)
            out.append(QLatin1Char(c));
        else
            out.append(QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')));
    }
    return out;
}

bool isConnectedAnswer(const QString &final)
{
    // The final results that mean a dialled call is up.
    return final == QLatin1String("OK") || final == QLatin1String("VCON");
}
} // namespace

ModemLine::ModemLine(Clock &clock, const QString &devicePath, QObject *parent)
    : TelephonyLine(parent)
    , m_clock(clock)
    , m_devicePath(devicePath)
    , m_profile(ModemProfiles::byName(QStringLiteral("generic")))
    , m_commandTimer(clock.createTimer())
    , m_abortTimer(clock.createTimer())
    , m_paceTimer(clock.createTimer())
{
    // The command and abort timers fire once per start; the pace timer repeats.
    m_commandTimer->setSingleShot(true);
    m_abortTimer->setSingleShot(true);
    connect(m_commandTimer.get(), &ClockTimer::timeout, this, &ModemLine::commandTimedOut);
    connect(m_abortTimer.get(), &ClockTimer::timeout, this, &ModemLine::abortTimedOut);
    connect(m_paceTimer.get(), &ClockTimer::timeout, this, &ModemLine::pacePlayback);
    connect(&m_port, &QSerialPort::readyRead, this, &ModemLine::readPort);
    connect(&m_port, &QSerialPort::errorOccurred, this, &ModemLine::handlePortError);
}

ModemLine::~ModemLine()
{
    if (m_port.isOpen()) {
        // Leave the line free for whoever uses the modem next.
        if (m_dataIn || m_wave != Wave::None)
            m_port.write(QByteArray("\x10!\x10\x03", 4));
        if (m_offHook || m_dialing)
            m_port.write("ATH\r");
        m_port.waitForBytesWritten(200);
    }
}

// ---- TelephonyLine -------------------------------------------------------------------

void ModemLine::SelectDefaultDevice()
{
    // A given path is opened directly, without probing other ports.
    if (!m_devicePath.isEmpty()) {
        open(m_devicePath);
        return;
    }
    // The first port with a voice modem, each asked briefly by a line of its own, so this one
    // opens only the modem it keeps.
    for (const QString &path : ModemPorts::candidates()) {
        // A probe line of its own with a short timeout, so this line never holds a port it won't
        // keep; when no port answers with voice, nothing is opened.
        ModemLine probe(m_clock);
        probe.setCommandTimeout(probeTimeoutMs);
        const bool voice = probe.open(path) && probe.hasVoice();
        probe.close();
        if (voice) {
            open(path);
            return;
        }
    }
}

QString ModemLine::DeviceName() const
{
    // Empty unless the port is open and the modem offered class 8; callers take that as "not
    // usable".
    return m_port.isOpen() && m_hasVoice ? m_openPath : QString();
}

bool ModemLine::EnableVoice()
{
    m_lastError.clear();
    // Reopens when closed: the configured path first, else the last one opened.
    if (!m_port.isOpen() && !open(m_devicePath.isEmpty() ? m_openPath : m_devicePath))
        return false;
    if (!m_hasVoice) {
        m_lastError = QStringLiteral("The modem on %1 has no voice function").arg(m_openPath);
        return false;
    }
    // Voice mode, then a sample format, then the two optional settings, in this order; the first
    // two must succeed.
    if (runCommand("AT+FCLASS=8").final != QLatin1String("OK")) {
        m_lastError = QStringLiteral("The modem refused voice mode (AT+FCLASS=8)");
        return false;
    }
    if (!chooseVoiceFormat())
        return false;
    // Not every chipset knows these (an ERROR is fine); the ones that do must not cut a
    // quiet call short.
    runCommand("AT+VSD=128,0");
    runCommand("AT+VIT=0");
    return true;
}

void ModemLine::Dial(const QString &number)
{
    m_lastError.clear();
    if (!m_port.isOpen()) {
        fail(QStringLiteral("No modem is open"));
        return;
    }
    // A second call is refused while one is dialling or connected.
    if (m_dialing || m_offHook) {
        fail(QStringLiteral("The line is busy with another call"));
        return;
    }
    // The number as every line and the Do-Not-Call list read it; of what is left, only what
    // ATD takes is sent (its pause and wait modifiers among it).
    static const QRegularExpression notDialable(QStringLiteral("[^0-9*#A-Da-d,WwPpTt]"));
    // E.g. a '+' or '-' left after normalizing is removed, while ',' and 'W' stay as ATD
    // modifiers.
    QString digits = DialText::normalized(number);
    digits.remove(notDialable);
    m_dialing = true;
    // Cleared so the first key of this call isn't taken as a repeat of the last call's key.
    m_lastKey = 0;
    m_remoteEnded = false;
    // Modems that dial straight from ATD answer ERROR here; the dial goes on all the same.
    queueCommand("AT+VLS=1", m_commandTimeoutMs);
    // Runs when the modem gives a final result or the 90 s timer reports TIMEOUT; e.g. "BUSY" sets
    // the error "Dial failed: BUSY" and queues ATH.
    queueCommand("ATDT" + digits.toLatin1(), dialTimeoutMs, [this](const QString &final, const QStringList &) {
        m_dialing = false;
        if (isConnectedAnswer(final)) {
            m_offHook = true;
            post([this] { emit OnConnected(); });
            return;
        }
        fail(QStringLiteral("Dial failed: %1").arg(final));
        queueCommand("ATH", m_commandTimeoutMs);
    });
}

int ModemLine::LineState() const
{
    if (!m_port.isOpen())
        return LineIdle;
    // Dialling is checked before off-hook; queued or running commands, or a stream, make the line
    // busy.
    if (m_dialing)
        return LineDialing;
    if (m_offHook)
        return LineOffHook;
    if (m_current || !m_queue.empty() || m_wave != Wave::None)
        return LineBusy;
    return LineIdle;
}

int ModemLine::WaveState() const
{
    switch (m_wave) {
    case Wave::None:
        // A recording or play asked for but waiting behind other commands counts as begun.
        for (const Command &c : m_queue) {
            if (c.kind == Kind::Record)
                return WaveRecording;
            if (c.kind == Kind::Play)
                return WavePlaying;
        }
        return WaveIdle;
    case Wave::RecordPending:
    case Wave::Recording:
    case Wave::RecordStopping:
        return WaveRecording;
    default:
        return WavePlaying;
    }
}

void ModemLine::HangUp()
{
    if (!m_port.isOpen())
        return;
    StopWave();
    // A dial not yet sent is dropped; one under way ends at any character.
    const auto dialQueued
        = std::find_if(m_queue.begin(), m_queue.end(), [](const Command &c) { return c.text.startsWith("ATD"); });
    if (dialQueued != m_queue.end()) {
        m_queue.erase(dialQueued);
        m_dialing = false;
    }
    // A dial already sent is cut short by any character, here a CR.
    if (m_current && m_current->text.startsWith("ATD"))
        write("\r");
    queueCommand("ATH", m_commandTimeoutMs, [this](const QString &final, const QStringList &) {
        // A refused ATH falls back to AT+VLS=0; m_offHook is cleared either way once ATH has a
        // result.
        if (final != QLatin1String("OK"))
            queueCommand("AT+VLS=0", m_commandTimeoutMs);
        m_offHook = false;
    });
}

// ---- Opening and set-up ------------------------------------------------------------------

bool ModemLine::open(const QString &devicePath)
{
    // Everything from a previous device is dropped first, so a failed open leaves the line closed.
    close();
    m_lastError.clear();
    if (devicePath.isEmpty()) {
        m_lastError = QStringLiteral("No modem device was chosen");
        return false;
    }
    m_port.setPortName(devicePath);
    if (!m_port.open(QIODevice::ReadWrite)) {
        // A permission failure gets ModemPorts' own message instead of the port's error text.
        m_lastError = m_port.error() == QSerialPort::PermissionError
            ? ModemPorts::permissionMessage(devicePath)
            : QStringLiteral("Cannot open %1: %2").arg(devicePath, m_port.errorString());
        return false;
    }
    m_openPath = devicePath;
    m_lost = false;
    configurePort();
    if (!recoverAndReset()) {
        m_lastError = QStringLiteral("No modem answers on %1").arg(devicePath);
        close();
        return false;
    }
    identify();
    const Reply classes = runCommand("AT+FCLASS=?");
    // Class 8 on its own, not part of another number: "0,1,2,8" matches, but "18" and "2.8" don't.
    static const QRegularExpression eight(QStringLiteral(R"((^|[^0-9.])8([^0-9.]|$))"));
    m_hasVoice = eight.match(classes.info.join(QLatin1Char(','))).hasMatch();
    if (!m_hasVoice)
        m_lastError = QStringLiteral("The modem on %1 has no voice function").arg(devicePath);
    // Returns true even without voice: the port stays open with m_hasVoice false and lastError
    // set, and DeviceName stays empty.
    return true;
}

void ModemLine::close()
{
    m_paceTimer->stop();
    m_abortTimer->stop();
    m_commandTimer->stop();
    // Queued and running commands are dropped without their callbacks; a runCommand waiting on one
    // ends because the port closes.
    m_queue.clear();
    m_current.reset();
    resetCallState();
    if (m_port.isOpen())
        m_port.close();
    m_hasVoice = false;
}

void ModemLine::configurePort()
{
    m_port.setBaudRate(QSerialPort::Baud115200);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    // USB modems and pseudo-terminals have no RTS/CTS lines; only a real UART gets them.
    const bool uart = m_openPath.contains(QLatin1String("/ttyS"));
    if (!m_port.setFlowControl(uart ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl))
        addTrace(QStringLiteral("# flow control not set"));
    if (!m_port.setDataTerminalReady(true))
        addTrace(QStringLiteral("# DTR not set"));
    // Clears any error left by a setting the port refused.
    m_port.clearError();
}

bool ModemLine::recoverAndReset()
{
    // A modem left streaming voice data by a crashed program ignores AT until the stream ends.
    write(QByteArray("\x10!\x10\x03\r", 5));
    // Gives the modem time to answer the stream end, then drops that answer and any half-decoded
    // state so AT starts on a clean line.
    m_clock.pumpWait(150);
    m_port.clear(QSerialPort::Input);
    m_port.readAll();
    m_lines.reset();
    m_dle.reset();
    bool answered = false;
    // A short command timeout, as when probing, allows two tries, otherwise three, each at most 1
    // s; e.g. 600 ms gives two tries of 600 ms.
    const int tries = m_commandTimeoutMs < 1000 ? 2 : 3;
    for (int i = 0; i < tries && !answered && m_port.isOpen(); ++i)
        answered = runCommand("AT", qMin(m_commandTimeoutMs, 1000)).final == QLatin1String("OK");
    if (!answered)
        return false;
    // ATZ's result isn't checked; the settings line must give OK: echo off, verbose results,
    // results on, no auto-answer.
    runCommand("ATZ", resetTimeoutMs);
    return runCommand("ATE0 V1 Q0 S0=0").final == QLatin1String("OK");
}

void ModemLine::identify()
{
    const Reply i3 = runCommand("ATI3");
    const Reply gmm = runCommand("AT+GMM");
    QStringList parts;
    // Only answers that ended in OK are used, and a line both commands gave appears once.
    if (i3.final == QLatin1String("OK"))
        parts += i3.info;
    if (gmm.final == QLatin1String("OK"))
        parts += gmm.info;
    parts.removeDuplicates();
    m_model = parts.join(QLatin1Char(' ')).simplified();
    m_profile = ModemProfiles::forIdentity(m_model);
}

bool ModemLine::chooseVoiceFormat()
{
    const Reply offers = runCommand("AT+VSM=?");
    // The profile's eight-bit linear offset takes part in choosing among the offered formats.
    const auto choice = VoiceFormats::choose(VoiceFormats::parseOffers(offers.info), m_profile.eightBitLinearOffset);
    if (!choice) {
        m_lastError = QStringLiteral("The modem offers no usable voice sample format");
        return false;
    }
    const QByteArray code = QByteArray::number(choice->code);
    // The chosen code is set at 8000 samples per second.
    if (runCommand("AT+VSM=" + code + ",8000").final != QLatin1String("OK")) {
        m_lastError = QStringLiteral("The modem refused the sample format %1").arg(choice->name);
        return false;
    }
    // The answer starts with the method in force; line noise around it is skipped.
    const Reply confirm = runCommand("AT+VSM?");
    // E.g. code 4 matches " 4,8000,0,0" but not "14,8000".
    const QRegularExpression current(QStringLiteral("^\\s*%1\\s*,").arg(choice->code));
    const bool kept = std::any_of(
        confirm.info.cbegin(), confirm.info.cend(), [&](const QString &l) { return current.match(l).hasMatch(); });
    if (!kept) {
        m_lastError = QStringLiteral("The modem did not keep the sample format %1").arg(choice->name);
        return false;
    }
    m_format = choice->format;
    addTrace(QStringLiteral("# voice format %1 (%2)").arg(choice->name).arg(choice->code));
    return true;
}

// ---- Commands --------------------------------------------------------------------------

void ModemLine::queueCommand(
    const QByteArray &text, int timeoutMs, std::function<void(const QString &, const QStringList &)> done, Kind kind)
{
    m_queue.push_back({text, kind, timeoutMs, std::move(done)});
    // Sent at once when nothing is running, else when finishCommand frees the line.
    sendNext();
}

ModemLine::Reply ModemLine::runCommand(const QByteArray &text, int timeoutMs)
{
    // Shared with the callback, which may still sit in the queue when this returns.
    auto reply = std::make_shared<Reply>();
    queueCommand(
        text, timeoutMs < 0 ? m_commandTimeoutMs : timeoutMs, [reply](const QString &final, const QStringList &info) {
            reply->done = true;
            reply->final = final;
            reply->info = info;
        });
    // The command's own timer ends the wait; the port closing ends it too.
    while (!reply->done && m_port.isOpen())
        m_clock.pumpWait(5);
    return *reply;
}

bool ModemLine::canSendCommands() const
{
    // Nothing is sent while a command is outstanding or while voice data is flowing on the port.
    return m_port.isOpen() && !m_current && m_wave != Wave::Recording && m_wave != Wave::RecordStopping
        && m_wave != Wave::Playing && m_wave != Wave::PlayEnding && m_wave != Wave::PlayStopping;
}

void ModemLine::sendNext()
{
    if (!canSendCommands() || m_queue.empty())
        return;
    m_current = std::make_unique<Command>(std::move(m_queue.front()));
    m_queue.pop_front();
    m_info.clear();
    // The wave state turns pending as the command goes out, so WaveState and canSendCommands see
    // it from then on.
    if (m_current->kind == Kind::Record)
        m_wave = Wave::RecordPending;
    else if (m_current->kind == Kind::Play)
        m_wave = Wave::PlayPending;
    write(m_current->text + '\r');
    m_commandTimer->start(m_current->timeoutMs);
}

void ModemLine::finishCommand(const QString &final)
{
    m_commandTimer->stop();
    // Moved out before the callback, so the callback can queue commands and have them sent at
    // once.
    std::unique_ptr<Command> done = std::move(m_current);
    const QStringList info = m_info;
    m_info.clear();
    if (done && done->done)
        done->done(final, info);
    sendNext();
}

void ModemLine::commandTimedOut()
{
    if (!m_current)
        return;
    addTrace(QStringLiteral("# no answer to %1").arg(QString::fromLatin1(m_current->text)));
    // Reported as the final "TIMEOUT", so callbacks see it like any other result.
    finishCommand(QStringLiteral("TIMEOUT"));
}

// ---- Receiving ---------------------------------------------------------------------------

void ModemLine::readPort()
{
    while (m_port.isOpen() && m_port.bytesAvailable() > 0) {
        const QByteArray chunk = m_port.readAll();
        // Voice data isn't traced, which keeps samples out of the trace.
        if (!m_dataIn)
            addTrace(QStringLiteral("< ") + printable(chunk));
        for (char byte : chunk)
            handleByte(byte);
    }
}

void ModemLine::handleByte(char byte)
{
    // The LF after CONNECT's CR is dropped so it isn't taken as a sample; any other byte is
    // handled normally.
    if (m_skipLf) {
        m_skipLf = false;
        if (byte == '\n')
            return;
    }
    const DleDecoder::Result r = m_dle.feed(byte);
    if (r.kind == DleDecoder::Code) {
        handleCode(r.byte);
    } else if (r.kind == DleDecoder::Data) {
        // Data bytes are samples while a stream comes in, and text for the line splitter
        // otherwise.
        if (m_dataIn)
            takeSamples(r.byte);
        else if (const auto line = m_lines.feed(r.byte))
            handleLine(*line);
    }
}

void ModemLine::handleLine(const QString &line)
{
    if (m_current && line == QString::fromLatin1(m_current->text))
        return; // the modem's echo, before echo is switched off
    const QString upper = line.toUpper();
    if (upper == QLatin1String("RING"))
        return;
    const bool final = ResponseSplitter::isFinal(upper);
    // NO CARRIER during a call or stream ends the call as a remote hang-up, but not while
    // dialling, where it is ATD's final result.
    if (upper == QLatin1String("NO CARRIER") && (m_offHook || m_wave != Wave::None) && !m_dialing) {
        remoteHangUp(QStringLiteral("NO CARRIER"), true);
        return;
    }
    // A final result while a stream runs and no command waits marks the stream's end.
    if (final
        && (m_wave == Wave::RecordStopping || m_wave == Wave::Recording || m_wave == Wave::PlayEnding
            || m_wave == Wave::PlayStopping || m_wave == Wave::Playing)
        && !m_current) {
        streamEnded();
        return;
    }
    if (!m_current)
        return; // unsolicited text, already in the trace
    // Lines before the final result are collected as the command's info.
    if (!final) {
        m_info.append(line);
        return;
    }
    if (upper == QLatin1String("CONNECT") && m_lines.lastEndedWithCr())
        m_skipLf = true; // voice data starts right after the CR LF
    finishCommand(upper);
}

void ModemLine::handleCode(char code)
{
    if (code == Dle::ETX) {
        // The modem ends its voice data; OK (or VCON) follows as text.
        if (m_dataIn) {
            m_dataIn = false;
            m_lines.reset();
        }
        return;
    }
    static const QByteArray keys("0123456789*#ABCD");
    if (keys.contains(code)) {
        handleDigit(code);
        return;
    }
    QString text;
    switch (code) {
    case 'b':
        text = QStringLiteral("busy tone");
        break;
    case 'd':
        text = QStringLiteral("dial tone");
        break;
    case 'l':
        text = QStringLiteral("loop break");
        break;
    case 'q':
        text = QStringLiteral("quiet");
        break;
    case 's':
        text = QStringLiteral("silence");
        break;
    case 'c':
        text = QStringLiteral("fax calling tone");
        break;
    case 'e':
        text = QStringLiteral("data calling tone");
        break;
    case 'R':
        text = QStringLiteral("ring");
        break;
    case '/':
    case '~':
        return; // start and end of a key tone; the key itself follows
    default:
        text = QStringLiteral("event %1").arg(QLatin1Char(code));
        break;
    }
    addTrace(QStringLiteral("# modem: ") + text);
    const QString status = QStringLiteral("Modem: ") + text;
    post([this, status] { emit statusMessage(status); });
    // A loop break during a call or stream ends it as a remote hang-up.
    if (code == 'l' && (m_offHook || m_wave != Wave::None))
        remoteHangUp(text, false);
}

void ModemLine::handleDigit(char key)
{
    // Chipsets repeat a held key every few tens of milliseconds; one press is one digit.
    const qint64 now = m_clock.nowMs();
    // m_lastKeyMs moves on with each repeat too, so a held key stays one digit: '5' at 1000, 1100
    // and 1300 ms gives one digit, and '5' at 1000 and 1300 gives two.
    const bool repeat = key == m_lastKey && now - m_lastKeyMs < 250;
    m_lastKey = key;
    m_lastKeyMs = now;
    if (repeat)
        return;
    addTrace(QStringLiteral("# key %1").arg(QLatin1Char(key)));
    post([this, key] { emit OnDigit(int(quint8(key)), 0); });
}

void ModemLine::handlePortError(QSerialPort::SerialPortError error)
{
    // Only the first loss is handled; m_lost blocks the rest until the next open.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || !m_port.isOpen() || m_lost)
        return;
    // Only these errors count as the device gone; others are left alone.
    if (error != QSerialPort::ResourceError && error != QSerialPort::DeviceNotFoundError
        && error != QSerialPort::ReadError && error != QSerialPort::WriteError)
        return;
    m_lost = true;
    const QString path = m_openPath;
    m_lastError = QStringLiteral("The modem device was lost: %1").arg(path);
    addTrace(QStringLiteral("# ") + m_lastError + QStringLiteral(" (") + m_port.errorString() + QLatin1Char(')'));
    // Samples already received are saved before the call state is dropped.
    if (m_wave == Wave::Recording || m_wave == Wave::RecordStopping)
        flushBlock();
    m_port.clearError();
    // Closing from inside the port's own signal is not safe; the state is dropped at once.
    const QString message = m_lastError;
    resetCallState();
    m_queue.clear();
    if (m_current) {
        m_commandTimer->stop();
        m_current.reset();
    }
    // The close and the signals run later, outside the port's own signal; the message is set again
    // after close.
    post([this, message] {
        close();
        m_lastError = message;
        emit statusMessage(message);
        emit deviceLost();
    });
}

// ---- Helpers -----------------------------------------------------------------------------

void ModemLine::resetCallState()
{
    m_paceTimer->stop();
    m_abortTimer->stop();
    m_recording.close();
    m_block.clear();
    m_playBytes.clear();
    m_playSent = 0;
    m_wave = Wave::None;
    m_dataIn = false;
    m_stopRequested = false;
    m_dialing = false;
    m_offHook = false;
    m_skipLf = false;
    m_dle.reset();
    m_lines.reset();
    m_decoder.reset();
}

void ModemLine::write(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return;
    // Bytes sent during playback are voice data and stay out of the trace.
    if (m_wave != Wave::Playing)
        addTrace(QStringLiteral("> ") + printable(bytes));
    m_port.write(bytes);
}

void ModemLine::fail(const QString &text)
{
    m_lastError = text;
    addTrace(QStringLiteral("# ") + text);
    post([this, text] { emit statusMessage(text); });
}

void ModemLine::addTrace(const QString &line)
{
    m_trace.append(line);
    if (m_trace.size() > traceLimit)
        m_trace.removeFirst();
}

void ModemLine::post(std::function<void()> fn)
{
    // Runs fn from the event loop after the current handler returns, with this as context.
    m_clock.singleShot(0, this, std::move(fn));
}
