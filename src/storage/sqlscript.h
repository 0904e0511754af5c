#pragma once

#include <QString>
#include <QStringList>

// Splits a schema script into statements: each ends with a semicolon at the end of a line;
// comment lines (--) and blank lines are dropped.
QStringList splitSqlStatements(const QString &script);
