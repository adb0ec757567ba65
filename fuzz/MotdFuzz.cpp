// libFuzzer target: the message-of-the-day file as the file servers send it,
// through the profile reader and the panel's filters, seasonal rows and
// weekly rotations, without frames.
//
// Input: [language u8][territory u8][seconds since 2001 u32][minutes u32]
// then the file's bytes. Checks: at most 64 of the file's announcements,
// each text within 4096 units and terminated inside the pool; at most the
// 14 seasonal rows and the two rotations besides; every text id one of the
// tables'.
#include "Vh/Ui/Account/ActMotd.h"
#include "fuzz/FuzzUtil.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The length of the pool's text at offset, or -1 when it runs off the pool.
long MotdFuzzLength(const ActMotdList& list, uint32_t offset) {
    for (uint32_t i = offset; i < list.pool.Count(); ++i)
        if (!list.pool[i])
            return long(i - offset);
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256 * 1024)
        return 0;
    FuzzUtil::CInput in(data, size);
    const uint32_t language = in.U8() % 16;
    const int32_t territory = int32_t(in.U8() % 20) - 1;
    const uint32_t seconds = in.U32();
    const uint32_t minutes = in.U32();
    const std::vector<uint8_t> file = in.Rest();

    HProfile profile = ProfileCreate();
    ProfileAddData(profile, file.data(), file.size());
    ActMotdList list;
    ActMotdCollect(ProfileReadFailed(profile) ? nullptr : profile,
                   {ActMotdClientMask(language, territory), seconds, minutes}, &list);
    ProfileClose(profile);

    unsigned literal = 0;
    unsigned other = 0;
    for (unsigned i = 0; i < list.entries.Count(); ++i) {
        const ActMotdEntry& e = list.entries[i];
        FUZZ_CHECK((e.headerId == ACT_MOTD_TEXT_LITERAL) == (e.bodyId == ACT_MOTD_TEXT_LITERAL));
        if (e.headerId == ACT_MOTD_TEXT_LITERAL) {
            FUZZ_CHECK(other == 0);  // the file's announcements come first
            ++literal;
            const long header = MotdFuzzLength(list, e.header);
            const long body = MotdFuzzLength(list, e.body);
            FUZZ_CHECK(header >= 0 && header <= long(ACT_MOTD_MAX_TEXT));
            FUZZ_CHECK(body >= 0 && body <= long(ACT_MOTD_MAX_TEXT));
        } else {
            ++other;
            FUZZ_CHECK(e.headerId >= 79553 && e.headerId <= 100086);
            FUZZ_CHECK(e.bodyId >= 79553 && e.bodyId <= 100086);
        }
    }
    FUZZ_CHECK(literal <= ACT_MOTD_MAX_ANNOUNCEMENTS);
    FUZZ_CHECK(other <= ACT_MOTD_SEASONAL_ROWS + 2);
    FuzzUtil::DrainLog();
    return 0;
}
