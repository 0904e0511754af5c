#pragma once

#include "numbers/numbertidy.h"

#include <QString>

class Database;

// Tidies the saved number list in one transaction: the Do-Not-Call list is read and the list
// rewritten together, or nothing changes. Kept rows keep their answered count and status, and
// the saved position follows its row, so a paused task goes on where it stopped. On failure
// the result is marked failed and error (when given) says why.
NumberTidy::Result tidySavedNumberList(Database &db, QString *error = nullptr);
