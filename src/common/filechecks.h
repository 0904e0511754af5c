#pragma once

#include <QString>

// File-system checks shared by the call engine (message file at task start, the
// diagnostic recording folder) and by everything that reads a file the operator names.

// True when the file exists. When the question itself cannot be answered (a looping link,
// a name too long, a folder we may not search) the answer is true as well: the caller then
// goes on and meets the real error where the file is opened.
bool FileExists(const QString &path);

// True when the path names an existing folder.
bool FolderExists(const QString &path);

// Creates the last level of the path only; false when it could not be created (a missing
// parent, an existing entry of that name, no permission). There is no pause afterwards:
// the folder is usable as soon as the call returns.
bool CreateFolder(const QString &path);

// Why the path cannot be read as a file, or an empty string when nothing speaks against it.
// A named pipe, device, socket or folder is refused here, before anything opens it: opening a
// pipe for reading waits for a writer, and reading a device may never end. A path that cannot
// be looked at (missing, no permission) gives an empty string too, so the caller opens it and
// reports the error the opening gives. The reason names no file; the caller says which.
QString regularFileProblem(const QString &path);
