#include "storage/persondigits.h"

#include "storage/sqldialect.h"
#include "storage/sqlfailure.h"
#include "storage/tableschema.h"

#include <QSqlError>
#include <QSqlQuery>

#include <iterator>

namespace {

// Every character QChar::isSpace() is true for (Unicode's separators, the ASCII blanks and
// NEL), then the separators people write into a number.
constexpr char16_t dropped[] = {
    0x0009,
    0x000A,
    0x000B,
    0x000C,
    0x000D,
    0x0020,
    0x0085,
    0x00A0,
    0x1680,
    0x2000,
    0x2001,
    0x2002,
    0x2003,
    0x2004,
    0x2005,
    0x2006,
    0x2007,
    0x2008,
    0x2009,
    0x200A,
    0x2028,
    0x2029,
    0x202F,
    0x205F,
    0x3000,
    u'-',
    u'.',
    u'/',
    u'(',
    u')',
};

// SQLite's parser refuses a deeper nesting than about 30 calls, less inside a trigger.
constexpr int replacesPerStep = 10;

// DialText::normalized in SQLite's built-in functions only, so that every program writing the
// file can run it: one replace() per character it drops, as a few UPDATEs of the rows that
// match `where`, the first reading `source` and the others the digits so far.
QStringList fillStatements(const QString &source, const QString &where)
{
    QStringList statements;
    QString expression = source;
    for (std::size_t i = 0; i < std::size(dropped); ++i) {
        const char16_t c = dropped[i];
        const QString character
            = c > 0x20 && c < 0x80 ? QStringLiteral("'%1'").arg(QChar(c)) : QStringLiteral("char(%1)").arg(int(c));
        expression = QStringLiteral("replace(%1,%2,'')").arg(expression, character);
        if ((i + 1) % replacesPerStep == 0 || i + 1 == std::size(dropped)) {
            statements << QStringLiteral("UPDATE persons SET digits = %1%2").arg(expression, where);
            expression = QStringLiteral("digits");
        }
    }
    return statements;
}

QString trigger(const QString &head)
{
    return QStringLiteral("CREATE TRIGGER %1 BEGIN %2; END")
        .arg(head, fillStatements(QStringLiteral("NEW.id"), QStringLiteral(" WHERE rowid = NEW.rowid")).join(u"; "));
}

// WHEN: rows that arrive with their digits (our own inserts) cost no second write.
QString insertTrigger()
{
    return trigger(QStringLiteral("persons_digits_insert AFTER INSERT ON persons WHEN NEW.digits IS NULL"));
}

QString updateTrigger()
{
    return trigger(QStringLiteral("persons_digits_update AFTER UPDATE OF id ON persons"));
}

const QString createIndex = QStringLiteral("CREATE INDEX persons_digits ON persons (digits)");
const QString dropIndexStatement = QStringLiteral("DROP INDEX IF EXISTS persons_digits");
const QString dropTriggers[] = {QStringLiteral("DROP TRIGGER IF EXISTS persons_digits_insert"),
    QStringLiteral("DROP TRIGGER IF EXISTS persons_digits_update")};

QString run(const QSqlDatabase &db, const QStringList &statements)
{
    QSqlQuery query(db);
    for (const QString &statement : statements) {
        if (!query.exec(statement))
            return query.lastError().databaseText();
    }
    return QString();
}

// The stored text of each trigger is what was created, so comparing it tells a file whose
// triggers are current from one made by an earlier version.
bool triggersAreCurrent(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(
            QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'persons' "
                           "AND name IN ('persons_digits_insert', 'persons_digits_update')")))
        return false;
    int current = 0;
    while (query.next()) {
        const QString expected
            = query.value(0).toString() == u"persons_digits_insert" ? insertTrigger() : updateTrigger();
        current += query.value(1).toString() == expected ? 1 : 0;
    }
    return current == 2;
}

// The same characters as one text expression of PostgreSQL's, for translate().
QString droppedAsPostgreSqlText()
{
    QStringList parts;
    for (const char16_t c : dropped)
        parts << QStringLiteral("chr(%1)").arg(int(c));
    return parts.join(QStringLiteral(" || "));
}

} // namespace

namespace PersonDigits {

QStringList postgreSqlStatements()
{
    // A BEFORE trigger sets the row's digits as it is written: no second write, so a bulk
    // insert needs no suspend (rows that bring their digits keep them).
    return {QStringLiteral("CREATE OR REPLACE FUNCTION persons_fill_digits() RETURNS trigger LANGUAGE plpgsql AS $$ "
                           "BEGIN IF TG_OP = 'UPDATE' OR NEW.digits IS NULL THEN "
                           "NEW.digits := translate(NEW.id, %1, ''); END IF; RETURN NEW; END $$")
                .arg(droppedAsPostgreSqlText()),
        QStringLiteral("CREATE TRIGGER persons_digits_insert BEFORE INSERT ON persons FOR EACH ROW "
                       "EXECUTE FUNCTION persons_fill_digits()"),
        QStringLiteral("CREATE TRIGGER persons_digits_update BEFORE UPDATE OF id ON persons FOR EACH ROW "
                       "EXECUTE FUNCTION persons_fill_digits()")};
}

QString upgrade(const QSqlDatabase &db)
{
    if (isPostgreSql(db))
        return QString(); // created with the schema, the column and triggers included
    const bool hasColumn
        = TableSchema::find(TableSchema::columns(db, QStringLiteral("persons")), QStringLiteral("digits")).has_value();
    if (hasColumn && triggersAreCurrent(db))
        return QString(); // opening a current file writes nothing
    QStringList statements;
    if (!hasColumn) {
        statements << QStringLiteral("ALTER TABLE persons ADD COLUMN digits VARCHAR(50)")
                   << fillStatements(QStringLiteral("id"), QString()) << createIndex;
    }
    statements << dropTriggers[0] << dropTriggers[1] << insertTrigger() << updateTrigger();
    // One transaction: a file is either upgraded whole or left as it was.
    QSqlDatabase connection = db;
    if (!connection.transaction())
        return failureReason(connection.lastError());
    QString reason = run(db, statements);
    if (reason.isEmpty() && !connection.commit())
        reason = failureReason(connection.lastError());
    if (!reason.isEmpty())
        connection.rollback();
    return reason;
}

QString suspend(const QSqlDatabase &db, bool withIndex)
{
    if (isPostgreSql(db))
        return QString();
    QStringList statements {dropTriggers[0], dropTriggers[1]};
    if (withIndex)
        statements << dropIndexStatement;
    return run(db, statements);
}

QString dropIndex(const QSqlDatabase &db)
{
    return run(db, {dropIndexStatement});
}

QString restore(const QSqlDatabase &db, bool withIndex)
{
    if (isPostgreSql(db))
        return QString();
    QStringList statements {insertTrigger(), updateTrigger()};
    if (withIndex)
        statements << createIndex;
    return run(db, statements);
}

} // namespace PersonDigits
