#pragma once

#include "lines/simulated/farendprefetcher.h"
#include "lines/simulated/farendscenario.h"
#include "lines/telephonyline.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class ClockTimer;
class FarEndGenerator;

// A telephone line that exists only in software: it dials instantly-reachable far ends whose
// audio comes from a scenario folder (<number>.wav, <number>.ini) or from FarEndGenerator.
// All timing runs on the injected Clock, so tests drive whole calls in virtual time.
class SimulatedLine final : public TelephonyLine
{
    Q_OBJECT
public:
    enum LineStateValue { LineDialling = 1, LineConnected = 2 };
    static constexpr int defaultConnectMs = 1500;

    explicit SimulatedLine(Clock &clock, QString scenariosDir = {}, QObject *parent = nullptr);
    ~SimulatedLine() override;

    // The simulated line is never proposed as the default device; the device chooser or
    // "--device simulated" makes it current through choose().
    void choose() { m_chosen = true; }

    void SelectDefaultDevice() override {}
    QString DeviceName() const override;
    bool EnableVoice() override { return m_chosen; }
    void SetAnswerMode(bool on) override { m_answerMode = on; }
    void Dial(const QString &number) override;
    int LineState() const override { return m_lineState; }
    int WaveState() const override { return m_waveState; }
    void StopWave() override;
    void HangUp() override;
    // The simulated network takes any caller ID and shows it to nobody.
    bool setCallerId(const QString &, const QString &) override { return true; }
    void RecordWave(const QString &path, bool deliverBlocks = true) override;
    void PlayWave(const QString &path) override;
    QString lastError() const override { return m_lastError; }
    std::span<const int16_t> blockSamples() const override { return m_blockSamples; }

    bool answerMode() const { return m_answerMode; }

private:
    void loadFarEnd(const QString &number);
    std::vector<int16_t> farEndSamples(qint64 start, int count) const;
    qint64 lineUpPosition() const; // samples of far-end audio since line-up
    void deliverBlock();
    void finishRecording();
    void cancelPending();

    Clock &m_clock;
    QString m_scenariosDir;
    bool m_chosen = false;
    bool m_answerMode = false;
    int m_lineState = LineIdle;
    int m_waveState = WaveIdle;
    QString m_lastError;

    std::shared_ptr<const FarEndScenario> m_farEnd;
    FarEndPrefetcher m_prefetch;
    qint64 m_connectedAtMs = 0;
    bool m_keyPressed = false;

    QString m_recordPath;
    bool m_deliverBlocks = true;
    qint64 m_recordStart = 0; // far-end sample where recording began
    qint64 m_blocksDelivered = 0;
    std::vector<int16_t> m_recorded;         // what the blocks so far carried
    std::span<const int16_t> m_blockSamples; // of the block being emitted

    std::unique_ptr<ClockTimer> m_connectTimer;
    std::unique_ptr<ClockTimer> m_blockTimer;
    std::unique_ptr<ClockTimer> m_playTimer;
    std::unique_ptr<ClockTimer> m_keyTimer;
};
