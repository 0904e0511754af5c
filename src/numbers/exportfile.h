#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The tab-separated file that the spreadsheet program opens: one line per row, fields split
// by a single tab, every line ended by a single carriage return, nothing quoted or escaped,
// no byte order mark. Text is written as UTF-8, the locale's code on the desktops we run on;
// plain ASCII content (numbers, counts, result words) is byte for byte what an 8-bit code page
// gives, and any other character is kept instead of being replaced.
//
// Rows are streamed: a long history query goes to disk line by line. The first failure is
// kept; later writes do nothing, and close() reports it.
class ExportFile
{
public:
    ExportFile() = default;
    ~ExportFile();
    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;

    // "yyyyMMdd-HHmmss_log.xls" for the moment given (taken as it is, in its own time zone).
    static QString fileNameFor(const QDateTime &when);
    static QString pathFor(const QString &folder, const QDateTime &when);

    // Creates or empties the file; two exports within one second share a name, and the later
    // one must not leave the tail of the earlier one behind.
    bool open(const QString &path);
    bool openIn(const QString &folder, const QDateTime &when) { return open(pathFor(folder, when)); }

    bool writeHeader(const QStringList &captions) { return writeLine(captions); }
    bool writeRow(const QStringList &fields) { return writeLine(fields); }
    bool writeLine(const QStringList &fields);
    bool close();

    QString path() const { return m_file.fileName(); }
    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    // The bytes of one line, line end included.
    static QByteArray encodeLine(const QStringList &fields);
    // A database value as an export field: null is empty, dates ISO-like, numbers plain.
    static QString fieldText(const QVariant &value);

private:
    bool flushBuffer();
    void fail(const QString &why);

    QFile m_file;
    QByteArray m_buffer;
    QString m_error;
};

struct ExportNumberRow
{
    QString number;
    QString count; // empty for imported rows
    QString status;
};

struct ExportResult
{
    QString path;  // the file name used, even when writing failed
    QString error; // empty when the whole file was written

    bool failed() const { return !error.isEmpty(); }
};

// The number list: header "Phone Number", "Count", "Current Result", then one line per row.
ExportResult exportNumberList(const QString &folder, const QDateTime &when, const QList<ExportNumberRow> &rows);
