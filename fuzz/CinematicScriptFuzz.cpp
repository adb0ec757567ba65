// libFuzzer target: cinematic script blobs. The parser keeps to its bounds
// (every event has a schedulable statement, each track and group index
// names every event once, string indexes lie inside the strings); then the
// cinematic client plays the same blob as the server would send it (in 260
// chunks, begin, tracks 0-3, the end marker) and every frame's camera is
// finite with a field of view the game view can show.
//
// Input: the script blob itself.
#include "fuzz/FuzzUtil.h"

#include "Vh/Char/CharMsg.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Cinematic/Cli/CinematicCliScript.h"

#include <cmath>
#include <vector>

namespace {

void CheckIndex(const TArray<uint32_t>& order, const CineIndexRange* ranges, uint32_t count,
                uint32_t events) {
    std::vector<uint8_t> seen(events, 0);
    for (uint32_t k = 0; k < count; ++k)
        for (uint32_t i = 0; i < ranges[k].count; ++i) {
            FUZZ_CHECK(ranges[k].first + i < order.Count());
            const uint32_t e = order[ranges[k].first + i];
            FUZZ_CHECK(e < events && !seen[e]);
            seen[e] = 1;
            FUZZ_CHECK(i == 0 || order[ranges[k].first + i - 1] < e);  // script order kept
        }
    for (uint8_t s : seen)
        FUZZ_CHECK(s);
}

void CheckParse(const uint8_t* data, size_t size) {
    CineScriptData script;
    CineParseScript(data, uint32_t(size), &script);
    const uint32_t events = script.events.Count();
    FUZZ_CHECK(events <= CINE_SCRIPT_MAX_EVENTS);
    for (const CineEvent& e : script.events) {
        const ECineCategory category = CineStatementCategory(e.statement);
        FUZZ_CHECK(category != CINE_CATEGORY_NONE && category != CINE_CATEGORY_PARSE);
        FUZZ_CHECK(e.track < CINE_SCRIPT_TRACKS && e.group < CINE_SCRIPT_TRACKS);
        if (e.statement == 34 || e.statement == 76)
            FUZZ_CHECK(e.a < script.strings.Count());
        if (e.statement == 13)
            FUZZ_CHECK(e.a < CINE_SOUND_CATEGORIES && e.b <= CINE_VOLUME_MAX);
    }
    FUZZ_CHECK(script.strings.Count() == 0 || script.strings[script.strings.Count() - 1] == 0);
    CheckIndex(script.trackOrder, script.tracks.Ptr(), script.tracks.Count(), events);
    CheckIndex(script.groupOrder, script.groups, CINE_SCRIPT_TRACKS, events);
}

void Send(uint32_t id, std::initializer_list<CharMsgArg> args) {
    CinematicCliRecv(nullptr, id, args.begin(), unsigned(args.size()));
}

void Play(const uint8_t* data, size_t size) {
    for (size_t at = 0; at < size; at += 1024) {
        const uint32_t n = uint32_t(size - at < 1024 ? size - at : 1024);
        Send(260, {CharMsgArg::Value(n), CharMsgArg::Ptr(data + at, n)});
    }
    Send(260, {CharMsgArg::Value(0), CharMsgArg::Ptr(data, 0)});
    const char16_t name[] = {0x100, 0};
    Send(258, {CharMsgArg::Value(1), CharMsgArg::Value(2), CharMsgArg::Ptr(name, sizeof(name))});
    Send(259, {});
    for (uint32_t track = 0; track < 4; ++track)
        Send(256, {CharMsgArg::Value(track)});
    Send(261, {});
    for (int frame = 0; frame < 64 && CinematicCliIsRunning(); ++frame) {
        CinematicCamera camera = {};
        CinematicCliUpdate(0.5f, &camera);
        for (int i = 0; i < 3; ++i)
            FUZZ_CHECK(std::isfinite(camera.position[i]) && std::isfinite(camera.lookAt[i]));
        FUZZ_CHECK(camera.fov >= 0.5235988f && camera.fov <= 2.3561945f);
        uint32_t counts[4];
        CinematicCliGetQueueCounts(counts);
        for (uint32_t c : counts)
            FUZZ_CHECK(c <= CINE_MAX_SCHEDULED);
    }
    CinematicCliReset();
    FUZZ_CHECK(!CinematicCliIsRunning());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckParse(data, size);
    Play(data, size);
    FuzzUtil::DrainLog();
    return 0;
}
