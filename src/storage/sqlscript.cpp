/*
 * Splits a schema script line by line, collecting lines until one ends in ';'. Whole-line "--"
 * comments and blank lines are skipped, and trailing text with no semicolon becomes a final
 * statement.
 */
#include "storage/sqlscript.h"

QStringList splitSqlStatements(const QString &script)
{
    QStringList statements;
    QString current;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        // The untrimmed line is kept, so each statement keeps its own indentation and line breaks.
        current += line + QLatin1Char('\n');
        if (trimmed.endsWith(QLatin1Char(';'))) {
            statements << current.trimmed();
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}
