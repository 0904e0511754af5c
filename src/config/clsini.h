#pragma once

#include "config/inidocument.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

// Reads and writes one INI file of keys grouped in sections. Remembers a file and a current
// section so callers may pass only a key; an empty section or file argument means the current
// one. Nothing is cached: every call reads the file, and every change rewrites it atomically.
//
// Errors do not throw: each operation clears lastError() when it starts and sets it, naming
// the file and the reason, when the file could not be created, read or written.
class clsINI
{
public:
    // A value read back is at most this long, as if copied into a 255-character buffer.
    static constexpr int MaxValueLength = 254;
    // Key and section lists are cut to what fits a 1024-character buffer.
    static constexpr int ListBufferSize = 1024;

    // The default file is programFolder/exeName.ini; both section names start as exeName.
    explicit clsINI(const QString &programFolder, const QString &exeName = QStringLiteral("voralin"));

    QString inifile() const { return m_inifile; }
    // Also sets sectionName and defaultSectionName to the file name without its extension.
    void setInifile(const QString &INIFileIn);
    QString sectionName() const { return m_sectionName; }
    void setSectionName(const QString &sectionIn) { m_sectionName = sectionIn; }
    QString defaultSectionName() const { return m_defaultSectionName; }
    void setDefaultSectionName(const QString &name) { m_defaultSectionName = name; }
    QString DefaultReturnValue() const { return m_defaultReturnValue; }
    void setDefaultReturnValue(const QString &value) { m_defaultReturnValue = value; }

    QString lastError() const { return m_lastError; }

    // The trimmed value (at most MaxValueLength characters). A missing or empty value is
    // replaced in the file by defaultValue, which is returned.
    QString getKeyValue(const QString &key, const QString &defaultValue = QString(), const QString &section = QString(),
        const QString &INIFileLoc = QString());
    // The trimmed value, or nullopt when the file, section or key is missing or empty. Never
    // creates or changes the file, for optional sections that must stay absent until used.
    std::optional<QString> peekKeyValue(
        const QString &key, const QString &section = QString(), const QString &INIFileLoc = QString());
    // Replaces the value where the key stands, else appends the key (and its section).
    void setKeyValue(const QString &key, const QString &value, const QString &section = QString(),
        const QString &INIFileLoc = QString());
    // Same result as setKeyValue for each pair in turn, but in one write: all or nothing.
    void setKeyValues(const QList<QPair<QString, QString>> &values, const QString &section = QString(),
        const QString &INIFileLoc = QString());

    void setDefaultINIFilePath();
    void SetKey(const QString &key, const QString &section = QString(), const QString &INIFileLoc = QString());
    void deleteKeyValue(const QString &key, const QString &section = QString(), const QString &INIFileLoc = QString());
    void deleteKey(const QString &key, const QString &section = QString(), const QString &INIFileLoc = QString());
    void deleteSection(const QString &section = QString(), const QString &INIFileLoc = QString());
    void deleteAllSections(const QString &INIFileLoc = QString());

    // Names separated by NUL characters; DefaultReturnValue when there are none.
    QString getKeysInSection(const QString &section = QString(), const QString &INIFileLoc = QString());
    int getNumberOfKeysInSection(const QString &section = QString(), const QString &INIFileLoc = QString());
    QString getSections(const QString &INIFileLoc = QString());
    int getNumberOfSections(const QString &INIFileLoc = QString());

    void renameKey(const QString &currentKey, const QString &NewKey, const QString &section = QString(),
        const QString &INIFileLoc = QString());
    void renameSection(
        const QString &NewSection, const QString &section = QString(), const QString &INIFileLoc = QString());
    // Key "version" of defaultSectionName, "1.0" when missing.
    QString getVersion(const QString &INIFileLoc = QString());

private:
    QString fileOr(const QString &INIFileLoc) const;
    QString sectionOr(const QString &section) const;
    static QString fileNameOf(const QString &path);

    bool ensureFileExists();
    std::optional<QByteArray> readFile(const QString &file);
    // Reads the file, applies the change and writes it back when the bytes differ.
    bool edit(const QString &file, const std::function<void(IniDocument &)> &change);
    void fail(const QString &what, const QString &file, const QString &reason);

    // The building blocks of the public operations; they set but never clear lastError.
    QString readKey(const QString &key, const QString &defaultValue, const QString &section, const QString &file);
    void writeKeys(const QList<QPair<QString, QString>> &values, const QString &section, const QString &file);
    void removeKey(const QString &key, const QString &section, const QString &file);
    void removeSection(const QString &section, const QString &file);
    QString listKeys(const QString &section, const QString &file);
    QString listSections(const QString &file);
    QString asList(const QStringList &names) const;

    QString m_defaultInifile;
    QString m_inifile;
    QString m_sectionName;
    QString m_defaultSectionName;
    QString m_defaultReturnValue;
    QString m_lastError;
};
