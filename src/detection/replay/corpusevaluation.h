#pragma once

#include "detection/replay/recordingclassifier.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One line of a corpus's labels.tsv: file, tone plan, scenario, expected outcome, events, and
// which part of the corpus it belongs to ("tune" or "held-out"; empty in older corpora).
struct LabelledClip
{
    QString file;
    QString plan;
    QString scenario;
    // answered_person, answered_machine, no_answer, crbt_no_answer, busy, congestion, rejected, network_prompt
    QString expected;
    QString events;       // "ring:0-12.5;answer:12.5;speech:12.8-13.4;greeting:..;beep:.."
    double speechAt = -1; // seconds: the answering person's first word, -1 when none
    QString split;
    double wordsEndAt = -1;    // seconds: the end of the person's first words, -1 when not labelled
    double greetingEndAt = -1; // a machine's greeting ends here
    double beepEndAt = -1;     // and its beep, -1 when it gives none

    // The impairment, from the file name's last part ("cn-busy-snr20.wav" -> "snr20").
    QString impairment() const;
};

struct EvaluationOptions
{
    QString detector = QStringLiteral("classic"); // or "adaptive"
    QString plan;                                 // empty: each clip's own plan; a plan name or "auto" for all clips
    QString split;                                // empty: every clip; else only the clips of that split
    // classic: [Config] values (read from a settings file by the caller) that replace the
    // plan preset, by key name
    QMap<QString, QString> classicOverrides;
    OnMachine onMachine = OnMachine::Off; // on: persons and machines are scored as well
};

// Scores the detectors on a labelled corpus: reads the clips, replays each, and adds up the
// confusion matrix, recall, accuracy per plan, false answers and answer latency.
class CorpusEvaluation
{
public:
    struct Scored
    {
        LabelledClip clip;
        ReplayVerdict verdict;
        QString word; // "Connected", "Busy", "Rejected", "VoicePrompt" or "none"
    };

    // Reads dir/labels.tsv; false with error set when it cannot.
    static bool readLabels(const QString &dir, QList<LabelledClip> &clips, QString *error);
    // The word the scorer reads out of a result text, and the one each outcome should give.
    static QString outcomeWord(const QString &result);
    static QString expectedWord(const QString &expected);

    explicit CorpusEvaluation(EvaluationOptions options)
        : m_options(std::move(options))
    {}

    // Whether the clip belongs to the part of the corpus being scored.
    bool wanted(const LabelledClip &clip) const;
    // Replays one clip; false with error set when its audio cannot be read.
    bool evaluate(const QString &dir, const LabelledClip &clip, QString *error);
    void add(const LabelledClip &clip, const ReplayVerdict &verdict);
    const QList<Scored> &scored() const { return m_scored; }

    // Figures over what was added so far; a filter keeps only some clips.
    struct Figures
    {
        int clips = 0;
        int correct = 0;
        int neverAnswered = 0;
        int falseAnswers = 0;
        int music = 0;
        int musicFalseAnswers = 0;
        QList<qint64> latencies; // ms, sorted
        int persons = 0;
        int personsAsMachines = 0;
        int machines = 0;
        int machinesAsPersons = 0;
        // ms from the end of a person's first words, of a beep, or of a beep-less greeting to the
        // message's start; sorted
        QList<qint64> personStarts;
        QList<qint64> beepStarts;
        QList<qint64> greetingStarts;
        static qint64 percentile(const QList<qint64> &sorted, double p);
        double accuracy() const { return clips ? double(correct) / clips : 0; }
        double falseAnswerRate() const { return neverAnswered ? double(falseAnswers) / neverAnswered : 0; }
        qint64 latencyPercentile(double p) const;
    };
    Figures figures(const std::function<bool(const Scored &)> &filter = {}) const;

    // The printed report; its last line is machine-readable.
    QString report() const;

    // The settings the classic detector uses for a clip of that plan.
    DetectorSettings::Lookup classicSettings(const QString &plan) const;
    QString planFor(const LabelledClip &clip) const;

private:
    EvaluationOptions m_options;
    QList<Scored> m_scored;
};
