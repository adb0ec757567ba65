// libFuzzer target: texts (chat, names, decoded server strings) laid out
// into frame lines with the fixed-advance test font. Whatever the text and
// rectangle, the layout must take no more lines than the rectangle allows,
// every line must make progress or be the empty line before a word that
// moves on, and the lines together must consume exactly the characters it
// reports.
//
// Input: [u8 layout flags][u8 width / 2][u8 height / 2][u8 cursor x][UTF-16 text].
#include "fuzz/FuzzUtil.h"

#include "Engine/Frame/FrameText.h"
#include "tests/TestUtil/Frame/FrameTestFont.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    static CFrameTestFont* s_font = [] {
        auto* font = new CFrameTestFont;
        static const FrameFontRecord record{0, 0, 0, 0, {8, 16}, 0, nullptr, nullptr, 0};
        static const FrameTextTables tables{&record, 1, nullptr, 0};
        FrameSetTextTables(&tables);
        return font;
    }();
    s_font->built.clear();
    const uint32_t layoutFlags = data[0] & 0x1f;
    const float rect[4] = {0, 0, float(data[1]) * 2, float(data[2]) * 2};
    float cursor[2] = {float(data[3] & 0x7f), 0};
    const bool withCursor = data[3] & 0x80;
    std::vector<char16_t> text((size - 4) / 2 + 1, 0);
    for (size_t i = 0; i + 1 < text.size(); ++i)
        text[i] = char16_t(data[4 + 2 * i] | data[5 + 2 * i] << 8);
    const auto length = uint32_t(text.size() - 1);

    std::vector<FrameTextLine> lines;
    uint32_t chars = 0;
    float bounds[4];
    FrameTextParams params{FRAME_TEXT_WANT_BOUNDS | FRAME_TEXT_WANT_CHARS | FRAME_TEXT_WANT_LINES |
                               (withCursor ? FRAME_TEXT_HAS_CURSOR : 0),
                           bounds, &chars, &lines, cursor};
    std::vector<HGrModel> models;
    FrameTextLayout(0, text.data(), length, rect, layoutFlags, 0, 0, 0, &params, &models);

    FUZZ_CHECK(chars <= length);
    const uint32_t limit = layoutFlags & FRAME_TEXT_SINGLE_LINE
                               ? 1
                               : std::max<uint32_t>(1, uint32_t((rect[3] + 2) / 18));
    FUZZ_CHECK(lines.size() <= limit);
    uint32_t consumed = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const FrameTextLine& line = lines[i];
        FUZZ_CHECK(line.first == text.data() + consumed);
        FUZZ_CHECK(line.visible <= line.consumed);
        // Only the first line may take nothing (a word moving past a cursor,
        // or nothing fitting a single line).
        FUZZ_CHECK(line.consumed > 0 || i == 0);
        consumed += line.consumed;
    }
    FUZZ_CHECK(consumed == chars);
    FUZZ_CHECK(s_font->built.size() <= lines.size());
    return 0;
}
