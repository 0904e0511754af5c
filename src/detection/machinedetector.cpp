#include "detection/machinedetector.h"

#include "detection/binnoise.h"
#include "detection/envelopematch.h"
#include "detection/offset.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>

namespace {

constexpr int frameSamples = 160; // 20 ms at 8 kHz
constexpr int fftSize = 256;
constexpr double binHz = 8000.0 / fftSize;
constexpr int bandLowBin = 10;   // 312 Hz: the telephone voice band
constexpr int bandHighBin = 109; // 3406 Hz
constexpr int levelLowBin = 7;   // 219 Hz: what the level counts, hum and rumble filtered away
constexpr int peakHalfWidth = 3; // a windowed sine's main lobe, in bins

constexpr double silentDb = -62;     // codecs idle below this
constexpr double overFloorDb = 9;    // a voice or a beep stands this clear of the line's noise
constexpr double belowTalkerDb = 18; // voices in the room behind the callee stay further down
constexpr double resumeBelowTalkerDb = 10;
constexpr double calleeOverRoomDb = 10;
// Where the words began that made a detector answer, looking back from its answer: to a quiet
// longer than any wait for a reply, or to the tone that came before (100 ms of an unmoving
// spectrum), so a callee's "Hello?" said before the detector took a later word is judged too.
constexpr int wordsLookbackFrames = 200;
constexpr int wordsQuietMs = 2000;
constexpr int toneRunFrames = 5;
constexpr float toneBandsDb = 20;
constexpr float toneSteadyDb = 2;
constexpr int calleeOnsetFrames = 10;
constexpr int roomTalkFrames = 15;
constexpr double floorRisePerFrame = 0.03;
// A word's soft end fades into the line's noise and no longer stands clear of it, yet its
// harmonics still stand out from the noise bin by bin over 60 ms, as noise alone never does:
// part of the word, for as long as a syllable fades. Without it a noisy line cuts pauses into a
// recording's sentences that pass for a person waiting for a reply.
constexpr double voiceOverNoiseDb = 3;
constexpr int fadeFrames = 8; // 160 ms
constexpr int noiseBootFrames = 5;
constexpr double noiseLikeDb = 3;
constexpr double noisePurity = 0.6; // a tone is never the line's noise
// A hiss spreads its power over the band (a frame of white noise holds 10-25 % in its strongest
// peak); a voice's harmonics hold half of it and more, even at a steady level.
constexpr double hissPurity = 0.3;
constexpr int soundFrames = 3; // 60 ms over the noise is a sound, less a click
constexpr int toneBeforeWordsMs = 260;

// A beep: one steady tone of 400-2100 Hz (a little wider for drift), 0.1-2 s, nearly all the
// band's power in one peak, its frequency held within 2 % from frame to frame.
constexpr double beepPurity = 0.75;
constexpr double beepLowHz = 380;
constexpr double beepHighHz = 2150;
constexpr int beepMinFrames = 5;
constexpr int beepMaxFrames = 100;
constexpr int beepGapFrames = 2;        // the tone is over after 40 ms without it
constexpr int beepBreathFrames = 3;     // 60 ms without speech before it
constexpr int beepQuietAfterFrames = 5; // and 100 ms after it
// With nothing on the line before the greeting, it may as well be a network's announcement, whose
// steady vowel passes for a short beep in noise: its next syllable follows within a few hundred
// ms, where a machine records a quiet line after its beep.
constexpr int unannouncedBeepQuietAfterFrames = 15;
// A beep is made by an oscillator: between its ramps its pitch and level hold still. A vowel
// held for a moment glides in pitch and fades, though each frame is close to the one before.
constexpr double beepPitchSpread = 0.03;
constexpr double beepLevelSpreadDb = 12;
// An oscillator's power is all in its one peak: what the line holds beside it is the line's
// own noise, a few dB over the floor that follows its quietest frames, or a codec's, far below
// the tone. A vowel, however steady, keeps its other harmonics (and its fundamental, when a
// harmonic holds the peak) well above both. A single frame of a vowel may pass for a tone, the
// run as a whole does not.
constexpr double lineNoiseOverFloorDb = 6;
constexpr double codecBelowToneDb = 15;
constexpr int vowelRunFrames = 3; // shorter runs are scraps too small to say which

// A person's first words are short, and then they wait for a reply; a machine's greeting runs
// on with only short breaths.
constexpr int phraseGapMs = 300;      // a pause this long ends a phrase
constexpr int replyWaitMs = 600;      // a person waiting for a reply is silent this long
constexpr int shortestWordFrames = 3; // "Hi" or "Yes" stands out of the line for longer than 40 ms
// "Hello?" or "Miller." is over before any machine's first sentence; words as long as a
// sentence ("Hello, you have reached ...") may be either, and a machine goes on after a breath
// of up to a second or so: the longer the words, the longer the wait for a reply, within the
// 2 s a person may wait for the message.
constexpr int shortWordsMs = 1000;
constexpr int sentenceMs = 1800;
constexpr int sentenceWaitMs = 1500;
// A person who had no reply says a word again after a long pause; a machine's next sentence
// follows a shorter breath and runs on.
constexpr int turnGapMs = 800;
constexpr int beepDueMs = 1000;      // a machine that beeps does so within this of its last word
constexpr int longGreetingMs = 2400; // longer than any "Hello? Who is this?"
constexpr int wordsEndedMs = 1500;   // whoever said them, the words are over by then
// Words with nothing on the line before them may be a network's announcement played at once as
// well as a callee's "Hello?": a recording's first sentence and the breath after it pass for a
// person's words and their wait for a reply. A person who picked up says a word or two and waits
// longer than a recording's comma; words as long as a sentence are a person's only once the
// silence after them outlasts a recording's breath between sentences.
constexpr int unannouncedReplyWaitMs = 800;
// A machine that gives no beep has finished once it was silent longer than its breaths between
// sentences, which last up to about 1.7 s: the message then starts within 2 s of its end.
constexpr int greetingEndedMs = 1800;
constexpr int beeplessMachineMs = 3500; // without a beep only a greeting this long is a machine
// A callee who says nothing is still a person, and hears the message within 2 s of the answer.
constexpr int noWordsMs = 1800;
constexpr int longestGreetingMs = 30000;
constexpr int repeatFrames = 50;    // a loop shows itself in its first second
constexpr int repeatLagFrames = 25; // the second play may show itself up to half a second late
constexpr double repeatLikeness = 0.8;
constexpr double repeatLevelLikeness = 0.7;
// A play that starts over is seldom on the same 20 ms grid as the first: each cell is the mean of
// its frame and the frames either side, so a shift of half a frame no longer decides the likeness
// of two plays of the same recording.
constexpr int repeatSmoothFrames = 1;
// A recording on a loop plays the same rise and fall of its syllables again, for as long as its
// first play lasted; a person who says "Hello?" twice says less than this.
constexpr int loopPieceMs = 2000;
constexpr int loopGapMs = 460; // the loop's breath between plays is shorter than a machine's wait
constexpr double replayLikeness = 0.75;
constexpr int startOversOfALoop = 3;
// A long recording shows itself in its first seconds played again; the rest adds nothing.
constexpr int loopCompareFrames = 250;
// Band edges in FFT bins, about even on a perceptual scale across the voice band.
constexpr std::array<int, 9> bandEdges {10, 14, 19, 25, 33, 43, 56, 75, 110};

void fft(std::array<std::complex<double>, fftSize> &a)
{
    for (int i = 1, j = 0; i < fftSize; ++i) {
        int bit = fftSize >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[size_t(i)], a[size_t(j)]);
    }
    for (int len = 2; len <= fftSize; len <<= 1) {
        const double angle = -2 * M_PI / len;
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (int i = 0; i < fftSize; i += len) {
            std::complex<double> w(1);
            for (int k = 0; k < len / 2; ++k) {
                const auto u = a[size_t(i + k)];
                const auto v = a[size_t(i + k + len / 2)] * w;
                a[size_t(i + k)] = u + v;
                a[size_t(i + k + len / 2)] = u - v;
                w *= step;
            }
        }
    }
}

const std::array<double, frameSamples> &hann()
{
    static const std::array<double, frameSamples> window = [] {
        std::array<double, frameSamples> w {};
        for (int i = 0; i < frameSamples; ++i)
            w[size_t(i)] = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / frameSamples);
        return w;
    }();
    return window;
}

} // namespace

bool OnMachineSetting::parse(const QString &text, OnMachine *out)
{
    const QString t = text.trimmed().toLower();
    OnMachine value;
    if (t == QLatin1String("off"))
        value = OnMachine::Off;
    else if (t == QLatin1String("message"))
        value = OnMachine::Message;
    else if (t == QLatin1String("hangup"))
        value = OnMachine::HangUp;
    else if (t == QLatin1String("person"))
        value = OnMachine::Person;
    else
        return false;
    if (out)
        *out = value;
    return true;
}

QString OnMachineSetting::name(OnMachine value)
{
    switch (value) {
    case OnMachine::Message:
        return QStringLiteral("message");
    case OnMachine::HangUp:
        return QStringLiteral("hangup");
    case OnMachine::Person:
        return QStringLiteral("person");
    case OnMachine::Off:
        break;
    }
    return QStringLiteral("off");
}

OnMachine OnMachineSetting::defaultFor(bool adaptiveDetector)
{
    return adaptiveDetector ? OnMachine::Message : OnMachine::Off;
}

void MachineDetector::reset()
{
    *this = MachineDetector();
}

void MachineDetector::feed(std::span<const int16_t> samples)
{
    for (int16_t v : samples) {
        m_digitalSilence.sample(v);
        m_zeroHoles.sample(v);
        if (qint64 first = 0, end = 0; m_zeroHoles.takeHole(&first, &end))
            markHole(first);
        const double line = m_mainsHum.filter(v / 32768.0);
        m_pending.push_back(float(line * 32768.0));
        const double heard = m_humFilter.filter(line);
        m_pendingPower += heard * heard;
        ++m_samples;
        if (m_pending.size() == size_t(frameSamples)) {
            if (m_mainsHum.takingAway() && !m_humTakenAway) {
                m_humTakenAway = true;
                note(QStringLiteral("%1 the line's %2 Hz hum taken away")
                         .arg(m_frames.size() * frameMs)
                         .arg(m_mainsHum.mainsHz()));
            }
            analyseFrame();
            m_pending.clear();
            m_pendingPower = 0;
            if (m_started && m_verdict == Verdict::Undecided)
                judge(int(m_frames.size()) - 1);
        }
    }
}

void MachineDetector::start(int fromMs, bool atGreeting)
{
    if (m_started)
        return;
    m_started = true;
    m_atGreeting = atGreeting;
    m_startIndex = std::clamp(fromMs / frameMs, 0, int(m_frames.size()));
    m_unannounced = false;
    if (atGreeting) {
        // A word the detector passed over as too steady for a voice, a breath before the
        // one it answered on, is where the greeting began: a loop is compared from there.
        const int wordsFrom = firstSyllable(m_startIndex);
        m_startIndex = wordsFrom;
        m_unannounced = nothingBefore(wordsFrom);
        if (m_unannounced)
            note(QStringLiteral("%1 nothing on the line before the words").arg(m_startIndex * frameMs));
    }
    note(QStringLiteral("%1 listening for a person or a machine").arg(m_startIndex * frameMs));
    if (!atGreeting && m_startIndex >= 3) {
        bool carried = true;
        for (int i = m_startIndex - 3; i < m_startIndex; ++i) {
            const Frame &f = m_frames[size_t(i)];
            carried = carried && isLoud(f);
        }
        if (carried) {
            decide(Verdict::Person, m_startIndex * frameMs, QStringLiteral("early media going on through the answer"));
            return;
        }
    }
    for (int i = m_startIndex; i < int(m_frames.size()) && m_verdict == Verdict::Undecided; ++i)
        judge(i);
}

void MachineDetector::analyseFrame()
{
    const double bias = offsetOf(m_pending);
    for (float &v : m_pending)
        v = float(v - bias);
    std::array<std::complex<double>, fftSize> bins {};
    double power = 0;
    for (int i = 0; i < frameSamples; ++i) {
        const double v = m_pending[size_t(i)] / 32768.0;
        power += v * v;
        bins[size_t(i)] = v * hann()[size_t(i)];
    }
    Frame frame;
    // Levels without the hum and rumble under the voice band, which would stand over a quiet
    // voice and hold the line's floor above its pauses. Never more than the frame itself held:
    // what the filter adds is its ringing on after a click in the frame before.
    frame.energyDb = 10 * std::log10(std::min(m_pendingPower, power) / frameSamples + 1e-10);
    fft(bins);
    std::array<double, fftSize / 2> binPower {};
    double band = 0;
    int peak = bandLowBin;
    for (int k = bandLowBin; k <= bandHighBin; ++k) {
        binPower[size_t(k)] = std::norm(bins[size_t(k)]);
        band += binPower[size_t(k)];
        if (binPower[size_t(k)] > binPower[size_t(peak)])
            peak = k;
    }
    double inPeak = 0;
    for (int k = std::max(bandLowBin, peak - peakHalfWidth); k <= std::min(bandHighBin, peak + peakHalfWidth); ++k)
        inPeak += binPower[size_t(k)];
    frame.purity = band > 0 ? inPeak / band : 0;
    // The rest of the spectrum, not only the voice band: a voice's fundamental may lie below the
    // band while a harmonic holds the peak. Not below the level's own, where hum lies.
    double whole = 0;
    for (int k = levelLowBin; k < fftSize / 2; ++k)
        whole += std::norm(bins[size_t(k)]);
    frame.restDb = frame.energyDb + 10 * std::log10(std::max(1 - inPeak / std::max(whole, 1e-20), 1e-6));
    for (size_t b = 0; b + 1 < bandEdges.size(); ++b) {
        double sum = 0;
        for (int k = bandEdges[b]; k < bandEdges[b + 1]; ++k)
            sum += binPower[size_t(k)];
        frame.bandsDb[b] = float(10 * std::log10(sum + 1e-10));
    }
    // The peak's true frequency lies between bins: a parabola through its top three.
    double offset = 0;
    if (peak > bandLowBin && peak < bandHighBin) {
        const double a = std::log(binPower[size_t(peak - 1)] + 1e-20);
        const double b = std::log(binPower[size_t(peak)] + 1e-20);
        const double c = std::log(binPower[size_t(peak + 1)] + 1e-20);
        const double d = a - 2 * b + c;
        if (d < 0)
            offset = std::clamp(0.5 * (a - c) / d, -0.5, 0.5);
    }
    frame.toneHz = (peak + offset) * binHz;
    const std::span<const double> voiceBins(binPower.data() + bandLowBin, bandHighBin - bandLowBin + 1);
    const double standOut = m_binNoise.standOutDb(voiceBins);
    m_recentStandOut[size_t(m_frames.size() % m_recentStandOut.size())] = standOut;
    if (m_binNoise.framesLearned() >= int(m_recentStandOut.size())) {
        double sum = 0;
        for (double v : m_recentStandOut)
            sum += v;
        frame.voiceDb = sum / double(m_recentStandOut.size());
    }
    // Every frame's measurements, for tuning on recordings: VORALIN_MACHINE_FRAMES=1.
    static const bool traceFrames = qEnvironmentVariableIsSet("VORALIN_MACHINE_FRAMES");
    if (traceFrames)
        qInfo("M %d e=%.1f fl=%.1f so=%.1f v=%.1f p=%.2f hz=%.0f", int(m_frames.size()) * frameMs, frame.energyDb,
            m_floorDb, standOut, frame.voiceDb, frame.purity, frame.toneHz);
    frame.lost = !m_frames.empty() && m_digitalSilence.frameLost(m_floorDb);
    frame.lost = inHole(int(m_frames.size())) || frame.lost;
    if (frame.lost) {
        m_frames.push_back(frame);
        return;
    }
    m_binNoise.learn(voiceBins,
        frame.energyDb < m_floorDb + noiseLikeDb
            && (m_binNoise.framesLearned() < noiseBootFrames || standOut < noiseLikeDb) && frame.purity < noisePurity);
    // The line's noise: follows a quieter line at once and a louder one slowly, so a voice
    // never becomes the floor.
    if (m_frames.empty())
        m_floorDb = frame.energyDb;
    else if (frame.energyDb < m_floorDb)
        m_floorDb = 0.7 * m_floorDb + 0.3 * frame.energyDb;
    else
        m_floorDb += floorRisePerFrame;
    m_frames.push_back(frame);
    if (m_hissArrival.done())
        return;
    const bool allZeros = std::all_of(m_pending.begin(), m_pending.end(), [](float v) { return v == 0; });
    const bool hissLike
        = frame.purity < hissPurity && HissArrival::longestZeroRun(m_pending) < HissArrival::zeroRunSamples;
    if (const auto hiss = m_hissArrival.frame(frame.energyDb, allZeros, hissLike, m_floorDb)) {
        m_floorDb = *hiss;
        m_binNoise.reset();
        note(QStringLiteral("%1 the line's noise came up, %2 dB").arg(nowMs()).arg(*hiss, 0, 'f', 0));
    }
}

void MachineDetector::markHole(qint64 first)
{
    for (int k = int(first / frameSamples); k < int(m_frames.size()); ++k) {
        if (inHole(k))
            m_frames[size_t(k)].lost = true;
    }
}

bool MachineDetector::inHole(int index) const
{
    const qint64 start = qint64(index) * frameSamples;
    return m_zeroHoles.cutInto(start, start + frameSamples);
}

void MachineDetector::judge(int i)
{
    const Frame &f = m_frames[size_t(i)];
    const int nowMs = (i + 1) * frameMs;
    const bool loud = isLoud(f);
    const bool tone = loud && f.purity > beepPurity && f.toneHz >= beepLowHz && f.toneHz <= beepHighHz;

    // The beep: frames of one tone in a row, then its end.
    if (tone && m_toneRun > 0 && std::abs(f.toneHz - m_toneHz) <= m_toneHz * 0.02 + 8) {
        ++m_toneRun;
        m_toneHz = 0.8 * m_toneHz + 0.2 * f.toneHz;
        m_lastToneIndex = i;
    } else if (tone && (m_toneRun < beepMinFrames || i - m_lastToneIndex > beepGapFrames)) {
        // The frame before was as pure but at another pitch: a vowel gliding, as no beep does.
        // Straight on from the words, it is part of them.
        if (m_toneRun > 0 && i - m_lastToneIndex == 1 && m_greetingStart >= 0
            && m_toneStartIndex - m_lastSpeech <= beepBreathFrames)
            takeVowel(m_toneStartIndex, m_lastToneIndex, i);
        m_toneRun = 1;
        m_toneHz = f.toneHz;
        m_toneStartIndex = i;
        m_lastToneIndex = i;
    }
    if (m_toneRun > 0 && i - m_lastToneIndex >= beepGapFrames) {
        const int frames = m_lastToneIndex - m_toneStartIndex + 1;
        const double hz = m_toneHz;
        m_toneRun = 0;
        // A beep follows the greeting after a breath; a vowel held steady for a moment runs
        // straight on from the syllable before it.
        // The frame the tone's onset falls in is half quiet, half tone: its peak already lies in
        // the tone's main lobe, its purity not yet, so it may have been taken for a word.
        const int onset = m_toneStartIndex - 1;
        const bool onsetTaken
            = m_lastSpeech == onset && std::abs(m_frames[size_t(onset)].toneHz - hz) <= peakHalfWidth * binHz;
        bool afterBreath = m_greetingStart >= 0 && (m_toneStartIndex - m_lastSpeech > beepBreathFrames || onsetTaken);
        // The line is quiet in that breath, but for the frame the tone's own onset falls in.
        for (int k = std::max(0, m_toneStartIndex - 1 - beepBreathFrames); afterBreath && k < m_toneStartIndex - 1; ++k)
            afterBreath = !isLoud(m_frames[size_t(k)]);
        // Inside a greeting that started over as it began, a tone is part of the recording: the
        // beep comes after a greeting, not in the middle of its second play.
        const bool inReplay = m_loopFrom >= 0;
        const bool steady = steadyTone(m_toneStartIndex, m_lastToneIndex);
        if (frames >= beepMinFrames && frames <= beepMaxFrames && afterBreath && !inReplay && steady) {
            m_pendingBeepFrames = frames;
            m_pendingBeepHz = hz;
        } else if (!steady && frames >= vowelRunFrames) {
            takeVowel(m_toneStartIndex, m_lastToneIndex, i);
        }
    }
    // And the machine records the quiet line after it; words right after were a vowel.
    if (m_pendingBeepFrames > 0 && m_toneRun == 0) {
        if (loud && !tone) {
            m_pendingBeepFrames = 0;
        } else if (i - m_lastToneIndex >= (m_unannounced ? unannouncedBeepQuietAfterFrames : beepQuietAfterFrames)) {
            m_beepEndMs = (m_lastToneIndex + 1) * frameMs;
            decide(Verdict::Machine, nowMs,
                QStringLiteral("beep %1 ms at %2 Hz, ended at %3")
                    .arg(m_pendingBeepFrames * frameMs)
                    .arg(m_pendingBeepHz, 0, 'f', 0)
                    .arg(m_beepEndMs));
            return;
        }
    }
    const bool beepGoingOn = m_toneRun >= 3;
    // A single frame over the noise is a click, not a recording's tail. In noise a soft tail no
    // longer stands clear of it, but still stands out from it bin by bin.
    if (loud && !tone && i > 0 && isLoud(m_frames[size_t(i - 1)]))
        m_lastSound = i;
    else if (!tone && i > 0 && f.purity < beepPurity && f.voiceDb > voiceOverNoiseDb
        && m_frames[size_t(i - 1)].voiceDb > voiceOverNoiseDb)
        m_lastSound = i;

    const bool voiced = loud && !tone && !beepGoingOn;
    if (voiced && m_greetingStart < 0) {
        m_talkerDb = f.energyDb;
        m_syllablePeaksDb = 0;
        m_syllables = 0;
        m_syllablePeakDb = -100;
    }
    bool speech = voiced && f.energyDb > m_talkerDb - belowTalkerDb;
    if (speech)
        m_lastClearSpeech = i;
    const bool fading = !loud && m_greetingStart >= 0 && i == m_lastSpeech + 1 && i - m_lastClearSpeech <= fadeFrames
        && f.voiceDb > voiceOverNoiseDb && f.purity < beepPurity && f.energyDb > m_talkerDb - belowTalkerDb;
    // After a pause only the callee's own voice, near the level it spoke at, is words again: a
    // radio or people in the room behind stay further down while the callee waits for a reply.
    // The level it spoke at is its syllables' mean peak: a recording's first stressed syllable
    // can stand 10 dB over the phrase after its breath, which is no voice behind it.
    const double spokeAtDb = m_syllables ? m_syllablePeaksDb / m_syllables : m_talkerDb;
    if (speech && m_greetingStart >= 0 && (i - m_lastSpeech - 1) * frameMs >= phraseGapMs
        && f.energyDb < spokeAtDb - resumeBelowTalkerDb)
        speech = false;
    // A voice far louder than every word so far is the callee's, close to the phone: what came
    // before was the room behind them (a radio, people talking), and their words start here.
    // A syllable's own onset rises as fast, so the words are those of a moment before, and
    // they went on long enough to be talk.
    const int earlier = i - calleeOnsetFrames;
    if (speech && m_greetingStart >= 0 && earlier - m_greetingStart >= roomTalkFrames
        && f.energyDb > m_frames[size_t(earlier)].talkerDb + calleeOverRoomDb) {
        note(QStringLiteral("%1 a voice %2 dB over the words before: those were the room's")
                 .arg(nowMs)
                 .arg(f.energyDb - m_frames[size_t(earlier)].talkerDb, 0, 'f', 0));
        forgetWords();
    }
    if (speech) {
        m_talkerDb = std::max(m_talkerDb, f.energyDb);
        m_syllablePeakDb = std::max(m_syllablePeakDb, f.energyDb);
    } else if (m_syllablePeakDb > -100) {
        m_syllablePeaksDb += m_syllablePeakDb;
        ++m_syllables;
        m_syllablePeakDb = -100;
    }
    m_frames[size_t(i)].talkerDb = m_talkerDb;

    if (m_greetingStart < 0) {
        if (speech) {
            takeWord(i);
        } else if (!beepGoingOn && (i - m_startIndex + 1) * frameMs >= noWordsMs) {
            // Answered on a voice the detector heard, yet no word in it: it was none (a codec's
            // noise after a tone, a scrap of music), and the message must not play into it.
            if (m_atGreeting)
                decide(Verdict::Announcement, nowMs, QStringLiteral("no words in what was answered"));
            else
                decide(Verdict::Person, nowMs, QStringLiteral("no words"));
        }
        return;
    }
    // Each stretch of speech after a pause is held against the greeting's opening once its first
    // second is in, whether that second ends in a syllable or between two.
    for (auto r = m_resumes.begin(); r != m_resumes.end();) {
        if (i - r->first + 1 < repeatFrames + repeatLagFrames) { // the later alignments too
            ++r;
            continue;
        }
        const auto [from, before] = *r;
        // A breath inside a play already found starting over is part of that play, not a start:
        // the opening may still match it, half a second off. It is set aside until that play is
        // judged: a pause inside the first play can match the opening too, and once the two
        // plays' level envelopes deny it, the true start-over that followed must not be lost.
        r = m_resumes.erase(r);
        if (m_loopFrom >= 0 && from > m_loopFrom) {
            m_setAside.push_back({from, before});
            continue;
        }
        // A person may say "Hello?" twice: only a play as long as the first shows the loop.
        if (repeatsGreeting(from)) {
            m_loopFrom = from;
            m_loopPlayFrames = before - m_greetingStart + 1;
            note(QStringLiteral("%1 the greeting started over after %2 ms").arg(nowMs).arg(m_loopPlayFrames * frameMs));
            // Nobody says the same words the same way three times over: a tone's cadence or a
            // short recording on a loop.
            if (++m_startOvers >= startOversOfALoop) {
                decide(Verdict::Announcement, nowMs, QStringLiteral("the same opening %1 times").arg(m_startOvers + 1));
                return;
            }
        }
    }
    if (playedAgain(i)) {
        decide(Verdict::Announcement, nowMs, QStringLiteral("the greeting played again: a recording"));
        return;
    }
    if (speech || fading) {
        takeWord(i);
        if ((i - m_greetingStart) * frameMs > longestGreetingMs)
            decide(Verdict::Machine, nowMs, QStringLiteral("a greeting without end"));
        return;
    }
    // A tone of a beep's length is waiting for the quiet after it: nothing else is decided
    // before that quiet shows whether it was the beep.
    if (beepGoingOn || m_pendingBeepFrames > 0)
        return;
    // Nor while a play that started over as the greeting began is held against the first: its
    // pauses are the recording's own, and a person who said "Hello?" twice is soon told apart.
    if (m_loopFrom >= 0)
        return;
    const int silenceMs = (i - m_lastSpeech) * frameMs;
    const int spanMs = (m_lastSpeech - m_greetingStart + 1) * frameMs;
    const int turnMs = (m_lastSpeech - m_turnStart + 1) * frameMs;
    if (m_speechFrames < shortestWordFrames && silenceMs >= replyWaitMs) {
        // A sound shorter than any syllable is no word: a click, a scrap of noise or of music.
        // Still no words.
        note(QStringLiteral("%1 %2 ms of sound, no word").arg(nowMs).arg(m_speechFrames * frameMs));
        forgetWords();
        return;
    }
    // Words as long as a machine's greeting before the first long pause: what follows it is more
    // of the greeting, not a person asking again.
    const bool greetingBeforePause
        = m_firstTurnEnd >= 0 && (m_firstTurnEnd - m_greetingStart + 1) * frameMs >= beeplessMachineMs;
    if (m_turnStart > m_greetingStart && turnMs < longGreetingMs && !greetingBeforePause
        && silenceMs >= std::max(replyWait(turnMs, m_unannounced), beepDueMs)) {
        decide(Verdict::Person, nowMs, QStringLiteral("%1 ms of words again after a pause, then a pause").arg(turnMs));
        return;
    }
    if (spanMs < longGreetingMs && silenceMs >= replyWait(spanMs, m_unannounced)) {
        decide(Verdict::Person, nowMs, QStringLiteral("%1 ms of words, then a pause for a reply").arg(spanMs));
        return;
    }
    if (silenceMs >= wordsEndedMs) {
        // Words with a pause for a reply inside them and no beep at the end are a person's as
        // likely as a machine's: a person, then. Unless the words before the pause were already
        // a machine's whole greeting.
        if (spanMs >= beeplessMachineMs && (m_turnStart == m_greetingStart || greetingBeforePause)) {
            // The machine records a quiet line; a recording's soft tail, below the words but
            // above the noise, is not that quiet yet, and a network announcement plays again
            // right after it: a message played into that is the worst mistake, one that waits a
            // little longer for a machine costs nothing.
            if (silenceMs >= greetingEndedMs && (i - m_lastSound) * frameMs >= greetingEndedMs)
                decide(Verdict::Machine, nowMs, QStringLiteral("%1 ms greeting, then silence, no beep").arg(spanMs));
        } else {
            decide(Verdict::Person, nowMs, QStringLiteral("%1 ms of words, then silence").arg(spanMs));
        }
    }
}

// Frames first..last, pure as a tone but moving as a voice does: a vowel, part of the words. Left
// out of them, a recorded announcement rich in long vowels would seem a few words and a pause for
// a reply. Its level is the callee's too, or their next syllable would seem a louder voice than
// every word before, and those words the room's. i is the frame being judged.
void MachineDetector::takeVowel(int first, int last, int i)
{
    for (int k = first; k <= last; ++k) {
        const Frame &vowel = m_frames[size_t(k)];
        if (vowel.energyDb > m_talkerDb - belowTalkerDb) {
            takeWord(k);
            m_talkerDb = std::max(m_talkerDb, vowel.energyDb);
        }
    }
    for (int k = first; k < i; ++k)
        m_frames[size_t(k)].talkerDb = std::max(m_frames[size_t(k)].talkerDb, m_talkerDb);
    m_lastSound = std::max(m_lastSound, last);
}

void MachineDetector::takeWord(int k)
{
    if (m_greetingStart < 0) {
        m_greetingStart = m_lastSpeech = m_turnStart = k;
        m_firstTurnEnd = -1;
        m_speechFrames = 1;
        return;
    }
    if (k <= m_lastSpeech)
        return; // already within the words
    const int pauseMs = (k - m_lastSpeech - 1) * frameMs;
    if (pauseMs >= turnGapMs && m_firstTurnEnd < 0)
        m_firstTurnEnd = m_lastSpeech;
    if (pauseMs >= turnGapMs)
        m_turnStart = k;
    if (pauseMs >= phraseGapMs) {
        // A recording starting over begins as softly as it first did, below the level its
        // words count from after a pause: held against the opening from its first sound.
        int from = k;
        while (from - 1 > m_lastSpeech && isLoud(m_frames[size_t(from - 1)]))
            --from;
        m_resumes.push_back({from, m_lastSpeech});
    }
    m_lastSpeech = k;
    ++m_speechFrames;
}

// The detector may have answered on a later syllable of the words: they began at the first
// sound before it with no phrase's pause between. A run of tone-like frames as long as a
// call-progress tone's shortest burst or an information tone's segment is the tone before them;
// a shorter one is a vowel held steady.
int MachineDetector::firstSyllable(int index) const
{
    int from = index;
    for (int k = index - 1, quiet = 0, toneRun = 0; k >= 0 && quiet * frameMs < phraseGapMs; --k) {
        const Frame &f = m_frames[size_t(k)];
        if (!isLoud(f)) {
            ++quiet;
            toneRun = 0;
            continue;
        }
        // One pure peak, or two tones whose peaks the band shows apart: the same spectrum.
        const bool toneLike = f.purity > beepPurity || (k > 0 && sameSpectrum(f, m_frames[size_t(k - 1)]));
        toneRun = toneLike ? toneRun + 1 : 0;
        if (toneRun * frameMs >= toneBeforeWordsMs)
            return std::max(from, k + toneRun);
        from = k;
        quiet = 0;
    }
    return from;
}

// Nothing but the line's noise before frame index: no sound, though a click or a burst of the
// noise may stand clear of it for a frame or two.
bool MachineDetector::nothingBefore(int index) const
{
    for (int i = 0, run = 0; i < index; ++i) {
        run = isLoud(m_frames[size_t(i)]) ? run + 1 : 0;
        if (run >= soundFrames)
            return false;
    }
    return true;
}

int MachineDetector::lastWordsStartMs(int beforeMs) const
{
    const int end = std::clamp(beforeMs / frameMs, 0, int(m_frames.size()));
    const int earliest = std::max(0, end - wordsLookbackFrames);
    int k = end - 1;
    while (k >= earliest && !isLoud(m_frames[size_t(k)]))
        --k; // the quiet since the words
    int start = -1;
    int quiet = 0;
    int steady = 0;
    for (; k >= earliest; --k) {
        const Frame &f = m_frames[size_t(k)];
        if (!isLoud(f)) {
            if (++quiet * frameMs >= wordsQuietMs)
                break;
            continue;
        }
        quiet = 0;
        // A tone before the words (ring-back, one tone or two): the same spectrum frame after
        // frame, or one pure peak. Words move.
        const bool tone = f.purity > beepPurity || (k > 0 && sameSpectrum(f, m_frames[size_t(k - 1)]));
        if (tone) {
            if (++steady >= toneRunFrames)
                break;
            continue;
        }
        steady = 0;
        start = k;
    }
    return start < 0 ? -1 : start * frameMs;
}

bool MachineDetector::sameSpectrum(const Frame &a, const Frame &b)
{
    const float top = *std::max_element(a.bandsDb.begin(), a.bandsDb.end());
    for (size_t band = 0; band < a.bandsDb.size(); ++band) {
        if (a.bandsDb[band] < top - toneBandsDb)
            continue; // the line's noise, which moves on its own
        if (std::abs(a.bandsDb[band] - b.bandsDb[band]) > toneSteadyDb)
            return false;
    }
    return true;
}

void MachineDetector::forgetWords()
{
    m_greetingStart = -1;
    m_resumes.clear();
    m_setAside.clear();
    m_startOvers = 0;
    m_loopFrom = -1;
}

double MachineDetector::quietLevelDb() const
{
    return std::max(m_floorDb, silentDb);
}

bool MachineDetector::isLoud(const Frame &f) const
{
    return f.energyDb > silentDb && f.energyDb > m_floorDb + overFloorDb;
}

bool MachineDetector::steadyTone(int first, int last) const
{
    if (last - first >= 4) { // the ramps at both ends are not the tone's own
        ++first;
        --last;
    }
    double lowHz = 1e9, highHz = 0, lowDb = 0, highDb = -200;
    std::vector<double> beside;
    for (int k = first; k <= last; ++k) {
        const Frame &f = m_frames[size_t(k)];
        lowHz = std::min(lowHz, f.toneHz);
        highHz = std::max(highHz, f.toneHz);
        lowDb = std::min(lowDb, f.energyDb);
        highDb = std::max(highDb, f.energyDb);
        // How far the rest of the spectrum stands over what an oscillator leaves beside it.
        beside.push_back(
            std::min(f.restDb - (f.energyDb - codecBelowToneDb), f.restDb - (m_floorDb + lineNoiseOverFloorDb)));
    }
    const auto middle = beside.begin() + std::ptrdiff_t(beside.size() / 2);
    std::nth_element(beside.begin(), middle, beside.end());
    return highHz - lowHz <= beepPitchSpread * (lowHz + highHz) / 2 + binHz / 2 && highDb - lowDb <= beepLevelSpreadDb
        && *middle <= 0;
}

int MachineDetector::replyWait(int wordsMs, bool unannounced)
{
    if (unannounced)
        return wordsMs <= shortWordsMs ? unannouncedReplyWaitMs : wordsEndedMs;
    if (wordsMs <= shortWordsMs)
        return replyWaitMs;
    if (wordsMs >= sentenceMs)
        return sentenceWaitMs;
    return replyWaitMs + (sentenceWaitMs - replyWaitMs) * (wordsMs - shortWordsMs) / (sentenceMs - shortWordsMs);
}

// A recording on a loop starts over as it began: the sequence of spectral envelopes over the
// first second matches the greeting's own first second, whatever the line's noise does to both;
// other words, even in the same voice, follow another sequence.
double MachineDetector::likenessToOpening(int fromIndex, bool spectral) const
{
    // Quiet cells sit at the line's noise in both plays: level them, so noise does not decide.
    const double floorBand = m_floorDb - 12;
    const double quietDb = quietLevelDb();
    // A frame lost on the way is no part of either play: a cell of nothing but lost frames is
    // left out of the comparison (NaN).
    const auto cell = [&](int index, size_t band) {
        double sum = 0;
        int count = 0;
        const int last = std::min(int(m_frames.size()) - 1, index + repeatSmoothFrames);
        for (int j = std::max(0, index - repeatSmoothFrames); j <= last; ++j) {
            const Frame &f = m_frames[size_t(j)];
            if (f.lost)
                continue;
            sum += spectral ? std::max<double>(f.bandsDb[band], floorBand) : std::max(f.energyDb, quietDb);
            ++count;
        }
        return count ? sum / count : std::numeric_limits<double>::quiet_NaN();
    };
    const size_t bands = spectral ? std::tuple_size_v<decltype(Frame::bandsDb)> : 1;
    double best = -1;
    for (int lag = -repeatLagFrames; lag <= repeatLagFrames; ++lag) {
        const int b0 = fromIndex + lag;
        if (b0 < m_greetingStart + repeatFrames || b0 + repeatFrames > int(m_frames.size()))
            continue;
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        int n = 0;
        for (int k = 0; k < repeatFrames; ++k) {
            for (size_t band = 0; band < bands; ++band) {
                const double a = cell(m_greetingStart + k, band);
                const double b = cell(b0 + k, band);
                if (std::isnan(a) || std::isnan(b))
                    continue;
                sa += a;
                sb += b;
                saa += a * a;
                sbb += b * b;
                sab += a * b;
                ++n;
            }
        }
        if (n == 0)
            continue;
        const double cov = sab / n - sa * sb / (double(n) * n);
        const double va = saa / n - sa * sa / (double(n) * n);
        const double vb = sbb / n - sb * sb / (double(n) * n);
        if (va > 1 && vb > 1)
            best = std::max(best, cov / std::sqrt(va * vb));
    }
    return best;
}

bool MachineDetector::repeatsGreeting(int fromIndex)
{
    if (fromIndex - m_greetingStart < repeatFrames)
        return false;
    // The level's rise and fall and the spectral envelope both: the same voice saying other
    // words may match one of them for a second, hardly both.
    const double likeness = likenessToOpening(fromIndex, true);
    const double levelLikeness = likenessToOpening(fromIndex, false);
    note(QStringLiteral("%1 speech again, %2 like the opening, level %3")
             .arg(fromIndex * frameMs)
             .arg(likeness, 0, 'f', 2)
             .arg(levelLikeness, 0, 'f', 2));
    return likeness > repeatLikeness && levelLikeness > repeatLevelLikeness;
}

void MachineDetector::lineEnded()
{
    if (!m_started || m_verdict != Verdict::Undecided || m_frames.empty())
        return;
    if (playedAgain(int(m_frames.size()) - 1, true))
        decide(Verdict::Announcement, nowMs(), QStringLiteral("the line ended on the greeting played again: a recording"));
}

// The greeting started over as it began, and this play rose and fell as the first did, for as
// long as the first lasted or until it ended: a recording played again. The level envelopes are
// aligned rather than the plays' ends compared, as a codec (GSM) or the line's noise eats a
// play's soft tail, so one play seems to end a second before the other.
bool MachineDetector::playedAgain(int i, bool lineGone)
{
    if (m_loopFrom < 0)
        return false;
    const int piece = std::min(m_loopPlayFrames, loopCompareFrames);
    const int covered = std::min(piece, m_lastSpeech - m_loopFrom + 1);
    const bool allIn = i >= m_loopFrom + piece + repeatLagFrames;
    const bool ended = lineGone || (i - m_lastSpeech) * frameMs >= loopGapMs;
    if (!allIn && !ended)
        return false;
    if (covered * frameMs < loopPieceMs) {
        if (allIn) {
            m_loopFrom = -1;
            m_setAside.clear();
        }
        return false;
    }
    // A lost frame holds the level before it: a hole punched in one play only is no difference.
    const double quietDb = quietLevelDb();
    const auto level = [this, quietDb](int k) {
        while (k > 0 && m_frames[size_t(k)].lost)
            --k;
        return std::max(m_frames[size_t(k)].energyDb, quietDb);
    };
    std::vector<double> first, again;
    for (int k = m_greetingStart; k < m_greetingStart + covered; ++k)
        first.push_back(level(k));
    for (int k = std::max(m_loopFrom - repeatLagFrames, 0); k <= std::min(i, m_loopFrom + covered + repeatLagFrames);
         ++k)
        again.push_back(level(k));
    const EnvelopeMatch match = alignEnvelopes(first, again, repeatLagFrames);
    note(QStringLiteral("%1 ms of %2 played again, envelope %3 alike at %4 ms")
             .arg(covered * frameMs)
             .arg(m_loopPlayFrames * frameMs)
             .arg(match.likeness, 0, 'f', 2)
             .arg(match.lag * frameMs));
    m_loopFrom = -1;
    if (match.likeness > replayLikeness)
        return true;
    // Denied: the pauses set aside inside it are starts again.
    m_resumes.insert(m_resumes.begin(), m_setAside.begin(), m_setAside.end());
    m_setAside.clear();
    return false;
}

void MachineDetector::note(const QString &text)
{
    m_notes.append(text);
    if (qEnvironmentVariableIsSet("VORALIN_ADAPTIVE_DEBUG"))
        qInfo("machine: %s", qPrintable(text));
}

void MachineDetector::decide(Verdict verdict, int atMs, const QString &why)
{
    m_verdict = verdict;
    m_decidedMs = atMs;
    static const char *names[] = {"undecided", "person", "machine", "announcement"};
    note(QStringLiteral("%1 %2: %3").arg(atMs).arg(QLatin1String(names[int(verdict)]), why));
}
