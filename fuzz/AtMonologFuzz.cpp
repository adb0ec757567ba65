// libFuzzer target: speech-bubble lines of arbitrary UTF-16 (the input's
// bytes in pairs) through the bubble's link scan and its short-bubble cut.
// Whatever the line, the scan only removes characters (never a closing
// bracket), the text stays terminated at its new length, and a short
// bubble's line is at most 31 characters.
#include "fuzz/FuzzUtil.h"

#include "Vh/Ui/Game/AgentText/AtMonolog.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string line;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const auto ch = char16_t(data[i] | data[i + 1] << 8);
        line.push_back(ch ? ch : u' ');
    }
    const auto closing = [](const std::u16string& text) {
        size_t count = 0;
        for (char16_t ch : text)
            count += ch == u']' ? 1 : 0;
        return count;
    };
    for (const bool shortBubble : {false, true}) {
        std::u16string text = line;
        const auto length = uint32_t(text.size());
        const uint32_t stripped = AtMonologStripCodes(text.data(), length);
        FUZZ_CHECK(stripped <= length);
        FUZZ_CHECK(text[stripped] == 0);
        FUZZ_CHECK(closing(std::u16string(text.c_str())) == closing(line));
        const uint32_t cut = AtMonologCut(text.data(), stripped, shortBubble);
        FUZZ_CHECK(cut <= stripped);
        FUZZ_CHECK(text[cut] == 0);
        FUZZ_CHECK(!shortBubble || cut <= AT_MONOLOG_SHORT_MAX);
    }
    FuzzUtil::DrainLog();
    return 0;
}
