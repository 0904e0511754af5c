#include "lines/sip/sipline.h"

#include "audio/audioblock.h"
#include "audio/waveaudio.h"
#include "common/clock.h"
#include "common/dialtext.h"
#include "lines/sip/sipcallevents.h"
#include "lines/sip/sipoutcome.h"
#include "lines/sip/sipstack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <re.h>
#include <rem.h>

namespace {
constexpr int samplesPerBlock = WaveAudio::lineRate;
constexpr int samplesPerMs = WaveAudio::lineRate / 1000;
constexpr int fillCheckMs = 100;
// RTP later than this counts as lost: the gap becomes silence so the line's time runs on
// as it does on a modem, and detection still sees the far end go quiet.
constexpr int lostAfterMs = 300;
// The same key from RFC 4733 and from the audio within this time is one press.
constexpr int sameKeyMs = 1000;
} // namespace

SipLine::SipLine(Clock &clock, SipAccount account, QObject *parent)
    : SipLine(clock, std::move(account), std::make_shared<SipStack>(), parent)
{}

SipLine::SipLine(Clock &clock, SipAccount account, std::shared_ptr<SipStack> stack, QObject *parent)
    : TelephonyLine(parent)
    , m_clock(clock)
    , m_account(std::move(account))
    , m_stack(std::move(stack))
    , m_events(std::make_unique<SipCallEvents>())
    , m_fillTimer(clock.createTimer())
{
    connect(m_fillTimer.get(), &ClockTimer::timeout, this, &SipLine::fillSilence);
    connectStack();
    m_stack->addListener(m_events.get());
    dtmf_dec_alloc(&m_inBand, WaveAudio::lineRate, 1, &SipLine::onInBandKey, this);
}

void SipLine::connectStack()
{
    SipCallEvents *s = m_events.get();
    // The stack emits on its own thread: every connection is queued onto ours.
    connect(
        s, &SipCallEvents::mediaPort, this,
        [this](int call, quint16 port) {
            if (call == m_call)
                m_rtpPort = port;
        },
        Qt::QueuedConnection);
    connect(s, &SipCallEvents::refused, this, &SipLine::handleRefused, Qt::QueuedConnection);
    connect(
        s, &SipCallEvents::progress, this,
        [this](int call, int code, const QString &, bool) { handleProgress(call, code); }, Qt::QueuedConnection);
    connect(s, &SipCallEvents::answered, this, &SipLine::handleAnswered, Qt::QueuedConnection);
    connect(s, &SipCallEvents::closed, this, &SipLine::handleClosed, Qt::QueuedConnection);
    connect(s, &SipCallEvents::audio, this, &SipLine::handleAudio, Qt::QueuedConnection);
    connect(
        s, &SipCallEvents::keyEvent, this,
        [this](int call, int key) {
            if (current(call))
                reportKey(key, false);
        },
        Qt::QueuedConnection);
    connect(
        s, &SipCallEvents::playDone, this,
        [this](int call) {
            if (!current(call) || m_waveState != WavePlaying)
                return;
            m_waveState = WaveIdle;
            emit OnWaveState(waPlayDone);
        },
        Qt::QueuedConnection);
    connect(
        s, &SipCallEvents::receiveReport, this,
        [this](int call, quint64 received, quint64 lost, quint64 late) {
            if (call == m_call)
                m_receiveReport = {received, lost, late};
        },
        Qt::QueuedConnection);
    connect(
        s, &SipCallEvents::trace, this, [this](const QString &line) { m_trace.append(line); }, Qt::QueuedConnection);
    connect(
        m_stack.get(), &SipStack::registration, this,
        [this](bool ok, const QString &text) {
            m_registrationText = text;
            if (ok)
                return;
            m_lastError = text;
            emit statusMessage(text); // calls cannot go through, whatever they are
        },
        Qt::QueuedConnection);
}

SipLine::~SipLine()
{
    if (m_lineState != LineIdle)
        HangUp();
    m_stack->removeListener(m_events.get()); // nothing reaches this line from here on
    m_stack.reset();                         // the last line joins the SIP thread
    mem_deref(m_inBand);
}

bool SipLine::open()
{
    m_lastError = m_stack->start(m_account);
    return m_lastError.isEmpty();
}

std::unique_ptr<SipLine> SipLine::sibling()
{
    return std::make_unique<SipLine>(m_clock, m_account, m_stack);
}

QString SipLine::DeviceName() const
{
    return m_stack->running() ? m_account.deviceName() : QString();
}

bool SipLine::EnableVoice()
{
    return m_stack->running();
}

void SipLine::Dial(const QString &number)
{
    m_lastError.clear();
    if (!m_stack->running()) {
        m_lastError = QStringLiteral("The SIP line is not open");
        return;
    }
    if (m_lineState != LineIdle)
        HangUp();
    m_call = m_stack->newCall();
    m_rtpPort = 0;
    m_receiveReport = {};
    m_droppedByUs = false;
    m_connectedRaised = false;
    m_trace.clear();
    m_recordPath.clear();
    m_tracePath.clear();
    m_lastKey = 0;
    m_lineState = LineDialling;
    // The number goes into the request URI: anything but digits, '*', '#' and a leading '+'
    // could send the call elsewhere ("5551@other.host;x=") or change the request.
    const QString dialled = DialText::normalized(number);
    if (!DialText::isDiallable(dialled)) {
        // Ends like a call the network refused, after Dial returns, as SIP's own answers do.
        QString shown = number; // on one status line, whatever it holds
        for (QChar &c : shown)
            if (c.category() == QChar::Other_Control)
                c = u' ';
        const QString note = QStringLiteral("Not dialled: \"%1\" is not a phone number").arg(shown);
        QMetaObject::invokeMethod(
            this, [this, call = m_call, note] { handleRefused(call, note); }, Qt::QueuedConnection);
        return;
    }
    m_stack->dial(m_call, m_account.requestUri(dialled), m_events.get(), m_callerId, m_callerName);
}

bool SipLine::setCallerId(const QString &number, const QString &displayName)
{
    // The number becomes the From URI's user: anything but digits could change the header.
    static const QRegularExpression callerNumber(QStringLiteral("^\\+?[0-9]{1,32}$"));
    if (!number.isEmpty() && !callerNumber.match(number).hasMatch())
        return false;
    // The name is sent as a quoted string: quotes, backslashes and line ends are left out.
    QString name;
    for (const QChar c : displayName)
        if (c != u'"' && c != u'\\' && c.category() != QChar::Other_Control)
            name.append(c);
    m_callerId = number;
    m_callerName = name.trimmed().left(64);
    return true;
}

void SipLine::handleRefused(int call, const QString &note)
{
    if (!current(call))
        return;
    m_lineState = LineIdle;
    m_trace.append(QStringLiteral("= ") + note);
    m_lastError = note;
    emit farEndOutcome(QStringLiteral("Unknown"), true, note);
}

void SipLine::raiseConnected()
{
    if (m_connectedRaised)
        return;
    m_connectedRaised = true;
    emit OnConnected();
}

void SipLine::handleProgress(int call, int code)
{
    (void)code;
    if (!current(call))
        return;
    // From the first provisional answer the call is alive: ring-back, announcements and busy
    // tones come as early media and must be recorded like a modem hears them.
    if (m_lineState == LineDialling)
        m_lineState = LineRinging;
    raiseConnected();
}

void SipLine::handleAnswered(int call)
{
    if (!current(call))
        return;
    // The 200 OK is the answer, at the moment it arrives: detection has had its say on the
    // early media before it and takes no part in deciding that someone picked up.
    m_lineState = LineAnswered;
    raiseConnected();
    emit networkAnswered();
}

void SipLine::handleClosed(int call, int code, const QString &reason, const QString &error, bool byPeer)
{
    if (!current(call))
        return;
    StopWave();
    m_lineState = LineIdle;
    SipOutcome outcome = byPeer ? SipOutcome {QString(), true, QStringLiteral("The far end hung up")}
                                : sipOutcome(code, reason, error);
    m_trace.append(QStringLiteral("= ") + outcome.note);
    writeTrace();
    if (!outcome.endCall && outcome.word.isEmpty())
        return;
    m_lastError = outcome.note;
    emit farEndOutcome(outcome.word, outcome.endCall, outcome.note);
    // The peer cannot be reached, or the trunk refuses service: this line's channel should
    // rest. Other calls on the same user agent go on; theirs decide for themselves.
    const bool unreachable = code == 0 && !error.isEmpty() && !byPeer;
    if (unreachable || (code >= 500 && code < 600))
        emit lineFailed(outcome.note);
}

void SipLine::handleAudio(int call, const QByteArray &pcm)
{
    if (!current(call))
        return;
    const auto *samples = reinterpret_cast<const int16_t *>(pcm.constData());
    const size_t count = size_t(pcm.size()) / sizeof(int16_t);
    if (m_lineState == LineAnswered && m_inBand)
        dtmf_dec_probe(m_inBand, samples, count);
    if (m_waveState == WaveRecording)
        appendAudio(samples, count);
}

void SipLine::appendAudio(const int16_t *samples, size_t count)
{
    m_recording.insert(m_recording.end(), samples, samples + count);
    if (!m_deliverBlocks)
        return;
    m_block.insert(m_block.end(), samples, samples + count);
    while (m_block.size() >= size_t(samplesPerBlock) && m_waveState == WaveRecording) {
        const std::vector<int16_t> one(m_block.begin(), m_block.begin() + samplesPerBlock);
        m_block.erase(m_block.begin(), m_block.begin() + samplesPerBlock);
        int reply = 0;
        // The receiver may stop the recording or hang up from inside this signal.
        m_blockSamples = one;
        emit OnAudioBlock(reply, writeAudioBlock(one));
        m_blockSamples = {};
    }
}

void SipLine::fillSilence()
{
    if (m_waveState != WaveRecording)
        return;
    const qint64 expected = (m_clock.nowMs() - m_recordStartMs) * samplesPerMs;
    const qint64 behind = expected - qint64(m_recording.size());
    if (behind > lostAfterMs * samplesPerMs) {
        const std::vector<int16_t> silence(size_t(behind - fillCheckMs * samplesPerMs), 0);
        appendAudio(silence.data(), silence.size());
    }
}

void SipLine::onInBandKey(char digit, void *arg)
{
    static_cast<SipLine *>(arg)->reportKey(digit, true);
}

void SipLine::reportKey(int key, bool inBand)
{
    const qint64 now = m_clock.nowMs();
    // A phone may send a key both ways; the second report of the same press is dropped.
    if (key == m_lastKey && inBand != m_lastKeyInBand && now - m_lastKeyMs < sameKeyMs)
        return;
    m_lastKey = key;
    m_lastKeyInBand = inBand;
    m_lastKeyMs = now;
    m_trace.append(QStringLiteral("key %1 (%2)")
                       .arg(QChar(key))
                       .arg(inBand ? QStringLiteral("in-band") : QStringLiteral("RFC 4733")));
    emit OnDigit(key & 0xff, 0);
}

void SipLine::RecordWave(const QString &path, bool deliverBlocks)
{
    m_lastError.clear();
    if (m_lineState == LineIdle || m_lineState == LineDialling) {
        m_lastError = QStringLiteral("Cannot record: the line is not connected");
        return;
    }
    StopWave();
    m_recordPath = path;
    const QFileInfo info(path);
    m_tracePath = info.dir().filePath(info.completeBaseName() + QStringLiteral(".sip.txt"));
    m_deliverBlocks = deliverBlocks;
    m_recording.clear();
    m_block.clear();
    m_recordStartMs = m_clock.nowMs();
    m_waveState = WaveRecording;
    m_fillTimer->start(fillCheckMs);
}

void SipLine::finishRecording()
{
    m_fillTimer->stop();
    m_waveState = WaveIdle;
    QString error;
    if (!m_recordPath.isEmpty() && !WaveAudio::writeLineAudio(m_recordPath, m_recording, &error))
        m_lastError = error;
}

void SipLine::PlayWave(const QString &path)
{
    m_lastError.clear();
    if (m_lineState == LineIdle || m_lineState == LineDialling) {
        m_lastError = QStringLiteral("Cannot play: the line is not connected");
        return;
    }
    StopWave();
    WaveAudio::Decoded message = WaveAudio::readAsLineAudio(path);
    // An unplayable message reports no end of play: the caller shows lastError() and the
    // call ends by a key or by its time-out.
    if (!message.error.isEmpty()) {
        m_lastError = message.error;
        return;
    }
    m_waveState = WavePlaying;
    m_stack->play(m_call, std::move(message.samples));
}

void SipLine::StopWave()
{
    if (m_waveState == WaveRecording)
        finishRecording();
    else if (m_waveState == WavePlaying)
        m_stack->stopPlay(m_call);
    m_waveState = WaveIdle;
}

void SipLine::HangUp()
{
    StopWave();
    if (m_lineState == LineIdle)
        return;
    // The dialog is dropped at once (CANCEL or BYE go out in the background); whatever the
    // far end still sends about this call is ignored.
    m_droppedByUs = true;
    m_stack->hangUp(m_call);
    m_trace.append(QStringLiteral("= hung up here"));
    writeTrace();
    m_lineState = LineIdle;
}

void SipLine::writeTrace()
{
    if (m_tracePath.isEmpty())
        return;
    QFile file(m_tracePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        file.write(m_trace.join(QLatin1Char('\n')).toUtf8() + '\n');
}
