// Number import from an Excel 97-2003 workbook (FreeXL underneath, our sheet and row rules on
// top). The workbook reader takes a path, so the bytes go to a file first.
#include "numbers/numberimport.h"
#include "support/fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzInput::writeFile(FuzzInput::bytes(data, size), QStringLiteral(".xls"));
    (void)NumberImport::importFile(path);
    return 0;
}
