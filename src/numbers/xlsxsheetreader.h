#pragma once

#include "numbers/importrules.h"

#include <QStringView>

// Reads the numbers of an Office Open XML workbook (.xlsx): the worksheet named Sheet1, the
// cells of column A below the header row, with the same rules as the Excel 97-2003 reader.
class XlsxSheetReader
{
public:
    static NumberImportResult read(const QString &path, const ImportProgress &progress = {});

    // Largest part of the package read: far above the worksheet of a million numbers, far
    // below what would take the machine's memory.
    static constexpr qint64 maxPartBytes = qint64(1) << 30;

    // Zero-based column of a cell reference such as "A7" or "AB12"; -1 when it has no letters.
    static int columnOf(QStringView reference);
};
