/*
 * Exercises the SIP line from its helpers up to whole call tasks. Pure functions and small classes
 * (outcome words, device names, port ranges, the RTP port pool, the receive counter) are tested
 * directly; call flows run against SIPp as the far end's signalling while RtpPeer, bound on
 * loopback, plays and records its media. Network tests pick free loopback ports, start SIPp and
 * wait until it has bound its port, then open a SipLine, a set of sibling lines or a whole
 * CallStation on the real clock and wait with QTRY_* up to patientMs for each step. Audio is
 * judged by tone frequency and peak where network timing can shift samples. At the end
 * SippPeer::succeeded confirms SIPp ran its scenario through, which checks what the line sent.
 * Some tests run the voralin-cli binary from VORALIN_BINARY_DIR and read its tab-separated call
 * log from standard output. Tests that need sipp or openssl skip when the program is not found.
 */
#include "app/startup.h"
#include "audio/g711.h"
#include "audio/waveaudio.h"
#include "call/calllifecycle.h"
#include "call/callstation.h"
#include "common/clock.h"
#include "detection/detectionchoice.h"
#include "lines/devicefactory.h"
#include "lines/sip/rtpportpool.h"
#include "lines/sip/rtpreceivecounter.h"
#include "lines/sip/sipaccount.h"
#include "lines/sip/sipaccountstore.h"
#include "lines/sip/sipline.h"
#include "lines/sip/sipoutcome.h"
#include "lines/sip/sipstack.h"
#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

// Turns milliseconds into sample counts in tone() and cycle lengths into hertz in toneFrequency().
constexpr int rate = WaveAudio::lineRate;
// How long a check waits for the line or the far end. Media runs on the real clock, and a loaded
// machine can hold a step back by seconds; a working call gets there long before this.
constexpr int patientMs = 20000;

// A UDP port nobody uses on loopback right now.
quint16 freeUdpPort()
{
    // Binds to port 0 so the system picks an unused port, reads the number back with getsockname
    // and closes the socket; the port is only known free at that moment, so callers then wait with
    // udpPortTaken until SIPp holds it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// True once someone (SIPp) has bound port on loopback.
bool udpPortTaken(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // A failing bind means another socket holds the port; a successful one is closed again at
    // once.
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0;
    ::close(fd);
    return taken;
}

// A TCP port nobody listens on at loopback right now.
quint16 freeTcpPort()
{
    // Same as freeUdpPort for TCP: the system picks, the number is read back, the socket closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// True once someone has bound the TCP port on loopback.
bool tcpPortTaken(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // Bind failure means the TCP port is held; used to wait until the TLS server listens.
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0;
    ::close(fd);
    return taken;
}

// A UDP socket that is not the far end: it counts what reaches it and can send RTP as a
// stranger would.
class Decoy
{
public:
    // Bound to a port the system picks on loopback; tests put that port in numbers that try to
    // reach another host.
    Decoy()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Decoy() { ::close(m_fd); }
    quint16 port() const { return m_port; }
    // Datagrams that have arrived so far (loopback delivers at once).
    int received()
    {
        char buf[2048];
        int n = 0;
        // Non-blocking receive drains every queued datagram and counts it, so each call returns
        // only what arrived since the last one.
        while (::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT) >= 0)
            ++n;
        return n;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

int peakOf(const std::vector<int16_t> &s)
{
    int peak = 0;
    for (int16_t v : s)
        peak = std::max(peak, std::abs(int(v)));
    return peak;
}

// ms × rate / 1000 samples; with hz2 > 0 the two sines are averaged, so the peak never exceeds
// amplitude. tone(770, 1336, 120) is 120 ms of the two-tone pair at half amplitude each.
std::vector<int16_t> tone(double hz1, double hz2, int ms, double amplitude = 8000)
{
    std::vector<int16_t> out(size_t(ms * rate / 1000));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        double v = std::sin(2 * M_PI * hz1 * t);
        if (hz2 > 0)
            v = 0.5 * (v + std::sin(2 * M_PI * hz2 * t));
        out[i] = int16_t(amplitude * v);
    }
    return out;
}

// The frequency of a steady tone, from the median length of its cycles (rising zero crossing to
// rising zero crossing, placed between samples). A loaded machine delivers the far end's media
// late or in bursts, so the audio may hold gaps of silence or a jump in phase: those make a few
// odd cycles, which the median ignores, where an average over all samples would be dragged off.
// Cycles quieter than a tenth of full scale are not counted: that is silence, not the tone.
// 0 when fewer than minCycles cycles were heard.
double toneFrequency(const std::vector<int16_t> &s, int minCycles = 50)
{
    std::vector<double> periods;
    double lastCrossing = -1;
    int peak = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        peak = std::max(peak, std::abs(int(s[i])));
        // Only rising crossings count: the previous sample negative, this one zero or above.
        if (!(s[i - 1] < 0 && s[i] >= 0))
            continue;
        // Linear interpolation places the crossing between samples: s[i-1] = -100 and s[i] = 300
        // give i - 1 + 0.25.
        const double crossing = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
        // The first crossing only starts the count; a cycle whose peak is 3276 or less (a tenth of
        // full scale) is dropped as silence.
        if (lastCrossing >= 0 && peak > 3276)
            periods.push_back(crossing - lastCrossing);
        lastCrossing = crossing;
        // The peak is measured per cycle, so it restarts at every rising crossing.
        peak = 0;
    }
    // Too few cycles to trust gives 0, which fails every frequency check it is used in.
    if (periods.size() < size_t(minCycles))
        return 0;
    // nth_element puts the median period at the middle index without a full sort; with an even
    // count it takes the upper of the two middle ones.
    std::nth_element(periods.begin(), periods.begin() + ptrdiff_t(periods.size() / 2), periods.end());
    // Frequency is rate over the median period: at a rate of 8000, a period of 20 samples gives
    // 400 Hz.
    return double(rate) / periods[periods.size() / 2];
}

std::vector<int16_t> blockSamples(const QString &text)
{
    // Like the line's own block text: the first and the last comma-separated field are not
    // samples, so they are skipped.
    const QStringList fields = text.split(QLatin1Char(','));
    std::vector<int16_t> out;
    for (int i = 1; i + 1 < fields.size(); ++i)
        out.push_back(int16_t(fields[i].toInt()));
    return out;
}

// The far end's media, played by the test: SIPp does the signalling and points its SDP at
// this socket. It streams a tone in real time, can press a key, and keeps what it hears.
class RtpPeer : public QObject
{
public:
    // Binds a loopback port the system picks; reads are handled by a socket notifier and sending
    // is paced by a timer at one 20 ms frame per tick.
    RtpPeer()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        // The notifier is a child of the peer, so Qt deletes it with the peer.
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { receive(); });
        // A precise timer keeps the 20 ms spacing close to real time, which the line's media
        // handling sees.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { sendFrame(); });
    }
    ~RtpPeer() override { ::close(m_fd); }

    quint16 port() const { return m_port; }
    // Changes the target and restarts the loop from its first sample; if already running, the
    // timer keeps its pace instead of restarting.
    void streamTo(quint16 port, std::vector<int16_t> loop)
    {
        m_to = port;
        m_loop = std::move(loop);
        m_pos = 0;
        if (!m_timer.isActive())
            m_timer.start(20);
    }
    // Replaces any one-shot samples not yet sent; they go out before the loop resumes.
    void insert(const std::vector<int16_t> &once) { m_once = once; }
    void stop() { m_timer.stop(); }
    // From the next tick frames carry this key event instead of audio until six event packets are
    // sent.
    void pressKey(int event)
    {
        m_keyEvent = event;
        m_keyPackets = 0;
    }
    const std::vector<int16_t> &heard() const { return m_heard; }

private:
    // Builds a 12-byte RTP header: version 2, marker bit with payload type, a 16-bit sequence
    // number and a 32-bit timestamp in network order, and the source id 0x12340000.
    void send(uint8_t pt, bool marker, uint32_t ts, const QByteArray &payload)
    {
        QByteArray p(12, 0);
        p[0] = char(0x80);
        p[1] = char((marker ? 0x80 : 0) | pt);
        p[2] = char(m_seq >> 8);
        p[3] = char(m_seq & 0xff);
        // The sequence number advances once per packet, key events and audio alike.
        ++m_seq;
        for (int i = 0; i < 4; ++i)
            p[4 + i] = char(ts >> (24 - 8 * i));
        p[8] = 0x12;
        p[9] = 0x34;
        p += payload;
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_to);
        ::sendto(m_fd, p.constData(), size_t(p.size()), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }

    // Sends one packet per timer tick: a key event while one is pending, otherwise 160 samples of
    // audio.
    void sendFrame()
    {
        if (m_keyEvent >= 0) {
            // RFC 4733: three packets while held, then the end bit three times; one timestamp.
            const bool end = m_keyPackets >= 3;
            // The event's duration grows by one frame each packet: 160, 320 and so on up to 960 on
            // the sixth.
            const uint16_t duration = uint16_t(160 * (m_keyPackets + 1));
            QByteArray ev(4, 0);
            ev[0] = char(m_keyEvent);
            // The end bit is set from the fourth packet on; 10 is the volume field.
            ev[1] = char((end ? 0x80 : 0) | 10);
            ev[2] = char(duration >> 8);
            ev[3] = char(duration & 0xff);
            // Payload type 101; only the first packet of a press carries the marker, and all six
            // share m_keyTs.
            send(101, m_keyPackets == 0, m_keyTs, ev);
            if (++m_keyPackets == 6)
                m_keyEvent = -1;
            // Audio timestamps keep advancing while the key is sent, so the audio after it resumes
            // as if frames had continued.
            m_ts += 160;
            return;
        }
        QByteArray frame(160, 0);
        for (int i = 0; i < 160; ++i) {
            int16_t s = 0;
            // One-shot samples go first, then the loop at m_pos modulo its length; with neither
            // the frame is silence.
            if (!m_once.empty()) {
                s = m_once.front();
                m_once.erase(m_once.begin());
            } else if (!m_loop.empty()) {
                s = m_loop[m_pos++ % m_loop.size()];
            }
            // Encoded as mu-law, which is what payload type 0 below announces.
            frame[i] = char(G711::encodeMuLaw(s));
        }
        send(0, false, m_ts, frame);
        // The next key press takes the timestamp of the frame that would follow this one.
        m_keyTs = m_ts += 160;
    }

    void receive()
    {
        char buf[2048];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        // A datagram of 12 bytes or fewer carries no samples; the payload is taken to start right
        // after a 12-byte header.
        if (n <= 12)
            return;
        // The low 7 bits of byte 1 are the payload type, which picks the G.711 variant to decode.
        const uint8_t pt = uint8_t(buf[1]) & 0x7f;
        for (ssize_t i = 12; i < n; ++i)
            m_heard.push_back(G711::decode(G711::PayloadType(pt), uint8_t(buf[i])));
    }

    int m_fd = -1;
    quint16 m_port = 0;
    // Destination port on loopback; 0 until streamTo.
    quint16 m_to = 0;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_timer;
    // Played over and over from m_pos; m_once is played once ahead of it.
    std::vector<int16_t> m_loop;
    std::vector<int16_t> m_once;
    size_t m_pos = 0;
    uint16_t m_seq = 1;
    uint32_t m_ts = 0;
    uint32_t m_keyTs = 0;
    // -1 when no key is being sent.
    int m_keyEvent = -1;
    // Packets already sent for the current key; the press ends after the sixth.
    int m_keyPackets = 0;
    // Every sample received, decoded, in arrival order.
    std::vector<int16_t> m_heard;
};

// SIPp playing one scenario as the far end's SIP side, for one call.
class SippPeer
{
public:
    // SIPp's -timeout bounds its whole run, not one call: room for every call of a long task.
    bool start(
        const QString &scenario, quint16 sipPort, quint16 mediaPort, int calls = 1, const QStringList &extra = {})
    {
        // SIPp runs in its own temporary folder, where its error log lands for report() to read.
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The scenario comes from tests/sipp; -key farport hands the media port to the scenario;
        // the run-wide timeout is 30 s plus 4 s a call, so 12 calls get 78 s, and -timeout_error
        // makes running out a failure.
        m_process.start(QStringLiteral("sipp"),
            QStringList {QStringLiteral("-sf"), sourcePath(QStringLiteral("tests/sipp/") + scenario),
                QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(sipPort),
                QStringLiteral("-m"), QString::number(calls), QStringLiteral("-key"), QStringLiteral("farport"),
                QString::number(mediaPort), QStringLiteral("-nostdin"), QStringLiteral("-timeout"),
                QString::number(30 + 4 * calls), QStringLiteral("-timeout_error"), QStringLiteral("-trace_err")}
                + extra);
        // True once the process started; whether SIPp has bound its port is checked by the caller
        // with udpPortTaken.
        return m_process.waitForStarted();
    }
    // Far ends chosen per call by the dialled number (tests/sipp/channels.xml): SIPp finds the
    // number in numbers.csv, and the row it is on says the kind (a block of 1000 rows a kind).
    bool startByNumber(quint16 sipPort, const QList<QPair<QString, QString>> &numberAndKind)
    {
        // The list order fixes each kind's block of rows: answer is rows 0 to 999, busy 1000 to
        // 1999, and so on to announce.
        const QStringList kinds {QStringLiteral("answer"), QStringLiteral("busy"), QStringLiteral("ringout"),
            QStringLiteral("early"), QStringLiteral("unavailable"), QStringLiteral("announce")};
        QStringList rows;
        // Every row first holds a placeholder that no test dials, so each kind's block keeps its
        // place in the file.
        for (int i = 0; i < 1000 * kinds.size(); ++i)
            rows.append(QStringLiteral("unused%1").arg(i));
        QList<int> used(kinds.size(), 0);
        for (const auto &[number, kind] : numberAndKind) {
            // An unknown kind fails before any file is written.
            const int block = int(kinds.indexOf(kind));
            if (block < 0)
                return false;
            // Numbers fill their kind's block in order: the second busy number goes to row 1001.
            rows[1000 * block + used[block]++] = number;
        }
        QFile table(QDir(m_dir.path()).filePath(QStringLiteral("numbers.csv")));
        if (!table.open(QIODevice::WriteOnly))
            return false;
        table.write("SEQUENTIAL\n" + rows.join(QLatin1Char('\n')).toUtf8() + '\n');
        table.close();
        // Media port 0: these scenarios do not use RtpPeer. The -inf and -infindex options let
        // SIPp look up the dialled number in field 0 of numbers.csv, and -mi sets the media
        // address.
        return start(QStringLiteral("channels.xml"), sipPort, 0, int(numberAndKind.size()),
            {QStringLiteral("-inf"), QStringLiteral("numbers.csv"), QStringLiteral("-infindex"),
                QStringLiteral("numbers.csv"), QStringLiteral("0"), QStringLiteral("-mi"),
                QStringLiteral("127.0.0.1")});
    }
    // True when SIPp ran its scenario to the end for every call.
    bool succeeded()
    {
        // Waits up to 30 s for a SIPp still running; not finishing in time counts as failure.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(30000))
            return false;
        m_output = m_process.readAll();
        // Success is a normal exit with code 0.
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    // The last 800 bytes of SIPp's output and the last 1500 bytes of each error log, for failure
    // messages.
    QString report()
    {
        m_output += m_process.readAll();
        QString errors;
        for (const QString &f : QDir(m_dir.path()).entryList({QStringLiteral("*errors.log")})) {
            QFile file(QDir(m_dir.path()).filePath(f));
            if (file.open(QIODevice::ReadOnly))
                errors += QString::fromUtf8(file.readAll().right(1500));
        }
        return QString::fromUtf8(m_output.right(800)) + errors;
    }
    ~SippPeer()
    {
        // A SIPp still running when the test ends is killed, so it does not hold its port for the
        // next test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class TestSipLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void outcomeWords_data();
    void outcomeWords();
    void deviceName_data();
    void deviceName();
    void call_data();
    void call();
    void numberIsCheckedBeforeDialling_data();
    void numberIsCheckedBeforeDialling();
    void tlsServerMustBeTrusted_data();
    void tlsServerMustBeTrusted();
    void stopLeavesNothingBehind_data();
    void stopLeavesNothingBehind();
    void cliTaskAgainstPeer();
    void callerIdInTheInvite_data();
    void callerIdInTheInvite();
    void cliChannelsAgainstPeer_data();
    void cliChannelsAgainstPeer();
    void portRange_data();
    void portRange();
    void portPool();
    void receiveCounter_data();
    void receiveCounter();
    void channelsOnOneAgent_data();
    void channelsOnOneAgent();
    void taskAnswersOnTheNetwork_data();
    void taskAnswersOnTheNetwork();
    void earlyMediaNeverAnswers_data();
    void earlyMediaNeverAnswers();

private:
    bool m_haveSipp = false;
};

void TestSipLine::initTestCase()
{
    // Searches PATH; the tests that need SIPp skip when it is not found.
    m_haveSipp = !QStandardPaths::findExecutable(QStringLiteral("sipp")).isEmpty();
}

// Maps a final SIP code, or a transport error, to the call result word and whether the call ends.
void TestSipLine::outcomeWords_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("endCall");
    QTest::newRow("486 is busy") << 486 << QString() << "Busy" << true;
    QTest::newRow("600 busy everywhere") << 600 << QString() << "Busy" << true;
    QTest::newRow("603 decline counts as busy") << 603 << QString() << "Busy" << true;
    QTest::newRow("404 no such number") << 404 << QString() << "Unknown" << true;
    QTest::newRow("484 incomplete number") << 484 << QString() << "Unknown" << true;
    QTest::newRow("410 number gone") << 410 << QString() << "Unknown" << true;
    QTest::newRow("480 unavailable is a time-out") << 480 << QString() << ";TimeOut" << true;
    QTest::newRow("408 is a time-out") << 408 << QString() << ";TimeOut" << true;
    // Code 0 without an error: no final answer came, which counts as a time-out.
    QTest::newRow("no answer at all is a time-out") << 0 << QString() << ";TimeOut" << true;
    // Code 0 with a transport error: the call ends without a result word.
    QTest::newRow("unreachable peer ends without a word") << 0 << "Connection refused" << QString() << true;
    // 487 answers a CANCEL the line sent itself, so it neither names a result nor ends the call
    // here.
    QTest::newRow("487 answers our own CANCEL") << 487 << QString() << QString() << false;
    QTest::newRow("200 leaves it to detection") << 200 << QString() << QString() << false;
    // 503 ends the call but gives no word, leaving the result to detection.
    QTest::newRow("503 ends, detection keeps its word") << 503 << QString() << QString() << true;
}

void TestSipLine::outcomeWords()
{
    QFETCH(int, code);
    QFETCH(QString, error);
    const SipOutcome outcome = sipOutcome(code, QStringLiteral("Reason"), error);
    QTEST(outcome.word, "word");
    QTEST(outcome.endCall, "endCall");
    // With a real code the note starts with "SIP" and the code, e.g. "SIP 486 Busy Here".
    if (code)
        QVERIFY(outcome.note.startsWith(QStringLiteral("SIP %1").arg(code)));
}

void TestSipLine::deviceName_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("uri"); // empty: refused
    QTest::newRow("host and port") << "sip:127.0.0.1:5070"
                                   << "sip:5551234@127.0.0.1:5070";
    QTest::newRow("host alone") << "sip:pbx.local"
                                << "sip:5551234@pbx.local";
    QTest::newRow("user part refused") << "sip:bob@pbx.local" << QString();
    QTest::newRow("port out of range") << "sip:127.0.0.1:70000" << QString();
    QTest::newRow("not sip") << "/dev/ttyACM0" << QString();
}

void TestSipLine::deviceName()
{
    QFETCH(QString, device);
    QFETCH(QString, uri);
    // An empty optional means the device name is refused; an accepted one puts the dialled number
    // in the user part of the request URI.
    const auto account = SipAccount::fromDeviceName(device);
    QCOMPARE(account.has_value(), !uri.isEmpty());
    if (account)
        QCOMPARE(account->requestUri(QStringLiteral("5551234")), uri);
}

namespace {
enum class Plan {
    AnswerPlayKey, // record the early media, wait for the answer, play, far end presses a key
    BusyAfterTone, // record until the far end refuses
    HangUpRinging, // give up while it rings
    ByeDuringPlay, // far end hangs up while the message plays
    Refused,       // final answer before anything else
};
}
// Lets the data columns of call() and stopLeavesNothingBehind() hold these types.
Q_DECLARE_METATYPE(Plan)
Q_DECLARE_METATYPE(SipAccount::Transport)

void TestSipLine::call_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<Plan>("plan");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("inBandKey");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("note");
    // A second RtpPeer sends to the line's RTP port from another port on the same address.
    QTest::addColumn<bool>("stranger"); // another socket sends a loud tone and a key to our RTP port

    QTest::newRow("ring-back, answer, RFC 4733 key")
        << "answer_key.xml" << Plan::AnswerPlayKey << QString() << false << QString() << QString() << false;
    QTest::newRow("ring-back, answer, in-band key")
        << "answer_key.xml" << Plan::AnswerPlayKey << QString() << true << QString() << QString() << false;
    QTest::newRow("busy tone then 486") << "busy.xml" << Plan::BusyAfterTone << QString() << false << "Busy"
                                        << "SIP 486 Busy Here" << false;
    QTest::newRow("ringing until CANCEL")
        << "cancel.xml" << Plan::HangUpRinging << QString() << false << QString() << QString() << false;
    QTest::newRow("BYE during the message")
        << "bye_midway.xml" << Plan::ByeDuringPlay << QString() << false << QString() << "The far end hung up" << false;
    // The 407 challenge needs a password; other rows dial without one.
    QTest::newRow("407 challenge then success")
        << "auth.xml" << Plan::AnswerPlayKey << "secret" << false << QString() << QString() << false;
    QTest::newRow("404 no such number") << "not_found.xml" << Plan::Refused << QString() << false << "Unknown"
                                        << "SIP 404 Not Found" << false;
    QTest::newRow("a stranger's RTP is not the call's")
        << "answer_key.xml" << Plan::AnswerPlayKey << QString() << false << QString() << QString() << true;
}

// Runs one call against a SIPp scenario and checks the recorded early media, the message the far
// end hears, the key, the outcome signal, and the end state.
void TestSipLine::call()
{
    if (!m_haveSipp)
        QSKIP("sipp (Debian package sip-tester) is not installed");
    QFETCH(QString, scenario);
    QFETCH(Plan, plan);
    QFETCH(QString, password);
    QFETCH(bool, inBandKey);
    QFETCH(bool, stranger);

    QTemporaryDir dir;
    RtpPeer media;
    RtpPeer intruder; // same address as the far end's media, another port
    const quint16 sipPort = freeUdpPort();
    SippPeer peer;
    QVERIFY(peer.start(scenario, sipPort, media.port()));
    QTRY_VERIFY_WITH_TIMEOUT(udpPortTaken(sipPort), patientMs); // an INVITE to a closed port fails at once

    RealClock clock;
    // The device name form is one fromDeviceName accepts, so dereferencing the optional holds.
    SipAccount account = *SipAccount::fromDeviceName(QStringLiteral("sip:127.0.0.1:%1").arg(sipPort));
    account.user = QStringLiteral("dialer");
    account.password = password;
    SipLine line(clock, account);
    QVERIFY2(line.open(), qPrintable(line.lastError()));
    QVERIFY(line.EnableVoice());
    QVERIFY(!line.DeviceName().isEmpty());

    QSignalSpy connected(&line, &TelephonyLine::OnConnected);
    QStringList blocks;                          // QSignalSpy cannot hold the int& of an audio block
    std::vector<std::vector<int16_t>> handedOut; // what the line offers beside each block's text
    connect(&line, &TelephonyLine::OnAudioBlock, this, [&](int &, const QString &text) {
        blocks.append(text);
        // Copied while the signal is delivered, so each entry pairs with the text of the same
        // block.
        handedOut.emplace_back(line.blockSamples().begin(), line.blockSamples().end());
    });
    QSignalSpy digits(&line, &TelephonyLine::OnDigit);
    QSignalSpy waves(&line, &TelephonyLine::OnWaveState);
    QSignalSpy outcomes(&line, &TelephonyLine::farEndOutcome);
    const QString recording = dir.filePath(QStringLiteral("temp.wav"));

    line.Dial(QStringLiteral("5551234"));
    QVERIFY(line.LineState() != TelephonyLine::LineIdle);

    // A refused call reports its outcome without ever connecting.
    if (plan == Plan::Refused) {
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, patientMs);
        QCOMPARE(connected.size(), 0);
    } else {
        // OnConnected comes before the network answer: recording starts here on early media, and
        // LineAnswered is awaited separately below.
        QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, patientMs);
        line.RecordWave(recording, true);
        QCOMPARE(line.WaveState(), int(TelephonyLine::WaveRecording));
        // 425 Hz for one second, looped, stands for ring-back or a busy tone.
        media.streamTo(line.rtpPort(), tone(425, 0, 1000)); // ring-back or busy tone: one steady tone
        if (stranger)
            intruder.streamTo(line.rtpPort(), tone(480, 620, 1000, 30000)); // loud: it would show
    }

    if (plan == Plan::BusyAfterTone) {
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, patientMs);
        // The far end's 486 ends the call and closes the recording with it.
        QVERIFY(line.WaveState() == TelephonyLine::WaveIdle); // the recording was closed
        QVERIFY(!blocks.isEmpty());
        // The first block of early media carries the 425 Hz tone, within 10 Hz.
        QVERIFY(qAbs(toneFrequency(blockSamples(blocks.first())) - 425) < 10);
        // What blockSamples() hands out equals what the block's text says.
        QCOMPARE(handedOut.front(), blockSamples(blocks.first()));
    }
    if (plan == Plan::HangUpRinging) {
        QTRY_VERIFY_WITH_TIMEOUT(!blocks.isEmpty(), patientMs);
        QCOMPARE(handedOut.front(), blockSamples(blocks.first()));
        // Hanging up while it rings makes the line send a CANCEL, which the cancel scenario
        // expects.
        line.HangUp();
    }
    if (plan == Plan::AnswerPlayKey || plan == Plan::ByeDuringPlay) {
        QTRY_COMPARE_WITH_TIMEOUT(line.LineState(), int(SipLine::LineAnswered), patientMs);
        // After the answer the far end switches to 1000 Hz, the callee's voice.
        media.streamTo(line.rtpPort(), tone(1000, 0, 1000)); // the callee's voice
        line.StopWave();
        const WaveAudio::Decoded recorded = WaveAudio::readAsLineAudio(recording);
        QVERIFY(recorded.error.isEmpty());
        if (scenario == QLatin1String("answer_key.xml")) { // three seconds of early media before the answer
            // More than one second of early media was recorded, all of it at 425 Hz.
            QVERIFY(recorded.samples.size() > size_t(rate));
            QVERIFY(qAbs(toneFrequency(recorded.samples) - 425) < 10);
            QVERIFY2(peakOf(recorded.samples) < 10000, "another sender's audio was recorded");
        }

        // 440 Hz at 12000; 5 s when the far end hangs up midway, so the BYE comes while it plays,
        // 1.5 s otherwise.
        const std::vector<int16_t> message = tone(440, 0, plan == Plan::ByeDuringPlay ? 5000 : 1500, 12000);
        const QString messagePath = dir.filePath(QStringLiteral("message.wav"));
        QVERIFY(WaveAudio::writeLineAudio(messagePath, message));
        line.PlayWave(messagePath);
        QCOMPARE(line.WaveState(), int(TelephonyLine::WavePlaying));
        if (plan == Plan::AnswerPlayKey) {
            // Waits until the far end hears the message, so the key comes while it plays.
            QTRY_VERIFY_WITH_TIMEOUT(media.heard().size() > 800, patientMs);
            if (stranger) {
                intruder.pressKey(9); // before the far end's own key
                QTRY_VERIFY_WITH_TIMEOUT(
                    line.sipTrace().filter(QStringLiteral("RTP from 127.0.0.1:%1 dropped").arg(intruder.port())).size()
                        == 1,
                    patientMs);
            }
            if (inBandKey)
                media.insert(tone(770, 1336, 120, 12000)); // the '5' pair
            else
                media.pressKey(5);
            // The key counts while the call is up, whether or not the message is still playing.
            QTRY_COMPARE_WITH_TIMEOUT(digits.size(), 1, patientMs);
            // The digit's low byte is the key character.
            QCOMPARE(digits.first().at(0).toInt() & 0xff, int('5'));
            QTRY_COMPARE_WITH_TIMEOUT(waves.size(), 1, patientMs);
            // waPlayDone: the message played to its end.
            QCOMPARE(waves.first().at(0).toInt(), int(TelephonyLine::waPlayDone));
            // What the far end heard is the message, sample for sample after G.711.
            QTRY_VERIFY_WITH_TIMEOUT(media.heard().size() >= message.size(), patientMs);
            // Every 97th sample is checked against the message after a mu-law round trip, spread
            // over its whole length.
            for (size_t i = 0; i < message.size(); i += 97)
                QCOMPARE(media.heard()[i], G711::decodeMuLaw(G711::encodeMuLaw(message[i])));
            // Still one digit: the six event packets of one press and the intruder's key add none.
            QCOMPARE(digits.size(), 1); // one press is one key
            line.HangUp();
        } else {
            // The BYE ends the call with an outcome, and the message never sends its end-of-play
            // event.
            QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, patientMs);
            QCOMPARE(waves.size(), 0); // the message never finished
        }
    }
    // Stops both peers' timers before the final checks so no more packets arrive.
    media.stop();
    intruder.stop();

    QCOMPARE(line.LineState(), int(TelephonyLine::LineIdle));
    QCOMPARE(line.WaveState(), int(TelephonyLine::WaveIdle));
    QFETCH(QString, word);
    QFETCH(QString, note);
    // Rows with a note expect exactly one outcome: its word, endCall true, and the note; rows
    // without expect none.
    if (!note.isEmpty()) {
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().at(0).toString(), word);
        QCOMPARE(outcomes.first().at(1).toBool(), true);
        QCOMPARE(outcomes.first().at(2).toString(), note);
    } else {
        QCOMPARE(outcomes.size(), 0);
    }
    // SIPp checks what we sent: the CANCEL, the BYE, the credentials, the ACKs.
    QVERIFY2(peer.succeeded(), qPrintable(peer.report()));
}

// Numbers may hold spaces, dots, dashes and brackets; anything that could change the request URI
// or add a header must stop the dial.
void TestSipLine::numberIsCheckedBeforeDialling_data()
{
    QTest::addColumn<QString>("number"); // "%1": the port of a socket that is not the far end
    QTest::addColumn<bool>("diallable");

    // The separators are dropped: "(555) 123-4" is dialled as 5551234.
    QTest::newRow("written with separators") << "(555) 123-4" << true;
    QTest::newRow("blanks and dots") << " 555.12 34 " << true;
    QTest::newRow("another host in the user part") << "5551@127.0.0.1:%1;x=" << false;
    QTest::newRow("URI parameters") << "5551234;transport=tcp;maddr=127.0.0.1" << false;
    QTest::newRow("headers in the URI") << "5551234?Route=%3Csip:127.0.0.1:%1%3E" << false;
    QTest::newRow("a whole URI") << "sip:5551234@127.0.0.1:%1" << false;
    QTest::newRow("line break and header") << "5551234\r\nVia: SIP/2.0/UDP 127.0.0.1:%1" << false;
    QTest::newRow("angle bracket") << "5551234>" << false;
    QTest::newRow("escaped at sign") << "5551%40127.0.0.1:%1" << false;
    QTest::newRow("letters") << "555ABCD" << false;
    QTest::newRow("nothing left") << " - ( ) " << false;
}

void TestSipLine::numberIsCheckedBeforeDialling()
{
    if (!m_haveSipp)
        QSKIP("sipp (Debian package sip-tester) is not installed");
    QFETCH(QString, number);
    QFETCH(bool, diallable);

    // Its port goes into the numbers that try to reach another host; it must receive nothing at
    // all.
    Decoy elsewhere;
    number.replace(QStringLiteral("%1"), QString::number(elsewhere.port()));
    RtpPeer media;
    const quint16 sipPort = freeUdpPort();
    SippPeer peer;
    // The not_found scenario answers one INVITE with 404.
    QVERIFY(peer.start(QStringLiteral("not_found.xml"), sipPort, media.port()));
    QTRY_VERIFY_WITH_TIMEOUT(udpPortTaken(sipPort), patientMs);

    RealClock clock;
    SipLine line(clock, *SipAccount::fromDeviceName(QStringLiteral("sip:127.0.0.1:%1").arg(sipPort)));
    QVERIFY2(line.open(), qPrintable(line.lastError()));
    QSignalSpy outcomes(&line, &TelephonyLine::farEndOutcome);

    line.Dial(number);
    // Every number gives one outcome "Unknown" that ends the call, whether refused by SIPp or
    // before dialling.
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, patientMs);
    QCOMPARE(line.LineState(), int(TelephonyLine::LineIdle));
    QCOMPARE(outcomes.first().at(0).toString(), QStringLiteral("Unknown"));
    QCOMPARE(outcomes.first().at(1).toBool(), true);
    if (diallable) {
        QCOMPARE(outcomes.first().at(2).toString(), QStringLiteral("SIP 404 Not Found"));
        // The SIP trace holds exactly one INVITE, to sip:5551234 at SIPp's port, with the
        // separators gone.
        QVERIFY2(line.sipTrace().filter(QStringLiteral("> INVITE sip:5551234@127.0.0.1:%1 ").arg(sipPort)).size() == 1,
            qPrintable(line.sipTrace().join(QLatin1Char('\n'))));
    } else {
        // The status line says why, on one line whatever the number held.
        const QString note = outcomes.first().at(2).toString();
        // The rejection note quotes the number and keeps to one line, with no CR or LF even when
        // the number had them.
        QVERIFY2(note.startsWith(QStringLiteral("Not dialled: \""))
                && note.endsWith(QStringLiteral("\" is not a phone number")),
            qPrintable(note));
        QVERIFY(!note.contains(QLatin1Char('\n')) && !note.contains(QLatin1Char('\r')));
        QCOMPARE(line.lastError(), note);
        // SIPp answers one INVITE only: the next call shows whether that one went out before.
        line.Dial(QStringLiteral("5551234"));
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, patientMs);
        QCOMPARE(outcomes.last().at(2).toString(), QStringLiteral("SIP 404 Not Found"));
    }
    // No datagram reached the decoy, so no number sent anything to another port.
    QCOMPARE(elsewhere.received(), 0);
    QVERIFY2(peer.succeeded(), qPrintable(peer.report()));
}

void TestSipLine::tlsServerMustBeTrusted_data()
{
    QTest::addColumn<QString>("certifiedFor"); // the server certificate's subjectAltName
    QTest::addColumn<bool>("caFileNamesIt");
    QTest::addColumn<bool>("registering"); // the server is the registrar, else the dialled host
    QTest::addColumn<bool>("sent");

    QTest::newRow("self-signed, not trusted") << "IP:127.0.0.1" << false << false << false;
    QTest::newRow("its CA given as CaFile") << "IP:127.0.0.1" << true << false << true;
    QTest::newRow("trusted, but for another host") << "DNS:pbx.example.org" << true << false << false;
    QTest::newRow("registrar not trusted") << "IP:127.0.0.1" << false << true << false;
    QTest::newRow("registrar trusted through CaFile") << "IP:127.0.0.1" << true << true << true;
}

// SIPp here has no TLS, so the server is OpenSSL's own: it shows whatever SIP reaches it.
void TestSipLine::tlsServerMustBeTrusted()
{
    // The test generates its certificate and runs its TLS server with the openssl command line.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");
    QFETCH(QString, certifiedFor);
    QFETCH(bool, caFileNamesIt);
    QFETCH(bool, registering);
    QFETCH(bool, sent);

    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("server.pem"));
    const QString key = dir.filePath(QStringLiteral("server.key"));
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    // A self-signed P-256 certificate valid for two days with the row's subjectAltName; being
    // self-signed, it is its own CA, so CaFile can point at it.
    make.start(openssl,
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
            QStringLiteral("/CN=Voralin test PBX"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=") + certifiedFor, QStringLiteral("-keyout"), key, QStringLiteral("-out"),
            cert});
    QVERIFY(make.waitForFinished(patientMs));
    QVERIFY2(make.exitCode() == 0, make.readAll().constData());

    const quint16 port = freeTcpPort();
    QProcess server;
    QByteArray heard;
    // s_server with -quiet prints what the client sends, so heard collects the SIP that got
    // through.
    QObject::connect(
        &server, &QProcess::readyReadStandardOutput, &server, [&] { heard += server.readAllStandardOutput(); });
    // -naccept 1: the server exits after its one connection, so its output is complete once it has
    // stopped.
    server.start(openssl,
        {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("-cert"), cert, QStringLiteral("-key"), key, QStringLiteral("-naccept"), QStringLiteral("1"),
            QStringLiteral("-quiet")});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(tcpPortTaken(port), patientMs);

    // The account as the operator keeps it in config.ini.
    QFile ini(dir.filePath(QStringLiteral("config.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // DialFormat puts the number into a URI at the TLS server's port; CaFile and Registrar lines
    // are added per row.
    ini.write(QStringLiteral("[SIP]\nTransport=TLS\nDialFormat=sip:<number>@127.0.0.1:%1\n").arg(port).toUtf8());
    if (caFileNamesIt)
        ini.write(QStringLiteral("CaFile=%1\n").arg(cert).toUtf8());
    if (registering)
        ini.write(QStringLiteral("Registrar=127.0.0.1:%1\nUser=dialer\n").arg(port).toUtf8());
    ini.close();
    const SipAccount account = SipAccountStore::load(ini.fileName());
    // CaFile is read back only when the file has it.
    QCOMPARE(account.caFile, caFileNamesIt ? cert : QString());

    RealClock clock;
    SipLine line(clock, account);
    QVERIFY2(line.open(), qPrintable(line.lastError()));
    QSignalSpy outcomes(&line, &TelephonyLine::farEndOutcome);
    QSignalSpy status(&line, &TelephonyLine::statusMessage);
    // With a registrar the line sends REGISTER on its own after open, without a call.
    if (registering) {
        const QByteArray request = "REGISTER sip:127.0.0.1";
        if (sent) {
            QTRY_VERIFY_WITH_TIMEOUT(heard.contains(request), patientMs);
            server.kill();
            server.waitForFinished();
        } else {
            // A refused certificate shows once as a status message, the same text as lastError.
            QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, patientMs);
            const QString text = status.first().at(0).toString();
            QVERIFY2(text.contains(QStringLiteral("TLS certificate of 127.0.0.1 not accepted")), qPrintable(text));
            QCOMPARE(line.lastError(), text);
            QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, patientMs);
            heard += server.readAllStandardOutput();
            // Once the server has stopped its output is complete and must hold no REGISTER.
            QVERIFY2(!heard.contains("REGISTER"), heard.constData());
        }
        return;
    }
    line.Dial(QStringLiteral("5551234"));
    if (sent) {
        // The INVITE arrived in the clear at the server, so the TLS session was accepted.
        QTRY_VERIFY_WITH_TIMEOUT(heard.contains("INVITE sip:5551234@127.0.0.1"), patientMs);
        // No outcome yet: the call is still up until HangUp.
        QCOMPARE(outcomes.size(), 0);
        line.HangUp();
        server.kill();
        server.waitForFinished();
        return;
    }
    // A line failure: the call ends with no result word, and the status line says why.
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, patientMs);
    // No result word, endCall true, and the note gives the TLS refusal.
    QCOMPARE(outcomes.first().at(0).toString(), QString());
    QCOMPARE(outcomes.first().at(1).toBool(), true);
    const QString note = outcomes.first().at(2).toString();
    QVERIFY2(note.contains(QStringLiteral("TLS certificate of 127.0.0.1 not accepted")), qPrintable(note));
    QCOMPARE(line.LineState(), int(TelephonyLine::LineIdle));
    // The server took its one connection and is gone: all it was sent is in.
    QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, patientMs);
    heard += server.readAllStandardOutput();
    QVERIFY2(!heard.contains("INVITE"), heard.constData());
}

void TestSipLine::stopLeavesNothingBehind_data()
{
    QTest::addColumn<SipAccount::Transport>("transport");
    QTest::newRow("UDP") << SipAccount::Transport::Udp;
    QTest::newRow("TCP") << SipAccount::Transport::Tcp;
    QTest::newRow("TLS") << SipAccount::Transport::Tls;
}

// The line is opened again whenever the operator picks the device: each start and stop must
// hand back what it took. (A build with -fsanitize=address names any leak outright.)
void TestSipLine::stopLeavesNothingBehind()
{
    QFETCH(SipAccount::Transport, transport);
    SipAccount account = *SipAccount::fromDeviceName(QStringLiteral("sip:127.0.0.1:5060"));
    account.transport = transport;
    // Each run builds and destroys a SipStack; start returns an empty string on success.
    auto startAndStop = [&] {
        SipStack stack;
        return stack.start(account).isEmpty() && stack.running();
    };
    for (int i = 0; i < 5; ++i) // the first runs set up what lasts: OpenSSL, the thread arenas
        QVERIFY(startAndStop());
    // uordblks is the number of bytes glibc currently has allocated, measured after the warm-up
    // runs.
    const size_t before = mallinfo2().uordblks;
    constexpr int runs = 40;
    for (int i = 0; i < runs; ++i)
        QVERIFY(startAndStop());
    const size_t after = mallinfo2().uordblks;
    // Average growth per run: 20000 bytes more after 40 runs is 500 a run, which passes; 1000 or
    // more fails.
    const qint64 perRun = (qint64(after) - qint64(before)) / runs;
    QVERIFY2(perRun < 1000, qPrintable(QStringLiteral("%1 bytes kept per start and stop").arg(perRun)));
}

void TestSipLine::cliTaskAgainstPeer()
{
    if (!m_haveSipp)
        QSKIP("sipp (Debian package sip-tester) is not installed");
    QTemporaryDir dir;
    QFile numbers(dir.filePath(QStringLiteral("numbers.txt")));
    QVERIFY(numbers.open(QIODevice::WriteOnly));
    // Two numbers, both answered busy by the busy_plain scenario running for 2 calls.
    numbers.write("5551001\n5551002\n");
    numbers.close();
    const QString message = dir.filePath(QStringLiteral("message.wav"));
    QVERIFY(WaveAudio::writeLineAudio(message, tone(440, 0, 500)));

    RtpPeer media;
    const quint16 sipPort = freeUdpPort();
    SippPeer peer;
    QVERIFY(peer.start(QStringLiteral("busy_plain.xml"), sipPort, media.port(), 2));
    QTRY_VERIFY_WITH_TIMEOUT(udpPortTaken(sipPort), patientMs);

    QProcess cli;
    // One pass with a 10 s timeout; the data folder is new inside the temporary folder.
    cli.start(QDir(qEnvironmentVariable("VORALIN_BINARY_DIR")).filePath(QStringLiteral("voralin-cli")),
        {QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("data")), QStringLiteral("run"),
            QStringLiteral("--numbers"), numbers.fileName(), QStringLiteral("--message"), message,
            QStringLiteral("--device"), QStringLiteral("sip:127.0.0.1:%1").arg(sipPort), QStringLiteral("--passes"),
            QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("10")});
    // Two busy calls finish well within 40 s; a timeout fails the test.
    QVERIFY(cli.waitForFinished(40000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(cli.exitCode() == 0, qPrintable(err));
    // One call log line per number: SIP's busy answer is the result.
    QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()), QStringLiteral("5551001\tBusy\n5551002\tBusy\n"));
    QVERIFY2(peer.succeeded(), qPrintable(peer.report()));
}

void TestSipLine::callerIdInTheInvite_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("scenario"); // fails the call unless the From header is as expected
    // The From user and display name come from --caller-id as "number,name".
    QTest::newRow("number and name") << QStringList {QStringLiteral("--caller-id"),
        QStringLiteral("+15550100,Town Hall")}
                                     << "caller_id.xml";
    // Without the option the From user is the account's and no display name is set.
    QTest::newRow("none set: the account's user, no name") << QStringList {} << "caller_id_default.xml";
}

// The task's caller ID is what the callee sees: the INVITE's From user and display name.
void TestSipLine::callerIdInTheInvite()
{
    if (!m_haveSipp)
        QSKIP("sipp (Debian package sip-tester) is not installed");
    QFETCH(QStringList, options);
    QFETCH(QString, scenario);
    QTemporaryDir dir;
    QFile numbers(dir.filePath(QStringLiteral("numbers.txt")));
    QVERIFY(numbers.open(QIODevice::WriteOnly));
    numbers.write("5551001\n");
    numbers.close();
    const QString message = dir.filePath(QStringLiteral("message.wav"));
    QVERIFY(WaveAudio::writeLineAudio(message, tone(440, 0, 500)));

    RtpPeer media;
    const quint16 sipPort = freeUdpPort();
    SippPeer peer;
    QVERIFY(peer.start(scenario, sipPort, media.port()));
    QTRY_VERIFY_WITH_TIMEOUT(udpPortTaken(sipPort), patientMs);

    QProcess cli;
    cli.start(QDir(qEnvironmentVariable("VORALIN_BINARY_DIR")).filePath(QStringLiteral("voralin-cli")),
        QStringList {QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("data")), QStringLiteral("run"),
            QStringLiteral("--numbers"), numbers.fileName(), QStringLiteral("--message"), message,
            QStringLiteral("--device"), QStringLiteral("sip:127.0.0.1:%1").arg(sipPort), QStringLiteral("--passes"),
            QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("10")}
            + options);
    QVERIFY(cli.waitForFinished(40000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(cli.exitCode() == 0, qPrintable(err));
    // The scenario answers busy when the From header matches, so Busy is the expected result.
    QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()), QStringLiteral("5551001\tBusy\n"));
    QVERIFY2(peer.succeeded(), qPrintable(peer.report()));
}

void TestSipLine::cliChannelsAgainstPeer_data()
{
    QTest::addColumn<QStringList>("kinds"); // of the far ends, in list order
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("exitCode");
    // Twelve busy far ends shared by 4 channels finish with exit 0.
    QStringList busy(12, QStringLiteral("busy"));
    QTest::newRow("12 busy on 4 channels") << busy << 4 << 0;
    QStringList oneFails = busy;
    // One 503 takes its channel out; the other three finish the list.
    oneFails[1] = QStringLiteral("unavailable");
    QTest::newRow("a 503 stops its channel, the others finish") << oneFails << 4 << 0;
    QStringList allFail = busy;
    // Two 503s on 2 channels leave no channel, so the task pauses with exit 3.
    allFail[0] = allFail[1] = QStringLiteral("unavailable");
    QTest::newRow("every channel failed: paused") << allFail << 2 << 3;
}

// The headless runner on several SIP channels of one user agent: each call's outcome comes out
// on its own number, a trunk's 503 stops only the channel it came on, and the task pauses
// (exit 3) when no channel is left, without marking the rest of the list.
void TestSipLine::cliChannelsAgainstPeer()
{
    if (!m_haveSipp)
        QSKIP("sipp (Debian package sip-tester) is not installed");
    QFETCH(QStringList, kinds);
    QFETCH(int, channels);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QList<QPair<QString, QString>> rows;
    QFile numbers(dir.filePath(QStringLiteral("numbers.txt")));
    QVERIFY(numbers.open(QIODevice::WriteOnly));
    for (int i = 0; i < kinds.size(); ++i) {
        // The index is padded to two digits: i = 7 gives 5552007.
        const QString number = QStringLiteral("55520%1").arg(i, 2, 10, QLatin1Char('0'));
        numbers.write(number.toUtf8() + '\n');
        rows.append({number, kinds[i]});
    }
    numbers.close();
    const QString message = dir.filePath(QStringLiteral("message.wav"));
    QVERIFY(WaveAudio::writeLineAudio(message, tone(440, 0, 500)));
    const quint16 sipPort = freeUdpPort();
    SippPeer peer;
    QVERIFY(peer.startByNumber(sipPort, rows));
    QTRY_VERIFY2_WITH_TIMEOUT(udpPortTaken(sipPort), qPrintable(peer.report()), patientMs);

    QProcess cli;
    cli.start(QDir(qEnvironmentVariable("VORALIN_BINARY_DIR")).filePath(QStringLiteral("voralin-cli")),
        {QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("data")), QStringLiteral("run"),
            QStringLiteral("--numbers"), numbers.fileName(), QStringLiteral("--message"), message,
            QStringLiteral("--device"), QStringLiteral("sip:127.0.0.1:%1").arg(sipPort), QStringLiteral("--passes"),
            QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("10"), QStringLiteral("--channels"),
            QString::number(channels), QStringLiteral("--cps"), QStringLiteral("10")});
    QVERIFY(cli.waitForFinished(90000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(cli.exitCode() == exitCode, qPrintable(err));

    QHash<QString, QString> resultOf;
    QHash<QString, int> channelOf;
    // Each log line is number, result and channel, separated by tabs.
    for (const QString &line : QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        QCOMPARE(fields.size(), 3);
        resultOf.insert(fields[0], fields[1]);
        channelOf.insert(fields[0], fields[2].toInt());
    }
    QSet<int> failedChannels;
    for (const auto &[number, kind] : std::as_const(rows)) {
        if (kind == QLatin1String("unavailable")) {
            // A number answered with 503 is logged as Unknown, and its channel is noted.
            QCOMPARE(resultOf.value(number), QStringLiteral("Unknown"));
            failedChannels.insert(channelOf.value(number));
        }
    }
    // The 503 is reported on standard error exactly when some far end was unavailable.
    QVERIFY2(err.contains(QStringLiteral("failed: SIP 503 Service Unavailable")) == !failedChannels.isEmpty(),
        qPrintable(err));
    if (exitCode == 3) {
        // Paused with every channel down: the numbers not reached are not logged at all.
        QVERIFY2(err.contains(QStringLiteral("no line can make calls")), qPrintable(err));
        // Paused: only the two failed numbers were logged.
        QCOMPARE(int(resultOf.size()), 2);
        return;
    }
    for (const auto &[number, kind] : std::as_const(rows)) {
        if (kind != QLatin1String("busy"))
            continue;
        QCOMPARE(resultOf.value(number), QStringLiteral("Busy"));
        // Each busy number is Busy on a channel numbered from 1 to the channel count.
        QVERIFY(channelOf.value(number) >= 1 && channelOf.value(number) <= channels);
    }
    QVERIFY2(peer.succeeded(), qPrintable(peer.report()));
}

void TestSipLine::portRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("first"); // 0: refused
    QTest::addColumn<int>("last");
    QTest::newRow("the default") << "16384-32767" << 16384 << 32767;
    QTest::newRow("blanks around the numbers") << " 10000 - 10010 " << 10000 << 10010;
    // RTP takes an even port: a one-port range on an even number works, on an odd number it holds
    // none.
    QTest::newRow("one even port") << "5000-5000" << 5000 << 5000;
    QTest::newRow("one odd port holds no RTP port") << "5001-5001" << 0 << 0;
    QTest::newRow("reversed") << "2000-1000" << 0 << 0;
    QTest::newRow("port 0") << "0-100" << 0 << 0;
    QTest::newRow("beyond 65535") << "100-70000" << 0 << 0;
    QTest::newRow("one number") << "16384" << 0 << 0;
    QTest::newRow("three numbers") << "100-200-300" << 0 << 0;
    // A leading minus is not a number, so the text is refused.
    QTest::newRow("signed") << "-100-200" << 0 << 0;
    QTest::newRow("words") << "low-high" << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
}

void TestSipLine::portRange()
{
    QFETCH(QString, text);
    QFETCH(int, first);
    QFETCH(int, last);
    const auto range = parsePortRange(text);
    // Refused text gives an empty optional; accepted text gives both ends.
    QCOMPARE(range.has_value(), first != 0);
    if (range) {
        QCOMPARE(int(range->first), first);
        QCOMPARE(int(range->second), last);
    }
}

void TestSipLine::portPool()
{
    RtpPortPool pool(5001, 5006);  // even ports only: 5002, 5004, 5006
    QList<quint16> refused {5004}; // held by another program
    // Stands in for binding: a port in refused cannot be taken.
    const auto bind = [&](quint16 port) { return !refused.contains(port); };
    // Ports are offered in rising order; 5004 is skipped while refused and 5006 given instead.
    QCOMPARE(pool.take(bind), std::optional<quint16>(5002));
    QCOMPARE(pool.take(bind), std::optional<quint16>(5006));
    QCOMPARE(pool.take(bind), std::nullopt); // exhausted: 5004 cannot be bound
    refused.clear();
    // Once 5004 binds, the pool hands it out.
    QCOMPARE(pool.take(bind), std::optional<quint16>(5004));
    QCOMPARE(pool.held(), 3);
    pool.release(5002);
    pool.release(5002); // twice is once
    pool.release(5003); // not one of ours
    // Only 5002 was released: one release of it counts, a second and a foreign port change
    // nothing.
    QCOMPARE(pool.held(), 2);
    // The released port is given again, and then all three are held.
    QCOMPARE(pool.take(bind), std::optional<quint16>(5002));
    QCOMPARE(pool.take(bind), std::nullopt);
}

void TestSipLine::receiveCounter_data()
{
    QTest::addColumn<QList<int>>("seqs"); // timestamps follow the sequence, 20 ms a packet
    QTest::addColumn<QList<int>>("arrivalMs");
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("late");
    QTest::newRow("steady") << QList<int> {1, 2, 3, 4, 5} << QList<int> {0, 20, 40, 60, 80} << 0 << 0;
    // Sequence 3 and 4 never came: 2 lost.
    QTest::newRow("two missing") << QList<int> {1, 2, 5, 6} << QList<int> {0, 20, 80, 100} << 2 << 0;
    // Sequence 3 is due at 40 ms and arrives at 140, 100 ms behind: one late.
    QTest::newRow("one 100 ms late") << QList<int> {1, 2, 3, 4} << QList<int> {0, 20, 140, 60} << 0 << 1;
    // Sequence 2 is due at 20 ms and arrives at 80, 60 ms behind, which is not late.
    QTest::newRow("60 ms behind is not late") << QList<int> {1, 2} << QList<int> {0, 80} << 0 << 0;
    // Sequence 2 comes after 3 and 80 ms behind its due time: counted late, and not lost since it
    // came.
    QTest::newRow("overtaken: late, not lost") << QList<int> {1, 3, 2, 4} << QList<int> {0, 40, 100, 60} << 0 << 1;
    // 65535 to 0 is the next number, not a gap of 65535.
    QTest::newRow("sequence wraps") << QList<int> {65534, 65535, 0, 1} << QList<int> {0, 20, 40, 60} << 0 << 0;
    // The first packet arrives at 90 ms, later ones on time: the delay of the first does not make
    // all the others count as late.
    QTest::newRow("a slow first packet sets no bar")
        << QList<int> {1, 2, 3, 4} << QList<int> {90, 20, 40, 60} << 0 << 0;
}

void TestSipLine::receiveCounter()
{
    QFETCH(QList<int>, seqs);
    QFETCH(QList<int>, arrivalMs);
    RtpReceiveCounter counter;
    for (int i = 0; i < seqs.size(); ++i) {
        // The timestamp follows the sequence distance in 16 bits: for 65534 then 0, uint16(0 -
        // 65534) is 2, so 320.
        const auto timestamp = uint32_t(uint16_t(seqs[i] - seqs[0])) * 160;
        // One source, base timestamp 1000, and arrivals shifted by 1000000 so they start from a
        // non-zero clock.
        counter.packet(0x1234, uint16_t(seqs[i]), 1000 + timestamp, uint64_t(1000000 + arrivalMs[i]));
    }
    // Every packet counts as received, late ones too.
    QCOMPARE(int(counter.received()), seqs.size());
    QTEST(int(counter.lost()), "lost");
    QTEST(int(counter.late()), "late");
}

void TestSipLine::channelsOnOneAgent_data()
{
    QTest::addColumn<QStringList>("kinds"); // one far end per line, as tests/sipp/channels.xml has them
    QStringList mixed;
    // answer, busy, ringout and early repeat in that order over 50 lines.
    for (int i = 0; i < 50; ++i)
        mixed.append(QStringList {"answer", "busy", "ringout", "early"}.at(i % 4));
    QTest::newRow("50 calls, four kinds of far end") << mixed;
    QStringList oneFails(10, QStringLiteral("answer"));
    oneFails[3] = QStringLiteral("unavailable");
    QTest::newRow("a 503 ends its call only") << oneFails;
}

// Many lines on one user agent dial at once; every far end answers its own way. Any call
// whose events reached another line, or whose media went to another call, shows as a wrong
// key, a missing outcome or an outcome on the wrong line.
void TestSipLine::channelsOnOneAgent()
{
    if (!m_haveSipp)
        QSKIP("sipp (Debian package sip-tester) is not installed");
    QFETCH(QStringList, kinds);
    const int n = int(kinds.size());
    QTemporaryDir dir;

    // What each line saw, filled by its own signal slots; a mix-up between lines shows here.
    struct Seen
    {
        QString number;
        int key = 0;
        int connected = 0;
        QList<int> digits;
        QStringList events; // "outcome WORD|NOTE", "failed WHY", in order
        int stateAtEnd = 0;
        quint16 port = 0;
    };
    std::vector<Seen> seen(static_cast<size_t>(n));
    QList<QPair<QString, QString>> rows;
    for (int i = 0; i < n; ++i) {
        // The last digit of the number; the answer far end's key must equal it.
        seen[size_t(i)].key = i % 10;
        // "5553", the two-digit index, then the key: i = 23 gives 5553233.
        seen[size_t(i)].number = QStringLiteral("5553%1%2").arg(i, 2, 10, QLatin1Char('0')).arg(i % 10);
        rows.append({seen[size_t(i)].number, kinds[i]});
    }
    const quint16 sipPort = freeUdpPort();
    SippPeer peer;
    QVERIFY(peer.startByNumber(sipPort, rows));
    QTRY_VERIFY2_WITH_TIMEOUT(udpPortTaken(sipPort), qPrintable(peer.report()), patientMs);

    RealClock clock;
    // The first line opens the user agent; the others are siblings that share it.
    auto first = std::make_unique<SipLine>(
        clock, *SipAccount::fromDeviceName(QStringLiteral("sip:127.0.0.1:%1").arg(sipPort)));
    QVERIFY2(first->open(), qPrintable(first->lastError()));
    std::vector<std::unique_ptr<SipLine>> lines;
    lines.push_back(std::move(first));
    for (int i = 1; i < n; ++i)
        lines.push_back(lines.front()->sibling());
    for (int i = 0; i < n; ++i) {
        SipLine *line = lines[size_t(i)].get();
        Seen &s = seen[size_t(i)];
        QVERIFY(!line->DeviceName().isEmpty());
        // An early far end plays ring-back before it answers; recording from OnConnected takes
        // that early media on this line.
        connect(line, &TelephonyLine::OnConnected, this, [&s, line, &dir, i, &kinds] {
            ++s.connected;
            if (kinds[i] == QLatin1String("early"))
                line->RecordWave(dir.filePath(QStringLiteral("early%1.wav").arg(i)), false);
        });
        connect(line, &TelephonyLine::OnDigit, this, [&s](int code, int) { s.digits.append(code & 0xff); });
        connect(line, &TelephonyLine::farEndOutcome, this, [&s](const QString &word, bool, const QString &note) {
            s.events.append(QStringLiteral("outcome %1|%2").arg(word, note));
        });
        connect(line, &TelephonyLine::lineFailed, this,
            [&s](const QString &why) { s.events.append(QStringLiteral("failed ") + why); });
    }
    // All lines dial before any is settled, so the calls overlap.
    for (int i = 0; i < n; ++i)
        lines[size_t(i)]->Dial(seen[size_t(i)].number);

    // A line is settled when its kind's last expected event came: a digit, the answer, the
    // connection, or one outcome (two events for a 503: the outcome and the line failure).
    const auto settled = [&](int i) {
        const Seen &s = seen[size_t(i)];
        const QString &kind = kinds[i];
        if (kind == QLatin1String("answer"))
            return !s.digits.isEmpty();
        if (kind == QLatin1String("early"))
            return lines[size_t(i)]->LineState() == SipLine::LineAnswered;
        if (kind == QLatin1String("ringout"))
            return s.connected > 0;
        return s.events.size() >= (kind == QLatin1String("unavailable") ? 2 : 1);
    };
    // Lists the lines not yet settled, with their state, for the failure message.
    const auto unsettled = [&] {
        QStringList waiting;
        for (int i = 0; i < n; ++i)
            if (!settled(i))
                waiting.append(QStringLiteral("%1 %2 state %3 connected %4 digits %5 events %6")
                                   .arg(seen[size_t(i)].number, kinds[i])
                                   .arg(lines[size_t(i)]->LineState())
                                   .arg(seen[size_t(i)].connected)
                                   .arg(seen[size_t(i)].digits.size())
                                   .arg(seen[size_t(i)].events.join(QLatin1Char(','))));
        return waiting.join(QLatin1Char('\n'));
    };
    // Twice the usual patience for many calls at once.
    QTRY_VERIFY2_WITH_TIMEOUT(unsettled().isEmpty(), qPrintable(unsettled()), 2 * patientMs);
    QSet<quint16> ports;
    for (int i = 0; i < n; ++i) {
        // State and port are read before HangUp changes them; only lines still up take part in the
        // port check.
        seen[size_t(i)].stateAtEnd = lines[size_t(i)]->LineState();
        seen[size_t(i)].port = lines[size_t(i)]->rtpPort();
        if (seen[size_t(i)].stateAtEnd != TelephonyLine::LineIdle)
            ports.insert(seen[size_t(i)].port);
        lines[size_t(i)]->HangUp();
    }
    // Checked after every line hung up, when SIPp has had all the CANCELs and BYEs.
    QVERIFY2(peer.succeeded(), qPrintable(peer.report()));

    int stillUp = 0;
    for (int i = 0; i < n; ++i) {
        const Seen &s = seen[size_t(i)];
        const QString &kind = kinds[i];
        const QByteArray where = QStringLiteral("line %1, %2 (%3)").arg(i).arg(s.number, kind).toUtf8();
        // Every line had an RTP port, whatever its far end did.
        QVERIFY2(s.port != 0, where.constData());
        if (kind == QLatin1String("answer")) {
            // Exactly one digit, its own key: a key of another call would show here.
            QVERIFY2(s.digits == QList<int> {'0' + s.key}, where.constData());
            QVERIFY2(s.events.isEmpty(), where.constData());
            QVERIFY2(s.stateAtEnd == SipLine::LineAnswered, where.constData());
        } else if (kind == QLatin1String("busy")) {
            QVERIFY2(s.events == QStringList {"outcome Busy|SIP 486 Busy Here"}, where.constData());
            QVERIFY2(s.digits.isEmpty(), where.constData());
        } else if (kind == QLatin1String("ringout")) {
            QVERIFY2(s.events.isEmpty() && s.digits.isEmpty(), where.constData());
            // A ringout line is still ringing when the test hangs up.
            QVERIFY2(s.stateAtEnd == SipLine::LineRinging, where.constData());
        } else if (kind == QLatin1String("early")) {
            QVERIFY2(s.events.isEmpty() && s.digits.isEmpty(), where.constData());
            QVERIFY2(s.stateAtEnd == SipLine::LineAnswered, where.constData());
            // The ring-back SIPp played before the answer reached this call's own socket.
            QTRY_VERIFY2_WITH_TIMEOUT(lines[size_t(i)]->receiveReport().received > 0, where.constData(), patientMs);
        } else if (kind == QLatin1String("unavailable")) {
            // A 503 gives an outcome with no word, then a line failure with the same reason.
            QVERIFY2(
                s.events == QStringList({"outcome |SIP 503 Service Unavailable", "failed SIP 503 Service Unavailable"}),
                qPrintable(s.events.join(QLatin1Char('\n'))));
        }
        if (s.stateAtEnd != TelephonyLine::LineIdle)
            ++stillUp;
    }
    QCOMPARE(int(ports.size()), stillUp); // no two calls at once on one RTP port
}

void TestSipLine::taskAnswersOnTheNetwork_data()
{
    QTest::addColumn<QStringList>("kinds"); // of the far ends, in list order
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("detector");
    QStringList mixed;
    for (int i = 0; i < 12; ++i)
        mixed.append(QStringList {"answer", "busy", "answer", "ringout", "early", "answer"}.at(i % 6));
    const QStringList announced {"announce", "answer", "announce", "early"};
    // Each of the first two rows runs once with each detector.
    for (const char *detector : {DetectionChoice::classic, DetectionChoice::adaptive}) {
        QTest::addRow("12 calls of four kinds on 4 channels, %s", detector) << mixed << 4 << QString(detector);
        QTest::addRow("a voice in early media, never answered, %s", detector) << announced << 2 << QString(detector);
    }
    // Every answered call gathers its key, call after call on one line.
    QTest::addRow("20 answered calls in a row, one channel")
        << QStringList(20, QStringLiteral("answer")) << 1 << QString(DetectionChoice::adaptive);
}

// A whole task on several SIP channels of one user agent, on the real clock: each call's result
// is what its own far end did, so a call that took another's events or audio shows. Only the
// 200 OK answers: a voice in early media with no answer is never "Connected", and an answered
// call's message starts well within 2 s of the answer.
void TestSipLine::taskAnswersOnTheNetwork()
{
    if (!m_haveSipp)
        QSKIP("sipp (Debian package sip-tester) is not installed");
    QFETCH(QStringList, kinds);
    QFETCH(int, channels);
    QFETCH(QString, detector);
    TempDataFolder folder;
    // A new data folder with its own config and database for the station.
    CoreStartup core = startCore(folder.path());
    RealClock clock;
    CallStation station(clock, *core.config, *core.database, folder.path());
    // Copies the station's detection choice, changes only the detector, and applies it.
    DetectionChoice detection = station.detection();
    detection.detector = detector;
    station.useDetection(detection);

    QList<QPair<QString, QString>> rows;
    QStringList numbers;
    for (int i = 0; i < kinds.size(); ++i) {
        // The last digit, (i × 7) % 10, is the key the answer far end presses: i = 3 gives
        // 5554031.
        const QString number = QStringLiteral("5554%1%2").arg(i, 2, 10, QLatin1Char('0')).arg((i * 7) % 10);
        numbers.append(number);
        rows.append({number, kinds[i]});
    }
    const quint16 sipPort = freeUdpPort();
    SippPeer peer;
    QVERIFY(peer.startByNumber(sipPort, rows));
    QTRY_VERIFY2_WITH_TIMEOUT(udpPortTaken(sipPort), qPrintable(peer.report()), patientMs);

    // The SIP line becomes the station's first channel.
    station.line().use(openSipLine(clock, QStringLiteral("sip:127.0.0.1:%1").arg(sipPort)));
    QVERIFY2(!station.line().DeviceName().isEmpty(), qPrintable(station.line().lastError()));
    std::vector<TelephonyLine *> lines {&station.line()};
    // Called for each further channel; the test takes lines[c - 1] as channel c's line.
    const QString error = station.setChannels(channels, [&](int) {
        std::unique_ptr<TelephonyLine> line = station.line().openAnother();
        lines.push_back(line.get());
        return line;
    });
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // From each network answer to its message's start, on the line that was answered.
    std::vector<qint64> answeredAt(size_t(channels) + 1, -1);
    QList<qint64> startDelays;
    for (int c = 1; c <= channels; ++c) {
        connect(lines[size_t(c - 1)], &TelephonyLine::networkAnswered, this,
            [&answeredAt, &clock, c] { answeredAt[size_t(c)] = clock.nowMs(); });
        // The time from the network answer to the status text that the message starts, per
        // channel.
        connect(&station.task().lifecycle(c), &CallLifecycle::statusMessage, this, [&, c](const QString &text) {
            if (text == QLatin1String("Connected, Start play wave file") && answeredAt[size_t(c)] >= 0)
                startDelays.append(clock.nowMs() - answeredAt[size_t(c)]);
        });
    }
    QHash<QString, QString> resultOf;
    connect(&station.task(), &CallTask::callLogged, this,
        [&resultOf](const QString &number, const QString &result, int) { resultOf.insert(number, result); });

    station.numbers().appendRows(numbers, false, QString());
    CallTask &task = station.task();
    const QString message = folder.path() + QStringLiteral("/message.wav");
    QVERIFY(WaveAudio::writeLineAudio(message, tone(440, 0, 500)));
    task.settings().messagePath = message;
    // One try, a 6 s timeout, digits gathered after the message.
    task.settings().triesText = QStringLiteral("1");
    task.settings().timeoutText = QStringLiteral("6");
    task.settings().gatherDigits = true;
    task.setCallsPerSecond(10);
    // started() is true when the task accepted its settings and began.
    QVERIFY(task.StartTask().started());
    const auto results = [&] {
        QStringList shown;
        for (const auto &[number, kind] : std::as_const(rows))
            shown.append(QStringLiteral("%1 %2: %3").arg(number, kind, resultOf.value(number)));
        return shown.join(QLatin1Char('\n'));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(!task.taskRunning(), qPrintable(results()), 120000);
    // Checked before the results so SIPp's report is printed when it failed.
    const bool sippOk = peer.succeeded();
    if (!sippOk)
        qInfo("%s", qPrintable(peer.report()));
    QVERIFY2(sippOk, qPrintable(results()));

    int answered = 0;
    for (const auto &[number, kind] : std::as_const(rows)) {
        const QString result = resultOf.value(number, QStringLiteral("(not logged)"));
        const QByteArray where = QStringLiteral("%1 (%2): %3").arg(number, kind, result).toUtf8();
        if (kind == QLatin1String("answer")) {
            ++answered;
            // Connected, digits gathered, and the last digit of the number is the key.
            QVERIFY2(result.endsWith(QStringLiteral("Connected; Gather Digits") + number.back()), where.constData());
        } else if (kind == QLatin1String("busy")) {
            QVERIFY2(result == QLatin1String("Busy"), where.constData());
        } else if (kind == QLatin1String("ringout")) {
            // Rang out to the time-out and never Connected.
            QVERIFY2(result.endsWith(QLatin1String(";TimeOut")) && !result.contains(QLatin1String("Connected")),
                where.constData());
        } else if (kind == QLatin1String("early")) {
            ++answered;
            // Early media followed by the answer still ends Connected.
            QVERIFY2(result.endsWith(QLatin1String("Connected")), where.constData());
        } else if (kind == QLatin1String("announce")) {
            // A voice in early media is never Connected, and the number is still logged.
            QVERIFY2(!result.contains(QLatin1String("Connected")) && result != QLatin1String("(not logged)"),
                where.constData());
        }
    }
    // A call whose key came while the line settled never started its message.
    QVERIFY(startDelays.size() <= answered);
    for (const qint64 delay : std::as_const(startDelays))
        QVERIFY2(delay < 2000, qPrintable(QStringLiteral("the message started %1 ms after the answer").arg(delay)));
    QStringList shown;
    for (const qint64 delay : std::as_const(startDelays))
        shown.append(QString::number(delay));
    qInfo("answer to message start, ms: %s", qPrintable(shown.join(' ')));
}

void TestSipLine::earlyMediaNeverAnswers_data()
{
    QTest::addColumn<QString>("detector");
    QTest::newRow("classic") << QString(DetectionChoice::classic);
    QTest::newRow("adaptive") << QString(DetectionChoice::adaptive);
}

// Ring-back, then a voice, then quiet, all as early media after a 183 and never a 200 OK: what
// detection takes for a person picking up. On SIP only the 200 OK answers, so the call rings out.
void TestSipLine::earlyMediaNeverAnswers()
{
    if (!m_haveSipp)
        QSKIP("sipp (Debian package sip-tester) is not installed");
    QFETCH(QString, detector);
    TempDataFolder folder;
    CoreStartup core = startCore(folder.path());
    RealClock clock;
    CallStation station(clock, *core.config, *core.database, folder.path());
    DetectionChoice detection = station.detection();
    detection.detector = detector;
    station.useDetection(detection);

    RtpPeer media;
    const quint16 sipPort = freeUdpPort();
    SippPeer peer;
    // cancel.xml rings until the line sends CANCEL; it never answers.
    QVERIFY(peer.start(QStringLiteral("cancel.xml"), sipPort, media.port()));
    QTRY_VERIFY2_WITH_TIMEOUT(udpPortTaken(sipPort), qPrintable(peer.report()), patientMs);
    station.line().use(openSipLine(clock, QStringLiteral("sip:127.0.0.1:%1").arg(sipPort)));
    // The station's line backend as a SipLine; null when it is not one, which fails the check.
    auto *line = qobject_cast<SipLine *>(station.line().backend());
    QVERIFY(line && !line->DeviceName().isEmpty());

    std::vector<int16_t> early;
    // 100 ms of silence, rate / 10 samples, used as the building block for gaps.
    const std::vector<int16_t> quiet(size_t(rate / 10), 0);
    for (int ring = 0; ring < 2; ++ring) { // the plan's ring-back: 1 s on, 4 s off
        const std::vector<int16_t> on = tone(450, 0, 1000);
        early.insert(early.end(), on.begin(), on.end());
        // 40 × 100 ms gives the 4 s off.
        for (int i = 0; i < 40; ++i)
            early.insert(early.end(), quiet.begin(), quiet.end());
    }
    for (int syllable = 0; syllable < 8; ++syllable) { // "Hello, who is this?"
        // A two-tone "syllable" at 6000: syllable 3 is 490 Hz with 700 Hz, 250 ms long.
        const std::vector<int16_t> voice = tone(220 + 90 * (syllable % 5), 700 + 130 * (syllable % 3), 250, 6000);
        early.insert(early.end(), voice.begin(), voice.end());
        early.insert(early.end(), quiet.begin(), quiet.end());
    }
    // Then 30 s of quiet, as after a person picks up; the whole stream is 2 × 5 + 8 × 0.35 + 30 =
    // 42.8 s.
    for (int i = 0; i < 300; ++i)
        early.insert(early.end(), quiet.begin(), quiet.end());

    QString result;
    bool logged = false;
    connect(&station.task(), &CallTask::callLogged, this, [&](const QString &, const QString &r, int) {
        result = r;
        logged = true;
    });
    station.numbers().appendRows({QStringLiteral("5555123")}, false, QString());
    CallTask &task = station.task();
    const QString message = folder.path() + QStringLiteral("/message.wav");
    QVERIFY(WaveAudio::writeLineAudio(message, tone(440, 0, 500)));
    task.settings().messagePath = message;
    task.settings().triesText = QStringLiteral("1");
    // One try, 18 s timeout, digits gathered.
    task.settings().timeoutText = QStringLiteral("18");
    task.settings().gatherDigits = true;
    QVERIFY(task.StartTask().started());
    // The RTP port exists once the call is dialled; the early media can only be sent after that.
    QTRY_VERIFY_WITH_TIMEOUT(line->rtpPort() != 0, patientMs);
    media.streamTo(line->rtpPort(), early);
    QTRY_VERIFY_WITH_TIMEOUT(!task.taskRunning(), 60000);
    QVERIFY(logged);
    // With no 200 OK the call must not be Connected, whatever detection heard.
    QVERIFY2(!result.contains(QLatin1String("Connected")), qPrintable(result));
    QVERIFY2(peer.succeeded(), qPrintable(peer.report()));
}

QTEST_GUILESS_MAIN(TestSipLine)
#include "tst_sipline.moc"
