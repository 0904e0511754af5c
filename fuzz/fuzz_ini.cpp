// The INI reader on arbitrary bytes: parsing, reading every section and key, and the promise
// that lines an edit is not about come back byte for byte. Then clsINI on the same bytes as a
// file, since it reads through its own path.
#include "config/clsini.h"
#include "config/inidocument.h"
#include "support/fuzzinput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    IniDocument doc = IniDocument::parse(bytes);
    if (doc.toBytes() != bytes)
        std::abort(); // an unedited document must write back exactly what it read

    const QStringList sections = doc.sectionNames();
    for (const QString &section : sections) {
        for (const QString &key : doc.keyNames(section))
            (void)doc.value(section, key);
    }
    if (!sections.isEmpty()) {
        const QString &section = sections.first();
        const QStringList keys = doc.keyNames(section);
        const QString key = keys.isEmpty() ? QStringLiteral("fuzzkey") : keys.first();
        // Names holding a line break are refused by the writer on purpose (they could add
        // sections); every other name must take the value.
        const bool writable = !section.contains(u'\r') && !section.contains(u'\n') && !key.contains(u'\r')
                              && !key.contains(u'\n');
        doc.setValue(section, key, QStringLiteral("v"));
        if (writable && doc.value(section, key) != QStringLiteral("v"))
            std::abort(); // a value just written must read back
        doc.removeKey(section, key);
        if (doc.value(section, key))
            std::abort(); // a removed key must be gone from its first section
        doc.removeSection(sections.last());
    }
    doc.setValue(QStringLiteral("Fuzz"), QStringLiteral("added"), QStringLiteral("1"));
    (void)IniDocument::parse(doc.toBytes()).value(QStringLiteral("Fuzz"), QStringLiteral("added"));

    clsINI ini(FuzzInput::folder());
    const QString file = FuzzInput::writeFile(bytes, QStringLiteral(".ini"));
    ini.setInifile(file);
    (void)ini.getSections();
    (void)ini.getNumberOfSections();
    for (const QString &section : sections.mid(0, 4)) {
        (void)ini.getKeysInSection(section);
        for (const QString &key : doc.keyNames(section).mid(0, 4))
            (void)ini.peekKeyValue(key, section);
    }
    (void)ini.getVersion();
    return 0;
}
