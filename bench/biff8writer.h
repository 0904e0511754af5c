#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Writes the smallest Excel 97-2003 workbook that a BIFF8 reader accepts: one worksheet of
// numbers in a compound file. Benchmarks need large .xls files and no spreadsheet program
// can be assumed on the machines they run on.
class Biff8Writer
{
public:
    // Row 0 of column A holds the header, then one number per row.
    static QByteArray workbook(const QString &sheetName, const std::vector<double> &numbers);
    static bool save(const QString &path, const QString &sheetName, const std::vector<double> &numbers);

private:
    static QByteArray workbookStream(const QString &sheetName, const std::vector<double> &numbers);
    static QByteArray compoundFile(const QByteArray &stream);
};
