#include "detection/classic/segmenter.h"
#include "support/linesynth.h"

#include <QTest>

namespace {
// Feeds samples the way a block does, without the classification triggers.
void run(Segmenter &seg, const std::vector<int> &samples)
{
    seg.startBlock();
    int previousAmplitude = 0;
    for (int v : samples) {
        const int amplitude = v == -32768 ? previousAmplitude : std::abs(v);
        previousAmplitude = amplitude;
        seg.feed(v, amplitude);
        seg.countSample();
    }
}

// "S1000@450 Q40": the table as signal (S) / silence (Q) lengths, with rounded frequencies.
QString describe(const SegmentTable &t)
{
    QStringList parts;
    for (int i = 1; i <= t.count(); ++i) {
        const Segment &s = t.at(i);
        parts << (s.silent ? QStringLiteral("Q%1").arg(s.length)
                           : QStringLiteral("S%1@%2").arg(s.length).arg(std::lround(s.frequency)));
    }
    return parts.join(QLatin1Char(' '));
}
} // namespace

class TestSegmenter : public QObject
{
    Q_OBJECT
private slots:
    void alternatingToneIsOneSegmentNear450Hz()
    {
        // Loud samples changing sign every 8.9 samples for one second.
        std::vector<int> samples;
        for (int i = 0; i < 8000; ++i)
            samples.push_back(int(i / 8.9) % 2 ? -8000 : 8000);
        samples.resize(samples.size() + 800, 0);
        Segmenter seg;
        run(seg, samples);
        const SegmentTable &t = seg.table();
        QCOMPARE(t.count(), 2);
        QVERIFY(!t.at(1).silent);
        QVERIFY(qAbs(t.at(1).length - 1000) <= 2);
        QVERIFY(qAbs(t.at(1).frequency - 450) < 2);
        QVERIFY(t.at(2).silent);
        QCOMPARE(t.at(2).frequency, 0.0);
    }

    void gapsAndBursts_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<QString>("expected");
        // A gap of up to 8 ms is part of the tone.
        QTest::newRow("8 ms gap absorbed") << 8 << "S608@443 Q98";
        // 12 ms splits the tone but keeps the crossings: the second part counts both.
        QTest::newRow("12 ms gap splits, crossings kept") << 12 << "S300@448 Q12 S300@898 Q98";
        QTest::newRow("18 ms gap resets crossings") << 18 << "S300@448 Q18 S300@450 Q98";
    }
    void gapsAndBursts()
    {
        QFETCH(int, gapMs);
        QFETCH(QString, expected);
        LineSynth line;
        line.tone(450, 300).silence(gapMs).tone(450, 300).silence(100);
        Segmenter seg;
        run(seg, line.samples);
        QCOMPARE(describe(seg.table()), expected);
    }

    void shortOrSlowBurstsJoinTheSilence_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("16 ms tone") << 0;
        QTest::newRow("100 ms without crossings") << 1;
    }
    void shortOrSlowBurstsJoinTheSilence()
    {
        QFETCH(int, kind);
        LineSynth line;
        line.silence(200);
        if (kind == 0)
            line.tone(450, 16);
        else
            line.samples.resize(line.samples.size() + 800, 12000);
        line.silence(200);
        Segmenter seg;
        run(seg, line.samples);
        QCOMPARE(seg.table().count(), 1);
        QVERIFY(seg.table().at(1).silent);
        QVERIFY(qAbs(seg.table().at(1).length - line.ms()) <= 2);
    }

    void quietTableOfOnlySilence()
    {
        Segmenter seg;
        seg.setSwingThreshold(3500);
        LineSynth line;
        line.silence(500, 3500); // at the threshold is still quiet
        run(seg, line.samples);
        QCOMPARE(describe(seg.table()), QStringLiteral("Q498"));
    }

    void lengthAndCrossingsSaturate()
    {
        // 40 s of tone: 36000 crossings and 40000 ms do not fit; both stop at their cap.
        LineSynth line;
        line.tone(450, 40000).silence(4);
        Segmenter seg;
        run(seg, line.samples);
        QCOMPARE(seg.table().at(1).length, qint16(32766));
        QCOMPARE(seg.table().at(1).frequency, 500.0001 * 32767 / 32766);
        QCOMPARE(seg.table().count(), 2);
    }

    void joiningSegmentsSaturates()
    {
        Segmenter seg;
        SegmentTable &t = seg.table();
        t.current() = Segment {450, 32760, false};
        t.append(Segment {0, 8, true});
        // One loud window: the short silence joins the long tone, capped, then grows by 2.
        std::vector<int> loud(17, 9000);
        run(seg, loud);
        QCOMPARE(t.count(), 1);
        QCOMPARE(t.at(1).length, qint16(32766));
        QCOMPARE(seg.lastClassifiedIndex(), 0);
    }

    void fullTableStaysAsItIs()
    {
        // Indexes are 16-bit: a full table takes no new segment but keeps analysing.
        Segmenter seg;
        SegmentTable &t = seg.table();
        while (t.append(Segment {450, 30, t.count() % 2 == 1})) {}
        QCOMPARE(t.count(), SegmentTable::kMaxSegments);
        LineSynth line;
        line.silence(100).tone(450, 100).silence(100);
        run(seg, line.samples);
        // The last tone has no room and turns the current signal into silence instead.
        QVERIFY(t.count() <= SegmentTable::kMaxSegments);
        QVERIFY(t.count() >= SegmentTable::kMaxSegments - 1);
        QVERIFY(t.current().length > 0);
    }

    void extremeSampleValues()
    {
        // -32768 has no 16-bit absolute value: the previous amplitude (quiet) stands in.
        Segmenter seg;
        std::vector<int> samples(17, 0);
        samples[5] = -32768;
        run(seg, samples);
        QCOMPARE(seg.table().at(1).silent, true);
        samples.assign(17, 0);
        samples[4] = 32767;
        samples[5] = -32768;
        Segmenter loud;
        run(loud, samples);
        QCOMPARE(loud.table().at(1).silent, false);
        QCOMPARE(loud.crossings(), qint16(1));
    }

    void windowsAreSixteenSamples()
    {
        Segmenter seg;
        // The first window closes on sample 17, then one closes every 16 samples.
        run(seg, std::vector<int>(16, 0));
        QCOMPARE(seg.table().at(1).length, qint16(0));
        run(seg, std::vector<int>(1, 0));
        QCOMPARE(seg.table().at(1).length, qint16(2));
        run(seg, std::vector<int>(15, 0));
        QCOMPARE(seg.table().at(1).length, qint16(2));
        run(seg, std::vector<int>(1, 0));
        QCOMPARE(seg.table().at(1).length, qint16(4));
    }
};

QTEST_GUILESS_MAIN(TestSegmenter)
#include "tst_segmenter.moc"
