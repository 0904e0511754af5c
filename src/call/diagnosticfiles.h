#pragma once

#include <QString>

// The files diagnostic mode keeps for each call: a recording (.wav) and a detector trace
// (.txt) under one base name in a folder of the data folder that only its owner may enter.
// Both files are created here, new and without following links, before the line and the
// detector write into them, so nothing else can be put in their place.
namespace DiagnosticFiles {

// Makes the folder (mode 0700) or checks the one there: a real folder of this user, not a
// link. Empty on success, else why it cannot be used.
QString prepareFolder(const QString &folder);

// The part of a number that may stand in a file name: digits, '+', '*' and '#'.
QString numberForFileName(const QString &number);

// Creates base.wav and base.txt, empty and new, for a call to number at stamp; a name
// already taken gets a suffix. Returns the base path, or empty with error set.
QString createCallFiles(const QString &folder, const QString &number, const QString &stamp, QString *error);

} // namespace DiagnosticFiles
