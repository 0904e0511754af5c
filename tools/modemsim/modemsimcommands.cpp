// The command side of ModemSimulator: V.250 line handling and the voice commands.
#include "modemsim/modemsimulator.h"

#include "common/clock.h"

namespace {
// Longest command line a modem buffers before it gives up on the line.
constexpr int maxCommandLine = 256;
} // namespace

// Collects host bytes in Command mode. A carriage return ends the line and line feeds are dropped.
// Bytes beyond maxCommandLine are discarded, but the truncated line still runs at the next CR.
void ModemSimulator::handleCommandByte(char byte)
{
    if (byte == '\r') {
        const QByteArray line = m_commandLine;
        m_commandLine.clear();
        // Whatever came before "AT" is noise the modem skips.
        const qsizetype at = line.toUpper().indexOf("AT");
        if (at < 0)
            return;
        const QString text = QString::fromLatin1(line.mid(at));
        // The echo goes out before any result, so the host sees its own line first.
        if (m_echo)
            send(text.toLatin1() + '\r');
        m_commandLog.append(text);
        emit commandReceived(text);
        executeLine(text.mid(2));
        return;
    }
    if (byte == '\n')
        return;
    if (m_commandLine.size() < maxCommandLine)
        m_commandLine.append(byte);
}

// Runs the commands of the line in order and gathers their information lines. A failing command
// ends the line with a single ERROR and discards info from earlier commands. Otherwise all info
// lines are sent, then one OK.
void ModemSimulator::executeLine(const QString &body)
{
    QList<V250Command> commands;
    if (!V250Parser::parse(body, commands)) {
        final(QStringLiteral("ERROR"));
        return;
    }
    QStringList info;
    for (const V250Command &cmd : commands) {
        bool finalSent = false;
        // finalSent means the command sends its own result later (CONNECT or the dial result). In
        // that case no OK is sent and any commands after it on the line are skipped.
        const auto lines = execute(cmd, finalSent);
        if (finalSent)
            return; // dial, VRX, VTX: the command answers for itself
        if (!lines) {
            final(QStringLiteral("ERROR"));
            return;
        }
        info += *lines;
    }
    for (const QString &line : std::as_const(info))
        reply(line);
    final(QStringLiteral("OK"));
}

// Returns info lines for a basic command, an empty list for success with no text, or nullopt for
// ERROR. Names starting with + or # go to executeExtended.
std::optional<QStringList> ModemSimulator::execute(const V250Command &cmd, bool &finalSent)
{
    const QString &n = cmd.name;
    if (n.startsWith(QLatin1Char('+')) || n.startsWith(QLatin1Char('#')))
        return executeExtended(cmd, finalSent);
    // Reset restores echo and class 0 and hangs up a live call. The hang-up also bumps the call
    // id, so that call's pending timers do nothing.
    if (n == QLatin1String("Z") || n == QLatin1String("&F")) {
        m_echo = true;
        m_fclass = 0;
        if (m_offHook)
            onHook();
        return QStringList();
    }
    if (n == QLatin1String("E")) {
        m_echo = cmd.value != QLatin1String("0");
        return QStringList();
    }
    if (n == QLatin1String("I"))
        return cmd.value == QLatin1String("3") ? QStringList {m_profile.identity}
                                               : QStringList {QStringLiteral("56000")};
    if (n == QLatin1String("H")) {
        onHook();
        return QStringList();
    }
    if (n == QLatin1String("D")) {
        // Dialling in voice class while already off hook is an ERROR unless the profile has line
        // select.
        if (m_fclass == 8 && m_offHook && !m_profile.lineSelect)
            return std::nullopt;
        finalSent = true;
        dial(cmd.value);
        return QStringList();
    }
    static const QStringList accepted = {QStringLiteral("V"), QStringLiteral("Q"), QStringLiteral("X"),
        QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("&C"), QStringLiteral("&D")};
    // These commands and every S register are accepted without effect; a read form such as S0?
    // answers "000".
    if (accepted.contains(n) || n.startsWith(QLatin1Char('S')))
        return cmd.form == V250Command::Read ? QStringList {QStringLiteral("000")} : QStringList();
    return std::nullopt;
}

std::optional<QStringList> ModemSimulator::executeExtended(const V250Command &cmd, bool &finalSent)
{
    const QString &n = cmd.name;
    if (n == QLatin1String("+GMM") || n == QLatin1String("+FMM"))
        return QStringList {m_profile.identity};
    // Test lists the offered classes and read gives the current one. A set to anything other than
    // 0, 1, 2 or 8 is an ERROR. Since toInt gives 0 for non-numeric text, "+FCLASS=x" selects
    // class 0.
    if (n == QLatin1String("+FCLASS")) {
        if (cmd.form == V250Command::Test)
            return QStringList {QStringLiteral("0,1,1.0,2,8")};
        if (cmd.form == V250Command::Read)
            return QStringList {QString::number(m_fclass)};
        const int value = cmd.value.toInt();
        if (value != 0 && value != 1 && value != 2 && value != 8)
            return std::nullopt;
        m_fclass = value;
        return QStringList();
    }
    // Every voice command needs the voice class.
    if (!n.startsWith(QLatin1String("+V")) || m_fclass != 8)
        return std::nullopt;
    if (n == QLatin1String("+VSM")) {
        if (cmd.form == V250Command::Test)
            return m_profile.vsmOffers;
        if (cmd.form == V250Command::Read)
            return QStringList {QStringLiteral("%1,8000,0,0").arg(m_vsmCode)};
        if (!setFormat(cmd.value))
            return std::nullopt;
        return QStringList();
    }
    // The silence commands succeed only when the profile has silenceCommands.
    if (n == QLatin1String("+VSD") || n == QLatin1String("+VIT"))
        return m_profile.silenceCommands ? std::optional<QStringList>(QStringList()) : std::nullopt;
    if (n == QLatin1String("+VLS")) {
        if (!m_profile.lineSelect)
            return std::nullopt;
        if (cmd.form == V250Command::Set) {
            // Only 0 and 1 change the hook state; 0 while on hook and any other value are accepted
            // without effect.
            if (cmd.value.toInt() == 0 && m_offHook)
                onHook();
            else if (cmd.value.toInt() == 1)
                m_offHook = true;
        }
        return QStringList();
    }
    if (n == QLatin1String("+VRX") || n == QLatin1String("+VTX")) {
        // A stream needs a call off hook and a loaded far end; m_farEnd is set by dial.
        if (!m_offHook || !m_farEnd)
            return std::nullopt;
        finalSent = true;
        if (n == QLatin1String("+VRX")) {
            startReceiving();
        } else {
            // Transmit state is reset before CONNECT, so the played bytes, the cancel flags and
            // the DLE decoder describe only this play.
            m_mode = Mode::Transmitting;
            m_played.clear();
            m_playCancelled = false;
            m_cancelSeen = false;
            m_lastWasDleData = false;
            m_dle.reset();
            reply(QStringLiteral("CONNECT"));
            scheduleKey();
        }
        return QStringList();
    }
    static const QStringList accepted = {QStringLiteral("+VGT"), QStringLiteral("+VGR"), QStringLiteral("+VRA"),
        QStringLiteral("+VRN"), QStringLiteral("+VCID"), QStringLiteral("+VNH")};
    if (accepted.contains(n))
        return QStringList();
    return std::nullopt;
}

// Accepts "<code>" or "<code>,8000"; any other rate is refused. E.g. "5, 8000" trims to code 5 and
// rate 8000. The code must appear among the profile's offers and map to a sample format, which
// becomes m_format.
bool ModemSimulator::setFormat(const QString &value)
{
    const QStringList parts = value.split(QLatin1Char(','));
    bool ok = false;
    const int code = parts.value(0).trimmed().toInt(&ok);
    if (!ok || parts.value(1, QStringLiteral("8000")).trimmed() != QLatin1String("8000"))
        return false;
    // The simulator speaks the formats by what the profile names them.
    for (const VoiceFormatOffer &offer : VoiceFormats::parseOffers(m_profile.vsmOffers)) {
        if (offer.code != code)
            continue;
        // Passing only this one offer means any choice returned is for this code, decoded with the
        // profile's eight-bit offset.
        const auto choice = VoiceFormats::choose({offer}, m_profile.eightBitLinearOffset);
        if (!choice)
            return false;
        m_vsmCode = code;
        m_format = choice->format;
        return true;
    }
    return false;
}
