#pragma once

#include <QString>
#include <QStringList>

// A message made from text: espeak-ng speaks it and the speech is written as line audio (an
// 8 kHz mono 16-bit WAV), the same as a recorded message, so every line plays it as it plays a
// recording. espeak-ng keeps one state for the whole process; calls are serialised here.
namespace SpeechRenderer {

// The voice used when none is chosen.
inline const QString defaultVoice = QStringLiteral("en");

// The voices espeak-ng offers (their names, e.g. "en", "en-us", "de"), sorted; empty when
// espeak-ng cannot start (its data is missing).
QStringList voices();

// The file a text spoken in voice is rendered into in folder: named after both, so another
// text never overwrites a message a paused task or the history still names.
QString renderedPath(const QString &folder, const QString &text, const QString &voice);

// Speaks text (several lines allowed: each is spoken as a sentence of its own) in voice
// (empty: defaultVoice) into path. Empty on success, else why not (no text, an unknown voice,
// espeak-ng or the file failing).
QString renderToFile(const QString &text, const QString &voice, const QString &path);

} // namespace SpeechRenderer
