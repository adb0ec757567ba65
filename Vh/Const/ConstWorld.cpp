/*
 * Answers lookups by id in constant tables supplied by the generated include, returning pointers
 * into them rather than copies of rows. Mission, hero and title lookups go through ConstCheckedRow
 * with a fallback row, so an unknown id still yields a readable row. The other lookups assert
 * their index, apart from the campaign name, which gives 0. The test row is the only mutable
 * state, and ConstMissionGetClientData consults it before the table. The three map image lookups
 * share WorldMapFile, which turns a cell into a list offset.
 */
#include "Vh/Const/ConstWorld.h"

#include "Base/Os/ErrDump.h"

// The macro exists for the generated include alone and is removed right after it, so that so short
// a name cannot replace anything further down.
#define N(id) ConstMakeArchiveName(id)
#include "Vh/Const/Gen/ConstWorldData.inc"
#undef N

// The successor must be MISSIONS, since a plain 0 would name mission 0 as the next one.
static constexpr ConstMission s_noMission = {
    0, 0,        {0, 0}, 0, 0,  0, 0,      0,        0,        {0, 0, 0, 0},
    0, MISSIONS, 0,      0, {}, 0, {0, 0}, TEXTSTRS, TEXTSTRS,
};
// A price of 0 would read as a real price, so an unknown hero carries the value that means no
// offer.
static constexpr ConstHero s_noHero = {
    HEROES, CONST_HERO_NOT_OFFERED, 0, TEXTSTRS, {TEXTSTRS, TEXTSTRS}};
static constexpr ConstTitle s_noTitle = {0, TITLES, TEXTSTRS};

namespace {
// A test's row in place of one mission's (ConstMissionSetTestRow).
bool s_testRowSet = false;
uint32_t s_testMission = 0;
ConstMission s_testRow{};
}  // namespace

const ConstMission* ConstMissionGetClientData(uint32_t mission) {
    if (s_testRowSet && mission == s_testMission)
        return &s_testRow;
    return ConstCheckedRow(s_missionClientData, mission, &s_noMission, "mission");
}

void ConstMissionSetTestRow(uint32_t mission, const ConstMission* row) {
    // A null row or an id out of range clears the override. This flag is set first because the
    // next two lines depend on it. Pointers already handed out for the test mission refer to
    // s_testRow itself, so their holders see the new contents.
    s_testRowSet = row && mission < MISSIONS;
    s_testMission = s_testRowSet ? mission : 0;
    s_testRow = s_testRowSet ? *row : ConstMission{};
}

const ConstMissionChapter* ConstMissionGetChapterData(uint32_t index) {
    ASSERT_TEXT(index < arrsize(s_missionChapterData), "index < arrsize(s_missionChapterData)");
    return &s_missionChapterData[index];
}

const uint32_t* ConstMissionGetWorldMissions(uint32_t index, uint32_t* count) {
    ASSERT_TEXT(index < arrsize(s_worldMissions), "index < arrsize(s_worldMissions)");
    if (count)
        *count = s_worldMissions[index].count;
    return s_worldMissions[index].list;
}

const ConstWorld* ConstWorldGetData(uint32_t index) {
    ASSERT_TEXT(index < arrsize(s_worldData), "index < arrsize(s_worldData)");
    return &s_worldData[index];
}

// One cell of a world's chunk, parchment or satellite list; the texts name
// the dimension that failed.
static ConstFileName WorldMapFile(uint32_t world, ConstWorldCell chunk,
                                  const ConstWorldMapList* lists, uint32_t ConstWorld::*cx,
                                  uint32_t ConstWorld::*cy, const char* xText, const char* yText) {
    ASSERT_TEXT(world < WORLDS, "world < WORLDS");
    // A world without maps is valid input and gets null before its dimensions are looked at.
    if (world >= CONST_WORLDS_WITH_MAPS)
        return nullptr;
    const ConstWorld& worldData = s_worldData[world];
    ASSERT_TEXT(chunk.x < worldData.*cx, xText);
    ASSERT_TEXT(chunk.y < worldData.*cy, yText);
    const ConstWorldMapList& files = lists[world];
    // Cells are stored row by row: in a world 4 cells wide, x 3, y 2 is at 4 * 2 + 3 = 11. The
    // separate check of x is needed because x 4, y 2 would give 12, which is the cell at x 0, y 3.
    const uint32_t offset = worldData.*cx * chunk.y + chunk.x;
    ASSERT_TEXT(offset < files.count, "offset < files.count");
    const ConstArchiveName& name = files.files[offset];
    return name.chars[0] ? name.chars : nullptr;
}

// The two member pointers must belong to the same layer as the list, because the width sets the
// row length in the offset.
ConstFileName ConstWorldMapGetChunkFile(uint32_t world, ConstWorldCell chunk) {
    return WorldMapFile(world, chunk, s_chunkFiles, &ConstWorld::chunkCX, &ConstWorld::chunkCY,
                        "chunk.x < worldData.chunkCX", "chunk.y < worldData.chunkCY");
}

ConstFileName ConstWorldMapGetParchmentFile(uint32_t world, ConstWorldCell chunk) {
    return WorldMapFile(world, chunk, s_parchmentFiles, &ConstWorld::parchmentCX,
                        &ConstWorld::parchmentCY, "chunk.x < worldData.parchmentCX",
                        "chunk.y < worldData.parchmentCY");
}

ConstFileName ConstWorldMapGetSatelliteFile(uint32_t world, ConstWorldCell chunk) {
    return WorldMapFile(world, chunk, s_satelliteFiles, &ConstWorld::satelliteCX,
                        &ConstWorld::satelliteCY, "chunk.x < worldData.satelliteCX",
                        "chunk.y < worldData.satelliteCY");
}

const ConstHero* ConstHeroGetClientData(uint32_t hero) {
    return ConstCheckedRow(s_heroClientData, hero, &s_noHero, "hero");
}

const ConstTitle* ConstTitleGetClientData(uint32_t title) {
    return ConstCheckedRow(s_titleClientData, title, &s_noTitle, "title");
}

uint32_t ConstChapterGetTextId(uint32_t chapter) {
    ASSERT_TEXT(chapter < CHAPTERS, "chapter < CHAPTERS");
    // The first index selects the form of the name: 0 here, 1 for the long text and 2 for the name
    // used in requirements.
    return s_chapterText[0][chapter];
}

uint32_t ConstChapterGetLongTextId(uint32_t chapter) {
    ASSERT_TEXT(chapter < CHAPTERS, "chapter < CHAPTERS");
    return s_chapterText[1][chapter];
}

uint32_t ConstChapterGetNameTextId(uint32_t chapter) {
    ASSERT_TEXT(chapter < CHAPTERS, "chapter < CHAPTERS");
    return s_chapterText[2][chapter];
}

uint32_t ConstChapterGetCampaignTextId(uint32_t chapter) {
    // The campaigns are chapters 1..5; chapter 0 (no campaign) has no name here.
    return chapter >= 1 && chapter <= 5 && chapter < CHAPTERS ? s_chapterText[1][chapter] : 0;
}
