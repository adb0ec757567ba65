// The decode entry point: the installed decoder gets well-formed coded text;
// without one, or for broken text, the caller hears of the failure at once.
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::u16string> s_results;

void Collect(void* param, const char16_t* text) {
    EXPECT_EQ(param, &s_results);
    s_results.push_back(text ? text : u"(null)");
}

TEST(TextDecode, ReachesTheInstalledDecoderOrFailsAtOnce) {
    s_results.clear();
    const char16_t broken[] = {TEXT_CONCAT_CODED, 0};
    TextDecode(TextEncodeId(5), Collect, &s_results);
    TextDecode(broken, Collect, &s_results);

    TextDecoder decoder{
        nullptr, [](void*, const char16_t* coded, TextDecodeResultProc result, void* param) {
            result(param, coded == std::u16string(TextEncodeId(5)) ? u"five" : u"?");
        }};
    TextSetDecoder(&decoder);
    TextDecode(TextEncodeId(5), Collect, &s_results);
    TextDecode(broken, Collect, &s_results);
    TextSetDecoder(nullptr);
    EXPECT_EQ(s_results, (std::vector<std::u16string>{u"(null)", u"(null)", u"five", u"(null)"}));
    TextRecycleScratch();
}

}  // namespace
