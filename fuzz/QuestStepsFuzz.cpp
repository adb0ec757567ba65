// libFuzzer target: the quest step reader on any UTF-16 text. Every step
// lies inside the text, is at least one character long, and the steps with
// the tags between them cover the text in order.
//
// Input: the text's characters, two bytes each (an odd last byte dropped),
// terminated by the target.
#include "fuzz/FuzzUtil.h"

#include "Vh/Ui/Game/Quest/QuestSteps.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> text(size / 2 + 1, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2)
        text[i / 2] = char16_t(data[i] | (data[i + 1] << 8));
    const char16_t* begin = text.data();
    const char16_t* end = begin;
    while (*end)
        ++end;
    CQuestStepReader reader(begin);
    QuestStep step{};
    const char16_t* last = begin;
    while (reader.Next(&step)) {
        FUZZ_CHECK(step.length > 0);
        FUZZ_CHECK(step.text >= last && step.text + step.length <= end);
        last = step.text + step.length;
    }
    return 0;
}
