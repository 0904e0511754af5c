// Number import from a text file: decoding (UTF-8 or Latin-1) and splitting into lines, with
// the promise that every line is one entry and no character is lost or invented.
#include "numbers/numberimport.h"
#include "support/fuzzinput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = NumberImport::decodeText(FuzzInput::bytes(data, size));
    const NumberImportResult result = NumberImport::splitLines(text);
    qsizetype characters = 0;
    for (const QString &number : result.numbers) {
        if (number.contains(u'\r') || number.contains(u'\n'))
            std::abort(); // a line end inside an entry
        characters += number.size();
    }
    qsizetype lineEndCharacters = 0;
    for (QChar c : text)
        lineEndCharacters += c == u'\r' || c == u'\n';
    if (characters + lineEndCharacters != text.size())
        std::abort(); // only line ends are dropped
    return 0;
}
