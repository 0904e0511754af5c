// Files and text that lie about themselves: a header claiming an absurd size, a pipe where a
// file should be, a value that would start new lines in the settings file. Each is refused
// promptly with a message that names the file and the reason; none crashes, hangs or is
// reported as if it had been read.
#include "audio/waveaudio.h"
#include "common/filechecks.h"
#include "config/clsconfig.h"
#include "config/clsini.h"
#include "config/detectionsection.h"
#include "config/inidocument.h"
#include "lines/simulated/farendscenario.h"
#include "numbers/numberimport.h"
#include "numbers/xlsxsheetreader.h"
#include "storage/database.h"
#include "storage/donotcallimport.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QtEndian>

#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Writes the bytes into a file in the folder and returns its path; if the file cannot be opened,
// the path is still returned and the loader meets the missing file.
QString write(const TempDataFolder &folder, const QString &name, const QByteArray &bytes)
{
    QFile f(folder.file(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

template<typename T> void put(QByteArray &out, T value)
{
    // Values are written least significant byte first, as WAV and zip headers need, whatever the
    // host's byte order.
    value = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// A 16-bit PCM WAV whose header says what the row wants, followed by `frames` frames of
// silence that are really there.
QByteArray pcmWave(quint32 rate, quint16 channels, quint32 frames)
{
    // Two bytes per sample per channel: 2000 mono frames give 4000 data bytes and a RIFF size of
    // 36 + 4000 = 4036.
    const quint32 dataBytes = frames * channels * 2;
    QByteArray out("RIFF");
    put<quint32>(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put<quint32>(out, 16);
    put<quint16>(out, 1);
    put<quint16>(out, channels);
    put<quint32>(out, rate);
    // Byte rate and block alignment follow from the rate and the channel count, so only the rate
    // or the channel count itself can be out of bounds.
    put<quint32>(out, rate * channels * 2);
    put<quint16>(out, quint16(channels * 2));
    put<quint16>(out, 16);
    out += "data";
    put<quint32>(out, dataBytes);
    // The silence is really present, so a loader cannot refuse the file for being shorter than its
    // header says.
    out += QByteArray(qsizetype(dataBytes), '\0');
    return out;
}

// A mono 32-bit float WAV holding the given samples.
QByteArray floatWave(quint32 rate, const std::vector<float> &samples)
{
    // One channel of four-byte samples, so the byte rate is rate × 4 and each frame is four bytes
    // long.
    const quint32 dataBytes = quint32(samples.size() * 4);
    QByteArray out("RIFF");
    put<quint32>(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put<quint32>(out, 16);
    put<quint16>(out, 3);
    put<quint16>(out, 1);
    put<quint32>(out, rate);
    put<quint32>(out, rate * 4);
    put<quint16>(out, 4);
    put<quint16>(out, 32);
    out += "data";
    put<quint32>(out, dataBytes);
    for (float v : samples) {
        quint32 bits;
        // The float's bits are copied, not converted, so the file holds the exact values,
        // infinities and NaN included.
        std::memcpy(&bits, &v, sizeof bits);
        put<quint32>(out, bits);
    }
    return out;
}

// Computes the bitwise CRC-32 that zip headers carry: start from all ones, take each byte low bit
// first, and invert the result at the end.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A workbook package of stored (uncompressed) parts, written by hand so that one part's
// sizes in the zip directory can claim what the row wants.
struct ZipPart
{
    // The part's path inside the package, as the workbook and its relations refer to it.
    QByteArray name;
    // Bytes stored as they are, with no compression.
    QByteArray data;
    quint64 claimedSize = 0;       // 0: the real size
    quint32 claimedCompressed = 0; // 0: the real size
};

QByteArray zipPackage(const QList<ZipPart> &parts)
{
    QByteArray out;
    QByteArray directory;
    for (const ZipPart &part : parts) {
        // A claim replaces the real size in both headers, while the data written and its checksum
        // stay the real ones.
        const quint64 size = part.claimedSize ? part.claimedSize : quint64(part.data.size());
        const quint32 compressed = part.claimedCompressed ? part.claimedCompressed : quint32(part.data.size());
        // A size that fills or overflows 32 bits goes into a zip64 extra field, and the 32-bit
        // field is set to all ones; 1 TiB takes this path, 0xF0000000 does not.
        const bool zip64 = size >= 0xFFFFFFFFu;
        QByteArray extra;
        if (zip64) {
            put<quint16>(extra, 0x0001);
            put<quint16>(extra, 8);
            put<quint64>(extra, size);
        }
        const quint32 size32 = zip64 ? 0xFFFFFFFFu : quint32(size);
        // The shared middle of the local header and the directory entry, so both make the same
        // claims.
        const auto common = [&](QByteArray &header) {
            put<quint16>(header, 0);    // flags
            put<quint16>(header, 0);    // stored
            put<quint16>(header, 0);    // time
            put<quint16>(header, 0x21); // date
            put<quint32>(header, crc32(part.data));
            put<quint32>(header, compressed);
            put<quint32>(header, size32);
            put<quint16>(header, quint16(part.name.size()));
            put<quint16>(header, quint16(extra.size()));
        };
        // Where this part's local header starts; its directory entry records this offset.
        const quint32 offset = quint32(out.size());
        put<quint32>(out, 0x04034b50);
        put<quint16>(out, 45);
        common(out);
        out += part.name + extra + part.data;

        put<quint32>(directory, 0x02014b50);
        put<quint16>(directory, 45);
        put<quint16>(directory, 45);
        common(directory);
        put<quint16>(directory, 0); // comment
        put<quint16>(directory, 0); // disk
        put<quint16>(directory, 0); // internal attributes
        put<quint32>(directory, 0); // external attributes
        put<quint32>(directory, offset);
        directory += part.name + extra;
    }
    // The directory follows the last part's data, and the end record gives its entry count, size
    // and offset, so a reader can find it from the end of the file.
    const quint32 directoryOffset = quint32(out.size());
    out += directory;
    put<quint32>(out, 0x06054b50);
    put<quint16>(out, 0);
    put<quint16>(out, 0);
    put<quint16>(out, quint16(parts.size()));
    put<quint16>(out, quint16(parts.size()));
    put<quint32>(out, quint32(directory.size()));
    put<quint32>(out, directoryOffset);
    put<quint16>(out, 0);
    return out;
}

// The worksheet path that most of the claim rows target.
const QByteArray sheetPart = "xl/worksheets/sheet1.xml";

QList<ZipPart> workbookParts()
{
    // The smallest workbook the reader needs: a workbook with one sheet, the relation from that
    // sheet's id to its part, the sheet with a header cell and one number, and an empty
    // shared-string table.
    return {
        {"xl/workbook.xml",
            "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
            "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {sheetPart,
            "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Phone</t></is></c></row>"
            "<row r=\"2\"><c r=\"A2\"><v>5551234</v></c></row></sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst/>"},
    };
}

// Runs the loader; when it is still blocked on the pipe after a generous while, a writer
// opens and closes the pipe so that the loader sees an empty file and the test can fail
// instead of hanging. Returns whether that was needed.
bool neededUnblocking(const QString &fifo, const std::function<void()> &loader)
{
    // Shared with the watchdog thread. done is set under the mutex before notifying, so the wait
    // cannot miss it, and unblocked is read only after join.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool unblocked = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // Every ten seconds that the loader has not returned, the watchdog tries once more.
        while (!finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
            // Under POSIX, a non-blocking open for writing succeeds only while a reader has the
            // pipe open, so this counts only a loader stuck on the pipe, and the close gives that
            // reader end of file.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
                unblocked = true;
            }
        }
    });
    loader();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    return unblocked;
}

struct CliRun
{
    int exitCode = -1;
    QString err;
    // False when the run was killed after the time-out; exitCode is then not the program's own.
    bool finished = false;
};

CliRun cli(const QStringList &args)
{
    QProcess p;
    // The program is found in the folder named by VORALIN_BINARY_DIR in the environment.
    p.start(QDir(qEnvironmentVariable("VORALIN_BINARY_DIR")).filePath("voralin-cli"), args);
    CliRun run;
    // The run gets thirty seconds at most; a program still running is then killed, so the test
    // cannot hang on it.
    run.finished = p.waitForFinished(30000);
    if (!run.finished) {
        p.kill();
        p.waitForFinished();
    }
    run.exitCode = p.exitCode();
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Each loader given the path, returning the error it reported (empty for none).
using Loader = std::function<QString(const QString &path, const TempDataFolder &folder)>;

const std::map<QString, Loader> &loaders()
{
    // Built once. Each entry hands one loader the path and the temporary folder and returns the
    // error that loader reported.
    static const std::map<QString, Loader> table {
        {"message read as line audio",
            [](const QString &path, const TempDataFolder &) { return WaveAudio::readAsLineAudio(path).error; }},
        {"message length",
            [](const QString &path, const TempDataFolder &) {
                QString error;
                WaveAudio::durationMs(path, &error);
                return error;
            }},
        {"modem message",
            [](const QString &path, const TempDataFolder &) {
                QString error;
                WaveAudio::loadMessage(path, &error);
                return error;
            }},
        {"number import",
            [](const QString &path, const TempDataFolder &) { return NumberImport::importFile(path).error; }},
        {"xlsx reader", [](const QString &path, const TempDataFolder &) { return XlsxSheetReader::read(path).error; }},
        {"do-not-call import",
            [](const QString &path, const TempDataFolder &folder) {
                auto db = Database::OpenDatabase(folder.path()).database;
                // The import opens a database in the test's folder; if that fails, the row fails
                // on "no database".
                return db ? DoNotCallImport::importFile(*db, path).error : QStringLiteral("no database");
            }},
        {"scenario",
            [](const QString &path, const TempDataFolder &) {
                const QFileInfo info(path);
                // The scenario is loaded by folder and base name, so both the recording and the
                // timings file of a number are reached through "5551234".
                return FarEndScenario::load(info.absolutePath(), info.completeBaseName(), 0).error;
            }},
        {"settings file",
            [](const QString &path, const TempDataFolder &) {
                clsINI ini(QFileInfo(path).absolutePath());
                // Reading a single key is enough to make the reader open the file.
                ini.peekKeyValue(QStringLiteral("Detector"), QStringLiteral("Detection"), path);
                return ini.lastError();
            }},
    };
    return table;
}

// A value with a line break in it; written as it is, it would add a Detection section choosing the
// adaptive detector.
const QByteArray injected = "a\n[Detection]\nDetector=adaptive";

} // namespace

class TestHostileInput : public QObject
{
    Q_OBJECT
private slots:
    void waveHeadersOutOfBoundsAreRefused_data()
    {
        QTest::addColumn<QString>("loader");
        QTest::addColumn<QByteArray>("wave");
        QTest::addColumn<QString>("reason");
        // Each shape is out of bounds in just one way, and the reason names the bad value.
        const QList<std::tuple<const char *, QByteArray, const char *>> waves {
            {"1 Hz", pcmWave(1, 1, 2000), "sample rate of 1 Hz"},
            {"3999 Hz", pcmWave(3999, 1, 2000), "sample rate of 3999 Hz"},
            {"1 MHz", pcmWave(1000000, 1, 2000), "sample rate of 1000000 Hz"},
            {"9 channels", pcmWave(8000, 9, 100), "9 channels"},
        };
        // Three loaders times four shapes make twelve rows, and each requires the error to name
        // both the file and the reason.
        for (const char *loader : {"message read as line audio", "message length", "modem message"}) {
            for (const auto &[name, wave, reason] : waves)
                QTest::addRow("%s, %s", loader, name)
                    << QString::fromLatin1(loader) << wave << QString::fromLatin1(reason);
        }
    }
    void waveHeadersOutOfBoundsAreRefused()
    {
        QFETCH(QString, loader);
        QFETCH(QByteArray, wave);
        QFETCH(QString, reason);
        TempDataFolder folder;
        const QString path = write(folder, "message.wav", wave);
        const QString error = loaders().at(loader)(path, folder);
        QVERIFY2(error.contains(path) && error.contains(reason), qPrintable(error));
    }

    // The bounds themselves, including the largest shapes still read.
    void waveShapeLimits_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<bool>("accepted");
        // Four hours in seconds; times the rate this gives frames: 14400 × 44100 = 635,040,000
        // frames are still read, and 44100 more are refused.
        const qint64 fourHours = 4 * 3600;
        QTest::newRow("telephone audio") << 8000 << 1 << qint64(8000) << true;
        // Zero frames is allowed, so these rows test the rate and the channel count alone.
        QTest::newRow("lowest rate") << 4000 << 1 << qint64(0) << true;
        QTest::newRow("below lowest rate") << 3999 << 1 << qint64(0) << false;
        QTest::newRow("highest rate") << 192000 << 2 << qint64(0) << true;
        QTest::newRow("above highest rate") << 192001 << 2 << qint64(0) << false;
        QTest::newRow("no channel") << 8000 << 0 << qint64(0) << false;
        QTest::newRow("eight channels") << 48000 << 8 << qint64(0) << true;
        QTest::newRow("nine channels") << 48000 << 9 << qint64(0) << false;
        QTest::newRow("four hours") << 44100 << 2 << fourHours * 44100 << true;
        QTest::newRow("four hours and a second") << 44100 << 2 << (fourHours + 1) * 44100 << false;
        // A negative length is refused even with a valid rate and channel count.
        QTest::newRow("negative length") << 8000 << 1 << qint64(-1) << false;
    }
    void waveShapeLimits()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(qint64, frames);
        QFETCH(bool, accepted);
        // Empty for an accepted shape; otherwise the reason it is refused.
        const QString problem = WaveAudio::shapeProblem(rate, channels, frames);
        QVERIFY2(problem.isEmpty() == accepted, qPrintable(problem));
    }

    // A float file may hold anything: beyond full scale clips to it on its own side, however far
    // (a sample of 1e15 once came out as the negative full scale), and not a number reads as
    // the bottom of the scale.
    void floatSamplesBeyondFullScaleClip()
    {
        TempDataFolder folder;
        const float inf = std::numeric_limits<float>::infinity();
        const std::vector<float> in {0.25f, -0.25f, 2.0f, -2.0f, 1e15f, -1e15f, 1e20f, inf, -inf,
            std::numeric_limits<float>::quiet_NaN()};
        // Samples scale by 32768, so 0.25 gives 8192. Anything beyond full scale, infinities
        // included, takes the end of its own sign, and NaN gives −32768.
        const std::vector<int16_t> expected {8192, -8192, 32767, -32768, 32767, -32768, 32767, 32767, -32768, -32768};
        const WaveAudio::Decoded got = WaveAudio::readAsLineAudio(write(folder, "float.wav", floatWave(8000, in)));
        QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
        QCOMPARE(got.samples, expected);
    }

    void classifyRefusesBadWaveWithExitOne()
    {
        TempDataFolder folder;
        const QString path = write(folder, "one-hertz.wav", pcmWave(1, 1, 2000));
        // The command-line program, given a data folder inside the test's folder, must exit with
        // code 1 and write the path and the reason to its standard error.
        const CliRun run = cli({"--data-dir", folder.file("data"), "classify", path});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(path) && run.err.contains("sample rate of 1 Hz"), qPrintable(run.err));
    }

    void workbookPartClaimsAreChecked_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<quint64>("claimedSize");
        QTest::addColumn<quint32>("claimedCompressed");
        QTest::addColumn<QString>("reason");
        // An empty part name matches no part, so this package makes no false claims and must
        // import its one number.
        QTest::newRow("honest package") << QByteArray() << quint64(0) << quint32(0) << QString();
        // 2^40 bytes is 1,048,576 MB, reported with one decimal.
        QTest::newRow("sheet claims 1 TiB") << sheetPart << (quint64(1) << 40) << quint32(0) << "claims 1048576.0 MB";
        // 0xF0000000 bytes is 3840 MB; this still fits the 32-bit size field, so the plain header
        // path is checked as well.
        QTest::newRow("sheet claims 3.75 GiB") << sheetPart << quint64(0xF0000000u) << quint32(0) << "claims 3840.0 MB";
        QTest::newRow("workbook claims 1 TiB")
            << QByteArray("xl/workbook.xml") << (quint64(1) << 40) << quint32(0) << "claims 1048576.0 MB";
        QTest::newRow("shared strings claim 1 TiB")
            << QByteArray("xl/sharedStrings.xml") << (quint64(1) << 40) << quint32(0) << "claims 1048576.0 MB";
        // 200 MB claimed for a stored part whose few hundred bytes cannot hold that much; the
        // compressed size stays the real one.
        QTest::newRow("stored sheet claims more than its bytes")
            << sheetPart << quint64(200u << 20) << quint32(0) << "more than its";
    }
    void workbookPartClaimsAreChecked()
    {
        QFETCH(QByteArray, part);
        QFETCH(quint64, claimedSize);
        QFETCH(quint32, claimedCompressed);
        QFETCH(QString, reason);
        QList<ZipPart> parts = workbookParts();
        // Only the named part gets the claims; the rest keep their real sizes.
        for (ZipPart &p : parts) {
            if (p.name == part) {
                p.claimedSize = claimedSize;
                p.claimedCompressed = claimedCompressed;
            }
        }
        TempDataFolder folder;
        const QString path = write(folder, "list.xlsx", zipPackage(parts));
        const NumberImportResult result = NumberImport::importFile(path);
        if (reason.isEmpty()) {
            QVERIFY2(!result.failed(), qPrintable(result.error));
            // The header cell "Phone" is not taken as a number, so only 5551234 comes back.
            QCOMPARE(result.numbers, QStringList {"5551234"});
            return;
        }
        // A refused package yields no numbers at all, and the error names the file, the part and
        // the claim.
        QVERIFY(result.numbers.isEmpty());
        QVERIFY2(result.error.contains(path) && result.error.contains(QString::fromLatin1(part))
                && result.error.contains(reason),
            qPrintable(result.error));
    }

    void regularFileProblem_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("regular file") << "list.txt" << QString();
        // A missing file gets no problem here; the later open reports it.
        QTest::newRow("missing file: the opener says why") << "missing.txt" << QString();
        QTest::newRow("named pipe") << "pipe"
                                    << "named pipe";
        QTest::newRow("folder") << "sub"
                                << "folder";
        // An absolute path is used as given, so /dev/null is tested where it is.
        QTest::newRow("device") << "/dev/null"
                                << "device";
    }
    void regularFileProblem()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        TempDataFolder folder;
        write(folder, "list.txt", "5551234\n");
        QVERIFY(QDir(folder.path()).mkdir("sub"));
        // The pipe is made afresh in each row's own folder, readable and writable only by its
        // owner.
        QCOMPARE(::mkfifo(QFile::encodeName(folder.file("pipe")).constData(), 0600), 0);
        const QString problem = ::regularFileProblem(path.startsWith('/') ? path : folder.file(path));
        QVERIFY2(reason.isEmpty() ? problem.isEmpty() : problem.contains(reason), qPrintable(problem));
    }

    void pipesAreRefusedPromptly_data()
    {
        QTest::addColumn<QString>("loader");
        QTest::addColumn<QString>("name");
        QTest::newRow("message read as line audio") << "message read as line audio"
                                                    << "message.wav";
        QTest::newRow("message length") << "message length"
                                        << "message.wav";
        QTest::newRow("modem message") << "modem message"
                                       << "message.wav";
        QTest::newRow("text numbers") << "number import"
                                      << "list.txt";
        QTest::newRow("xls numbers") << "number import"
                                     << "list.xls";
        QTest::newRow("xlsx numbers") << "number import"
                                      << "list.xlsx";
        QTest::newRow("xlsx reader") << "xlsx reader"
                                     << "list.xlsx";
        QTest::newRow("do-not-call list") << "do-not-call import"
                                          << "dnc.txt";
        // The two scenario rows put the pipe in place of the recording and of the timings of the
        // same number.
        QTest::newRow("scenario recording") << "scenario"
                                            << "5551234.wav";
        QTest::newRow("scenario timings") << "scenario"
                                          << "5551234.ini";
        QTest::newRow("settings file") << "settings file"
                                       << "config.ini";
    }
    void pipesAreRefusedPromptly()
    {
        QFETCH(QString, loader);
        QFETCH(QString, name);
        TempDataFolder folder;
        const QString fifo = folder.file(name);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString error;
        // The loader must refuse the pipe without blocking on it: if the watchdog had to open the
        // pipe, the test fails. The error must also name the pipe as a named pipe.
        QVERIFY(!neededUnblocking(fifo, [&] { error = loaders().at(loader)(fifo, folder); }));
        QVERIFY2(error.contains(fifo) && error.contains("named pipe"), qPrintable(error));
    }

    void cliRefusesPipes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("classify recording") << QStringList {"classify", "PIPE"};
        // Here the pipe stands as the settings file and the recording is a good one-second wave,
        // so the refusal must come from the settings.
        QTest::newRow("classify settings") << QStringList {"classify", "--settings", "PIPE", "GOOD"};
        QTest::newRow("dnc-import") << QStringList {"dnc-import", "PIPE"};
    }
    void cliRefusesPipes()
    {
        QFETCH(QStringList, args);
        TempDataFolder folder;
        const QString fifo = folder.file("pipe.wav");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString good = write(folder, "good.wav", pcmWave(8000, 1, 8000));
        // PIPE and GOOD are placeholders, replaced in each row with the real paths.
        args.replaceInStrings("PIPE", fifo).replaceInStrings("GOOD", good);
        const CliRun run = cli(QStringList {"--data-dir", folder.file("data")} + args);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(fifo) && run.err.contains("named pipe"), qPrintable(run.err));
    }

    // A value with a line break would add its own sections and keys to the file.
    void lineBreaksNeverReachTheFile_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("value");
        const QStringList values {QString::fromLatin1(injected), "a\r[Detection]\rDetector=adaptive",
            "a\r\n[Detection]\r\nDetector=adaptive"};
        const QStringList ends {"LF", "CR", "CR LF"};
        // Five writers times three line endings make fifteen rows, covering a single value, a
        // batch, a key name, a section name and the settings record.
        for (const char *writer : {"setKeyValue", "setKeyValues", "key name", "section name", "settings record"}) {
            for (int i = 0; i < values.size(); ++i)
                QTest::addRow("%s, %s", writer, qPrintable(ends.at(i))) << QString::fromLatin1(writer) << values.at(i);
        }
    }
    void lineBreaksNeverReachTheFile()
    {
        QFETCH(QString, writer);
        QFETCH(QString, value);
        TempDataFolder folder;
        QString error;
        QString before;
        QByteArray bytes;
        {
            clsConfig config(folder.path());
            QVERIFY(config.isValid());
            before = config.MvWave1();
            // The file's bytes before any write, to prove afterwards that not one byte changed.
            bytes = readBytes(config.filePath());
            clsINI ini(folder.path());
            ini.setInifile(config.filePath());
            ini.setSectionName("Config");
            if (writer == "setKeyValue") {
                ini.setKeyValue("MvWave1", value);
            } else if (writer == "setKeyValues") {
                // A valid WaitTime goes along with the bad value; WaitTime still reading 120
                // afterwards shows that the whole batch was refused, not just the bad key.
                ini.setKeyValues({{"WaitTime", "60"}, {"MvWave1", value}});
            } else if (writer == "key name") {
                ini.setKeyValue(value, "1");
            } else if (writer == "section name") {
                // The third argument names the section, so here the line break is in the section
                // name.
                ini.setKeyValue("MvWave1", "x", value);
            } else {
                config.setMvWave1(value);
                // Saving a record that holds the bad value must fail and say why.
                QVERIFY(!config.SaveConfig());
                error = config.errorString();
            }
            // Writers that go through clsINI report through lastError instead.
            if (error.isEmpty())
                error = ini.lastError();
        }
        // These checks run once config and ini are out of scope, so anything they do when
        // destroyed is counted too.
        QVERIFY2(error.contains("line break"), qPrintable(error));
        QCOMPARE(readBytes(folder.file("config.ini")), bytes);
        // The injected Detection section has no effect: the detector is still the default choice.
        QCOMPARE(readDetectionChoice(folder.file("config.ini")).detector, DetectionChoice().detector);
        QCOMPARE(clsConfig(folder.path()).MvWave1(), before);
        QCOMPARE(clsConfig(folder.path()).WaitTime(), QStringLiteral("120"));
    }

    void documentRefusesLineBreaks()
    {
        // IniDocument, working in memory, refuses the same value and keeps its bytes exactly as
        // parsed.
        IniDocument doc = IniDocument::parse("[Config]\nMvWave1=old\n");
        QVERIFY(!doc.setValue("Config", "MvWave1", QString::fromLatin1(injected)));
        QCOMPARE(doc.toBytes(), QByteArray("[Config]\nMvWave1=old\n"));
        // Separators the reader keeps within a line are text like any other.
        QVERIFY(doc.setValue("Config", "MvWave1", QStringLiteral("a\u2028b")));
        // The U+2028 separator survives a write and a fresh parse unchanged.
        QCOMPARE(IniDocument::parse(doc.toBytes()).value("Config", "MvWave1"), QStringLiteral("a\u2028b"));
    }
};

QTEST_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
