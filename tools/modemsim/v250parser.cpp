/*
 * Splits the text after "AT" into V250Command entries by scanning left to right with one shared
 * index. Extended commands, which start with + or #, and S registers read their "?", "=?" or
 * "=value" suffix through readSuffix. D takes the rest of the line as its dial string. Other basic
 * commands take trailing digits and an optional '?'. Spaces and semicolons between commands are
 * skipped, and any unexpected character makes parse return false.
 */
#include "modemsim/v250parser.h"

namespace {

bool isExtendedNameChar(QChar c)
{
    return c.isLetterOrNumber() || QStringLiteral("!%-./:_").contains(c);
}

// Reads the "=?", "?" or "=value" that may follow a command name.
void readSuffix(const QString &s, qsizetype &i, V250Command &cmd, bool extended)
{
    if (i < s.size() && s.at(i) == QLatin1Char('?')) {
        cmd.form = V250Command::Read;
        ++i;
        return;
    }
    if (i >= s.size() || s.at(i) != QLatin1Char('='))
        return;
    ++i;
    if (i < s.size() && s.at(i) == QLatin1Char('?')) {
        cmd.form = V250Command::Test;
        ++i;
        return;
    }
    cmd.form = V250Command::Set;
    bool quoted = false;
    while (i < s.size()) {
        const QChar c = s.at(i);
        // Quote marks are kept in value, and inside quotes ';' does not end it, so +X="a;b";+Y
        // gives value "a;b" with its quotes.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char(';') || (!extended && !c.isDigit())))
            break;
        cmd.value.append(c);
        ++i;
    }
}

} // namespace

bool V250Parser::parse(const QString &body, QList<V250Command> &out)
{
    const QString s = body;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i).toUpper();
        if (c == QLatin1Char(' ') || c == QLatin1Char(';')) {
            ++i;
            continue;
        }
        V250Command cmd;
        if (c == QLatin1Char('+') || c == QLatin1Char('#')) {
            cmd.name.append(c);
            ++i;
            while (i < s.size() && isExtendedNameChar(s.at(i)))
                cmd.name.append(s.at(i++).toUpper());
            readSuffix(s, i, cmd, true);
        } else if (c == QLatin1Char('D')) {
            cmd.name = QStringLiteral("D");
            // Everything after D belongs to the dial string, so "DT123;E0" gives value "T123;E0"
            // and no E command.
            cmd.value = s.mid(i + 1).trimmed();
            i = s.size();
        } else if (c == QLatin1Char('S')) {
            ++i;
            cmd.name = QStringLiteral("S");
            while (i < s.size() && s.at(i).isDigit())
                cmd.name.append(s.at(i++));
            readSuffix(s, i, cmd, false);
        } else if (c.isLetter() || c == QLatin1Char('&')) {
            cmd.name.append(c);
            ++i;
            if (c == QLatin1Char('&')) {
                // '&' must be followed by a letter, as in "&F"; otherwise the whole line is
                // rejected.
                if (i >= s.size() || !s.at(i).isLetter())
                    return false;
                cmd.name.append(s.at(i++).toUpper());
            }
            while (i < s.size() && s.at(i).isDigit())
                cmd.value.append(s.at(i++));
            if (i < s.size() && s.at(i) == QLatin1Char('?')) {
                cmd.form = V250Command::Read;
                ++i;
            }
        } else {
            return false;
        }
        out.append(cmd);
    }
    return true;
}
