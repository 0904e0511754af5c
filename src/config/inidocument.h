#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The bytes of one INI file as lines, edited in place. Only the lines an edit is about are
// touched: comments, junk, binary bytes, duplicates and line ends elsewhere come back out of
// toBytes() exactly as they went in.
//
// Matching rules: section and key names ignore letter case and surrounding blanks; a line is a
// key when it holds '=' and does not start with ';' or '#'; a section is the text between '['
// and the first ']'. When a section or key occurs twice, the first one is the one read and
// written; deleting removes every line of the key in that first block, or every block of the
// section, so that it is really gone.
class IniDocument
{
public:
    static IniDocument parse(const QByteArray &bytes);
    QByteArray toBytes() const;

    // Trimmed value of the key, nullopt when the section or key is missing.
    std::optional<QString> value(const QString &section, const QString &key) const;
    // Replaces the value where the key stands, else appends the key to its section, else
    // appends the section to the file. A section, key or value holding a line break is
    // refused (false, nothing changed): what follows the break would read back as lines of
    // their own, new keys or sections.
    bool setValue(const QString &section, const QString &key, const QString &value);
    // True when the text holds CR or LF. Lines are split at LF (a CR before it belongs to the
    // line end), so these are the characters that can start a line; Unicode line and
    // paragraph separators and NEL are kept within the line and read back unchanged.
    static bool holdsLineBreak(const QString &text);
    void removeKey(const QString &section, const QString &key);
    void removeSection(const QString &section);

    // 1-based line of the key that value() reads, or of the section's first header; nullopt
    // when missing. For messages that point the operator at the line.
    std::optional<int> lineNumber(const QString &section, const QString &key) const;
    std::optional<int> sectionLineNumber(const QString &section) const;

    // Names as spelled at their first occurrence, each listed once.
    QStringList sectionNames() const;
    QStringList keyNames(const QString &section) const;

private:
    struct Line
    {
        QByteArray text; // without its line end
        QByteArray eol;  // "\r\n", "\n", or empty for a last line without one
    };
    struct Block
    {
        int header; // index of the [section] line
        int end;    // one past its last line
    };

    QList<Block> blocks(const QString &section) const;
    int findKey(const Block &block, const QString &key) const;
    int appendPosition(const Block &block) const;
    void insertLine(int index, const QByteArray &text);
    QByteArray dominantEol() const;

    QList<Line> m_lines;
};
