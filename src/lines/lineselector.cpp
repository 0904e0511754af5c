/*
 * Forwards every TelephonyLine call to the current backend and re-emits the backend's signals as
 * its own, so receivers connect once to the selector. use swaps the backend; useSimulated and
 * SelectDefaultDevice build one first and then hand it to use. Without a backend, each call falls
 * back to an idle or empty answer.
 */
#include "lines/lineselector.h"

#include "lines/simulated/simulatedline.h"
#include "lines/sip/sipline.h"

LineSelector::LineSelector(Clock &clock, QObject *parent)
    : TelephonyLine(parent)
    , m_clock(clock)
{}

LineSelector::~LineSelector() = default;

void LineSelector::use(std::unique_ptr<TelephonyLine> backend)
{
    // The old backend's signals are cut first, so nothing its hang-up emits reaches this object's
    // receivers.
    if (m_backend) {
        m_backend->disconnect(this);
        if (m_backend->LineState() != LineIdle)
            m_backend->HangUp();
    }
    // Assigning releases the old backend.
    m_backend = std::move(backend);
    if (m_backend) {
        TelephonyLine *b = m_backend.get();
        connect(b, &TelephonyLine::OnConnected, this, &TelephonyLine::OnConnected);
        connect(b, &TelephonyLine::OnDigit, this, &TelephonyLine::OnDigit);
        connect(b, &TelephonyLine::OnWaveState, this, &TelephonyLine::OnWaveState);
        // Re-emitted through a lambda with the same int reference, so a reply written by a
        // directly connected receiver reaches the backend's emit.
        connect(b, &TelephonyLine::OnAudioBlock, this,
            [this](int &reply, const QString &text) { emit OnAudioBlock(reply, text); });
        connect(b, &TelephonyLine::statusMessage, this, &TelephonyLine::statusMessage);
        connect(b, &TelephonyLine::deviceLost, this, &TelephonyLine::deviceLost);
        connect(b, &TelephonyLine::farEndOutcome, this, &TelephonyLine::farEndOutcome);
        connect(b, &TelephonyLine::lineFailed, this, &TelephonyLine::lineFailed);
        connect(b, &TelephonyLine::networkAnswered, this, &TelephonyLine::networkAnswered);
    }
    // Emitted even when backend is null, which leaves no device.
    emit deviceChanged();
}

void LineSelector::useSimulated(const QString &scenariosDir)
{
    // Kept so openAnother can build another simulated line on the same scenarios.
    m_scenariosDir = scenariosDir;
    auto line = std::make_unique<SimulatedLine>(m_clock, scenariosDir);
    line->choose();
    use(std::move(line));
}

std::unique_ptr<TelephonyLine> LineSelector::openAnother() const
{
    // The kind is read from the current backend: a simulated line gets a twin, a SIP line its
    // sibling, and anything else null.
    if (qobject_cast<SimulatedLine *>(m_backend.get())) {
        auto line = std::make_unique<SimulatedLine>(m_clock, m_scenariosDir);
        line->choose();
        return line;
    }
    if (auto *sip = qobject_cast<SipLine *>(m_backend.get()))
        return sip->sibling();
    return nullptr;
}

void LineSelector::SelectDefaultDevice()
{
    // Without a probe nothing changes; a probe that returns null clears the current backend
    // through use.
    if (m_probe)
        use(m_probe());
}

QString LineSelector::DeviceName() const
{
    return m_backend ? m_backend->DeviceName() : QString();
}

bool LineSelector::EnableVoice()
{
    return m_backend && m_backend->EnableVoice();
}

void LineSelector::SetAnswerMode(bool on)
{
    if (m_backend)
        m_backend->SetAnswerMode(on);
}

void LineSelector::Dial(const QString &number)
{
    if (m_backend)
        m_backend->Dial(number);
}

int LineSelector::LineState() const
{
    return m_backend ? m_backend->LineState() : int(LineIdle);
}

int LineSelector::WaveState() const
{
    return m_backend ? m_backend->WaveState() : int(WaveIdle);
}

void LineSelector::StopWave()
{
    if (m_backend)
        m_backend->StopWave();
}

void LineSelector::HangUp()
{
    if (m_backend)
        m_backend->HangUp();
}

void LineSelector::RecordWave(const QString &path, bool deliverBlocks)
{
    if (m_backend)
        m_backend->RecordWave(path, deliverBlocks);
}

void LineSelector::PlayWave(const QString &path)
{
    if (m_backend)
        m_backend->PlayWave(path);
}

QString LineSelector::lastError() const
{
    // Without a backend the error is a fixed text, not an empty one.
    return m_backend ? m_backend->lastError() : QStringLiteral("No device chosen");
}

std::span<const int16_t> LineSelector::blockSamples() const
{
    return m_backend ? m_backend->blockSamples() : std::span<const int16_t>();
}

bool LineSelector::reportsNetworkAnswer() const
{
    return m_backend && m_backend->reportsNetworkAnswer();
}

bool LineSelector::setCallerId(const QString &number, const QString &displayName)
{
    // With no backend, the base class's behaviour applies.
    return m_backend ? m_backend->setCallerId(number, displayName) : TelephonyLine::setCallerId(number, displayName);
}
