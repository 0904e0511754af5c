#pragma once

#include "lines/telephonyline.h"

#include <QPointer>

#include <functional>
#include <memory>

class Clock;

// The line the engine talks to: one object for the whole run, forwarding to whichever
// backend the operator chose (simulated line, a modem), so the device can change between
// tasks without rewiring the engine.
class LineSelector : public TelephonyLine
{
    Q_OBJECT
public:
    // Proposes the default device; returns null when none is found. The simulated line is
    // never proposed: it is only ever chosen by hand.
    using DefaultProbe = std::function<std::unique_ptr<TelephonyLine>()>;

    explicit LineSelector(Clock &clock, QObject *parent = nullptr);
    ~LineSelector() override;

    void setDefaultProbe(DefaultProbe probe) { m_probe = std::move(probe); }
    // Makes backend current (the previous one is hung up and released).
    void use(std::unique_ptr<TelephonyLine> backend);
    void useSimulated(const QString &scenariosDir);
    TelephonyLine *backend() const { return m_backend.get(); }
    // Another line of the current kind, for one more channel: a simulated line on the same
    // scenarios, or a call on the same SIP user agent. Null for a modem (each channel is a
    // modem of its own) or without a device.
    std::unique_ptr<TelephonyLine> openAnother() const;
    QString scenariosDir() const { return m_scenariosDir; }

    void SelectDefaultDevice() override;
    QString DeviceName() const override;
    bool EnableVoice() override;
    void SetAnswerMode(bool on) override;
    void Dial(const QString &number) override;
    int LineState() const override;
    int WaveState() const override;
    void StopWave() override;
    void HangUp() override;
    void RecordWave(const QString &path, bool deliverBlocks) override;
    void PlayWave(const QString &path) override;
    QString lastError() const override;
    std::span<const int16_t> blockSamples() const override;
    bool reportsNetworkAnswer() const override;
    bool setCallerId(const QString &number, const QString &displayName) override;

signals:
    void deviceChanged();

private:
    Clock &m_clock;
    DefaultProbe m_probe;
    std::unique_ptr<TelephonyLine> m_backend;
    QString m_scenariosDir;
    QString m_noDeviceError;
};
