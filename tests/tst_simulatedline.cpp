/*
 * Tests the simulated telephony line on a virtual clock: dialling, one-second audio blocks sent as
 * comma-separated text, recording and playing WAV files, per-number scenario files in the data
 * folder that replace the generated far end, and hang-up cancelling everything still scheduled. A
 * Fixture builds the line on a VirtualClock and a temporary folder, chooses it, and logs each
 * signal as "name@ms", so a test can compare the exact time of every event. The tests move time
 * themselves with advance and advanceUntil. FarEndGenerator gives the expected far-end audio for a
 * number, so blocks and recordings are compared sample for sample.
 */
#include "audio/waveaudio.h"
#include "common/clock.h"
#include "lines/simulated/farendgenerator.h"
#include "lines/simulated/simulatedline.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cmath>

namespace {

// Reads a block the way the receiver does: only values between two commas count.
std::vector<int16_t> parseBlock(const QString &text)
{
    std::vector<int16_t> values;
    const QStringList parts = text.split(QLatin1Char(','));
    // Starts at index 1 and stops before the last part, so the text before the first comma and
    // after the last one never counts; "x,1,2,3,y" gives {1,2,3}. At most 8000 values are kept,
    // one block's worth.
    for (int i = 1; i + 1 < parts.size() && values.size() < 8000; ++i)
        values.push_back(int16_t(parts[i].toInt()));
    return values;
}

// Writes a 16-bit PCM WAV of a sine at amplitude 12000 with libsndfile; rate and channels are the
// caller's, so a test can hand the line a file that is not in line format.
void writeTone(const QString &path, int rate, int channels, double seconds, double freq)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    QVERIFY(f);
    // Room for rate × seconds frames of channels samples each; 2.5 s at 16000 Hz stereo is 80000
    // shorts.
    std::vector<short> data(size_t(rate * seconds) * channels);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = short(12000 * std::sin(2 * M_PI * freq * double(i / channels) / rate));
    // The count given to sf_writef_short is in frames, not samples.
    sf_writef_short(f, data.data(), sf_count_t(data.size() / channels));
    sf_close(f);
}

// Largest absolute sample in [from, to), clipped to the vector's end; an empty or out-of-range
// span gives 0.
int peak(const std::vector<int16_t> &v, size_t from, size_t to)
{
    int p = 0;
    for (size_t i = from; i < to && i < v.size(); ++i)
        p = std::max(p, std::abs(int(v[i])));
    return p;
}

} // namespace

class TestSimulatedLine : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Members are built in declaration order, so clock and dir exist before line is
        // constructed with them.
        VirtualClock clock;
        QTemporaryDir dir;
        SimulatedLine line {clock, dir.path()};
        // Each entry is "what@ms", filled by log().
        QStringList events;

        Fixture()
        {
            // The line has no device until choose(); without it Dial fails (see
            // isChosenNeverByDefault).
            line.choose();
            QObject::connect(&line, &TelephonyLine::OnConnected, [this] { log("connected"); });
            QObject::connect(
                &line, &TelephonyLine::OnWaveState, [this](int c) { log(QStringLiteral("wave%1").arg(c)); });
            // Only the low byte of the code is the key character, so a '1' logs as "digit1".
            QObject::connect(&line, &TelephonyLine::OnDigit,
                [this](int c, int) { log(QStringLiteral("digit%1").arg(QChar(c & 0xFF))); });
            // The block's text is ignored here; a test that needs it connects its own slot.
            QObject::connect(&line, &TelephonyLine::OnAudioBlock, [this](int &, const QString &) { log("block"); });
        }
        // Stamps with the virtual time at the moment the signal arrives, so timing is part of what
        // tests compare.
        void log(const QString &what) { events << QStringLiteral("%1@%2").arg(what).arg(clock.nowMs()); }
        QString file(const QString &name) const { return dir.filePath(name); }
        // Dials and lets virtual time run until the line reports LineConnected, giving up after
        // 60000 ms, then forgets the events so far; the test sees only what follows.
        void connectCall(const QString &number)
        {
            line.Dial(number);
            clock.advanceUntil([this] { return line.LineState() == SimulatedLine::LineConnected; }, 60000);
            events.clear();
        }
    };

private slots:
    // SelectDefaultDevice must not pick the simulated line: it stays nameless, refuses voice, and
    // a dial leaves state 0 with an error until choose() is called.
    void isChosenNeverByDefault()
    {
        VirtualClock clock;
        SimulatedLine line(clock);
        line.SelectDefaultDevice();
        QVERIFY(line.DeviceName().isEmpty());
        QVERIFY(!line.EnableVoice());
        line.Dial("5550");
        QCOMPARE(line.LineState(), 0);
        QVERIFY(!line.lastError().isEmpty());
        line.choose();
        QCOMPARE(line.DeviceName(), QStringLiteral("Simulated line"));
        QVERIFY(line.EnableVoice());
    }

    // Number 5558 connects after 1500 ms and then delivers one block per second, while a recording
    // started on OnConnected collects the same audio.
    void callDeliversOneSecondBlocksAndRecording()
    {
        Fixture f;
        std::vector<std::vector<int16_t>> blocks;
        // Recording starts inside the OnConnected slot, so it covers the far end from the first
        // sample after connection.
        QObject::connect(&f.line, &TelephonyLine::OnConnected, [&] { f.line.RecordWave(f.file("rec.wav")); });
        QObject::connect(&f.line, &TelephonyLine::OnAudioBlock,
            [&](int &, const QString &text) { blocks.push_back(parseBlock(text)); });
        f.line.Dial("5558");
        QVERIFY(f.line.LineState() != 0);
        // Advancing 4600 ms gives the connection at 1500 and blocks at 2500, 3500 and 4500; the
        // next would be at 5500.
        f.clock.advance(4600);
        QCOMPARE(f.events, QStringList({"connected@1500", "block@2500", "block@3500", "block@4500"}));
        // WaveState 2 is the recording state while the call is up.
        QCOMPARE(f.line.WaveState(), 2);

        // Blocks follow the far end in time order from line-up, all 8000 values readable.
        const FarEndGenerator farEnd("5558");
        // Block i must equal the far end's samples from i × 8000, so no sample is lost or repeated
        // between blocks.
        for (size_t i = 0; i < blocks.size(); ++i)
            QVERIFY(blocks[i] == farEnd.samples(qint64(i) * 8000, 8000));

        f.line.StopWave();
        QCOMPARE(f.line.WaveState(), 0);
        const WaveAudio::Decoded rec = WaveAudio::readAsLineAudio(f.file("rec.wav"));
        QVERIFY(rec.error.isEmpty());
        // The recording runs from 1500 to 4600 ms, 3100 ms at 8 samples a millisecond, and must
        // match the far end from its start.
        QVERIFY(rec.samples == farEnd.samples(0, 3100 * 8));
    }

    // A 2.5 s message plays for exactly its length whatever its file format, and the far end of
    // 5559 presses '1' 1500 ms into the call's message.
    void messagePlaysForItsLengthAndCalleeMayPressKey()
    {
        Fixture f;
        writeTone(f.file("msg.wav"), 16000, 2, 2.5, 300); // not line format on purpose
        f.connectCall("5559");
        const qint64 start = f.clock.nowMs();
        f.line.PlayWave(f.file("msg.wav"));
        QVERIFY(f.line.lastError().isEmpty());
        QCOMPARE(f.line.WaveState(), 1);
        // At 2499 ms the message still has 1 ms to go, so the state must still be playing.
        f.clock.advance(2499);
        QCOMPARE(f.line.WaveState(), 1);
        f.clock.advance(10000);
        QCOMPARE(f.line.WaveState(), 0);
        // The key arrives 1500 ms after play started and the end-of-play event (wave1) exactly
        // 2500 ms after, the message's length.
        QCOMPARE(f.events,
            QStringList({QStringLiteral("digit1@%1").arg(start + 1500), QStringLiteral("wave1@%1").arg(start + 2500)}));
    }

    // A file that cannot be read sets an error naming the path, leaves the wave idle and schedules
    // no end-of-play event.
    void unreadableMessageReportsErrorAndNoEndOfPlay()
    {
        Fixture f;
        f.connectCall("5550");
        f.line.PlayWave(f.file("missing.wav"));
        QVERIFY(f.line.lastError().contains(f.file("missing.wav")));
        QCOMPARE(f.line.WaveState(), 0);
        f.clock.advance(60000);
        QVERIFY(f.events.isEmpty());
    }

    void hangUpCancelsPendingEvents_data()
    {
        QTest::addColumn<int>("stage");
        QTest::newRow("while dialling") << 0;
        QTest::newRow("while recording") << 1;
        QTest::newRow("while playing, key pending") << 2;
    }
    // Hangs up at three stages and checks that no scheduled event fires afterwards and nothing is
    // left on the clock.
    void hangUpCancelsPendingEvents()
    {
        QFETCH(int, stage);
        Fixture f;
        writeTone(f.file("msg.wav"), 8000, 1, 5, 300);
        f.line.Dial("5559");
        // Stage 1 and 2 wait for the 1500 ms connection, record, and let one block arrive before
        // going on.
        if (stage > 0) {
            f.clock.advance(1500);
            f.line.RecordWave(f.file("rec.wav"));
            f.clock.advance(1000);
        }
        // Stage 2 also starts a 5 s message, so the end of play and the far end's key are both
        // still pending when HangUp runs.
        if (stage > 1)
            f.line.PlayWave(f.file("msg.wav"));
        f.events.clear();
        f.line.HangUp();
        QCOMPARE(f.line.LineState(), 0);
        QCOMPARE(f.line.WaveState(), 0);
        f.clock.advance(60000);
        QVERIFY2(f.events.isEmpty(), qPrintable(f.events.join(' ')));
        // The clock holds no pending event at all: hang-up removed everything it had scheduled,
        // not just made it silent.
        QVERIFY(!f.clock.hasPending());
    }

    // Files named after the dialled number in the line's folder replace the generated far end:
    // 777.wav gives the audio and 777.ini the timing and key.
    void scenarioFolderOverridesFarEnd()
    {
        Fixture f;
        writeTone(f.file("777.wav"), 44100, 2, 1.5, 1000);
        QFile ini(f.file("777.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Connects after 300 ms and presses '5' 200 ms after a message starts playing.
        ini.write("connect_ms=300\nkey=5\nkey_after_ms=200\n");
        ini.close();
        writeTone(f.file("msg.wav"), 8000, 1, 1, 300);

        std::vector<int16_t> audio;
        QObject::connect(&f.line, &TelephonyLine::OnAudioBlock, [&](int &, const QString &text) {
            const auto b = parseBlock(text);
            audio.insert(audio.end(), b.begin(), b.end());
        });
        f.line.Dial("777");
        f.clock.advance(300);
        QCOMPARE(f.events, QStringList({"connected@300"}));
        f.line.RecordWave(f.file("rec.wav"));
        f.clock.advance(2000);
        // Two seconds of blocks at 8000 samples each.
        QCOMPARE(audio.size(), size_t(16000));
        // The 44.1 kHz stereo file is heard at 8 kHz: 1.5 s fills the first 12000 samples; the
        // span skips 100 samples at each edge.
        QVERIFY(peak(audio, 100, 11900) > 10000); // resampled to 8 kHz: 1.5 s of tone
        // After the file ends at sample 12000 the far end is silent; 100 samples are left as
        // margin.
        QCOMPARE(peak(audio, 12100, 16000), 0);
        f.line.PlayWave(f.file("msg.wav"));
        f.clock.advance(5000);
        // The message starts at 300 + 2000 = 2300 ms, so the key set 200 ms after it lands at
        // 2500.
        QVERIFY(f.events.contains("digit5@2500"));
    }

    void badScenarioAudioIsSilence_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("truncated header") << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
        QTest::newRow("not audio") << QByteArray("hello, this is a text file\n");
    }
    // Each broken scenario WAV must still give a full block of 8000 samples, all zero.
    void badScenarioAudioIsSilence()
    {
        QFETCH(QByteArray, content);
        Fixture f;
        QFile wav(f.file("5555.wav"));
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.write(content);
        wav.close();
        std::vector<int16_t> audio;
        QObject::connect(
            &f.line, &TelephonyLine::OnAudioBlock, [&](int &, const QString &text) { audio = parseBlock(text); });
        f.connectCall("5555");
        f.line.RecordWave(f.file("rec.wav"));
        f.clock.advance(1000);
        QCOMPARE(audio.size(), size_t(8000));
        QCOMPARE(peak(audio, 0, 8000), 0);
    }

    // temp.wav is written again for every call, over the last one: a short recording after a
    // long one must leave exactly the short one, and a place that cannot be written says so.
    void recordingFileIsRewrittenWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("temp.wav");
        const std::vector<int16_t> longCall = FarEndGenerator("5550").samples(0, 3 * 8000);
        const std::vector<int16_t> shortCall = FarEndGenerator("5554").samples(0, 8000 / 4);
        QString error;
        QVERIFY(WaveAudio::writeLineAudio(path, longCall, &error));
        QVERIFY(WaveAudio::writeLineAudio(path, shortCall, &error));
        const WaveAudio::Decoded back = WaveAudio::readAsLineAudio(path);
        QVERIFY(back.error.isEmpty());
        QVERIFY(back.samples == shortCall);
        // A 16-bit mono WAV here is a 44-byte header plus 2 bytes a sample; a longer file would
        // mean leftovers of the earlier call.
        QCOMPARE(QFileInfo(path).size(), qint64(44 + 2 * shortCall.size()));

        // A folder that does not exist makes the write fail and the error names that folder.
        QVERIFY(!WaveAudio::writeLineAudio(dir.filePath("no/such/folder/temp.wav"), shortCall, &error));
        QVERIFY(error.contains("no/such/folder"));
    }

    // Levels the call-progress detector depends on: tones and voices well above the
    // default silence swing of 3500, gaps well below it.
    void generatedFarEndsKeepTheirCadence()
    {
        // Checks every 2 ms window (16 samples) from fromMs to toMs: each must peak above 3500, so
        // no gap of 2 ms or more is quiet.
        const auto loudEvery = [](const std::vector<int16_t> &v, int fromMs, int toMs) {
            for (int ms = fromMs; ms < toMs; ms += 2)
                if (peak(v, size_t(ms) * 8, size_t(ms + 2) * 8) <= 3500)
                    return false;
            return true;
        };
        // The whole span must stay below 1000.
        const auto quiet = [](const std::vector<int16_t> &v, int fromMs, int toMs) {
            return peak(v, size_t(fromMs) * 8, size_t(toMs) * 8) < 1000;
        };
        // Number 5550's ring: quiet at first, a tone from about 620 ms, then quiet again from 1620
        // to 4390 ms.
        const auto ring = FarEndGenerator("5550").samples(0, 8 * 6000);
        QVERIFY(quiet(ring, 0, 190));
        QVERIFY(loudEvery(ring, 620, 1190) && quiet(ring, 1620, 4390));
        // Number 5554's busy cadence: on, a short quiet span, on again.
        const auto busy = FarEndGenerator("5554").samples(0, 8 * 4000);
        QVERIFY(loudEvery(busy, 620, 800) && quiet(busy, 1120, 1190) && loudEvery(busy, 1620, 1800));
        const auto music = FarEndGenerator("5556").samples(0, 8 * 6000);
        QVERIFY(loudEvery(music, 620, 6000)); // no break the detector could take for a pause
        QCOMPARE(FarEndGenerator("5559").key(), '1');
        // Generation is deterministic: the same number gives the same audio every time.
        QVERIFY(FarEndGenerator("5551").samples(0, 8000) == FarEndGenerator("5551").samples(0, 8000));
    }
};

QTEST_GUILESS_MAIN(TestSimulatedLine)
#include "tst_simulatedline.moc"
