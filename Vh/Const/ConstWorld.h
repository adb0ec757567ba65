// Missions, chapters, worlds, world-map image files, heroes and titles.
//
// Invariants:
// - Every mission belongs to exactly one world list and one chapter list;
//   its `world` and `chapter` words name them. `successor` is a mission id
//   or MISSIONS.
// - A world's chunk, parchment and satellite lists hold exactly CX x CY
//   names of its dimensions (worlds 7 and 8 have none); a cell without an
//   image holds a null name.
// - Hero and title ids equal their index.
#pragma once

#include "Vh/Const/Const.h"

#include <cstdint>

constexpr uint32_t CONST_WORLDS_WITH_MAPS = 7;
constexpr uint32_t CONST_HERO_NOT_OFFERED = 999999;

struct ConstMission {
    uint32_t chapter;  // 0..5
    uint32_t world;    // index into the world lists
    uint32_t kind[2];
    uint32_t flags;
    uint32_t mapFileId;
    uint32_t minParty;  // 1..8
    uint32_t maxParty;  // 1..12
    uint32_t level;     // 1 or 20
    uint32_t maxLevel;  // 10, 15 or 20
    uint32_t limitsOpaque[4];
    uint32_t requiredBit;  // a quest id; CHALLENGES = none
    uint32_t successor;    // MISSIONS = none
    uint32_t x;            // map icon on the world map; 0, 0 = not shown
    uint32_t y;
    uint32_t rects[2][4];  // left, top, right, bottom
    uint32_t fileId;
    uint32_t smallKind[2];
    uint32_t nameTextId;
    uint32_t descTextId;
};
static_assert(sizeof(ConstMission) == 31 * 4, "a mission row is 31 words");

struct ConstMissionChapter {
    uint32_t missions[3];  // MISSIONS = none
    uint32_t count;
    const uint32_t* list;  // the chapter's mission ids
};

struct ConstMissionList {
    uint32_t count;
    const uint32_t* list;
};

struct ConstWorld {
    uint32_t kind;  // 0..4
    uint32_t chunkCX;
    uint32_t chunkCY;
    uint32_t parchmentCX;
    uint32_t parchmentCY;
    uint32_t cellSize;  // 512
    uint32_t satelliteCX;
    uint32_t satelliteCY;
    uint32_t left, top, right, bottom;  // world-map pixels
};

struct ConstWorldCell {
    uint32_t x;
    uint32_t y;
};

struct ConstWorldMapList {
    uint32_t count;
    const ConstArchiveName* files;
};

struct ConstHero {
    uint32_t id;
    uint32_t unlockPrice;  // CONST_HERO_NOT_OFFERED: no vendor offers it
    uint32_t fileId;
    uint32_t nameTextId;
    uint32_t textIds[2];
};

struct ConstTitle {
    uint32_t kind;  // 0 or 1
    uint32_t id;
    uint32_t nameTextId;
};

// Mission ids come from servers: an unknown one logs and gives a row with
// the empty texts, no successor and no map icon.
const ConstMission* ConstMissionGetClientData(uint32_t mission);
// A test seam: the row answered for one mission instead of the table's (a
// copy is kept; null restores the table). Not for the program itself.
void ConstMissionSetTestRow(uint32_t mission, const ConstMission* row);
const ConstMissionChapter* ConstMissionGetChapterData(uint32_t chapter);
const uint32_t* ConstMissionGetWorldMissions(uint32_t world, uint32_t* count);

const ConstWorld* ConstWorldGetData(uint32_t world);
// The image of a world-map cell, or null (no image; worlds 7 and 8 have none).
ConstFileName ConstWorldMapGetChunkFile(uint32_t world, ConstWorldCell cell);
ConstFileName ConstWorldMapGetParchmentFile(uint32_t world, ConstWorldCell cell);
ConstFileName ConstWorldMapGetSatelliteFile(uint32_t world, ConstWorldCell cell);

// Hero and title ids come from servers: an unknown one logs and gives a row
// with the "none" id and the empty texts.
const ConstHero* ConstHeroGetClientData(uint32_t hero);
const ConstTitle* ConstTitleGetClientData(uint32_t title);

// Chapter names in their three forms; the third is used in requirement texts.
uint32_t ConstChapterGetTextId(uint32_t chapter);
uint32_t ConstChapterGetLongTextId(uint32_t chapter);
uint32_t ConstChapterGetNameTextId(uint32_t chapter);
// The campaign's name (its long chapter name) for chapters 1..5; 0 for any
// other value, which may come from a character's summary.
uint32_t ConstChapterGetCampaignTextId(uint32_t chapter);
