// Messages made from text: espeak-ng's speech becomes line audio (8 kHz mono 16-bit) that a
// task plays like a recording, on the simulated line in virtual time.
#include "app/startup.h"
#include "audio/speechrenderer.h"
#include "audio/waveaudio.h"
#include "call/callstation.h"
#include "common/clock.h"
#include "support/testsupport.h"

#include <QFileInfo>
#include <QTest>

#include <sndfile.h>

#include <cmath>

namespace {

// Header facts libsndfile reports for a file. All four stay zero when the file cannot be opened,
// so every shape check then fails instead of crashing.
struct FileShape
{
    int rate = 0;
    int channels = 0;
    qint64 frames = 0;
    int format = 0;
};

// Opens the file only to read its header, then closes it at once; a missing or unreadable file
// yields an all-zero shape.
FileShape shapeOf(const QString &path)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    sf_close(file);
    return {info.samplerate, info.channels, info.frames, info.format};
}

// Root mean square level of the samples. Squares are taken as double so the running sum cannot
// overflow; for example {300, -300} gives sqrt((90000 + 90000) / 2) = 300. An empty vector gives
// 0.
double rms(const std::vector<int16_t> &samples)
{
    double sum = 0;
    for (const int16_t s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

} // namespace

class TestSpeechRenderer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Without any voice the whole suite is skipped rather than failed, since no test here can
        // render.
        if (SpeechRenderer::voices().isEmpty())
            QSKIP("espeak-ng cannot start here (espeak-ng-data missing)");
    }

    void rendersLineAudio_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("voice");
        // An empty voice asks for the default; the other rows cover text split over lines and a
        // voice other than English.
        QTest::newRow("one line, default voice") << "Your polling station has moved." << QString();
        QTest::newRow("several lines") << "Town hall notice.\nThe water is off on Monday.\nThank you."
                                       << "en-us";
        QTest::newRow("another language") << "Das Wasser ist am Montag abgestellt."
                                          << "de";
    }
    void rendersLineAudio()
    {
        QFETCH(QString, text);
        QFETCH(QString, voice);
        TempDataFolder folder;
        const QString path = SpeechRenderer::renderedPath(folder.path(), text, voice);
        // The rendered path must sit directly in the data folder, not in a subfolder.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        const QString error = SpeechRenderer::renderToFile(text, voice, path);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const FileShape shape = shapeOf(path);
        QCOMPARE(shape.rate, WaveAudio::lineRate);
        QCOMPARE(shape.channels, 1);
        // The format is checked as container plus sample encoding: a WAV file of 16-bit PCM.
        QCOMPARE(shape.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // Speech, not silence or a click: most of a second or more, at a level one can hear.
        QVERIFY2(shape.frames > WaveAudio::lineRate / 2, qPrintable(QString::number(shape.frames)));
        // Decoding the file back as line audio must succeed for the level check below to mean
        // anything.
        const WaveAudio::Decoded decoded = WaveAudio::readAsLineAudio(path);
        QVERIFY(decoded.error.isEmpty());
        // 300 is about one percent of the 16-bit full scale of 32767, enough to rule out
        // near-silence.
        QVERIFY2(rms(decoded.samples) > 300, qPrintable(QString::number(rms(decoded.samples))));
    }

    // Every line is spoken, not just the first: a line more is speech longer.
    void everyLineIsSpoken()
    {
        TempDataFolder folder;
        const QString one = folder.file(QStringLiteral("one.wav"));
        const QString two = folder.file(QStringLiteral("two.wav"));
        QVERIFY(SpeechRenderer::renderToFile(QStringLiteral("Town hall notice"), {}, one).isEmpty());
        QVERIFY(SpeechRenderer::renderToFile(QStringLiteral("Town hall notice\nThe water is off"), {}, two).isEmpty());
        // The second line must add more than half a second of speech, 4000 frames at 8 kHz, so a
        // renderer that stopped at the first newline fails here.
        QVERIFY2(shapeOf(two).frames > shapeOf(one).frames + WaveAudio::lineRate / 2,
            qPrintable(QStringLiteral("%1 vs %2").arg(shapeOf(two).frames).arg(shapeOf(one).frames)));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("error");
        // Text made only of spaces and newlines counts as no text.
        QTest::newRow("no text") << " \n \n" << QString() << "There is no text to speak";
        QTest::newRow("unknown voice") << "Hello"
                                       << "no-such-voice"
                                       << "espeak-ng has no voice \"no-such-voice\"";
    }
    void refusals()
    {
        QFETCH(QString, text);
        QFETCH(QString, voice);
        QFETCH(QString, error);
        TempDataFolder folder;
        const QString path = folder.file(QStringLiteral("out.wav"));
        // The exact error wording is compared, so any change to the message text must be made here
        // too.
        QCOMPARE(SpeechRenderer::renderToFile(text, voice, path), error);
        // A refused render must leave no file behind, not even an empty one.
        QVERIFY(!QFileInfo::exists(path));
    }

    // Another text or voice is another file, so a new message never overwrites one a paused
    // task or the call history still names; the same text and voice are the same file.
    void renderedPathNamesTextAndVoice()
    {
        const QString a = SpeechRenderer::renderedPath(QStringLiteral("/d"), QStringLiteral("Hello"), {});
        // An empty voice and "en" name the same file, while one changed character of text or
        // another voice gives a different name.
        QCOMPARE(SpeechRenderer::renderedPath(QStringLiteral("/d"), QStringLiteral("Hello"), QStringLiteral("en")), a);
        QVERIFY(SpeechRenderer::renderedPath(QStringLiteral("/d"), QStringLiteral("Hello!"), {}) != a);
        QVERIFY(SpeechRenderer::renderedPath(QStringLiteral("/d"), QStringLiteral("Hello"), QStringLiteral("de")) != a);
    }

    // The rendered message is what an answered call plays on the simulated line, from start to end.
    void playedOnTheSimulatedLine()
    {
        TempDataFolder folder;
        CoreStartup core = startCore(folder.path());
        QVERIFY2(core.ok(), qPrintable(core.error));
        const QString message
            = SpeechRenderer::renderedPath(folder.path(), QStringLiteral("This is a test of the town's dialer."), {});
        QVERIFY(SpeechRenderer::renderToFile(QStringLiteral("This is a test of the town's dialer."), {}, message)
                    .isEmpty());
        QString error;
        // The expected play time comes from the file itself; on failure the error text explains
        // why.
        const qint64 speechMs = WaveAudio::durationMs(message, &error);
        QVERIFY2(speechMs > 500, qPrintable(error));

        VirtualClock clock;
        CallStation station(clock, *core.config, *core.database, folder.path());
        // The simulated line answers in virtual time, so nothing here waits on the wall clock.
        station.line().useSimulated(QString());
        station.numbers().appendRows({QStringLiteral("5550100")}, false, QString());
        CallTask &task = station.task();
        task.settings().messagePath = message;
        // One try, so the single number is dialled once and one result is logged.
        task.settings().triesText = QStringLiteral("1");
        // -1 marks a status message that never arrived.
        qint64 playStart = -1;
        qint64 playEnd = -1;
        // The task reports playback only through these status texts. The virtual clock time at
        // each one marks where playback starts and ends.
        QObject::connect(&task, &CallTask::statusMessage, [&](const QString &text) {
            if (text == QLatin1String("Connected, Start play wave file"))
                playStart = clock.nowMs();
            if (text == QLatin1String("Play Done"))
                playEnd = clock.nowMs();
        });
        QStringList results;
        QObject::connect(
            &task, &CallTask::callLogged, [&](const QString &, const QString &result) { results << result; });
        QVERIFY(task.StartTask().started());
        // Virtual time runs until the task stops; the limit is one virtual hour, and the check
        // fails if the task is still running by then.
        QVERIFY(clock.advanceUntil([&] { return !task.taskRunning(); }, 3600 * 1000));
        QCOMPARE(results, QStringList {QStringLiteral("Ring; Connected")});
        QVERIFY(playStart >= 0 && playEnd >= 0);
        // Exact equality: on the virtual clock, playback lasts exactly as long as the file's own
        // duration in milliseconds.
        QCOMPARE(playEnd - playStart, speechMs);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestSpeechRenderer)
#include "tst_speechrenderer.moc"
