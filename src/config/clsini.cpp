/*
 * Gives an INI file a key-and-section interface in which every call names a key, a section and a
 * file, and an empty section or file falls back to the instance's current one. Each public call
 * clears lastError and then goes through private steps: readFile loads the bytes, IniDocument
 * parses them, and edit applies a change and saves through QSaveFile only when the bytes differ.
 * Reads that find no value write the default back. Name lists come back as NUL-separated text. The
 * first failure within a call is the one kept in lastError.
 */
#include "config/clsini.h"

#include "common/filechecks.h"

#include <QFile>
#include <QSaveFile>

// The default path is programFolder plus exeName.ini, adding a slash only when the folder lacks
// one; exeName also becomes both section names.
clsINI::clsINI(const QString &programFolder, const QString &exeName)
    : m_defaultInifile(
        programFolder + (programFolder.endsWith(QLatin1Char('/')) ? "" : "/") + exeName + QStringLiteral(".ini"))
    , m_inifile(m_defaultInifile)
    , m_sectionName(exeName)
    , m_defaultSectionName(exeName)
{}

void clsINI::setInifile(const QString &INIFileIn)
{
    m_inifile = INIFileIn;
    // The section follows the file name: "/data/config.ini" gives "config", "a.b.ini" gives "a.b",
    // and a name with no dot is kept whole.
    QString name = fileNameOf(INIFileIn);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    m_defaultSectionName = name;
    m_sectionName = name;
}

void clsINI::setDefaultINIFilePath()
{
    // Only the file goes back to the default; both section names stay as they were.
    m_inifile = m_defaultInifile;
}

QString clsINI::getKeyValue(
    const QString &key, const QString &defaultValue, const QString &section, const QString &INIFileLoc)
{
    m_lastError.clear();
    // Reading may also write: a missing or empty key is stored with defaultValue (see readKey).
    return readKey(key, defaultValue, sectionOr(section), fileOr(INIFileLoc));
}

void clsINI::setKeyValue(const QString &key, const QString &value, const QString &section, const QString &INIFileLoc)
{
    m_lastError.clear();
    writeKeys({{key, value}}, sectionOr(section), fileOr(INIFileLoc));
}

void clsINI::setKeyValues(
    const QList<QPair<QString, QString>> &values, const QString &section, const QString &INIFileLoc)
{
    m_lastError.clear();
    writeKeys(values, sectionOr(section), fileOr(INIFileLoc));
}

void clsINI::SetKey(const QString &key, const QString &section, const QString &INIFileLoc)
{
    setKeyValue(key, QString(), section, INIFileLoc);
}

void clsINI::deleteKeyValue(const QString &key, const QString &section, const QString &INIFileLoc)
{
    setKeyValue(key, QString(), section, INIFileLoc);
}

void clsINI::deleteKey(const QString &key, const QString &section, const QString &INIFileLoc)
{
    m_lastError.clear();
    removeKey(key, sectionOr(section), fileOr(INIFileLoc));
}

void clsINI::deleteSection(const QString &section, const QString &INIFileLoc)
{
    m_lastError.clear();
    removeSection(sectionOr(section), fileOr(INIFileLoc));
}

void clsINI::deleteAllSections(const QString &INIFileLoc)
{
    m_lastError.clear();
    const QString file = fileOr(INIFileLoc);
    // Each section is removed in its own write, and removal stops once one fails, leaving the
    // remaining sections in place.
    const QStringList sections = listSections(file).split(QChar(0));
    for (const QString &section : sections) {
        if (!section.isEmpty() && m_lastError.isEmpty())
            removeSection(section, file);
    }
}

QString clsINI::getKeysInSection(const QString &section, const QString &INIFileLoc)
{
    m_lastError.clear();
    return listKeys(sectionOr(section), fileOr(INIFileLoc));
}

int clsINI::getNumberOfKeysInSection(const QString &section, const QString &INIFileLoc)
{
    const QString keys = getKeysInSection(section, INIFileLoc);
    // n names joined by NULs hold n-1 NULs, hence the +1: three names with two NULs count 3.
    return keys.isEmpty() ? 0 : int(keys.count(QChar(0))) + 1;
}

QString clsINI::getSections(const QString &INIFileLoc)
{
    m_lastError.clear();
    return listSections(fileOr(INIFileLoc));
}

int clsINI::getNumberOfSections(const QString &INIFileLoc)
{
    const QString sections = getSections(INIFileLoc);
    return sections.isEmpty() ? 0 : int(sections.count(QChar(0))) + 1;
}

void clsINI::renameKey(
    const QString &currentKey, const QString &NewKey, const QString &section, const QString &INIFileLoc)
{
    m_lastError.clear();
    const QString sec = sectionOr(section);
    const QString file = fileOr(INIFileLoc);
    if (!ensureFileExists())
        return;
    // readKey stores a missing old key as empty, so renaming an absent key leaves NewKey with an
    // empty value.
    const QString value = readKey(currentKey, QString(), sec, file);
    if (m_lastError.isEmpty())
        writeKeys({{NewKey, value}}, sec, file);
    // Only drop the old key once the new one is safely written.
    if (m_lastError.isEmpty() && NewKey.trimmed().compare(currentKey.trimmed(), Qt::CaseInsensitive) != 0)
        removeKey(currentKey, sec, file);
}

void clsINI::renameSection(const QString &NewSection, const QString &section, const QString &INIFileLoc)
{
    m_lastError.clear();
    const QString sec = sectionOr(section);
    const QString file = fileOr(INIFileLoc);
    // Renaming onto itself would copy the keys and then delete them all.
    if (NewSection.trimmed().compare(sec.trimmed(), Qt::CaseInsensitive) == 0)
        return;
    if (!ensureFileExists())
        return;
    QList<QPair<QString, QString>> values;
    // Values are read key by key; reading stops after the first error, and nothing is then
    // written.
    const QStringList keys = listKeys(sec, file).split(QChar(0));
    for (const QString &key : keys) {
        if (!key.isEmpty() && m_lastError.isEmpty())
            values.append({key, readKey(key, QString(), sec, file)});
    }
    if (m_lastError.isEmpty())
        writeKeys(values, NewSection, file);
    if (m_lastError.isEmpty())
        removeSection(sec, file);
}

QString clsINI::getVersion(const QString &INIFileLoc)
{
    m_lastError.clear();
    // Reads from the default section, not the current one, and a missing version key is written
    // back as "1.0".
    return readKey(QStringLiteral("version"), QStringLiteral("1.0"), m_defaultSectionName, fileOr(INIFileLoc));
}

QString clsINI::fileOr(const QString &INIFileLoc) const
{
    return INIFileLoc.isEmpty() ? m_inifile : INIFileLoc;
}

QString clsINI::sectionOr(const QString &section) const
{
    return section.isEmpty() ? m_sectionName : section;
}

QString clsINI::fileNameOf(const QString &path)
{
    // With no slash lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void clsINI::fail(const QString &what, const QString &file, const QString &reason)
{
    // Keeps only the first failure, so a later error caused by it does not hide the cause.
    if (m_lastError.isEmpty())
        m_lastError = QStringLiteral("Cannot %1 %2: %3").arg(what, file, reason);
}

// Creates an empty file when none exists. Like the profile functions this always concerns
// the instance's own file, whichever file the operation was given.
bool clsINI::ensureFileExists()
{
    QFile file(m_inifile);
    // Append mode creates a missing file but never truncates an existing one.
    if (!file.open(QIODevice::Append)) {
        fail(QStringLiteral("create"), m_inifile, file.errorString());
        return false;
    }
    return true;
}

std::optional<QByteArray> clsINI::readFile(const QString &path)
{
    QFile file(path);
    // A missing file reads as empty bytes, not as a failure, so it behaves like an empty file.
    if (!file.exists())
        return QByteArray();
    // A pipe would block the read for good, and a device might never end.
    if (const QString problem = regularFileProblem(path); !problem.isEmpty()) {
        fail(QStringLiteral("read"), path, problem);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("read"), path, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll reports failure only through error(), so the check must follow the read.
    if (file.error() != QFileDevice::NoError) {
        fail(QStringLiteral("read"), path, file.errorString());
        return std::nullopt;
    }
    return bytes;
}

bool clsINI::edit(const QString &path, const std::function<void(IniDocument &)> &change)
{
    const std::optional<QByteArray> before = readFile(path);
    if (!before)
        return false; // never overwrite what could not be read
    IniDocument doc = IniDocument::parse(*before);
    change(doc);
    const QByteArray after = doc.toBytes();
    // Unchanged bytes mean no write at all, so an edit with no effect needs no write access and
    // leaves the file as it was.
    if (after == *before)
        return true;
    // Temporary file plus rename: a crash leaves the old file or the new one, never half.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(after) != after.size() || !out.commit()) {
        fail(QStringLiteral("write"), path, out.errorString());
        return false;
    }
    return true;
}

std::optional<QString> clsINI::peekKeyValue(const QString &key, const QString &section, const QString &INIFileLoc)
{
    m_lastError.clear();
    const std::optional<QByteArray> bytes = readFile(fileOr(INIFileLoc));
    if (!bytes)
        return std::nullopt;
    // Unlike readKey this neither creates the file nor writes a default; an empty value is
    // reported as absent and a long one is cut to MaxValueLength.
    const std::optional<QString> value = IniDocument::parse(*bytes).value(sectionOr(section), key);
    if (!value || value->isEmpty())
        return std::nullopt;
    return value->left(MaxValueLength);
}

QString clsINI::readKey(const QString &key, const QString &defaultValue, const QString &section, const QString &file)
{
    if (!ensureFileExists())
        return defaultValue;
    const std::optional<QByteArray> bytes = readFile(file);
    if (!bytes)
        return defaultValue;
    const std::optional<QString> value = IniDocument::parse(*bytes).value(section, key);
    if (value && !value->isEmpty())
        return value->left(MaxValueLength);
    // Missing or empty value: the default is stored and returned, e.g. an absent WaitTime with
    // default "120" becomes WaitTime=120 in the file.
    writeKeys({{key, defaultValue}}, section, file);
    return defaultValue;
}

void clsINI::writeKeys(const QList<QPair<QString, QString>> &values, const QString &section, const QString &file)
{
    // Every check runs before edit, so one bad entry leaves the whole batch unwritten.
    if (section.trimmed().isEmpty()) {
        fail(QStringLiteral("write"), file, QStringLiteral("no section name given"));
        return;
    }
    // A line break would end the line early: the rest would be read back as keys or
    // sections of its own, so such a name or value is refused and nothing is written.
    if (IniDocument::holdsLineBreak(section)) {
        fail(QStringLiteral("write"), file, QStringLiteral("the section name holds a line break"));
        return;
    }
    for (const auto &entry : values) {
        if (entry.first.trimmed().isEmpty()) {
            fail(QStringLiteral("write"), file, QStringLiteral("empty key name"));
            return;
        }
        if (IniDocument::holdsLineBreak(entry.first)) {
            fail(QStringLiteral("write"), file, QStringLiteral("the key name holds a line break"));
            return;
        }
        if (IniDocument::holdsLineBreak(entry.second)) {
            fail(QStringLiteral("write"), file,
                QStringLiteral("the value of %1 holds a line break").arg(entry.first.trimmed()));
            return;
        }
    }
    // All entries go into one edit, so they reach the file together in a single save or not at
    // all.
    edit(file, [&](IniDocument &doc) {
        for (const auto &[key, value] : values)
            doc.setValue(section, key, value);
    });
}

void clsINI::removeKey(const QString &key, const QString &section, const QString &file)
{
    edit(file, [&](IniDocument &doc) { doc.removeKey(section, key); });
}

void clsINI::removeSection(const QString &section, const QString &file)
{
    edit(file, [&](IniDocument &doc) { doc.removeSection(section); });
}

QString clsINI::listKeys(const QString &section, const QString &file)
{
    if (!ensureFileExists())
        return QString();
    const std::optional<QByteArray> bytes = readFile(file);
    // A failed read gives an empty list rather than the default return value; lastError tells the
    // two apart.
    return bytes ? asList(IniDocument::parse(*bytes).keyNames(section)) : QString();
}

QString clsINI::listSections(const QString &file)
{
    if (!ensureFileExists())
        return QString();
    const std::optional<QByteArray> bytes = readFile(file);
    return bytes ? asList(IniDocument::parse(*bytes).sectionNames()).trimmed() : QString();
}

// NUL-separated names cut to what the profile buffer holds (two places go to the final NULs).
QString clsINI::asList(const QStringList &names) const
{
    // With no names the default return value stands in and is cut to the same buffer size.
    QString list = names.isEmpty() ? m_defaultReturnValue : names.join(QChar(0));
    list.truncate(ListBufferSize - 2);
    // A cut right after a separator leaves a trailing NUL, which the counting methods would take
    // for an extra, empty name.
    while (list.endsWith(QChar(0)))
        list.chop(1);
    return list;
}
