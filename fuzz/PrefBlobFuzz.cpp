// Preference blobs from the servers: any bytes are applied or refused whole;
// whatever the preferences hold afterwards makes a blob that reads back
// without refusal and builds the same blob again.
#include "Vh/Pref/PrInt.h"
#include "Vh/Pref/Pref.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t s_now = 0;
constexpr PrefTimerHost s_host = {[] { return s_now; }, [](uint32_t, uint32_t) {}, [](uint32_t) {},
                                  [] { return false; }};

void Start() {
    PrefSetTimerHost(&s_host);
    PrefSetLocalPath(u"/nonexistent/vh-pref-fuzz/Prefs.ini");
    PrefStartup();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!PrefIsInitialized())
        Start();
    if (size < 1 || size > 4096)
        return 0;
    uint32_t location = (data[0] & 1) ? PREF_LOCATION_CHAR : PREF_LOCATION_ACCT;
    const uint8_t* blob = data + 1;
    uint32_t bytes = uint32_t(size - 1);
    if (location == PREF_LOCATION_ACCT)
        PrefSetAccountData(bytes, bytes ? blob : nullptr);
    else
        PrefSetCharacterData(bytes, bytes ? blob : nullptr);

    static PrefBlob first, second;
    PrefDataBuild(location, &first);
    bool accepted = location == PREF_LOCATION_ACCT ? PrefSetAccountData(first.count, first.bytes)
                                                   : PrefSetCharacterData(first.count, first.bytes);
    if (!accepted)
        std::abort();
    PrefDataBuild(location, &second);
    if (first.count != second.count || std::memcmp(first.bytes, second.bytes, first.count) != 0)
        std::abort();
    return 0;
}
