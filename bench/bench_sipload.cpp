/*
 * Measures SIP load by running SIPp as a scripted callee on loopback and driving n SipLines
 * against it from this thread. runLoad writes the scenario and a tone message into a temporary
 * directory, starts SIPp on a free UDP port, opens one line and derives the rest from it. Two
 * timers then take over: one dials a line per tick, the other switches answered lines from
 * recording to playback. waitFor pumps this thread's events until every line has reported an
 * outcome. The lambdas share the per-line vectors and counters by reference, all indexed by the
 * line's position in lines.
 */
#include "bench.h"

#include "audio/waveaudio.h"
#include "common/clock.h"
#include "lines/sip/sipaccount.h"
#include "lines/sip/sipline.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>

// N calls at once on one user agent against SIPp on loopback. SIPp answers every call, plays
// its own PCMA recording (about 7 s) as the callee's voice and hangs up after callMs; our lines
// record the callee, then play a message back. Figures: this process's CPU per minute of
// call (SIPp's own CPU is not counted), how the far end's RTP arrived as our receive side
// counts it, and calls whose outcome is not "the far end hung up".
namespace {

// New calls a second, as the task's limit spaces them for a trunk; each call lasts long enough
// that all N are up at once when the last one is dialled.
double callsPerSecond()
{
    // An unset, unparsable or non-positive value reads as 0 here and falls back to 20.
    const double set = qEnvironmentVariable("VORALIN_BENCH_SIP_CPS").toDouble();
    return set > 0 ? set : 20;
}

// CALL_MS is a placeholder that runLoad replaces with the call length before writing the file; the
// caller's Contact is saved so SIPp can send its BYE there, and From and To are swapped in that
// BYE because SIPp, as the callee, ends the call.
const char scenario[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<!DOCTYPE scenario SYSTEM "sipp.dtd">
<scenario name="sip_load">
  <recv request="INVITE" crlf="true">
    <action>
      <ereg regexp="sip:[^>;]*" search_in="hdr" header="Contact:" check_it="true" assign_to="contact"/>
    </action>
  </recv>
  <send>
    <![CDATA[
      SIP/2.0 180 Ringing
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:[local_ip]:[local_port];transport=[transport]>
      Content-Length: 0

    ]]>
  </send>
  <send>
    <![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:[local_ip]:[local_port];transport=[transport]>
      Content-Type: application/sdp
      Content-Length: [len]

      v=0
      o=farend 1 1 IN IP4 [media_ip]
      s=-
      c=IN IP4 [media_ip]
      t=0 0
      m=audio [media_port] RTP/AVP 8 101
      a=rtpmap:8 PCMA/8000
      a=rtpmap:101 telephone-event/8000

    ]]>
  </send>
  <recv request="ACK">
    <action>
      <ereg regexp=".*" search_in="hdr" header="From:" check_it="true" assign_to="caller"/>
      <ereg regexp=".*" search_in="hdr" header="To:" check_it="true" assign_to="callee"/>
    </action>
  </recv>
  <nop>
    <action>
      <exec play_pcap_audio="/usr/share/sip-tester/g711a.pcap"/>
    </action>
  </nop>
  <pause milliseconds="CALL_MS"/>
  <send retrans="500">
    <![CDATA[
      BYE [$contact] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: [$callee]
      To: [$caller]
      [last_Call-ID:]
      CSeq: 2 BYE
      Contact: <sip:[local_ip]:[local_port];transport=[transport]>
      Max-Forwards: 70
      Content-Length: 0

    ]]>
  </send>
  <recv response="200"/>
</scenario>
)";

// Binding with no port lets the kernel choose an unused loopback port; it is read back with
// getsockname and the socket is closed so that SIPp can bind it.
quint16 freeUdpPort()
{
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

// Bind fails while another socket holds the port, so this turns true once SIPp is listening.
bool udpPortTaken(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0;
    ::close(fd);
    return taken;
}

// RUSAGE_SELF counts user plus system time for all threads of this process only, so the SIPp child
// is left out.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs until done() or timeoutMs, serving this thread's events.
template<typename F> bool waitFor(F done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        // Processing events here lets the timers and the lines' signals run between checks; the
        // short sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void runLoad(int n)
{
    const QString name = QStringLiteral("sip_load_%1").arg(n);
    // With n = 200 at 20 calls a second the ramp is 10000 ms, so calls last 30000 ms and the first
    // is still up when the last is dialled.
    const int rampMs = int(1000.0 * n / callsPerSecond());
    const int callMs = rampMs + 20000;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("load.xml")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray(scenario).replace("CALL_MS", QByteArray::number(callMs)));
    file.close();
    const QString message = dir.filePath(QStringLiteral("message.wav"));
    // The message lasts as long as a call, so playback is still running when SIPp hangs up.
    std::vector<int16_t> tone(size_t(WaveAudio::lineRate) * callMs / 1000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / WaveAudio::lineRate));
    WaveAudio::writeLineAudio(message, tone);

    const quint16 sipPort = freeUdpPort();
    QProcess sipp;
    sipp.setWorkingDirectory(dir.path());
    sipp.setProcessChannelMode(QProcess::MergedChannels);
    sipp.setStandardOutputFile(QProcess::nullDevice());
    // -m caps the total at n calls and -l allows all n at once; the overall timeout is the call
    // length plus 60 s.
    sipp.start(QStringLiteral("sipp"),
        {QStringLiteral("-sf"), file.fileName(), QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
            QStringLiteral("-mi"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(sipPort),
            QStringLiteral("-m"), QString::number(n), QStringLiteral("-l"), QString::number(n),
            QStringLiteral("-nostdin"), QStringLiteral("-timeout"), QString::number(callMs / 1000 + 60)});
    // SIPp counts as started only once its SIP port is bound, checked for up to 10 s.
    if (!sipp.waitForStarted() || !waitFor([&] { return udpPortTaken(sipPort); }, 10000)) {
        std::printf("%s skipped: SIPp did not start\n", qPrintable(name));
        return;
    }

    RealClock clock;
    // Only the first line is opened; the other n - 1 come from its sibling() afterwards, so open
    // must succeed first.
    auto first = std::make_unique<SipLine>(
        clock, *SipAccount::fromDeviceName(QStringLiteral("sip:127.0.0.1:%1").arg(sipPort)));
    if (!first->open()) {
        std::printf("%s skipped: %s\n", qPrintable(name), qPrintable(first->lastError()));
        return;
    }
    std::vector<std::unique_ptr<SipLine>> lines;
    lines.push_back(std::move(first));
    for (int i = 1; i < n; ++i)
        lines.push_back(lines.front()->sibling());
    // A value of -1 means the event has not happened yet; these vectors are what the later checks
    // and sums rely on.
    std::vector<qint64> connectedMs(size_t(n), -1);
    std::vector<qint64> endedMs(size_t(n), -1);
    std::vector<bool> playing(size_t(n), false);
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        SipLine *line = lines[size_t(i)].get();
        // Each line starts recording into its own callN.wav as soon as it connects.
        QObject::connect(line, &TelephonyLine::OnConnected, line, [&, i, line] {
            connectedMs[size_t(i)] = clock.nowMs();
            line->RecordWave(dir.filePath(QStringLiteral("call%1.wav").arg(i)), true);
        });
        QObject::connect(line, &TelephonyLine::OnAudioBlock, line, [](int &, const QString &) {});
        QObject::connect(
            line, &TelephonyLine::farEndOutcome, line, [&, i](const QString &word, bool endCall, const QString &note) {
                endedMs[size_t(i)] = clock.nowMs();
                if (!word.isEmpty() || !endCall || note != QLatin1String("The far end hung up")) {
                    if (wrong++ == 0)
                        std::fprintf(stderr, "%s: first wrong outcome: \"%s\" %s\n", qPrintable(name), qPrintable(word),
                            qPrintable(note));
                }
            });
    }
    // A line records or plays, not both: each records the callee's voice first (SIPp's
    // recording lasts about 7 s), then plays the message back until the far end hangs up.
    QTimer answerWatch;
    // A line is switched to playback once, 8000 ms after connecting, which leaves room for SIPp's
    // recording of about 7 s; the playing flag stops later ticks from restarting it.
    QObject::connect(&answerWatch, &QTimer::timeout, [&] {
        for (int i = 0; i < n; ++i)
            if (!playing[size_t(i)] && lines[size_t(i)]->LineState() == SipLine::LineAnswered
                && clock.nowMs() - connectedMs[size_t(i)] > 8000) {
                playing[size_t(i)] = true;
                lines[size_t(i)]->PlayWave(message);
            }
    });

    // The CPU baseline is taken after setup, so tone generation and opening the lines are not
    // counted.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    int dialled = 0;
    int mostAtOnce = 0;
    QTimer pacer;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        if (dialled < n) {
            lines[size_t(dialled)]->Dial(QStringLiteral("555%1").arg(dialled, 4, 10, QLatin1Char('0')));
            ++dialled;
        }
        int up = 0;
        for (const auto &line : lines)
            up += line->LineState() == SipLine::LineAnswered ? 1 : 0;
        mostAtOnce = qMax(mostAtOnce, up);
    });
    // The interval is truncated to whole milliseconds: 20 calls a second gives 50 ms, and 30 gives
    // 33 ms.
    pacer.start(int(1000 / callsPerSecond()));
    answerWatch.start(200);
    // Done when every line has reported an outcome, giving up one minute after the call length.
    const bool allEnded = waitFor(
        [&] {
            for (qint64 e : endedMs)
                if (e < 0)
                    return false;
            return true;
        },
        callMs + 60000);
    answerWatch.stop();
    pacer.stop();
    const double cpu = cpuSeconds() - cpuBefore;
    const double wallSeconds = double(wall.elapsed()) / 1000.0;
    // Receive reports come just after each call's end.
    waitFor([] { return false; }, 500);

    double callMinutes = 0;
    quint64 received = 0;
    quint64 lost = 0;
    quint64 late = 0;
    int unfinished = 0;
    // Lines that never connected or never ended are counted as unfinished and left out of both the
    // call minutes and the RTP sums.
    for (int i = 0; i < n; ++i) {
        if (connectedMs[size_t(i)] < 0 || endedMs[size_t(i)] < 0) {
            ++unfinished;
            continue;
        }
        callMinutes += double(endedMs[size_t(i)] - connectedMs[size_t(i)]) / 60000.0;
        const SipLine::ReceiveReport r = lines[size_t(i)]->receiveReport();
        received += r.received;
        lost += r.lost;
        late += r.late;
    }
    // Lines are destroyed before waiting for SIPp, which then gets 10 s to exit on its own before
    // it is killed.
    lines.clear();
    sipp.waitForFinished(10000);
    if (sipp.state() != QProcess::NotRunning) {
        sipp.kill();
        sipp.waitForFinished(3000);
    }

    // For example, 10 calls of 30 s each make 5 call minutes, and 2.5 CPU seconds over them
    // reports 0.5; the figure is 0 when no call finished.
    report(name + QStringLiteral("_cpu_per_call_minute"), callMinutes > 0 ? cpu / callMinutes : 0, QStringLiteral("s"));
    // CPU seconds over wall seconds gives the average number of cores kept busy.
    report(name + QStringLiteral("_cpu_load"), cpu / wallSeconds, QStringLiteral("cores"));
    report(name + QStringLiteral("_rtp_received"), double(received), QStringLiteral("packets"));
    report(name + QStringLiteral("_rtp_lost"), double(lost), QStringLiteral("packets"));
    report(name + QStringLiteral("_rtp_late"), double(late), QStringLiteral("packets"));
    // Unfinished calls are added to the wrong outcomes.
    report(name + QStringLiteral("_wrong_outcome"), double(wrong + unfinished), QStringLiteral("calls"));
    report(name + QStringLiteral("_most_at_once"), mostAtOnce, QStringLiteral("calls"));
    if (!allEnded)
        std::printf("%s: %d calls had not ended after %d s\n", qPrintable(name), unfinished, callMs / 1000 + 60);
}

void benchSipLoad()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sipp")).isEmpty()) {
        std::printf("sip_load skipped: sipp (Debian package sip-tester) is not installed\n");
        return;
    }
    // VORALIN_BENCH_SIP_N=200 runs one size alone.
    const int only = qEnvironmentVariableIntValue("VORALIN_BENCH_SIP_N");
    // Each size runs in turn, or only the one named in the environment when it matches one of
    // these.
    for (int n : {10, 50, 100, 200})
        if (only <= 0 || only == n)
            runLoad(n);
}

} // namespace

VORALIN_BENCHMARK("sip_load", benchSipLoad);
