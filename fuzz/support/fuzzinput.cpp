#include "support/fuzzinput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace FuzzInput {

namespace {

QTemporaryDir &temporaryDir()
{
    // A file per input: RAM-backed when possible, as the fuzzer writes it thousands of times.
    static QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/voralin-fuzz-XXXXXX")
                                                       : QDir::tempPath() + QStringLiteral("/voralin-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort(); // nowhere to put the input: every run would be meaningless
    return dir;
}

} // namespace

QString folder()
{
    return temporaryDir().path();
}

QString writeFile(const QByteArray &bytes, const QString &suffix)
{
    const QString path = temporaryDir().filePath(QStringLiteral("input") + suffix);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    return path;
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "voralin-fuzz";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace FuzzInput
