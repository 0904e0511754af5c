#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target needs around the parser it feeds: the input as bytes, a file to put
// them in for readers that only take a path, and a Qt application for the parts that ask one.
namespace FuzzInput {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Writes the bytes to one file in a folder of this process (in memory where /dev/shm exists)
// and returns its path; the next call overwrites it. The suffix is the name's ending.
QString writeFile(const QByteArray &bytes, const QString &suffix);

// A folder of this process, removed at exit.
QString folder();

// Creates the QCoreApplication once; SQL drivers are plugins and need one to be loaded.
void ensureApplication();

} // namespace FuzzInput
