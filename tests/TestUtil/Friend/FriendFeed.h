// The friend list (Vh/Friend) for the windows' tests: its requests to the
// network client kept as text lines, and its notices (update results,
// status, missions, lookups) fed as the event system hands them over. Construct and
// use it on the thread that runs the friend list (the game thread in the
// frame harness); the table is fresh on both ends.
#pragma once

#include "Vh/Friend/Friend.h"
#include "Vh/Net/Cli/GcApi.h"
#include "tests/TestUtil/Event/NoticePoster.h"
#include "tests/TestUtil/Narrow.h"

#include <cstring>
#include <string>
#include <vector>

class CFriendFeed {
public:
    CFriendFeed() {
        Requests().clear();
        FriendSetNet(&s_net);
        FriendReset();
    }
    ~CFriendFeed() {
        FriendReset();
        FriendSetNet(nullptr);
    }
    CFriendFeed(const CFriendFeed&) = delete;
    CFriendFeed& operator=(const CFriendFeed&) = delete;

    // The requests since the last call: "byName CHAR NAME CODE",
    // "byGuid G NAME CODE", "lookup G NAME", "status S" (G the identifier's
    // first byte).
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(Requests());
        return out;
    }
    // The server's update result: state 1 or 2 adds or moves, 0 removes.
    void Update(uint32_t error, uint32_t state, uint8_t guid, const std::u16string& character,
                const std::u16string& name) {
        GcFriendUpdateResult n{};
        n.error = error;
        n.state = state;
        std::memset(n.key, guid, sizeof(n.key));
        Put(n.name1, character);
        Put(n.name2, name);
        NoticePost(FriendOnNotice, GC_NET_FRIEND_UPDATE, n);
    }
    void Status(uint8_t guid, const std::u16string& name, const std::u16string& character,
                uint32_t status) {
        GcFriendNotice n{};
        std::memset(n.key, guid, sizeof(n.key));
        Put(n.name1, name);
        Put(n.name2, character);
        n.value = status;
        NoticePost(FriendOnNotice, GC_NET_FRIEND_NOTICE, n);
    }
    // The mission a friend plays now (0: none).
    void Mission(const std::u16string& name, uint32_t mission) {
        GcPlayerNotice n{};
        Put(n.name, name);
        n.a = mission;
        NoticePost(FriendOnNotice, GC_NET_PLAYER_NOTICE, n);
    }
    void Lookup(uint32_t error, uint8_t guid, const std::u16string& name) {
        GcFriendLookupResult n{};
        n.error = error;
        std::memset(n.key, guid, sizeof(n.key));
        Put(n.name, name);
        NoticePost(FriendOnNotice, GC_NET_FRIEND_LOOKUP, n);
    }

private:
    static std::vector<std::string>& Requests() {
        static std::vector<std::string> requests;
        return requests;
    }
    template <size_t N>
    static void Put(char16_t (&dest)[N], const std::u16string& text) {
        const size_t n = text.size() < N ? text.size() : N - 1;
        std::memcpy(dest, text.data(), 2 * n);
    }
    static inline const FriendNet s_net = {
        [](const char16_t* character, const char16_t* name, uint32_t code) {
            Requests().push_back("byName " + Narrow(character) + " " + Narrow(name) + " " +
                                 std::to_string(code));
        },
        [](const uint8_t guid[16], const char16_t* name, uint32_t code) {
            Requests().push_back("byGuid " + std::to_string(guid[0]) + " " + Narrow(name) + " " +
                                 std::to_string(code));
        },
        [](const uint8_t guid[16], const char16_t* name) {
            Requests().push_back("lookup " + std::to_string(guid[0]) + " " + Narrow(name));
        },
        [](uint32_t status) { Requests().push_back("status " + std::to_string(status)); },
    };
};
