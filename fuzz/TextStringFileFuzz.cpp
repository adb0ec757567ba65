// libFuzzer target: string files as the archive hands them to the string
// cache. Whatever the records hold, the reader never reads past the file
// and never asserts, and every decode that needs one of its strings answers
// exactly once, with text free of control characters and within the cap.
//
// Input: [key u8][file bytes...]: the file is language 0's first string
// file; the key byte, when not zero, picks the key of a segment of string 1.
#include "fuzz/FuzzUtil.h"

#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <string>
#include <vector>

namespace {

struct Answers {
    unsigned count = 0;
};

void Check(void* param, const char16_t* text) {
    ++static_cast<Answers*>(param)->count;
    FUZZ_CHECK(text);
    size_t length = 0;
    for (; text[length]; ++length)
        FUZZ_CHECK(text[length] >= 32 || text[length] == u'\n');
    FUZZ_CHECK(length <= TEXT_DECODED_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    const uint8_t key = input.U8();
    TextBytes file(input.Left());
    for (uint8_t& byte : file)
        byte = input.U8();
    {
        CTextFiles files;
        files.SetLanguage(0, 1, 1);
        files.Put(1, std::move(file));
        Answers answers;
        unsigned decodes = 0;
        for (uint32_t id = 0; id < 8; ++id, ++decodes)
            TextDecode(TextEncodeId(id), Check, &answers);
        TextDecode(TextEncodeFormat(2, {TextCoded(10, TextEncodeId(3)), TextStr(7, u"x")}), Check,
                   &answers);
        ++decodes;
        if (key) {
            const std::u16string keyed = CCodedBuilder().Id(1).Key(0x10000 + key * 977u).Final();
            TextDecode(keyed.c_str(), Check, &answers);
            ++decodes;
        }
        // The file is there at once: every decode has answered.
        TextUpdate(0);
        FUZZ_CHECK(answers.count == decodes);
    }
    TextRecycleScratch();
    return 0;
}
