// The game windows' shared helpers. See Vh/Ui/Game/GmApi.h.
#include "Vh/Ui/Game/GmApi.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"

#include <algorithm>

namespace {

// A slot's hint by item type: with flag A (GM_TEXT_NONE: A counts for
// nothing), else with flag B (or always, for the types HintsWithoutFlags
// names), else none.
struct SlotHint {
    uint32_t itemType;
    uint32_t withA;
    uint32_t withB;
};
// Each type occurs once, since the lookup stops at its first match. The first six rows share their
// texts and are the same types HintsWithoutFlags names, so a change to one list needs a look at
// the other.
constexpr SlotHint SLOT_HINTS[] = {
    {0, 53717, 8629},          {4, 53717, 8629},          {7, 53717, 8629},
    {13, 53717, 8629},         {16, 53717, 8629},         {19, 53717, 8629},
    {2, 8624, 8636},           {5, 8625, 8637},           {15, 8626, 8638},
    {26, 8627, 8639},          {27, 8628, 8640},          {32, 21694, 21697},
    {35, 39535, 39539},        {36, 39536, 39540},        {12, GM_TEXT_NONE, 39659},
    {22, GM_TEXT_NONE, 39660}, {24, GM_TEXT_NONE, 39661},
};
constexpr uint32_t SLOT_HINT_ANY_TEXT = 39906;

// The types whose slot shows its hint without either flag.
bool HintsWithoutFlags(uint32_t itemType) {
    // Asked only after a table row matched, so a type added here without a row still gets no hint.
    switch (itemType) {
        case 0:
        case 4:
        case 7:
        case 13:
        case 16:
        case 19:
            return true;
        default:
            return false;
    }
}

// The local player's character may command the party's members.
bool LocalCommandsParty() {
    // Without a controlled agent there are no flags to read, and the answer is false.
    const uint32_t controlled = CharCliAgentGetControlled();
    return controlled && (AvCharGetFlags(controlled) & GM_CHAR_FLAG_COMMANDS_PARTY);
}

bool InOwnParty(uint32_t player) {
    uint32_t index = 0;
    return PartyCliFindPlayer(0, player, &index);
}

}  // namespace

// A text of 40 characters gives 1 + 3 = 4 seconds. An empty one still gets the base second.
float GmTextReadSeconds(const char16_t* text) {
    ASSERT_TEXT(text, "text");
    return 1.0f + 0.075f * float(text ? StrLen(text) : 0);
}

// The flags are tried in the order any, A, B. Type 2 with A and B gives 8624, and with B alone
// 8636. Type 12 has no A text, so A alone gives GM_TEXT_NONE but A with B gives 39659. Type 0
// without flags gives 8629.
uint32_t GmItemSlotHintText(uint32_t itemType, uint32_t flags) {
    if (flags & GM_ITEM_SLOT_HINT_ANY)
        return SLOT_HINT_ANY_TEXT;
    for (const SlotHint& hint : SLOT_HINTS) {
        if (hint.itemType != itemType)
            continue;
        if (hint.withA != GM_TEXT_NONE && (flags & GM_ITEM_SLOT_HINT_A))
            return hint.withA;
        if ((flags & GM_ITEM_SLOT_HINT_B) || HintsWithoutFlags(itemType))
            return hint.withB;
        return GM_TEXT_NONE;
    }
    return GM_TEXT_NONE;
}

bool GmIsDesktopHud() {
    return !ClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD);
}

bool GmCanCommandAgent(uint32_t agent) {
    if (!agent)
        return false;
    if (MissionCliIsObserver())
        return true;
    // An agent that has a player is judged by that player alone, by the same rule as
    // GmCanCommandPlayer; the henchman and hero lookups below are for agents without one.
    if (const uint32_t player = AvCharGetPlayerId(agent)) {
        const uint32_t local = MissionCliGetPlayerId();
        if (!local)
            return false;
        return player == local || (LocalCommandsParty() && InOwnParty(player));
    }
    const uint32_t controlled = CharCliAgentGetControlled();
    if (!controlled)
        return false;
    if (agent == controlled)
        return true;
    if (!LocalCommandsParty())
        return false;
    // The lookups require these outputs, but only whether a match was found matters here.
    uint32_t index = 0, owner = 0;
    return PartyCliFindHenchman(0, agent, &index) || PartyCliFindHero(0, agent, &owner);
}

bool GmCanCommandPlayer(uint32_t player) {
    if (!player)
        return false;
    if (MissionCliIsObserver())
        return true;
    const uint32_t local = MissionCliGetPlayerId();
    if (!local)
        return false;
    return player == local || (LocalCommandsParty() && InOwnParty(player));
}

// The caller provides room for 1024 pixels. They hold the picture only when the result is true.
bool GmLoadIcon32(uint32_t fileId, uint32_t argb[32 * 32]) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    void** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{0, 0};
    if (!GrImageLoadFile(path, &bits, nullptr, &format, &dims, &levels) || !bits)
        return false;
    bool ok = false;
    // The blit writes dims pixels into the caller's fixed buffer, so a larger picture would run
    // past its end.
    if (dims.x == 32 && dims.y == 32) {
        void* dest[1] = {argb};
        ok = GrImageBlt(dest, nullptr, GR_FORMAT_ARGB8888, bits, nullptr, format, dims, 1, 0);
    }
    // Reached for a wrong size and a failed conversion as well, so the loaded bits are released on
    // each path that got them.
    GrImageFree(bits);
    return ok;
}

float GmShownHeight(FrameId child, float width) {
    float size[2] = {0, 0};
    if (child && FrameIsShown(child)) {
        const float available[2] = {width, 4096};
        FrameCalcSize(child, available, size);
    }
    // Holds the answer to 0 to 4096 even if the child asks for more than it was offered. A missing
    // or hidden child leaves the size at 0.
    return std::clamp(size[1], 0.0f, 4096.0f);
}
