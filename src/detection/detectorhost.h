#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the call-progress detector needs from the call it listens to. The call lifecycle
// implements it: the detector reads the call flags, adds words to the call result text, shows
// texts on the status line, and asks for the call to be answered or ended. The call
// lifecycle's answerCall and endCall return at once and finish later on the clock; a host that
// runs events inside them instead may re-enter the detector, which drops such a block.
class DetectorHost
{
public:
    virtual ~DetectorHost() = default;

    virtual bool taskRunning() const = 0;
    virtual bool callActive() const = 0;
    virtual bool callAnswered() const = 0;

    // A word of the call result text: "Ring", "ColorRing", "Busy", "VoicePrompt", "Rejected",
    // "Unknown".
    virtual void appendResult(const QString &word) = 0;
    // A text for the status line.
    virtual void showMsg(const QString &text) = 0;
    // The ringing is over: stop recording and play the message.
    virtual void answerCall() = 0;
    // Busy, voice prompt or rejection: hang up (stop = end the recording first).
    virtual void endCall(bool stop) = 0;
};

// A host for running the detector on its own (tests, the command-line classifier): the call
// flags are plain members, answering sets answered, ending clears callActive, and everything
// the detector said is kept in order.
class StandaloneDetectorHost : public DetectorHost
{
public:
    bool running = true;
    bool active = true;
    bool answered = false;
    bool ended = false;
    QString result;
    QStringList messages;
    QStringList words;

    bool taskRunning() const override { return running; }
    bool callActive() const override { return active; }
    bool callAnswered() const override { return answered; }
    void appendResult(const QString &word) override;
    void showMsg(const QString &text) override;
    void answerCall() override;
    void endCall(bool stop) override;

    // Joins word to a result text: the word alone when the text is blank, else "; " between.
    static QString joinResult(const QString &result, const QString &word);
};
