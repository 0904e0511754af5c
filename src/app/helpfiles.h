#pragma once

#include <QString>

// The help pages are built into the program and copied into the data folder, where the
// desktop's browser can open them. Files that are missing or differ from the built-in copy
// are (re)written, so an update of the program updates the pages.
//
// Returns the path of help/index.html in the data folder, or an empty string when the pages
// could not be written (errorString, when given, says why).
QString installHelpFiles(const QString &dataFolder, QString *errorString = nullptr);

// Where the pages come from and go to.
QString helpResourceFolder();                  // ":/help"
QString helpFolder(const QString &dataFolder); // dataFolder + "/help"
