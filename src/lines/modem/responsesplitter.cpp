/*
 * Turns the modem's byte stream into trimmed text lines and recognises the result codes that end a
 * command. The partial line is kept between feed calls, so reads may split anywhere.
 */
#include "lines/modem/responsesplitter.h"

#include <QStringList>

namespace {
// Text lines are short; anything longer is line noise that must not grow without bound.
constexpr int maxLineLength = 512;
} // namespace

std::optional<QString> ResponseSplitter::feed(char byte)
{
    if (byte == '\r' || byte == '\n') {
        m_lastCr = byte == '\r';
        // With CR LF, the line ends at CR; the LF then finds an empty buffer and is dropped here,
        // like blank lines.
        if (m_line.trimmed().isEmpty()) {
            m_line.clear();
            return std::nullopt;
        }
        const QString line = QString::fromLatin1(m_line).trimmed();
        m_line.clear();
        return line;
    }
    // Bytes past 512 are dropped, but the line still ends at the next terminator.
    if (m_line.size() < maxLineLength)
        m_line.append(byte);
    return std::nullopt;
}

bool ResponseSplitter::isFinal(const QString &line)
{
    static const QStringList finals = {
        QStringLiteral("OK"),
        QStringLiteral("ERROR"),
        QStringLiteral("BUSY"),
        QStringLiteral("NO DIALTONE"),
        QStringLiteral("NO DIAL TONE"),
        QStringLiteral("NO CARRIER"),
        QStringLiteral("NO ANSWER"),
        QStringLiteral("VCON"),
        QStringLiteral("CONNECT"),
    };
    return finals.contains(line.toUpper()) || line.startsWith(QLatin1String("CONNECT "));
}
