/*
 * Keeps everything the detector reports in members; answerCall and endCall only change flags.
 */
#include "detection/detectorhost.h"

QString StandaloneDetectorHost::joinResult(const QString &result, const QString &word)
{
    // Blank includes whitespace-only text, which is then dropped rather than kept before the word.
    if (result.trimmed().isEmpty())
        return word;
    return result + QStringLiteral("; ") + word;
}

void StandaloneDetectorHost::appendResult(const QString &word)
{
    words.append(word);
    result = joinResult(result, word);
}

void StandaloneDetectorHost::showMsg(const QString &text)
{
    if (!text.isEmpty())
        messages.append(text);
}

void StandaloneDetectorHost::answerCall()
{
    // Answering twice, or after endCall, adds no second "Connected".
    if (!active || answered)
        return;
    answered = true;
    appendResult(QStringLiteral("Connected"));
}

void StandaloneDetectorHost::endCall(bool)
{
    active = false;
    ended = true;
}
