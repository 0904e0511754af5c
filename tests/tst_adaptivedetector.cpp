#include "audio/waveaudio.h"
#include "detection/adaptive/adaptivedetector.h"
#include "detection/adaptive/cadencematcher.h"
#include "detection/detectorhost.h"
#include "detection/digitalsilence.h"
#include "detection/hissarrival.h"
#include "detection/mainshum.h"
#include "detection/toneplans.h"
#include "detection/zeroholes.h"
#include "support/linesynth.h"
#include "support/testsupport.h"

#include <QTest>

#include <cmath>

namespace {

// Line audio built from parts: tones (one, two or modulated), noise, music and a speech-like
// voice, at levels in dB below full scale.
class Line
{
public:
    std::vector<int16_t> s;

    Line &tone(const ToneDefinition &t, int ms, double db = -20)
    {
        const double a = std::pow(10, db / 20) * 32767 * std::sqrt(2.0) / (t.freq2 > 0 ? std::sqrt(2.0) : 1.0);
        for (int i = 0; i < ms * 8; ++i, ++m_n) {
            double v = std::sin(2 * M_PI * t.freq1 * m_n / 8000);
            if (t.freq2 > 0)
                v += std::sin(2 * M_PI * t.freq2 * m_n / 8000);
            if (t.modulation > 0)
                v *= 0.6 + 0.4 * std::sin(2 * M_PI * t.modulation * m_n / 8000);
            put(a * v);
        }
        return *this;
    }
    // Two tones whose levels sway against each other by 6 dB, as a mobile codec passes them.
    Line &swayingPair(double f1, double f2, int ms, double db = -20)
    {
        const double a = std::pow(10, db / 20) * 32767;
        return add(ms, [&](int i) {
            const double sway = std::pow(10, 0.3 * std::sin(2 * M_PI * 7 * i / 8000.0) / 2);
            return a * (sway * std::sin(2 * M_PI * f1 * i / 8000) + std::sin(2 * M_PI * f2 * i / 8000) / sway);
        });
    }
    Line &quiet(int ms)
    {
        return add(ms, [](int) { return 0.0; });
    }
    Line &cadence(const ToneDefinition &t, std::initializer_list<int> pattern, int times, double db = -20)
    {
        for (int k = 0; k < times; ++k) {
            bool on = true;
            for (int ms : pattern) {
                on ? tone(t, ms, db) : quiet(ms);
                on = !on;
            }
        }
        return *this;
    }
    // Held chords, a new one every 400 ms: what a colour ring-back tone plays.
    Line &music(int ms, double db = -20)
    {
        static const double roots[] = {261.6, 329.6, 392.0, 349.2};
        const double a = std::pow(10, db / 20) * 32767 * 0.8;
        return add(ms, [&](int i) {
            const double f = roots[(i / 3200) % 4];
            return a
                * (0.5 * std::sin(2 * M_PI * f * i / 8000) + 0.3 * std::sin(2 * M_PI * f * 1.25 * i / 8000)
                    + 0.2 * std::sin(2 * M_PI * f * 1.5 * i / 8000));
        });
    }
    // A chord struck again and again: held, then silent for a moment before the next stroke.
    Line &struck(int ms, double db = -20)
    {
        const double a = std::pow(10, db / 20) * 32767 * 0.8;
        return add(ms, [&](int i) {
            const double f = 261.6;
            const double fall = i % 3200 < 2720 ? 1.0 : 0.02;
            return a * fall
                * (0.5 * std::sin(2 * M_PI * f * i / 8000) + 0.3 * std::sin(2 * M_PI * f * 1.25 * i / 8000)
                    + 0.2 * std::sin(2 * M_PI * f * 1.5 * i / 8000));
        });
    }
    // A voice: harmonics of a gliding pitch, swelling and fading four times a second.
    Line &speech(int ms, double db = -20)
    {
        const double a = std::pow(10, db / 20) * 32767 * 1.2;
        double phase = 0;
        return add(ms, [&](int i) {
            const double t = i / 8000.0;
            const double pitch = 140 + 50 * std::sin(2 * M_PI * 2.7 * t) + 20 * std::sin(2 * M_PI * 7.3 * t);
            phase += 2 * M_PI * pitch / 8000;
            double v = 0;
            for (int h = 1; h <= 20; ++h)
                v += std::sin(h * phase) / h * (1 + std::sin(2 * M_PI * (t * 3 + h / 7.0)));
            const double envelope = std::max(0.0, std::sin(2 * M_PI * 4 * t + 0.5));
            return a * v * 0.4 * std::sqrt(envelope);
        });
    }
    // A song's singer or an advert: the voice over the held chords, these 12 dB below it.
    Line &voiceOverMusic(int ms, double db = -20)
    {
        Line voice, chords;
        voice.speech(ms, db);
        chords.music(ms, db - 12);
        for (size_t i = 0; i < voice.s.size(); ++i)
            put(double(voice.s[i]) + chords.s[i]);
        m_n += long(voice.s.size());
        return *this;
    }
    // Chords that change every frame at one steady level: music as a codec can smear it, moving
    // from frame to frame like a voice, without a voice's syllables.
    Line &smearedMusic(int ms, double db = -20)
    {
        const double a = std::pow(10, db / 20) * 32767 * 0.8;
        quint32 x = 99;
        double f = 300;
        double phases[3] {};
        return add(ms, [&](int i) {
            if (i % 160 == 0) {
                x = x * 1664525u + 1013904223u;
                f = 300 + (x >> 8) % 900;
            }
            double v = 0;
            for (int k = 0; k < 3; ++k) {
                phases[k] += 2 * M_PI * f * (1 + 0.25 * k) / 8000;
                v += std::sin(phases[k]) / (k + 1);
            }
            return a * 0.6 * v;
        });
    }
    // Low hiss in place of silence, as a codec's idle frames decode.
    Line &hiss(int ms, double db)
    {
        const double a = std::pow(10, db / 20) * 32767 * std::sqrt(3.0);
        quint32 x = 777;
        return add(ms, [&](int) {
            x = x * 1664525u + 1013904223u;
            return a * (double(x >> 8) / (1 << 24) * 2 - 1);
        });
    }
    // Rumble and hum under the voice band, as many lines carry: most of its power lies below
    // 300 Hz, so its level from frame to frame jumps several dB.
    Line &rumble(double db)
    {
        const double a = std::pow(10, db / 20) * 32767 * std::sqrt(3.0) * 4;
        quint32 x = 4242;
        double low = 0;
        for (int16_t &v : s) {
            x = x * 1664525u + 1013904223u;
            low = 0.97 * low + 0.03 * (double(x >> 8) / (1 << 24) * 2 - 1) * a;
            v = int16_t(std::clamp(v + low + 0.05 * a * (double(x & 0xff) / 128 - 1), -32768.0, 32767.0));
        }
        return *this;
    }
    Line &noise(double db)
    {
        const double a = std::pow(10, db / 20) * 32767 * std::sqrt(3.0);
        quint32 x = 12345;
        for (int16_t &v : s) {
            x = x * 1664525u + 1013904223u;
            v = int16_t(std::clamp(v + a * (double(x >> 8) / (1 << 24) * 2 - 1), -32768.0, 32767.0));
        }
        return *this;
    }

private:
    template<typename F> Line &add(int ms, F f)
    {
        for (int i = 0; i < ms * 8; ++i, ++m_n)
            put(f(i));
        return *this;
    }
    void put(double v) { s.push_back(int16_t(std::clamp(v, -32768.0, 32767.0))); }
    long m_n = 0;
};

const ToneDefinition cn {450}, us {440, 480}, usBusy {480, 620}, jp {400, 0, 16}, in {400, 0, 25};

struct Run
{
    StandaloneDetectorHost host;
    AdaptiveDetector detector {&host};
    explicit Run(const std::vector<int16_t> &s, const QString &plan = QStringLiteral("cn"))
    {
        detector.setPlan(plan);
        detector.resetForCall();
        detector.feed(s.data(), s.size());
    }
};

} // namespace

class tst_AdaptiveDetector : public QObject
{
    Q_OBJECT
private slots:
    void toneShare_data();
    void toneShare();
    void cadence_data();
    void cadence();
    void voiceAgainstLineNoise_data();
    void voiceAgainstLineNoise();
    void musicAndSpeech_data();
    void musicAndSpeech();
    void calls_data();
    void calls();
    void tonesOutsideTheTable_data();
    void tonesOutsideTheTable();
    void blocksGiveTheSameVerdictAsSamples();
    void recordedLines_data();
    void recordedLines();
    void zeroHolesAreLostPacketsOnly_data();
    void zeroHolesAreLostPacketsOnly();
    void hissAfterZerosIsTheLinesNoise_data();
    void hissAfterZerosIsTheLinesNoise();
    void zerosBeforeTheMediaAreNoIdle_data();
    void zerosBeforeTheMediaAreNoIdle();
    void mainsHumHarmonicsTakenAway_data();
    void mainsHumHarmonicsTakenAway();
    void voiceAnsweredByItsShape_data();
    void voiceAnsweredByItsShape();
    void impairedLinesKeepTheirVerdict_data();
    void impairedLinesKeepTheirVerdict();
};

void tst_AdaptiveDetector::toneShare_data()
{
    QTest::addColumn<int>("kind"); // 0 tone, 1 tone in noise, 2 noise only
    QTest::addColumn<double>("freq1");
    QTest::addColumn<double>("freq2");
    QTest::addColumn<double>("modulation");
    QTest::addColumn<double>("listenFreq1");
    QTest::addColumn<double>("listenFreq2");
    QTest::addColumn<bool>("isTone");
    QTest::newRow("450 Hz") << 0 << 450.0 << 0.0 << 0.0 << 450.0 << 0.0 << true;
    QTest::newRow("USA ring-back, beating pair") << 0 << 440.0 << 480.0 << 0.0 << 440.0 << 480.0 << true;
    QTest::newRow("Japan 400 Hz at 16 Hz") << 0 << 400.0 << 0.0 << 16.0 << 400.0 << 0.0 << true;
    QTest::newRow("India 400 Hz at 25 Hz") << 0 << 400.0 << 0.0 << 25.0 << 400.0 << 0.0 << true;
    QTest::newRow("450 Hz in noise, 12 dB") << 1 << 450.0 << 0.0 << 0.0 << 450.0 << 0.0 << true;
    QTest::newRow("1 kHz is not the plan's") << 0 << 1000.0 << 0.0 << 0.0 << 450.0 << 0.0 << false;
    QTest::newRow("noise alone") << 2 << 0.0 << 0.0 << 0.0 << 450.0 << 0.0 << false;
}

void tst_AdaptiveDetector::toneShare()
{
    QFETCH(int, kind);
    QFETCH(double, freq1);
    QFETCH(double, freq2);
    QFETCH(double, modulation);
    QFETCH(double, listenFreq1);
    QFETCH(double, listenFreq2);
    QFETCH(bool, isTone);
    Line line;
    if (kind == 2)
        line.quiet(1000).noise(-30);
    else
        line.tone({freq1, freq2, modulation}, 1000, -20);
    if (kind == 1)
        line.noise(-32);
    FrameAnalyzer frames;
    frames.setTones({{listenFreq1, listenFreq2}});
    int toneFrames = 0, total = 0;
    for (int16_t v : line.s) {
        if (frames.push(v)) {
            ++total;
            toneFrames += frames.frame().toneRatio > 0.6;
        }
    }
    // Every frame of a tone counts, at any phase of beating or modulation; nothing else does.
    QCOMPARE(toneFrames, isTone ? total : 0);
}

void tst_AdaptiveDetector::cadence_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QList<int>>("onOff"); // on, off, on, off, ... in ms
    QTest::addColumn<int>("pauseAfter");   // quiet after the last burst
    QTest::addColumn<int>("expected");     // CadenceMatcher::Match
    using M = CadenceMatcher::Match;
    QTest::newRow("China ring") << "cn" << QList<int> {1000} << 1200 << int(M::Ring);
    QTest::newRow("China ring 10 % slow") << "cn" << QList<int> {1100} << 1200 << int(M::Ring);
    QTest::newRow("China busy") << "cn" << QList<int> {350, 350, 350} << 0 << int(M::Busy);
    QTest::newRow("China busy 10 % fast") << "cn" << QList<int> {315, 315, 315} << 0 << int(M::Busy);
    QTest::newRow("China congestion") << "cn" << QList<int> {700, 700, 700} << 0 << int(M::Congestion);
    QTest::newRow("USA reorder") << "us" << QList<int> {250, 250, 250} << 0 << int(M::Congestion);
    QTest::newRow("UK double ring") << "uk" << QList<int> {400, 200, 400} << 1200 << int(M::Ring);
    QTest::newRow("UK ring is not busy anywhere") << "auto" << QList<int> {400, 200, 400} << 0 << int(M::None);
    QTest::newRow("UK ring seen with auto") << "auto" << QList<int> {400, 200, 400} << 1200 << int(M::Ring);
    QTest::newRow("short pause is not ringing yet") << "cn" << QList<int> {1000} << 600 << int(M::None);
    QTest::newRow("China ring not in the UK plan") << "uk" << QList<int> {1000} << 1200 << int(M::None);
    QTest::newRow("one busy burst is not enough") << "cn" << QList<int> {350} << 0 << int(M::None);
}

void tst_AdaptiveDetector::cadence()
{
    QFETCH(QString, plan);
    QFETCH(QList<int>, onOff);
    QFETCH(int, pauseAfter);
    QFETCH(int, expected);
    std::vector<const TonePlan *> plans;
    for (const TonePlan &p : TonePlans::all()) {
        if (plan == QLatin1String("auto") || plan == p.name)
            plans.push_back(&p);
    }
    CadenceMatcher matcher;
    matcher.setPlans(plans);
    int t = 0;
    CadenceMatcher::Match got = CadenceMatcher::Match::None;
    for (int i = 0; i < onOff.size(); i += 2) {
        matcher.addBurst(t, t + onOff[i]);
        t += onOff[i] + onOff.value(i + 1);
        if (got == CadenceMatcher::Match::None)
            got = matcher.matchOnBurstEnd();
    }
    if (got == CadenceMatcher::Match::None && pauseAfter > 0)
        got = matcher.matchInPause(t + pauseAfter);
    QCOMPARE(int(got), expected);
}

void tst_AdaptiveDetector::voiceAgainstLineNoise_data()
{
    QTest::addColumn<int>("kind"); // 0 noise only, 1 a voice in it, 2 held chords after it
    QTest::addColumn<double>("noiseDb");
    QTest::addColumn<double>("soundDb");
    QTest::addColumn<double>("lowest"); // share of the last second's frames that stand out
    QTest::addColumn<double>("highest");
    QTest::addColumn<double>("activeLowest"); // share of them taken as active
    QTest::addColumn<double>("activeHighest");
    QTest::newRow("loud noise is the line's") << 0 << -30.0 << 0.0 << 0.0 << 0.05 << 0.0 << 0.05;
    QTest::newRow("faint noise is the line's") << 0 << -55.0 << 0.0 << 0.0 << 0.05 << 0.0 << 0.05;
    QTest::newRow("a voice 8 dB over noise") << 1 << -34.0 << -16.0 << 0.35 << 1.0 << 0.3 << 1.0;
    QTest::newRow("a voice 3 dB over noise") << 1 << -34.0 << -21.0 << 0.1 << 1.0 << 0.2 << 1.0;
    // The level floor climbs onto held music; the noise per frequency bin must not learn it.
    QTest::newRow("music held for 10 s") << 2 << -45.0 << -25.0 << 0.75 << 1.0 << 0.0 << 1.0;
}

void tst_AdaptiveDetector::voiceAgainstLineNoise()
{
    QFETCH(int, kind);
    QFETCH(double, noiseDb);
    QFETCH(double, soundDb);
    QFETCH(double, lowest);
    QFETCH(double, highest);
    QFETCH(double, activeLowest);
    QFETCH(double, activeHighest);
    Line line;
    line.quiet(2000);
    if (kind == 0)
        line.quiet(1000);
    else if (kind == 1)
        line.speech(1000, soundDb);
    else
        line.music(10000, soundDb);
    line.noise(noiseDb);
    FrameAnalyzer frames;
    int standOut = 0;
    int active = 0;
    int count = 0;
    const size_t lastSecond = line.s.size() - 8000;
    for (size_t i = 0; i < line.s.size(); ++i) {
        if (frames.push(line.s[i]) && i >= lastSecond) {
            standOut += frames.frame().voiceDb > 4;
            active += frames.frame().active;
            ++count;
        }
    }
    const double share = double(standOut) / count;
    QVERIFY2(share >= lowest && share <= highest, qPrintable(QString::number(share)));
    const double activeShare = double(active) / count;
    QVERIFY2(activeShare >= activeLowest && activeShare <= activeHighest, qPrintable(QString::number(activeShare)));
}

void tst_AdaptiveDetector::musicAndSpeech_data()
{
    // 0 music, 1 long speech, 2 a short greeting, 3 music in short phrases, held notes and
    // plucked ones, too short to judge one by one, 4 music then a struck phrase, 5 music for a
    // moment, then a voice over it, then the music alone, 6 music smeared by a codec, 7 music,
    // then after a pause a smeared phrase of it
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("db");
    QTest::addColumn<QString>("result");
    QTest::newRow("music") << 0 << -20.0 << "ColorRing";
    QTest::newRow("quiet music") << 0 << -40.0 << "ColorRing";
    QTest::newRow("long speech") << 1 << -20.0 << "VoicePrompt";
    QTest::newRow("quiet long speech") << 1 << -32.0 << "VoicePrompt";
    QTest::newRow("greeting") << 2 << -20.0 << "Connected";
    QTest::newRow("music in short phrases") << 3 << -20.0 << "";
    QTest::newRow("music, then a struck phrase after a pause") << 4 << -20.0 << "ColorRing";
    QTest::newRow("music that opens, then a voice over it") << 5 << -20.0 << "ColorRing";
    QTest::newRow("music as even as music, moving like a voice") << 6 << -20.0 << "";
    QTest::newRow("music, then a smeared phrase after a pause") << 7 << -20.0 << "ColorRing";
}

void tst_AdaptiveDetector::musicAndSpeech()
{
    QFETCH(int, kind);
    QFETCH(double, db);
    QFETCH(QString, result);
    Line line;
    line.quiet(500);
    if (kind == 0)
        line.music(6000, db);
    else if (kind == 1)
        line.speech(4000, db);
    else if (kind == 2)
        line.speech(400, db).quiet(1500);
    else if (kind == 4)
        line.music(3000, db).quiet(200).struck(1000, db).quiet(2000);
    else if (kind == 5)
        line.music(800, db).quiet(300).voiceOverMusic(3000, db).music(4000, db);
    else if (kind == 6)
        line.smearedMusic(6000, db);
    else if (kind == 7)
        line.music(5000, db).quiet(500).smearedMusic(2200, db).quiet(2000);
    else
        for (int i = 0; i < 6; ++i)
            i < 3 ? line.music(700, db).quiet(400) : line.speech(400, db).quiet(600).music(700, db).quiet(400);
    line.noise(db - 25);
    Run run(line.s);
    QCOMPARE(run.host.result, result);
    // Music ring-back is only noted: the call goes on.
    QCOMPARE(run.host.active && !run.host.answered, kind == 0 || kind >= 3);
    if (kind >= 6) // nor a voice that waits for its pause: it never answers
        QVERIFY(!run.host.answered);
}

void tst_AdaptiveDetector::calls_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<int>("scenario");
    QTest::addColumn<double>("db");
    QTest::addColumn<double>("snr"); // noise this far below; 0 for a line without noise
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("decidedBeforeMs"); // 0: never decided
    // 0 ring then greeting, 1 ring never answered, 2 busy, 3 ring then busy, 4 information
    // tones then a recording, 5 music then a greeting, 6 a recording with gaps between its
    // words, 7 a greeting, 8 music then a codec's idle hiss then a greeting, 9 music for long,
    // 10 a recording said three times, 11 music then a person who says more than "Hello",
    // 12 ring never answered on a line that rumbles, 13 a recording that breathes after its
    // first words
    QTest::newRow("China ring, answered") << "cn" << 0 << -20.0 << 25.0 << "Ring; Connected" << 12000;
    QTest::newRow("China ring, quiet line") << "cn" << 0 << -42.0 << 25.0 << "Ring; Connected" << 12000;
    QTest::newRow("USA ring, answered") << "us" << 0 << -20.0 << 25.0 << "Ring; Connected" << 14000;
    QTest::newRow("Japan ring, auto plan") << "auto" << 1 << -20.0 << 25.0 << "Ring" << 0;
    QTest::newRow("China ring, unanswered") << "cn" << 1 << -20.0 << 25.0 << "Ring" << 0;
    QTest::newRow("China busy within two cycles") << "cn" << 2 << -20.0 << 25.0 << "Busy" << 1400;
    QTest::newRow("USA busy") << "us" << 2 << -20.0 << 25.0 << "Busy" << 2000;
    QTest::newRow("China ring, then busy") << "cn" << 3 << -20.0 << 25.0 << "Ring; Rejected" << 7500;
    QTest::newRow("information tones") << "cn" << 4 << -20.0 << 25.0 << "VoicePrompt" << 1500;
    QTest::newRow("music, then a greeting") << "cn" << 5 << -20.0 << 25.0 << "ColorRing; Connected" << 9000;
    QTest::newRow("recording in noise") << "cn" << 6 << -20.0 << 18.0 << "VoicePrompt" << 4000;
    QTest::newRow("greeting in noise") << "cn" << 7 << -20.0 << 18.0 << "Connected" << 2000;
    QTest::newRow("greeting on a clean line") << "cn" << 7 << -20.0 << 0.0 << "Connected" << 1400;
    QTest::newRow("music, codec hiss, greeting") << "cn" << 8 << -20.0 << 0.0 << "ColorRing; Connected" << 9000;
    QTest::newRow("held music for 25 s") << "cn" << 9 << -20.0 << 25.0 << "ColorRing" << 0;
    QTest::newRow("recording repeated") << "cn" << 10 << -20.0 << 25.0 << "VoicePrompt" << 5000;
    QTest::newRow("music, then a longer answer") << "cn" << 11 << -20.0 << 25.0 << "ColorRing; Connected" << 9000;
    QTest::newRow("ring unanswered, rumbling line") << "cn" << 12 << -20.0 << 0.0 << "Ring" << 0;
    QTest::newRow("quiet ring unanswered, rumbling line") << "cn" << 12 << -35.0 << 0.0 << "Ring" << 0;
    QTest::newRow("recording with a breath") << "cn" << 13 << -20.0 << 0.0 << "VoicePrompt" << 4000;
}

void tst_AdaptiveDetector::calls()
{
    QFETCH(QString, plan);
    QFETCH(int, scenario);
    QFETCH(double, db);
    QFETCH(double, snr);
    QFETCH(QString, result);
    QFETCH(int, decidedBeforeMs);
    const TonePlan *p = TonePlans::find(plan == QLatin1String("auto") ? QStringLiteral("jp") : plan);
    const ToneDefinition ring = p->ring.tone();
    const ToneDefinition busy = p->busy.tone();
    const std::vector<int> ringOnOff = p->ring.onOff(), busyOnOff = p->busy.onOff();
    Line line;
    switch (scenario) {
    case 0:
        line.cadence(ring, {ringOnOff[0], ringOnOff[1]}, 2, db).quiet(600).speech(400, db).quiet(1500);
        break;
    case 1:
        line.cadence(ring, {ringOnOff[0], ringOnOff[1]}, 5, db);
        break;
    case 2:
        line.cadence(busy, {busyOnOff[0], busyOnOff[1]}, 8, db);
        break;
    case 3:
        line.cadence(ring, {ringOnOff[0], ringOnOff[1]}, 1, db).cadence(busy, {busyOnOff[0], busyOnOff[1]}, 6, db);
        break;
    case 4:
        line.quiet(300).tone({950}, 330, db).tone({1400}, 330, db).tone({1800}, 330, db).quiet(1000).speech(4000, db);
        break;
    case 5:
        line.quiet(300).music(6000, db).quiet(700).speech(400, db).quiet(1500);
        break;
    case 6:
        line.quiet(400);
        for (int word = 0; word < 8; ++word)
            line.speech(300, db).quiet(260);
        break;
    case 7:
        line.quiet(600).speech(400, db).quiet(1500);
        break;
    case 8:
        line.quiet(300).music(6000, db).hiss(700, -68).speech(400, db).hiss(1500, -68);
        break;
    case 9:
        line.quiet(300).music(25000, db);
        break;
    case 10:
        line.quiet(400).speech(1300, db).quiet(900).speech(1300, db).quiet(900).speech(1300, db).quiet(900);
        break;
    case 11:
        line.quiet(300).music(6000, db).quiet(700).speech(1400, db).quiet(1500);
        break;
    case 12:
        line.cadence(ring, {ringOnOff[0], ringOnOff[1]}, 5, db).rumble(db - 20);
        break;
    case 13:
        line.quiet(400).speech(700, db).quiet(200).speech(2000, db).quiet(900).speech(2000, db);
        break;
    }
    if (snr > 0)
        line.noise(db - snr);
    Run run(line.s, plan);
    QCOMPARE(run.host.result, result);
    if (decidedBeforeMs) {
        QVERIFY(!run.host.active || run.host.answered);
        QVERIFY2(run.detector.samplesSeen() / 8 < decidedBeforeMs,
            qPrintable(QString::number(run.detector.samplesSeen() / 8)));
    } else {
        QVERIFY(run.host.active && !run.host.answered);
    }
}

void tst_AdaptiveDetector::tonesOutsideTheTable_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("result");
    // Nobody answers any of these: whatever the tone is taken for, the call is never answered.
    QTest::newRow("double ring with a 0.3 s gap") << 0 << "Ring";
    QTest::newRow("ring with a 10 s pause") << 1 << "Ring";
    QTest::newRow("two tones 480 + 720 Hz through a codec") << 2 << "Ring";
    QTest::newRow("double ring with a 4 s pause") << 3 << "Ring";
    QTest::newRow("ring with a 1 s pause, then busy") << 4 << "Ring; Rejected";
    QTest::newRow("a tune's bass notes are no busy tone") << 5 << "";
    QTest::newRow("uneven congestion is no double ring") << 6 << "Busy";
    QTest::newRow("busy at 1 s on, 1 s off") << 7 << "Busy";
    QTest::newRow("ring-back, then busy at 1 s on, 1 s off") << 8 << "Ring; Rejected";
    QTest::newRow("ring-back with a burst cut by lost packets") << 9 << "Ring";
}

void tst_AdaptiveDetector::tonesOutsideTheTable()
{
    QFETCH(int, kind);
    QFETCH(QString, result);
    Line line;
    switch (kind) {
    case 0:
        line.cadence({400}, {400, 300, 400, 2000}, 6);
        break;
    case 1:
        line.cadence({425}, {1200, 10000}, 3);
        break;
    case 2:
        for (int k = 0; k < 4; ++k)
            line.swayingPair(480, 720, 1000).quiet(4000);
        break;
    case 3:
        line.cadence({425}, {400, 200, 400, 4000}, 4);
        break;
    case 4:
        line.cadence({475}, {2000, 950}, 2).cadence({475}, {500, 500}, 6);
        break;
    case 5:
        for (auto [note, rest] : {std::pair {80, 300}, {60, 150}, {300, 420}, {80, 200}, {100, 520}, {350, 160},
                 {90, 150}, {260, 180}, {380, 330}, {120, 600}})
            line.tone({330}, note).quiet(rest);
        line.quiet(3000);
        break;
    case 6:
        line.cadence({400}, {400, 350, 225, 525}, 5);
        break;
    case 7:
        line.cadence({435}, {1000, 1000}, 4);
        break;
    case 8:
        line.cadence({435}, {1000, 4000}, 2).cadence({435}, {1000, 1000}, 3);
        break;
    case 9:
        line.cadence({425}, {1000, 4000}, 2);
        line.tone({425}, 250).quiet(80).tone({425}, 250).quiet(80).tone({425}, 300).quiet(4000);
        line.cadence({425}, {1000, 4000}, 1);
        break;
    }
    line.noise(-50);
    Run run(line.s, QStringLiteral("auto"));
    QCOMPARE(run.host.result, result);
    QVERIFY(!run.host.answered);
}

void tst_AdaptiveDetector::blocksGiveTheSameVerdictAsSamples()
{
    Line line;
    line.cadence(cn, {1000, 4000}, 2).quiet(500).speech(400).quiet(1500).noise(-45);
    Run direct(line.s);
    StandaloneDetectorHost host;
    AdaptiveDetector detector(&host);
    detector.resetForCall();
    std::vector<int> samples(line.s.begin(), line.s.end());
    for (size_t from = 0; from < samples.size(); from += 8000) {
        int reply = -1;
        detector.HandleAudioBlock(reply, LineSynth::blockText(samples, from, 8000));
        QCOMPARE(reply, 0);
    }
    QCOMPARE(host.result, direct.host.result);
    QCOMPARE(host.messages, direct.host.messages);
    // Once decided, later blocks are dropped.
    QVERIFY(host.answered);
    const QStringList notes = detector.notes();
    int reply = -1;
    detector.HandleAudioBlock(reply, LineSynth::blockText(samples, 0, 8000));
    QCOMPARE(detector.notes(), notes);
}

void tst_AdaptiveDetector::mainsHumHarmonicsTakenAway_data()
{
    QTest::addColumn<double>("mainsHz"); // 0: no hum
    QTest::addColumn<int>("over");       // what else the line holds: 0 its noise, 1 a tone that
                                         // stops short, 2 a voice opening the line, 3 low rumble
    QTest::addColumn<int>("foundHz");
    // The hum's fifth harmonic -54 dBFS, its fundamental -40; the line's noise -75 dBFS.
    QTest::newRow("60 Hz hum on a quiet line") << 60.0 << 0 << 60;
    QTest::newRow("50 Hz hum on a quiet line") << 50.0 << 0 << 50;
    // A notch rings at its frequency whenever a tone stops short: a tone of its own after
    // every burst.
    QTest::newRow("60 Hz hum, a tone stopping short") << 60.0 << 1 << 60;
    // The mains drifts; the harmonics follow the fundamental, through a second and a half of tone.
    QTest::newRow("60.08 Hz mains, a tone stopping short") << 60.08 << 1 << 60;
    // A voice louder than the hum at the harmonic's frequency opens the line: learned from, it
    // would be played back into the pause after it.
    QTest::newRow("60 Hz hum under a voice opening the line") << 60.0 << 2 << 60;
    QTest::newRow("no hum: the line's noise") << 0.0 << 0 << 0;
    QTest::newRow("no hum: a tone stopping short") << 0.0 << 1 << 0;
    QTest::newRow("no hum: a voice") << 0.0 << 2 << 0;
    QTest::newRow("no hum: rumble under the voice band") << 0.0 << 3 << 0;
}

void tst_AdaptiveDetector::mainsHumHarmonicsTakenAway()
{
    QFETCH(double, mainsHz);
    QFETCH(int, over);
    QFETCH(int, foundHz);
    const int n = 4 * 8000;
    std::vector<double> in(static_cast<size_t>(n)), harmonic(static_cast<size_t>(n));
    uint32_t seed = 7;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (double(seed >> 8) / double(1u << 24) - 0.5) * std::sqrt(12.0);
    };
    const double hum = std::pow(10, -40 / 20.0) * std::sqrt(2.0);
    double rumble = 0;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * mainsHz * i / 8000 + 0.3;
        harmonic[size_t(i)] = mainsHz > 0 ? hum * 0.2 * std::sin(5 * t + 1.1) : 0;
        double v = mainsHz > 0 ? hum * (std::sin(t) + 0.4 * std::sin(3 * t + 0.5)) + harmonic[size_t(i)] : 0;
        v += std::pow(10, -75 / 20.0) * noise();
        if (over == 1 && i >= 8000 && i < 20000)
            v += 0.35 * std::sin(2 * M_PI * 425 * i / 8000);
        if (over == 2 && i < 4800) // a 150 Hz voice: harmonics at 300 Hz and over, -26 dBFS each
            for (int k = 2; k <= 8; ++k)
                v += 0.07 * std::sin(2 * M_PI * 150 * k * i / 8000 + k);
        if (over == 3) {
            rumble = 0.995 * rumble + 0.02 * noise();
            v += rumble;
        }
        in[size_t(i)] = v;
    }
    MainsHum mainsHum;
    std::vector<double> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out[size_t(i)] = mainsHum.filter(in[size_t(i)]);
    QCOMPARE(mainsHum.mainsHz(), foundHz);
    if (!foundHz) {
        QVERIFY(out == in); // untouched, sample for sample
        return;
    }
    // What is at the harmonic's frequency over 100 ms from a given moment, dBFS.
    const double fifth = 5 * mainsHz;
    const auto at = [fifth](const std::vector<double> &x, int fromMs) {
        double re = 0, im = 0;
        for (int i = fromMs * 8; i < fromMs * 8 + 800; ++i) {
            re += x[size_t(i)] * std::cos(2 * M_PI * fifth * i / 8000);
            im += x[size_t(i)] * std::sin(2 * M_PI * fifth * i / 8000);
        }
        const double amplitude = 2 * std::hypot(re, im) / 800;
        return 20 * std::log10(amplitude / std::sqrt(2.0) + 1e-12);
    };
    const double harmonicDb = at(harmonic, 3800);
    // Gone by the end of the first second, right after the tone stopped, and at the end.
    for (int fromMs : {900, 2500, 3800})
        QVERIFY2(at(out, fromMs) < harmonicDb - 20,
            qPrintable(QStringLiteral("%1 dBFS at %2 Hz from %3 ms, the harmonic %4")
                           .arg(at(out, fromMs))
                           .arg(fifth)
                           .arg(fromMs)
                           .arg(harmonicDb)));
    // Nothing played into the pause after the voice beyond the harmonic itself.
    if (over == 2)
        QVERIFY(at(out, 600) < harmonicDb + 1);
}

void tst_AdaptiveDetector::voiceAnsweredByItsShape_data()
{
    // 0 a greeting, 1 music, 2 busy tone, 3 a greeting opening on a held vowel, 4 music, then a
    // greeting once it stopped, 5 a recording that opens with music and talks over most of its
    // length, played twice, 6 music, then a greeting opening on a held vowel once it stopped,
    // 7 music whose last phrase is plucked, then a greeting a breath after it; with nothing on
    // the line before: 8 a greeting, 9 talk as long as a recording, 10 a greeting opening on a
    // held vowel, 11 a word that is mostly such a vowel, then a sentence after a pause, 12 the
    // line's hiss alone, after the digital silence of a line coming up
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("answeredBeforeMs"); // after the sound began; 0: never answered
    // With the classifier listening on, a voice after ring-back is answered while it is still
    // speaking, not after the pause behind it; music and tones never are.
    QTest::newRow("greeting") << 0 << "Ring; Connected" << 400;
    QTest::newRow("music") << 1 << "Ring; ColorRing" << 0;
    QTest::newRow("busy tone") << 2 << "Ring; Rejected" << 0;
    // A low voice's first vowel, narrow for a moment at a pitch the ring-back did not have.
    QTest::newRow("greeting opening on a held vowel") << 3 << "Ring; Connected" << 500;
    // The network takes colour ring-back music off the line when the callee picks up.
    QTest::newRow("greeting once the music stopped") << 4 << "Ring; ColorRing; Connected" << 400;
    // Taken for music while its opening was judged, it moved like a voice over its whole length:
    // what starts after it is no callee, and the same length again is the recording played twice.
    QTest::newRow("recording opening with music, played again") << 5 << "Ring; ColorRing; VoicePrompt" << 0;
    QTest::newRow("greeting on a held vowel once the music stopped") << 6 << "Ring; ColorRing; Connected" << 500;
    // The greeting is no piece of the phrase before it, though it came as soon.
    QTest::newRow("greeting a breath after plucked music") << 7 << "Ring; ColorRing; Connected" << 400;
    // The callee picked up and spoke at once, or the network plays a recording at once: the
    // classifier listening on tells them apart, the detector need not wait for the words to end.
    QTest::newRow("greeting on a quiet line") << 8 << "Connected" << 400;
    QTest::newRow("long talk on a quiet line") << 9 << "Connected" << 400;
    // The vowel passed for a short tone, yet nothing played before the voice it opened.
    QTest::newRow("greeting opening on a held vowel on a quiet line") << 10 << "Connected" << 500;
    // "Hello?" mostly taken for a short tone: still the callee's, not a tone played before them.
    QTest::newRow("words after a word that passed for a tone, on a quiet line") << 11 << "Connected" << 400;
    // Against the digital silence before it, the hiss stood 45 dB over the floor and moved from
    // frame to frame as a voice does; but it holds its level as no voice does.
    QTest::newRow("hiss after the line came up") << 12 << "" << 0;
}

void tst_AdaptiveDetector::voiceAnsweredByItsShape()
{
    QFETCH(int, kind);
    QFETCH(QString, result);
    QFETCH(int, answeredBeforeMs);
    const TonePlan *p = TonePlans::find(QStringLiteral("cn"));
    const std::vector<int> ringOnOff = p->ring.onOff(), busyOnOff = p->busy.onOff();
    Line line;
    if (kind >= 8)
        line.quiet(500);
    else
        line.cadence(p->ring.tone(), {ringOnOff[0], ringOnOff[1]}, 2).quiet(600);
    if (kind == 4 || kind == 6)
        line.music(6000).quiet(700);
    if (kind == 7)
        line.music(5000).quiet(500).struck(1700).quiet(400);
    if (kind == 11)
        line.tone({373, 0, 0}, 100).speech(80).quiet(1200);
    const int soundMs = int(line.s.size() / 8);
    if (kind == 0 || kind == 4 || kind == 7 || kind == 8)
        line.speech(1400).quiet(1500);
    else if (kind == 9 || kind == 11)
        line.speech(4000).quiet(1500);
    else if (kind == 5)
        line.music(1600).speech(4000).quiet(800).music(1600).speech(4000).quiet(1500);
    else if (kind == 3 || kind == 6 || kind == 10)
        line.tone({373, 0, 0}, 100).speech(1400).quiet(1500);
    else if (kind == 1)
        line.music(6000);
    else if (kind == 12)
        line.quiet(6000);
    else
        line.cadence(p->busy.tone(), {busyOnOff[0], busyOnOff[1]}, 6);
    line.noise(-45);
    if (kind == 12)
        std::fill_n(line.s.begin(), 800, int16_t(0));
    StandaloneDetectorHost host;
    AdaptiveDetector detector(&host);
    detector.setPlan(QStringLiteral("cn"));
    detector.setGreetingAnswers(true);
    detector.resetForCall();
    detector.feed(line.s.data(), line.s.size());
    QCOMPARE(host.result, result);
    QCOMPARE(host.answered, answeredBeforeMs > 0);
    if (answeredBeforeMs) {
        QVERIFY2(detector.samplesSeen() / 8 - soundMs < answeredBeforeMs,
            qPrintable(QString::number(detector.samplesSeen() / 8 - soundMs)));
        QCOMPARE(detector.answerGreetingMs() >= soundMs - 40, true);
    }
}

// Lines as a real codec left them, where synthesis does not show the fault.
void tst_AdaptiveDetector::recordedLines_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("greetingBeforeMs"); // answered on a greeting that began by then; 0: never
    // GSM smears each busy burst's end into a crackle that the next burst holds open: it grew
    // as long as a greeting and was answered, and the busy tone taken for a machine's beep.
    QTest::newRow("ring, then busy through GSM") << "ring-then-busy-gsm.wav"
                                                 << "Ring; Rejected" << 0;
    // A double ring of 400+450 Hz: the two tones beat, and through GSM the peak of a burst's
    // frames wandered between them like a vowel's pitch. Taken for a voice, it was answered.
    QTest::newRow("double ring of two close tones through GSM") << "double-ring-gsm.wav"
                                                                << "Ring" << 0;
    // A recording after ring-back, one of its vowels held like a short tone at the ring's pitch:
    // answered on its first play, so the classifier hears it start over (not on its second).
    QTest::newRow("recording after ring-back through GSM") << "ring-then-recording-gsm.wav"
                                                           << "Ring; Connected" << 6000;
    // A recording whose voice the codec held so steady that it passed for music while it was
    // judged, though over its whole length it held its spectrum little more than half the time:
    // its second play is no callee answering once the music stopped (a u-law copy of a GSM line).
    QTest::newRow("recording taken for music through GSM") << "recording-taken-for-music-gsm.wav"
                                                           << "ColorRing" << 0;
    // Plucked music 10 dB above the line's noise: a short phrase of it after a pause, the noise
    // having broken its held notes, was taken for the callee's greeting (a u-law copy).
    QTest::newRow("music in noise") << "music-in-noise.wav"
                                    << "ColorRing" << 0;
    // Colour ring-back music with an advert spoken over it, dipping too often to pass for music
    // alone: it held its spectrum as music does and is no recorded announcement; the callee
    // answers once it stops.
    QTest::newRow("music with an advert over it") << "music-with-advert-ulaw.wav"
                                                  << "ColorRing; Connected" << 10000;
    // The advert began half a second into the music, before the music had played long enough
    // to be judged: the whole dipped too often to pass for music, and it was taken for a long
    // recorded voice. Its opening held its notes as no voice does.
    QTest::newRow("music opening, then an advert over it, through GSM") << "music-opening-then-advert-gsm.wav"
                                                                        << "ColorRing; Connected" << 12000;
    // Music the line's floor climbed onto, not judged as music while it played, then an advert
    // over it: only 4 dB over that floor, it was taken for a long recorded voice (16-bit: the
    // fault needs the GSM line's own low-level detail). The music is known once the floor falls.
    QTest::newRow("faint advert over music the floor sits on") << "faint-music-with-advert-gsm.wav"
                                                               << "ColorRing; Connected" << 9000;
    // Ring-back through GSM on a line without noise, 2 % of the packets lost as zeros. GSM never
    // idles at an exact zero, so they are no silence of the line: taken for one, a burst split by
    // them was a sound that began and ended at once, and then a greeting (16-bit: the fault needs
    // the codec's faint idle, which u-law would round to zero).
    QTest::newRow("ring-back with packets lost, through GSM") << "ring-packets-lost-gsm.wav"
                                                             << "Ring" << 0;
    // The same without a codec, where the line's pauses are exact zeros too: two holes at a
    // burst's start left two scraps of it too short for a tone, and they were a sound that grew
    // into a greeting.
    QTest::newRow("ring-back with packets lost, no codec") << "ring-packets-lost-clean.wav"
                                                          << "Ring" << 0;
    // Ring-back without line noise, 2 % of the packets concealed by repeating the one before:
    // the clicks at a concealed packet's edges break the tone for a frame or two. Inside a burst,
    // the sound they started was held open by the tone to the burst's end; at a burst's start,
    // the onset so broken lasted five frames, more than an onset's smear. Either grew into a
    // greeting, and ring-back nobody answered was answered.
    QTest::newRow("ring-back with packets concealed") << "ring-packets-concealed-ulaw.wav"
                                                     << "Ring" << 0;
    // Busy after ring-back in white noise, packets lost: four frames lost inside a burst's first
    // run of tone frames put its start, counted in frames, 80 ms late, and the sound its onset
    // had started was left standing as no onset of it. It grew into a greeting and was answered.
    QTest::newRow("ring, then busy, packets lost") << "ring-then-busy-packets-lost-alaw.wav"
                                                  << "Ring; Rejected" << 0;
    // Congestion through GSM in white noise, packets concealed: the clicks of one burst, a
    // breath later the onset of the next went on with them as one sound, and so did the clicks
    // of the bursts after, until they added up to a voice.
    QTest::newRow("congestion, packets concealed, through GSM") << "congestion-packets-concealed-gsm.wav"
                                                                << "Busy" << 0;
    // Mains hum's fifth harmonic, a steady 300 Hz tone 27 dB below the ring-back, is all a
    // codec line without noise holds in its pauses: taken for a tone, it held the first pause
    // open as one sound, a long recorded voice.
    QTest::newRow("ring-back over a hum harmonic at 300 Hz") << "hum-harmonic-under-ring-ulaw.wav"
                                                             << "Ring" << 0;
    // A callee whose vowels came through µ-law as pure tones at 375 Hz, each as long as a fast
    // congestion tone's burst: two of them and one inside a word matched its cadence, and the
    // call was "Rejected". A vowel that begins inside a voice already going on is part of it. (The
    // words move too little to be taken for a voice yet: the call stays ringing.)
    QTest::newRow("ring, then words with vowels as pure as tones") << "ring-then-words-with-pure-vowels-ulaw.wav"
                                                                    << "Ring" << 0;
    // Busy through GSM on a line that came up on 100 ms of exact zeros before its noise: the
    // floor the zeros left had the noise in busy's pauses stand 60 dB over it, moving as a voice
    // does, and the call was answered.
    QTest::newRow("busy after the line came up on zeros") << "busy-after-the-line-came-up-gsm.wav"
                                                          << "Busy" << 0;
    // Fast congestion through GSM, straight out of 1.5 s of exact zeros: its first burst passed
    // for a held "Hi", the noise in its pauses for the words after it, and the next burst, still
    // going on inside those words, was not yet judged a tone when the call was answered.
    QTest::newRow("fast congestion out of zeros") << "congestion-out-of-zeros-gsm.wav"
                                                  << "Busy" << 0;
    // Mains hum of 60 Hz on the line, its fifth harmonic a steady 300 Hz tone 11 dB under a
    // callee who answered at once: it held the pause after "Hello?" open as one sound, a long
    // recorded voice, and the call was a "VoicePrompt".
    QTest::newRow("a callee answering at once over mains hum") << "answer-at-once-over-hum-ulaw.wav"
                                                               << "Connected" << 1000;
    // The same hum under a recording played at once: the harmonic, heard as a tone until the hum
    // was taken away, stopped there as a burst does, and with the recording's first words made a
    // ring-back's cadence.
    QTest::newRow("a recording at once over mains hum") << "recording-at-once-over-hum-alaw.wav"
                                                        << "Connected" << 1000;
    // Busy in white noise on a line that came up on zeros, with hum: the noise after the first
    // burst, held open by the hum's harmonic, fell by the harmonic's level once the hum was taken
    // away, a step that moved as a voice does, and it was answered.
    QTest::newRow("busy over mains hum, after the line came up on zeros") << "busy-over-hum-after-zeros.wav"
                                                                          << "Busy" << 0;
    // Colour ring-back music through A-law in white noise, on a line that came up on 100 ms of
    // exact zeros: a plucked note came straight out of them, before anything of the line was
    // heard, and fading into the noise it moved as a voice does: answered as a voice on a quiet line.
    QTest::newRow("music as the line comes up on zeros") << "music-as-the-line-comes-up-alaw.wav"
                                                         << "ColorRing" << 0;
    // Colour ring-back music at full level from the line's first sample: the line's floor was the
    // music itself, one note at 329 Hz came and went between others as loud, and the notes
    // passed for ring-back by the shape of their cadence, then for ringing that stopped: answered.
    QTest::newRow("music at full level from the first sample")
        << "music-at-full-level-from-the-first-sample-ulaw.wav" << "" << 0;
    // The same music, stopped after nine seconds for the callee through µ-law without line noise:
    // nothing had stood out of the line's floor before the callee's words, and words that long
    // with nothing before them were a recording.
    QTest::newRow("music at full level from the first sample, then the callee")
        << "music-at-full-level-then-the-callee-ulaw.wav" << "ColorRing; Connected" << 10300;
    // A callee's short "Hi" held on one pitch passed for a tone burst; the sentence after it
    // was then no voice on a quiet line, and taken for a long recording.
    QTest::newRow("a word like a tone, then talk") << "word-like-a-tone-then-talk-ulaw.wav"
                                                   << "Connected" << 2000;
}

void tst_AdaptiveDetector::recordedLines()
{
    QFETCH(QString, file);
    QFETCH(QString, result);
    QFETCH(int, greetingBeforeMs);
    const WaveAudio::Decoded audio
        = WaveAudio::readAsLineAudio(sourcePath(QStringLiteral("tests/fixtures/lines/") + file));
    QVERIFY2(audio.error.isEmpty(), qPrintable(audio.error));
    StandaloneDetectorHost host;
    AdaptiveDetector detector(&host);
    detector.setPlan(QStringLiteral("auto"));
    detector.setGreetingAnswers(true); // as while the person-or-machine classifier listens
    detector.resetForCall();
    detector.feed(audio.samples.data(), audio.samples.size());
    QCOMPARE(host.result, result);
    QCOMPARE(host.answered, greetingBeforeMs > 0);
    if (greetingBeforeMs)
        QVERIFY2(
            detector.answerGreetingMs() < greetingBeforeMs, qPrintable(QString::number(detector.answerGreetingMs())));
}

void tst_AdaptiveDetector::zeroHolesAreLostPacketsOnly_data()
{
    QTest::addColumn<int>("zeros");
    QTest::addColumn<int>("level"); // the tone's peak on either side
    QTest::addColumn<bool>("hole");
    QTest::newRow("one packet lost in a tone") << 160 << 3000 << true;
    QTest::newRow("four packets lost, off their grid") << 650 << 3000 << true;
    QTest::newRow("a faint tone cut off") << 160 << 400 << true;
    QTest::newRow("the shortest cadence pause, drifted 10 %") << 1080 << 3000 << false;
    QTest::newRow("zeros amid a codec's idle") << 160 << 60 << false;
}

// Exact zeros are the quiet line on u-law or without a codec: only zeros that cut sound off and
// give way to it again within the 80 ms a jitter buffer fills are a hole.
void tst_AdaptiveDetector::zeroHolesAreLostPacketsOnly()
{
    QFETCH(int, zeros);
    QFETCH(int, level);
    QFETCH(bool, hole);
    ZeroHoles holes;
    const auto tone = [&](int from, int count) {
        for (int n = from; n < from + count; ++n)
            holes.sample(int(std::lround(level * std::sin(2 * M_PI * 425 * n / 8000.0))));
    };
    tone(0, 800);
    for (int n = 0; n < zeros; ++n)
        holes.sample(0);
    tone(800 + zeros, 800);
    qint64 first = 0, end = 0;
    QCOMPARE(holes.takeHole(&first, &end), hole);
    if (hole) {
        QVERIFY(first >= 798 && first <= 800);
        QVERIFY(end >= 800 + zeros && end <= 802 + zeros);
    }
    QVERIFY(!holes.pending());
}

void tst_AdaptiveDetector::hissAfterZerosIsTheLinesNoise_data()
{
    QTest::addColumn<int>("zeroFrames");       // exact zeros before the line carries anything
    QTest::addColumn<QList<double>>("levels"); // the frames after, in dB
    QTest::addColumn<bool>("hissLike");
    QTest::addColumn<bool>("floorMoves");
    const QList<double> hiss {-48, -47, -49, -48, -47, -48};
    QTest::newRow("hiss after zeros") << 5 << hiss << true << true;
    QTest::newRow("hiss from the start") << 0 << hiss << true << false;
    QTest::newRow("a voice rising into its syllable")
        << 5 << QList<double> {-52, -44, -36, -30, -28, -27} << true << false;
    QTest::newRow("a steady tone or held note") << 5 << hiss << false << false;
    // -100: a frame of exact zeros
    QTest::newRow("hiss with a packet lost in it")
        << 5 << QList<double> {-48, -100, -48, -47, -49, -48, -47} << true << true;
    QTest::newRow("zeros again: the line idles at zero")
        << 5 << QList<double> {-48, -100, -100, -100, -100, -100, -48, -47, -49, -48, -47} << true << false;
}

// A hiss that holds its level after the zeros of a line coming up is the line's noise, once;
// nothing else moves the floor.
void tst_AdaptiveDetector::hissAfterZerosIsTheLinesNoise()
{
    QFETCH(int, zeroFrames);
    QFETCH(QList<double>, levels);
    QFETCH(bool, hissLike);
    QFETCH(bool, floorMoves);
    HissArrival watch;
    for (int k = 0; k < zeroFrames; ++k)
        QVERIFY(!watch.frame(-100, true, false, -100));
    std::optional<double> floor;
    for (double level : levels) {
        if (const auto moved = watch.frame(level, level <= -100, hissLike && level > -100, zeroFrames ? -100 : level)) {
            QVERIFY(!floor);
            floor = moved;
        }
    }
    QCOMPARE(bool(floor), floorMoves);
    if (floor)
        QVERIFY(*floor > -49 && *floor < -47);
}

void tst_AdaptiveDetector::zerosBeforeTheMediaAreNoIdle_data()
{
    QTest::addColumn<int>("zeroFrames"); // exact zeros before the line carries anything
    QTest::addColumn<int>("idleFrames"); // then the codec's faint idle, A-law's +-8
    QTest::addColumn<int>("idleZeros");  // and among those, frames of exact zeros
    QTest::addColumn<bool>("lost");      // whether a frame of zeros after them was lost
    QTest::newRow("A-law idle") << 0 << 12 << 0 << true;
    QTest::newRow("A-law idle after the line came up on zeros") << 25 << 12 << 0 << true;
    QTest::newRow("the line idles at zero as often") << 0 << 12 << 12 << false;
    QTest::newRow("too little idle to tell") << 25 << 5 << 0 << false;
}

// Zeros on a line without noise are a lost packet where the codec idles above zero, and the
// line's own quiet where it idles at zero; the line's idle tells which. The zeros a line comes up
// on, before its media flows, say nothing of its codec: counted as its idle, they outweighed the
// A-law idle that followed, and lost packets in a recording's pauses went unseen.
void tst_AdaptiveDetector::zerosBeforeTheMediaAreNoIdle()
{
    QFETCH(int, zeroFrames);
    QFETCH(int, idleFrames);
    QFETCH(int, idleZeros);
    QFETCH(bool, lost);
    DigitalSilence silence;
    const auto frame = [&](int peak) {
        for (int n = 0; n < 160; ++n)
            silence.sample(n % 2 ? peak : -peak);
        return silence.frameLost(-100);
    };
    for (int k = 0; k < zeroFrames; ++k)
        frame(0);
    for (int k = 0; k < idleFrames; ++k) {
        frame(8);
        if (k < idleZeros)
            frame(0);
    }
    frame(8);
    QCOMPARE(frame(0), lost);
}

void tst_AdaptiveDetector::impairedLinesKeepTheirVerdict_data()
{
    QTest::addColumn<int>("scenario");   // 0 ring, then a greeting; 1 ring unanswered; 2 busy
    QTest::addColumn<int>("impairment"); // 0 a DC offset up, 1 down, 2 packets lost in the pauses,
                                         // 3 mains hum, 4 packets concealed in the pauses
    const char *scenarios[] = {"ring, then a greeting", "ring unanswered", "busy"};
    const char *impairments[] = {"DC offset up", "DC offset down", "packets lost", "mains hum", "packets concealed"};
    for (int scenario = 0; scenario < 3; ++scenario) {
        for (int impairment = 0; impairment < 5; ++impairment)
            QTest::addRow("%s, %s", scenarios[scenario], impairments[impairment]) << scenario << impairment;
    }
}

// A sound card's bias, mains hum and a network's lost packets change nothing of what the line
// plays: the offset hid the tone's share of every frame and kept quiet frames loud; the hum,
// steady under everything, made every quiet frame loud enough for its scraps to be a tone, and
// stood over the greeting in the classifier's levels; one packet's zeros on a noisy line dropped
// the noise floor to nothing, so all the noise after it was sound; a packet concealed by
// repeating the one before, fading, dipped the floor under the noise just as well.
// (Packets lost inside a tone burst or a voice still split them: not covered here.)
void tst_AdaptiveDetector::impairedLinesKeepTheirVerdict()
{
    QFETCH(int, scenario);
    QFETCH(int, impairment);
    // A quiet line (tones at -32 dB) and an offset of 1,500 steps (-27 dB): one a sound card has.
    Line line;
    if (scenario == 0)
        line.cadence(cn, {1000, 4000}, 2, -32).quiet(600).speech(400, -32).quiet(2500);
    else if (scenario == 1)
        line.cadence(cn, {1000, 4000}, 4, -32);
    else
        line.cadence(cn, {350, 350}, 12, -32);
    // Concealment shows on a noisy line, where the pauses hold more than the codec's idle.
    line.noise(impairment == 4 ? -50 : -60);
    std::vector<int16_t> impaired = line.s;
    if (impairment < 2) {
        const int offset = impairment == 0 ? 1500 : -1500;
        for (int16_t &v : impaired)
            v = int16_t(std::clamp(v + offset, -32768, 32767));
    } else if (impairment == 3) {
        // 50 Hz at -30 dB, louder than the tones, with the third and fifth harmonics a
        // transformer adds.
        for (size_t i = 0; i < impaired.size(); ++i) {
            const double t = 2 * M_PI * 50 * double(i) / 8000;
            const double hum = 1000 * (std::sin(t) + 0.3 * std::sin(3 * t) + 0.1 * std::sin(5 * t));
            impaired[i] = int16_t(std::clamp(int(impaired[i] + std::lround(hum)), -32768, 32767));
        }
    } else {
        // 20 ms packets lost in the pauses, one to three in a row, off the frame grid: zeros
        // where the line's noise was, or the packet before repeated, 3 dB weaker each time.
        const int period = scenario == 2 ? 1400 : 5000;
        const int at = scenario == 2 ? 410 : 1990;
        for (int ms = at, k = 0; size_t(ms + 60) * 8 < impaired.size(); ms += period, ++k) {
            const long from = long(ms) * 8;
            const int packets = scenario == 2 && impairment == 2 ? 1 : 1 + k % 3;
            for (int p = 0; p < packets; ++p) {
                for (long i = from + p * 160; i < from + (p + 1) * 160; ++i)
                    impaired[size_t(i)] = impairment == 2 ? 0 : int16_t(impaired[size_t(i - 160)] * 0.7);
            }
        }
    }
    const char *expected[] = {"Ring; Connected", "Ring", "Busy"};
    Run clean(line.s);
    Run run(impaired);
    QCOMPARE(clean.host.result, QString::fromLatin1(expected[scenario]));
    QCOMPARE(run.host.result, clean.host.result);
    QCOMPARE(run.host.answered, clean.host.answered);
}

QTEST_GUILESS_MAIN(tst_AdaptiveDetector)
#include "tst_adaptivedetector.moc"
