// The chat edit line's completion set, in one run.
//
// - Rebuild: the set of 8 whisper names, 200 online friends and 500 guild
//   members (19-character names), built as coded strings and compared with
//   the previous set. Target: at most 200 us.
// - Burst: a login burst of 200 friend status notices handed to the friend
//   list's and the edit line's handlers, as the event system does, then the
//   one deferred rebuild (the statuses alternate between rounds, so every
//   round's set changes and is broadcast). Target: at most 10 ms.
// - Peers in the same run: the same 708 names appended with a 4-word head
//   and a terminator into one std::u16string (the bare copy a rebuild cannot
//   beat), and the 200 notices through the friend list's handler alone (the
//   burst's cost without the edit line).
#include "Vh/Chat/ChatEdit.h"

#include "Engine/Event/Event.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Net/Cli/GcApi.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t FRIENDS = 200;
constexpr uint32_t MEMBERS = 500;
constexpr uint32_t WHISPERS = 8;

std::u16string Name(const char16_t* prefix, uint32_t i, size_t chars) {
    std::u16string name(prefix);
    for (uint32_t v = i + 1; v; v /= 26)
        name.push_back(char16_t(u'a' + v % 26));
    name.resize(chars, u'x');
    return name;
}

// A received guild member record (message 295): the id, the name, display
// name, other name and text in their full slots, then five words.
std::vector<uint8_t> MemberRecord(const std::u16string& name, uint32_t valueB) {
    constexpr size_t SLOTS[] = {20, 20, 20, 64};
    std::vector<uint8_t> record(4 + 2 * (20 + 20 + 20 + 64) + 5 * 4, 0);
    size_t at = 0;
    auto u32 = [&](uint32_t v) {
        memcpy(record.data() + at, &v, 4);
        at += 4;
    };
    u32(295);
    const std::u16string texts[] = {name, u"", u"other", u"a member's text"};
    for (size_t i = 0; i < 4; ++i) {
        memcpy(record.data() + at, texts[i].data(), 2 * texts[i].size());
        at += 2 * SLOTS[i];
    }
    for (uint32_t v : {0u, 1u, 2u, valueB, 3u})
        u32(v);
    return record;
}

// Posts as the event system hands them to EVENT_POST handlers.
struct Notice {
    std::vector<uint64_t> words;
    const void* Payload() const {
        return words.data();
    }
};
Notice StatusNotice(const std::u16string& name, uint32_t status) {
    GcFriendNotice n{};
    memcpy(n.name1, name.data(), 2 * name.size());
    memcpy(n.name2, name.data(), 2 * name.size());
    n.value = status;
    EventPostHdr hdr{};
    hdr.code = GC_NET_FRIEND_NOTICE;
    hdr.bytes = sizeof(n);
    Notice notice;
    notice.words.resize((sizeof(hdr) + sizeof(n) + 7) / 8);
    memcpy(notice.words.data(), &hdr, sizeof(hdr));
    memcpy(reinterpret_cast<uint8_t*>(notice.words.data()) + sizeof(hdr), &n, sizeof(n));
    return notice;
}

struct World {
    std::vector<std::u16string> names;  // every name of the set, in its order
    std::vector<Notice> bursts[2];      // all online; every other friend offline

    World() {
        ChatEditEnable();
        for (uint32_t i = 0; i < WHISPERS; ++i) {
            names.push_back(Name(u"Whisper", i, 19));
            ChatEditAddWhisperName(names.back().c_str());
        }
        for (uint32_t i = 0; i < FRIENDS; ++i) {
            names.push_back(Name(u"Friend", i, 19));
            FriendAdd(names.back().c_str(), names.back().c_str(), FRIEND_CATEGORY_LOCAL1);
            bursts[0].push_back(StatusNotice(names.back(), 2));
            bursts[1].push_back(StatusNotice(names.back(), i % 2 ? 2 : 0));
        }
        for (uint32_t i = 0; i < MEMBERS; ++i) {
            names.push_back(Name(u"Member", i, 19));
            GuildCliRecv(MemberRecord(names.back(), 1).data(), nullptr);
        }
    }
};

// The deferred rebuild, run when the benchmark turns the loop.
void (*s_due)();
void Defer(void (*run)()) {
    s_due = run;
}

World& TheWorld() {
    static World world;
    return world;
}

const EventInfo s_postInfo{0, EVENT_POST, 0, nullptr, nullptr};

void BM_CompletionRebuild(benchmark::State& state) {
    TheWorld();
    TArray<char16_t> set;
    for (auto _ : state) {
        ChatEditRebuild();
        benchmark::ClobberMemory();
    }
    ChatEditGetCompletionSet(&set);
    state.counters["words"] = double(set.Count());
}
BENCHMARK(BM_CompletionRebuild)->Unit(benchmark::kMicrosecond);

void BM_PeerNameCopy(benchmark::State& state) {
    const World& world = TheWorld();
    std::u16string set;
    for (auto _ : state) {
        set.clear();
        for (const std::u16string& name : world.names) {
            set.append(u"\x0108\x0107", 2);
            set.append(name);
            set.append(u"\x0001\x0000", 2);
        }
        benchmark::DoNotOptimize(set.data());
    }
    state.counters["words"] = double(set.size());
}
BENCHMARK(BM_PeerNameCopy)->Unit(benchmark::kMicrosecond);

void BM_FriendBurst(benchmark::State& state) {
    const World& world = TheWorld();
    ChatEditSetDeferProc(Defer);
    unsigned round = 0;
    unsigned rebuilds = 0;
    for (auto _ : state) {
        for (const Notice& notice : world.bursts[round++ % 2]) {
            FriendOnNotice(&s_postInfo, notice.Payload());
            ChatEditOnNotice(&s_postInfo, notice.Payload());
        }
        if (void (*run)() = s_due) {
            s_due = nullptr;
            run();
            ++rebuilds;
        }
    }
    ChatEditSetDeferProc(nullptr);
    state.counters["rebuilds/round"] = double(rebuilds) / double(round ? round : 1);
}
BENCHMARK(BM_FriendBurst)->Unit(benchmark::kMicrosecond);

void BM_PeerFriendBurstAlone(benchmark::State& state) {
    const World& world = TheWorld();
    unsigned round = 0;
    for (auto _ : state)
        for (const Notice& notice : world.bursts[round++ % 2])
            FriendOnNotice(&s_postInfo, notice.Payload());
}
BENCHMARK(BM_PeerFriendBurstAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
