/*
 * Builds an Excel 97-2003 file in memory in two stages. workbookStream lays out a globals block
 * and one worksheet of number cells as a run of type-length-data records. compoundFile then wraps
 * that stream in a file of 512-byte sectors: a header, the stream's sectors, one directory sector,
 * and finally the allocation-table sectors, in that order. workbook chains the two stages, and
 * save writes the result, failing when the compound file comes back empty.
 */
#include "biff8writer.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

constexpr quint32 freeSector = 0xFFFFFFFF;
constexpr quint32 endOfChain = 0xFFFFFFFE;
constexpr quint32 fatSector = 0xFFFFFFFD;
constexpr int sectorSize = 512;

// Appends the value's bytes in little-endian order, whatever the host order is.
template<typename T> void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Overwrites bytes in place; the caller must already have made room for the value at this
// position.
template<typename T> void putAt(QByteArray &out, qsizetype at, T value)
{
    qToLittleEndian(value, out.data() + at);
}

// Each record is a two-byte type, a two-byte data length, then the data itself.
void record(QByteArray &out, quint16 type, const QByteArray &data)
{
    put<quint16>(out, type);
    put<quint16>(out, quint16(data.size()));
    out += data;
}

QByteArray bof(quint16 kind)
{
    QByteArray data;
    put<quint16>(data, 0x0600);
    put<quint16>(data, kind);
    put<quint16>(data, 0x0DBB);
    put<quint16>(data, 0x07CC);
    put<quint32>(data, 0);
    put<quint32>(data, 6);
    return data;
}

QByteArray numberCell(quint16 row, double value)
{
    QByteArray data;
    put<quint16>(data, row);
    put<quint16>(data, 0);
    put<quint16>(data, 0);
    put<double>(data, value);
    return data;
}

QByteArray directoryEntry(const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray entry(128, '\0');
    for (qsizetype i = 0; i < name.size(); ++i)
        putAt<quint16>(entry, 2 * i, name.at(i).unicode());
    // The length is given in bytes and includes a terminator, so "Workbook" (8 characters) gives
    // 18; an empty name gives 0.
    putAt<quint16>(entry, 64, quint16(name.isEmpty() ? 0 : 2 * (name.size() + 1)));
    entry[66] = char(type);
    entry[67] = 1;
    putAt<quint32>(entry, 68, freeSector);
    putAt<quint32>(entry, 72, freeSector);
    putAt<quint32>(entry, 76, child);
    putAt<quint32>(entry, 116, start);
    putAt<quint32>(entry, 120, size);
    return entry;
}

} // namespace

QByteArray Biff8Writer::workbookStream(const QString &sheetName, const std::vector<double> &numbers)
{
    QByteArray globals;
    record(globals, 0x0809, bof(0x0005));
    record(globals, 0x0042, QByteArray("\xB0\x04", 2)); // code page: UTF-16
    QByteArray sheetRecord;
    put<quint32>(sheetRecord, 0); // patched below: where the sheet's BOF starts
    put<quint16>(sheetRecord, 0);
    sheetRecord += char(sheetName.size());
    sheetRecord += char(0);
    sheetRecord += sheetName.toLatin1();
    // The sheet record's data begins after its four-byte type and length header, which is where
    // the placeholder offset sits.
    const qsizetype boundSheetAt = globals.size() + 4;
    record(globals, 0x0085, sheetRecord);
    record(globals, 0x000A, {});

    QByteArray stream = globals;
    // The globals block ends where the sheet's BOF is appended next, so its size is the offset the
    // sheet record must point to.
    putAt<quint32>(stream, boundSheetAt, quint32(globals.size()));
    record(stream, 0x0809, bof(0x0010));
    QByteArray dimension;
    put<quint32>(dimension, 0);
    // The row bound is one past the last row, counting row 0 in addition to the numbers.
    put<quint32>(dimension, quint32(numbers.size() + 1));
    put<quint16>(dimension, 0);
    put<quint16>(dimension, 1);
    put<quint16>(dimension, 0);
    record(stream, 0x0200, dimension);
    // Row 0 holds the value 0 in place of a header, and the numbers follow from row 1.
    record(stream, 0x0203, numberCell(0, 0));
    for (size_t i = 0; i < numbers.size(); ++i)
        record(stream, 0x0203, numberCell(quint16(i + 1), numbers[i]));
    record(stream, 0x000A, {});
    // Streams under 4096 bytes would belong in the mini stream; pad past it instead.
    while (stream.size() < 4096)
        stream += char(0);
    return stream;
}

QByteArray Biff8Writer::compoundFile(const QByteArray &stream)
{
    // For example, a 1,000,000-byte stream needs 1954 sectors; with one directory sector and f
    // table sectors, each of which holds 128 entries, the loop stops at f = 16, since 1954 + 1 +
    // 16 = 1971 sectors fit in 2048 entries.
    const quint32 streamSectors = quint32((stream.size() + sectorSize - 1) / sectorSize);
    quint32 fatSectors = 1;
    while ((streamSectors + 1 + fatSectors + 127) / 128 > fatSectors)
        ++fatSectors;
    // The header has room for 109 table sector numbers, which caps the file at 109 × 128 = 13952
    // sectors; anything larger returns an empty array, and save reports that as failure.
    if (fatSectors > 109)
        return {}; // would need extra DIFAT sectors
    const quint32 directory = streamSectors;
    const quint32 firstFat = streamSectors + 1;

    QByteArray out(sectorSize, '\0');
    std::memcpy(out.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    putAt<quint16>(out, 24, 0x003E);
    putAt<quint16>(out, 26, 0x0003);
    putAt<quint16>(out, 28, 0xFFFE);
    putAt<quint16>(out, 30, 9);
    putAt<quint16>(out, 32, 6);
    putAt<quint32>(out, 44, fatSectors);
    putAt<quint32>(out, 48, directory);
    // This is the same 4096 that workbookStream pads the stream up to, so the stream is never
    // smaller.
    putAt<quint32>(out, 56, 4096);
    putAt<quint32>(out, 60, endOfChain);
    putAt<quint32>(out, 68, endOfChain);
    // The table sectors are numbered consecutively after the directory, and unused slots are
    // marked free.
    for (quint32 i = 0; i < 109; ++i)
        putAt<quint32>(out, 76 + 4 * i, i < fatSectors ? firstFat + i : freeSector);

    out += stream;
    out += QByteArray(qsizetype(streamSectors) * sectorSize - stream.size(), '\0');
    // The root entry names entry 1, the Workbook stream, as its child; the workbook starts at
    // sector 0, and the two empty entries fill the 512-byte directory sector.
    out += directoryEntry(QStringLiteral("Root Entry"), 5, 1, endOfChain, 0);
    out += directoryEntry(QStringLiteral("Workbook"), 2, freeSector, 0, quint32(stream.size()));
    out += directoryEntry(QString(), 0, freeSector, 0, 0);
    out += directoryEntry(QString(), 0, freeSector, 0, 0);
    // Stream sectors chain to the next one and its last sector ends the chain; the directory is a
    // single-sector chain, table sectors are marked as such, and every other entry, including the
    // padding beyond the last real sector, is free.
    for (quint32 i = 0; i < fatSectors * 128; ++i) {
        quint32 next = freeSector;
        if (i + 1 < streamSectors)
            next = i + 1;
        else if (i + 1 == streamSectors || i == directory)
            next = endOfChain;
        else if (i >= firstFat && i < firstFat + fatSectors)
            next = fatSector;
        put<quint32>(out, next);
    }
    return out;
}

QByteArray Biff8Writer::workbook(const QString &sheetName, const std::vector<double> &numbers)
{
    return compoundFile(workbookStream(sheetName, numbers));
}

bool Biff8Writer::save(const QString &path, const QString &sheetName, const std::vector<double> &numbers)
{
    const QByteArray bytes = workbook(sheetName, numbers);
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
