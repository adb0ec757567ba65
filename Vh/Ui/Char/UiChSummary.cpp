// The decoded character summary (see UiChSummary.h).
#include "Vh/Ui/Char/UiChSummary.h"

#include "Base/Rtl/Assert.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionSummary.h"

#include <cstring>

// Moves a character summary between packed bytes, live values and the decoded fields. Parse and
// Encode both go through one flat array of 32-bit words: Parse has the mission summary reader fill
// it and spreads the words over the fields, while Encode gathers the fields into it for the
// writer. Set is the other way in: it compares live values with the stored ones and stores them
// only on a difference. Component arrays share one index, so an id, its colour and its extra
// belong together. The assertion ties the component limit here to the record's, since the word
// layout has exactly that many slots per array.
static_assert(UI_CH_SUMMARY_MAX_COMPONENTS == MISSION_SUMMARY_MAX_ITEMS,
              "the summary record carries the summary's components");

namespace {

// Words of the summary record's reader and writer.
enum : uint32_t {
    // Gaps in the numbering are arrays: the instance key takes words 2 to 5, and ids, colours and
    // extras take five words each. The last component (index 4) therefore sits in words 11, 16 and
    // 21, just before the next block.
    WORD_APPEARANCE = 0,
    WORD_CHAPTER = 1,
    WORD_INSTANCE_KEY = 2,
    WORD_COUNT = 6,
    WORD_IDS = 7,
    WORD_COLORS = 12,
    WORD_EXTRAS = 17,
    WORD_LEVEL = 22,
    WORD_MAP = 23,
    WORD_LOCATION_CODE = 24,
    WORD_PVP = 25,
    WORD_PROF_SECONDARY = 26,
    WORD_STATS_VISIBLE3 = 27,
    WORD_PLAYER_FLAG2 = 28,
    WORD_PLAYER_FLAG0 = 29,
    WORD_PLAYER_FLAG1 = 30,
};

// The growth step of the component list.
constexpr unsigned COMPONENT_CHUNK = 21;
// A mission whose row carries this flag is not recorded as a location.
constexpr uint32_t MISSION_FLAG_NO_LOCATION = 0x400;

// Only a row that exists and carries the flag refuses a map. Ids at or past MISSIONS are answered
// before the row lookup, and they and maps without a row count as recorded.
bool IsRecordedLocation(uint32_t mapId) {
    if (mapId >= MISSIONS)
        return true;
    const ConstMission* row = ConstMissionGetClientData(mapId);
    return !row || !(row->flags & MISSION_FLAG_NO_LOCATION);
}

}  // namespace

// The initializers matter for isPvp, statsVisible3 and the three player flags, which Reset does
// not assign.
CUiChSummary::CUiChSummary()
    : appearance(0),
      chapter(0),
      instanceKey{0, 0, 0, 0},
      level(0),
      mapId(0),
      locationCode(0),
      isPvp(0),
      profSecondary(0),
      statsVisible3(0),
      playerFlag0(0),
      playerFlag2(0),
      playerFlag1(0) {
    m_components.SetChunkSize(COMPONENT_CHUNK);
    Reset();
}

void CUiChSummary::ClearLocation() {
    std::memset(instanceKey, 0, sizeof(instanceKey));
    mapId = 0;
    locationCode = UI_CH_SUMMARY_NO_LOCATION;
}

void CUiChSummary::Reset() {
    appearance = 0;
    chapter = 1;
    ClearLocation();
    m_components.SetCount(0);
    level = 0;
    profSecondary = 0;
}

// The two short forms are tested by exact size before the record reader is tried. Null bytes match
// neither and end in the reset branch.
bool CUiChSummary::Parse(uint32_t byteCount, const void* bytes, bool* converted) {
    if (converted)
        *converted = false;
    // Only the first four of the eight bytes are used; memcpy spares the input any alignment
    // requirement.
    if (byteCount == 8 && bytes) {
        std::memcpy(&appearance, bytes, sizeof(appearance));
        ClearLocation();
        return true;
    }
    // A single byte other than zero is not this form and goes on to the record reader.
    if (byteCount == 1 && bytes && !*static_cast<const uint8_t*>(bytes)) {
        appearance = 0;
        ClearLocation();
        return true;
    }
    uint32_t words[MISSION_SUMMARY_WORDS];
    uint32_t upgraded = 0;
    if (!bytes || !MissionCliSummaryRead(byteCount, bytes, words, &upgraded)) {
        Reset();
        return false;
    }
    if (converted)
        *converted = upgraded != 0;
    appearance = words[WORD_APPEARANCE];
    chapter = words[WORD_CHAPTER];
    std::memcpy(instanceKey, &words[WORD_INSTANCE_KEY], sizeof(instanceKey));
    level = words[WORD_LEVEL];
    mapId = words[WORD_MAP];
    locationCode = words[WORD_LOCATION_CODE];
    isPvp = words[WORD_PVP];
    profSecondary = words[WORD_PROF_SECONDARY];
    statsVisible3 = words[WORD_STATS_VISIBLE3];
    playerFlag0 = words[WORD_PLAYER_FLAG0];
    playerFlag2 = words[WORD_PLAYER_FLAG2];
    playerFlag1 = words[WORD_PLAYER_FLAG1];
    const uint32_t count = words[WORD_COUNT];
    m_components.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        m_components[i] = {words[WORD_IDS + i], words[WORD_COLORS + i], words[WORD_EXTRAS + i]};
    return true;
}

uint32_t CUiChSummary::Encode(TArray<uint8_t>* out) const {
    ASSERT_TEXT(out, "out");
    // Zeroed first, so unused component slots are written as 0: with two components, words 9 to
    // 11, 14 to 16 and 19 to 21 stay 0.
    uint32_t words[MISSION_SUMMARY_WORDS] = {};
    words[WORD_APPEARANCE] = appearance;
    words[WORD_CHAPTER] = chapter;
    std::memcpy(&words[WORD_INSTANCE_KEY], instanceKey, sizeof(instanceKey));
    const uint32_t count = m_components.Count();
    words[WORD_COUNT] = count;
    for (uint32_t i = 0; i < count; ++i) {
        words[WORD_IDS + i] = m_components[i].compositeId;
        words[WORD_COLORS + i] = m_components[i].color;
        words[WORD_EXTRAS + i] = m_components[i].extra;
    }
    words[WORD_LEVEL] = level;
    words[WORD_MAP] = mapId;
    words[WORD_LOCATION_CODE] = locationCode;
    words[WORD_PVP] = isPvp;
    words[WORD_PROF_SECONDARY] = profSecondary;
    words[WORD_STATS_VISIBLE3] = statsVisible3;
    words[WORD_PLAYER_FLAG0] = playerFlag0;
    words[WORD_PLAYER_FLAG2] = playerFlag2;
    words[WORD_PLAYER_FLAG1] = playerFlag1;
    MissionCliSummaryWrite(words, out);
    return out->Count();
}

bool CUiChSummary::Set(const UiChSummaryValues& values) {
    const uint32_t count = values.componentCount;
    ASSERT_TEXT(count <= UI_CH_SUMMARY_MAX_COMPONENTS, "componentCount");
    ASSERT_TEXT(!count || (values.compositeIds && values.colors && values.extras), "components");
    ASSERT_TEXT(!values.locationValid || values.instanceKey, "instanceKey");
    bool same = values.isPvp == isPvp && values.appearance == appearance && values.level == level &&
                values.chapter == chapter && values.profSecondary == profSecondary;
    // A location that is not valid is left out of the comparison, so losing it alone is no change.
    if (same && values.locationValid)
        same = !std::memcmp(values.instanceKey, instanceKey, sizeof(instanceKey)) &&
               values.mapId == mapId && values.locationCode == locationCode;
    same = same && values.playerFlag0 == playerFlag0 && values.playerFlag2 == playerFlag2 &&
           values.playerFlag1 == playerFlag1 && count == m_components.Count();
    // The loop runs only while same holds, which includes equal counts, so the index stays inside
    // the stored list.
    for (uint32_t i = 0; same && i < count; ++i)
        same = values.compositeIds[i] == m_components[i].compositeId &&
               values.colors[i] == m_components[i].color &&
               values.extras[i] == m_components[i].extra;
    if (same)
        return false;

    // When this fails the old key, map and code stay together, while the other fields below are
    // still updated.
    if (values.locationValid && IsRecordedLocation(values.mapId)) {
        std::memcpy(instanceKey, values.instanceKey, sizeof(instanceKey));
        mapId = values.mapId;
        locationCode = values.locationCode;
    }
    appearance = values.appearance;
    level = values.level;
    profSecondary = values.profSecondary;
    statsVisible3 = values.statsVisible3;
    playerFlag0 = values.playerFlag0;
    playerFlag2 = values.playerFlag2;
    playerFlag1 = values.playerFlag1;
    chapter = values.chapter;
    isPvp = values.isPvp;
    // Must follow both assignments above, as it tests the stored values: PvP with chapter 1
    // becomes 0, with chapter 2 it stays 2.
    if (isPvp && chapter == 1)
        chapter = 0;
    m_components.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        m_components[i] = {values.compositeIds[i], values.colors[i], values.extras[i]};
    return true;
}

// An index past the end yields zeros and false, so the outputs are written in either case; extra
// alone may be null.
bool CUiChSummary::GetComponent(uint32_t index, uint32_t* compositeId, uint32_t* color,
                                uint32_t* extra) const {
    ASSERT_TEXT(compositeId, "compositeId");
    ASSERT_TEXT(color, "color");
    const bool has = index < m_components.Count();
    *compositeId = has ? m_components[index].compositeId : 0;
    *color = has ? m_components[index].color : 0;
    if (extra)
        *extra = has ? m_components[index].extra : 0;
    return has;
}

// Unpacked from the appearance word at each call, so there is no separate field to keep in step.
uint32_t CUiChSummary::GetProfession() const {
    return CharCliAppearanceUnpack(3, appearance);
}

// One non-zero word is enough; after ClearLocation the answer is false.
bool CUiChSummary::HasInstanceKey() const {
    return instanceKey[0] || instanceKey[1] || instanceKey[2] || instanceKey[3];
}
