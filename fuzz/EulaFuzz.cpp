// libFuzzer target: the licence terms file as the archive holds it, through
// the terms dialog's decoder, without frames.
//
// Input: the file's bytes (at most the dialog's cap). Checks: the text is
// terminated once, at its end; it holds no zero unit, no CR and no leading
// byte-order mark; it is never longer than the file's units.
#include "Vh/Ui/Account/ActDlgEula.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > ACT_DLG_EULA_MAX_BYTES)
        return 0;
    TArray<char16_t> text;
    ActDlgEulaDecode(data, uint32_t(size), &text);
    if (text.Count() == 0 || text[text.Count() - 1] != 0)
        abort();
    if (text.Count() - 1 > size / 2)
        abort();
    if (text.Count() > 1 && text[0] == 0xfeff)
        abort();
    for (uint32_t i = 0; i + 1 < text.Count(); ++i)
        if (text[i] == 0 || text[i] == u'\r')
            abort();
    return 0;
}
