// libFuzzer target: chat-filter lists of arbitrary bytes (the player's
// "ChatFilter.ini" and the archive's list share the format). Whatever the
// file holds, the lists read from it filter texts exactly as the plain
// search of every entry does: a fixed set of texts, the patterns themselves
// and the input read as text.
#include "fuzz/FuzzUtil.h"

#include "Vh/Chat/ChatFilterList.h"
#include "tests/TestUtil/Chat/ChatFilterReference.h"

#include <string>
#include <vector>

namespace {

void Check(CChatFilterStage& stage, std::u16string text) {
    for (char16_t& ch : text) {
        if (!ch)
            ch = u' ';
    }
    std::u16string expected = text;
    ChatFilterReference::ApplyStage(stage, expected);
    stage.Apply(text.data());
    FUZZ_CHECK(std::u16string(text.c_str()) == expected);
}

void AddPatterns(const CChatFilterList& list, std::vector<std::u16string>* texts) {
    for (unsigned i = 0; i < list.Count() && i < 64; ++i) {
        unsigned length = 0;
        bool wholeWord = false;
        const char16_t* pattern = list.Pattern(i, &length, &wholeWord);
        texts->push_back(u"x " + std::u16string(pattern, length) + u", and " +
                         std::u16string(pattern, length) + u"y");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CChatFilterStage stage;
    const ChatFilterLoadResult result = stage.Load(data, size);
    FUZZ_CHECK(result.text || (!stage.censor.Count() && !stage.suppress.Count()));
    FUZZ_CHECK(stage.censor.Count() + stage.suppress.Count() == result.loaded);

    std::vector<std::u16string> texts = {u"", u"darn it", u"DARN, heck-word.",
                                         u"a--b \u00e4\u00c4 <x>"};
    AddPatterns(stage.censor, &texts);
    AddPatterns(stage.suppress, &texts);
    std::u16string raw;
    for (size_t i = 0; i + 1 < size && raw.size() < 512; i += 2)
        raw += char16_t(data[i] | data[i + 1] << 8);
    texts.push_back(raw);

    for (const std::u16string& text : texts)
        Check(stage, text);
    FuzzUtil::DrainLog();
    return 0;
}
