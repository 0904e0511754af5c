#include "storage/donotcallimport.h"

#include "common/dialtext.h"
#include "storage/tableschema.h"
#include "storage/database.h"

#include "common/filechecks.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include <algorithm>

namespace {

const QString table = QStringLiteral("persons");

// Valid UTF-8 is read as UTF-8, anything else as Latin-1, so an 8-bit line keeps every byte.
QString decodeLine(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral(""); // an empty id, not a missing one
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

bool holdsControlCharacters(QByteArrayView bytes)
{
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            return true;
    }
    return false;
}

bool isDuplicate(const QSqlError &error)
{
    // SQLite's constraint codes: 19 plain, 1555 primary key, 2067 unique.
    const QString code = error.nativeErrorCode();
    return code == u"19" || code == u"1555" || code == u"2067"
           || error.databaseText().contains(u"UNIQUE constraint", Qt::CaseInsensitive);
}

class Importer
{
public:
    Importer(Database &db, QIODevice &device, DoNotCallImport::OnRepeat onRepeat)
        : m_db(db)
        , m_device(device)
        , m_skipRepeats(onRepeat == DoNotCallImport::OnRepeat::Skip)
        , m_insert(db.sharedConnection())
        , m_batchInsert(db.sharedConnection())
    {
        const auto column = TableSchema::find(TableSchema::columns(db.sharedConnection(), table),
                                              QStringLiteral("id"));
        m_idSize = column ? column->size : 0;
        // A UTF-8 character takes at most four bytes.
        m_lineLimit = m_idSize > 0 ? qint64(m_idSize) * 4 : DoNotCallImport::maxLineBytes;
    }

    DoNotCallImportResult run();

private:
    bool readAll();
    bool storeLine(QByteArrayView bytes);
    bool flush();
    bool insertOne(const QString &id, qint64 line);
    bool fail(const QString &error, qint64 line)
    {
        m_result.error = error;
        m_result.failedLine = line;
        return false;
    }
    bool fail(const QString &error) { return fail(error, m_line); }

    // Rows go in batches: one statement per batch saves most of the per-statement cost.
    // A batch the table refuses is undone by the database as a whole and retried row by
    // row, which finds the failing line and keeps the lines before it.
    static constexpr int batchSize = 200;

    Database &m_db;
    QIODevice &m_device;
    bool m_skipRepeats = false; // INSERT OR IGNORE: an id already there changes no row
    QSqlQuery m_insert;
    QSqlQuery m_batchInsert;
    QStringList m_batch;
    qint64 m_batchFirstLine = 0;
    int m_idSize = 0;
    qint64 m_lineLimit = 0;
    qint64 m_line = 0;
    DoNotCallImportResult m_result;
};

DoNotCallImportResult Importer::run()
{
    if (m_device.peek(DoNotCallImport::binaryProbe).contains('\0')) {
        m_result.error = QStringLiteral("the file is not a text file.");
        return m_result;
    }
    if (m_device.peek(3) == QByteArrayLiteral("\xEF\xBB\xBF"))
        m_device.skip(3); // a byte order mark is no part of the first number
    Transaction transaction(m_db.sharedConnection());
    if (!transaction.isActive() && !transaction.isNested()) {
        m_result.error = transaction.lastError();
        return m_result;
    }
    // The digits are written here rather than left to the table's trigger: one write a row.
    const QString insert = QStringLiteral("INSERT %1INTO %2 (id, digits) VALUES (?,?)")
                               .arg(m_skipRepeats ? QStringLiteral("OR IGNORE ") : QString(), TableSchema::quote(table));
    QStringList rows(batchSize, QStringLiteral("(?,?)"));
    if (!m_insert.prepare(insert) || !m_batchInsert.prepare(insert.chopped(5) + rows.join(u','))) {
        m_result.error = m_insert.lastError().text() + m_batchInsert.lastError().text();
        return m_result;
    }
    if (readAll())
        flush();
    m_insert.finish();
    m_batchInsert.finish();
    // The lines before a failing one stay: they are committed together with each other.
    if (m_result.added > 0 && !transaction.commit()) {
        m_result.added = 0;
        m_result.failedLine = 0;
        m_result.error = QStringLiteral("the entries could not be stored: %1").arg(transaction.lastError());
    }
    return m_result;
}

// Splits the stream into lines as it comes, so no more than one chunk and one line are held.
bool Importer::readAll()
{
    QByteArray line;
    bool afterCr = false;
    bool pending = false; // bytes read since the last line end
    while (true) {
        const QByteArray chunk = m_device.read(1 << 20);
        if (chunk.isEmpty()) {
            if (m_device.atEnd() || !m_device.isReadable())
                break;
            ++m_line;
            if (!flush())
                return false;
            return fail(m_device.errorString());
        }
        for (const char c : chunk) {
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c == '\r' || c == '\n') {
                if (!storeLine(line))
                    return false;
                line.clear();
                pending = false;
                continue;
            }
            line.append(c);
            pending = true;
            if (line.size() > m_lineLimit) {
                ++m_line;
                if (!flush())
                    return false;
                return fail(QStringLiteral("line %1 is longer than the %2 characters an entry holds.")
                                .arg(m_line)
                                .arg(m_idSize > 0 ? m_idSize : m_lineLimit));
            }
        }
    }
    return !pending || storeLine(line);
}

bool Importer::storeLine(QByteArrayView bytes)
{
    ++m_line;
    const QString id = decodeLine(bytes);
    QString problem;
    if (holdsControlCharacters(bytes))
        problem = QStringLiteral("line %1 holds characters that are not text.").arg(m_line);
    else if (m_idSize > 0 && id.size() > m_idSize)
        problem = QStringLiteral("line %1 is longer than the %2 characters an entry holds.").arg(m_line).arg(m_idSize);
    if (!problem.isEmpty())
        return flush() && fail(problem);
    if (m_batch.isEmpty())
        m_batchFirstLine = m_line;
    m_batch << id;
    return m_batch.size() < batchSize || flush();
}

bool Importer::flush()
{
    if (m_batch.size() == batchSize) {
        for (int i = 0; i < batchSize; ++i) {
            m_batchInsert.bindValue(2 * i, m_batch.at(i));
            m_batchInsert.bindValue(2 * i + 1, DialText::normalized(m_batch.at(i)));
        }
        if (m_batchInsert.exec()) {
            const int stored = m_batchInsert.numRowsAffected();
            m_result.added += stored;
            m_result.skipped += batchSize - stored;
            m_batch.clear();
            return true;
        }
    }
    for (int i = 0; i < m_batch.size(); ++i) {
        if (!insertOne(m_batch.at(i), m_batchFirstLine + i))
            return false;
    }
    m_batch.clear();
    return true;
}

bool Importer::insertOne(const QString &id, qint64 line)
{
    m_insert.bindValue(0, id);
    m_insert.bindValue(1, DialText::normalized(id));
    if (!m_insert.exec()) {
        const QSqlError error = m_insert.lastError();
        if (isDuplicate(error))
            return fail(QStringLiteral("line %1: \"%2\" is already on the Do Not Call list.").arg(line).arg(id), line);
        return fail(QStringLiteral("line %1: %2").arg(line).arg(error.text()), line);
    }
    if (m_insert.numRowsAffected() > 0)
        ++m_result.added;
    else
        ++m_result.skipped;
    return true;
}

} // namespace

DoNotCallImportResult DoNotCallImport::importFile(Database &db, const QString &path, OnRepeat onRepeat)
{
    // A pipe or device would block the open or never end; refuse it before opening.
    if (const QString problem = regularFileProblem(path); !problem.isEmpty()) {
        DoNotCallImportResult result;
        result.error = QStringLiteral("cannot open \"%1\": %2.").arg(path, problem);
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        DoNotCallImportResult result;
        result.error = QStringLiteral("cannot open \"%1\": %2.").arg(path, file.errorString());
        return result;
    }
    return importDevice(db, file, onRepeat);
}

DoNotCallImportResult DoNotCallImport::importDevice(Database &db, QIODevice &device, OnRepeat onRepeat)
{
    return Importer(db, device, onRepeat).run();
}
