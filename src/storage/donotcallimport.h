#pragma once

#include <QString>

class Database;
class QIODevice;

// What an import of a Do-Not-Call file did.
struct DoNotCallImportResult
{
    qint64 added = 0;      // entries stored: every line before the failing one
    qint64 skipped = 0;    // lines whose id was already listed (only with OnRepeat::Skip)
    qint64 failedLine = 0; // counted from 1; 0 when no line failed
    QString error;         // the description shown after "Error:"; empty on success

    bool failed() const { return !error.isEmpty(); }
};

// Reads a text file of numbers, one per line, into the Do-Not-Call table: each line, exactly
// as read (no trimming), becomes one entry's id, with its dialled digits beside it; the other
// columns take their defaults.
//
// Lines end at CR, LF or CR LF; an empty line is an entry with an empty id; the line end
// after the last line adds nothing. The first line that cannot be stored (a number already
// listed, a line too long for the id column, one holding control characters) ends the
// import: the lines before it stay, the rest of the file is not read. With OnRepeat::Skip a
// line whose id is already listed is counted and passed over instead (a registry's refresh
// file repeats most of the last one).
//
// Everything is written in one transaction, so the table never holds a half-imported file:
// either the lines before the failing one are committed together, or (when even that
// fails) nothing is. A file that starts with binary data is refused before anything is
// written. The file is streamed, so its size does not matter.
class DoNotCallImport
{
public:
    // What a line whose id is already listed does.
    enum class OnRepeat { Stop, Skip };

    static DoNotCallImportResult importFile(Database &db, const QString &path, OnRepeat onRepeat = OnRepeat::Stop);
    static DoNotCallImportResult importDevice(Database &db, QIODevice &device, OnRepeat onRepeat = OnRepeat::Stop);

    // Bytes at the start of the file looked at for NUL bytes, the mark of a binary file.
    static constexpr qint64 binaryProbe = 8000;
    // Longest line kept in memory when the id column sets no size of its own.
    static constexpr qint64 maxLineBytes = 65536;
};
