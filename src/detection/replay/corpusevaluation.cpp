/*
 * Scores labelled recordings against the call detector: readLabels() reads one clip per line of a
 * directory's labels.tsv, and evaluate() decodes each clip, replays it through the classic or
 * adaptive detector with the chosen tone plan and adds the result to m_scored. figures() folds any
 * subset of m_scored into counts, rates and sorted timing lists. report() builds a confusion
 * table, per-outcome recall, accuracy by plan, impairment and scenario, false answers, latency and
 * message-start timings from those figures. It ends with a single key=value summary line.
 */
#include "detection/replay/corpusevaluation.h"

#include "audio/waveaudio.h"
#include "detection/toneplans.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

// Row order of the confusion table and of the recall list; a clip whose expected outcome is not
// listed here is never shown in either.
const QStringList outcomes = {QStringLiteral("answered_person"), QStringLiteral("no_answer"),
    QStringLiteral("answered_machine"), QStringLiteral("crbt_no_answer"), QStringLiteral("busy"),
    QStringLiteral("congestion"), QStringLiteral("rejected"), QStringLiteral("network_prompt")};
// Columns of the confusion table; the set with Machine is used only when OnMachine is not Off.
const QStringList words = {QStringLiteral("Connected"), QStringLiteral("Busy"), QStringLiteral("Rejected"),
    QStringLiteral("VoicePrompt"), QStringLiteral("none")};
const QStringList wordsWithMachine = {QStringLiteral("Connected"), QStringLiteral("Machine"), QStringLiteral("Busy"),
    QStringLiteral("Rejected"), QStringLiteral("VoicePrompt"), QStringLiteral("none")};

// "name:start-end" of an event: its end in seconds, -1 when the clip has none.
double eventEnd(const QString &event, const char *name)
{
    // For "speech:1.2-3.4" the prefix is "speech:", the rest "1.2-3.4", and section 1 gives 3.4;
    // an event of another name, or one with no dash, gives -1.
    const QString prefix = QLatin1String(name) + QLatin1Char(':');
    if (!event.startsWith(prefix) || !event.contains(QLatin1Char('-')))
        return -1;
    return event.mid(prefix.size()).section(QLatin1Char('-'), 1, 1).toDouble();
}

QString fraction(double value)
{
    // Four decimals, so 0.5 prints as "0.5000".
    return QString::number(value, 'f', 4);
}

} // namespace

QString LabelledClip::impairment() const
{
    // The impairment is what follows the last dash of the file's base name: "call7-gsm.wav" gives
    // "gsm", a name with no dash gives an empty string.
    const QString base = QFileInfo(file).completeBaseName();
    const int dash = base.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? QString() : base.mid(dash + 1);
}

bool CorpusEvaluation::readLabels(const QString &dir, QList<LabelledClip> &clips, QString *error)
{
    QFile file(QDir(dir).filePath(QStringLiteral("labels.tsv")));
    // Any failure stops the whole read and returns false; clips appended before it stay in the
    // list.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    QTextStream in(&file);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        // Blank lines are skipped but still counted, so the line number in an error matches the
        // file.
        if (line.trimmed().isEmpty())
            continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        // File, plan, scenario and outcome are required; events and split may be missing, and
        // QStringList::value() then gives an empty string.
        if (f.size() < 4) {
            if (error)
                *error
                    = QStringLiteral("labels.tsv line %1: expected file, plan, scenario, outcome, events").arg(lineNo);
            return false;
        }
        LabelledClip clip {f[0], f[1], f[2], f[3], f.value(4), -1, f.value(5).trimmed()};
        for (const QString &event : clip.events.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // Only the first speech event sets where the callee began to speak; its start is the
            // text between "speech:" and the dash.
            if (event.startsWith(QLatin1String("speech:")) && clip.speechAt < 0)
                clip.speechAt = event.mid(7).section(QLatin1Char('-'), 0, 0).toDouble();
            // Since eventEnd() gives -1 for other events, this keeps the end of the first speech
            // event: the person's first words.
            if (clip.wordsEndAt < 0)
                clip.wordsEndAt = eventEnd(event, "speech");
            // Greeting and beep keep the latest end among their events, so a repeated greeting
            // ends where its last play ended.
            clip.greetingEndAt = std::max(clip.greetingEndAt, eventEnd(event, "greeting"));
            clip.beepEndAt = std::max(clip.beepEndAt, eventEnd(event, "beep"));
        }
        clips.append(clip);
    }
    return true;
}

QString CorpusEvaluation::outcomeWord(const QString &result)
{
    // Checked before the other words, so a result holding "Machine" alongside "Connected" counts
    // as a machine.
    if (result.contains(QLatin1String("Machine")))
        return QStringLiteral("Machine");
    for (const QString &word : {QStringLiteral("Connected"), QStringLiteral("Rejected"), QStringLiteral("Busy"),
             QStringLiteral("VoicePrompt")}) {
        if (result.contains(word))
            return word;
    }
    return QStringLiteral("none");
}

QString CorpusEvaluation::expectedWord(const QString &expected)
{
    if (expected == QLatin1String("answered_person"))
        return QStringLiteral("Connected");
    if (expected == QLatin1String("answered_machine"))
        return QStringLiteral("Machine");
    if (expected == QLatin1String("busy") || expected == QLatin1String("congestion"))
        return QStringLiteral("Busy");
    if (expected == QLatin1String("rejected"))
        return QStringLiteral("Rejected");
    if (expected == QLatin1String("network_prompt"))
        return QStringLiteral("VoicePrompt");
    // no_answer and crbt_no_answer, and any label not listed, expect no answer at all.
    return QStringLiteral("none");
}

QString CorpusEvaluation::planFor(const LabelledClip &clip) const
{
    // A plan given in the options applies to every clip; otherwise a clip's own plan is used,
    // lowercased, when TonePlans knows it, and the auto plan otherwise.
    if (!m_options.plan.isEmpty())
        return m_options.plan;
    return TonePlans::find(clip.plan) ? clip.plan.toLower() : QString::fromLatin1(TonePlans::autoName);
}

DetectorSettings::Lookup CorpusEvaluation::classicSettings(const QString &plan) const
{
    // Later inserts replace earlier ones: defaults for every key, then the plan's classic preset,
    // then the options' overrides.
    QMap<QString, QString> values;
    for (int k = 0; k < DetectorSettings::KeyCount; ++k) {
        const auto key = DetectorSettings::Key(k);
        values.insert(DetectorSettings::keyName(key), QString::number(DetectorSettings::defaultValue(key)));
    }
    if (const TonePlan *p = TonePlans::find(plan); p && p->hasClassicPreset()) {
        // The preset's twelve values are stored by position, so this order must match
        // classicPreset's.
        static const char *order[12] = {"BusySignalLowerDuration", "BusySignalUpperDuration",
            "BusySilenceLowerDuration", "BusySilenceUpperDuration", "RingBackSilenceLowerDuration",
            "RingBackSilenceUpperDuration", "RingBackSignalLowerDuration", "RingBackSignalUpperDuration",
            "SilenceSwing", "SignalLowerFrequency", "SignalUpperFrequency", "WaitTime"};
        for (int i = 0; i < 12; ++i)
            values.insert(QLatin1String(order[i]), p->classicPreset[size_t(i)]);
    }
    for (auto it = m_options.classicOverrides.cbegin(); it != m_options.classicOverrides.cend(); ++it)
        values.insert(it.key(), it.value());
    // The lambda holds its own copy of the map; a key that is not in it gives an empty string.
    return [values](const QString &key) { return values.value(key); };
}

bool CorpusEvaluation::wanted(const LabelledClip &clip) const
{
    // With no split chosen, every clip is wanted.
    return m_options.split.isEmpty() || clip.split == m_options.split;
}

bool CorpusEvaluation::evaluate(const QString &dir, const LabelledClip &clip, QString *error)
{
    const WaveAudio::Decoded audio = WaveAudio::readAsLineAudio(QDir(dir).filePath(clip.file));
    if (!audio.error.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(clip.file, audio.error);
        return false;
    }
    ReplaySetup setup;
    setup.adaptive = m_options.detector == QLatin1String("adaptive");
    setup.plan = planFor(clip);
    setup.onMachine = m_options.onMachine;
    // Classic settings are only built for the classic detector; the adaptive one works from the
    // plan alone.
    if (!setup.adaptive)
        setup.settings = classicSettings(setup.plan);
    add(clip, replayRecording(audio.samples, setup));
    return true;
}

void CorpusEvaluation::add(const LabelledClip &clip, const ReplayVerdict &verdict)
{
    m_scored.append({clip, verdict, outcomeWord(verdict.result)});
}

qint64 CorpusEvaluation::Figures::percentile(const QList<qint64> &sorted, double p)
{
    if (sorted.isEmpty())
        return 0;
    // Nearest rank: with 10 latencies and p = 0.9, ceil(9) - 1 = 8 picks the ninth; p = 0 would
    // give -1 and is clamped to the first.
    const int index = std::clamp(int(std::ceil(p * sorted.size())) - 1, 0, int(sorted.size()) - 1);
    return sorted[index];
}

qint64 CorpusEvaluation::Figures::latencyPercentile(double p) const
{
    return percentile(latencies, p);
}

CorpusEvaluation::Figures CorpusEvaluation::figures(const std::function<bool(const Scored &)> &filter) const
{
    Figures f;
    for (const Scored &s : m_scored) {
        // An empty filter takes every scored clip.
        if (filter && !filter(s))
            continue;
        ++f.clips;
        if (s.word == expectedWord(s.clip.expected))
            ++f.correct;
        // A Machine result counts as an answer too, so on a no-answer clip it is a false answer.
        const bool answered = s.word == QLatin1String("Connected") || s.word == QLatin1String("Machine");
        const bool person = s.clip.expected == QLatin1String("answered_person");
        const bool machine = s.clip.expected == QLatin1String("answered_machine");
        f.persons += person;
        f.personsAsMachines += person && s.word == QLatin1String("Machine");
        f.machines += machine;
        f.machinesAsPersons += machine && s.word == QLatin1String("Connected");
        // Message-start offsets are the verdict's message time less the labelled end in ms: the
        // person's first words, the beep, or the greeting end when the clip has no beep.
        if (s.verdict.messageMs >= 0) {
            if (person && s.word == QLatin1String("Connected") && s.clip.wordsEndAt >= 0)
                f.personStarts.append(s.verdict.messageMs - qint64(s.clip.wordsEndAt * 1000));
            if (machine && s.word == QLatin1String("Machine") && s.clip.beepEndAt >= 0)
                f.beepStarts.append(s.verdict.messageMs - qint64(s.clip.beepEndAt * 1000));
            if (machine && s.word == QLatin1String("Machine") && s.clip.beepEndAt < 0 && s.clip.greetingEndAt >= 0)
                f.greetingStarts.append(s.verdict.messageMs - qint64(s.clip.greetingEndAt * 1000));
        }
        // Every outcome but a person or a machine means nobody answered, so any answer there is
        // false.
        if (!person && !machine) {
            ++f.neverAnswered;
            f.falseAnswers += answered;
        }
        if (s.clip.expected == QLatin1String("crbt_no_answer")) {
            ++f.music;
            f.musicFalseAnswers += answered;
        }
        // Latency runs from the labelled start of speech to the decision, floored at 0 for
        // decisions made before it. It also covers a person taken for a machine.
        if (answered && person && s.clip.speechAt >= 0 && s.verdict.decidedMs >= 0)
            f.latencies.append(std::max<qint64>(0, s.verdict.decidedMs - qint64(s.clip.speechAt * 1000)));
    }
    // Sorted here because percentile() takes sorted lists and report() reads the last entry as the
    // maximum.
    std::sort(f.latencies.begin(), f.latencies.end());
    std::sort(f.personStarts.begin(), f.personStarts.end());
    std::sort(f.beepStarts.begin(), f.beepStarts.end());
    std::sort(f.greetingStarts.begin(), f.greetingStarts.end());
    return f;
}

QString CorpusEvaluation::report() const
{
    const bool machines = m_options.onMachine != OnMachine::Off;
    const QStringList &words = machines ? wordsWithMachine : ::words;
    QString text;
    QTextStream out(&text);
    out << "detector " << m_options.detector << ", plan "
        << (m_options.plan.isEmpty() ? QStringLiteral("per clip") : m_options.plan) << ", "
        << (m_options.split.isEmpty() ? QString() : QStringLiteral("split ") + m_options.split + QStringLiteral(", "))
        << m_scored.size() << " clips\n\nconfusion (expected outcome x result)\n";
    // Negative field widths pad on the right, so labels sit left in 16 columns while the counts
    // sit right in 12.
    out << QStringLiteral("%1").arg(QString(), -16);
    for (const QString &w : words)
        out << QStringLiteral("%1").arg(w, 12);
    out << '\n';
    for (const QString &expected : outcomes) {
        QMap<QString, int> row;
        int total = 0;
        for (const Scored &s : m_scored) {
            if (s.clip.expected == expected) {
                ++row[s.word];
                ++total;
            }
        }
        // Outcomes with no clips get no row.
        if (!total)
            continue;
        out << QStringLiteral("%1").arg(expected, -16);
        for (const QString &w : words)
            out << QStringLiteral("%1").arg(row.value(w), 12);
        out << '\n';
    }
    out << "\nrecall\n";
    for (const QString &expected : outcomes) {
        const Figures f = figures([&](const Scored &s) { return s.clip.expected == expected; });
        if (f.clips)
            out << QStringLiteral("%1 %2 (%3/%4)\n")
                       .arg(expected, -16)
                       .arg(fraction(f.accuracy()))
                       .arg(f.correct)
                       .arg(f.clips);
    }
    out << "\naccuracy by plan\n";
    // Plans appear in the order first met, by the label's own plan, not the plan planFor() chose.
    QStringList plans;
    for (const Scored &s : m_scored) {
        if (!plans.contains(s.clip.plan))
            plans << s.clip.plan;
    }
    for (const QString &plan : plans) {
        const Figures f = figures([&](const Scored &s) { return s.clip.plan == plan; });
        out << QStringLiteral("%1 %2 (%3/%4)\n").arg(plan, -16).arg(fraction(f.accuracy())).arg(f.correct).arg(f.clips);
    }
    const auto byGroup = [&](const char *title, const std::function<QString(const Scored &)> &group) {
        out << '\n' << title << '\n';
        QStringList groups;
        for (const Scored &s : m_scored) {
            if (!groups.contains(group(s)))
                groups << group(s);
        }
        // Groups are listed alphabetically; clips without an impairment form a group with an empty
        // name.
        groups.sort();
        for (const QString &g : groups) {
            const Figures f = figures([&](const Scored &s) { return group(s) == g; });
            out << QStringLiteral("%1 %2 (%3/%4), false answers %5\n")
                       .arg(g, -16)
                       .arg(fraction(f.accuracy()))
                       .arg(f.correct)
                       .arg(f.clips)
                       .arg(f.falseAnswers);
        }
    };
    byGroup("accuracy by impairment", [](const Scored &s) { return s.clip.impairment(); });
    byGroup("accuracy by scenario", [](const Scored &s) { return s.clip.scenario; });
    const Figures all = figures();
    out << "\nfalse answers " << fraction(all.falseAnswerRate()) << " (" << all.falseAnswers << '/' << all.neverAnswered
        << "), on music ring-back " << fraction(all.music ? double(all.musicFalseAnswers) / all.music : 0) << " ("
        << all.musicFalseAnswers << '/' << all.music << ")\n";
    out << "answer latency ms: median " << all.latencyPercentile(0.5) << ", p90 " << all.latencyPercentile(0.9)
        << ", max " << (all.latencies.isEmpty() ? 0 : all.latencies.last()) << " (" << all.latencies.size()
        << " answers)\n";
    // An empty denominator gives 0 rather than a division by zero.
    const auto rate = [](int part, int whole) { return fraction(whole ? double(part) / whole : 0); };
    const auto starts = [&](const char *what, const QList<qint64> &sorted) {
        out << "message start after " << what << " ms: median " << Figures::percentile(sorted, 0.5) << ", p95 "
            << Figures::percentile(sorted, 0.95) << ", max " << (sorted.isEmpty() ? 0 : sorted.last()) << " ("
            << sorted.size() << " calls)\n";
    };
    if (machines) {
        out << "\nperson or machine (on a machine: " << OnMachineSetting::name(m_options.onMachine) << ")\n";
        out << "persons taken for machines " << rate(all.personsAsMachines, all.persons) << " ("
            << all.personsAsMachines << '/' << all.persons << "), machines taken for persons "
            << rate(all.machinesAsPersons, all.machines) << " (" << all.machinesAsPersons << '/' << all.machines
            << ")\n";
        starts("a person's first words", all.personStarts);
        starts("the beep", all.beepStarts);
        starts("a greeting without beep", all.greetingStarts);
    }
    // The closing key=value line repeats the headline figures on one line; the machine figures are
    // added only when machines are classified.
    out << "accuracy=" << fraction(all.accuracy()) << " false_answer=" << fraction(all.falseAnswerRate())
        << " latency_median_ms=" << all.latencyPercentile(0.5) << " latency_p90_ms=" << all.latencyPercentile(0.9);
    if (machines)
        out << " person_as_machine=" << rate(all.personsAsMachines, all.persons)
            << " machine_as_person=" << rate(all.machinesAsPersons, all.machines)
            << " person_start_median_ms=" << Figures::percentile(all.personStarts, 0.5)
            << " beep_start_median_ms=" << Figures::percentile(all.beepStarts, 0.5);
    out << '\n';
    return text;
}
