#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Cuts the modem's text replies into lines. Replies come as CR LF framed lines, but a read may
// end anywhere, blank lines are noise and some chipsets end lines with a bare CR or LF.
class ResponseSplitter
{
public:
    // Returns a complete, non-empty line (without its terminator) when byte ends one.
    std::optional<QString> feed(char byte);
    void reset() { m_line.clear(); }
    // True when the last line ended with CR, so one LF right after belongs to it.
    bool lastEndedWithCr() const { return m_lastCr; }

    // OK, ERROR, BUSY and the other results that end a command.
    static bool isFinal(const QString &line);

private:
    QByteArray m_line;
    bool m_lastCr = false;
};
