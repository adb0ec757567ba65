// libFuzzer target: a character's summary bytes as the account's character
// list brings them. Any bytes parse or are refused; a refused summary is
// reset to its defaults; what parses encodes into at most the list's 64
// bytes, which parse back, unconverted, to the same summary.
#include "Vh/Ui/Char/UiChSummary.h"
#include "fuzz/FuzzUtil.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    CUiChSummary summary;
    bool converted = true;
    if (!summary.Parse(uint32_t(size), data, &converted)) {
        FUZZ_CHECK(!converted);
        FUZZ_CHECK(summary.appearance == 0 && summary.chapter == 1 && summary.mapId == 0);
        FUZZ_CHECK(summary.locationCode == UI_CH_SUMMARY_NO_LOCATION);
        FUZZ_CHECK(!summary.HasInstanceKey() && summary.ComponentCount() == 0);
        return 0;
    }
    FUZZ_CHECK(summary.ComponentCount() <= UI_CH_SUMMARY_MAX_COMPONENTS);
    TArray<uint8_t> bytes;
    const uint32_t written = summary.Encode(&bytes);
    FUZZ_CHECK(written == bytes.Count() && written <= UI_CH_SUMMARY_MAX_BYTES);
    CUiChSummary again;
    bool againConverted = true;
    FUZZ_CHECK(again.Parse(bytes.Count(), bytes.Ptr(), &againConverted));
    FUZZ_CHECK(!againConverted);
    TArray<uint8_t> twice;
    again.Encode(&twice);
    FUZZ_CHECK(twice.Count() == bytes.Count() &&
               !std::memcmp(twice.Ptr(), bytes.Ptr(), bytes.Count()));
    FUZZ_CHECK(again.GetProfession() == summary.GetProfession());
    return 0;
}
