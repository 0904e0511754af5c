// Number import from an Office Open XML workbook: our zip entry reading, workbook and sheet
// lookup and cell XML walk. The reader takes a path, so the bytes go to a file first.
#include "numbers/xlsxsheetreader.h"
#include "support/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzInput::writeFile(FuzzInput::bytes(data, size), QStringLiteral(".xlsx"));
    (void)XlsxSheetReader::read(path);
    return 0;
}
