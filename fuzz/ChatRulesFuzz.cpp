// libFuzzer target: the rules for what players type, and the chat word
// filter on a word table as stored. Whatever the text, every checker
// terminates its copy inside the destination and changes characters only to
// '#'; a stored table is used only when its check accepts it, and filtering
// keeps the text's length and changes characters only to '-'.
//
// Input: [destination size u8][mode u8][territory u8][filter level u8]
// [root count u16][node count u8] then node count nodes of 10 bytes as
// stored, then the text as UTF-16 units (little-endian).
#include "fuzz/FuzzUtil.h"

#include "Net/GameLib/NameRules.h"
#include "Vh/Const/ConstFilterChat.h"

#include <cstring>
#include <vector>

namespace {

// The copy holds the source's characters or '#' up to its terminator, which
// lies inside the destination.
void CheckCopy(const std::vector<char16_t>& dst, const std::vector<char16_t>& src) {
    size_t i = 0;
    for (; i < dst.size() && dst[i]; ++i)
        FUZZ_CHECK(i < src.size() && (dst[i] == src[i] || dst[i] == u'#'));
    FUZZ_CHECK(i < dst.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    const unsigned dstChars = 2 + in.U8() % 62;
    const unsigned mode = in.U8() % NAME_MODES;
    const unsigned territory = in.U8();
    const unsigned level = in.U8() % 5;
    const uint16_t rootCount = in.U16();
    const unsigned nodeCount = in.U8();
    const std::vector<uint8_t> nodeBytes = in.Block(nodeCount * sizeof(ConstFilterNode));
    const std::vector<uint8_t> textBytes = in.Rest();
    std::vector<char16_t> src(textBytes.size() / 2 + 1, 0);
    if (textBytes.size() >= 2)
        std::memcpy(src.data(), textBytes.data(), textBytes.size() / 2 * 2);

    std::vector<char16_t> dst(dstChars);
    uint32_t failed = 0;
    unsigned vacant = 0;
    ValidateName(dst.data(), src.data(), dstChars, mode, &failed, &vacant);
    CheckCopy(dst, src);
    ValidateLongName(dst.data(), src.data(), dstChars, mode, &failed, &vacant);
    CheckCopy(dst, src);
    ValidateTag(dst.data(), src.data(), dstChars, mode, &failed, &vacant);
    CheckCopy(dst, src);
    ValidateEmail(dst.data(), src.data(), dstChars, territory & 7);
    CheckCopy(dst, src);
    ValidateChatText(dst.data(), src.data(), dstChars, territory, territory & 0x80, &failed);
    CheckCopy(dst, src);
    std::vector<char16_t> name = src;
    NameNormalize(name.data());

    std::vector<ConstFilterNode> nodes(nodeBytes.size() / sizeof(ConstFilterNode));
    if (!nodes.empty())
        std::memcpy(nodes.data(), nodeBytes.data(), nodes.size() * sizeof(ConstFilterNode));
    const ConstFilterTable table{nodes.data(), uint32_t(nodes.size()), rootCount};
    if (ConstFilterCheckTable(table)) {
        std::vector<char16_t> text = src;
        ConstFilterApply(table, text.data(), level);
        for (size_t i = 0; i < src.size(); ++i)
            FUZZ_CHECK(text[i] == src[i] || (text[i] == u'-' && src[i]));
    }
    std::vector<char16_t> builtIn = src;
    ConstFilterChatApply(builtIn.data(), level);
    FUZZ_CHECK(builtIn.back() == 0);
    FuzzUtil::DrainLog();
    return 0;
}
