#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class Database;

// Moves the program's tables from one database to another (SQLite to PostgreSQL and back):
// the number list and task state, the call log, the Do-Not-Call list and the metadata
// objects (classes, their properties and hierarchy, and each class's object table). Values
// are copied as they are, ids included; the list keeps its order.
namespace DatabaseCopy {

// Called as rows go in: the table, rows copied of it so far, and its row count.
using Progress = std::function<void(const QString &table, qint64 done, qint64 total)>;

// The tables copied, in the order they are copied: the fixed ones, then the object tables of
// other metadata classes.
QStringList tablesOf(Database &source, QString *error);

// Why target cannot take a copy (it holds calls, numbers, entries or metadata of its own);
// empty when it holds nothing but what a new database starts with.
QString whyNotEmpty(Database &target);

// Copies every table of source into target in one transaction on target: either all of it
// arrives or nothing does. Refuses a target that is not empty. Returns the reason on failure,
// else an empty string; *rows counts the rows copied.
QString copy(Database &source, Database &target, const Progress &progress = {}, qint64 *rows = nullptr);

} // namespace DatabaseCopy
