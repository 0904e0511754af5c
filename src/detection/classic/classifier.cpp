/*
 * Turns the segment table, numbered from 1, into flags and calls to the host. Segments are sorted
 * by frequency against the signal band and by length against the ring-back and busy ranges in the
 * settings. ClassifyPeriodic looks for ring-back, colour ring, busy or a voice prompt;
 * ClassifySegment, which does nothing once answered, chooses between answering, ending and
 * rejecting.
 */
#include "detection/classic/classifier.h"

#include "detection/detectorhost.h"

// A caller may feed another block from inside any call out (a new call can even be set up meanwhile),
// so after each one the settings are read afresh and the table is looked up again by index.

Classifier::Classifier(Segmenter &segmenter, DetectorSettings &settings)
    : m_segmenter(segmenter)
    , m_table(segmenter.table())
    , m_settings(settings)
{}

void Classifier::clearFlags()
{
    ringBack = colorRing = voicePrompt = busy = progressKnown = busyPending = false;
}

bool Classifier::inBand(const Segment &s)
{
    // Both bounds are strict: a segment exactly at SignalLowerFrequency is out of band.
    return setting(Key::SignalLowerFrequency) < s.frequency && s.frequency < setting(Key::SignalUpperFrequency);
}

bool Classifier::ringBackLength(const Segment &s)
{
    return setting(Key::RingBackSignalLowerDuration) < s.length && s.length < setting(Key::RingBackSignalUpperDuration);
}

bool Classifier::busyLength(const Segment &s)
{
    return setting(Key::BusySignalLowerDuration) < s.length && s.length < setting(Key::BusySignalUpperDuration);
}

const Segment &Classifier::examined() const
{
    // Needs two or more segments. Past two, the newest is passed over as incomplete: with five,
    // segment 4 is judged, or 3 when 4 is silent; with two, segment 2 unless it is silent.
    const int n = m_table.count();
    if (n == 2)
        return m_table.at(2).silent ? m_table.at(1) : m_table.at(2);
    return m_table.at(n - 1).silent ? m_table.at(n - 2) : m_table.at(n - 1);
}

void Classifier::ClassifyPeriodic()
{
    if (!callActive())
        return;
    m_segmenter.refreshCurrent();
    // Whatever shows no crossings at all is treated as silence from now on.
    for (int i = 1; i <= m_table.count(); ++i) {
        if (m_table.at(i).frequency == 0)
            m_table.at(i).silent = true;
    }
    if (m_table.count() == 1) {
        periodicSingle();
        return;
    }

    // Speech or music shows as runs of short low-frequency pieces between pauses; count the
    // pauses that follow such a run, restarting after every long in-band tone.
    int count = 0;
    int savedCount = 0;
    qint64 sum = 0;
    bool longTone = false;
    for (int i = 1; i <= m_table.count(); ++i) {
        const Segment &s = m_table.at(i);
        // A pause raises the count only after a run of 21 to 2999 ms of non-tone pieces, else the
        // count restarts at 1. Example: pause, 500 ms of pieces, pause gives 1 then 2, a voice
        // prompt.
        const int next = (sum > 20 && sum < 3000) ? count + 1 : 1;
        if (longSilence(s)) {
            count = next;
            sum = 0;
        } else if (inBand(s)) {
            // A long in-band tone parks the count; an out-of-band segment of 50 Hz or more after
            // it adds it back, so the tone does not erase the speech counted before it.
            if (s.length > setting(Key::BusySignalLowerDuration)) {
                savedCount = count;
                count = 0;
                sum = 0;
                longTone = true;
            }
        } else if (s.frequency >= 50) {
            if (longTone) {
                count += savedCount;
                savedCount = 0;
            }
            longTone = false;
        } else {
            // Pieces under 50 Hz, and zero-frequency ones too short to be a long silence, add to
            // the run.
            sum += s.length;
        }
    }

    if (count >= 2) {
        if (!voicePrompt) {
            voicePrompt = true;
            show(QStringLiteral("VoicePrompt"));
            append("VoicePrompt");
            endCall();
        }
        return;
    }
    if (count == 1)
        periodicVoicePromptScan();
    periodicExamine(longTone);
}

void Classifier::periodicSingle()
{
    const Segment s = m_table.at(1);
    if (s.silent)
        return;
    if (!inBand(s)) {
        // Out of band and longer than RingBackSilenceLowerDuration less 100 ms: colour ring-back.
        if (s.length > setting(Key::RingBackSilenceLowerDuration) - 100) {
            colorRing = true;
            progressKnown = true;
            append("ColorRing");
            show(QStringLiteral("Detect Color Ring"));
        }
        return;
    }
    // Ring is checked first, so a length in both ranges counts as ring, but never once busy or a
    // voice prompt was reported.
    if (ringBackLength(s) && !busy && !voicePrompt) {
        ringBack = true;
        progressKnown = true;
        show(QStringLiteral("Detect Ring Back"));
        append("Ring");
        return;
    }
    if (busyLength(s)) {
        show(QStringLiteral("Busy"));
        append("Busy");
        progressKnown = true;
        busy = true;
        endCall();
    }
}

void Classifier::periodicVoicePromptScan()
{
    // A network announcement: a long segment of low but audible frequency.
    for (int i = m_table.count(); i >= 1; --i) {
        // A call out below can feed another block and shrink the table, so the index is checked
        // again before each read.
        if (i > m_table.count())
            continue;
        const Segment s = m_table.at(i);
        if (s.frequency > 50 && s.frequency < setting(Key::SignalLowerFrequency) && s.length > 200 && !voicePrompt) {
            voicePrompt = true;
            show(QStringLiteral("Detect System VoicePrompt"));
            append("VoicePrompt");
            endCall();
        }
    }
}

void Classifier::periodicExamine(bool longTone)
{
    if (m_table.count() < 2)
        return;
    const Segment e = examined();
    if (inBand(e)) {
        // Ring-back also needs a long in-band tone in the walk ClassifyPeriodic just did, and is
        // reported once.
        if (ringBackLength(e) && longTone && !ringBack) {
            ringBack = true;
            progressKnown = true;
            show(QStringLiteral("Detect Ring Back"));
            append("Ring");
        } else if (busyPair()) {
            show(QStringLiteral("Detect Busy"));
            append("Busy");
            endCall();
        }
        return;
    }
    const Segment c = m_table.current();
    if (!c.silent && c.length > setting(Key::RingBackSignalUpperDuration)) {
        colorRing = true;
        progressKnown = true;
        show(QStringLiteral("Detect Color Ring") + QString::number(c.length) + QStringLiteral(";;")
            + m_settings.text(Key::RingBackSignalUpperDuration));
        append("ColorRing");
    }
}

bool Classifier::busyPair()
{
    // Walks back from the newest segment; segments of 50 Hz or less or 100 ms or less neither
    // count nor break the pair. busyPending is left true when only one was found.
    busyPending = false;
    for (int i = m_table.count(); i >= 1; --i) {
        const Segment &s = m_table.at(i);
        if (busyLength(s)) {
            if (busyPending)
                return true;
            busyPending = true;
        } else if (s.frequency > 50 && s.length > 100) {
            busyPending = false;
        }
    }
    return false;
}

void Classifier::ClassifySegment()
{
    if (!callActive() || callAnswered())
        return;
    busyPending = false;
    m_segmenter.refreshCurrent();

    int count = 0;
    qint64 sum = 0;
    qint64 total = 0;
    bool speech = false;
    const double lower = setting(Key::SignalLowerFrequency);
    const double upper = setting(Key::SignalUpperFrequency);
    for (int i = 1; i <= m_table.count(); ++i) {
        const Segment &s = m_table.at(i);
        if (longSilence(s)) {
            total += s.length;
            // A pause after more than 1999 ms of pieces restarts the count at 1; total sums the
            // pauses since the last in-band segment.
            count = sum > 1999 ? 1 : count + 1;
            sum = 0;
        } else if (inBand(s)) {
            count = 0;
            sum = 0;
            total = 0;
        } else {
            sum += s.length;
        }
        // After ring-back, an out-of-band segment over 200 ms above 50 Hz is speech; an in-band
        // segment of 301 ms or more cancels it.
        if (ringBack) {
            if (s.frequency < lower || s.frequency > upper) {
                if (s.length > 200 && s.frequency > 50)
                    speech = true;
            } else {
                speech = speech && s.length < 301;
            }
        }
    }

    if (speech && ringBack) {
        answer();
        return;
    }
    // Two counted pauses, or silence past RingBackSilenceUpperDuration, mean the ringing stopped;
    // an unrecognised pattern is reported as Unknown and still answered.
    if (count >= 2 || total > setting(Key::RingBackSilenceUpperDuration)) {
        if (ringBack || colorRing) {
            answer();
        } else if (voicePrompt) {
            endCall();
        } else {
            show(QStringLiteral("Detect invalid signal"));
            append("Unknown");
            answer();
        }
        return;
    }
    if (m_table.count() == 1)
        return;
    const Segment e = examined();
    if (!inBand(e) || ringBackLength(e))
        return; // still ringing, or nothing tone-like to judge
    if (busyPair()) {
        show(QStringLiteral("Detect call rejected"));
        append("Rejected");
        endCall();
    }
}

bool Classifier::callActive() const
{
    // Without a host the call is neither active nor answered, so both classifiers do nothing.
    return m_host && m_host->callActive();
}

bool Classifier::callAnswered() const
{
    return m_host && m_host->callAnswered();
}

void Classifier::show(const QString &text)
{
    if (m_host)
        m_host->showMsg(text);
    m_settings.invalidate();
}

void Classifier::append(const char *word)
{
    if (m_host)
        m_host->appendResult(QString::fromLatin1(word));
    m_settings.invalidate();
}

void Classifier::answer()
{
    if (m_host)
        m_host->answerCall();
    m_settings.invalidate();
}

void Classifier::endCall()
{
    if (m_host)
        m_host->endCall(true);
    m_settings.invalidate();
}
