#pragma once

#include "detection/binnoise.h"
#include "detection/digitalsilence.h"
#include "detection/hissarrival.h"
#include "detection/humfilter.h"
#include "detection/mainshum.h"
#include "detection/zeroholes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// What to do once an answering machine took the call: [Detection] OnMachine in config.ini.
enum class OnMachine { Off, Message, HangUp, Person };

namespace OnMachineSetting {
// "off", "message", "hangup", "person"; anything else is no setting.
bool parse(const QString &text, OnMachine *out);
QString name(OnMachine value);
// Unset, the classifier listens with the adaptive detector and stays off with the classic one,
// whose behaviour stays as it always was.
OnMachine defaultFor(bool adaptiveDetector);
} // namespace OnMachineSetting

// Tells a person from an answering machine in the first seconds after the answer, and says
// when the message should start.
//
// A person says a few words ("Hello?", a name, a question) and then waits for a reply: the
// message starts as soon as the pause shows it. A machine speaks a long greeting with only
// short breaths in it, and most end with a beep, a steady single tone of 400-2100 Hz: the
// message starts right after the beep, or after the greeting and 1.5 s of silence when none
// comes. When the audio says neither clearly, the callee is a person. A greeting that starts
// over as it began is a recording played on a loop: an announcement, not an answer.
//
// It is fed every sample from the moment the line came up (line audio, 8 kHz), so it knows the
// line's noise before anyone speaks; start() says where the callee's audio begins.
class MachineDetector
{
public:
    enum class Verdict { Undecided, Person, Machine, Announcement };

    // The line takes this long to settle between the recording's end and the message's start.
    static constexpr int messageSettleMs = 100;

    void reset();
    void feed(std::span<const int16_t> samples);
    // Judging starts at fromMs (ms since the line came up, at most now): the start of the
    // greeting that made the detector answer (atGreeting), or the answer itself. The frames
    // since then are judged at once. Sound going on since before an answer is the network's
    // own early media, not the callee: nothing to judge, so a person.
    void start(int fromMs, bool atGreeting = false);
    bool started() const { return m_started; }
    // The line went away, or its recording ended, before a verdict: a play that started over as
    // the greeting began is judged on as much of it as was heard.
    void lineEnded();
    // Where the words heard last before beforeMs began (ms since the line came up), back to a
    // long quiet or the tone before them, within 4 s; -1 when none were heard. A detector that answers
    // after the words, but cannot say where they began, starts judging there.
    int lastWordsStartMs(int beforeMs) const;

    Verdict verdict() const { return m_verdict; }
    // When the verdict was reached: where the message starts (less the settle time), in ms
    // since the line came up; -1 while undecided.
    int decidedMs() const { return m_decidedMs; }
    // Whether a beep ended the machine's greeting.
    bool beepHeard() const { return m_beepEndMs >= 0; }
    int nowMs() const { return int(m_samples / 8); }
    // What was heard and decided, for the trace file.
    const QStringList &notes() const { return m_notes; }

    static constexpr int frameMs = 20;

private:
    // Power per bin of a -70 dBFS hiss through the window: a digitally silent line is not a noise
    // everything stands out from.
    static constexpr double minNoisePower = 1e-7 * 160 * 0.375;

    struct Frame
    {
        double energyDb = -100;
        double purity = 0; // share of the voice band's power in one narrow peak
        double toneHz = 0;
        double restDb = -100; // the power beside that peak, over the whole spectrum
        // The voice band's power in a few bands, in dB: the spectral envelope that tells one
        // stretch of speech from another, so a recording that starts over shows itself.
        std::array<float, 8> bandsDb {};
        double talkerDb = -100; // the loudest the callee had spoken by this frame, once judged
        // How far the voice band stands out from the line's noise bin by bin, over 60 ms, in dB.
        double voiceDb = 0;
        // Digital silence on a line with noise: a packet lost on the way, the line unknown.
        bool lost = false;
    };

    void analyseFrame();
    // Frames the hole found from sample first on cut into lost what the line held there.
    void markHole(qint64 first);
    bool inHole(int index) const;
    void judge(int index);
    void note(const QString &text);
    void decide(Verdict verdict, int atMs, const QString &why);
    double likenessToOpening(int fromIndex, bool spectral) const;
    bool repeatsGreeting(int fromIndex);
    bool playedAgain(int i, bool lineGone = false);
    static bool sameSpectrum(const Frame &a, const Frame &b);
    void takeVowel(int first, int last, int i);
    // Frame k holds the callee's words: they start there or go on.
    void takeWord(int k);
    // What was taken for the callee's words was not: no greeting has started yet.
    void forgetWords();
    // Where the words around frame index began: back over syllables, not into a tone.
    int firstSyllable(int index) const;
    bool nothingBefore(int index) const;
    // A voice or a beep stands clear of the line's noise in this frame.
    bool isLoud(const Frame &f) const;
    // Where quiet frames sit when two plays are compared: the line's noise, or on a line
    // without noise the codec's idle, whose scraps rise and fall at random.
    double quietLevelDb() const;
    // Whether the tone of frames first..last held its pitch, level and purity, as a beep does.
    bool steadyTone(int first, int last) const;
    // How long a person who said this much waits for a reply, at most; unannounced: with nothing
    // on the line before the words.
    static int replyWait(int wordsMs, bool unannounced = false);

    DigitalSilence m_digitalSilence;
    ZeroHoles m_zeroHoles;
    std::vector<float> m_pending; // the frame being filled
    MainsHum m_mainsHum;
    bool m_humTakenAway = false;
    HumFilter m_humFilter;
    double m_pendingPower = 0; // of the frame being filled, hum filtered away
    std::vector<Frame> m_frames;
    qint64 m_samples = 0;
    bool m_started = false;
    bool m_atGreeting = false;  // judging began at the voice a detector answered on
    bool m_unannounced = false; // and nothing was on the line before it
    int m_startIndex = 0;
    Verdict m_verdict = Verdict::Undecided;
    int m_decidedMs = -1;
    QStringList m_notes;

    double m_floorDb = 0;
    HissArrival m_hissArrival;
    BinNoise m_binNoise {minNoisePower};
    std::array<double, 3> m_recentStandOut {};
    int m_lastClearSpeech = -1; // last frame of speech standing clear of the line's noise
    double m_talkerDb = -100;   // the loudest the callee spoke: background voices stay below it
    // The peaks of the callee's syllables, added up: the level they spoke at, which one stressed
    // syllable does not set alone.
    double m_syllablePeaksDb = 0;
    int m_syllables = 0;
    double m_syllablePeakDb = -100; // of the syllable going on, -100 between them
    int m_toneRun = 0;          // frames of one steady tone in a row
    double m_toneHz = 0;
    int m_toneStartIndex = -1;
    int m_lastToneIndex = -1000;
    int m_beepEndMs = -1;
    int m_pendingBeepFrames = 0; // a tone of a beep's length, waiting for the quiet after it
    double m_pendingBeepHz = 0;
    int m_greetingStart = -1; // frame of the greeting's first word
    int m_lastSpeech = -1;    // last frame of speech
    int m_lastSound = -1;     // last frame of any sound over the line's noise, but a tone
    int m_turnStart = -1;     // first frame of speech after the last long pause
    int m_firstTurnEnd = -1;  // last frame of speech before the first long pause
    int m_speechFrames = 0;
    // Each resume after a pause (its first frame, the last speech before the pause), until its
    // first second is in to compare with the opening.
    std::vector<std::pair<int, int>> m_resumes;
    std::vector<std::pair<int, int>> m_setAside; // resumes inside a play being held against the first
    int m_loopFrom = -1;      // where the greeting started over, as it began
    int m_loopPlayFrames = 0; // how long its first play lasted
    int m_startOvers = 0;     // how often the greeting started over as it began
};
