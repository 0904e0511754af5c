#include "bench.h"

#include "numbers/numberimport.h"
#include "numbers/numberlistmodel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int lines = 1000000;

// The operator's import of a million-line text file into the shown list: reading with the
// progress callback asked, then the one insertion the window's list is told about.
void importIntoList()
{
    QTemporaryDir dir;
    QByteArray bytes;
    bytes.reserve(lines * 13);
    for (int i = 0; i < lines; ++i)
        bytes += QByteArray::number(13800000000LL + i) + "\r\n";
    const QString path = dir.filePath(QStringLiteral("numbers.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return;
    file.close();
    bytes.clear();

    NumberListModel list;
    list.appendRows({QStringLiteral("5551234")}, true, QStringLiteral("0"));
    int insertions = 0;
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&insertions] { ++insertions; });
    QElapsedTimer timer;
    timer.start();
    const NumberImportResult result = NumberImport::importFile(path, [](qint64, qint64) { return true; });
    list.appendRows(result.numbers, false, QString());
    const double seconds = timer.nsecsElapsed() / 1e9;
    const bool right = insertions == 1 && list.rowCount() == lines + 1
        && list.number(lines + 1) == QString::number(13800000000LL + lines - 1);
    report(QStringLiteral("import_text_1m_into_list_s"), seconds, right ? "s" : "s(WRONG)");
}

} // namespace

VORALIN_BENCHMARK("import_into_list_1m", importIntoList);
