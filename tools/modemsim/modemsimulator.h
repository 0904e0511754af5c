#pragma once

#include "lines/simulated/farendscenario.h"

#include "audio/samplecodec.h"
#include "lines/modem/dlecodec.h"
#include "lines/modem/modemprofile.h"
#include "modemsim/v250parser.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class ClockTimer;
class FarEndGenerator;
class QSocketNotifier;

// A V.253 voice modem behind a pseudo-terminal, for tests and for trying the modem driver
// without hardware. The far end of each dialled number comes from the scenario folder
// (<number>.wav and <number>.ini) or from FarEndGenerator, as on the simulated line. The
// profile decides what the chipset says and how it wants to be stopped; faults are switched
// on per test. Besides connect_ms, key and key_after_ms, a far end's .ini may hold
// hangup_after_ms (the callee hangs up that long after the call is up), busy_after_ms (the
// modem reports a busy tone, DLE b, that long into the call) and dial_result
// (what the modem answers to the dial instead of connecting, e.g. BUSY or NO DIALTONE).
class ModemSimulator : public QObject
{
    Q_OBJECT
public:
    struct Faults
    {
        bool splitResponses = false;   // text replies written one byte at a time
        int okDelayMs = 0;             // every OK this much late
        bool ignoreFirstAbort = false; // the first abort of a stream goes unheard
        int ringEveryMs = 0;           // unsolicited RING while on hook
        bool garbage = false;          // line noise before replies
        int closeAfterConnectMs = -1;  // the pseudo-terminal vanishes this long into a call
        QString dialResult;            // e.g. "NO DIALTONE" instead of the call coming up
    };

    ModemSimulator(Clock &clock, const ModemProfile &profile, QString scenariosDir = {}, QObject *parent = nullptr);
    ~ModemSimulator() override;

    // Opens the pseudo-terminal; its slave path is devicePath().
    bool start(QString *error = nullptr);
    QString devicePath() const { return m_slavePath; }
    void setFaults(const Faults &faults) { m_faults = faults; }
    // What unplugging the cable looks like to the host: the device goes away.
    void closePty();

    // Voice bytes of the last play, DLE shielding removed; cancelled when ended by an abort.
    QByteArray lastPlayed() const { return m_played; }
    bool lastPlayCancelled() const { return m_playCancelled; }
    QString lastDialled() const { return m_dialled; }
    bool offHook() const { return m_offHook; }
    SampleFormat sampleFormat() const { return m_format; }
    QStringList commandLog() const { return m_commandLog; }

signals:
    void commandReceived(const QString &line);
    void playEnded(const QByteArray &bytes, bool cancelled);
    void callEnded();

private:
    enum class Mode { Command, Dialing, Receiving, Transmitting };

    // Wire
    void readMaster();
    void writeMaster();
    void send(const QByteArray &bytes, bool text = true);
    void reply(const QString &text);
    void final(const QString &text);

    // Commands
    void handleCommandByte(char byte);
    void executeLine(const QString &line);
    std::optional<QStringList> execute(const V250Command &cmd, bool &finalSent);
    std::optional<QStringList> executeExtended(const V250Command &cmd, bool &finalSent);
    bool setFormat(const QString &value);

    // Calls and streams
    void dial(const QString &digits);
    void callUp();
    void loadFarEnd(const QString &number);
    qint64 lineMs() const;
    void startReceiving();
    void streamTick();
    void handleReceivingByte(char byte);
    void handleTransmittingByte(char byte);
    void endStream(const QString &result);
    void remoteHangUp();
    void onHook();
    void scheduleKey();
    bool abortNeedsTripled() const;

    Clock &m_clock;
    ModemProfile m_profile;
    QString m_scenariosDir;
    Faults m_faults;
    int m_master = -1;
    int m_slaveKeeper = -1;
    QString m_slavePath;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::deque<QByteArray> m_outChunks; // split replies go out one chunk per tick
    QByteArray m_outBuffer;
    std::unique_ptr<ClockTimer> m_outTimer;

    QByteArray m_commandLine;
    QStringList m_commandLog;
    bool m_echo = true;
    int m_fclass = 0;
    int m_vsmCode = -1;
    SampleFormat m_format = SampleFormat::Linear16;

    Mode m_mode = Mode::Command;
    bool m_offHook = false;
    QString m_dialled;
    std::unique_ptr<FarEndScenario> m_farEnd;
    qint64 m_connectedAtMs = 0;
    qint64 m_streamStartMs = 0;
    qint64 m_samplesSent = 0;
    qint64 m_callId = 0;
    std::unique_ptr<ClockTimer> m_streamTimer;
    std::unique_ptr<ClockTimer> m_ringTimer;

    DleDecoder m_dle;
    int m_dleRun = 0; // DLEs in a row from the host while receiving
    bool m_lastWasDleData = false;
    bool m_cancelSeen = false;
    bool m_abortIgnored = false;
    QByteArray m_played;
    bool m_playCancelled = false;
    bool m_keySent = false;
    bool m_busySent = false;
};
