/*
 * Turns a QSqlError into text, preferring the database's own message; two of the three functions
 * put in a fixed sentence when the error has no text.
 */
#include "storage/sqlfailure.h"

QString reasonOf(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

QString failureReason(const QSqlError &error)
{
    const QString reason = reasonOf(error);
    return reason.isEmpty() ? QStringLiteral("the database connection is not open") : reason;
}

QString failureText(const QSqlError &error)
{
    const QString text = error.text().trimmed();
    // The emptiness test ignores whitespace, but the text is returned untrimmed.
    return text.isEmpty() ? QStringLiteral("the database connection is not open") : error.text();
}
