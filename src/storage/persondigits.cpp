#include "storage/persondigits.h"

#include "common/dialtext.h"
#include "storage/sqlitestatement.h"
#include "storage/tableschema.h"

#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace {

void dialDigits(sqlite3_context *context, int, sqlite3_value **values)
{
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // Read as UTF-16 so the text reaches DialText without a conversion of its own.
    const auto *text = static_cast<const QChar *>(sqlite3_value_text16(values[0]));
    const int bytes = sqlite3_value_bytes16(values[0]);
    const QString digits = DialText::normalized(QString::fromRawData(text, bytes / 2));
    sqlite3_result_text16(context, digits.utf16(), int(digits.size() * 2), SQLITE_TRANSIENT);
}

} // namespace

namespace PersonDigits {

bool registerFunction(const QSqlDatabase &db)
{
    sqlite3 *handle = sqliteHandleOf(db);
    return handle
           && sqlite3_create_function_v2(handle, "dial_digits", 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr,
                                         &dialDigits, nullptr, nullptr, nullptr)
                  == SQLITE_OK;
}

QString upgrade(const QSqlDatabase &db)
{
    const QString table = QStringLiteral("persons");
    if (TableSchema::find(TableSchema::columns(db, table), QStringLiteral("digits")))
        return QString();
    // An insert that names its digits (the file import) skips the trigger's second write.
    const char *statements[] = {
        "ALTER TABLE persons ADD COLUMN digits VARCHAR(50)",
        "UPDATE persons SET digits = dial_digits(id)",
        "CREATE INDEX persons_digits ON persons (digits)",
        "CREATE TRIGGER persons_digits_insert AFTER INSERT ON persons WHEN NEW.digits IS NULL "
        "BEGIN UPDATE persons SET digits = dial_digits(NEW.id) WHERE rowid = NEW.rowid; END",
        "CREATE TRIGGER persons_digits_update AFTER UPDATE OF id ON persons "
        "BEGIN UPDATE persons SET digits = dial_digits(NEW.id) WHERE rowid = NEW.rowid; END",
    };
    // One transaction: a file is either upgraded whole or left as it was.
    QSqlDatabase connection = db;
    if (!connection.transaction())
        return connection.lastError().databaseText();
    QString reason;
    {
        QSqlQuery query(connection);
        for (const char *statement : statements) {
            if (!query.exec(QString::fromLatin1(statement))) {
                reason = query.lastError().databaseText();
                break;
            }
        }
    }
    if (reason.isEmpty() && !connection.commit())
        reason = connection.lastError().databaseText();
    if (!reason.isEmpty())
        connection.rollback();
    return reason;
}

} // namespace PersonDigits
