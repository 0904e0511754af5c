#include "detection/adaptive/adaptivedetector.h"

#include "audio/audioblock.h"
#include "detection/adaptive/cadenceshape.h"
#include "detection/detectorhost.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr int frameMs = FrameAnalyzer::frameMs;
constexpr double toneShare = 0.6; // a plan tone carries most of the frame's energy
constexpr double tonePresentDb = -62;
constexpr int burstStartFrames = 3;       // 60 ms of tone starts a burst
constexpr int burstGapFrames = 3;         // 60 ms without ends it (modulated tones dip between)
constexpr int sitFramesNeeded = 12;       // 240 ms of information tones, at least two of them
constexpr int sitFramesEach = 4;          // each of those heard for 80 ms
constexpr double toneSteadyShare = 0.03;  // a tone holds its frequency from frame to frame
constexpr double otherPeakShare = 0.04;   // a chord's third note, a voice's next harmonic
constexpr double tonalShare = 0.45;       // a sound this narrow-band is a tone gone unrecognised
constexpr double ringStoppedFactor = 1.6; // ringing is over after this many of its longest pauses
constexpr int longestRingPauseMs = 11000; // the longest pause ring-back keeps: 10 s, drift included
constexpr int soundHangoverMs = 160;      // a pause this long ends a sound
constexpr int shortestSoundMs = 150;      // clicks and crackle are not a voice
constexpr double holdMarginDb = 4;        // a voice already heard goes on down to here
constexpr double holdVoiceDb = 4;         // or stands out from the line's noise per frequency bin
constexpr double silentDb = -60;          // codecs idle below this: never a voice
constexpr int toneTailMs = 100;           // codecs smear a tone's end into a short noise
// How far a tone's frequency moves within one burst, codec jitter included.
constexpr double burstGlideShare = 0.04;
constexpr double burstGlideHz = 16;
constexpr int judgeLongSoundMs = 1500; // by then music shows itself
constexpr int musicQuietAnswerMs = 4000;
constexpr double musicGoneDb = 15;
constexpr double greetingOverFloorDb = 12; // a greeting stands well clear of the line's noise
// In noise the soft parts of a recorded voice vanish and leave pieces of a greeting's length;
// a person who said "Hello?" waits longer than the gaps between those pieces.
constexpr int talkGapMs = 1200; // pauses inside a recording, and between its repeats
constexpr int talkAfterMusicQuietMs = 300;
// Colour ring-back plays while the callee's phone rings, and nobody picks up at the first note:
// music has played for seconds before they answer. A jingle before a recorded announcement, or
// the opening of a recording taken for music, lasts a second or two.
constexpr int musicBeforeAnswerMs = 4000;
// A recorded voice through a codec can hold its spectrum for more than half its frames and pass
// for music; music that is surely music holds it well beyond that.
constexpr double clearMusicHeldShare = 0.65;
constexpr int talkInPiecesMs = 2500;      // longer than a person's first words, shorter than a recording
constexpr double noisySoundDb = 30;       // a sound's peak this little above the floor
constexpr int noisyGreetingPauseMs = 520; // is a greeting only after a longer pause
constexpr double envelopeFallDb = 1.5;    // per frame: a syllable's peak is forgotten in about 0.2 s
constexpr double dipDepthDb = 10;
constexpr int greetingMaxMs = 1300; // "Hello?" and the like
// By then a recorded voice shows itself: a person's first words are shorter.
constexpr int announcementMs = 1500;
// A person who said "Hello?" waits this long for a reply; a recording breathes for less.
constexpr int replyPauseMs = 400;
// A recording played again lasts as long as before, within a few frames.
constexpr int loopPlayMs = 2000;
constexpr int loopSameMs = 60;
constexpr double loopSameShare = 0.03;
// After ring-back a voice is the callee's answer as soon as its shape shows it: this long, its
// frequency content moving from frame to frame as speech does (music holds its notes, a tone its
// frequency), well clear of the line's noise.
constexpr int voiceShownMs = 200;
constexpr double heldNotesShare = 0.8;
constexpr int soundsBeforeAGreeting = 2; // a click or a breath, then the greeting
// A line often comes up on a few packets of exact zeros before its media flows; colour ring-back
// music starts with the media, a callee's voice a breath after it.
constexpr int mediaComingUpMs = 240;
constexpr int shortestRingBurstMs = 300; // every ring-back's on time is longer
// A line's noise 10 dB under its tones, less what the measure scatters by.
constexpr double quietPauseUnderBurstDb = 6;
constexpr int filledLineSettleMs = 1000;
constexpr int filledLineMs = 3000;
constexpr double filledLineFallDb = 20;
constexpr double ringPitchShare = 0.05;  // an exchange holds its tone's pitch closer than this
constexpr double ringPitchHz = 10;
// Two tones close together, as ring-back pairs are, beat: through a codec the frame's peak can
// wander between them, up to this share of their mean (400+450 Hz: 12 %).
constexpr double ringWanderShare = 0.15;
// Music holds its notes: more than half its frames repeat the frequency content of the one before.
// A voice that does so for no more than half of them is not music by the same measure.
constexpr double heldShare = 0.5;
constexpr double voiceSimilarity = 0.88;
// Speech rises and falls with its syllables, so its level over a second or more spreads by
// several dB (about 6 to 15 on every line measured); music and held tones, smeared by a codec
// until they no longer hold their spectrum, stay within a few (1 to 2.5).
constexpr double evenLevelDb = 4;
// A hiss moves from frame to frame too, but holds its level within a dB (a 20 ms frame of white
// noise scatters by about 0.5); a voice rises into its first syllable.
constexpr double voiceSpreadDb = 1.5;
constexpr int evenJudgedMs = 500;
// Music that opens the line and a voice over it a breath later: the song's singer or an advert.
constexpr int musicOpeningMs = 300;
// Long enough for a voice to move on from its first syllable; music holds a note or two.
constexpr int openingJudgedMs = 500;
// Under every exchange's tone (400 Hz the lowest of any table, less 10 % drift): a burst there
// that stopped as the line's hum was taken away was a harmonic of that hum.
constexpr double humHarmonicBelowHz = 360;
constexpr double openingHeldShare = 0.9;

} // namespace

bool SoundStats::evenLevel() const
{
    return frames * FrameAnalyzer::frameMs >= evenJudgedMs && levelSpreadDb() < evenLevelDb;
}

double SoundStats::levelSpreadDb() const
{
    if (!frames)
        return 0;
    const double mean = sumDb / frames;
    return std::sqrt(std::max(0.0, sumDb2 / frames - mean * mean));
}

void SoundStats::judgeOpening()
{
    if (openingJudged || spanFrames * FrameAnalyzer::frameMs < openingJudgedMs)
        return;
    openingJudged = true;
    // Espeak's held vowels, through any codec and in noise, held at most 86 % of an
    // announcement's opening frames on the tune corpora; most music holds more than 90 %.
    openedOnMusic = dips == 0 && steadyShare() >= openingHeldShare;
}

bool SoundStats::musicLike() const
{
    // Music holds its notes and fills the time between them; a voice, steady as it may sound
    // through a codec, falls away between its syllables.
    return frames >= 5 && steadyShare() > heldShare && dipShare() < 0.08;
}

bool SoundStats::voiceLike(int shownMs) const
{
    // Speech moves from one frame's spectrum to the next; music and tones hold theirs. Clicks and
    // a tone's codec smear are too short, sounds that barely clear the noise say nothing.
    return lengthMs() >= shownMs && frames * FrameAnalyzer::frameMs >= shownMs && tonal * 4 <= frames
        && steadyShare() <= heldShare && meanSimilarity() <= voiceSimilarity && peakDb - floorDb >= greetingOverFloorDb
        && levelSpreadDb() >= voiceSpreadDb;
}

AdaptiveDetector::AdaptiveDetector(DetectorHost *host)
    : m_host(host)
{
    setPlan(QString::fromLatin1(TonePlans::defaultName));
}

void AdaptiveDetector::setPlan(const QString &name)
{
    // The tone itself is found on the line, whatever its frequency; the plans only say what its
    // cadence means. A chosen plan is asked first, then every plan of the table.
    std::vector<const TonePlan *> every;
    for (const TonePlan &plan : TonePlans::all())
        every.push_back(&plan);
    if (name.compare(QLatin1String(TonePlans::autoName), Qt::CaseInsensitive) == 0) {
        m_planName = QString::fromLatin1(TonePlans::autoName);
        m_cadence.setPlans(every);
        m_wideCadence.setPlans({});
        return;
    }
    const TonePlan *plan = TonePlans::find(name);
    if (!plan)
        plan = TonePlans::find(QString::fromLatin1(TonePlans::defaultName));
    m_planName = plan->name;
    m_cadence.setPlans({plan});
    m_wideCadence.setPlans(every);
}

void AdaptiveDetector::resetForCall()
{
    resetForConnected();
}

void AdaptiveDetector::resetForConnected()
{
    m_frames.reset();
    m_zeroHoles.reset();
    m_heldFrames.clear();
    m_cadence.clear();
    m_wideCadence.clear();
    m_fillFromMs = -1;
    m_fillLowestDb = 100;
    m_fillFrames = m_fillNarrowFrames = 0;
    m_toneHzSum = 0;
    m_toneLevelSumDb = 0;
    m_lastBurstLevelDb = -100;
    m_pauseLevelSumDb = 0;
    m_pauseFrames = 0;
    m_toneFrames = 0;
    m_dualFrames = 0;
    m_prevToneHz = 0;
    m_prevTonalHz = 0;
    m_sitCounts.fill(0);
    m_notes.clear();
    m_state = State::Listening;
    m_answerGreetingMs = -1;
    m_ringHeard = m_musicHeard = false;
    m_ringHz = m_lastBurstHz = 0;
    m_soundsHeard = 0;
    m_lastCountedSoundMs = -1;
    m_lastBurstMs = 0;
    m_samples = 0;
    m_judgedSamples = 0;
    m_nowMs = 0;
    m_toneRun = m_gapRun = 0;
    m_toneRunFirstMs = 0;
    m_inBurst = false;
    m_lastToneMs = -100000;
    m_sitFrames = 0;
    m_sitCounts.fill(0);
    m_lastSitMs = -100000;
    m_sitHeardMs = -1;
    m_inSound = false;
    m_sound = SoundStats();
    m_soundPieceStartMs = 0;
    m_lastSoundMs = -100000;
    m_lastHeldMs = -100000;
    m_greetingDueMs = -1;
    m_joinUntilMs = -1;
    m_talkMs = 0;
    m_talkEndMs = -100000;
    m_talkBeforeMs = 0;
    m_talkPieceStartMs = -100000;
    m_talkStartMs = 0;
    m_musicAtMs = 0;
    m_musicLevelDb = 100;
    m_musicHeldShare = 0;
    m_musicSoundStartMs = -1;
    m_musicSoundMs = -100000;
    m_lastMusicLevelMs = -100000;
    m_quietBeforeMs = 0;
    m_musicLevelBeforeMs = -100000;
    m_musicGoneBeforeMs = 0;
    m_lastSoundHeldNotes = m_heldNotesBefore = false;
    m_lastSoundMusic = m_musicBefore = false;
    m_musicLevelBeforePrevMs = -100000;
    m_runQuietBeforeMs = m_runMusicGoneMs = 0;
    m_openedOnBurst = false;
    m_toneBeforeVoiceMs = m_toneBeforeVowelMs = m_vowelEndMs = -100000;
    m_longSoundHeard = false;
    m_voiceStartMs = 0;
    m_voiceQuietBeforeMs = m_voiceMusicGoneMs = 0;
    m_zerosUntilMs = -1;
    m_lineHeard = false;
    m_withTheMedia = false;
}

bool AdaptiveDetector::callLive() const
{
    return m_host && m_host->callActive() && !m_host->callAnswered() && m_state != State::Decided;
}

void AdaptiveDetector::HandleAudioBlock(int &reply, const QString &text, std::span<const int16_t> samples)
{
    if (!m_host || !m_host->taskRunning())
        return;
    reply = 0;
    // A block arriving while the host runs events inside a previous one (answering, ending) is
    // dropped.
    if (!callLive() || m_blockBusy)
        return;
    m_blockBusy = true;
    m_trace.clear();
    AudioBlockReader reader(text);
    int value = 0;
    int previous = 0;
    bool ok = false;
    const auto next = [&] {
        if (!samples.empty()) {
            if (size_t(m_sampleNumber) > samples.size())
                return false;
            value = samples[size_t(m_sampleNumber) - 1];
            return true;
        }
        if (!reader.next(value, ok))
            return false;
        if (!ok)
            value = previous;
        return true;
    };
    for (m_sampleNumber = 1; m_sampleNumber <= 8000 && next(); ++m_sampleNumber) {
        previous = value;
        if (m_sampleNumber % 100 == 0)
            m_trace.add(m_sampleNumber, value);
        if (sample(value) && !callLive())
            break;
    }
    m_blockBusy = false;
}

void AdaptiveDetector::feed(const int16_t *samples, size_t count)
{
    if (!callLive())
        return;
    for (size_t i = 0; i < count; ++i) {
        if (sample(samples[i]) && !callLive())
            return;
    }
}

// True when it judged frames: only that can end the call's listening.
bool AdaptiveDetector::sample(int value)
{
    ++m_samples;
    m_zeroHoles.sample(value);
    if (qint64 first = 0, end = 0; m_zeroHoles.takeHole(&first, &end)) {
        for (HeldFrame &held : m_heldFrames)
            held.frame.lost = held.frame.lost || inHole(held.endSample);
    }
    if (m_frames.push(value)) {
        m_heldFrames.push_back({m_frames.frame(), m_samples});
        m_heldFrames.back().frame.lost = m_heldFrames.back().frame.lost || inHole(m_samples);
    }
    if (m_heldFrames.empty() || m_zeroHoles.pending())
        return false;
    judgeHeldFrames();
    return true;
}

// The frame that ends at endSample lost what the line held there to the last hole, as a packet
// lost on a line with noise does.
bool AdaptiveDetector::inHole(qint64 endSample) const
{
    return m_zeroHoles.cutInto(endSample - FrameAnalyzer::frameSamples, endSample);
}

void AdaptiveDetector::judgeHeldFrames()
{
    for (const HeldFrame &held : m_heldFrames) {
        if (!callLive())
            break;
        m_judgedSamples = held.endSample;
        m_nowMs = int(held.endSample / 8);
        onFrame(held.frame);
    }
    m_heldFrames.clear();
}

void AdaptiveDetector::onFrame(const LineFrame &frame)
{
    if (!m_lineHeard) {
        m_lineHeard = frame.energyDb > -100;
        if (!m_lineHeard)
            m_zerosUntilMs = m_nowMs;
    }
    // A frame lost on the way neither goes on with what the line played nor ends it.
    if (frame.lost)
        return;
    // The line itself changed under the sound going on: that sound was its hiss, come up after
    // the zeros of the line coming up, or it held the line's hum until here and fell by its
    // level, a step no voice made. What follows is measured anew.
    if (frame.humTakenAway)
        m_humTakenAwayMs = m_nowMs;
    const bool lineChanged = frame.noiseCameUp || frame.humTakenAway;
    if (lineChanged && m_inSound) {
        note(frame.noiseCameUp ? QStringLiteral("%1 the line's noise came up: no sound").arg(m_nowMs)
                               : QStringLiteral("%1 the line's hum taken away: the sound starts over").arg(m_nowMs));
        dropSound();
        m_joinUntilMs = -1;
    }
    const bool loudEnough = frame.energyDb > tonePresentDb;
    // A tone is narrow-band and holds its frequency; a voice's harmonics glide.
    const bool toneLike
        = loudEnough && !frame.lineTone && frame.toneRatio > toneShare && frame.otherPeakRatio < otherPeakShare;
    const bool isTone
        = toneLike && m_prevToneHz > 0 && std::abs(frame.toneHz - m_prevToneHz) <= m_prevToneHz * toneSteadyShare + 8;
    m_prevToneHz = toneLike ? frame.toneHz : 0;
    const bool isSit = loudEnough && frame.sitRatio > toneShare;
    // Hysteresis: once a voice is heard, its softer parts in noise still belong to it.
    const bool held = (frame.bandDb > frame.floorDb + holdMarginDb && frame.energyDb > silentDb)
        || (frame.energyDb > silentDb && frame.voiceDb > holdVoiceDb);
    const bool loud = frame.active || (m_inSound && held);
    if (held)
        m_lastHeldMs = m_nowMs;
    m_musicLevelBeforePrevMs = m_musicLevelBeforeMs;
    m_musicLevelBeforeMs = m_lastMusicLevelMs;
    if (frame.bandDb > m_musicLevelDb - musicGoneDb)
        m_lastMusicLevelMs = m_nowMs;
    const bool isSound = loud && !isTone && !isSit && !lineChanged;
    // Weaker than a tone, but as narrow and as steady: a tone the line has blurred.
    const bool narrow
        = loudEnough && !frame.lineTone && frame.toneRatio > tonalShare && frame.otherPeakRatio < otherPeakShare;
    m_tonalFrame
        = narrow && m_prevTonalHz > 0 && std::abs(frame.toneHz - m_prevTonalHz) <= m_prevTonalHz * toneSteadyShare + 8;
    m_prevTonalHz = narrow ? frame.toneHz : 0;
    // Every frame's measurements, for tuning on recordings: VORALIN_ADAPTIVE_FRAMES=1.
    static const bool traceFrames = qEnvironmentVariableIsSet("VORALIN_ADAPTIVE_FRAMES");
    if (traceFrames)
        qInfo("F %d hz=%.0f e=%.1f b=%.1f fl=%.1f tone=%.2f sit=%.2f sim=%.2f v=%.1f act=%d snd=%d in=%d", m_nowMs,
            frame.toneHz, frame.energyDb, frame.bandDb, frame.floorDb, frame.toneRatio, frame.sitRatio,
            frame.similarity, frame.voiceDb, int(frame.active), int(isSound), int(m_inSound));
    watchFilledLine(frame);
    trackTone(frame, isTone);
    if (!callLive())
        return;
    trackInformationTone(frame, isSit);
    if (!callLive())
        return;
    trackSound(frame, isSound, isTone);
    if (!callLive())
        return;
    checkQuiet();
}

// Music at full level from the line's first sample sets the line's floor at the music itself:
// none of it stands out as a sound, and the line seems quiet until the music stops. Then the
// floor falls far below anything it held since the first second, as a floor set on the line's own
// noise never does (where the noise lies less than 20 dB under the music, this is never told),
// and what filled the line was a sound: held notes, narrow-band most of the time, were music, as
// if heard as it played.
void AdaptiveDetector::watchFilledLine(const LineFrame &frame)
{
    if (m_state != State::Listening || m_musicHeard) {
        m_fillFromMs = -1;
        return;
    }
    if (m_fillFromMs < 0) {
        if (frame.energyDb <= -100) // the zeros a line comes up on: nothing of it heard yet
            return;
        m_fillFromMs = m_nowMs;
        m_fillLowestDb = 100;
        m_fillFrames = m_fillNarrowFrames = 0;
    }
    ++m_fillFrames;
    m_fillNarrowFrames += frame.toneRatio > tonalShare;
    // In its first second the floor falls at once from whatever opened the line to its quiet.
    if (m_nowMs - m_fillFromMs < filledLineSettleMs)
        return;
    if (m_fillLowestDb < 100 && frame.floorDb <= m_fillLowestDb - filledLineFallDb
        && m_nowMs - m_fillFromMs >= filledLineMs && m_fillNarrowFrames * 2 >= m_fillFrames) {
        note(QStringLiteral("%1 the line's floor fell %2 dB: music filled it from %3 ms")
                 .arg(m_nowMs)
                 .arg(m_fillLowestDb - frame.floorDb, 0, 'f', 0)
                 .arg(m_fillFromMs));
        m_musicHeard = true;
        m_state = State::Music;
        m_musicAtMs = m_nowMs;
        m_musicSoundStartMs = m_fillFromMs;
        m_musicLevelDb = m_fillLowestDb;
        m_musicHeldShare = double(m_fillNarrowFrames) / m_fillFrames;
        m_lastMusicLevelMs = m_musicLevelBeforeMs = m_musicLevelBeforePrevMs = m_nowMs - frameMs;
        m_lastSoundHeldNotes = true;
        recognised(QStringLiteral("ColorRing"), QStringLiteral("Detect Color Ring"));
        return;
    }
    m_fillLowestDb = std::min(m_fillLowestDb, frame.floorDb);
}

// What was taken for the start of a sound was none.
void AdaptiveDetector::dropSound()
{
    m_inSound = false;
    m_sound = SoundStats();
}

void AdaptiveDetector::trackTone(const LineFrame &frame, bool isTone)
{
    if (isTone) {
        // A frame or two inside a burst that broke the tone (a packet concealed or lost on the
        // way, its edges a click) and started a sound: the burst's own, no sound. Left standing,
        // the tone that goes on would hold it open to the burst's end, as a note holds music.
        if (m_inBurst && m_gapRun > 0 && m_inSound && m_sound.startMs >= m_lastToneMs - frameMs
            && m_sound.frames <= m_gapRun) {
            dropSound();
            m_joinUntilMs = -1;
        }
        m_gapRun = 0;
        if (++m_toneRun == 1)
            m_toneRunFirstMs = m_nowMs;
        if (m_toneRun == 1 && !m_inBurst) {
            // The run began on the frame before, the first that looked like a tone: what the line
            // held before it, in case it turns out to be a voice's opening vowel.
            const int runStartMs = m_nowMs - 2 * frameMs;
            // A sound begun a few frames before is the run's own onset, as when a burst starts.
            const bool soundGoesOn = m_inSound && m_sound.startMs < runStartMs - 4 * frameMs;
            m_runQuietBeforeMs = soundGoesOn ? 0 : runStartMs - std::max(m_lastSoundMs, m_lastToneMs);
            m_runMusicGoneMs = runStartMs - m_musicLevelBeforePrevMs;
        }
        if (m_toneRun >= burstStartFrames && !m_inBurst) {
            m_inBurst = true;
            // From the frame before the run's first, by the clock: frames lost on the way inside
            // the run were part of the burst too.
            m_burstStartMs = m_toneRunFirstMs - 2 * frameMs;
            // The burst's first frames (not yet known as a tone, or splattered by its onset), or
            // the codec's smear past the last burst's end, started a sound: it was none. Left
            // standing, it would run on through this burst and take the tone for a voice.
            // An onset broken up by a packet lost on the way lasts longer, but its frames were
            // the tone already, narrow-band as no voice is.
            const bool onset = m_sound.startMs >= m_burstStartMs - 4 * frameMs;
            const bool tail = m_sound.startMs - m_lastToneMs <= toneTailMs;
            const bool toneAlready = onset && m_sound.narrow + 1 >= m_sound.frames;
            // A sound that had gone on for longer than an onset's smear when the tone began, and
            // goes on through it: a voice, and the tone one of its vowels held on one pitch.
            m_burstInVoice = m_inSound && m_soundPieceStartMs < m_burstStartMs - 4 * frameMs
                && m_soundPieceStartMs - m_lastToneMs > toneTailMs;
            if (m_inSound && (onset || tail) && (m_sound.frames <= 4 || toneAlready)) {
                dropSound();
            } else if (!m_musicHeard && m_inSound && m_sound.startMs < m_soundPieceStartMs
                && m_soundPieceStartMs >= m_burstStartMs - 4 * frameMs) {
                // The onset went on with a sound that had ended a breath before: that sound
                // ended there, and was judged then. (Music holds notes as steady as a tone
                // between its phrases: there they are more of it.)
                m_inSound = false;
            }
            // Nor does a sound after this burst go on with one before it.
            if (!m_musicHeard)
                m_joinUntilMs = -1;
            m_toneHzSum = m_toneLevelSumDb = 0;
            m_toneFrames = m_dualFrames = 0;
            m_burstLowHz = m_burstHighHz = frame.toneHz;
            m_toneBeforeBurstMs = m_lastToneMs;
        }
        if (m_inBurst) {
            m_lastToneMs = m_nowMs;
            m_toneHzSum += frame.toneHz;
            m_toneLevelSumDb += frame.bandDb;
            m_burstLowHz = std::min(m_burstLowHz, frame.toneHz);
            m_burstHighHz = std::max(m_burstHighHz, frame.toneHz);
            ++m_toneFrames;
            m_dualFrames += frame.toneDual;
        }
        return;
    }
    m_toneRun = 0;
    if (!m_inBurst && m_nowMs - m_lastToneMs > toneTailMs) {
        m_pauseLevelSumDb += frame.bandDb;
        ++m_pauseFrames;
    }
    if (m_inBurst && ++m_gapRun >= burstGapFrames) {
        m_inBurst = false;
        burstEnded();
        return;
    }
    if (!m_inBurst && !m_ringHeard && ringInPause()) {
        m_ringHeard = true;
        m_ringHz = m_lastBurstHz;
        m_state = State::Ringing;
        recognised(QStringLiteral("Ring"), QStringLiteral("Detect Ring Back"));
    }
}

void AdaptiveDetector::burstEnded()
{
    const double hz = m_toneFrames ? m_toneHzSum / m_toneFrames : 0;
    const bool dual = m_dualFrames * 2 > m_toneFrames;
    // An exchange's tone holds its frequency for the whole burst; a sung or spoken vowel, narrow
    // as it may look for a moment, glides. It is part of a voice, not a tone to time. But two
    // tones close together (400+450 Hz) beat, and a codec lets their peak wander between them:
    // a burst as long as a ring's, at the pitch the ring-back already had, is the ring again.
    const bool ringAgain = m_ringHz > 0 && m_lastToneMs - m_burstStartMs >= shortestRingBurstMs
        && std::abs(hz - m_ringHz) <= m_ringHz * ringPitchShare + ringPitchHz
        && m_burstHighHz - m_burstLowHz <= hz * ringWanderShare;
    // No tone after all: the line goes on as if it had never been heard.
    const int lengthMs = m_lastToneMs - m_burstStartMs;
    const auto noTone = [&](const QString &what) {
        note(QStringLiteral("%1 %2").arg(m_burstStartMs).arg(what));
        m_lastToneMs = m_toneBeforeBurstMs;
    };
    if (hz < humHarmonicBelowHz && std::abs(m_lastToneMs - m_humTakenAwayMs) <= 2 * frameMs) {
        noTone(QStringLiteral("tone %1 ms at %2 Hz: the line's hum, taken away").arg(lengthMs).arg(hz, 0, 'f', 0));
        return;
    }
    if (!ringAgain && m_burstInVoice) {
        noTone(QStringLiteral("vowel %1 ms at %2 Hz inside a voice, not a tone").arg(lengthMs).arg(hz, 0, 'f', 0));
        return;
    }
    if (!ringAgain && m_burstHighHz - m_burstLowHz > hz * burstGlideShare + burstGlideHz) {
        noTone(QStringLiteral("vowel %1 ms gliding %2..%3 Hz, not a tone")
                   .arg(lengthMs)
                   .arg(m_burstLowHz, 0, 'f', 0)
                   .arg(m_burstHighHz, 0, 'f', 0));
        return;
    }
    m_cadence.addBurst(m_burstStartMs, m_lastToneMs, hz, dual);
    m_wideCadence.addBurst(m_burstStartMs, m_lastToneMs, hz, dual);
    m_lastBurstHz = hz;
    m_lastBurstMs = m_lastToneMs - m_burstStartMs;
    m_lastBurstLevelDb = m_toneFrames ? m_toneLevelSumDb / m_toneFrames : -100;
    m_pauseLevelSumDb = 0;
    m_pauseFrames = 0;
    // The line's first and only burst, shorter than any ring-back's, is a word as likely as a
    // tone: "Hi" held on one pitch. It is no tone played before a voice that follows it; a tone
    // it was comes again, and its cadence then says so.
    if (m_lastBurstMs < shortestRingBurstMs && m_cadence.bursts().size() == 1) {
        m_vowelEndMs = m_lastToneMs;
        m_toneBeforeVowelMs = m_toneBeforeBurstMs;
    }
    note(QStringLiteral("%1 tone %2 ms at %3 Hz%4")
             .arg(m_burstStartMs)
             .arg(m_lastToneMs - m_burstStartMs)
             .arg(hz, 0, 'f', 0)
             .arg(dual ? QStringLiteral(", two tones") : QString()));
    // The chosen plan first, then every plan, then the shape of the cadence alone; a ring-back
    // that could still be what these bursts are holds every busy verdict back.
    CadenceMatcher::Match match = m_cadence.matchOnBurstEnd();
    bool ringPossible = m_cadence.ringMayFollow();
    // The country chosen for the call said what these bursts are; "auto" or the wider table only
    // say what they could be somewhere.
    const bool chosenMatch = match != CadenceMatcher::Match::None && m_wideCadence.hasPlans();
    if (match == CadenceMatcher::Match::None && !ringPossible && m_wideCadence.hasPlans()) {
        match = m_wideCadence.matchOnBurstEnd();
        ringPossible = m_wideCadence.ringMayFollow();
    }
    if (match == CadenceMatcher::Match::None && !ringPossible && !m_musicHeard
        && CadenceShape::looksBusy(m_cadence.bursts(), m_ringHeard)) {
        note(QStringLiteral("%1 busy by the shape of its cadence").arg(m_nowMs));
        match = CadenceMatcher::Match::Busy;
    }
    // Two short bursts are all a double ring and a busy tone have in common: busy comes back a
    // third time after the same pause, a double ring keeps its long one. Unless the chosen
    // country's own busy tone says so, that third burst decides.
    if ((match == CadenceMatcher::Match::Busy || match == CadenceMatcher::Match::Congestion) && !chosenMatch
        && CadenceShape::mayBeDoubleRing(m_cadence.bursts())) {
        note(QStringLiteral("%1 busy or a double ring: waiting for the next burst").arg(m_nowMs));
        match = CadenceMatcher::Match::None;
    }
    if (match == CadenceMatcher::Match::None && !m_ringHeard && !m_musicHeard
        && (m_cadence.ringCycleSeen() || (m_wideCadence.hasPlans() && m_wideCadence.ringCycleSeen()))) {
        m_ringHeard = true;
        m_ringHz = hz;
        m_state = State::Ringing;
        recognised(QStringLiteral("Ring"), QStringLiteral("Detect Ring Back"));
        return;
    }
    if (match == CadenceMatcher::Match::Busy || match == CadenceMatcher::Match::Congestion) {
        if (m_ringHeard || m_musicHeard)
            hangUp(QStringLiteral("Rejected"), QStringLiteral("Detect call rejected"));
        else
            hangUp(QStringLiteral("Busy"), QStringLiteral("Detect Busy"));
    }
}

bool AdaptiveDetector::ringInPause()
{
    // The chosen plan's own busy tone may still come back after this pause.
    if (m_nowMs - m_lastToneMs < m_cadence.busyPauseMs())
        return false;
    // An exchange pauses on the line's quiet, whose noise lies 10 dB or more under the tones it
    // carries; a pause as loud as the burst before it is no pause but music, one note after another.
    if (m_pauseFrames > 0 && m_pauseLevelSumDb / m_pauseFrames > m_lastBurstLevelDb - quietPauseUnderBurstDb)
        return false;
    if (m_cadence.matchInPause(m_nowMs) == CadenceMatcher::Match::Ring)
        return true;
    if (m_wideCadence.hasPlans() && m_wideCadence.matchInPause(m_nowMs) == CadenceMatcher::Match::Ring)
        return true;
    // Notes held in music are narrow-band too: the shape alone says nothing there.
    if (!m_musicHeard && !m_inSound && CadenceShape::looksLikeRing(m_cadence.bursts(), m_nowMs)) {
        note(QStringLiteral("%1 ring-back by the shape of its cadence").arg(m_nowMs));
        return true;
    }
    return false;
}

// Ringing is over once the line stays quiet well beyond the longest pause the ring-back kept:
// measured on the line, so a network with long pauses is never taken for a silent answer.
int AdaptiveDetector::ringStoppedAfterMs() const
{
    const auto &bursts = m_cadence.bursts();
    if (bursts.size() < 2)
        return -1;
    int measured = 0;
    for (size_t i = 1; i < bursts.size(); ++i)
        measured = std::max(measured, bursts[i].startMs - bursts[i - 1].endMs);
    const int longest = std::max({measured, m_cadence.ringOffMs(), m_wideCadence.ringOffMs()});
    const int stopped = int(longest * ringStoppedFactor) + 1000;
    // Until one whole ring has come back after its long pause, nobody knows how long that pause
    // is: exchanges keep up to ten seconds, whatever the country's published figure.
    if (measured < CadenceShape::ringPauseMs)
        return std::max(stopped, longestRingPauseMs + 1000);
    return stopped;
}

void AdaptiveDetector::trackInformationTone(const LineFrame &frame, bool isSit)
{
    if (isSit) {
        ++m_sitFrames;
        ++m_sitCounts[size_t(frame.sitIndex)];
        m_lastSitMs = m_nowMs;
        int tones = 0;
        for (int count : m_sitCounts)
            tones += count >= sitFramesEach;
        // One information tone held on a line without a voice on it; single frames near its
        // frequencies come and go inside any voice.
        if (tones > 0 && !m_inSound)
            m_sitHeardMs = m_nowMs;
        if (m_sitFrames >= sitFramesNeeded && tones >= 2)
            hangUp(QStringLiteral("VoicePrompt"), QStringLiteral("Detect System VoicePrompt"));
    } else if (m_nowMs - m_lastSitMs > 600) {
        m_sitFrames = 0;
        m_sitCounts.fill(0);
    }
}

void AdaptiveDetector::trackSound(const LineFrame &frame, bool isSound, bool isTone)
{
    // Every frame from the sound's start, the quiet ones between syllables above all.
    const auto followLevel = [&] {
        m_sound.envelopeDb = std::max(frame.bandDb, m_sound.envelopeDb - envelopeFallDb);
        m_sound.dips += frame.bandDb < m_sound.envelopeDb - dipDepthDb;
        ++m_sound.spanFrames;
    };
    if (isSound) {
        if (!m_inSound && m_nowMs - frameMs <= m_joinUntilMs) {
            // The pause was too short for a greeting: the pieces are one sound. The line's floor in
            // that pause is what the sound stands out from: one that climbed onto held music while
            // it played fell back once the music stopped.
            m_greetingDueMs = -1;
            m_inSound = true;
            m_soundPieceStartMs = m_nowMs - frameMs;
            m_sound.floorDb = std::min(m_sound.floorDb, frame.floorDb);
        } else if (!m_inSound) {
            m_inSound = true;
            m_quietBeforeMs = m_nowMs - frameMs - std::max(m_lastSoundMs, m_lastToneMs);
            // A voice rises through a frame before it counts as sound: a lone frame at the
            // music's level just before is its onset, not the music.
            const int startMs = m_nowMs - frameMs;
            m_musicGoneBeforeMs = m_musicLevelBeforeMs == startMs ? startMs - frameMs - m_musicLevelBeforePrevMs
                                                                  : startMs - m_musicLevelBeforeMs;
            m_heldNotesBefore = m_lastSoundHeldNotes;
            m_musicBefore = m_lastSoundMusic && m_quietBeforeMs < talkGapMs;
            // A voice may open on a vowel held so steadily that it passed for a short tone: the
            // sound then starts right where that burst ended, and what came before is what came
            // before the burst.
            m_openedOnBurst = m_nowMs - frameMs - m_lastToneMs <= toneTailMs
                && m_lastToneMs - m_burstStartMs < shortestRingBurstMs && m_lastToneMs >= m_burstStartMs;
            // The tone the line played last before this sound: not a vowel that opened a voice,
            // this one or an earlier one (a "Hello?" mostly taken for a short tone).
            const int toneBefore = m_openedOnBurst ? m_toneBeforeBurstMs : m_lastToneMs;
            m_toneBeforeVoiceMs = toneBefore == m_vowelEndMs ? m_toneBeforeVowelMs : toneBefore;
            if (m_openedOnBurst) {
                m_vowelEndMs = m_lastToneMs;
                m_toneBeforeVowelMs = m_toneBeforeVoiceMs;
            }
            m_voiceStartMs = m_openedOnBurst ? m_burstStartMs : m_nowMs - frameMs;
            m_voiceQuietBeforeMs = m_openedOnBurst ? m_runQuietBeforeMs : m_quietBeforeMs;
            m_voiceMusicGoneMs = m_openedOnBurst ? m_runMusicGoneMs : m_musicGoneBeforeMs;
            m_sound = SoundStats();
            m_sound.startMs = m_soundPieceStartMs = m_nowMs - frameMs;
            m_sound.floorDb = frame.floorDb;
            // Straight out of the zeros the line came up on, early: it came with the media, and
            // nothing of the line was heard before it, no quiet it broke.
            m_withTheMedia = m_zerosUntilMs >= 0 && m_zerosUntilMs < mediaComingUpMs
                && m_sound.startMs - m_zerosUntilMs <= frameMs;
        }
        m_sound.peakDb = std::max(m_sound.peakDb, frame.bandDb);
        m_sound.sumDb += frame.bandDb;
        m_sound.sumDb2 += frame.bandDb * frame.bandDb;
        followLevel();
        m_sound.lastMs = m_nowMs;
        ++m_sound.frames;
        m_sound.activeFrames += frame.active;
        m_sound.tonal += m_tonalFrame;
        m_sound.narrow += frame.toneRatio > tonalShare;
        m_sound.similarity += frame.similarity;
        if (frame.similarity > 0.9)
            ++m_sound.steady;
        m_sound.judgeOpening();
        soundGoingOn();
        return;
    }
    if (!m_inSound)
        return;
    followLevel();
    if (isTone) // a held note inside music is still the music
        m_sound.lastMs = m_nowMs;
    if (m_nowMs - m_sound.lastMs >= soundHangoverMs) {
        m_inSound = false;
        m_lastSoundMs = m_sound.lastMs;
        soundEnded();
    }
}

void AdaptiveDetector::soundGoingOn()
{
    if (greetingAfterRing() && !soundAmongTones() && m_sound.voiceLike(voiceShownMs)) {
        answer(QStringLiteral("a voice after ring-back"), m_sound.startMs);
        return;
    }
    if (voiceOnQuietLine() && m_sound.voiceLike(voiceShownMs)) {
        answer(QStringLiteral("a voice on a quiet line"), m_sound.startMs);
        return;
    }
    if (voiceOnceMusicStopped() && m_sound.voiceLike(voiceShownMs)) {
        answer(QStringLiteral("a voice once the music stopped"), m_voiceStartMs);
        return;
    }
    if (m_sound.lengthMs() < judgeLongSoundMs)
        return;
    // Music that opened a quiet line stays music with a voice over it: an advert, which dips
    // between its words too often for the whole to pass as music, and goes on for as long.
    if (m_sound.musicLike() || (m_sound.openedOnMusic && m_state == State::Listening)) {
        if (!m_musicHeard) {
            m_musicHeard = true;
            m_state = State::Music;
            m_musicAtMs = m_nowMs;
            m_musicSoundStartMs = m_sound.startMs;
            m_musicLevelDb = m_sound.sumDb / m_sound.frames;
            m_musicHeldShare = m_sound.steadyShare();
            m_lastMusicLevelMs = m_nowMs;
            note(QStringLiteral("%1 music, steady %2, spread %3 dB, dips %4")
                     .arg(m_sound.startMs)
                     .arg(m_sound.steadyShare(), 0, 'f', 2)
                     .arg(m_sound.levelSpreadDb(), 0, 'f', 1)
                     .arg(m_sound.dipShare(), 0, 'f', 2));
            recognised(QStringLiteral("ColorRing"), QStringLiteral("Detect Color Ring"));
        }
        return;
    }
    if (m_sound.lengthMs() < announcementMs)
        return;
    // As even as music, though it moves like a voice through the codec: no greeting, no talk.
    if (m_sound.evenLevel())
        return;
    // Talk that starts after the music fell quiet, but not clearly below the music's own level or
    // not shaped like a voice yet, may be the person who took the call, or an announcement the
    // network plays instead of the music: only a pause for a reply after it (soundEnded) answers.
    if (talkAfterMusic())
        return;
    // After ring-back, a codec's smear past one burst, held open by the bursts that follow it,
    // grows as long as a greeting, though most of it is those bursts: the exchange is still
    // sending tones (busy, once it rejected the call), and their cadence says what they mean.
    if (m_state == State::Ringing && soundAmongTones() && m_sound.frames * frameMs * 2 < m_sound.lengthMs())
        return;
    if (greetingAfterRing()) {
        answer(QStringLiteral("long greeting after ring-back"), m_sound.startMs);
        return;
    }
    // Long talk before any answer is a recording, unless it is over a colour ring-back tone, or
    // over music heard just before it: music goes on and shows itself, a recording over it
    // shows itself by playing again (addTalk).
    const bool overMusic = m_state == State::Listening && m_musicBefore;
    // Nor is talk that holds its spectrum as surely as music does: music with a voice over it,
    // which may dip too often to pass for music alone. It goes on and shows itself; a recording
    // after it still adds up as talk in pieces.
    if (m_sound.steadyShare() >= clearMusicHeldShare)
        return;
    // Nor is talk too faint over the line's floor for a greeting: the floor climbed onto something
    // that fills the line without a gap, music that was never judged as such, and the talk is
    // over it. An announcement stands as clear of the line's noise as a callee's voice does.
    if (m_state != State::Music && !overMusic && m_sound.peakDb - m_sound.floorDb >= greetingOverFloorDb) {
        note(QStringLiteral("%1 long speech, steady %2, spread %3 dB, dips %4")
                 .arg(m_sound.startMs)
                 .arg(m_sound.steadyShare(), 0, 'f', 2)
                 .arg(m_sound.levelSpreadDb(), 0, 'f', 1)
                 .arg(m_sound.dipShare(), 0, 'f', 2));
        hangUp(QStringLiteral("VoicePrompt"), QStringLiteral("VoicePrompt"));
    }
}

void AdaptiveDetector::soundEnded()
{
    const int length = m_sound.lengthMs();
    const bool noisy = m_sound.peakDb - m_sound.floorDb < noisySoundDb;
    // A person who said "Hello?" waits for a reply; a recording goes on after a shorter breath.
    // Once music is known, notes held nearly the whole time are more of it, plucked as they may
    // be: what follows them after a breath is something new, a voice above all.
    const bool heldMusic = m_sound.musicLike() || (m_musicHeard && m_sound.steadyShare() > heldNotesShare);
    m_joinUntilMs = heldMusic ? -1 : m_sound.lastMs + (noisy ? noisyGreetingPauseMs : replyPauseMs);
    note(QStringLiteral("%1 sound %2 ms, steady %3, similar %4, quiet before %5, %6 dB over the floor")
             .arg(m_sound.startMs)
             .arg(length)
             .arg(m_sound.steadyShare(), 0, 'f', 2)
             .arg(m_sound.meanSimilarity(), 0, 'f', 2)
             .arg(m_quietBeforeMs)
             .arg(m_sound.peakDb - m_sound.floorDb, 0, 'f', 0));
    if (length < shortestSoundMs)
        return;
    if (length > greetingMaxMs)
        m_longSoundHeard = true;
    m_lastSoundHeldNotes = m_sound.steadyShare() >= clearMusicHeldShare;
    m_lastSoundMusic = m_sound.musicLike() && length >= musicOpeningMs && m_sound.tonal * 2 <= m_sound.frames;
    // Each sound once, however often it ended and was joined to its next piece; sounds faint
    // beside a voice (a far line's music, crackle) are no sign of what plays on the line.
    if (m_sound.startMs != m_lastCountedSoundMs && m_sound.peakDb - m_sound.floorDb >= greetingOverFloorDb) {
        m_lastCountedSoundMs = m_sound.startMs;
        ++m_soundsHeard;
    }
    if (m_sound.startMs == m_musicSoundStartMs)
        m_musicSoundMs = length;

    // What was taken for music, then a pause, then talk exactly as long: one recording played
    // twice, an announcement.
    if (talkAfterMusic() && length >= loopPlayMs
        && std::abs(length - m_musicSoundMs) <= loopSameMs + length * loopSameShare) {
        note(QStringLiteral("%1 the same %2 ms again: a recording").arg(m_sound.startMs).arg(length));
        hangUp(QStringLiteral("VoicePrompt"), QStringLiteral("VoicePrompt"));
        return;
    }
    // A level as even as music's is no voice, however its spectrum moves: no talk, however its
    // pieces add up, and no greeting.
    if (m_sound.evenLevel()) {
        note(QStringLiteral("%1 as even as music, not a greeting").arg(m_sound.startMs));
        return;
    }
    if (!m_sound.musicLike() && addTalk(length))
        return;
    if (length > greetingMaxMs && !talkAfterMusic())
        return;
    // What a codec smears past a tone's end stands clear of the line's noise for a few frames; a
    // voice whose vowel looked like a tone for a moment goes on for many more. The noise that
    // follows a smear can hold it open for longer, but never stands clear.
    if (m_quietBeforeMs < toneTailMs && m_sound.startMs - m_lastToneMs < toneTailMs
        && m_sound.activeFrames * frameMs <= 2 * toneTailMs)
        return;
    // After music, notes held nearly the whole time, plucked or struck so that they fall away
    // between, are more of it; a voice moves on from frame to frame (though a codec like GSM
    // steadies it too much to tell where no music came first).
    if (heldMusic)
        return;
    // Nor, after music, is a phrase of it that the line's noise broke up until it seemed to
    // move: its frames stay as alike as music's, where a voice's move on. (Clear of the noise,
    // a voice may stay that alike through a codec; music that clear holds its notes.)
    if (m_musicHeard && noisy && m_sound.meanSimilarity() > voiceSimilarity) {
        note(QStringLiteral("%1 as alike from frame to frame as music, not a greeting").arg(m_sound.startMs));
        return;
    }
    // Narrow-band sound is a tone that was not recognised, never a person.
    if (m_sound.tonal * 2 > m_sound.frames) {
        note(QStringLiteral("%1 tone-like sound, not a greeting").arg(m_sound.startMs));
        return;
    }
    if (m_sound.peakDb - m_sound.floorDb < greetingOverFloorDb) {
        note(QStringLiteral("%1 too faint over the line's noise for a greeting").arg(m_sound.startMs));
        return;
    }
    // Before any tone or music was known, a person's greeting is the first thing on the line
    // after the pick-up; sound after sound with short gaps is something the line plays.
    if (m_state == State::Listening && m_soundsHeard > soundsBeforeAGreeting) {
        note(QStringLiteral("%1 sound %2 on the line: not a greeting").arg(m_sound.startMs).arg(m_soundsHeard));
        return;
    }
    m_greetingDueMs = m_joinUntilMs;
}

// Codec noise around tone bursts: the sound began as a tone ended, or a burst came inside it.
bool AdaptiveDetector::soundAmongTones() const
{
    // A burst shorter than any ring-back's, at another pitch than the ring-back had, right
    // against the sound: a low voice's harmonic held for a moment at a syllable's start, not an
    // exchange's tone with its codec smear.
    const bool voiceHarmonic = m_ringHz > 0 && m_lastBurstHz > 0 && m_lastBurstMs < shortestRingBurstMs
        && std::abs(m_lastBurstHz - m_ringHz) > m_ringHz * ringPitchShare + ringPitchHz;
    if (voiceHarmonic)
        return false;
    return m_quietBeforeMs < toneTailMs || m_lastToneMs >= m_sound.startMs;
}

// The network plays colour ring-back music while the callee's phone rings and takes it off the
// line when they pick up: a voice that starts once the music fell silent, well below the music's
// own level, is the callee's answer as soon as its shape shows it, as after ring-back. What fell
// silent must have held its notes to its end, as surely as music does: a recorded voice taken for
// music while it was being judged moves like a voice over much of its length, and its next play
// is no answer.
// A voice that opened on a held vowel must stand clear of the line's noise for as long as any
// voice is judged: a codec's smear past a short tone, held open by the noise, never does. Music
// heard only briefly before the voice, or held no more steadily than a recorded voice can be, may
// have been a recording's own opening, and the voice its next play: the voice is then left to the
// pause after it, as any talk after music.
bool AdaptiveDetector::voiceOnceMusicStopped() const
{
    return m_greetingAnswers && m_state == State::Music && m_sound.startMs > m_musicAtMs && m_musicSoundStartMs >= 0
        && m_voiceStartMs - m_musicSoundStartMs >= musicBeforeAnswerMs && m_musicHeldShare >= clearMusicHeldShare
        && !m_sound.musicLike() && m_voiceQuietBeforeMs >= talkAfterMusicQuietMs && m_heldNotesBefore
        && m_voiceMusicGoneMs >= talkAfterMusicQuietMs && m_sitHeardMs < 0
        && (!m_openedOnBurst || m_sound.activeFrames * frameMs >= voiceShownMs);
}

// The first voice on a line where nothing played before it (no tone, no music, no information
// tone, nothing longer than a greeting, no more than a click or a breath) is the callee who
// picked up and spoke at once, or a network's announcement played at once. Its shape shows a
// voice as soon as after ring-back; the person-or-machine classifier listening on tells the two
// apart, by the pause a person leaves for a reply and the recording playing again, and no message
// plays before it has. A vowel held so steadily that it passed for a short tone, opening this
// voice or an earlier one, or inside the voice, is no tone played before it.
//
// Nor is a voice with a tone inside it: a burst heard within it waits to be judged, a vowel of the
// voice or a tone, and a tone makes the line one that plays tones (fast congestion from a line that
// came up on zeros, whose noise between the bursts stood out before any floor was learned).
bool AdaptiveDetector::voiceOnQuietLine() const
{
    return m_greetingAnswers && m_state == State::Listening && m_sitHeardMs < 0 && m_toneBeforeVoiceMs < 0
        && !m_musicBefore && !m_musicHeard && !m_longSoundHeard && m_soundsHeard <= soundsBeforeAGreeting
        && !m_withTheMedia && m_lastToneMs <= m_sound.startMs;
}

bool AdaptiveDetector::talkAfterMusic() const
{
    return m_state == State::Music && m_sound.startMs > m_musicAtMs && m_quietBeforeMs >= talkAfterMusicQuietMs
        && !m_sound.musicLike();
}

// Talk in pieces, each too short to judge alone (noise eats a recording's softer parts, and
// recordings repeat after a pause), is still a recording when it adds up. True once decided.
bool AdaptiveDetector::addTalk(int lengthMs)
{
    // A sound that was joined to its next piece ends again: it replaces what it added before.
    if (m_sound.startMs != m_talkPieceStartMs) {
        m_talkBeforeMs = m_sound.startMs - m_talkEndMs < talkGapMs ? m_talkMs : 0;
        m_talkPieceStartMs = m_sound.startMs;
        if (m_talkBeforeMs == 0)
            m_talkStartMs = m_sound.startMs;
    }
    const int before = m_talkBeforeMs;
    m_talkMs = before + lengthMs;
    m_talkEndMs = m_sound.lastMs;
    if (m_state == State::Music || before == 0)
        return false;
    if (m_talkMs < talkInPiecesMs && before <= greetingMaxMs)
        return false;
    if (greetingAfterRing()) {
        answer(QStringLiteral("greeting in pieces after ring-back"), m_talkStartMs);
        return true;
    }
    note(QStringLiteral("%1 talk in pieces, %2 ms").arg(m_nowMs).arg(m_talkMs));
    hangUp(QStringLiteral("VoicePrompt"), QStringLiteral("VoicePrompt"));
    return true;
}

void AdaptiveDetector::checkQuiet()
{
    if (m_greetingDueMs >= 0 && !m_inSound && m_nowMs >= m_greetingDueMs) {
        m_greetingDueMs = -1;
        answer(QStringLiteral("greeting after a pause"), m_sound.startMs);
        return;
    }
    if (m_inSound || m_inBurst)
        return;
    const int quietMs = m_nowMs - std::max(m_lastSoundMs, m_lastToneMs);
    const int ringStoppedMs = ringStoppedAfterMs();
    if (m_state == State::Ringing && ringStoppedMs > 0 && quietMs > ringStoppedMs)
        answer(QStringLiteral("ringing stopped"));
    // Held music sinks into a floor that climbs onto it; only the line's own noise is quiet.
    // The music stopped only when the line fell well below the music's own level: a floor
    // that never saw the line without it says nothing.
    else if (m_state == State::Music && m_nowMs - m_lastHeldMs > musicQuietAnswerMs && quietMs > musicQuietAnswerMs
        && m_nowMs - m_lastMusicLevelMs > musicQuietAnswerMs)
        answer(QStringLiteral("music stopped"));
}

void AdaptiveDetector::recognised(const QString &word, const QString &status)
{
    note(QStringLiteral("%1 %2").arg(m_nowMs).arg(word));
    m_host->showMsg(status);
    m_host->appendResult(word);
}

// A greeting once the ring-back stopped is someone taking the call; an announcement shows itself
// by an information tone before it (which hangs up on its own, or here when only part of it was
// heard) or by starting over, which the classifier listening after the answer hears.
bool AdaptiveDetector::greetingAfterRing() const
{
    return m_greetingAnswers && m_state == State::Ringing && m_sitHeardMs < 0;
}

void AdaptiveDetector::answer(const QString &why, int greetingMs)
{
    m_answerGreetingMs = greetingMs >= 0 ? greetingMs : m_nowMs;
    note(QStringLiteral("%1 answer: %2").arg(m_nowMs).arg(why));
    m_state = State::Decided;
    m_host->answerCall();
}

void AdaptiveDetector::hangUp(const QString &word, const QString &status)
{
    note(QStringLiteral("%1 %2").arg(m_nowMs).arg(word));
    m_state = State::Decided;
    m_host->showMsg(status);
    m_host->appendResult(word);
    m_host->endCall(true);
}

void AdaptiveDetector::note(const QString &text)
{
    m_notes.append(text);
    if (qEnvironmentVariableIsSet("VORALIN_ADAPTIVE_DEBUG"))
        qInfo("%s", qPrintable(text));
}

bool AdaptiveDetector::WriteTraceFile(const QString &baseName, const QString &result) const
{
    QFile file(baseName + QStringLiteral(".txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << result << '\n';
    out << "adaptive " << m_planName << '\n';
    out << "floor " << QString::number(m_frames.frame().floorDb, 'f', 1) << " dB\n";
    for (const QString &line : m_notes)
        out << line << '\n';
    out.flush();
    return file.error() == QFileDevice::NoError;
}
