// libFuzzer target: coded strings as they come from the servers. The check
// never reads past the words it is given and never asserts; a string it
// accepts goes through every pass and the encoder's joins, whose results
// must be well formed again; it is then decoded against a small string
// file and answers exactly once.
//
// Input: [template u8][words, u16 little-endian...]. The first byte picks
// the template the substitution expands.
#include "fuzz/FuzzUtil.h"

#include "Engine/Text/TextParser.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <map>
#include <vector>

namespace {

const char16_t* const TEMPLATES[] = {u"", u"%num1% %str1%!", u"%STR2%%%%num6", u"a%str3%b%num2%c%"};

const char16_t* ResolveEveryOther(uint32_t value, void*) {
    return value % 2 ? TextEncodeFormat(value, {TextStr(7, u"n")}) : nullptr;
}

void CountAnswer(void* param, const char16_t* text) {
    ++*static_cast<unsigned*>(param);
    FUZZ_CHECK(text);
}

// Decodes a whole coded string against one small string file of the
// templates above: the file's strings exist, the others answer the empty
// text; either way the decode answers exactly once. A string whose record is
// empty is not cached, so each nesting level may read the file again at the
// next step.
void DecodeAgainstFiles(const char16_t* coded) {
    CTextFiles files;
    files.SetLanguage(0, 1, 1);
    std::map<unsigned, TextBytes> records;
    for (unsigned i = 0; i < 4; ++i)
        records[i] = TextRecordPlain(TEMPLATES[i]);
    files.Put(1, TextStringFile(records));
    unsigned answers = 0;
    TextDecode(coded, CountAnswer, &answers);
    for (unsigned step = 0; step <= TEXT_MAX_NESTING + 1 && !answers; ++step)
        TextUpdate(0);
    FUZZ_CHECK(answers == 1);
}

bool Ends(const TextBuffer& buffer) {
    const char16_t* term = buffer.Ptr() + buffer.Count();
    return Text::CParser::Validate(buffer.Ptr(), term, false) == term;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    const char16_t* pattern = TEMPLATES[input.U8() % 4];
    std::vector<char16_t> words(input.Left() / 2);
    for (char16_t& word : words)
        word = input.U16();
    words.shrink_to_fit();  // a read past the end meets the sanitizer
    const char16_t* start = words.empty() ? u"" : words.data();
    const char16_t* term = start + words.size();

    const char16_t* end = Text::CParser::Validate(start, term, false);
    FUZZ_CHECK(!end || (end > start && end <= term));
    const bool coded = TextValidateCoded(start, words.size());
    if (coded) {
        // A whole string ends at its first zero word, which must close it.
        size_t length = 0;
        while (start[length])
            ++length;
        FUZZ_CHECK(Text::CParser::Validate(start, start + length + 1, false) == start + length + 1);
    }
    if (end == term) {
        TArray<uint32_t> ids;
        FUZZ_CHECK(Text::CParser::CollectIds(start, term, &ids) == term);
        const uint32_t stringId = ids.Count() ? ids[0] : 0;
        uint64_t key;
        FUZZ_CHECK(Text::CParser::FindKey(start, term, stringId, &key));
        TextBuffer dest;
        TArray<uint32_t> fetchable;
        FUZZ_CHECK(Text::CParser::Substitute(start, term, stringId, pattern, &dest, &fetchable));
        FUZZ_CHECK(Ends(dest));
    }
    if (coded && end == term) {
        FUZZ_CHECK(
            TextValidateCoded(TextResolveParamIds(start, 13, 15, ResolveEveryOther, nullptr)));
        FUZZ_CHECK(TextValidateCoded(TextEncodeFormatCoded(start, {TextNum(1, 2)})));
        FUZZ_CHECK(TextValidateCoded(TextConcat(TextEncodeId(1), start)));
        FUZZ_CHECK(TextValidateCoded(TextAppendId(start, 2)));
        FUZZ_CHECK(TextValidateCoded(TextQuoteLiterals(start)));
        DecodeAgainstFiles(start);
    }
    TextRecycleScratch();
    return 0;
}
