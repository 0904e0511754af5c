/*
 * Times the classic detector on synthetic line audio and reports its speed against real time, its
 * text throughput and its number of decisions. The audio is built once, cut into one-second text
 * blocks and fed through HandleAudioBlock twenty times. The call state is restarted whenever the
 * host shows a decision.
 */
#include "bench.h"

#include "../tests/support/linesynth.h"
#include "detection/classic/detector.h"
#include "detection/detectorhost.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

namespace {
// Segmentation and classification, text parsing included, over three minutes of line audio
// with ringing, busy tones, talk and music. A decided call is started over, so every block
// is analysed rather than dropped.
void benchDetect()
{
    LineSynth line;
    // Each pass adds a whole pattern, so the audio runs to three minutes or a little past.
    while (line.ms() < 180000) {
        line.silence(400, 300).cadence(450, 1000, 4000, 3).tone(150, 400).silence(300, 200);
        line.cadence(450, 500, 500, 10);
        line.cadence(35, 200, 300, 10);
        line.tone(800, 5000).silence(100).cadence(150, 300, 100, 4);
    }
    QStringList blocks;
    qint64 textBytes = 0;
    // A block of 8000 samples is one second, as the real-time figures below divide by 8000 samples
    // a second.
    for (size_t from = 0; from < line.samples.size(); from += 8000) {
        blocks << LineSynth::blockText(line.samples, from, 8000);
        textBytes += blocks.last().size();
    }

    QHash<QString, QString> settings;
    StandaloneDetectorHost host;
    // The lambda reads the hash by reference, so the defaults filled in below are what it sees.
    Detector detector([&](const QString &key) { return settings.value(key); }, &host);
    for (int k = 0; k < DetectorSettings::KeyCount; ++k) {
        const auto key = DetectorSettings::Key(k);
        settings[DetectorSettings::keyName(key)] = QString::number(DetectorSettings::defaultValue(key));
    }
    detector.startTask();

    const int rounds = 20;
    int decisions = 0;
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        for (const QString &text : blocks) {
            int reply = 0;
            detector.HandleAudioBlock(reply, text);
            // A fresh host and both resets put the detector back at the start of a call, so later
            // blocks are analysed again.
            if (!host.active || host.answered) {
                ++decisions;
                host = StandaloneDetectorHost();
                detector.resetForCall();
                detector.resetForConnected();
            }
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double audioSeconds = rounds * double(line.samples.size()) / 8000.0;
    report(QStringLiteral("detect_realtime_ratio"), audioSeconds / seconds, QStringLiteral("x"));
    report(QStringLiteral("detect_samples_per_second"), audioSeconds * 8000 / seconds, QStringLiteral("samples/s"));
    // textBytes counts UTF-16 characters, hence the factor of 2 for bytes.
    report(QStringLiteral("detect_text_throughput"), rounds * textBytes * 2 / seconds / 1e6, QStringLiteral("MB/s"));
    report(QStringLiteral("detect_decisions"), decisions, QStringLiteral("calls"));
}
} // namespace

VORALIN_BENCHMARK("detect", benchDetect);
