#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <span>

// One telephone line behind a voice device: what the call engine dials, records and plays
// through. Backends: the simulated line (tests, demo, headless runs), voice modems and SIP.
// Calls return at once; progress arrives as signals, in this order for one call:
// OnConnected, then OnAudioBlock repeatedly while recording; after PlayWave, OnWaveState(1).
class TelephonyLine : public QObject
{
    Q_OBJECT
public:
    enum LineStateValue { LineIdle = 0 };
    enum WaveStateValue { WaveIdle = 0, WavePlaying = 1, WaveRecording = 2 };
    enum WaveEvent {
        waPlayOpen = 0,
        waPlayDone = 1,
        waPlayClose = 2,
        waRecordOpen = 3,
        waDataReady = 4,
        waRecordClose = 5
    };

    using QObject::QObject;

    // A proposed device becomes current (may leave DeviceName empty when there is none).
    virtual void SelectDefaultDevice() = 0;
    // Empty text means no usable device.
    virtual QString DeviceName() const = 0;
    // Switches the device to voice mode; false when it has no voice function.
    virtual bool EnableVoice() = 0;
    virtual void SetAnswerMode(bool on) = 0;
    // Starts dialling; returns at once.
    virtual void Dial(const QString &number) = 0;
    // 0 = idle, ready for the next call.
    virtual int LineState() const = 0;
    // 1 playing, 2 recording, 0 neither.
    virtual int WaveState() const = 0;
    virtual void StopWave() = 0;
    virtual void HangUp() = 0;
    // Records the line into path and also hands the audio out through OnAudioBlock.
    virtual void RecordWave(const QString &path, bool deliverBlocks = true) = 0;
    // Plays path to the far end; OnWaveState(waPlayDone) when it has been played.
    virtual void PlayWave(const QString &path) = 0;
    // A short text for the status line about the last failure, empty when none.
    virtual QString lastError() const { return {}; }
    // While OnAudioBlock is being emitted by a line that writes its text from samples it
    // holds: those samples, which are exactly what the text reads as. Receivers may analyse
    // them rather than read back what the line has just written. Empty otherwise.
    virtual std::span<const int16_t> blockSamples() const { return {}; }
    // True for a line whose network says when the far end answers (SIP's 200 OK): on it
    // networkAnswered alone answers a call, and what the audio sounds like never does.
    virtual bool reportsNetworkAnswer() const { return false; }
    // The number (and display name) the callee is shown for the calls dialled from now on;
    // empty texts give the line's own. False, and nothing changes, when the line cannot choose
    // what the callee sees (a modem's caller ID is the subscriber line's) or number is not a
    // caller ID (digits with an optional leading '+').
    virtual bool setCallerId(const QString &number, const QString &displayName)
    {
        return number.isEmpty() && displayName.isEmpty();
    }

signals:
    void OnConnected();
    // The low 8 bits of code are the key's character; extra is unused.
    void OnDigit(int code, int extra);
    void OnWaveState(int code);
    // text: decimal signed 16-bit samples separated by commas, 8000 a second. Only values
    // between two commas count, at most 8000 per block. reply is the receiver's to set.
    void OnAudioBlock(int &reply, const QString &text);
    // A line-level event worth showing: modem events, a failed dial, the far end hanging up.
    void statusMessage(const QString &text);
    // The device went away (a USB modem unplugged): the task should pause, not dial on.
    void deviceLost();
    // What the network itself says about the call, beyond its audio (a SIP line's final
    // answers). word: a result word to add, ";TimeOut" to mark a time-out, or empty;
    // endCall: the call is over at the far end; note: the network's own words, for the
    // status line and the trace. Lines that hear only audio never raise it.
    void farEndOutcome(const QString &word, bool endCall, const QString &note);
    // The line itself can carry no more calls for now (a SIP transport error or a trunk's 5xx,
    // a modem that stopped answering): the channel on it stops taking numbers. why is for the
    // status line. Raised after the call's own farEndOutcome, if any.
    void lineFailed(const QString &why);
    // The far end took the call, as the network says (a SIP 200 OK to the INVITE); raised once
    // a call, after OnConnected, and only by lines whose reportsNetworkAnswer() is true.
    void networkAnswered();
};
