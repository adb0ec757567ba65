// libFuzzer target: the natural order of names (names come from servers and
// players). Whatever the three names, every compare ends, a name equals
// itself, each pair answers oppositely both ways and an ordered triple is
// transitive.
//
// Input: [length of the first name u8][length of the second u8] then the
// names' UTF-16 units (little-endian), the third taking the rest.
#include "fuzz/FuzzUtil.h"

#include "Base/Rtl/Str.h"

#include <string>
#include <vector>

namespace {

std::u16string StrCmpNaturalFuzzName(FuzzUtil::CInput* in, size_t units) {
    std::u16string name;
    for (const std::vector<uint8_t> bytes = in->Block(units * 2);
         name.size() * 2 + 1 < bytes.size();)
        name.push_back(char16_t(bytes[name.size() * 2] | bytes[name.size() * 2 + 1] << 8));
    // A unit 0 ends the name where it stands.
    return name.substr(0, name.find(u'\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    const size_t first = in.U8(), second = in.U8();
    const std::u16string a = StrCmpNaturalFuzzName(&in, first);
    const std::u16string b = StrCmpNaturalFuzzName(&in, second);
    const std::u16string c = StrCmpNaturalFuzzName(&in, size);
    const std::u16string* names[3] = {&a, &b, &c};
    int order[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            order[i][j] = StrCmpNatural(names[i]->c_str(), names[j]->c_str());
    for (int i = 0; i < 3; ++i) {
        FUZZ_CHECK(order[i][i] == 0);
        for (int j = 0; j < 3; ++j) {
            FUZZ_CHECK(order[i][j] == -order[j][i]);
            for (int k = 0; k < 3; ++k) {
                if (order[i][j] > 0 || order[j][k] > 0)
                    continue;
                if (order[i][j] < 0 || order[j][k] < 0) {
                    FUZZ_CHECK(order[i][k] < 0);
                } else {
                    FUZZ_CHECK(order[i][k] == 0);
                }
            }
        }
    }
    return 0;
}
