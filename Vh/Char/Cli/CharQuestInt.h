// The quest, marker and progress state inside the character client's
// context. See Vh/Char/Cli/CharQuest.h.
#pragma once

#include "Vh/Char/Cli/CharQuest.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

struct CharMsgArg;

namespace CharClient {

struct Challenge {
    uint32_t id;
    uint32_t flags;
    char16_t* name;
    char16_t* text2;
    char16_t* text3;
    uint32_t value;
    AgentPoint point;
    uint32_t mapId;
    char16_t* desc1;
    char16_t* desc2;
};

struct Marker {
    uint32_t id;  // 0: an empty slot
    AgentPoint point;
    uint32_t value8;
    uint32_t values[2];
    char16_t* name;
};

struct QuestState {
    QuestState() = default;
    QuestState(const QuestState&) = delete;
    QuestState& operator=(const QuestState&) = delete;
    ~QuestState();

    CBitArray challengeCompleteBits;
    uint32_t activeChallenge = 0;
    TArray<Challenge> challengeSortArray{4};
    TArray<Marker> markerArray{6};
    CBitArray missionBits[CHAR_MISSION_BIT_SETS];
    CBitArray locationBits;
    TArray<uint32_t> mapBits{64};
    uint32_t mapDims[2] = {};
    TArray<uint8_t> accumMapInitData{64};
    uint32_t accumMapInitDims[2] = {};
    uint32_t accumMapInitOffset = 0;
};

// The quest log, the markers and the image being received go; the
// character's progress stays.
void QuestsReset(QuestState& quests);
bool QuestRecv(uint32_t msgId, const CharMsgArg* args, unsigned count);

}  // namespace CharClient
