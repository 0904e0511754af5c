/*
 * Exercises the text form of an audio block, in which samples are written between commas. The
 * first tests check `readAudioBlock` against fixed cases and a slow reference rule on random text,
 * check `writeAudioBlock` against every 16-bit value, and check the 8000-sample cap. The last two
 * drive the classic `Detector` and the `AdaptiveDetector`: one checks that handing over samples
 * with the text changes nothing, and one fuzzes the classic detector with junk settings and input
 * while checking its sample count and segment table.
 */
#include "audio/audioblock.h"
#include "detection/adaptive/adaptivedetector.h"
#include "detection/classic/detector.h"
#include "detection/detectorhost.h"
#include "lines/simulated/farendgenerator.h"
#include "support/linesynth.h"

#include <QRandomGenerator>

#include <QTest>
#include <algorithm>

class TestAudioBlock : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs an input text with the samples the reader must return; only fields strictly
    // between the first and last comma are read.
    void fields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint16>>("samples");
        using L = QList<qint16>;
        QTest::newRow("empty") << "" << L {};
        QTest::newRow("no comma") << "1234" << L {};
        QTest::newRow("single comma") << "12,34" << L {};
        QTest::newRow("outside the commas is ignored") << "5,100,-200,300" << L {100, -200};
        QTest::newRow("range ends") << ",32767,-32768,0," << L {32767, -32768, 0};
        QTest::newRow("blanks and plus") << ", 12 ,\t-3\r\n,+7," << L {12, -3, 7};
        QTest::newRow("leading zeros") << ",000000000000012," << L {12};
        // A field that does not convert repeats the previous sample (0 at the start).
        QTest::newRow("empty field") << ",,5,,7," << L {0, 5, 5, 7};
        // 32768 is one above the `qint16` maximum and -32769 one below its minimum, so both repeat
        // the previous 9, as does the 20-digit field.
        QTest::newRow("too large") << ",9,32768,-32769,99999999999999999999," << L {9, 9, 9, 9};
        // Each field has something besides one optional sign and ASCII digits, or has no digits
        // after the sign, so every one repeats 4.
        QTest::newRow("not integers") << ",4,1.5,0x10,1e3,- 2,1 2,--1,+," << L {4, 4, 4, 4, 4, 4, 4, 4};
        // Only ASCII 0 to 9 count as digits, so the wide and other-script digits repeat 3.
        QTest::newRow("letters and wide digits") << ",3,abc,\uFF11\uFF12,\u0663," << L {3, 3, 3, 3};
        // The length 9 also takes the literal's terminating NUL, which lands after the last comma
        // and is ignored; the first field holds control bytes, so it yields the starting 0.
        QTest::newRow("binary") << QString::fromLatin1(",\x01\x02,8,\xff,", 9) << L {0, 8, 8};
        // The explicit length keeps the embedded NUL, so the field "1\0" is not all digits and
        // yields the starting 0.
        QTest::newRow("NUL inside") << QString::fromLatin1(",1\0,2,", 6) << L {0, 2};
    }
    void fields()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint16>, samples);
        QCOMPARE(readAudioBlock(text), samples);
    }

    // Every line writes its blocks through one table of all 16-bit values: each must come out
    // in its plain decimal form and read back as itself.
    void writerWritesEveryValue()
    {
        // Builds all 65,536 values and, alongside, the text the writer must produce: a leading
        // comma, then each value in `QString::number` form followed by a comma.
        std::vector<int16_t> all;
        QString plain = QStringLiteral(",");
        for (int v = -32768; v <= 32767; ++v) {
            all.push_back(int16_t(v));
            plain += QString::number(v) + QLatin1Char(',');
        }
        const QString text = writeAudioBlock(all);
        QCOMPARE(text, plain);
        // Passing the count lets all 65,536 samples come back; without it the reader stops at
        // 8000, as the next test shows.
        QCOMPARE(readAudioBlock(text, int(all.size())), QList<qint16>(all.begin(), all.end()));
        // An empty vector still yields one comma, which reads back as no samples.
        QCOMPARE(writeAudioBlock({}), QStringLiteral(","));
    }

    void atMost8000PerBlock()
    {
        QString text = QStringLiteral(",");
        // 100,000 fields; the reader must keep only the first 8000, so the last kept is field
        // 7999, and 7999 % 3000 is 1999.
        for (int i = 0; i < 100000; ++i)
            text += QString::number(i % 3000) + QLatin1Char(',');
        const QList<qint16> samples = readAudioBlock(text);
        QCOMPARE(samples.size(), 8000);
        QCOMPARE(samples.last(), qint16(7999 % 3000));
    }

    // The reader takes a quick way through plain fields and a careful one through the rest;
    // both must agree with the rule itself, written here the slow, obvious way.
    void readerFollowsTheRuleOnRandomText()
    {
        // Reference reader: it splits on commas, trims ASCII blanks, strips one sign, accepts only
        // ASCII digits, and repeats the previous sample otherwise.
        const auto byTheRule = [](const QString &text) {
            QList<qint16> samples;
            const QStringList fields = text.split(QLatin1Char(','));
            int previous = 0;
            // Starting at 1 and stopping before the last piece skips text before the first comma
            // and after the last one.
            for (qsizetype i = 1; i + 1 < fields.size() && samples.size() < 8000; ++i) {
                QString field = fields[i];
                while (!field.isEmpty() && QStringLiteral(" \t\r\n").contains(field.front()))
                    field.remove(0, 1);
                while (!field.isEmpty() && QStringLiteral(" \t\r\n").contains(field.back()))
                    field.chop(1);
                const bool negative = field.startsWith(QLatin1Char('-'));
                if (negative || field.startsWith(QLatin1Char('+')))
                    field.remove(0, 1);
                const bool digitsOnly = !field.isEmpty() && std::all_of(field.begin(), field.end(), [](QChar c) {
                    return c.unicode() >= u'0' && c.unicode() <= u'9';
                });
                if (digitsOnly) {
                    // Fields longer than 12 digits are set to 1 << 20, which is out of range, so
                    // `toLongLong` never meets a 20-digit number; zero-padded fields such as
                    // "0000001" still parse to 1.
                    const qlonglong magnitude = field.size() > 12 ? 1 << 20 : field.toLongLong();
                    // The negative bound is one larger, so "-32768" is accepted while "32768"
                    // repeats the previous sample.
                    if (magnitude <= (negative ? 32768 : 32767))
                        previous = int(negative ? -magnitude : magnitude);
                }
                samples.append(qint16(previous));
            }
            return samples;
        };
        // A fixed seed makes the same 2000 texts come up on every run, so a failure can be
        // repeated.
        QRandomGenerator rng(1212);
        const char *pieces[] = {",", ",", ",", "-", "+", " ", "0", "7", "12", "345", "6789", "32767", "32768", "-32768",
            "99999", "123456", "x", "\r\n", "0000001"};
        for (int round = 0; round < 2000; ++round) {
            QString text;
            const int n = rng.bounded(60);
            for (int i = 0; i < n; ++i)
                text += QString::fromLatin1(pieces[rng.bounded(int(std::size(pieces)))]);
            QCOMPARE(readAudioBlock(text), byTheRule(text));
        }
    }

    // A line that has the samples at hand hands them over with the text; both detectors must
    // then do exactly what reading the text would have made them do, to the sample.
    void samplesHandedOverActAsTheTextReadBack()
    {
        // Ten far-end numbers give ten different streams of audio.
        for (int digit = 0; digit <= 9; ++digit) {
            const FarEndGenerator farEnd(QStringLiteral("55500") + QString::number(digit));
            // Both sides are built the same way, each with its own hosts, so what each detector
            // reports can be compared side by side.
            struct Side
            {
                StandaloneDetectorHost host;
                Detector classic {[](const QString &) { return QString(); }, &host};
                StandaloneDetectorHost adaptiveHost;
                AdaptiveDetector adaptive {&adaptiveHost};
            } byText, bySamples;
            // Both sides get the same start and reset sequence, so the only difference is how the
            // samples arrive.
            for (Side *side : {&byText, &bySamples}) {
                side->classic.startTask();
                side->classic.resetForCall();
                side->classic.resetForConnected();
                side->adaptive.resetForCall();
                side->adaptive.resetForConnected();
            }
            for (qint64 block = 0; block < 30; ++block) {
                // Thirty consecutive 8000-sample blocks, each starting where the previous one
                // ended.
                const std::vector<int16_t> samples = farEnd.samples(block * 8000, 8000);
                const QString text = writeAudioBlock(samples);
                int reply = 0;
                byText.classic.HandleAudioBlock(reply, text);
                bySamples.classic.HandleAudioBlock(reply, text, samples);
                byText.adaptive.HandleAudioBlock(reply, text);
                bySamples.adaptive.HandleAudioBlock(reply, text, samples);
                // Comparing after every block catches a divergence at the block where it starts,
                // not only at the end.
                QCOMPARE(bySamples.classic.sampleNumber(), byText.classic.sampleNumber());
                QCOMPARE(bySamples.classic.trace().points(), byText.classic.trace().points());
                QCOMPARE(bySamples.classic.table().count(), byText.classic.table().count());
            }
            QCOMPARE(bySamples.host.words, byText.host.words);
            QCOMPARE(bySamples.host.messages, byText.host.messages);
            QCOMPARE(bySamples.host.answered, byText.host.answered);
            QCOMPARE(bySamples.host.ended, byText.host.ended);
            QCOMPARE(bySamples.adaptiveHost.words, byText.adaptiveHost.words);
            QCOMPARE(bySamples.adaptiveHost.messages, byText.adaptiveHost.messages);
            // Guards against a pass in which neither side recognised any words.
            QVERIFY(!byText.host.words.isEmpty());
        }
    }

    // Random junk and random valid audio through the whole detector: it must never crash, never
    // read more than 8000 samples a block and keep a well-formed table.
    void fuzzDetector()
    {
        // A fixed seed keeps the fuzz input reproducible.
        QRandomGenerator rng(20261212);
        StandaloneDetectorHost host;
        QHash<QString, QString> values;
        Detector detector([&](const QString &key) { return values.value(key); }, &host);
        // Settings values that are empty, non-numeric, huge, negative, zero or NaN, together with
        // a few plausible values.
        const QStringList junkSettings = {"", "abc", "1e308", "-5", "0", "nan", "3500", "60", "0.125", "99999999"};
        const char *pieces[] = {",", ",,", "-", "+", "99999999999", "32768", "-32768", "12", "0", " ", "\x01", "\xff",
            "abc", "1.5", "\r\n", "-1", "4000", "-4000", "e"};
        for (int round = 0; round < 400; ++round) {
            // Every 20 rounds, each settings key gets a random value, the task and call restart,
            // and the host is replaced with a fresh one.
            if (round % 20 == 0) {
                for (int k = 0; k < DetectorSettings::KeyCount; ++k)
                    values[DetectorSettings::keyName(DetectorSettings::Key(k))]
                        = junkSettings[rng.bounded(int(junkSettings.size()))];
                detector.startTask();
                detector.resetForCall();
                host = StandaloneDetectorHost();
            }
            QString text;
            // Kind 0 joins up to 20,000 junk pieces, kind 1 writes a random tone followed by
            // silence, and kind 2 fills up to 100,000 random UTF-16 code units, which can include
            // lone surrogates.
            const int kind = rng.bounded(3);
            if (kind == 0) {
                const int n = rng.bounded(20000);
                for (int i = 0; i < n; ++i)
                    text += QString::fromLatin1(pieces[rng.bounded(int(std::size(pieces)))]);
            } else if (kind == 1) {
                LineSynth line;
                line.tone(rng.bounded(20, 1000), rng.bounded(1, 1500), rng.bounded(0, 32767))
                    .silence(rng.bounded(0, 1500));
                text = LineSynth::blockText(line.samples, 0, line.samples.size());
            } else {
                const int n = rng.bounded(100000);
                text.resize(n);
                for (int i = 0; i < n; ++i)
                    text[i] = QChar(char16_t(rng.bounded(0x10000)));
            }
            // A start value of 7 makes the comparison with 0 prove that `HandleAudioBlock` wrote
            // the reply.
            int reply = 7;
            detector.HandleAudioBlock(reply, text);
            QCOMPARE(reply, 0);
            QVERIFY(!detector.blockBusy());
            QVERIFY(detector.sampleNumber() <= 8001);
            const SegmentTable &t = detector.table();
            // Segments are indexed from 1 to `count()`, and at least one must exist.
            QVERIFY(t.count() >= 1);
            for (int i = 1; i <= t.count(); ++i)
                QVERIFY(t.at(i).length >= 0 && t.at(i).length <= Segment::kMaxLength);
            // When the host is inactive or reports an answer, the host flags are set back and
            // `resetForConnected` runs, so the next block is handled as a connected call again.
            if (!host.active || host.answered)
                host.active = true, host.answered = false, detector.resetForConnected();
        }
    }
};

QTEST_GUILESS_MAIN(TestAudioBlock)
#include "tst_audioblock.moc"
