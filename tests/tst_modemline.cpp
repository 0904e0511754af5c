// The modem driver against the modem simulator over a real pseudo-terminal, in real time:
// every call here is short so the whole file runs in well under a minute. Checks wait for what
// they expect with a generous deadline, never for a fixed time, so a loaded machine only makes
// them slower.
#include "audio/audioblock.h"
#include "audio/samplecodec.h"
#include "audio/waveaudio.h"
#include "common/clock.h"
#include "lines/modem/modemdiscovery.h"
#include "lines/modem/modemline.h"
#include "lines/modem/modemports.h"
#include "lines/modem/modemprofile.h"
#include "modemsim/modemsimulator.h"

#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(ModemSimulator::Faults)

namespace {

// How long a check waits for the driver or the simulator. A working call gets there in well
// under a second; a machine busy with other work can hold a step back by seconds.
constexpr int patientMs = 30000;

enum Outcome { Answered, KeyDuringMessage, DialFails, NoAnswer, RemoteHangUp, CablePulled };

// Message samples chosen so that DLE (0x10) turns up in every wire format.
std::vector<int16_t> messageSamples()
{
    std::vector<int16_t> s;
    for (int i = 0; i < 3200; ++i) {
        const int v = (i % 50) * 1000 - 25000;
        s.push_back(int16_t(i % 7 == 0 ? 0x1010 : (i % 11 == 0 ? 0x0010 : v)));
    }
    return s;
}

sf_count_t framesIn(const QString &path)
{
    SF_INFO info {};
    SNDFILE *f = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!f)
        return -1;
    sf_close(f);
    return info.frames;
}

// A far end: a short tone, then silence, with the call's extras in the .ini beside it.
void writeFarEnd(const QTemporaryDir &dir, const QString &number, const QMap<QString, QVariant> &ini)
{
    std::vector<int16_t> tone;
    for (int i = 0; i < 4800; ++i)
        tone.push_back(int16_t(8000 * std::sin(i * 2 * M_PI * 450 / 8000)));
    WaveAudio::writeLineAudio(dir.filePath(number + ".wav"), tone);
    QSettings settings(dir.filePath(number + ".ini"), QSettings::IniFormat);
    settings.setValue("connect_ms", 100);
    for (auto it = ini.cbegin(); it != ini.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

} // namespace

class TestModemLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void calls_data();
    void calls();
    void enableVoiceRefusesOutsideVoiceClass();
    void openFailsWithoutModem();
    void discovery();
    void hangUpWhileDialling_data();
    void simulatorProgram();
    void recoversModemLeftRecording();
    void hangUpWhileDialling();

private:
    QTemporaryDir m_dir;
    QString m_message;
    QString m_longMessage;
};

void TestModemLine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_message = m_dir.filePath("message.wav");
    QVERIFY(WaveAudio::writeLineAudio(m_message, messageSamples()));
    // The key comes 100 ms into the message; a long message is certain to be still playing
    // when the key has made its way to the test, however busy the machine.
    m_longMessage = m_dir.filePath("long-message.wav");
    std::vector<int16_t> longSamples;
    while (longSamples.size() < 20 * 8000) {
        const std::vector<int16_t> part = messageSamples();
        longSamples.insert(longSamples.end(), part.begin(), part.end());
    }
    QVERIFY(WaveAudio::writeLineAudio(m_longMessage, longSamples));
    writeFarEnd(m_dir, "5550", {});
    writeFarEnd(m_dir, "5551", {{"key", "5"}, {"key_after_ms", 100}});
    // Hangs up while the test records; late enough that a loaded machine has started recording.
    writeFarEnd(m_dir, "5552", {{"hangup_after_ms", 2000}});
    writeFarEnd(m_dir, "5553", {{"dial_result", "BUSY"}});
    writeFarEnd(m_dir, "5554", {{"connect_ms", 120000}}); // never answers while a test runs
    writeFarEnd(m_dir, "5555", {{"busy_after_ms", 300}});
}

void TestModemLine::calls_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("number");
    QTest::addColumn<ModemSimulator::Faults>("faults");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tripled"); // the stop needs the tripled DLE form

    using F = ModemSimulator::Faults;
    F none;
    QTest::newRow("answered, 16-bit linear") << "generic"
                                             << "5550" << none << int(Answered) << "" << false;
    QTest::newRow("answered, 8-bit offset, VCON") << "usr"
                                                  << "5550" << none << int(Answered) << "" << false;
    QTest::newRow("answered, signed 8-bit, dials from ATD") << "silabs"
                                                            << "5550" << none << int(Answered) << "" << false;
    QTest::newRow("tripled-abort chipset, mu-law") << "agere"
                                                   << "5550" << none << int(Answered) << "" << true;
    F split;
    split.splitResponses = true;
    QTest::newRow("replies split byte by byte") << "conexant"
                                                << "5550" << split << int(Answered) << "" << false;
    F noisy;
    noisy.garbage = true;
    noisy.ringEveryMs = 150;
    QTest::newRow("garbage and unsolicited RING") << "conexant"
                                                  << "5550" << noisy << int(Answered) << "" << false;
    F slow;
    slow.okDelayMs = 120;
    slow.ignoreFirstAbort = true;
    QTest::newRow("late OK, first abort ignored") << "conexant"
                                                  << "5550" << slow << int(Answered) << "" << true;
    QTest::newRow("key during the message") << "conexant"
                                            << "5551" << none << int(KeyDuringMessage) << "5" << false;
    QTest::newRow("busy") << "generic"
                          << "5553" << none << int(DialFails) << "Dial failed: BUSY" << false;
    F noTone;
    noTone.dialResult = "NO DIALTONE";
    QTest::newRow("no dial tone") << "generic"
                                  << "5550" << noTone << int(DialFails) << "Dial failed: NO DIALTONE" << false;
    QTest::newRow("no answer, caller hangs up") << "usr"
                                                << "5550" << none << int(NoAnswer) << "" << false;
    QTest::newRow("busy tone heard by the modem") << "generic"
                                                  << "5555" << none << int(NoAnswer) << "Modem: busy tone" << false;
    QTest::newRow("remote hang-up") << "agere"
                                    << "5552" << none << int(RemoteHangUp) << "The far end hung up" << false;
    F pulled;
    pulled.closeAfterConnectMs = 2000; // while the test records, even on a loaded machine
    QTest::newRow("cable pulled mid-call")
        << "conexant"
        << "5550" << pulled << int(CablePulled) << "The modem device was lost" << false;
}

void TestModemLine::calls()
{
    QFETCH(QString, profile);
    QFETCH(QString, number);
    QFETCH(ModemSimulator::Faults, faults);
    QFETCH(int, outcome);
    QFETCH(QString, text);
    QFETCH(bool, tripled);

    RealClock clock;
    ModemSimulator sim(clock, ModemProfiles::byName(profile), m_dir.path());
    sim.setFaults(faults);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    ModemLine line(clock, sim.devicePath());
    line.SelectDefaultDevice();
    QCOMPARE(line.DeviceName(), sim.devicePath());
    QVERIFY2(line.EnableVoice(), qPrintable(line.lastError()));
    QCOMPARE(line.profile().name, profile);
    QCOMPARE(line.sampleFormat(), sim.sampleFormat());

    QSignalSpy connected(&line, &TelephonyLine::OnConnected);
    QSignalSpy waves(&line, &TelephonyLine::OnWaveState);
    QSignalSpy digits(&line, &TelephonyLine::OnDigit);
    QSignalSpy status(&line, &ModemLine::statusMessage);
    QSignalSpy lost(&line, &ModemLine::deviceLost);
    QStringList blocks;
    QList<QList<qint16>> handedOut; // what the line offers beside each block's text
    connect(&line, &TelephonyLine::OnAudioBlock, this, [&](int &, const QString &t) {
        blocks.append(t);
        handedOut.append(QList<qint16>(line.blockSamples().begin(), line.blockSamples().end()));
    });

    line.Dial(number);
    QVERIFY(line.LineState() != TelephonyLine::LineIdle);
    if (outcome == DialFails) {
        QTRY_COMPARE_WITH_TIMEOUT(line.LineState(), int(TelephonyLine::LineIdle), patientMs);
        QCOMPARE(line.lastError(), text);
        QCOMPARE(connected.count(), 0);
        QVERIFY(!sim.offHook());
        return;
    }
    QVERIFY(connected.wait(patientMs));
    QCOMPARE(sim.lastDialled(), number);

    const QString recording
        = m_dir.filePath(QStringLiteral("rec-%1.wav").arg(QTest::currentDataTag()).replace(' ', '_'));
    line.RecordWave(recording, true);
    QTRY_COMPARE_WITH_TIMEOUT(line.WaveState(), int(TelephonyLine::WaveRecording), patientMs);

    if (outcome == CablePulled) {
        QVERIFY(lost.wait(patientMs));
        QVERIFY(line.lastError().startsWith(text));
        QVERIFY(status.last().first().toString().startsWith(text));
        QCOMPARE(line.LineState(), int(TelephonyLine::LineIdle));
        QCOMPARE(line.WaveState(), int(TelephonyLine::WaveIdle));
        QCOMPARE(line.DeviceName(), QString());
        line.HangUp(); // the engine still hangs up; nothing may block or crash
        return;
    }
    if (outcome == RemoteHangUp) {
        QTRY_COMPARE_WITH_TIMEOUT(line.LineState(), int(TelephonyLine::LineIdle), patientMs);
        QCOMPARE(line.WaveState(), int(TelephonyLine::WaveIdle));
        QVERIFY(std::any_of(status.cbegin(), status.cend(),
            [&](const QList<QVariant> &a) { return a.first().toString().startsWith(text); }));
        QVERIFY(framesIn(recording) > 0);
        return;
    }

    // A second of line audio comes as one block, every value between two commas.
    QTRY_VERIFY_WITH_TIMEOUT(!blocks.isEmpty(), patientMs);
    QVERIFY(blocks.first().startsWith(',') && blocks.first().endsWith(','));
    QCOMPARE(blocks.first().count(','), 8001);
    QCOMPARE(handedOut.first(), readAudioBlock(blocks.first()));

    if (outcome == NoAnswer) {
        if (!text.isEmpty())
            QVERIFY(std::any_of(status.cbegin(), status.cend(),
                [&](const QList<QVariant> &a) { return a.first().toString() == text; }));
        line.HangUp();
        QTRY_COMPARE_WITH_TIMEOUT(line.LineState(), int(TelephonyLine::LineIdle), patientMs);
        QVERIFY(!sim.offHook());
        QVERIFY(framesIn(recording) >= 8000);
        return;
    }

    // Answer: stop the recording, then play. A slow stop keeps the play waiting behind it.
    line.StopWave();
    QCOMPARE(line.WaveState(), int(TelephonyLine::WaveRecording));
    if (!tripled)
        QTRY_COMPARE_WITH_TIMEOUT(line.WaveState(), int(TelephonyLine::WaveIdle), patientMs);
    line.PlayWave(outcome == KeyDuringMessage ? m_longMessage : m_message);
    QCOMPARE(line.lastError(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(line.WaveState(), int(TelephonyLine::WavePlaying), patientMs);
    QCOMPARE(line.trace().join('\n').contains("tripled"), tripled);
    if (outcome == KeyDuringMessage) {
        QVERIFY(digits.wait(patientMs));
        QCOMPARE(digits.first().first().toInt() & 0xff, int(text.at(0).toLatin1()));
        line.StopWave();
        line.HangUp();
        QTRY_COMPARE_WITH_TIMEOUT(line.LineState(), int(TelephonyLine::LineIdle), patientMs);
        QCOMPARE(digits.count(), 1); // the repeats of one press are one key
        QVERIFY(sim.lastPlayCancelled());
        QVERIFY(!sim.offHook());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(waves.contains(QList<QVariant> {int(TelephonyLine::waPlayDone)}), patientMs);
    QCOMPARE(line.WaveState(), int(TelephonyLine::WaveIdle));
    const std::vector<int16_t> samples = messageSamples();
    QByteArray expected;
    if (sim.sampleFormat() == SampleFormat::Linear16) {
        for (int16_t s : samples)
            expected.append(char(s & 0xff)).append(char((s >> 8) & 0xff));
    } else {
        expected = SampleCodec::encode(sim.sampleFormat(), samples.data(), qsizetype(samples.size()));
    }
    QVERIFY(!sim.lastPlayCancelled());
    QCOMPARE(sim.lastPlayed().size(), expected.size());
    QVERIFY(sim.lastPlayed() == expected);
    line.HangUp();
    QTRY_COMPARE_WITH_TIMEOUT(line.LineState(), int(TelephonyLine::LineIdle), patientMs);
    QVERIFY(!sim.offHook());
    QVERIFY(framesIn(recording) >= 8000);
}

void TestModemLine::enableVoiceRefusesOutsideVoiceClass()
{
    // A voice command before AT+FCLASS=8 is refused by the modem, as real ones do.
    RealClock clock;
    ModemSimulator sim(clock, ModemProfiles::byName("generic"));
    QVERIFY(sim.start());
    ModemLine line(clock, sim.devicePath());
    QVERIFY(line.open(sim.devicePath()));
    QVERIFY(line.hasVoice());
    line.Dial("123");
    QTRY_COMPARE_WITH_TIMEOUT(line.LineState(), int(TelephonyLine::LineIdle), patientMs);
    QCOMPARE(line.lastError(), QStringLiteral("Dial failed: NO CARRIER"));
    QVERIFY(sim.commandLog().contains("AT+VLS=1"));
}

void TestModemLine::openFailsWithoutModem()
{
    RealClock clock;
    ModemLine line(clock, "/dev/voralin-no-such-modem");
    line.SelectDefaultDevice();
    QCOMPARE(line.DeviceName(), QString());
    QVERIFY(!line.lastError().isEmpty());
    QVERIFY(!line.EnableVoice());
}

void TestModemLine::discovery()
{
    RealClock clock;
    ModemSimulator sim(clock, ModemProfiles::byName("usr"));
    QVERIFY(sim.start());
    const ModemDeviceInfo modem = ModemDiscovery::probe(clock, sim.devicePath());
    QVERIFY(modem.voice);
    QCOMPARE(modem.model, ModemProfiles::byName("usr").identity);
    QVERIFY(modem.error.isEmpty());

    // A terminal where nothing answers is given up on, not waited for.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
    const QString silent = QString::fromLocal8Bit(ptsname(master));
    const qint64 started = clock.nowMs();
    const ModemDeviceInfo nothing = ModemDiscovery::probe(clock, silent, 300);
    ::close(master);
    QVERIFY(!nothing.voice);
    QCOMPARE(nothing.error, QStringLiteral("No modem answers on %1").arg(silent));
    QVERIFY(clock.nowMs() - started < 3000);

    QVERIFY(ModemPorts::permissionMessage("/dev/ttyACM0").contains("dialout"));
}

void TestModemLine::hangUpWhileDialling_data()
{
    QTest::addColumn<bool>("dialSent");
    QTest::newRow("before the number is sent") << false;
    QTest::newRow("while the number is dialled") << true;
}

void TestModemLine::hangUpWhileDialling()
{
    QFETCH(bool, dialSent);
    RealClock clock;
    ModemSimulator sim(clock, ModemProfiles::byName("conexant"), m_dir.path());
    QVERIFY(sim.start());
    ModemLine line(clock, sim.devicePath());
    QVERIFY(line.EnableVoice());
    QSignalSpy connected(&line, &TelephonyLine::OnConnected);
    line.Dial("5554");
    if (dialSent)
        QTRY_VERIFY_WITH_TIMEOUT(sim.commandLog().contains("ATDT5554"), patientMs);
    line.HangUp();
    QTRY_COMPARE_WITH_TIMEOUT(line.LineState(), int(TelephonyLine::LineIdle), patientMs);
    QCOMPARE(sim.commandLog().contains("ATDT5554"), dialSent);
    QCOMPARE(sim.commandLog().last(), QStringLiteral("ATH"));
    QVERIFY(!sim.offHook());
    QCOMPARE(connected.count(), 0);
}

void TestModemLine::simulatorProgram()
{
    // The stand-alone simulator names its terminal on the first line and serves calls on it.
    const QString program = QCoreApplication::applicationDirPath() + "/../voralin-modem-sim";
    if (!QFileInfo::exists(program))
        QSKIP("voralin-modem-sim is not built");
    QProcess sim;
    sim.start(program, {"--profile", "usr", "--scenarios", m_dir.path()});
    QVERIFY(sim.waitForReadyRead(patientMs));
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY(path.startsWith("/dev/"));
    {
        RealClock clock;
        ModemLine line(clock, path);
        QVERIFY2(line.EnableVoice(), qPrintable(line.lastError()));
        QCOMPARE(line.sampleFormat(), SampleFormat::MuLaw);
        QSignalSpy connected(&line, &TelephonyLine::OnConnected);
        line.Dial("5550");
        QVERIFY(connected.wait(patientMs));
        line.HangUp();
        QTRY_COMPARE_WITH_TIMEOUT(line.LineState(), int(TelephonyLine::LineIdle), patientMs);
    }
    sim.terminate();
    QVERIFY(sim.waitForFinished(patientMs));
    QCOMPARE(sim.exitCode(), 0);
}

void TestModemLine::recoversModemLeftRecording()
{
    // A program that died mid-recording leaves the modem streaming voice data at whoever
    // opens the port next; the driver must still get it back to commands.
    RealClock clock;
    ModemSimulator sim(clock, ModemProfiles::byName("conexant"), m_dir.path());
    QVERIFY(sim.start());
    {
        const int fd = ::open(sim.devicePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        const QByteArray commands("ATE0\rAT+FCLASS=8;+VSM=129,8000\rATDT5550\r");
        QCOMPARE(::write(fd, commands.constData(), size_t(commands.size())), ssize_t(commands.size()));
        QTRY_VERIFY_WITH_TIMEOUT(sim.offHook(), patientMs);
        QCOMPARE(::write(fd, "AT+VRX\r", 7), ssize_t(7));
        QTRY_VERIFY_WITH_TIMEOUT(sim.commandLog().contains("AT+VRX"), patientMs);
        ::close(fd);
    }
    ModemLine line(clock, sim.devicePath());
    line.SelectDefaultDevice();
    QCOMPARE(line.DeviceName(), sim.devicePath());
    QVERIFY2(line.EnableVoice(), qPrintable(line.lastError()));
    QVERIFY(!sim.offHook()); // the reset put the line down
}

QTEST_GUILESS_MAIN(TestModemLine)
#include "tst_modemline.moc"
