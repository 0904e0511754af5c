/*
 * Runs both detectors over a small generated corpus and reports, for each of three detector and
 * plan runs, accuracy per plan, overall accuracy, false-answer rate and latency percentiles.
 * corpusScript finds the generator script, and benchCpd runs it into a temporary folder and reads
 * the labels. It then scores every clip with one CorpusEvaluation per run and asks that evaluation
 * for its figures.
 */
#include "bench.h"

#include "detection/replay/corpusevaluation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The corpus script, from the source tree the benchmark was built from.
QString corpusScript()
{
    // Searched in order: the variable, the folder above the binary, then the working directory;
    // the first that holds the script wins, and an empty string means none did.
    QStringList roots {qEnvironmentVariable("VORALIN_SOURCE_DIR"),
        QCoreApplication::applicationDirPath() + QStringLiteral("/.."), QDir::currentPath()};
    for (const QString &root : roots) {
        const QString path = QDir(root).filePath(QStringLiteral("scripts/make-corpus.sh"));
        // An unset variable gives an empty root, and QDir of an empty path resolves against the
        // working directory, so the empty check keeps it from matching there.
        if (!root.isEmpty() && QFileInfo::exists(path))
            return path;
    }
    return {};
}

// Both detectors on a fixed sample of the generated corpus (every plan, rotating scenarios and
// impairments): accuracy per plan, false answers and answer latency, so every change to
// detection shows its effect.
void benchCpd()
{
    QTemporaryDir dir;
    const QString script = corpusScript();
    QProcess make;
    make.start(QStringLiteral("bash"), {script, QStringLiteral("--small"), dir.path()});
    // The generator gets ten minutes; a missing script, a timeout or a non-zero exit all end with
    // the single cpd_corpus_missing figure.
    if (script.isEmpty() || !make.waitForFinished(600000) || make.exitCode() != 0) {
        report(
            QStringLiteral("cpd_corpus_missing"), 1, QStringLiteral("(needs scripts/make-corpus.sh, sox, espeak-ng)"));
        return;
    }
    QList<LabelledClip> clips;
    QString error;
    if (!CorpusEvaluation::readLabels(dir.path(), clips, &error))
        return;
    report(QStringLiteral("cpd_clips"), clips.size(), QStringLiteral("clips"));
    const QList<QPair<QString, QString>> runs = {{QStringLiteral("classic"), QString()},
        {QStringLiteral("adaptive"), QString()}, {QStringLiteral("adaptive"), QStringLiteral("auto")}};
    // Three runs, reported under the prefixes cpd_classic, cpd_adaptive and cpd_adaptive_auto.
    for (const auto &[detector, plan] : runs) {
        CorpusEvaluation e({detector, plan, {}, {}});
        QElapsedTimer timer;
        timer.start();
        for (const LabelledClip &clip : clips)
            e.evaluate(dir.path(), clip, &error);
        const qint64 elapsedNs = timer.nsecsElapsed();
        // Audio the detector listened to (up to its verdict) per second of one core, reading
        // and decoding the files included.
        if (detector == QLatin1String("adaptive") && plan == QLatin1String("auto")) {
            qint64 audioMs = 0;
            for (const CorpusEvaluation::Scored &s : e.scored())
                audioMs += s.verdict.decidedMs >= 0 ? s.verdict.decidedMs : s.verdict.lengthMs;
            // A clip without a verdict (decidedMs negative) counts its whole length; for example
            // 120,000 ms of audio in 4e9 ns gives 1.2e11 / 4e9 = 30 times real time, and a zero
            // elapsed time reports 0.
            report(QStringLiteral("cpd_adaptive_realtime_ratio"), elapsedNs ? audioMs * 1e6 / double(elapsedNs) : 0,
                QStringLiteral("x real time"));
        }
        const QString name
            = QStringLiteral("cpd_") + detector + (plan.isEmpty() ? QString() : QStringLiteral("_") + plan);
        QStringList plans;
        // Distinct plans in the order the clips first show them, each then reported through a
        // filter over the scored clips.
        for (const LabelledClip &clip : clips) {
            if (!plans.contains(clip.plan))
                plans << clip.plan;
        }
        for (const QString &p : plans) {
            const auto f = e.figures([&](const CorpusEvaluation::Scored &s) { return s.clip.plan == p; });
            report(name + QStringLiteral("_accuracy_") + p, f.accuracy(), QStringLiteral("fraction"));
        }
        const auto all = e.figures();
        report(name + QStringLiteral("_accuracy"), all.accuracy(), QStringLiteral("fraction"));
        report(name + QStringLiteral("_false_answer"), all.falseAnswerRate(), QStringLiteral("fraction"));
        report(name + QStringLiteral("_latency_median"), all.latencyPercentile(0.5), QStringLiteral("ms"));
        report(name + QStringLiteral("_latency_p90"), all.latencyPercentile(0.9), QStringLiteral("ms"));
    }
}

} // namespace

VORALIN_BENCHMARK("cpd", benchCpd);
