// Character requests to the game server. See Vh/Char/Cli/CharRequest.h.
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharBase.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharHero.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Map/MapServices.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharMsgSend.h"
#include "Vh/Const/ConstSealedDeck.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/MissionCli.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace CharClient;

namespace {

// Reads the context anew on each call and may answer null. A dead character is still returned, so
// requests that need only existence call this and those that need life go through Alive.
CCharBase* Controlled() {
    return CharCliGetContext()->playerControlledChar;
}

// The controlled character when it is alive, else null. It is also the
// party of the vendor and guild service requests: the server transacts with
// the player's own record, so those requests need nothing beyond this.
CCharBase* Alive() {
    CCharBase* character = Controlled();
    return character && !character->IsDead() ? character : nullptr;
}

// The same, stopped first.
CCharBase* AliveStopped() {
    // Stopping happens inside the condition: a caller that tests the result has already halted the
    // character before its message goes out. Without a living character nothing is stopped and the
    // null result blocks the send.
    CCharBase* character = Alive();
    if (character)
        character->StopAll();
    return character;
}

bool OnGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

// The rectangle is half open: with x0 = 0 and x1 = 100, x = 0 is inside and x = 100 is outside.
// When there is no map, the first operand fails and the unfilled rect is never read.
bool InMap(float x, float y) {
    MapRectF rect;
    return MapGetRect(&rect) && rect.x0 <= x && x < rect.x1 && rect.y0 <= y && y < rect.y1;
}

// A move the character refused: it stops, and a position the map cannot
// locate puts every agent back in step with the server.
void MoveRefused(CCharBase* character, const AgentPoint& position) {
    // The stop comes first and happens for every refusal; the resync is added only when the
    // character's own position, not the destination, fails to locate.
    character->StopAll();
    if (!MapLocatePoint(position.x, position.y))
        AgentResyncAll();
}

void RequestCheckHotKey(uint32_t hotKey) {
    ASSERT_TEXT(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
}

// Accepts CHAR_HEROES itself, one more than CharCliHeroAdd does, so the last id can leave the
// party through this check but cannot be added there. Id 0 means an unused slot.
void CheckKickable(uint32_t hero) {
    ASSERT_TEXT(hero <= CHAR_HEROES, "hero <= HEROES");
    ASSERT_TEXT(hero != 0, "hero != HERO_UNUSED");
}

// A mercenary leaves the party in an outpost; the server learns its look.
void SendMercenary(uint32_t hero, uint32_t look) {
    CheckKickable(hero);
    // In an outpost two messages go out, the removal (31) and then the look (86). On any other map
    // the removal is skipped and the look is still sent.
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        CharMsgSend31(hero);
    CharMsgSend86(hero, look);
}

}  // namespace

int32_t CharCliDeadResult() {
    const CCharBase* character = Controlled();
    // The shift clears the top four bits and the complement sets them, so the result is negative
    // for every status. A status of 0x10 gives 1 after the shift and then -2. Without a character
    // the answer is 0, so callers for which 0 means success must test for null themselves.
    return character ? int32_t(~(character->Status() >> 4)) : 0;
}

// ---------------------------------------------------------------------------
// Movement

uint32_t CharCliMoveDirectionCode(float axisA, float axisB) {
    // Columns follow the sign of axisB: negative 0, zero 1, positive 2. Rows at the end follow
    // axisA: positive 0, negative 1, zero 2. For example axisA = 1 and axisB = -1 select row 0,
    // column 0, code 2.
    const unsigned column = axisB < 0.0f ? 0 : axisB > 0.0f ? 2 : 1;
    static constexpr uint32_t s_codes[3][3] = {
        {2, 1, 3},  // a > 0
        {5, 4, 6},  // a < 0
        {7, 1, 8},  // a = 0
    };
    const unsigned row = axisA > 0.0f ? 0 : axisA < 0.0f ? 1 : 2;
    return s_codes[row][column];
}

void CharCliRequestMove(const float direction[2], float scale, float axisA, float axisB,
                        bool send) {
    CCharBase* character = Alive();
    if (!character)
        return;
    // The position is taken before the move is tried, so both the refusal handling and message 61
    // use the place the character started from.
    AgentPoint position;
    AgentGetPosition(&position, character->Agent());
    const MapVec2 facing{direction[0], direction[1]};
    // Only the displacement is scaled, the facing stays the plain direction. Direction (0.6, 0.8)
    // with scale 100 faces (0.6, 0.8) and moves by (60, 80).
    const MapVec2 move{direction[0] * scale, direction[1] * scale};
    const uint32_t code = CharCliMoveDirectionCode(axisA, axisB);
    if (!character->MoveToPoint(position, facing, move, code))
        MoveRefused(character, position);
    // A refused move does not return early: with send set, the server is told of the attempt even
    // when the character was stopped locally.
    if (send) {
        const float at[2] = {position.x, position.y};
        const float by[2] = {move.x, move.y};
        CharMsgSend61(at, position.plane, by, code);
    }
}

void CharCliRequestMoveTo(const AgentPoint& point) {
    CCharBase* character = Alive();
    if (!character || !InMap(point.x, point.y))
        return;
    const AgentPoint destination{point.x, point.y, point.plane, 0};
    // The local walk is tried first, and message 62 with the requested point follows whether or
    // not it was accepted. On refusal the current position is fetched, because MoveRefused judges
    // where the character stands and not where it was going.
    if (!character->MoveTo(destination)) {
        AgentPoint position;
        AgentGetPosition(&position, character->Agent());
        MoveRefused(character, position);
    }
    const float at[2] = {point.x, point.y};
    CharMsgSend62(at, point.plane);
}

void CharCliMarkerClick(uint32_t marker) {
    CharMsgSend67(marker);
}

void CharCliRequestRotate(float rotation) {
    // The range check runs before the character is looked up, so a bad rotation asserts even when
    // nobody could turn. NaN fails both comparisons and asserts too.
    ASSERT_TEXT((rotation >= -1.0f) && (rotation <= 1.0f),
                "(rotation >= -1.0f) && (rotation <= 1.0f)");
    if (CCharBase* character = Alive())
        character->Rotate(rotation);
}

int32_t CharCliSyncPosition() {
    CCharBase* character = Alive();
    // CharCliDeadResult answers 0 when there is no character, which here would read as a report
    // sent, so that case is turned into 1.
    if (!character)
        return Controlled() ? CharCliDeadResult() : 1;
    AgentPoint position;
    AgentGetPosition(&position, character->Agent());
    // A reference into the context, so the assignment to it further down is what records the new
    // report.
    AgentPoint& last = CharCliGetContext()->lastSentPosition;
    // The distance is measured from the last report and not from the last call, so slow drift adds
    // up. Steps of 0.4 along x give 0.4, 0.8, then 1.2, and the third call sends. A change of
    // plane sends at any distance.
    if (std::fabs(position.x - last.x) < 1.0f && std::fabs(position.y - last.y) < 1.0f &&
        position.plane == last.plane)
        return int32_t(position.plane);
    last = position;
    character->StopMovement();
    const float at[2] = {position.x, position.y};
    CharMsgSend71(at, position.plane);
    return 0;
}

// ---------------------------------------------------------------------------
// Skills

int32_t CharCliUseSkill(uint32_t agent, uint32_t hotKey, uint32_t target, uint32_t flag) {
    RequestCheckHotKey(hotKey);
    if (!OnGameMap())
        return CHAR_REQUEST_NOT_GAME_MAP;
    CCharBase* character = Controlled();
    if (!character)
        return 1;
    // Death is tested separately from null, so that a missing character answers 1 and not the 0
    // that means sent.
    if (character->IsDead())
        return CharCliDeadResult();
    uint32_t skill = 0, copy = 0;
    CharCliSkillBarGetSkill(agent, hotKey, &skill, &copy);
    if (!skill)
        return 1;
    // The remaining recharge is returned as the reason, so any non-zero remainder ends the request
    // before the character is stopped or a pending entry is added.
    if (const uint32_t left = CharCliSkillBarGetRechargeRemaining(agent, hotKey))
        return int32_t(left);
    const ConstSkill* row = ConstSkillGetData(skill);
    if (row->type == 0 || row->type == 17) {
        const uint32_t mission = MissionCliGetMissionId();
        if (ConstSealedDeckIsOpenMission(mission) || ConstSealedDeckIsMission(mission))
            return 1;
        // The mask keeps the shift below 32, where it is defined, and the result is never 0, so it
        // cannot be taken for success. Chapter 2 gives 4.
        return int32_t(1u << (row->chapter & 31));
    }
    // Either condition is enough to leave the character moving: a special skill type, or the
    // no-stop flag on the skill's row.
    if (!ConstSkillIsSpecialType(row->type) && !(row->flags & CHAR_SKILL_FLAG_NO_STOP))
        character->StopAll();
    // The use is noted as pending under the same skill and copy that the message carries. Every
    // refusal has returned by now, so only skills that are really sent leave an entry.
    CharCliGetContext()->hotKeys.PendingAdd(agent, skill, copy);
    if (row->type == CHAR_SKILL_TYPE_ATTACK)
        CharMsgSend39(skill, copy, target, flag);
    else
        CharMsgSend70(skill, copy, target, flag);
    return 0;
}

// ---------------------------------------------------------------------------
// Character data and plain requests

uint32_t CharCliSendCharData(uint32_t bytes, const void* data) {
    if (!Controlled())
        return 0;
    CharMsgSend69(data, bytes);
    return 1;
}

void CharCliSendRaw40() {
    if (Alive())
        CharMsgSend40();
}

void CharCliSendMsg38(uint32_t agent, uint32_t value) {
    // Existence is enough here, so a dead character also passes, is stopped and has the message
    // sent.
    if (!OnGameMap() || !Controlled())
        return;
    Controlled()->StopAll();
    CharMsgSend38(agent, value);
}

void CharCliSetCreationProfession(uint32_t chapter, uint32_t profession) {
    CharMsgSend96(chapter, profession);
}

void CharCliCompassDrawSend(uint32_t strokeId, unsigned count, const int32_t (*points)[2]) {
    constexpr unsigned kBatch = 16;
    int32_t batch[kBatch][2];
    // Splits the stroke into messages that share one strokeId, in point order. 40 points go as 16,
    // 16 and 8; a count of 0 sends nothing and never reads points.
    while (count) {
        const unsigned n = count < kBatch ? count : kBatch;
        // Each coordinate is limited to the signed 16-bit range on its own, so 40000 becomes 32767
        // and the other coordinate of the point is unchanged. The caller's array is not modified.
        for (unsigned k = 0; k < n; ++k)
            for (unsigned c = 0; c < 2; ++c)
                batch[k][c] = std::clamp(points[k][c], int32_t(INT16_MIN), int32_t(INT16_MAX));
        CharMsgSend43(strokeId, batch, n);
        points += n;
        count -= n;
    }
}

void CharCliSendMsg41(uint32_t value) {
    if (Controlled())
        CharMsgSend41(value);
}

int32_t CharCliSendMsg44(uint32_t value) {
    if (!OnGameMap())
        return CHAR_REQUEST_NOT_GAME_MAP;
    CharMsgSend44(value, 1);
    return 0;
}

void CharCliSendMsg44Byte(uint32_t value, uint32_t byte) {
    if (OnGameMap())
        CharMsgSend44(value, byte);
}

void CharCliDiscardItem(uint32_t item) {
    CharCliDiscardItemCount(item, 1);
}

void CharCliDiscardItemCount(uint32_t item, uint32_t count) {
    // Checked before the map, so a bad count is logged on any map. In a single byte 256 would wrap
    // to 0 and 257 to 1, a different amount from the one asked for.
    if (!count || count > UINT8_MAX) {
        LogMsg(LOG_ERROR, "CharCli: discard of %u of item %u refused", count, item);
        return;
    }
    if (OnGameMap())
        CharMsgSend44(item, count);
}

void CharCliEquipItem(uint32_t item) {
    CharMsgSend48(item);
}

void CharCliHeroEquipItem(uint32_t agent, uint32_t item) {
    CharMsgSend49(agent, item);
}

void CharCliAgentSetSecondaryProfession(uint32_t agent, uint32_t profession) {
    CharMsgSend65(agent, profession);
}

void CharCliUnequipItem(uint32_t equipSlot, uint32_t bagId, uint32_t slot) {
    CharMsgSend79(equipSlot, bagId, slot);
}

void CharCliHeroUnequipItem(uint32_t agent, uint32_t equipSlot, uint32_t bagId, uint32_t slot) {
    CharMsgSend80(agent, equipSlot, bagId, slot);
}

void CharCliSendMsg46() {
    // The held item is looked up only when a character exists, and either test failing drops the
    // request silently.
    if (Controlled() && CharCliGetControlledHeldItem())
        CharMsgSend46();
}

void CharCliSendMsg51(uint32_t agent) {
    if (AliveStopped())
        CharMsgSend51(agent);
}

void CharCliSendMsg52(uint32_t value, uint32_t flag, const uint32_t* items, unsigned count) {
    if (Alive())
        CharMsgSend52(value, flag, items, count);
}

void CharCliSendMsg53(uint32_t value, uint32_t flag, uint32_t value2) {
    if (Alive())
        CharMsgSend53(value, flag, value2);
}

void CharCliSendMsg54(uint32_t value, const char16_t* name, const char16_t* tag) {
    if (Alive())
        CharMsgSend54(value, name, tag);
}

void CharCliSendMsg56(uint32_t value, const uint32_t record[7]) {
    if (Alive())
        CharMsgSend56(value, record);
}

void CharCliSendMsg57(uint32_t agent, uint32_t value) {
    if (AliveStopped())
        CharMsgSend57(agent, value);
}

void CharCliSendMsg59(uint32_t value) {
    if (Alive())
        CharMsgSend59(value);
}

void CharCliSendMsg60(uint32_t value) {
    if (Alive())
        CharMsgSend60(value);
}

void CharCliSendMsg63(uint32_t agent, uint32_t value) {
    if (AliveStopped())
        CharMsgSend63(agent, value);
}

void CharCliSendMsg72(const AgentPoint& point) {
    // The point is tested against the map first; the character is needed only as a condition,
    // since the message carries the given point and not its position.
    if (!InMap(point.x, point.y) || !Alive())
        return;
    const float at[2] = {point.x, point.y};
    CharMsgSend72(at, point.plane);
}

void CharCliSendMsg73(uint32_t agent) {
    if (AliveStopped())
        CharMsgSend73(agent);
}

void CharCliSendPurchase(uint32_t kind, uint32_t giveValue, const uint32_t* giveItems,
                         unsigned giveCount, const uint8_t* giveQuantities, uint32_t recvValue,
                         const uint32_t* recvItems, unsigned recvCount,
                         const uint8_t* recvQuantities) {
    if (!Alive())
        return;
    // Message 77 carries a quantity for every item given: whole stacks keep
    // theirs when the received side has quantities (dropped, they would go
    // as 1 each).
    if (giveQuantities && !recvQuantities) {
        bool whole = true;
        // Stops at the first item whose quantity differs from its stack. Stacks of 5 and 3 given
        // as {5, 3} count as whole and the quantities are dropped; {5, 2} keeps them for both
        // items. With no items the flag stays true and the pointer is dropped as well.
        for (unsigned k = 0; k < giveCount && whole; ++k)
            whole = giveQuantities[k] == ItemCliGetQuantity(giveItems[k]);
        if (whole)
            giveQuantities = nullptr;
    }
    CharMsgSend74(kind, giveValue, giveItems, giveCount, giveQuantities, recvValue, recvItems,
                  recvCount, recvQuantities);
}

void CharCliSendMsg75(uint32_t value) {
    if (Alive())
        CharMsgSend75(value);
}

void CharCliSendMsg76(uint32_t kind, uint32_t flag, uint32_t giveValue, const uint32_t* giveItems,
                      unsigned giveCount, uint32_t recvValue, const uint32_t* recvItems,
                      unsigned recvCount) {
    if (Alive())
        CharMsgSend76(kind, flag, giveValue, giveItems, giveCount, recvValue, recvItems, recvCount);
}

void CharCliSendMsg78(uint32_t value, const char16_t* text) {
    if (Alive())
        CharMsgSend78(value, text);
}

void CharCliSendMsg81(uint32_t agent, uint32_t value) {
    if (AliveStopped())
        CharMsgSend81(agent, value);
}

void CharCliSendMsg82(uint32_t agent, uint32_t value) {
    if (AliveStopped())
        CharMsgSend82(agent, value);
}

void CharCliSendMsg83(uint32_t value) {
    if (Alive())
        CharMsgSend83(value);
}

// ---------------------------------------------------------------------------
// Heroes, mercenaries, votes

uint32_t CharCliHeroAdd(uint32_t hero) {
    ASSERT_TEXT(hero < CHAR_HEROES, "hero < HEROES");
    ASSERT_TEXT(hero != 0, "hero != HERO_UNUSED");
    // The map kind doubles as the error answer. This works because an outpost's kind is 0, so any
    // kind returned here is non-zero and cannot be confused with the 0 for sent.
    if (const uint32_t map = MissionCliGetMap(); map != MISSION_MAP_OUTPOST)
        return map;
    CharMsgSend30(hero);
    return 0;
}

uint32_t CharCliHeroKick(uint32_t hero) {
    // Uses the wider id check shared with mercenaries, and it runs before the map test, so a bad
    // id asserts on any map.
    CheckKickable(hero);
    if (const uint32_t map = MissionCliGetMap(); map != MISSION_MAP_OUTPOST)
        return map;
    CharMsgSend31(hero);
    return 0;
}

void CharCliMercenaryRelease(uint32_t hero) {
    // The local table changes at once, without waiting for an answer from the server. SetLook with
    // 0 matches the look 0 that SendMercenary then reports.
    CHeroTable& heroes = CharCliGetContext()->heroes;
    heroes.SetDisabled(hero, true);
    heroes.SetLook(hero, 0);
    SendMercenary(hero, 0);
}

void CharCliMercenaryHire(uint32_t hero, uint32_t lookIndex) {
    CharCliGetContext()->heroes.SetLook(hero, AvCompositeGetPlayerSummaryWord());
    // Look 0 is what a release sends, so indices are shifted up by one: index 0 goes out as 1.
    SendMercenary(hero, lookIndex + 1);
}

void CharCliHeroSetAiMode(uint32_t agent, uint32_t mode) {
    ASSERT_TEXT(mode < CHAR_AI_MODES, "mode < CHAR_AI_MODES");
    CharMsgSend21(agent, mode);
}

void CharCliHeroSetTarget(uint32_t agent, uint32_t target) {
    CharMsgSend22(agent, target);
}

void CharCliHeroClearTarget(uint32_t agent) {
    // Shares message 22 with CharCliHeroSetTarget, so target 0 passed there has the same effect.
    CharMsgSend22(agent, 0);
}

void CharCliAgentDropBundle(uint32_t agent) {
    CharMsgSend23(agent);
}

void CharCliHeroUseSkill(uint32_t agent, uint32_t hotKey) {
    RequestCheckHotKey(hotKey);
    CharMsgSend25(agent, hotKey);
}

void CharCliHeroFlag(uint32_t agent, const AgentPoint& point) {
    if (!OnGameMap())
        return;
    const float at[2] = {point.x, point.y};
    CharMsgSend26(agent, at, point.plane);
}

void CharCliHeroFlagAll(const AgentPoint& point) {
    if (!OnGameMap())
        return;
    const float at[2] = {point.x, point.y};
    CharMsgSend27(at, point.plane);
}

void CharCliVote(const char16_t* name, uint32_t vote) {
    // Valid votes are 0 to CHAR_VOTES - 1, that is 0 to 5.
    ASSERT_TEXT(vote < CHAR_VOTES, "vote < CHAR_VOTES");
    CharMsgSend192(name, vote);
}

void CharCliChangeAppearance(uint32_t appearance) {
    CharMsgSend85(appearance);
}

void CharCliSetDisplayFlags(uint32_t value, uint32_t mask) {
    CharMsgSend87(value, mask);
}

void CharCliSendCallout(uint32_t kind, uint32_t agent) {
    CharMsgSend35(kind, agent);
}

void CharCliSendEffectCallout(uint32_t agent, uint32_t skill) {
    CharMsgSend34(agent, skill);
}

void CharCliSendUpkeepCallout(uint32_t sourceAgent, uint32_t buffId) {
    CharMsgSend33(sourceAgent, buffId);
}

void CharCliDropUpkeep(uint32_t buffId) {
    // Goes through CharCliSendMsg41 to inherit its existence check; a dead character can still
    // drop an effect.
    CharCliSendMsg41(buffId);
}

void CharCliSendWeaponSetChange(uint32_t set) {
    CharMsgSend50(set);
}

void CharCliSendWeaponSetCallout(uint32_t agent, uint32_t mainHand, uint32_t offHand) {
    CharMsgSend37(agent, mainHand, offHand);
}

void CharCliSendSkillCallout(uint32_t agent, uint32_t skill) {
    CharMsgSend36(agent, skill);
}

// ---------------------------------------------------------------------------
// The controlled character's switches

int32_t CharCliPlayerSetDirection(const float direction[2]) {
    CCharBase* character = Alive();
    // Covers both failures in one step, as CharCliDeadResult itself answers 0 when there is no
    // character. That 0 equals the success answer, so callers cannot tell a missing character from
    // a direction that was set.
    if (!character)
        return CharCliDeadResult();
    character->SetDirection(MapVec2{direction[0], direction[1]});
    return 0;
}

void CharCliPlayerSetTurnEnabled(bool on) {
    // Death is not tested, so the switch can be changed on a dead character too.
    if (CCharBase* character = Controlled())
        character->SetTurnEnabled(on);
}

void CharCliControlledGetFacing(float out[2]) {
    // Cleared first so that the caller reads defined values even when there is no character to
    // fill them in.
    out[0] = 0.0f;
    out[1] = 0.0f;
    if (const CCharBase* character = Controlled())
        AgentGetFacing(&out[0], &out[1], character->Agent());
}

bool CharCliIsTurnLocked() {
    const CCharBase* character = Controlled();
    return character && (character->Flags() & CCharBase::FLAG_HELD);
}
