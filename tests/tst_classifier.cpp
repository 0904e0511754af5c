/*
 * Tests the classic call-progress detector at three levels: number formatting for trace files, the
 * classifier run directly over hand-built segment tables, and whole synthesized calls fed to a
 * Detector block by block. A Line pairs a Detector with a settings map pre-filled with every
 * default and with a RecordingHost, which notes where the call was answered or ended. Line::play
 * stores each block's offset in the host before handing the block over, so that position counts
 * from the start of the recording. setTable writes a table straight into the segmenter without any
 * audio; a test then sets the classifier's flags and calls ClassifyPeriodic or ClassifySegment
 * itself. The remaining tests cover settings parsing, dropped blocks, the trace's point sampling
 * and the trace file layout.
 */
#include "detection/classic/detector.h"
#include "detection/classic/tracefile.h"
#include "detection/detectorhost.h"
#include "support/linesynth.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Remembers where in the recording the call was answered or ended (1-based sample index).
class RecordingHost : public StandaloneDetectorHost
{
public:
    // Both overrides dereference this pointer, so it must be set before any decision can happen;
    // Line's constructor sets it.
    Detector *detector = nullptr;
    // Offset of the block being handled, set by Line::play before each HandleAudioBlock; the
    // recorded position adds the detector's sampleNumber() to it.
    qint64 blockStart = 0;
    // Stays 0 until a decision is made. Each of answerCall and endCall overwrites it, so if both
    // happen the later call's position is the one kept.
    qint64 decidedAt = 0;
    // Optional hook run from inside answerCall, after the position is recorded and before the base
    // handler, so a test can feed a block while the answer is still in progress.
    std::function<void()> duringAnswer;

    void answerCall() override
    {
        // The position is taken first, so the hook and the base handler cannot move it.
        decidedAt = blockStart + detector->sampleNumber();
        if (duringAnswer)
            duringAnswer();
        StandaloneDetectorHost::answerCall();
    }
    void endCall(bool stop) override
    {
        // Same position rule as answerCall, but with no hook.
        decidedAt = blockStart + detector->sampleNumber();
        StandaloneDetectorHost::endCall(stop);
    }
};

// A detector on a line, with the settings record as a plain map.
struct Line
{
    // The detector's lookup lambda reads this map each time it is called, so a test can change an
    // entry after construction and before startTask.
    QHash<QString, QString> settings;
    RecordingHost host;
    // Members are constructed in declaration order, so settings and host already exist when the
    // detector receives the lambda capturing this and &host.
    Detector detector {[this](const QString &key) { return settings.value(key); }, &host};

    Line()
    {
        // Every key gets its default as text, so the detector never looks up a missing entry;
        // tests then overwrite single keys.
        for (int k = 0; k < DetectorSettings::KeyCount; ++k) {
            const auto key = DetectorSettings::Key(k);
            settings[DetectorSettings::keyName(key)] = QString::number(DetectorSettings::defaultValue(key));
        }
        host.detector = &detector;
    }
    void startCall()
    {
        // Brings the detector to the state of a call just placed: task start first, then the
        // per-call and connected-state resets.
        detector.startTask();
        detector.resetForCall();
        detector.resetForConnected();
    }
    void play(const LineSynth &audio, int blockSize = 8000)
    {
        // With the default 8000 samples a block is one second of audio at the 8000 samples per
        // second implied by calls(); decidedAt / 8 there is read as milliseconds.
        for (size_t from = 0; from < audio.samples.size(); from += size_t(blockSize)) {
            host.blockStart = qint64(from);
            // The reply is reset to 1 for every block and its value is not checked afterwards.
            int reply = 1;
            detector.HandleAudioBlock(reply, LineSynth::blockText(audio.samples, from, size_t(blockSize)));
        }
    }
};

// Builds a table from "S1000@450 Q4000": signal (S) or silence (Q), length, @frequency. The
// crossing count is set to match the last segment, since the classifiers re-estimate it.
void setTable(Segmenter &segmenter, const QString &layout)
{
    SegmentTable &table = segmenter.table();
    // The table is cleared first; the first parsed part then overwrites the current segment and
    // later parts are appended after it.
    table.reset();
    bool first = true;
    for (const QString &part : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Segment s;
        // Only a leading Q makes a silent segment; any other letter, S included, gives a signal
        // segment.
        s.silent = part.startsWith(QLatin1Char('Q'));
        // mid(1) drops the letter, and the text is split at '@'. "Q4000" has no '@', so its
        // frequency is 0.
        const QStringList lf = part.mid(1).split(QLatin1Char('@'));
        // Lengths must fit a qint16; the largest used in these tests is 32766.
        s.length = qint16(lf[0].toInt());
        s.frequency = lf.size() > 1 ? lf[1].toDouble() : 0;
        if (first)
            table.current() = s;
        else
            table.append(s);
        first = false;
    }
    const Segment &c = table.current();
    // Worked number: for "S1000@450" the crossings are lround(450 * 1000 / 500.0001) =
    // lround(899.99982) = 900. A silent last segment, or "S1000@0", gives 0.
    segmenter.setCrossings(c.silent ? 0 : qint16(std::lround(c.frequency * c.length / 500.0001)));
}
} // namespace

class TestClassifier : public QObject
{
    Q_OBJECT
private slots:
    // Makes the default locale C for every test, so trace numbers and setting texts use a decimal
    // point whatever the machine's locale is.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The rows expect no trailing zeros, at most fifteen significant digits, and the decimal
    // separator of the default locale.
    void traceNumbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "C"
                              << "0";
        QTest::newRow("trailing zeros dropped") << 450.0001 << "C"
                                                << "450.0001";
        QTest::newRow("fifteen digits") << 500.0001 * 32767 / 32766 << "C"
                                        << "500.015359723494";
        QTest::newRow("decimal comma") << 450.5 << "de_DE"
                                       << "450,5";
    }
    void traceNumbers()
    {
        QFETCH(double, value);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        // The default locale is restored before QCOMPARE. A failing QCOMPARE returns from the
        // function, so restoring after it could leave de_DE in place for the following tests.
        QLocale::setDefault(QLocale(locale));
        const QString got = traceNumber(value);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(got, text);
    }

    // periodic chooses ClassifyPeriodic or ClassifySegment; flags names the classifier flags to
    // set; words, messages and outcome are the host's reports joined, and answered, ended or
    // neither.
    void tables_data()
    {
        QTest::addColumn<bool>("periodic");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("messages");
        QTest::addColumn<QString>("outcome");

        // One segment is judged by its length alone.
        QTest::newRow("single ring-back tone") << true << "S1000@450"
                                               << ""
                                               << "Ring"
                                               << "Detect Ring Back"
                                               << "";
        // A lone busy-length tone ends the call with the message Busy, whereas the busy cadence
        // further down reports Detect Busy.
        QTest::newRow("single busy tone") << true << "S500@450"
                                          << ""
                                          << "Busy"
                                          << "Busy"
                                          << "ended";
        QTest::newRow("single in-band other length") << true << "S2000@450"
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "";
        QTest::newRow("single silence") << true << "Q1000"
                                        << ""
                                        << ""
                                        << ""
                                        << "";
        // This row and the next put the music threshold strictly above 3400: 3401 reports
        // ColorRing and 3400 does not.
        QTest::newRow("single long music") << true << "S3401@800"
                                           << ""
                                           << "ColorRing"
                                           << "Detect Color Ring"
                                           << "";
        QTest::newRow("single short music") << true << "S3400@800"
                                            << ""
                                            << ""
                                            << ""
                                            << "";
        // With voicePrompt already set, the same ring-back-length tone reports nothing.
        QTest::newRow("ring-back length after voice prompt flag") << true << "S1000@450"
                                                                  << "voicePrompt"
                                                                  << ""
                                                                  << ""
                                                                  << "";
        // setTable gives this segment 0 crossings, and the row expects it to be treated like the
        // silence row above.
        QTest::newRow("no crossings is silence") << true << "S1000@0"
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "";
        // Several segments.
        QTest::newRow("ring-back then pause") << true << "S1000@450 Q3000"
                                              << ""
                                              << "Ring"
                                              << "Detect Ring Back"
                                              << "";
        // Compare with the row above: once ringBack is set, the same table is not reported a
        // second time.
        QTest::newRow("ring-back already known") << true << "S1000@450 Q3000"
                                                 << "ringBack"
                                                 << ""
                                                 << ""
                                                 << "";
        QTest::newRow("busy cadence") << true << "S500@450 Q500 S500@450 Q500"
                                      << ""
                                      << "Busy"
                                      << "Detect Busy"
                                      << "ended";
        // The second tone is only 200 long and its pause 300, so no busy pair forms.
        QTest::newRow("busy pair broken by a tone") << true << "S500@450 Q300 S200@450 Q500"
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << "";
        // The short tones between them do not stop the two busy-length silences from counting as
        // busy.
        QTest::newRow("busy-length silences count") << true << "S200@450 Q500 S90@450 Q600 S90@450"
                                                    << ""
                                                    << "Busy"
                                                    << "Detect Busy"
                                                    << "ended";
        QTest::newRow("low-frequency talk") << true << "S200@35 Q300 S200@35 Q300"
                                            << ""
                                            << "VoicePrompt"
                                            << "VoicePrompt"
                                            << "ended";
        QTest::newRow("talk with voice prompt known") << true << "S200@35 Q300 S200@35 Q300"
                                                      << "voicePrompt"
                                                      << ""
                                                      << ""
                                                      << "";
        QTest::newRow("system announcement") << true << "S1500@200 Q500"
                                             << ""
                                             << "VoicePrompt"
                                             << "Detect System VoicePrompt"
                                             << "ended";
        // A single ClassifyPeriodic call can report two results, in table order.
        QTest::newRow("announcement then ring-back in one run") << true << "S300@200 Q500 S1000@450 Q500"
                                                                << ""
                                                                << "VoicePrompt; Ring"
                                                                << "Detect System VoicePrompt|Detect Ring Back"
                                                                << "ended";
        QTest::newRow("long music after a pause") << true << "S500@800 Q100 S3600@800"
                                                  << ""
                                                  << "ColorRing"
                                                  << "Detect Color Ring3600;;1200"
                                                  << "";

        // After a ring-back tone, once per new segment.
        QTest::newRow("still ringing") << false << "S1000@450 Q4000 S1000@450 Q40"
                                       << "ringBack"
                                       << ""
                                       << ""
                                       << "";
        // The rows from here on set progressKnown and call ClassifySegment, which judges the
        // table's newest segment.
        QTest::newRow("speech answers") << false << "S1000@450 Q4000 S400@150 Q40"
                                        << "ringBack"
                                        << "Connected"
                                        << ""
                                        << "answered";
        // The 400-long in-band tone after the speech removes the answer; the 300-long one in the
        // next row does not.
        QTest::newRow("speech undone by a long in-band tone") << false << "S1000@450 Q4000 S400@150 Q100 S400@450 Q40"
                                                              << "ringBack"
                                                              << ""
                                                              << ""
                                                              << "";
        QTest::newRow("speech kept by a short in-band tone") << false << "S1000@450 Q4000 S400@150 Q100 S300@450"
                                                             << "ringBack"
                                                             << "Connected"
                                                             << ""
                                                             << "answered";
        // This row and the next put the limit between 5200 and 5202: only the longer silence
        // answers.
        QTest::newRow("long silence answers") << false << "S1000@450 Q5202"
                                              << "ringBack"
                                              << "Connected"
                                              << ""
                                              << "answered";
        QTest::newRow("silence at the limit") << false << "S1000@450 Q5200"
                                              << "ringBack"
                                              << ""
                                              << ""
                                              << "";
        QTest::newRow("rejected after ringing") << false << "S1000@450 Q4000 S500@450 Q500 S500@450 Q40"
                                                << "ringBack"
                                                << "Rejected"
                                                << "Detect call rejected"
                                                << "ended";
        QTest::newRow("talk after colour ring") << false << "S4000@800 Q100 S300@150 Q100"
                                                << "colorRing"
                                                << "Connected"
                                                << ""
                                                << "answered";
        // Without flags, the broken pattern reports Unknown and then answers. With voicePrompt
        // set, as in the next row, the call ends without any report.
        QTest::newRow("broken pattern") << false << "S500@35 Q100 S500@35 Q100"
                                        << ""
                                        << "Unknown; Connected"
                                        << "Detect invalid signal"
                                        << "answered";
        QTest::newRow("broken pattern after voice prompt") << false << "S500@35 Q100 S500@35 Q100"
                                                           << "voicePrompt"
                                                           << ""
                                                           << ""
                                                           << "ended";
    }
    void tables()
    {
        QFETCH(bool, periodic);
        QFETCH(QString, table);
        QFETCH(QString, flags);
        QFETCH(QString, words);
        QFETCH(QString, messages);
        QFETCH(QString, outcome);
        Line line;
        line.startCall();
        setTable(line.detector.segmenter(), table);
        Classifier &c = line.detector.classifier();
        // The flags and progressKnown are set after setTable and right before classifying;
        // progressKnown is true only for non-periodic rows.
        c.ringBack = flags.contains(QLatin1String("ringBack"));
        c.colorRing = flags.contains(QLatin1String("colorRing"));
        c.voicePrompt = flags.contains(QLatin1String("voicePrompt"));
        c.progressKnown = !periodic;
        if (periodic)
            c.ClassifyPeriodic();
        else
            c.ClassifySegment();
        QCOMPARE(line.host.words.join(QLatin1String("; ")), words);
        QCOMPARE(line.host.messages.join(QLatin1Char('|')), messages);
        // answered is checked first, so a row where both answered and ended were set reads
        // "answered".
        const QString got = line.host.answered ? QStringLiteral("answered")
            : line.host.ended                  ? QStringLiteral("ended")
                                               : QString();
        QCOMPARE(got, outcome);
    }

    void periodicMakesCrossinglessSegmentsSilent()
    {
        Line line;
        line.startCall();
        // setTable takes the crossings from the last part, Q100, so they are 0.
        setTable(line.detector.segmenter(), QStringLiteral("S500@450 S300@0 Q100"));
        line.detector.classifier().ClassifyPeriodic();
        const SegmentTable &t = line.detector.table();
        // Segments are numbered from 1: at(1) is the 450 tone and stays signal, while at(2), the
        // zero-frequency signal, must become silent.
        QVERIFY(!t.at(1).silent);
        QVERIFY(t.at(2).silent);
    }

    // Whole calls, synthesized, fed block by block.
    void calls_data()
    {
        // scenario selects an audio pattern in calls(); result is the host's result; the two ms
        // columns bound the moment of the decision, and -1 means no decision is expected.
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("decidedFromMs");
        QTest::addColumn<int>("decidedToMs");
        // Two rings, then the callee speaks: answered 31 ms into the pause after the speech.
        QTest::newRow("ring then speech") << 0 << "Ring; Connected" << 10900 << 10940;
        // Each scenario starts with 500 ms of silence, so a decision between 4000 and 4100 ms
        // falls 3.5 to 3.6 s into the busy cadence.
        QTest::newRow("busy") << 1 << "Busy" << 4000 << 4100;
        QTest::newRow("network talk") << 2 << "VoicePrompt" << 4000 << 4100;
        QTest::newRow("ring then rejected") << 3 << "Ring; Rejected" << 6500 << 8100;
        QTest::newRow("colour ring then talk") << 4 << "ColorRing; Connected" << 5000 << 6000;
        QTest::newRow("ringing on") << 5 << "Ring" << -1 << -1;
    }
    void calls()
    {
        QFETCH(int, scenario);
        QFETCH(QString, result);
        QFETCH(int, decidedFromMs);
        QFETCH(int, decidedToMs);
        LineSynth audio;
        // Worked numbers for scenario 0: 500 ms of silence plus two 1000 + 4000 cadences ends at
        // 10500 ms, and the speech ends at 10900 ms.
        audio.silence(500);
        switch (scenario) {
        case 0:
            audio.cadence(450, 1000, 4000, 2).tone(150, 400).silence(600);
            break;
        case 1:
            audio.cadence(450, 500, 500, 8);
            break;
        case 2:
            audio.cadence(35, 200, 300, 10);
            break;
        case 3:
            audio.cadence(450, 1000, 4000, 1).cadence(450, 500, 500, 6);
            break;
        case 4:
            audio.tone(800, 5000).silence(100).tone(150, 300).silence(100).tone(150, 300).silence(200);
            break;
        case 5:
            audio.cadence(450, 1000, 4000, 6);
            break;
        }
        Line line;
        line.startCall();
        line.play(audio);
        QCOMPARE(line.host.result, result);
        if (decidedFromMs < 0) {
            QVERIFY(!line.host.answered && !line.host.ended);
        } else {
            // Dividing by 8 turns the sample index into milliseconds, e.g. sample 87440 gives
            // 10930 ms, inside the ring-then-speech window.
            const int ms = int(line.host.decidedAt / 8);
            QVERIFY2(ms >= decidedFromMs && ms <= decidedToMs, qPrintable(QString::number(ms)));
        }
    }

    // The same audio is cut into 8000-sample and 800-sample blocks. Only the result has to match;
    // the timing of the decision is not compared.
    void blockSizeDoesNotMatterForTheOutcome()
    {
        LineSynth audio;
        audio.silence(300).cadence(450, 1000, 4000, 2).tone(150, 400).silence(600);
        Line whole;
        whole.startCall();
        whole.play(audio);
        Line small;
        small.startCall();
        small.play(audio, 800);
        QCOMPARE(small.host.result, whole.host.result);
    }

    void gateCutsTheTableToOneSignal()
    {
        LineSynth audio;
        // A 30 ms burst, a 100 ms gap, then a 70 ms tone: once the gate has passed, only the
        // second tone remains in the table.
        audio.silence(500).tone(450, 30).silence(100).tone(450, 70);
        Line line;
        line.startCall();
        line.play(audio);
        QVERIFY(line.detector.gatePassed());
        const SegmentTable &t = line.detector.table();
        QCOMPARE(t.count(), 1);
        QVERIFY(!t.at(1).silent);
        // The recorded length is allowed to fall short of the full 70 ms tone by up to 10.
        QVERIFY(t.at(1).length >= 60 && t.at(1).length <= 70);
        QCOMPARE(t.at(1).frequency, 0.0); // the first segment keeps its own frequency
        QVERIFY(line.detector.classifyTicks() > 60);
        QVERIFY(line.detector.segmenter().crossings() > 0);
    }

    void periodicNeedsAWholeTickCount()
    {
        LineSynth audio;
        audio.silence(300).cadence(450, 1000, 4000, 3);
        Line line;
        // The value 3500.1 parses, so it is not reported as unreadable, yet with it three ring
        // cadences produce no result at all.
        line.settings[QStringLiteral("RingBackSilenceLowerDuration")] = QStringLiteral("3500.1");
        line.startCall();
        line.play(audio);
        QCOMPARE(line.host.result, QString());
        QVERIFY(line.detector.settings().unreadable().isEmpty());
    }

    void unreadableSettingsUseDefaultsAndAreReportedOnce()
    {
        LineSynth audio;
        audio.silence(300).cadence(450, 1000, 4000, 3);
        Line line;
        // One value that does not parse and one beyond the range of a qint16: both fall back to
        // their defaults.
        line.settings[QStringLiteral("RingBackSilenceLowerDuration")] = QStringLiteral("3.5 s");
        line.settings[QStringLiteral("SilenceSwing")] = QStringLiteral("70000");
        QStringList reported;
        line.detector.settings().onUnreadable = [&](const QString &key) { reported << key; };
        line.startCall();
        line.play(audio);
        QCOMPARE(line.detector.swingThreshold(), qint16(3500));
        QCOMPARE(line.host.result, QStringLiteral("Ring"));
        // The exact list proves each key is reported only once over startTask and every block,
        // with SilenceSwing first.
        QCOMPARE(reported, QStringList({"SilenceSwing", "RingBackSilenceLowerDuration"}));
        QCOMPARE(line.detector.settings().unreadable(), reported);
    }

    void swingThresholdRoundsHalfToEven_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("threshold");
        // Ties round to the even integer; surrounding blanks are ignored; negative values are
        // kept; empty text and 32768, one past the qint16 maximum, both give the default 3500.
        QTest::newRow("half down to even") << "3500.5" << 3500;
        QTest::newRow("half up to even") << "3501.5" << 3502;
        QTest::newRow("blanks") << " 200 " << 200;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("empty") << "" << 3500;
        QTest::newRow("too large") << "32768" << 3500;
    }
    void swingThresholdRoundsHalfToEven()
    {
        QFETCH(QString, text);
        QFETCH(int, threshold);
        Line line;
        line.settings[QStringLiteral("SilenceSwing")] = text;
        // startTask alone reads the settings; no call or audio is needed.
        line.detector.startTask();
        QCOMPARE(int(line.detector.swingThreshold()), threshold);
    }

    void blocksAreDroppedWhenNotListening()
    {
        LineSynth audio;
        audio.tone(450, 500);
        const QString text = LineSynth::blockText(audio.samples, 0, 4000);
        Line line;
        line.startCall();
        int reply = 5;
        // With the host not running, the handler returns without writing reply.
        line.host.running = false;
        line.detector.HandleAudioBlock(reply, text);
        QCOMPARE(reply, 5); // no task: the handler does not even answer the line
        line.host.running = true;
        // Running but already answered: the reply is set to 0, and the length 0 of at(1) shows
        // that no audio was segmented.
        line.host.answered = true;
        line.detector.HandleAudioBlock(reply, text);
        QCOMPARE(reply, 0);
        QCOMPARE(line.detector.table().at(1).length, qint16(0));
    }

    void blockArrivingDuringAnAnswerIsDropped()
    {
        LineSynth audio;
        audio.silence(300).cadence(450, 1000, 4000, 2).tone(150, 400).silence(600);
        Line line;
        int segmentsBefore = -1;
        int segmentsAfter = -1;
        // The hook feeds a block back into HandleAudioBlock from inside answerCall. An equal
        // segment count before and after shows the nested block was dropped.
        line.host.duringAnswer = [&] {
            segmentsBefore = line.detector.table().count();
            int reply = 1;
            line.detector.HandleAudioBlock(reply, LineSynth::blockText(audio.samples, 0, 8000));
            segmentsAfter = line.detector.table().count();
        };
        line.startCall();
        line.play(audio);
        QVERIFY(line.host.answered);
        // More than one segment shows the hook really ran, after a table had been built.
        QVERIFY(segmentsBefore > 1);
        QCOMPARE(segmentsAfter, segmentsBefore);
    }

    void traceKeepsOnePointPerHundredSamples()
    {
        Line line;
        line.startCall();
        std::vector<int> samples(8500);
        for (int i = 0; i < 8500; ++i)
            samples[size_t(i)] = i % 500 - 250;
        int reply = 0;
        const quint64 clears = line.detector.trace().clearCount();
        line.detector.HandleAudioBlock(reply, LineSynth::blockText(samples, 0, samples.size()));
        const SignalTrace &trace = line.detector.trace();
        // Exactly one clear for a single block.
        QCOMPARE(trace.clearCount(), clears + 1);
        // Although 8500 samples arrive, 80 points are kept, at x = 100, 200, … 8000. The point at
        // x 100 carries sample 99.
        QCOMPARE(trace.points().size(), 80);
        QCOMPARE(trace.points().first(), QPoint(100, 99 % 500 - 250));
        QCOMPARE(trace.points().last(), QPoint(8000, 7999 % 500 - 250));
        // Worked numbers for an 800 by 100 box: x 4000 maps to 800 and 2000 to 400; y 250 maps to
        // -100 and -250 to 100, so y is flipped and scaled.
        QCOMPARE(SignalTrace::toBox(QPoint(4000, 250), 800, 100), QPointF(800, -100));
        QCOMPARE(SignalTrace::toBox(QPoint(2000, -250), 800, 100), QPointF(400, 100));
    }

    void traceFileListsResultTableAndSettings()
    {
        Line line;
        line.settings[QStringLiteral("SilenceSwing")] = QStringLiteral("3500.0");
        line.detector.startTask();
        setTable(line.detector.segmenter(), QStringLiteral("Q500 S1000@450.0001 Q32766"));
        // The frequencies are overwritten after setTable. at(2) becomes 500.0001 * 900 / 1000 =
        // 450.00009, written with all its digits, and the silent at(3) gets a frequency that is
        // still written.
        line.detector.segmenter().table().at(2).frequency = 500.0001 * 900 / 1000;
        line.detector.segmenter().table().at(3).frequency = 450.0001;
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("5551234---261211-222705"));
        // WriteTraceFile adds ".txt" to the base path and returns whether the file was written.
        QVERIFY(line.detector.WriteTraceFile(base, QStringLiteral("Ring; Connected")));
        QFile file(base + QStringLiteral(".txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // After the result, the file holds the segment count, then one line per segment: index, F
        // and frequency, D and length, then True or False for silent, separated by "---". The
        // setting values follow under their group words.
        const QString expected
            = QStringLiteral("Ring; Connected\n3\n"
                             "1---F0---D500---True\n2---F450.00009---D1000---False\n3---F450.0001---D32766---True\n"
                             "busy\n400\n750\n200\n800\nRing\n850\n1200\n5200\nSignal\n3500.0\n3500\n300\n600\n");
        QCOMPARE(QString::fromUtf8(file.readAll()), expected);
        // A base inside a folder that does not exist makes the write fail and return false.
        QVERIFY(!line.detector.WriteTraceFile(dir.filePath(QStringLiteral("missing/x")), QString()));
    }
};

QTEST_GUILESS_MAIN(TestClassifier)
#include "tst_classifier.moc"
