// libFuzzer target: the character client's quests, markers, progress bits,
// explored map and server texts. The input is a sequence of the server's
// messages of these parts (each record filled the way the message layer
// hands it over) and raw explored-map images given to the decoder, in any
// order. After every step the tables keep their rules: the quest log and
// the task lines ascend, marker slots hold their own ids, the explored map
// holds exactly its width times its height over 32 words, and the decoder
// writes nothing beyond the map.
//
// Input: steps of [pick u8][fields...], the fields as GameRecordFuzz.h reads
// them; the pick past the messages is an image: [width / 32 - 1 (u8 % 8)]
// [height (u8)][byte count (u16)][bytes].
#include "fuzz/CharFuzz.h"

#include "Base/Rtl/Array.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Char/Cli/CharText.h"

#include <vector>

namespace {

const uint32_t s_ids[] = {73,  74,  75,  76,  77,  80,  81,  82,  83,  84,  103, 138, 139, 140, 141,
                          142, 143, 144, 148, 149, 153, 187, 188, 189, 250, 251, 48,  49,  50,  51,
                          61,  93,  94,  95,  96,  97,  122, 128, 129, 132, 133, 134, 171, 175, 185,
                          186, 195, 196, 197, 199, 202, 203, 205, 212, 215, 216, 224, 225};
constexpr uint32_t IDS = sizeof(s_ids) / sizeof(s_ids[0]);

PropContext* Setup() {
    PropContext* context = CharFuzz::CreateRunContext();
    PropContextSet(context);
    CharCliInstall();
    PropContextSet(nullptr);
    return context;
}

void Decode(FuzzUtil::CInput& in) {
    const uint32_t x = 32 * (1 + in.U8() % 8), y = in.U8();
    const std::vector<uint8_t> data = in.Block(in.U16());
    std::vector<uint32_t> words(x * y / 32 + 1, 0);
    const uint32_t guard = 0x5a5a5a5a;
    words.back() = guard;
    const uint32_t bands =
        CharCliExploredMapDecode(data.data(), uint32_t(data.size()), x, y, words.data());
    FUZZ_CHECK(bands <= y / CHAR_MAP_BAND_ROWS);
    FUZZ_CHECK(words.back() == guard);
}

void CheckTables() {
    uint32_t index = 0, last = 0;
    for (uint32_t id; (id = CharCliQuestEnum(&index)) != CHAR_QUEST_ENUM_END; last = id) {
        FUZZ_CHECK(index == 1 || id > last);
        FUZZ_CHECK(id < CHAR_QUEST_ID_LIMIT);
        (void)CharCliQuestGetInfo(id);
    }
    FUZZ_CHECK(index <= CHAR_QUEST_LOG_LIMIT);
    index = last = 0;
    for (uint32_t id; (id = CharCliTaskEnum(&index)) != CHAR_QUEST_ENUM_END; last = id) {
        FUZZ_CHECK(index == 1 || id > last);
        (void)CharCliTaskGet(id);
    }
    CharMarkerView view{};
    index = 0;
    while (CharCliMarkerEnum(&index, &view)) {
        FUZZ_CHECK(view.id + 1 == index && view.id < CHAR_MARKER_LIMIT && view.name);
        CharMarkerView again{};
        FUZZ_CHECK(CharCliMarkerGet(view.id, &again));
    }
    uint32_t dims[2];
    CharCliGetMapDims(dims);
    FUZZ_CHECK(dims[0] % 32 == 0 && uint64_t(dims[0]) * dims[1] / 32 <= CHAR_MAP_MAX_WORDS);
    const uint32_t* bits = CharCliGetMapBits();
    FUZZ_CHECK(!bits == (uint64_t(dims[0]) * dims[1] / 32 == 0));
    (void)CharCliQuestGetActive(nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PropContext* const s_context = Setup();
    CharFuzz::Run(
        s_context, data, size, s_ids, IDS, [](FuzzUtil::CInput& in, uint32_t) { Decode(in); },
        CheckTables);
    return 0;
}
