#include "audio/waveaudio.h"
#include "detection/machinedetector.h"
#include "support/testsupport.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// Synthetic line audio: a voice is a harmonic series whose pitch glides, in syllables of
// 180 ms with short dips between them; a beep is one steady sine; noise is white.
class LineAudio
{
public:
    std::vector<int16_t> samples;

    int ms() const { return int(samples.size() / 8); }
    void silence(int ms) { samples.resize(samples.size() + size_t(ms) * 8, 0); }
    // syllable: seconds each, a quiet dip at the end
    void voice(int ms, double level = 6000, double syllable = 0.22)
    {
        const int n = ms * 8;
        double phase = 0;
        for (int i = 0; i < n; ++i) {
            const double t = i / 8000.0;
            const double at = std::fmod(t, syllable);
            const double envelope = at < syllable - 0.04 ? std::sin(M_PI * at / (syllable - 0.04)) : 0.05;
            const double f0 = 140 + 40 * std::sin(2 * M_PI * 1.3 * t);
            phase += 2 * M_PI * f0 / 8000;
            double v = 0;
            for (int h = 1; h <= 12; ++h)
                v += std::sin(h * phase) / h * (h >= 3 && h <= 6 ? 1.5 : 1.0);
            samples.push_back(int16_t(level * envelope * v / 3));
        }
    }
    void beep(int ms, double hz, double level = 5000, double hz2 = 0)
    {
        for (int i = 0; i < ms * 8; ++i) {
            const double v = std::sin(2 * M_PI * hz * i / 8000) + (hz2 > 0 ? std::sin(2 * M_PI * hz2 * i / 8000) : 0);
            samples.push_back(int16_t(level * v / (hz2 > 0 ? 2 : 1)));
        }
    }
    // A vowel held at the end of a word: one harmonic gliding in pitch as it fades, each
    // frame close to the one before, unlike a beep.
    void glide(int ms, double fromHz, double toHz, double level = 3000)
    {
        const int n = ms * 8;
        double phase = 0;
        for (int i = 0; i < n; ++i) {
            phase += 2 * M_PI * (fromHz + (toHz - fromHz) * i / n) / 8000;
            samples.push_back(int16_t(level * std::pow(10, -0.7 * i / n) * std::sin(phase)));
        }
    }
    // A vowel held steady, as a recorded voice may: its pitch flat, one harmonic under a
    // formant far above the rest, yet the others still there.
    void vowel(int ms, double f0, int formantHarmonic, double level = 5000)
    {
        for (int i = 0; i < ms * 8; ++i) {
            const double t = i / 8000.0;
            double v = 0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin(2 * M_PI * h * f0 * t) * (h == formantHarmonic ? 1.0 : 0.12);
            samples.push_back(int16_t(level * v));
        }
    }
    // A burst of noise, as a click on the line.
    void click(int ms, double level)
    {
        std::mt19937 rng(11);
        std::normal_distribution<double> d(0, level);
        for (int i = 0; i < ms * 8; ++i)
            samples.push_back(int16_t(std::clamp(d(rng), -32768.0, 32767.0)));
    }
    void noise(double level)
    {
        std::mt19937 rng(7);
        std::normal_distribution<double> d(0, level);
        for (int16_t &s : samples)
            s = int16_t(std::clamp(s + d(rng), -32768.0, 32767.0));
    }
};

class tst_MachineDetector : public QObject
{
    Q_OBJECT
private slots:
    void greeting_data();
    void greeting();
    void lastWordsStart_data();
    void lastWordsStart();
    void answeredOnNoVoice();
    void wordsOnQuietLine_data();
    void wordsOnQuietLine();
    void recordedGreetings_data();
    void recordedGreetings();
    void lineEndsBeforeAVerdict_data();
    void lineEndsBeforeAVerdict();
    void onMachineSetting();
};

void tst_MachineDetector::greeting_data()
{
    QTest::addColumn<std::vector<int16_t>>("audio");
    QTest::addColumn<int>("answerMs");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<int>("earliestMs"); // the message starts in this window
    QTest::addColumn<int>("latestMs");

    const auto person = int(MachineDetector::Verdict::Person);
    const auto machine = int(MachineDetector::Verdict::Machine);
    {
        LineAudio a; // "Hello?", then waiting for a reply: the message within 1 s of the word's end
        a.silence(1500);
        a.voice(700);
        const int end = a.ms();
        a.silence(3000);
        QTest::newRow("person, short greeting") << a.samples << 1000 << person << end << end + 1000;
    }
    {
        LineAudio a; // a long greeting, then the beep: the message right after the beep
        a.silence(1000);
        a.voice(6000);
        a.silence(400);
        a.beep(500, 1000);
        const int end = a.ms();
        a.silence(3000);
        QTest::newRow("machine, long greeting and beep") << a.samples << 1000 << machine << end << end + 300;
    }
    {
        LineAudio a; // no beep: after the greeting and 1.5 s of silence
        a.silence(1000);
        a.voice(6000);
        const int end = a.ms();
        a.silence(4000);
        QTest::newRow("machine, no beep") << a.samples << 1000 << machine << end + 1400 << end + 2000;
    }
    {
        LineAudio a; // a breath of 1.6 s between two of the greeting's sentences is not its end
        a.silence(1000);
        a.voice(4000);
        a.silence(1600);
        a.voice(3000, 5000, 0.3);
        a.silence(300);
        a.beep(500, 1000);
        const int end = a.ms();
        a.silence(3000);
        QTest::newRow("machine, a long breath inside the greeting") << a.samples << 1000 << machine << end << end + 300;
    }
    {
        LineAudio a; // a click on the line after the greeting is no sound of it going on
        a.silence(1000);
        a.voice(5000);
        const int end = a.ms();
        a.silence(1400);
        a.click(20, 300);
        a.silence(3000);
        QTest::newRow("machine, no beep, a click after the greeting")
            << a.samples << 1000 << machine << end + 1400 << end + 2000;
    }
    {
        LineAudio a; // no beep, the greeting's last words fading far below it: 1.5 s after those
        a.silence(1000);
        a.voice(5000);
        a.voice(600, 500);
        const int end = a.ms();
        a.silence(4000);
        QTest::newRow("machine, no beep, its greeting fading out")
            << a.samples << 1000 << machine << end + 1400 << end + 2000;
    }
    {
        LineAudio a;     // the beep in the line's noise, well above it, and the words 10 dB over it
        a.silence(1000); // in the voice band, where their pitch no longer counts
        a.voice(5000);
        a.silence(300);
        a.beep(300, 1800, 2500);
        const int end = a.ms();
        a.silence(3000);
        a.noise(450);
        QTest::newRow("machine, beep in noise") << a.samples << 1000 << machine << end << end + 300;
    }
    {
        LineAudio a; // a breath inside the greeting does not make it a person
        a.silence(1000);
        a.voice(3000);
        a.silence(900);
        a.voice(2500, 5000, 0.3); // other words than those it began with
        a.silence(200);
        a.beep(1200, 600);
        const int end = a.ms();
        a.silence(3000);
        QTest::newRow("machine, long pause inside the greeting") << a.samples << 1000 << machine << end << end + 300;
    }
    {
        LineAudio a; // a network announcement played twice after a short breath: no message
        a.silence(1000);
        a.voice(3000);
        a.silence(800);
        const int again = a.ms();
        a.voice(3000);
        const int end = a.ms();
        a.silence(800);
        QTest::newRow("announcement played again")
            << a.samples << 1000 << int(MachineDetector::Verdict::Announcement) << again << end + 700;
    }
    {
        LineAudio a; // the second play's soft tail lost in the line, as GSM does: still the loop
        a.silence(1000);
        a.voice(4000);
        a.silence(700);
        const int again = a.ms();
        a.voice(3200);
        a.silence(4000);
        QTest::newRow("announcement played again, its tail lost")
            << a.samples << 1000 << int(MachineDetector::Verdict::Announcement) << again << again + 4500;
    }
    {
        LineAudio a; // a busy tone taken for a greeting: the same burst over and over, no words
        a.silence(1000);
        const int first = a.ms();
        for (int i = 0; i < 8; ++i) {
            a.beep(500, 480, 5000, 620);
            a.silence(500);
        }
        QTest::newRow("a tone's cadence")
            << a.samples << 1000 << int(MachineDetector::Verdict::Announcement) << first << first + 5000;
    }
    {
        LineAudio a; // each play opens softly, below the level words count from after a pause
        a.silence(1000);
        a.voice(250, 900);
        a.voice(2750);
        a.silence(800);
        const int again = a.ms();
        a.voice(250, 900);
        a.voice(2750);
        const int end = a.ms();
        a.silence(800);
        QTest::newRow("announcement played again, opening softly")
            << a.samples << 1000 << int(MachineDetector::Verdict::Announcement) << again << end + 700;
    }
    {
        LineAudio a; // its soft opening, heard again after the loud rest, is below the words' level
        a.silence(1000);
        for (int play = 0; play < 2; ++play) {
            a.voice(250, 1800);
            a.voice(250, 3000);
            a.voice(1000);
            a.silence(1100);
            a.voice(2500);
            a.silence(1000);
        }
        QTest::newRow("announcement played again, its pause held against the first play")
            << a.samples << 1000 << int(MachineDetector::Verdict::Announcement) << 0 << a.ms();
    }
    {
        LineAudio a; // a long announcement is told by its first seconds played again
        a.silence(1000);
        a.voice(8000);
        a.silence(700);
        const int again = a.ms();
        a.voice(8000);
        a.silence(800);
        QTest::newRow("long announcement played again")
            << a.samples << 1000 << int(MachineDetector::Verdict::Announcement) << again << again + 6000;
    }
    {
        LineAudio a; // a first sentence as long as a person's words, a breath of a second, more
        a.silence(1000);
        a.voice(1900);
        a.silence(1100);
        a.voice(3000, 5000, 0.3);
        a.silence(300);
        a.beep(400, 1400);
        const int end = a.ms();
        a.silence(3000);
        QTest::newRow("machine, a second's breath after its first sentence")
            << a.samples << 1000 << machine << end << end + 300;
    }
    {
        LineAudio a; // a word whose last vowel glides and fades is no beep
        a.silence(1500);
        a.voice(600);
        a.silence(60);
        a.glide(220, 410, 470);
        const int end = a.ms();
        a.silence(3000);
        QTest::newRow("person, a fading vowel after a dip") << a.samples << 1000 << person << end << end + 1000;
    }
    {
        LineAudio a; // a steady vowel between two breaths inside the greeting is no beep
        a.silence(1000);
        a.voice(3000);
        a.silence(100);
        a.vowel(160, 220, 2);
        a.silence(150);
        a.voice(2000, 5000, 0.3);
        const int end = a.ms();
        a.silence(4000);
        QTest::newRow("machine, a steady vowel inside its greeting")
            << a.samples << 1000 << machine << end + 1400 << end + 2000;
    }
    {
        LineAudio a; // the beep sets in late in a frame: that frame is its onset, not a word
        a.silence(1000);
        a.voice(5000);
        a.silence(455);
        a.beep(600, 1382);
        const int end = a.ms();
        a.silence(3000);
        QTest::newRow("machine, a beep setting in within a frame") << a.samples << 1000 << machine << end << end + 300;
    }
    {
        LineAudio a;     // a long beep after a short greeting: the silence before and during it ends
        a.silence(1000); // no greeting until the quiet after the beep has shown what it was
        a.voice(3000);
        a.silence(500);
        a.beep(1800, 825);
        const int end = a.ms();
        a.silence(3000);
        QTest::newRow("machine, a long beep after a short greeting")
            << a.samples << 1000 << machine << end << end + 300;
    }
    {
        LineAudio a; // the room talks behind the callee before they speak, far below them
        a.silence(1000);
        a.voice(1500, 350);
        a.voice(600);
        const int end = a.ms();
        a.silence(3000);
        QTest::newRow("person, the room talking before the callee") << a.samples << 1000 << person << end << end + 1000;
    }
    {
        LineAudio a; // a sentence, no reply, a longer question: a person, asking again
        a.silence(1000);
        a.voice(1900);
        a.silence(1200);
        a.voice(1500, 5000, 0.3);
        const int end = a.ms();
        a.silence(3000);
        QTest::newRow("person, words again after a pause") << a.samples << 1000 << person << end << end + 1500;
    }
    {
        LineAudio a; // words, a pause for a reply, more words, no beep: unsure, so a person
        a.silence(1000);
        a.voice(1900);
        a.silence(1100);
        a.voice(3000, 5000, 0.3);
        const int end = a.ms();
        a.silence(4000);
        QTest::newRow("person, a pause for a reply inside words without a beep")
            << a.samples << 1000 << person << end << end + 2000;
    }
    {
        LineAudio a; // a whole greeting's length before the pause: what follows is more of it
        a.silence(1000);
        a.voice(4000);
        a.silence(1100);
        a.voice(1500, 5000, 0.3);
        const int end = a.ms();
        a.silence(4000);
        QTest::newRow("machine, no beep, a short last sentence after a long breath")
            << a.samples << 1000 << machine << end + 1400 << end + 2000;
    }
    {
        LineAudio a; // nothing said: still a person, who hears the message within 2 s
        a.silence(6000);
        QTest::newRow("silence") << a.samples << 500 << person << 2000 << 2500;
    }
    // A sound card's bias under the whole line (-27 dB, the voice at -20 dB): its energy kept
    // every pause as loud as a word, so words never ended.
    const auto offset = [](std::vector<int16_t> samples) {
        for (int16_t &v : samples)
            v = int16_t(std::clamp(v + 1500, -32768, 32767));
        return samples;
    };
    // Mains hum under the whole line (60 Hz at -30 dB, louder than the pauses, with the third and
    // fifth harmonics): it held the line's floor over the pauses, so words never ended, and
    // stood beside a beep's peak, so no beep was as clean as an oscillator's.
    const auto hum = [](std::vector<int16_t> samples) {
        for (size_t i = 0; i < samples.size(); ++i) {
            const double t = 2 * M_PI * 60 * double(i) / 8000;
            const double h = 1000 * (std::sin(t) + 0.3 * std::sin(3 * t) + 0.1 * std::sin(5 * t));
            samples[i] = int16_t(std::clamp(int(samples[i] + std::lround(h)), -32768, 32767));
        }
        return samples;
    };
    {
        LineAudio a;
        a.silence(1500);
        a.voice(700, 2000);
        const int end = a.ms();
        a.silence(3000);
        QTest::newRow("person, short greeting, DC offset") << offset(a.samples) << 1000 << person << end << end + 1000;
        QTest::newRow("person, short greeting, mains hum") << hum(a.samples) << 1000 << person << end << end + 1000;
    }
    {
        LineAudio a;
        a.silence(1000);
        a.voice(6000, 2000);
        a.silence(400);
        a.beep(500, 1000, 2000);
        const int end = a.ms();
        a.silence(3000);
        QTest::newRow("machine, long greeting and beep, DC offset")
            << offset(a.samples) << 1000 << machine << end << end + 300;
        QTest::newRow("machine, long greeting and beep, mains hum")
            << hum(a.samples) << 1000 << machine << end << end + 300;
    }
}

void tst_MachineDetector::greeting()
{
    QFETCH(std::vector<int16_t>, audio);
    QFETCH(int, answerMs);
    QFETCH(int, verdict);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);
    MachineDetector m;
    const auto all = std::span<const int16_t>(audio);
    m.feed(all.first(size_t(answerMs) * 8));
    m.start(answerMs);
    for (size_t at = size_t(answerMs) * 8; at < audio.size() && m.verdict() == MachineDetector::Verdict::Undecided;
         at += 160)
        m.feed(all.subspan(at, std::min<size_t>(160, audio.size() - at)));
    QCOMPARE(int(m.verdict()), verdict);
    const int startsAt = m.decidedMs() + MachineDetector::messageSettleMs;
    QVERIFY2(startsAt >= earliestMs && startsAt <= latestMs,
        qPrintable(QStringLiteral("message at %1 ms, want %2..%3; %4")
                       .arg(startsAt)
                       .arg(earliestMs)
                       .arg(latestMs)
                       .arg(m.notes().join(QStringLiteral(" | ")))));
}

// A detector that answers late, on a later word, leaves the classifier to find where the callee
// began: back over a pause for a reply, never into the ring-back before.
void tst_MachineDetector::lastWordsStart_data()
{
    QTest::addColumn<std::vector<int16_t>>("audio");
    QTest::addColumn<int>("wordsMs"); // where the callee began; -1: nothing said

    {
        LineAudio a; // two-tone ring-back, its tones apart (no one peak), the callee answering at once
        a.beep(1000, 480, 5000, 720);
        const int words = a.ms();
        a.voice(600);
        a.silence(400);
        QTest::newRow("after two-tone ring-back") << a.samples << words;
    }
    {
        LineAudio a; // single-tone ring-back, its pause, then the callee
        a.beep(1000, 425);
        a.silence(1500);
        const int words = a.ms();
        a.voice(500);
        a.silence(1000);
        a.voice(800, 5000, 0.3);
        a.silence(200);
        QTest::newRow("a word, a pause for a reply, more words") << a.samples << words;
    }
    {
        LineAudio a; // a long quiet between: the words before it were not this callee's turn
        a.voice(800);
        a.silence(2500);
        const int words = a.ms();
        a.voice(600);
        a.silence(300);
        QTest::newRow("words after a long quiet") << a.samples << words;
    }
    {
        LineAudio a;
        a.beep(1000, 425);
        a.silence(2000);
        QTest::newRow("nothing said") << a.samples << -1;
    }
}

void tst_MachineDetector::lastWordsStart()
{
    QFETCH(std::vector<int16_t>, audio);
    QFETCH(int, wordsMs);
    MachineDetector m;
    m.feed(audio);
    const int found = m.lastWordsStartMs(m.nowMs());
    if (wordsMs < 0)
        QCOMPARE(found, -1);
    else
        QVERIFY2(found >= wordsMs && found <= wordsMs + 60,
            qPrintable(QStringLiteral("found %1, want %2").arg(found).arg(wordsMs)));
}

// A detector answered on what it took for a voice, and there is no word in it (one click, then
// the line's noise): no message plays into it. Answered by the network, silence is a person.
void tst_MachineDetector::answeredOnNoVoice()
{
    // A scrap of sound shorter than any syllable, a 20 ms tone or a 40 ms crackle, is no word.
    for (int scrapMs : {20, 40})
        for (bool atGreeting : {true, false}) {
            LineAudio a;
            a.silence(1000);
            scrapMs == 20 ? a.beep(20, 700) : a.click(40, 3000);
            a.silence(3000);
            a.noise(20);
            MachineDetector m;
            const auto all = std::span<const int16_t>(a.samples);
            m.feed(all.first(8000));
            m.start(1000, atGreeting);
            m.feed(all.subspan(8000));
            QCOMPARE(
                m.verdict(), atGreeting ? MachineDetector::Verdict::Announcement : MachineDetector::Verdict::Person);
        }
}

void tst_MachineDetector::onMachineSetting()
{
    OnMachine value = OnMachine::Off;
    QVERIFY(OnMachineSetting::parse(QStringLiteral(" HangUp "), &value));
    QCOMPARE(value, OnMachine::HangUp);
    QVERIFY(!OnMachineSetting::parse(QStringLiteral("voicemail"), &value));
    QCOMPARE(value, OnMachine::HangUp);
    QCOMPARE(OnMachineSetting::defaultFor(false), OnMachine::Off);
    QCOMPARE(OnMachineSetting::defaultFor(true), OnMachine::Message);
}

// Words a detector answered on while they were spoken, with nothing on the line before them: a
// callee who picked up and spoke at once, or a network's announcement played at once.
void tst_MachineDetector::wordsOnQuietLine_data()
{
    QTest::addColumn<std::vector<int16_t>>("audio");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<int>("earliestMs"); // the message starts in this window
    QTest::addColumn<int>("latestMs");
    const int person = int(MachineDetector::Verdict::Person);
    const int announcement = int(MachineDetector::Verdict::Announcement);
    // A person's word or two, or a sentence, then the wait for a reply: the message starts 0.8 s
    // or 1.5 s into it.
    for (const auto &[words, wait] : {std::pair {400, 800}, std::pair {1300, 1500}}) {
        LineAudio a;
        a.silence(1000);
        a.voice(words);
        const int end = a.ms();
        a.silence(2500);
        QTest::newRow(words < 1000 ? "a word, then a wait for a reply" : "a sentence, then a wait for a reply")
            << a.samples << person << end + wait << end + wait + 200;
    }
    {
        LineAudio a; // the handset's click as it is picked up is nothing played before the words
        a.silence(600);
        a.click(20, 8000);
        a.silence(380);
        a.voice(400);
        const int end = a.ms();
        a.silence(2500);
        QTest::newRow("a click, a word, then a wait for a reply") << a.samples << person << end + 800 << end + 1000;
    }
    {
        LineAudio a; // a vowel held so steadily that it is one pure tone, answered after it
        a.silence(880);
        a.beep(120, 400);
        a.voice(400);
        const int end = a.ms();
        a.silence(2500);
        QTest::newRow("a word opening on a held vowel, then a wait for a reply")
            << a.samples << person << end + 800 << end + 1000;
    }
    // A recording's first word and the comma after it, or its first sentence and the breath
    // after it, are no person's words and wait: the recording goes on, and plays again.
    for (const int first : {300, 1300}) {
        LineAudio a;
        a.silence(1000);
        for (int play = 0; play < 2; ++play) {
            a.voice(first);
            a.silence(first < 1000 ? 650 : 1100);
            a.voice(3000);
            a.silence(800);
        }
        const int end = a.ms();
        QTest::newRow(first < 1000 ? "a recording's word and its comma" : "a recording's sentence and its breath")
            << a.samples << announcement << 0 << end;
    }
}

void tst_MachineDetector::wordsOnQuietLine()
{
    QFETCH(std::vector<int16_t>, audio);
    QFETCH(int, verdict);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);
    const int greetingMs = 1000;
    const int answerMs = greetingMs + 200;
    MachineDetector m;
    const auto all = std::span<const int16_t>(audio);
    m.feed(all.first(size_t(answerMs) * 8));
    m.start(greetingMs, true);
    m.feed(all.subspan(size_t(answerMs) * 8));
    const int startsAt = m.decidedMs() + MachineDetector::messageSettleMs;
    QVERIFY2(int(m.verdict()) == verdict && startsAt >= earliestMs && startsAt <= latestMs,
        qPrintable(QStringLiteral("message at %1 ms, want %2..%3; %4")
                       .arg(startsAt)
                       .arg(earliestMs)
                       .arg(latestMs)
                       .arg(m.notes().join(QStringLiteral(" | ")))));
}

// Recordings from the call-progress corpus generator, for what synthesized voices (every
// syllable alike) cannot show: a recorded announcement answered, after ring-back or alone.
void tst_MachineDetector::recordedGreetings_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("answerMs");   // where a detector answered
    QTest::addColumn<int>("greetingMs"); // where the words it answered on began
    QTest::addColumn<int>("verdict");
    const int announcement = int(MachineDetector::Verdict::Announcement);
    // 10 dB over pink noise, the soft end of the first word sank into the noise: the 600 ms
    // before the next word read as a person's pause for a reply.
    QTest::newRow("recording whose soft ends sink into noise")
        << "recording-soft-ends-in-noise.wav" << 3140 << 2940 << announcement;
    // Played again 5 ms off the 20 ms frame grid: frame by frame the second play was 0.79 like
    // the first, just short of a loop, and the classifier never decided.
    QTest::newRow("recording played again off the frame grid")
        << "recording-again-off-grid.wav" << 2100 << 1600 << announcement;
    // A breath half a second into the second play matched the opening too, at the edge of the
    // lags searched, and its later start spoiled the comparison of the two plays.
    QTest::newRow("recording played again, a breath inside it")
        << "recording-again-breath-inside.wav" << 1740 << 1540 << announcement;
    // Played at once, through GSM: its first syllable opens softly, its second is a vowel held
    // like a tone. Left out of the callee's level, that vowel made the next syllable seem a
    // louder voice than all before, and the opening "the room's": the second play, held against
    // a later opening, was never found.
    QTest::newRow("recording opening on a held vowel")
        << "recording-opening-on-a-vowel-gsm.wav" << 640 << 440 << announcement;
    // Nothing before each of these recordings, GSM or 10 dB of noise on the line:
    // - a steady vowel of 100 ms passed for a machine's beep, and the next syllable came 120 ms
    //   after it, where a machine records a quiet line;
    // - the detector answered on its second syllable; its first one, just before, made the words
    //   seem to follow a sound, and a sentence and its breath passed for a person's reply wait;
    // - the soft tail of its first play sank into the noise, and the 1.2 s before the second play
    //   passed for a machine's silence after its greeting.
    QTest::newRow("recording with a vowel like a beep")
        << "recording-vowel-like-a-beep-gsm.wav" << 540 << 340 << announcement;
    QTest::newRow("recording answered on its second syllable")
        << "recording-answered-on-second-syllable-gsm.wav" << 880 << 640 << announcement;
    QTest::newRow("recording whose soft tail sinks into noise")
        << "recording-soft-tail-in-noise.wav" << 740 << 540 << announcement;
    // After ring-back, the detector passed over the first word, too steady through A-law for a
    // voice, and answered on the second, a breath later: the second play, compared with an
    // opening that began there, was never found, and the call stayed undecided.
    QTest::newRow("recording answered on its second word")
        << "recording-answered-on-its-second-word-alaw.wav" << 7840 << 6340 << announcement;
    // Its first syllable 12 dB over the phrase after its first breath, through GSM in white noise:
    // held against that syllable alone, the phrase was "the room behind the callee", and the
    // breath before it a person's pause for a reply.
    QTest::newRow("recording with a loud first syllable")
        << "recording-loud-first-syllable-gsm.wav" << 1440 << 1100 << announcement;
    // Played at once through µ-law without line noise, 2 % of its packets lost: the codec's idle
    // between the words, at levels 30 dB apart from one play to the other and far below any word,
    // weighed more in the two plays' level envelopes than the words did.
    QTest::newRow("recording played again, packets lost on a quiet line")
        << "recording-again-packets-lost-ulaw.wav" << 700 << 460 << announcement;
    // The same after ring-back through A-law, whose idle is never an exact zero: the lost
    // packets' zeros, taken for the line falling silent, punched holes in one play that the
    // other did not have.
    QTest::newRow("recording played again, packets lost on a quiet A-law line")
        << "recording-again-packets-lost-alaw.wav" << 1580 << 1280 << announcement;
    // Lost packets cut into its words on a µ-law line without noise, where the codec idles at
    // an exact zero and their zeros look like the line falling silent: the holes, in one play and
    // not the other, made the plays' spectra 0.65 alike, short of a loop.
    QTest::newRow("recording played again, packets lost mid-word on a µ-law line")
        << "recording-again-packets-lost-mid-word-ulaw.wav" << 780 << 540 << announcement;
    // An announcement at once through A-law in white noise, on a line that came up on 100 ms of
    // exact zeros: the floor the zeros left made the noise words, and the words one greeting
    // without end.
    QTest::newRow("recording after the line came up on zeros")
        << "recording-after-the-line-came-up-alaw.wav" << 620 << 420 << announcement;
    // 10 dB over white noise, with nothing before it: the words after a pause seven seconds into
    // the first play were 0.82 like its opening, a start-over the plays' envelopes then denied,
    // and the true one that came meanwhile had been dropped as a breath inside that play.
    QTest::newRow("recording with a pause inside like its opening")
        << "recording-pause-inside-like-its-opening.wav" << 600 << 400 << announcement;
    // Its first stressed vowel as pure as a tone, its pitch gliding from frame to frame: neither
    // word nor beep, it was left out of the callee's level, and the next syllable seemed a voice
    // 10 dB over every word before, those words the room's, and the breath after it a person's
    // pause for a reply.
    QTest::newRow("recording opening on a gliding vowel")
        << "recording-gliding-vowel-ulaw.wav" << 6820 << 6580 << announcement;
}

void tst_MachineDetector::recordedGreetings()
{
    QFETCH(QString, file);
    QFETCH(int, answerMs);
    QFETCH(int, greetingMs);
    QFETCH(int, verdict);
    const WaveAudio::Decoded audio
        = WaveAudio::readAsLineAudio(sourcePath(QStringLiteral("tests/fixtures/lines/") + file));
    QVERIFY2(audio.error.isEmpty(), qPrintable(audio.error));
    const auto all = std::span<const int16_t>(audio.samples);
    MachineDetector m;
    m.feed(all.first(size_t(answerMs) * 8));
    m.start(greetingMs, true);
    m.feed(all.subspan(size_t(answerMs) * 8));
    QVERIFY2(int(m.verdict()) == verdict, qPrintable(m.notes().join(QStringLiteral(" | "))));
}

// A recording that ends, or a line that goes away, while the second play is still being held
// against the first: what was heard of it decides, once it is long enough to tell a loop.
void tst_MachineDetector::lineEndsBeforeAVerdict_data()
{
    QTest::addColumn<std::vector<int16_t>>("audio");
    QTest::addColumn<int>("verdict");
    const int undecided = int(MachineDetector::Verdict::Undecided);
    const auto announcement = [](int secondPlayMs) {
        LineAudio a;
        a.silence(1000);
        a.voice(6000);
        a.silence(800);
        a.voice(secondPlayMs);
        return a.samples;
    };
    QTest::newRow("2.5 s into the second play") << announcement(2500) << int(MachineDetector::Verdict::Announcement);
    QTest::newRow("1.7 s into the second play: too little to tell") << announcement(1700) << undecided;
    LineAudio greeting;
    greeting.silence(1000);
    greeting.voice(9000);
    QTest::newRow("inside a long greeting") << greeting.samples << undecided;
}

void tst_MachineDetector::lineEndsBeforeAVerdict()
{
    QFETCH(std::vector<int16_t>, audio);
    QFETCH(int, verdict);
    MachineDetector m;
    m.feed(std::span<const int16_t>(audio).first(8000));
    m.start(1000);
    m.feed(std::span<const int16_t>(audio).subspan(8000));
    QCOMPARE(int(m.verdict()), int(MachineDetector::Verdict::Undecided));
    m.lineEnded();
    QVERIFY2(int(m.verdict()) == verdict, qPrintable(m.notes().join(QStringLiteral(" | "))));
}

QTEST_GUILESS_MAIN(tst_MachineDetector)
#include "tst_machinedetector.moc"
