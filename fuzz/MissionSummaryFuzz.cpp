// libFuzzer target: the character summary record as the character list and
// the summary transaction hand it over. Any bytes read as a summary or are
// refused; a refused record leaves the summary as it was; what reads writes
// a version 8 record of its own size that reads back to the same summary,
// and a version 8 record that reads is written back byte for byte but the
// reserved bits and bytes.
#include "Vh/Mission/Cli/MissionSummary.h"
#include "fuzz/FuzzUtil.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    uint32_t summary[MISSION_SUMMARY_WORDS];
    memset(summary, 0xa5, sizeof(summary));
    uint32_t fromV3 = 9;
    if (!MissionCliSummaryRead(uint32_t(size), data, summary, &fromV3)) {
        for (uint32_t word : summary)
            FUZZ_CHECK(word == 0xa5a5a5a5u);
        FUZZ_CHECK(fromV3 == 0);
        return 0;
    }
    const uint32_t version = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    FUZZ_CHECK(version >= 3 && version <= MISSION_SUMMARY_VERSION);
    FUZZ_CHECK(fromV3 == (version == 3 ? 1u : 0u));
    const uint32_t count = summary[6];
    FUZZ_CHECK(count <= MISSION_SUMMARY_MAX_ITEMS);
    for (uint32_t i = count; i < MISSION_SUMMARY_MAX_ITEMS; ++i)
        FUZZ_CHECK(!summary[7 + i] && !summary[12 + i] && !summary[17 + i]);

    TArray<uint8_t> out;
    MissionCliSummaryWrite(summary, &out);
    FUZZ_CHECK(out.Count() == 37 + 5 * count);
    uint32_t again[MISSION_SUMMARY_WORDS];
    FUZZ_CHECK(MissionCliSummaryRead(out.Count(), out.Ptr(), again, nullptr));
    FUZZ_CHECK(!memcmp(again, summary, sizeof(summary)));
    if (version == MISSION_SUMMARY_VERSION) {
        for (uint32_t i = 0; i < out.Count(); ++i) {
            uint8_t expected = data[i];
            if (i == 30)
                expected &= 0x03;  // flag bits 18-23 are reserved
            else if (i == 31 || (i >= 33 && i < 37))
                expected = 0;
            FUZZ_CHECK(out[i] == expected);
        }
    }
    return 0;
}
