#pragma once

#include "numbers/importrules.h"

#include <QByteArray>
#include <QString>

// Reads telephone numbers from a text file (one per line) or from the worksheet "Sheet1" of a
// spreadsheet (first column, below the header row). Numbers are taken as they are: no
// trimming, no test of their form, no duplicate test. Nothing here shows anything.
class NumberImport : public ImportRules
{
public:
    enum class Format { Text, Xls, Xlsx };

    // Decided by the name alone: "...xls" is a workbook, "...xlsx" an Office Open XML
    // workbook, anything else (".txt", ".csv", no extension) text lines.
    static Format formatForPath(const QString &path);

    static NumberImportResult importFile(const QString &path, const ImportProgress &progress = {});
    static NumberImportResult importText(const QString &path, const ImportProgress &progress = {});
    // Reads either kind of workbook; the content, not the name, says which.
    static NumberImportResult importSheet(const QString &path, const ImportProgress &progress = {});

    // Valid UTF-8 (a leading byte order mark is dropped) is read as UTF-8, anything else as
    // Latin-1, so an 8-bit file never loses a byte.
    static QString decodeText(const QByteArray &bytes);
    // A line ends at CR, LF or CR LF. Every line is one entry, an empty one included; the
    // line end after the last line adds no entry.
    static NumberImportResult splitLines(const QString &text, const ImportProgress &progress = {});
};
