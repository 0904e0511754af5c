/*
 * Scores a detector against a labelled corpus folder. It checks the options, reads the clips
 * listed in the folder's labels.tsv, and evaluates each clip the chosen split wants. A clip that
 * fails is reported and counted while the rest still run. With --list, one line per scored clip
 * comes before the report. The exit code is 2 for bad usage, 1 if the labels cannot be read or any
 * clip failed.
 */
#include "app/cli/clicommands.h"

#include "config/detectionsection.h"
#include "detection/detectionchoice.h"
#include "detection/replay/corpusevaluation.h"
#include "detection/toneplans.h"

int runEvaluate(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    if (args.positional.size() != 1) {
        err << "evaluate needs one corpus folder holding labels.tsv\n";
        return 2;
    }
    EvaluationOptions options;
    // Unlike classify, an absent --detector means classic rather than the live choice; an absent
    // --plan stays empty.
    options.detector = args.value(QStringLiteral("--detector"), QString::fromLatin1(DetectionChoice::classic));
    options.plan = args.value(QStringLiteral("--plan"));
    options.split = args.value(QStringLiteral("--split"));
    // An empty --split passes this check; a given one must be tune or held-out.
    if (!options.split.isEmpty() && options.split != QLatin1String("tune")
        && options.split != QLatin1String("held-out")) {
        err << "--split is tune or held-out\n";
        return 2;
    }
    // A fresh choice is used here only to turn --on-machine into a machine action; when the option
    // is empty, onMachine stays empty.
    DetectionChoice choice;
    choice.detector = options.detector;
    choice.onMachine = args.value(QStringLiteral("--on-machine"));
    if (!choice.onMachine.isEmpty() && !OnMachineSetting::parse(choice.onMachine, nullptr)) {
        err << "--on-machine is message, hangup, person or off\n";
        return 2;
    }
    options.onMachine = choice.machineAction();
    // Classic overrides are set only when --settings names a file.
    if (const QString settingsFile = args.value(QStringLiteral("--settings")); !settingsFile.isEmpty())
        options.classicOverrides = readClassicDetectorValues(settingsFile);
    // An empty plan is accepted; only a plan that was given must be a known name.
    if (!DetectionChoice::isDetectorName(options.detector)
        || (!options.plan.isEmpty() && !DetectionChoice::isPlanName(options.plan))) {
        err << "--detector is classic or adaptive; --plan one of " << TonePlans::names().join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    const QString dir = args.positional.first();
    QList<LabelledClip> clips;
    QString error;
    if (!CorpusEvaluation::readLabels(dir, clips, &error)) {
        err << error << "\n";
        return 1;
    }
    CorpusEvaluation evaluation(options);
    int failures = 0;
    for (const LabelledClip &clip : clips) {
        // wanted is tested first, so clips outside the split are never evaluated and never count
        // as failures.
        if (evaluation.wanted(clip) && !evaluation.evaluate(dir, clip, &error)) {
            err << error << "\n";
            ++failures;
        }
    }
    // Each listed line holds file, expected label, result, decidedMs and the message start, or "-"
    // when there is none; a blank line follows before the report.
    if (args.flag(QStringLiteral("--list"))) {
        for (const CorpusEvaluation::Scored &s : evaluation.scored())
            out << s.clip.file << '\t' << s.clip.expected << '\t' << s.verdict.result << '\t' << s.verdict.decidedMs
                << '\t' << (s.verdict.messageMs >= 0 ? QString::number(s.verdict.messageMs) : QStringLiteral("-"))
                << '\n';
        out << '\n';
    }
    out << evaluation.report();
    out.flush();
    return failures ? 1 : 0;
}
