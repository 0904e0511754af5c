#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Called now and then while a file is read (done and total in the reader's own unit: bytes,
// characters or rows). Returning false stops the import; the rows read so far are kept.
using ImportProgress = std::function<bool(qint64 done, qint64 total)>;

// What an import produced. Rows read before an error or a cancel stay in `numbers`, in
// file order, so the caller appends them exactly as a partial import would have.
struct NumberImportResult
{
    QStringList numbers;
    QString error; // the text to show the operator; empty when nothing went wrong
    bool cancelled = false;

    bool failed() const { return !error.isEmpty(); }
};

// The rules every reader of numbers follows, text or workbook: how a numeric cell reads, the
// messages an import fails with, how often progress is reported. NumberImport offers them
// under its own name; the workbook readers use them from here.
struct ImportRules
{
    // A numeric cell as plain text: integers without a fraction or exponent, others shortest.
    static QString numberText(double value);

    static QString cannotOpenMessage(const QString &path, const QString &reason);
    static QString noSheetMessage();
    static QString emptyCellMessage(qint64 sheetRow);

    // How often the progress callback is asked, in rows or lines.
    static constexpr qint64 progressStep = 16384;
};
