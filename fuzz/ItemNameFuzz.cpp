// libFuzzer target: the item name builder on any modifier code. Every name
// and description must come out as well-formed coded text, whatever indices
// the words carry; a word out of range is skipped, never read past a table.
//
// Input: [type u8][item flags u32][composition flags u16][value scale u8]
// [quantity u16] then words of five bytes: [selector u8][word u32]. A
// selector below 138 sets the modifier id to 513 + selector, below 0xf0 to
// a condition id (0..20); from 0xf0 on the word stands as it is.
#include "fuzz/FuzzUtil.h"

#include "Vh/Item/ItemName.h"
#include "tests/TestUtil/Coded.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CItemName s_names;  // reused, as the item client does
    FuzzUtil::CInput in(data, size);
    const uint32_t type = in.U8();
    const uint32_t itemFlags = in.U32();
    const uint32_t composeFlags = in.U16();
    const uint32_t valueScale = in.U8() % 21;
    const uint32_t quantity = in.U16();
    std::vector<uint32_t> code;
    while (in.Left() >= 5 && code.size() < 64) {
        const uint8_t selector = in.U8();
        uint32_t word = in.U32();
        if (selector < 138)
            word = (word & ~0x3ff00000u & 0xbfffffffu) | uint32_t(513 + selector) << 20;
        else if (selector < 0xf0)
            word = (word & ~0x3ff00000u & 0xbfffffffu) | uint32_t((selector - 138) % 21) << 20;
        code.push_back(word);
    }
    code.push_back(0xc0000000u);

    TextBuffer base;
    TextEncodeIdBuf(&base, 9000);
    const char16_t *name = nullptr, *single = nullptr, *description = nullptr;
    s_names.Compose(base.Ptr(), quantity, type, valueScale, composeFlags, itemFlags, 1000, 2500,
                    uint32_t(code.size()), code.data(), &name, &single, &description);
    FUZZ_CHECK(name && CodedToText(name) != "?");
    FUZZ_CHECK(single && CodedToText(single) != "?");
    FUZZ_CHECK(!description || CodedToText(description) != "?");
    FuzzUtil::DrainLog();
    return 0;
}
