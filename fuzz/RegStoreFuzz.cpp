// The registry's store files: parse anything; what parses formats to text
// that parses again to the same text.
#include "Base/Os/Registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OsRegStore* store = OsRegStoreCreate();
    if (OsRegStoreParse(store, data, size)) {
        TArray<char> text;
        OsRegStoreFormat(store, &text);
        OsRegStore* again = OsRegStoreCreate();
        if (!OsRegStoreParse(again, reinterpret_cast<const uint8_t*>(text.Ptr()), text.Count()))
            std::abort();
        TArray<char> text2;
        OsRegStoreFormat(again, &text2);
        if (text2.Count() != text.Count() ||
            std::memcmp(text.Ptr(), text2.Ptr(), text.Count()) != 0)
            std::abort();
        OsRegStoreFree(again);
    }
    OsRegStoreFree(store);
    return 0;
}
