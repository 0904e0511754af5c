/*
 * Holds an INI file as lines, each with its own line end, and edits only the lines concerned.
 * parse splits the bytes into lines. blocks finds each run of lines under a matching header, and
 * findKey looks for a key within one run. Reading, writing and key removal act on the first block
 * found, while removeSection removes them all. insertLine takes its line end from the majority of
 * the file's lines.
 */
#include "config/inidocument.h"

namespace {

bool isBlankByte(char c)
{
    // Only space and tab count as blanks before '[', ';' or '#'.
    return c == ' ' || c == '\t';
}

QByteArray withoutLeadingBlanks(const QByteArray &text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlankByte(text.at(i)))
        ++i;
    return text.mid(i);
}

std::optional<QString> sectionHeader(const QByteArray &text)
{
    const QByteArray t = withoutLeadingBlanks(text);
    if (!t.startsWith('['))
        return std::nullopt;
    const qsizetype close = t.indexOf(']', 1);
    // Without a closing ']', the rest of the line is the name: "  [Lines" and "[Lines] ; x" both
    // give "Lines".
    return QString::fromUtf8(t.mid(1, close < 0 ? -1 : close - 1)).trimmed();
}

bool isComment(const QByteArray &text)
{
    const QByteArray t = withoutLeadingBlanks(text);
    return t.startsWith(';') || t.startsWith('#');
}

bool isBlank(const QByteArray &text)
{
    return text.trimmed().isEmpty();
}

std::optional<QString> keyName(const QByteArray &text)
{
    // Comments and headers are ruled out first, so "; a=b" and "[a=b]" are not keys.
    if (isComment(text) || sectionHeader(text))
        return std::nullopt;
    const qsizetype eq = text.indexOf('=');
    // The name is what comes before the first '=': " Port = 5432" gives "Port", while "=5432"
    // gives no key.
    if (eq < 0)
        return std::nullopt;
    const QString name = QString::fromUtf8(text.left(eq)).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void appendUnique(QStringList &names, const QString &name)
{
    if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
        names.append(name);
}

} // namespace

IniDocument IniDocument::parse(const QByteArray &bytes)
{
    IniDocument doc;
    qsizetype pos = 0;
    // Each LF ends a line, and a CR just before it moves into the line end. "a\r\nb" gives ("a",
    // CRLF) and ("b", none). Bytes that end in LF give no empty last line, and empty bytes give no
    // lines at all.
    while (pos < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', pos);
        if (nl < 0) {
            doc.m_lines.append({bytes.mid(pos), QByteArray()});
            break;
        }
        QByteArray text = bytes.mid(pos, nl - pos);
        if (text.endsWith('\r')) {
            text.chop(1);
            doc.m_lines.append({text, QByteArrayLiteral("\r\n")});
        } else {
            doc.m_lines.append({text, QByteArrayLiteral("\n")});
        }
        pos = nl + 1;
    }
    return doc;
}

QByteArray IniDocument::toBytes() const
{
    QByteArray out;
    for (const Line &line : m_lines)
        out += line.text + line.eol;
    return out;
}

QList<IniDocument::Block> IniDocument::blocks(const QString &section) const
{
    const QString wanted = section.trimmed();
    QList<Block> found;
    for (int i = 0; i < m_lines.size(); ++i) {
        const auto header = sectionHeader(m_lines.at(i).text);
        if (!header)
            continue;
        // Each header closes the open block, whatever its name. With [A], x=1, [B], [a], the
        // blocks for "a" are {0, 2} and {3, 4}.
        if (!found.isEmpty() && found.last().end < 0)
            found.last().end = i;
        if (sameName(*header, wanted))
            found.append({i, -1});
    }
    if (!found.isEmpty() && found.last().end < 0)
        found.last().end = int(m_lines.size());
    return found;
}

int IniDocument::findKey(const Block &block, const QString &key) const
{
    const QString wanted = key.trimmed();
    for (int i = block.header + 1; i < block.end; ++i) {
        const auto name = keyName(m_lines.at(i).text);
        if (name && sameName(*name, wanted))
            return i;
    }
    return -1;
}

// New keys go after the last line that carries content, so blank lines and comments that
// introduce the next section stay in front of it.
int IniDocument::appendPosition(const Block &block) const
{
    // With [A], k=1, a blank line, ;c and then [B], this returns 2, so the new key goes in before
    // the blank line.
    for (int i = block.end - 1; i > block.header; --i) {
        const QByteArray &text = m_lines.at(i).text;
        if (!isBlank(text) && !isComment(text))
            return i + 1;
    }
    return block.header + 1;
}

QByteArray IniDocument::dominantEol() const
{
    int crlf = 0;
    int lf = 0;
    for (const Line &line : m_lines) {
        if (line.eol == "\r\n")
            ++crlf;
        else if (line.eol == "\n")
            ++lf;
    }
    // Ties, including a document with no line ends at all, give LF.
    return crlf > lf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

void IniDocument::insertLine(int index, const QByteArray &text)
{
    const QByteArray eol = dominantEol();
    // Without this, the new text would be written onto the end of the old last line.
    if (index > 0 && m_lines.at(index - 1).eol.isEmpty())
        m_lines[index - 1].eol = eol; // the file ended without a line end
    m_lines.insert(index, {text, eol});
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const
{
    const QList<Block> found = blocks(section);
    if (found.isEmpty())
        return std::nullopt;
    const int index = findKey(found.first(), key);
    if (index < 0)
        return std::nullopt;
    const QByteArray &text = m_lines.at(index).text;
    // Everything after the first '=' is the value, so "a=b=c" reads as "b=c".
    return QString::fromUtf8(text.mid(text.indexOf('=') + 1)).trimmed();
}

std::optional<int> IniDocument::lineNumber(const QString &section, const QString &key) const
{
    const QList<Block> found = blocks(section);
    if (found.isEmpty())
        return std::nullopt;
    const int index = findKey(found.first(), key);
    return index < 0 ? std::nullopt : std::optional<int>(index + 1);
}

std::optional<int> IniDocument::sectionLineNumber(const QString &section) const
{
    const QList<Block> found = blocks(section);
    return found.isEmpty() ? std::nullopt : std::optional<int>(found.first().header + 1);
}

bool IniDocument::holdsLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

bool IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    // This is checked before any change, so a refused call leaves the document as it was.
    if (holdsLineBreak(section) || holdsLineBreak(key) || holdsLineBreak(value))
        return false;
    const QByteArray entry = key.trimmed().toUtf8() + '=' + value.toUtf8();
    const QList<Block> found = blocks(section);
    if (found.isEmpty()) {
        // A missing section is added at the end of the file with its header trimmed and the key
        // right after it. A new key's name is trimmed, but its value is written as given.
        insertLine(int(m_lines.size()), '[' + section.trimmed().toUtf8() + ']');
        insertLine(int(m_lines.size()), entry);
        return true;
    }
    const int index = findKey(found.first(), key);
    if (index < 0) {
        insertLine(appendPosition(found.first()), entry);
        return true;
    }
    // Keep the key as spelled and the spacing around '=' as the file had it.
    QByteArray &text = m_lines[index].text;
    const qsizetype eq = text.indexOf('=');
    const QByteArray oldValue = text.mid(eq + 1);
    QByteArray prefix = text.left(eq + 1);
    // "Port = 5432" set to 6000 gives "Port = 6000". When the old value is blank, as in "Port = ",
    // the blanks after '=' are not kept and the line becomes "Port =6000".
    if (!isBlank(oldValue)) {
        qsizetype blanks = 0;
        while (blanks < oldValue.size() && isBlankByte(oldValue.at(blanks)))
            ++blanks;
        prefix += oldValue.left(blanks);
    }
    text = prefix + value.toUtf8();
    return true;
}

void IniDocument::removeKey(const QString &section, const QString &key)
{
    const QList<Block> found = blocks(section);
    if (found.isEmpty())
        return;
    const Block &block = found.first();
    const QString wanted = key.trimmed();
    // Walking backwards keeps the indices still to be visited valid after each removeAt.
    for (int i = block.end - 1; i > block.header; --i) {
        const auto name = keyName(m_lines.at(i).text);
        if (name && sameName(*name, wanted))
            m_lines.removeAt(i);
    }
}

void IniDocument::removeSection(const QString &section)
{
    const QList<Block> found = blocks(section);
    // Blocks are removed from the last one back so that earlier indices stay valid. Each block
    // runs to the next header, so the comments and blank lines just before that header go with it.
    for (auto it = found.crbegin(); it != found.crend(); ++it)
        m_lines.remove(it->header, it->end - it->header);
}

QStringList IniDocument::sectionNames() const
{
    QStringList names;
    for (const Line &line : m_lines) {
        if (const auto header = sectionHeader(line.text))
            appendUnique(names, *header);
    }
    return names;
}

QStringList IniDocument::keyNames(const QString &section) const
{
    QStringList names;
    const QList<Block> found = blocks(section);
    if (found.isEmpty())
        return names;
    for (int i = found.first().header + 1; i < found.first().end; ++i) {
        if (const auto name = keyName(m_lines.at(i).text))
            appendUnique(names, *name);
    }
    return names;
}
