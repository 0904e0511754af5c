#include "storage/donotcallimport.h"

#include "common/dialtext.h"
#include "storage/database.h"
#include "storage/persondigits.h"
#include "storage/sqldialect.h"
#include "storage/sqlitestatement.h"
#include "storage/tableschema.h"

#include "common/filechecks.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // SQLite's constraint codes: 19 plain, 1555 primary key, 2067 unique; PostgreSQL's
    // unique_violation 23505.
    const QString code = error.nativeErrorCode();
    return code == u"19" || code == u"1555" || code == u"2067" || code == u"23505"
        || error.databaseText().contains(u"UNIQUE constraint", Qt::CaseInsensitive);
}

// The separators DialText::normalized drops that an ASCII line can hold (control characters
// other than tab are refused before this).
bool isAsciiSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '-' || c == '.' || c == '/' || c == '(' || c == ')';
}

// The time column's default (the moment of the insert) is the dearest part of a row when
// SQLite evaluates it once per row. Within one statement every row gets the same moment
// anyway, so a batch computes it once, in a subquery SQLite runs a single time per
// statement, and the rows keep exactly the value the default would have given them.
const QString timeColumn = QStringLiteral("createtime");

// The statement that stores a full batch: `head` is the single-row insert up to VALUES.
QString batchInsertText(const QSqlDatabase &connection, const QString &head, int rows)
{
    const auto time = TableSchema::find(TableSchema::columns(connection, table), timeColumn);
    if (!time || time->defaultExpression.isEmpty())
        return head + QStringList(rows, QStringLiteral("(?,?)")).join(u',');
    QString text = head;
    text.chop(QStringLiteral(") VALUES ").size());
    // The expression is the table's own DEFAULT clause, which SQLite runs on every insert anyway.
    return text
        + QStringLiteral(", %1) SELECT column1, column2, (SELECT (%2)) FROM (VALUES %3)")
              .arg(TableSchema::quote(time->name), time->defaultExpression,
                  QStringList(rows, QStringLiteral("(?,?)")).join(u','));
}

class Importer
{
public:
    Importer(Database &db, QIODevice &device, DoNotCallImport::OnRepeat onRepeat)
        : m_db(db)
        , m_device(device)
        , m_skipRepeats(onRepeat == DoNotCallImport::OnRepeat::Skip)
        , m_insert(db.sharedConnection())
        , m_server(db.isPostgreSql())
        , m_serverBatch(db.sharedConnection())
    {
        const auto column = TableSchema::find(TableSchema::columns(db.sharedConnection(), table), QStringLiteral("id"));
        m_idSize = column ? column->size : 0;
        // A UTF-8 character takes at most four bytes.
        m_lineLimit = m_idSize > 0 ? qint64(m_idSize) * 4 : DoNotCallImport::maxLineBytes;
    }

    DoNotCallImportResult run();

private:
    bool store(QSqlDatabase connection);
    bool readAll();
    bool storeLine(QByteArrayView bytes);
    bool flush();
    void keepDigitOrder(std::string_view digits);
    bool insertOne(const QString &id, qint64 line);
    bool flushServerBatch();
    bool savepoint(const char *command);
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

    // One line of the batch: its id and digits as UTF-8, both kept in m_batchText, which
    // keeps its capacity from batch to batch, so a line costs no allocation of its own.
    struct Row
    {
        qsizetype idAt = 0;
        qsizetype idBytes = 0;
        qsizetype digitsAt = 0;
        qsizetype digitsBytes = 0;
    };

    Database &m_db;
    QIODevice &m_device;
    bool m_skipRepeats = false; // INSERT OR IGNORE: an id already there changes no row
    QSqlQuery m_insert;
    std::optional<SqliteStatement> m_batchInsert; // Qt's per-value binding costs more than the insert
    // PostgreSQL: the batch through Qt, each batch and each retried row under a savepoint,
    // since a refused statement there spoils the whole transaction, not just itself.
    bool m_server = false;
    QSqlQuery m_serverBatch;
    std::string m_batchText;
    std::vector<Row> m_batch;
    qint64 m_batchFirstLine = 0;
    int m_idSize = 0;
    qint64 m_lineLimit = 0;
    bool m_intoEmptyTable = false;
    bool m_indexDropped = false;
    std::string m_lastDigits; // of the last row while the digits index is kept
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
    const QSqlDatabase connection = m_db.sharedConnection();
    Transaction transaction(connection);
    if (!transaction.isActive() && !transaction.isNested()) {
        m_result.error = transaction.lastError();
        return m_result;
    }
    // Every row here comes with its digits, so the triggers that would fill them only cost
    // time. Into an empty table the digits index may also be built once, at the end (see
    // keepDigitOrder). Both come back inside this transaction, so no other writer ever sees
    // the table without them.
    QSqlQuery empty(connection);
    m_intoEmptyTable
        = empty.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(TableSchema::quote(table))) && !empty.next();
    empty.finish();
    if (const QString reason = PersonDigits::suspend(connection, false); !reason.isEmpty()) {
        m_result.error = reason;
        return m_result;
    }
    const bool stored = store(connection);
    if (const QString reason = PersonDigits::restore(connection, m_indexDropped); !reason.isEmpty()) {
        // Without its triggers the table must not be committed: nothing is stored.
        m_result = DoNotCallImportResult();
        m_result.error = QStringLiteral("the entries could not be stored: %1").arg(reason);
        return m_result;
    }
    // The lines before a failing one stay: they are committed together with each other.
    if (stored && m_result.added > 0 && !transaction.commit()) {
        m_result.added = 0;
        m_result.failedLine = 0;
        m_result.error = QStringLiteral("the entries could not be stored: %1").arg(transaction.lastError());
    }
    return m_result;
}

// Prepares the inserts and reads the file through them; false when they could not be
// prepared (the error is set then; a failing line is reported through m_result alone).
bool Importer::store(QSqlDatabase connection)
{
    if (m_server) {
        const QString values = QStringLiteral("INSERT INTO %1 (id, digits) VALUES ").arg(TableSchema::quote(table));
        const QString onRepeat = m_skipRepeats ? QStringLiteral(" ON CONFLICT DO NOTHING") : QString();
        if (!m_insert.prepare(values + QStringLiteral("(?,?)") + onRepeat)
            || !m_serverBatch.prepare(values + QStringList(batchSize, QStringLiteral("(?,?)")).join(u',') + onRepeat)) {
            m_result.error = m_insert.lastError().text() + m_serverBatch.lastError().text();
            return false;
        }
        m_batch.reserve(batchSize);
        if (readAll())
            flush();
        m_insert.finish();
        m_serverBatch.finish();
        return true;
    }
    // The digits are written here rather than left to the table's trigger: one write a row.
    const QString insert
        = QStringLiteral("INSERT %1INTO %2 (id, digits) VALUES (?,?)")
              .arg(m_skipRepeats ? QStringLiteral("OR IGNORE ") : QString(), TableSchema::quote(table));
    const QString batchInsert = batchInsertText(connection, insert.chopped(5), batchSize);
    m_batchInsert.emplace(connection, batchInsert.toUtf8().constData());
    if (!m_insert.prepare(insert) || !m_batchInsert->isValid()) {
        m_result.error = m_insert.lastError().text() + m_batchInsert->errorString();
        m_batchInsert.reset();
        return false;
    }
    m_batch.reserve(batchSize);
    if (readAll())
        flush();
    m_insert.finish();
    m_batchInsert.reset(); // finalized before the table's triggers come back
    return true;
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
    if (holdsControlCharacters(bytes))
        return flush() && fail(QStringLiteral("line %1 holds characters that are not text.").arg(m_line));
    Row row;
    row.idAt = qsizetype(m_batchText.size());
    qsizetype characters = bytes.size();
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // The common case, read without a QString: ASCII is its own UTF-8.
        m_batchText.append(bytes.data(), size_t(bytes.size()));
        row.digitsAt = qsizetype(m_batchText.size());
        for (const char c : bytes) {
            if (!isAsciiSeparator(c))
                m_batchText.push_back(c);
        }
    } else {
        const QString id = decodeLine(bytes);
        characters = id.size();
        const QByteArray utf8 = id.toUtf8();
        const QByteArray digits = DialText::normalized(id).toUtf8();
        m_batchText.append(utf8.constData(), size_t(utf8.size()));
        row.digitsAt = qsizetype(m_batchText.size());
        m_batchText.append(digits.constData(), size_t(digits.size()));
    }
    row.idBytes = row.digitsAt - row.idAt;
    row.digitsBytes = qsizetype(m_batchText.size()) - row.digitsAt;
    if (m_idSize > 0 && characters > m_idSize) {
        m_batchText.resize(size_t(row.idAt));
        return flush()
            && fail(
                QStringLiteral("line %1 is longer than the %2 characters an entry holds.").arg(m_line).arg(m_idSize));
    }
    if (m_intoEmptyTable && !m_indexDropped)
        keepDigitOrder(std::string_view(m_batchText).substr(size_t(row.digitsAt), size_t(row.digitsBytes)));
    if (m_batch.empty())
        m_batchFirstLine = m_line;
    m_batch.push_back(row);
    return m_batch.size() < size_t(batchSize) || flush();
}

// A registry file usually lists its numbers in order: the digits index then grows at its end,
// which costs less than building it afresh after the import. The first line that comes
// before the one above it would make every later insert land anywhere in the index, which
// costs many times more than one build at the end, so the index goes then (before that line
// is stored) and is built again by restore(). SQLite's text order is the bytes' order.
void Importer::keepDigitOrder(std::string_view digits)
{
    if (digits < std::string_view(m_lastDigits)) {
        // A failed drop only keeps the index as it is: slower, never wrong.
        m_indexDropped = PersonDigits::dropIndex(m_db.sharedConnection()).isEmpty();
        m_lastDigits.clear();
        return;
    }
    m_lastDigits.assign(digits);
}

bool Importer::savepoint(const char *command)
{
    QSqlQuery query(m_db.sharedConnection());
    return query.exec(QString::fromLatin1(command));
}

bool Importer::flushServerBatch()
{
    if (!savepoint("SAVEPOINT dnc_batch"))
        return false;
    const char *text = m_batchText.data();
    for (const Row &row : m_batch) {
        m_serverBatch.addBindValue(QString::fromUtf8(text + row.idAt, row.idBytes));
        m_serverBatch.addBindValue(QString::fromUtf8(text + row.digitsAt, row.digitsBytes));
    }
    if (!m_serverBatch.exec()) {
        savepoint("ROLLBACK TO SAVEPOINT dnc_batch");
        return false;
    }
    const qint64 stored = m_serverBatch.numRowsAffected();
    savepoint("RELEASE SAVEPOINT dnc_batch");
    m_result.added += stored;
    m_result.skipped += batchSize - stored;
    m_batch.clear();
    m_batchText.clear();
    return true;
}

bool Importer::flush()
{
    if (m_server && m_batch.size() == size_t(batchSize) && flushServerBatch())
        return true;
    if (!m_server && m_batch.size() == size_t(batchSize)) {
        const char *text = m_batchText.data();
        for (int i = 0; i < batchSize; ++i) {
            const Row &row = m_batch[size_t(i)];
            m_batchInsert->bindUtf8(2 * i + 1, text + row.idAt, row.idBytes);
            m_batchInsert->bindUtf8(2 * i + 2, text + row.digitsAt, row.digitsBytes);
        }
        if (m_batchInsert->execute()) {
            const qint64 stored = m_batchInsert->changes();
            m_result.added += stored;
            m_result.skipped += batchSize - stored;
            m_batch.clear();
            m_batchText.clear();
            return true;
        }
    }
    for (size_t i = 0; i < m_batch.size(); ++i) {
        const Row &row = m_batch[i];
        if (!insertOne(QString::fromUtf8(m_batchText.data() + row.idAt, row.idBytes), m_batchFirstLine + qint64(i)))
            return false;
    }
    m_batch.clear();
    m_batchText.clear();
    return true;
}

bool Importer::insertOne(const QString &id, qint64 line)
{
    m_insert.bindValue(0, id);
    m_insert.bindValue(1, DialText::normalized(id));
    if (m_server)
        savepoint("SAVEPOINT dnc_row");
    if (!m_insert.exec()) {
        const QSqlError error = m_insert.lastError();
        if (m_server)
            savepoint("ROLLBACK TO SAVEPOINT dnc_row");
        if (isDuplicate(error))
            return fail(QStringLiteral("line %1: \"%2\" is already on the Do Not Call list.").arg(line).arg(id), line);
        return fail(QStringLiteral("line %1: %2").arg(line).arg(error.text()), line);
    }
    if (m_server)
        savepoint("RELEASE SAVEPOINT dnc_row");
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
