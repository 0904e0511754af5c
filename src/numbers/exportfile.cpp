/*
 * Writes tab-separated export files through a byte buffer: open() empties the target and resets
 * the state, writeLine() encodes each row and writes once the buffer is large enough, and close()
 * writes the rest and flushes the device. Every step checks failed() first, so after the first
 * error the later calls do nothing but report it. exportNumberList() runs this sequence for the
 * number list and returns the path together with any error.
 */
#include "numbers/exportfile.h"

#include "numbers/numberimport.h"

#include <QDir>

namespace {
// Lines collect in memory until the buffer holds at least this many bytes, so a long export makes
// one write per 64 KiB rather than one per line.
constexpr qsizetype bufferLimit = 64 * 1024;
}

// Writes any buffered lines when close() was not called; after an explicit close() this does
// nothing because the file is no longer open.
ExportFile::~ExportFile()
{
    close();
}

QString ExportFile::fileNameFor(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral("_log.xls");
}

QString ExportFile::pathFor(const QString &folder, const QDateTime &when)
{
    return QDir(folder).filePath(fileNameFor(when));
}

bool ExportFile::open(const QString &path)
{
    // Closing first finishes any earlier file, and clearing the error lets an object that failed
    // be used again for a new path.
    close();
    m_error.clear();
    m_buffer.clear();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(m_file.errorString());
    return !failed();
}

bool ExportFile::writeLine(const QStringList &fields)
{
    if (failed() || !m_file.isOpen())
        return false;
    m_buffer += encodeLine(fields);
    if (m_buffer.size() >= bufferLimit)
        return flushBuffer();
    return true;
}

bool ExportFile::close()
{
    if (m_file.isOpen()) {
        flushBuffer();
        if (!failed() && !m_file.flush())
            fail(m_file.errorString());
        m_file.close();
    }
    return !failed();
}

bool ExportFile::flushBuffer()
{
    // The buffer is emptied even when the write fails; writeLine() refuses everything once
    // failed() is true, so those bytes could never be written.
    if (!failed() && !m_buffer.isEmpty() && m_file.write(m_buffer) != m_buffer.size())
        fail(m_file.errorString());
    m_buffer.clear();
    return !failed();
}

void ExportFile::fail(const QString &why)
{
    // Only the first reason is kept, so a later flush or close error cannot hide the cause.
    if (m_error.isEmpty())
        m_error = QStringLiteral("Cannot write \"%1\": %2.").arg(m_file.fileName(), why);
}

QByteArray ExportFile::encodeLine(const QStringList &fields)
{
    QByteArray line = fields.join(QLatin1Char('\t')).toUtf8();
    line += '\r';
    return line;
}

QString ExportFile::fieldText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Float:
        return NumberImport::numberText(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

ExportResult exportNumberList(const QString &folder, const QDateTime &when, const QList<ExportNumberRow> &rows)
{
    ExportFile file;
    // No step is checked here: after a failed open each write returns false, and the error reaches
    // the caller once, through errorString().
    file.openIn(folder, when);
    file.writeHeader({QStringLiteral("Phone Number"), QStringLiteral("Count"), QStringLiteral("Current Result")});
    for (const ExportNumberRow &row : rows)
        file.writeRow({row.number, row.count, row.status});
    file.close();
    return {file.path(), file.errorString()};
}
