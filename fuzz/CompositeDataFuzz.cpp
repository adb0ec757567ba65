// libFuzzer target: composite data files. A file that parses has every
// cell's ids inside the pool and every lookup answers within the tables; a
// refused one leaves none.
//
// Input: the file's bytes.
#include "fuzz/FuzzUtil.h"

#include "Vh/Composite/Data/CpsData.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return 0;
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> block(data, data + size);
    const uint8_t* bytes = block.empty() ? nullptr : block.data();
    uint32_t count = 0;
    if (CompositeDataParse(bytes, uint32_t(size))) {
        const uint32_t races = CompositeDataGetRaceCount();
        for (uint32_t race = 0; race <= races; ++race)
            for (uint32_t profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession)
                for (uint32_t type = 0; type < COMPOSITE_TYPES; ++type) {
                    const uint16_t* ids = CompositeDataGetIds(type, race, profession, &count);
                    FUZZ_CHECK((ids == nullptr) == (count == 0));
                    for (uint32_t i = 0; i < count; ++i) {
                        const CompositeItem& item = CompositeDataGetItem(ids[i]);
                        FUZZ_CHECK(CompositeItemType(item) < 1024);
                    }
                }
        const CompositeItem* items = CompositeDataGetItems(&count);
        FUZZ_CHECK((items == nullptr) == (count == 0));
        for (uint32_t id = 1; id < count && id < 64; ++id)
            Composite::ValidateComposite(id);
    } else {
        FUZZ_CHECK(CompositeDataGetItems(&count) == nullptr && count == 0);
        FUZZ_CHECK(CompositeDataGetRaceCount() == 0);
    }
    CompositeDataFree();
    FuzzUtil::DrainLog();
    return 0;
}
