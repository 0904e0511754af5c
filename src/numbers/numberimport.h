#pragma once

#include <QByteArray>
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
    QString error;  // the text to show the operator; empty when nothing went wrong
    bool cancelled = false;

    bool failed() const { return !error.isEmpty(); }
};

// Reads telephone numbers from a text file (one per line) or from the worksheet "Sheet1" of a
// spreadsheet (first column, below the header row). Numbers are taken as they are: no
// trimming, no test of their form, no duplicate test. Nothing here shows anything.
class NumberImport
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
    // A numeric cell as plain text: integers without a fraction or exponent, others shortest.
    static QString numberText(double value);

    static QString cannotOpenMessage(const QString &path, const QString &reason);
    static QString noSheetMessage();
    static QString emptyCellMessage(qint64 sheetRow);

    // How often the progress callback is asked, in rows or lines.
    static constexpr qint64 progressStep = 16384;
};
