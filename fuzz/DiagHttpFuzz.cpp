// libFuzzer target: the network diagnostic's reading of the external-address
// service's answer. The body it finds lies inside the answer, starts right
// after an opening tag and ends right before a closing one.
#include "fuzz/FuzzUtil.h"

#include "Base/Rtl/Str.h"
#include "Net/DiagLib/Diag.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    std::vector<char> answer(data, data + size);  // exactly the bytes: no terminator to lean on
    uint32_t begin = 0, length = 0;
    if (DiagHttpBody(answer.data(), uint32_t(answer.size()), &begin, &length)) {
        if (begin < 6 || uint64_t(begin) + length + 7 > size)
            FuzzUtil::Fail("the body lies outside the answer");
        if (StrCmpI(answer.data() + begin - 6, "<body>", 6) ||
            StrCmpI(answer.data() + begin + length, "</body>", 7))
            FuzzUtil::Fail("the body is not between the tags");
    }
    FuzzUtil::DrainLog();
    return 0;
}
