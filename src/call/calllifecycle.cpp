#include "call/calllifecycle.h"

#include "audio/audioblock.h"
#include "call/diagnosticfiles.h"
#include "call/tasksettings.h"
#include "common/clock.h"
#include "lines/telephonyline.h"
#include "numbers/numberlistmodel.h"

#include <QDir>

namespace {
constexpr int digitWaitMs = 5000;
}

CallLifecycle::CallLifecycle(Clock &clock, TelephonyLine &line, NumberListModel &numbers, const TaskSettings &settings,
    QString dataFolder, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_line(line)
    , m_numbers(numbers)
    , m_settings(settings)
    , m_dataFolder(std::move(dataFolder))
    , m_digitTimer(clock.createTimer())
{
    m_digitTimer->setSingleShot(true);
    connect(m_digitTimer.get(), &ClockTimer::timeout, this, &CallLifecycle::HandleDigitTimer);
    connect(&m_line, &TelephonyLine::OnConnected, this, &CallLifecycle::HandleConnected);
    connect(&m_line, &TelephonyLine::networkAnswered, this, &CallLifecycle::HandleNetworkAnswer);
    connect(&m_line, &TelephonyLine::OnWaveState, this, &CallLifecycle::HandleWaveState);
    connect(&m_line, &TelephonyLine::OnDigit, this, [this](int code, int) { HandleDigit(code); });
    connect(&m_line, &TelephonyLine::OnAudioBlock, this, [this](int &reply, const QString &text) {
        if (!m_analyzer)
            return;
        if (m_deafWaits > 0) {
            if (m_taskRunning)
                reply = 0; // taken, as the detector takes a block it does not read
            return;
        }
        m_inAudioBlock = true;
        m_analyzer->handleAudioBlock(reply, text, m_line.blockSamples());
        if (m_onMachine != OnMachine::Off && m_taskRunning && m_callActive)
            listenForMachine(m_line.blockSamples(), text);
        m_inAudioBlock = false;
    });
}

CallLifecycle::~CallLifecycle() = default;

QString CallLifecycle::diagnosticFolder() const
{
    return QDir(m_dataFolder).filePath(QStringLiteral("diag"));
}

QString CallLifecycle::recordingPath() const
{
    if (m_diagnostic && !m_diagnosticBase.isEmpty())
        return m_diagnosticBase + QStringLiteral(".wav");
    const QString name = m_channel <= 1 ? QStringLiteral("temp.wav") : QStringLiteral("temp-%1.wav").arg(m_channel);
    return QDir(m_dataFolder).filePath(name);
}

ChannelActivity CallLifecycle::activity() const
{
    if (!m_callActive)
        return ChannelActivity::Idle;
    if (m_digitTimer->isActive())
        return ChannelActivity::WaitingForKey;
    if (m_playing)
        return ChannelActivity::Playing;
    if (m_answered)
        return ChannelActivity::Answered;
    return m_heard ? ChannelActivity::Ringing : ChannelActivity::Dialling;
}

void CallLifecycle::setCall(const QString &number, int row)
{
    m_callNumber = number;
    m_callRow = row;
    ++m_callSerial;
}

void CallLifecycle::showMsg(const QString &text)
{
    if (!text.trimmed().isEmpty())
        emit statusMessage(text);
}

void CallLifecycle::appendResult(const QString &word)
{
    m_result = StandaloneDetectorHost::joinResult(m_result, word);
}

void CallLifecycle::ResetCallState()
{
    if (m_analyzer)
        m_analyzer->resetCall();
    m_connected = false;
    m_answered = false;
    m_answerHeard = false;
    m_answerNoted = false;
    m_heard = false;
    m_playing = false;
    m_confirming = false;
    m_machine.reset();
    m_listening = false;
    m_playList = QStringList {QString()};
    m_playPosition = 1;
    m_line.SetAnswerMode(false);
}

void CallLifecycle::PrepareMessage(const QString &number)
{
    m_playList = QStringList {m_settings.messagePath};
    m_diagnosticBase.clear();
    if (!m_diagnostic)
        return;
    // A call whose files cannot be made safely is recorded as usual, and the operator told.
    const QString folder = diagnosticFolder();
    QString error = DiagnosticFiles::prepareFolder(folder);
    if (error.isEmpty()) {
        const QString stamp = m_clock.currentDateTime().toString(QStringLiteral("yyMMdd-HHmmss"));
        m_diagnosticBase = DiagnosticFiles::createCallFiles(folder, number, stamp, &error);
    }
    if (!error.isEmpty())
        showMsg(error);
}

void CallLifecycle::HandleConnected()
{
    if (!m_taskRunning)
        return;
    if (m_analyzer)
        m_analyzer->restartRecognition();
    m_answered = false;
    m_answerHeard = false;
    m_heard = true;
    m_machine.reset();
    m_listening = false;
    // A greeting in early media is no answer: only the network's is.
    if (m_analyzer)
        m_analyzer->setGreetingAnswers(m_onMachine != OnMachine::Off && !m_line.reportsNetworkAnswer());
    m_line.RecordWave(recordingPath(), true);
}

void CallLifecycle::answerCall()
{
    if (!m_callActive || m_answered)
        return;
    if (m_line.reportsNetworkAnswer()) {
        // Ring-back that stopped or a voice in early media is not someone picking up: only the
        // network's answer is. The detector stops here; busy or refusal still come from the
        // network, and a call that is never answered ends at its dial time-out.
        m_answerHeard = true;
        return;
    }
    answerNow();
}

void CallLifecycle::HandleNetworkAnswer()
{
    if (!m_taskRunning || !m_callActive || m_answered)
        return;
    // The call is answered as the answer arrives, so a key pressed while the line settles
    // comes after "Connected" in the result.
    m_answerNoted = true;
    appendResult(QStringLiteral("Connected"));
    m_numbers.MarkAnswered(m_callRow);
    answerNow();
}

void CallLifecycle::answerNow()
{
    m_answered = true;
    m_connected = true;
    if (m_onMachine != OnMachine::Off) {
        // The recording goes on: the classifier listens from the greeting that made detection
        // answer, or from the network's answer.
        m_listening = true;
        m_listenFromMs = !m_answerNoted && m_analyzer ? m_analyzer->answerGreetingMs() : -1;
        if (!m_inAudioBlock)
            listenForMachine({}, QString());
        return;
    }
    m_line.StopWave();
    // The message starts once the line has settled, half a second after the recording stops.
    // A key or a time limit may end the call meanwhile; then there is no message to start.
    after(500, [this, serial = m_callSerial] {
        if (serial == m_callSerial && m_callActive)
            startMessage();
    });
}

void CallLifecycle::listenForMachine(std::span<const int16_t> samples, const QString &text)
{
    if (m_machine.verdict() != MachineDetector::Verdict::Undecided)
        return;
    if (!samples.empty()) {
        m_machine.feed(samples);
    } else if (!text.isEmpty()) {
        std::vector<int16_t> read;
        AudioBlockReader reader(text);
        int value = 0;
        bool ok = false;
        while (reader.next(value, ok))
            read.push_back(int16_t(ok ? value : (read.empty() ? 0 : read.back())));
        m_machine.feed(read);
    }
    if (!m_listening || !m_callActive)
        return;
    if (!m_machine.started()) {
        // A detector that answered on words it heard, without saying where they began: the
        // classifier finds them itself, so a person who has already paused hears the message now.
        int from = m_listenFromMs;
        if (from < 0 && !m_answerNoted)
            from = m_machine.lastWordsStartMs(m_machine.nowMs());
        m_machine.start(from >= 0 ? from : m_machine.nowMs(), from >= 0);
    }
    if (m_machine.verdict() != MachineDetector::Verdict::Undecided)
        calleeKnown(m_machine.verdict());
}

void CallLifecycle::calleeKnown(MachineDetector::Verdict verdict)
{
    m_listening = false;
    if (verdict == MachineDetector::Verdict::Announcement) {
        showMsg(QStringLiteral("Detect System VoicePrompt"));
        appendResult(QStringLiteral("VoicePrompt"));
        endCall(true);
        return;
    }
    if (verdict == MachineDetector::Verdict::Machine) {
        if (!m_answerNoted) {
            m_answerNoted = true;
            appendResult(QStringLiteral("Connected"));
            m_numbers.MarkAnswered(m_callRow);
        }
        appendResult(QStringLiteral("Machine"));
        showMsg(QStringLiteral("Answering machine"));
        if (m_onMachine == OnMachine::HangUp) {
            endCall(true);
            return;
        }
    }
    m_line.StopWave();
    after(MachineDetector::messageSettleMs, [this, serial = m_callSerial] {
        if (serial == m_callSerial && m_callActive)
            startMessage();
    });
}

void CallLifecycle::startMessage()
{
    m_line.SetAnswerMode(true);
    // A network answer was noted as it came; detection's is noted now, once the line settled.
    const bool noted = m_answerNoted;
    if (!noted)
        appendResult(QStringLiteral("Connected"));
    showMsg(QStringLiteral("Connected, Start play wave file"));
    m_playing = true;
    PlayNextFile();
    if (!noted)
        m_numbers.MarkAnswered(m_callRow);
}

bool CallLifecycle::PlayNextFile()
{
    if (m_playPosition > m_playList.size())
        return false;
    const QString file = m_playList.at(m_playPosition - 1);
    ++m_playPosition;
    m_line.PlayWave(file);
    // A message that cannot be played leaves the call to a key or the overall time limit.
    const QString failure = m_line.lastError();
    if (!failure.isEmpty())
        showMsg(failure);
    return true;
}

void CallLifecycle::HandleWaveState(int code)
{
    if (!m_taskRunning || code != TelephonyLine::waPlayDone)
        return;
    if (PlayNextFile())
        return;
    showMsg(QStringLiteral("Play Done"));
    m_playing = false;
    if (m_confirming)
        endCall(false);
    else if (m_settings.gatherDigits)
        m_digitTimer->start(digitWaitMs);
    else
        endCall(false);
}

void CallLifecycle::HandleDigitTimer()
{
    if (m_callActive)
        endCall(false);
}

void CallLifecycle::stopDigitTimer()
{
    m_digitTimer->stop();
}

void CallLifecycle::HandleDigit(int code)
{
    if (!m_answered || m_confirming)
        return;
    m_digitTimer->stop();
    const QChar key(char16_t(code & 0xff));
    const QString text = QStringLiteral("Gather Digits") + key;
    const QString &optOutKey = m_settings.campaign.optOutKey;
    if (optOutKey.size() == 1 && key == optOutKey.at(0)) {
        optOut(text);
        return;
    }
    appendResult(text);
    showMsg(text);
    endCall(false);
}

void CallLifecycle::optOut(const QString &keyWord)
{
    appendResult(keyWord);
    appendResult(QStringLiteral("OptOut"));
    showMsg(keyWord);
    emit optedOut(m_callNumber, m_callRow);
    const QString confirmation = m_settings.campaign.optOutConfirmation;
    if (confirmation.isEmpty() || !m_callActive) {
        endCall(false);
        return;
    }
    // The callee hears that the request was taken; the call ends when it has been played, or
    // (when it cannot be played) at the call's time limit.
    m_confirming = true;
    m_playing = true;
    m_playList = QStringList {confirmation};
    m_playPosition = 1;
    PlayNextFile();
    if (!m_line.lastError().isEmpty())
        endCall(false);
}

void CallLifecycle::endCall(bool stop)
{
    m_callActive = false;
    m_playing = false;
    m_digitTimer->stop();
    if (m_diagnostic && m_analyzer && !m_diagnosticBase.isEmpty())
        m_analyzer->writeTraceFile(m_diagnosticBase, m_result);
    if (stop) {
        m_line.StopWave(); // the recording ends a moment before the line is let go
        // The line is not idle until this hang-up, so the channel cannot dial a new call first.
        after(100, [this, serial = m_callSerial] {
            if (serial == m_callSerial)
                hangUpNow();
        });
        return;
    }
    hangUpNow();
}

void CallLifecycle::hangUpNow()
{
    const int wave = m_line.WaveState();
    if (wave == TelephonyLine::WaveRecording || wave == TelephonyLine::WavePlaying)
        m_line.StopWave();
    m_line.HangUp();
    after(500, {}); // nothing more to do; the line is settling
}

void CallLifecycle::after(int ms, std::function<void()> fn)
{
    const bool deaf = m_inAudioBlock || m_deafWaits > 0;
    if (deaf)
        ++m_deafWaits;
    ++m_pendingWaits;
    m_clock.singleShot(ms, this, [this, deaf, fn = std::move(fn)] {
        // What follows runs first, so a wait it begins carries the deafness on without a gap.
        if (fn)
            fn();
        --m_pendingWaits;
        if (deaf)
            --m_deafWaits;
    });
}
