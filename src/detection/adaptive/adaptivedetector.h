#pragma once

#include "detection/adaptive/adaptiveframes.h"
#include "detection/adaptive/cadencematcher.h"
#include "detection/signaltrace.h"
#include "detection/zeroholes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class DetectorHost;

// Sound that is neither a plan tone nor the line's noise, from its first to its last active
// frame: what it takes to tell music (held notes, steady frequency content) from speech.
struct SoundStats
{
    int startMs = 0;
    int lastMs = 0;           // end of its last active frame
    int frames = 0;           // active frames
    int activeFrames = 0;     // of those, frames clearly above the noise floor, not only held over it
    int tonal = 0;            // frames whose energy sits in one narrow band
    int narrow = 0;           // frames mostly in one narrow band, steady or not
    int steady = 0;           // frames whose frequency content is nearly the previous one's
    double similarity = 0;    // sum over the frames
    double peakDb = -100;     // loudest frame
    double floorDb = -100;    // the line's floor when it started
    double sumDb = 0;         // band level of its frames, added up
    double sumDb2 = 0;        // and squared
    double envelopeDb = -100; // a peak follower of the band level
    int dips = 0;             // frames well below what came just before: the gaps between syllables
    double levelSpreadDb() const;
    // Its level held as evenly as music's, long enough to tell: no syllables in it.
    bool evenLevel() const;
    int spanFrames = 0; // every frame since it started, quiet ones included
    // Colour ring-back opens on its music, whatever is spoken over it later; an announcement
    // opens on its voice, which moves on within a syllable or two. Judged once, over the opening.
    bool openedOnMusic = false;
    bool openingJudged = false;
    void judgeOpening();
    double dipShare() const { return spanFrames ? double(dips) / spanFrames : 0; }
    int lengthMs() const { return lastMs - startMs; }
    double steadyShare() const { return frames ? double(steady) / frames : 0; }
    double meanSimilarity() const { return frames ? similarity / frames : 0; }
    // Music holds its notes, so most of its frames repeat the frequency content before them.
    bool musicLike() const;
    // Speech by its shape: shownMs of sound whose frequency content moves from frame to frame.
    bool voiceLike(int shownMs) const;
};

// A call-progress detector that listens the way a person does: it finds the narrow-band tone on
// the line itself (one, two or modulated, anywhere between 300 and 1000 Hz) against a noise
// floor that follows the line, matches the rhythm and frequency of its bursts against the
// table of tone plans (the chosen plan first) and, where none fits, against the shape of the
// cadence alone, tells music from speech, and takes the answer as a
// change away from what it recognised before (ring-back, music, the quiet line). It makes the
// same calls on its host as the classic detector: the same words, status texts, answers and
// hang-ups.
class AdaptiveDetector
{
public:
    explicit AdaptiveDetector(DetectorHost *host = nullptr);

    void setHost(DetectorHost *host) { m_host = host; }
    // A plan name of the table, or "auto" for every plan alike; unknown names mean the default
    // plan. A chosen plan is only asked first: every plan of the table is asked after it.
    void setPlan(const QString &name);
    QString plan() const { return m_planName; }

    // After ring-back, a greeting of any length is the callee's answer (a person, or a machine for
    // the classifier that listens on) unless shown an announcement: on while that classifier
    // listens, on lines whose answer the detector hears.
    void setGreetingAnswers(bool on) { m_greetingAnswers = on; }
    // Where the greeting that made the detector answer began, in ms since the line came up; the
    // answer itself when no greeting did.
    int answerGreetingMs() const { return m_answerGreetingMs; }

    void resetForCall();
    void resetForConnected();
    // One block "v,v,v,...": only values between two commas count, at most 8000.
    // samples, when not empty, are what the text reads as, so the text is not read again.
    void HandleAudioBlock(int &reply, const QString &text, std::span<const int16_t> samples = {});
    // The same analysis on samples at hand (tests, tools); stops once the call is decided.
    void feed(const int16_t *samples, size_t count);

    bool WriteTraceFile(const QString &baseName, const QString &result) const;

    // Samples analysed since the line came up, to the end of the frame being judged.
    qint64 samplesSeen() const { return m_judgedSamples; }
    int sampleNumber() const { return m_sampleNumber; }
    const SignalTrace &trace() const { return m_trace; }
    // What was recognised and measured, one line each, for the trace file.
    const QStringList &notes() const { return m_notes; }

private:
    enum class State { Listening, Ringing, Music, Decided };

    bool callLive() const;
    bool sample(int value);
    bool inHole(qint64 endSample) const;
    void judgeHeldFrames();
    void onFrame(const LineFrame &frame);
    void trackTone(const LineFrame &frame, bool isTone);
    void watchFilledLine(const LineFrame &frame);
    void dropSound();
    void burstEnded();
    bool ringInPause();
    int ringStoppedAfterMs() const;
    void trackInformationTone(const LineFrame &frame, bool isSit);
    void trackSound(const LineFrame &frame, bool isSound, bool isTone);
    void soundEnded();
    void soundGoingOn();
    bool addTalk(int lengthMs);
    bool voiceOnQuietLine() const;
    bool talkAfterMusic() const;
    bool voiceOnceMusicStopped() const;
    bool soundAmongTones() const;
    void checkQuiet();
    void recognised(const QString &word, const QString &status);
    void answer(const QString &why, int greetingMs = -1);
    bool greetingAfterRing() const;
    void hangUp(const QString &word, const QString &status);
    void note(const QString &text);

    DetectorHost *m_host = nullptr;
    bool m_greetingAnswers = false;
    int m_answerGreetingMs = -1;
    QString m_planName;
    FrameAnalyzer m_frames;
    ZeroHoles m_zeroHoles;
    // Frames measured while a hole may be opening, judged once that is known: up to the 80 ms
    // a jitter buffer fills and the frame either side.
    struct HeldFrame
    {
        LineFrame frame;
        qint64 endSample = 0;
    };
    std::vector<HeldFrame> m_heldFrames;
    CadenceMatcher m_cadence;     // the chosen plan, or with auto every plan
    CadenceMatcher m_wideCadence; // every plan, when one was chosen
    SignalTrace m_trace;
    QStringList m_notes;

    State m_state = State::Listening;
    bool m_ringHeard = false;
    double m_ringHz = 0;      // the ring-back's pitch, once it was recognised
    double m_lastBurstHz = 0; // the last tone burst's pitch and length
    int m_lastBurstMs = 0;
    int m_soundsHeard = 0; // sounds long enough to be a voice, since the line came up
    int m_lastCountedSoundMs = -1;
    bool m_musicHeard = false;
    bool m_blockBusy = false;
    qint64 m_samples = 0;
    qint64 m_judgedSamples = 0;
    int m_sampleNumber = 0;
    int m_nowMs = 0; // end of the frame being judged

    int m_toneRun = 0;
    int m_toneRunFirstMs = 0; // the end of the run's first frame
    int m_gapRun = 0;
    bool m_inBurst = false;
    int m_burstStartMs = 0;
    int m_lastToneMs = -100000;
    bool m_longSoundHeard = false; // a sound longer than any greeting

    double m_toneHzSum = 0; // the burst's frames, for its frequency
    double m_toneLevelSumDb = 0; // and for its level
    double m_lastBurstLevelDb = -100;
    double m_pauseLevelSumDb = 0; // the line since the last burst's tail, for its level
    int m_pauseFrames = 0;
    int m_toneFrames = 0;
    int m_dualFrames = 0;
    double m_burstLowHz = 0; // the burst's frequency, lowest and highest frame
    double m_burstHighHz = 0;
    int m_toneBeforeBurstMs = -100000;
    int m_humTakenAwayMs = -100000; // where the line's mains hum was taken away
    bool m_burstInVoice = false; // the burst began inside a sound that had gone on for a while
    double m_prevToneHz = 0; // the frequency of the last frame that was narrow-band, 0 if not
    double m_prevTonalHz = 0;
    bool m_tonalFrame = false;

    int m_sitFrames = 0;
    std::array<int, 3> m_sitCounts {};
    int m_lastSitMs = -100000;
    int m_sitHeardMs = -1; // an information tone heard on its own, no voice over it

    bool m_inSound = false;
    SoundStats m_sound;
    int m_soundPieceStartMs = 0; // where the sound went on after its last pause, joined to it
    int m_lastSoundMs = -100000;
    int m_greetingDueMs = -1; // a greeting heard on a noisy line, answered after a longer pause
    int m_joinUntilMs = -1;   // on a noisy line, a sound starting before this continues the last
    int m_talkMs = 0;         // recent talk, its pieces added up
    int m_talkEndMs = -100000;
    int m_talkBeforeMs = 0; // the talk before the latest piece
    int m_talkPieceStartMs = -100000;
    int m_talkStartMs = 0;                  // the first piece of the talk
    int m_musicAtMs = 0;                    // when music was recognised
    int m_musicSoundStartMs = -1;           // the sound in which music was recognised
    int m_musicSoundMs = -100000;           // and its length, once it ended
    double m_musicLevelDb = 100;            // the music's mean level in the voice band
    double m_musicHeldShare = 0;            // and the share of its frames that held their spectrum
    int m_lastMusicLevelMs = -100000;       // last frame near that level
    int m_lastHeldMs = -100000;             // last frame above the noise, voice or not
    int m_quietBeforeMs = 0;                // quiet before the current sound
    int m_musicLevelBeforeMs = -100000;     // last frame near the music's level, before this frame
    int m_musicGoneBeforeMs = 0;            // time without the music's level before the current sound
    // The line's floor while nothing is recognised, from its first second on: one that falls far
    // below anything it held was never its quiet, but a sound that filled the line.
    int m_fillFromMs = -1;
    double m_fillLowestDb = 100;
    int m_fillFrames = 0;
    int m_fillNarrowFrames = 0;
    bool m_lastSoundHeldNotes = false;      // the last sound that ended held its spectrum as music does
    bool m_heldNotesBefore = false;         // and so did the one before the current sound
    bool m_lastSoundMusic = false;          // the last sound that ended was music by its shape
    bool m_musicBefore = false;             // and the current one began a breath after it
    int m_musicLevelBeforePrevMs = -100000; // last frame near the music's level, before the one before
    int m_runQuietBeforeMs = 0;             // quiet before the latest run of tone frames began
    int m_runMusicGoneMs = 0;               // and time without the music's level before it
    bool m_openedOnBurst = false;           // the current sound began where a short tone burst ended
    int m_toneBeforeVoiceMs = -100000;      // the end of the last tone played before the current sound
    int m_vowelEndMs = -100000;             // the end of the last short burst a sound opened on: a vowel
    int m_toneBeforeVowelMs = -100000;      // the last tone played before that vowel
    int m_voiceStartMs = 0;                 // where the current sound began, that burst included
    int m_voiceQuietBeforeMs = 0;           // quiet before it
    int m_zerosUntilMs = -1;                // the exact zeros the line came up on lasted until here
    bool m_lineHeard = false;               // anything but those zeros
    bool m_withTheMedia = false;            // the sound going on began as they ended, early
    int m_voiceMusicGoneMs = 0;             // time without the music's level before it
};
