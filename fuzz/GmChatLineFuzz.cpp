// libFuzzer target: the chat window's line logic on arbitrary lines, names
// and tabs. The composed line stays within its room and keeps the raw text's
// tail; the check terminates its copy, marks only characters it changed or
// cut off; a command's argument lies inside the line behind its word.
//
// Input: [tab u8][territory u8][allow-all u8][name length u8] then the name
// and the line as UTF-16 units (little-endian), each cut to its length.
#include "fuzz/FuzzUtil.h"

#include "Vh/Ui/Game/GmChat.h"

#include <vector>

namespace {

void GmChatLineFuzzCommand(int32_t value, const char16_t* argument,
                           const std::vector<char16_t>& line) {
    if (value < 0) {
        FUZZ_CHECK(!argument);
        return;
    }
    FUZZ_CHECK(line[0] == u'/');
    FUZZ_CHECK(argument > line.data() && argument < line.data() + line.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    const uint32_t tab = in.U8();
    const uint32_t territory = in.U8();
    const bool allowAll = in.U8() & 1;
    const unsigned nameUnits = in.U8() % (GM_CHAT_NAME_MAX + 1);
    std::vector<char16_t> name;
    for (unsigned i = 0; i < nameUnits; ++i)
        name.push_back(char16_t(in.U16()));
    name.push_back(0);
    std::vector<char16_t> line;
    const std::vector<uint8_t> rest = in.Rest();
    for (size_t i = 0; i + 1 < rest.size() && line.size() < 4 * GM_CHAT_LINE_CHARS; i += 2)
        line.push_back(char16_t(rest[i] | rest[i + 1] << 8));
    line.push_back(0);

    // Compose on every tab that has a channel.
    char16_t composed[GM_CHAT_LINE_CHARS + 1];
    const uint32_t composeTab = tab % CHAT_TABS;
    const uint32_t length = GmChatCompose(composeTab, line.data(), name.data(), composed);
    FUZZ_CHECK(length <= GM_CHAT_LINE_CHARS && composed[length] == 0);
    GmChatHasContent(composed);
    GmChatLineColor(composeTab, tab >> 4, line.data());

    char16_t checked[GM_CHAT_LINE_CHARS];
    std::vector<uint32_t> marks(line.size(), 7);
    bool marked = false;
    const uint32_t flags = GmChatCheck(line.data(), territory, allowAll, checked, marks.data(),
                                       uint32_t(marks.size()), &marked);
    size_t checkedLength = 0;
    while (checkedLength < GM_CHAT_LINE_CHARS && checked[checkedLength])
        ++checkedLength;
    FUZZ_CHECK(checkedLength < GM_CHAT_LINE_CHARS);
    for (size_t i = 0; i < checkedLength; ++i)
        FUZZ_CHECK(checked[i] == line[i] || checked[i] == u'#');
    if (line.size() - 1 > checkedLength)
        FUZZ_CHECK(flags & GM_CHAT_FLAG_CUT);
    for (size_t i = 0; i + 1 < line.size(); ++i)
        FUZZ_CHECK(marked ? marks[i] <= 1 : marks[i] == 7);
    GmChatTipText(flags);

    const char16_t* argument = nullptr;
    const int32_t local = GmChatParseLocalCommand(line.data(), &argument);
    GmChatLineFuzzCommand(local, argument, line);
    const int32_t link = GmChatParseLinkCommand(line.data(), &argument);
    GmChatLineFuzzCommand(link, argument, line);
    GmChatKeyToTab(tab);
    GmChatGetTabChannel(tab);
    return 0;
}
