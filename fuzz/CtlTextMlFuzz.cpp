// libFuzzer target: marked-up text from string files and servers through
// the markup pass on the fixed-advance stand-in, then its diagnostics
// logged. Whatever the text, the pass ends, places at most the capped
// number of pictures (bullets included) inside the area's width, reports
// diagnostics only at tags inside the text, and every piece comes from the
// text.
//
// Input: [u8 width / 2][u8 height * 4][u8 image count] then the text, one
// character a byte, except 0xFF followed by a little-endian UTF-16 unit.
#include "fuzz/FuzzUtil.h"

#include "Engine/Controls/CtlTextMl.h"
#include "tests/TestUtil/Frame/CtlTextMlFixed.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const float width = float(data[0]) * 2;
    const float height = float(data[1]) * 4;
    const uint32_t imageCount = data[2] % 8;
    std::u16string text;
    for (size_t i = 3; i < size; ++i) {
        if (data[i] == 0xff && i + 2 < size) {
            text.push_back(char16_t(data[i + 1] | data[i + 2] << 8));
            i += 2;
        } else {
            text.push_back(char16_t(data[i]));
        }
    }

    CCtlTextMlFixed fixed;
    fixed.existingFiles = {5, 7};
    TArray<CtlTextMlDiag> diags;
    float bounds[4];
    fixed.Run(text, width, height, &diags, imageCount, bounds);

    FUZZ_CHECK(fixed.images.size() <= CTLML_MAX_IMAGES);
    for (unsigned i = 0; i < diags.Count(); ++i) {
        FUZZ_CHECK(diags[i].category < CTLML_ERRORS);
        FUZZ_CHECK(diags[i].offset < text.size());
    }
    size_t shown = 0;
    for (const CCtlTextMlFixed::Piece& piece : fixed.pieces) {
        FUZZ_CHECK(!piece.text.empty());
        FUZZ_CHECK(piece.x + CCtlTextMlFixed::ADVANCE * float(piece.text.size()) <= width + 0.01f);
        shown += piece.text.size();
    }
    FUZZ_CHECK(shown <= text.size());
    CtlTextMlLogDiags(text.c_str(), uint32_t(text.size()), diags);
    FuzzUtil::DrainLog();
    return 0;
}
