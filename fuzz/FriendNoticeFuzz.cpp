// libFuzzer target: the friend list's notices (posted events 38, 39, 40 and
// 44, of any length) mixed with the interface's local requests. After every
// step: the category counters equal the records, names are terminated in
// their buffers, a lookup by a record's friend name or character name finds
// a record of that name (names need not be unique), a non-zero identifier
// finds a record with it, and ids are unique and in their slots.
//
// Input: steps of [op u8][...]: op % 6 is 0-3 a notice (38, 39, 40, 44):
// [length u8][payload bytes...] where a payload shorter than the notice is
// padded with zeros after the length; 4 adds a local friend [name u8]
// [category u8]; 5 changes or removes a record [id u8][category u8].
// Names are short strings over a four-letter alphabet, so they meet.
#include "fuzz/FuzzUtil.h"

#include "Engine/Event/Event.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Net/Cli/GcApi.h"

#include <cstring>
#include <vector>

namespace {

constexpr FriendNet s_quietNet = {
    [](const char16_t*, const char16_t*, uint32_t) {},
    [](const uint8_t*, const char16_t*, uint32_t) {},
    [](const uint8_t*, const char16_t*) {},
    [](uint32_t) {},
};

const uint32_t s_kinds[4] = {GC_NET_FRIEND_UPDATE, GC_NET_FRIEND_LOOKUP, GC_NET_PLAYER_NOTICE,
                             GC_NET_FRIEND_NOTICE};
const uint32_t s_sizes[4] = {sizeof(GcFriendUpdateResult), sizeof(GcFriendLookupResult),
                             sizeof(GcPlayerNotice), sizeof(GcFriendNotice)};

// A name of up to three letters from the input's byte.
void Name(uint8_t b, char16_t* out) {
    const unsigned length = b % 4;
    for (unsigned k = 0; k < length; ++k)
        out[k] = char16_t(u'a' + (b >> (2 + 2 * k)) % 4);
    out[length] = 0;
}

void Notice(FuzzUtil::CInput& in, unsigned which) {
    const uint32_t length = in.U8() % (s_sizes[which] + 8);
    std::vector<uint8_t> payload(sizeof(EventPostHdr) + s_sizes[which] + 8, 0);
    const EventPostHdr hdr{s_kinds[which], 0, nullptr, length, 0};
    memcpy(payload.data(), &hdr, sizeof(hdr));
    uint8_t* data = payload.data() + sizeof(hdr);
    // Small field values: names from a byte each, identifiers from one seed.
    switch (s_kinds[which]) {
        case GC_NET_FRIEND_UPDATE: {
            GcFriendUpdateResult n{};
            n.error = in.U8() % 3 == 0 ? in.U8() : 0;
            n.state = in.U8() % 6;
            memset(n.key, in.U8() % 3, 16);
            Name(in.U8(), n.name1);
            Name(in.U8(), n.name2);
            memcpy(data, &n, sizeof(n));
            break;
        }
        case GC_NET_FRIEND_LOOKUP: {
            GcFriendLookupResult n{};
            n.error = in.U8() % 4 == 0;
            memset(n.key, in.U8() % 3, 16);
            Name(in.U8(), n.name);
            memcpy(data, &n, sizeof(n));
            break;
        }
        case GC_NET_PLAYER_NOTICE: {
            GcPlayerNotice n{};
            Name(in.U8(), n.name);
            n.a = in.U8();
            memcpy(data, &n, sizeof(n));
            break;
        }
        default: {
            GcFriendNotice n{};
            memset(n.key, in.U8() % 3, 16);
            Name(in.U8(), n.name1);
            Name(in.U8(), n.name2);
            n.value = in.U8() % 6;
            memcpy(data, &n, sizeof(n));
            break;
        }
    }
    uint32_t stop = 0;
    const EventInfo info{0, EVENT_POST, uint32_t(payload.size()), &stop, nullptr};
    FriendOnNotice(&info, payload.data());
}

bool Terminated(const char16_t (&name)[FRIEND_NAME_CHARS]) {
    for (char16_t c : name)
        if (!c)
            return true;
    return false;
}

// Names as texts: what follows a terminator in its buffer is no part of it.
bool SameName(const char16_t (&a)[FRIEND_NAME_CHARS], const char16_t (&b)[FRIEND_NAME_CHARS]) {
    for (unsigned k = 0; k < FRIEND_NAME_CHARS; ++k) {
        if (a[k] != b[k])
            return false;
        if (!a[k])
            return true;
    }
    return true;
}

void CheckInvariants() {
    uint32_t counts[FRIEND_CATEGORIES] = {};
    uint32_t cursor = 0;
    uint32_t lastId = 0;
    while (const FriendRecord* record = FriendEnum(&cursor)) {
        FUZZ_CHECK(record->friendId > lastId && record->friendId == cursor - 1);
        lastId = record->friendId;
        FUZZ_CHECK(record->category < FRIEND_CATEGORIES && record->status <= FRIEND_STATUS_UNKNOWN);
        ++counts[record->category];
        FUZZ_CHECK(FriendGet(record->friendId) == record);
        FUZZ_CHECK(record->friendName[0] && Terminated(record->friendName) &&
                   Terminated(record->characterName));
        // Names need not be unique: a lookup finds a record of the same name.
        const FriendRecord* byName = FriendFindByName(record->friendName);
        FUZZ_CHECK(byName && SameName(byName->friendName, record->friendName));
        const FriendRecord* byCharacter = FriendFindByCharacter(record->characterName);
        FUZZ_CHECK(byCharacter && SameName(byCharacter->characterName, record->characterName));
        const FriendRecord* byGuid = FriendFindByGuid(record->userGuid);
        bool zero = true;
        for (uint8_t b : record->userGuid)
            zero = zero && !b;
        FUZZ_CHECK(zero ? !byGuid : byGuid && !memcmp(byGuid->userGuid, record->userGuid, 16));
    }
    for (uint32_t category = 0; category < FRIEND_CATEGORIES; ++category)
        FUZZ_CHECK(FriendGetCategoryCount(category) == counts[category]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FriendSetNet(&s_quietNet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    for (int steps = 0; in.Left() && steps < 1024; ++steps) {
        const unsigned op = in.U8() % 6;
        if (op < 4) {
            Notice(in, op);
        } else if (op == 4) {
            char16_t name[4];
            Name(in.U8(), name);
            const uint32_t category = FRIEND_CATEGORY_LOCAL1 + in.U8() % 2;
            if (name[0])
                FriendAdd(name, name, category);
        } else {
            const uint32_t id = in.U8() % 16;
            const uint32_t category = in.U8() % 6;
            uint32_t cursor = id;
            if (FriendEnum(&cursor) && cursor - 1 == id) {
                if (category == 5)
                    FriendRemove(id);
                else
                    FriendSetCategory(id, category);
            }
        }
        CheckInvariants();
    }
    FriendReset();
    FuzzUtil::DrainLog();
    return 0;
}
