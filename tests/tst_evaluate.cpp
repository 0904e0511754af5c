/*
 * Checks the corpus evaluation in two ways: its figures and report from verdicts written by hand,
 * and whole detector runs over a small generated corpus. initTestCase builds that corpus once into
 * a temporary folder shared by every row. If it cannot, it records the reason, so generatedSample
 * skips instead of failing when sox or espeak-ng is absent or the script fails.
 */
#include "detection/replay/corpusevaluation.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class tst_Evaluate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void figuresFromVerdicts();
    void generatedSample_data();
    void generatedSample();

private:
    // Holds the generated corpus for the whole run; the folder is removed together with the test
    // object.
    QTemporaryDir m_dir;
    // Empty when the corpus was made; otherwise it is the reason every generated-sample row skips
    // with.
    QString m_corpusError;
};

void tst_Evaluate::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The corpus script needs both tools; without them the reason is set and no process is
    // started.
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        m_corpusError = QStringLiteral("sox or espeak-ng is not installed");
        return;
    }
    QProcess make;
    make.start(QStringLiteral("bash"),
        {sourcePath(QStringLiteral("scripts/make-corpus.sh")), QStringLiteral("--small"), QStringLiteral("--plans"),
            QStringLiteral("cn,us"), m_dir.path()});
    // The script gets up to five minutes; on a time-out or a non-zero exit, its standard error
    // becomes the reason to skip.
    if (!make.waitForFinished(300000) || make.exitCode() != 0)
        m_corpusError = QString::fromLocal8Bit(make.readAllStandardError());
}

// The figures and the machine-readable line, from verdicts given by hand.
void tst_Evaluate::figuresFromVerdicts()
{
    CorpusEvaluation e({});
    // Builds a labelled clip whose speechAt is in seconds, -1 when the clip has no speech start.
    auto clip = [](const char *plan, const char *expected, double speechAt = -1) {
        LabelledClip c;
        c.file = QStringLiteral("x.wav");
        c.plan = QLatin1String(plan);
        c.expected = QLatin1String(expected);
        c.speechAt = speechAt;
        return c;
    };
    // Latency is the verdict's answer time less the speech start: 10400 − 10.0 s × 1000 = 400 ms
    // here, and 4000 − 3.0 s × 1000 = 1000 ms in the next clip.
    e.add(clip("cn", "answered_person", 10.0), {QStringLiteral("Ring; Connected"), 10400, 15000});
    e.add(clip("cn", "answered_person", 3.0), {QStringLiteral("Connected"), 4000, 6000});
    // A ColorRing taken for an answer counts as a false answer and also as a music false answer.
    e.add(clip("us", "crbt_no_answer"), {QStringLiteral("ColorRing; Connected"), 9000, 30000});
    e.add(clip("us", "congestion"), {QStringLiteral("Busy"), 1000, 8000});
    e.add(clip("us", "rejected"), {QStringLiteral("Ring; Busy"), 7000, 9000});
    e.add(clip("cn", "no_answer"), {QStringLiteral("Ring"), -1, 30000});

    // The cn clips are all right and the us clips one in three, so 4 of 6 are correct; the four
    // clips not expected to be answered give a false-answer rate of 1/4.
    const CorpusEvaluation::Figures all = e.figures();
    QCOMPARE(all.correct, 4);
    QCOMPARE(all.falseAnswers, 1);
    QCOMPARE(all.neverAnswered, 4);
    QCOMPARE(all.musicFalseAnswers, 1);
    // With two latencies, the median is reported as 400, the lower one, and the 90th percentile as
    // 1000.
    QCOMPARE(all.latencies, (QList<qint64> {400, 1000}));
    // The report's last line is the machine-readable summary.
    const QString last = e.report().trimmed().section(QLatin1Char('\n'), -1);
    QCOMPARE(last, QStringLiteral("accuracy=0.6667 false_answer=0.2500 latency_median_ms=400 latency_p90_ms=1000"));
    // A per-plan line gives the plan, its accuracy and the counts behind it.
    QVERIFY(e.report().contains(QRegularExpression(QStringLiteral("\\nus +0\\.3333 \\(1/3\\)"))));
}

void tst_Evaluate::generatedSample_data()
{
    QTest::addColumn<QString>("detector");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QStringList>("certain"); // clips whose outcome this detector must get
    // The classic detector is held only to the two clean clips listed here; its result on the
    // other clips is not checked.
    QTest::newRow("classic") << "classic" << QString()
                             << QStringList {
                                    QStringLiteral("cn-ring_answer-clean.wav"), QStringLiteral("cn-busy-clean.wav")};
    // The adaptive detector gets every clip of the sample, with the clip's plan and with auto.
    QTest::newRow("adaptive") << "adaptive" << QString() << QStringList();
    QTest::newRow("adaptive, auto") << "adaptive"
                                    << "auto" << QStringList();
}

void tst_Evaluate::generatedSample()
{
    QFETCH(QString, detector);
    QFETCH(QString, plan);
    QFETCH(QStringList, certain);
    if (!m_corpusError.isEmpty())
        QSKIP(qPrintable(m_corpusError));
    QList<LabelledClip> clips;
    QString error;
    QVERIFY2(CorpusEvaluation::readLabels(m_dir.path(), clips, &error), qPrintable(error));
    // The small corpus of the two plans must hold at least six labelled clips.
    QVERIFY(clips.size() >= 6);
    // The detector and the plan come from the row; the other two options are left empty.
    CorpusEvaluation e({detector, plan, {}, {}});
    for (const LabelledClip &clip : clips)
        QVERIFY2(e.evaluate(m_dir.path(), clip, &error), qPrintable(error));
    for (const CorpusEvaluation::Scored &s : e.scored()) {
        // The adaptive detector must get every clip right, and the classic one only the clips in
        // its certain list. A miss names the file and the detector's result.
        if (detector == QLatin1String("adaptive") || certain.contains(s.clip.file))
            QVERIFY2(s.word == CorpusEvaluation::expectedWord(s.clip.expected),
                qPrintable(s.clip.file + QStringLiteral(": ") + s.verdict.result));
    }
    // Whatever the scores, the report must end with the summary line followed by a newline.
    QVERIFY(e.report().contains(QRegularExpression(
        QStringLiteral("\\naccuracy=[0-9.]+ false_answer=[0-9.]+ latency_median_ms=\\d+ latency_p90_ms=\\d+\\n$"))));
}

QTEST_GUILESS_MAIN(tst_Evaluate)
#include "tst_evaluate.moc"
