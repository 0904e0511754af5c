#pragma once

#include "detection/classic/segmenter.h"
#include "detection/detectorsettings.h"

class DetectorHost;

// Decides from the segment table what the far end is doing. ClassifyPeriodic runs at fixed
// intervals until a ring-back or colour ring-back tone is recognised; ClassifySegment then runs
// once per new segment and answers when the ringing pattern ends. Outcomes go to the host.
class Classifier
{
public:
    Classifier(Segmenter &segmenter, DetectorSettings &settings);
    void setHost(DetectorHost *host) { m_host = host; }

    // The per-call flags, all cleared when a call is prepared.
    void clearFlags();

    void ClassifyPeriodic();
    void ClassifySegment();

    bool ringBack = false;
    bool colorRing = false;
    bool voicePrompt = false;
    bool busy = false;
    bool progressKnown = false;
    bool busyPending = false;

private:
    using Key = DetectorSettings::Key;
    double setting(Key key) { return m_settings.number(key); }
    bool inBand(const Segment &s);
    bool ringBackLength(const Segment &s);
    bool busyLength(const Segment &s);
    static bool longSilence(const Segment &s) { return s.frequency == 0 && s.length > 8; }
    // The segment judged as the last complete one (table of two or more segments).
    const Segment &examined() const;

    void periodicSingle();
    void periodicVoicePromptScan();
    void periodicExamine(bool longTone);
    // Two segments of busy length with nothing tone-like between them; true when found.
    bool busyPair();

    bool callActive() const;
    bool callAnswered() const;
    void show(const QString &text);
    void append(const char *word);
    void answer();
    void endCall();

    Segmenter &m_segmenter;
    SegmentTable &m_table;
    DetectorSettings &m_settings;
    DetectorHost *m_host = nullptr;
};
