#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// What the SIP stack has to say about the calls one line dialled. Lines sharing a stack each
// hand it their own, so a call's news reaches only its line. Emitted on the stack's thread:
// receivers connect queued. Every event carries the call number the stack handed out, so news
// about a call the line has already left can be told apart.
class SipCallEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The call's RTP socket is bound at this local port (before the INVITE goes out).
    void mediaPort(int call, quint16 port);
    // The call could not be placed at all, for a local reason (no RTP port left).
    void refused(int call, const QString &note);
    void progress(int call, int code, const QString &reason, bool earlyMedia);
    void answered(int call);
    // The dialog is gone. code: the final answer, 0 when there was none (error says why).
    void closed(int call, int code, const QString &reason, const QString &error, bool byPeer);
    void audio(int call, const QByteArray &pcm); // native-endian int16 samples
    void keyEvent(int call, int key);            // the key's character
    void playDone(int call);
    // How the far end's audio arrived, when the call's media ends (before closed).
    void receiveReport(int call, quint64 received, quint64 lost, quint64 late);
    void trace(const QString &line);
};
