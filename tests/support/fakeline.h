#pragma once

#include "common/clock.h"
#include "lines/telephonyline.h"

#include <QStringList>

// A line whose far end does nothing by itself: the line comes up after connectMs, a message
// "plays" for playMs, and keys are pressed only when a test says so. Every operation is
// recorded, so tests can check what the engine asked of the line.
class FakeLine : public TelephonyLine
{
    Q_OBJECT
public:
    explicit FakeLine(Clock &clock)
        : m_clock(clock)
    {}

    int connectMs = 1500;
    int playMs = 2000;
    bool voice = true;
    QString device = QStringLiteral("Fake line");
    QStringList calls; // operations in order, e.g. "Dial 123", "PlayWave x", "HangUp"
    QStringList dialled;

    void SelectDefaultDevice() override {}
    QString DeviceName() const override { return device; }
    bool EnableVoice() override { return voice; }
    void SetAnswerMode(bool) override {}
    void Dial(const QString &number) override
    {
        calls << QStringLiteral("Dial ") + number;
        dialled << number;
        m_lineUp = true;
        const int generation = ++m_generation;
        m_clock.singleShot(connectMs, this, [this, generation] {
            if (generation == m_generation && m_lineUp)
                emit OnConnected();
        });
    }
    int LineState() const override { return m_lineUp ? 1 : 0; }
    int WaveState() const override { return m_wave; }
    void StopWave() override
    {
        calls << QStringLiteral("StopWave");
        m_wave = 0;
        ++m_playGeneration;
    }
    void HangUp() override
    {
        calls << QStringLiteral("HangUp");
        m_lineUp = false;
        m_wave = 0;
        ++m_generation;
        ++m_playGeneration;
    }
    void RecordWave(const QString &path, bool) override
    {
        calls << QStringLiteral("RecordWave ") + path;
        m_wave = 2;
    }
    void PlayWave(const QString &path) override
    {
        calls << QStringLiteral("PlayWave ") + path;
        m_wave = 1;
        const int generation = ++m_playGeneration;
        m_clock.singleShot(playMs, this, [this, generation] {
            if (generation != m_playGeneration)
                return;
            m_wave = 0;
            emit OnWaveState(waPlayDone);
        });
    }
    void pressKey(char key) { emit OnDigit(key, 0); }
    void sendBlock(const QString &text)
    {
        int reply = -1;
        emit OnAudioBlock(reply, text);
    }

private:
    Clock &m_clock;
    bool m_lineUp = false;
    int m_wave = 0;
    int m_generation = 0;
    int m_playGeneration = 0;
};
