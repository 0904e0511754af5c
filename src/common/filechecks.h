#pragma once

#include <QString>

// File-system checks shared by the call engine (message file at task start, the
// diagnostic recording folder).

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
