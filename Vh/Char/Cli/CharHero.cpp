// Heroes and pets: the hero pool, the active heroes and the pets, fed by the
// hero and pet messages and by agent removal. See Vh/Char/Cli/CharHero.h.
//
// Reports that do not fit the tables (a hero added twice, an unknown hero
// activated, a pet removed that was never added, ids outside their ranges)
// are logged at severity Error and change nothing.
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharHeroInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/MissionCli.h"

#include <cstring>

using namespace CharClient;

namespace {

// The player's equipment slots a pool hero takes its look from, and the
// costume slots that may replace parts of it.
constexpr uint32_t HERO_LOOK_FIRST_SLOT = 2;
constexpr uint32_t COSTUME_BODY_SLOT = 7;
constexpr uint32_t COSTUME_HAT_SLOT = 8;
// Bits of CharCliGetDisplayFlags; SetLook tests them separately, so a body costume can show
// without the hat and the other way round.
constexpr uint32_t DISPLAY_COSTUME_BODY = 0x10;
constexpr uint32_t DISPLAY_COSTUME_HAT = 0x40;
// Look parts 0, 1, 3 and 4 take these pieces of a body costume.
constexpr uint32_t s_bodyPieceOfPart[CHAR_HERO_LOOK_PARTS] = {3, 1, 0, 0, 2};
// The body costume loop skips this part, so its 0 in s_bodyPieceOfPart is not read.
constexpr uint32_t HAT_PART = 2;

// Copies at most room - 1 characters and ends dst with a null, even when the message field has no
// terminator of its own. With room 4 and a 12-byte field "abcdef", n stops at 3 and dst becomes
// "abc". A null pointer gives an empty string; room must be at least 1.
void CopyName(char16_t* dst, unsigned room, const CharMsgArg& arg) {
    const unsigned slotChars = arg.p ? arg.bytes / 2 : 0;
    unsigned n = 0;
    const auto* src = static_cast<const char16_t*>(arg.p);
    while (n < slotChars && n + 1 < room && src[n])
        ++n;
    if (n)
        memcpy(dst, src, 2 * n);
    dst[n] = 0;
}

// Sort key of the pool. Searches and inserts must use the same key, or lookups would miss records.
constexpr auto ByHero = [](const CharHeroData& record) { return record.hero; };

// Accepts ids 1 to CHAR_HEROES - 1; 0 is refused like an id that is too large.
bool HeroInRange(uint32_t msgId, uint32_t hero) {
    if (hero && hero < CHAR_HEROES)
        return true;
    Refuse(msgId, "hero id out of range", hero);
    return false;
}

bool AiModeInRange(uint32_t msgId, uint32_t mode) {
    if (mode < CHAR_AI_MODES)
        return true;
    Refuse(msgId, "AI mode out of range", mode);
    return false;
}

// An item of the player's equipment with its data, null for an empty slot.
const ItemData* EquippedItem(uint32_t inventory, uint32_t slot) {
    bool visible = false;
    const uint32_t item = ItemCliGetEquippedItem(inventory, slot, &visible);
    // An id that fails validation counts as an empty slot, so callers need only a null check.
    return item && ItemCliValidate(item) ? ItemCliGetData(item) : nullptr;
}

// Packs the material above bit 16 and the file id below it: material 3 with file id 0x120 gives
// 0x30120. A file id of 0x10000 or more would run into the material bits.
uint32_t LookPart(const ItemData* item, uint32_t fileId) {
    return uint32_t(item->material) << 16 | fileId;
}

// The costume set an item carries in its first data word; 0 when outside
// the table.
uint32_t CostumeSet(const ItemData* item, uint32_t count) {
    // Sets are numbered from 1 to count inclusive, which leaves 0 free to mean "no costume", also
    // for a null item.
    return item && item->fileId >= 1 && item->fileId <= count ? item->fileId : 0;
}

// The player's primary profession as a costume index (profession - 1);
// ~0 when the player's summary names none.
uint32_t PlayerProfessionIndex(uint32_t playerId) {
    const uint32_t* summary = CharCliPlayerGetCharData(playerId);
    const uint32_t profession = summary ? summary[5] : 0;
    // Profession 3 becomes index 2. The ~0 for "none" fails the range test in SetLook, which then
    // leaves the costumes out.
    return profession ? profession - 1 : ~0u;
}

}  // namespace

namespace CharClient {

// ---------------------------------------------------------------------------
// Heroes

CharHeroData* CHeroTable::FindPool(uint32_t hero) {
    // The result points into the sorted array, so an insert or Clear makes it stale.
    return SortedFind(m_pool, hero, ByHero);
}

// This table is sorted by agent, not by hero; the way from an agent to its pool record leads
// through the hero field of the entry found here.
CharHeroActive* CHeroTable::FindActive(uint32_t agent) {
    return SortedFind(m_active, agent, ByAgent);
}

// Start with *index at 0; each hit advances it, and null marks the end. An insert during the walk
// shifts later records, so one could be returned twice.
const CharHeroData* CHeroTable::EnumPool(unsigned* index) const {
    return *index < m_pool.Count() ? &m_pool[(*index)++] : nullptr;
}

const CharHeroActive* CHeroTable::EnumActive(unsigned* index) const {
    return *index < m_active.Count() ? &m_active[(*index)++] : nullptr;
}

// (hero, level, values 0-3, skill count, skills, value 4, disabled flag,
// look mode, look, colours, name); the lists are null in the short layout.
void CHeroTable::DataAdd(uint32_t msgId, const CharMsgArg* a) {
    const uint32_t hero = a[0].u;
    if (!HeroInRange(msgId, hero))
        return;
    if (FindPool(hero)) {
        LogMsg(LOG_ERROR, "HeroDataAdd (hero %d, level %d): Hero already added", int(hero),
               int(a[1].u));
        return;
    }
    CharHeroData data{};
    data.hero = hero;
    data.level = a[1].u;
    for (unsigned i = 0; i < 4; ++i)
        data.values[i] = a[2 + i].u;
    // The clamp keeps the copy below inside data.skills when the message claims more skills than
    // the record holds.
    data.skillCount = a[6].u < CHAR_HERO_SKILLS ? a[6].u : CHAR_HERO_SKILLS;
    // With a count of 0 the list pointer is not touched, so it may be null.
    if (data.skillCount)
        memcpy(data.skills, a[7].p, 4 * data.skillCount);
    data.values[4] = a[8].u;
    data.flags = a[9].u ? CHAR_HERO_FLAG_DISABLED : 0;
    data.lookMode = a[10].u;
    // Without a list the look stays zero from data{}. The copy length is fixed by the record, so a
    // list that is present must be at least that long.
    if (a[11].p)
        memcpy(data.look, a[11].p, sizeof(data.look));
    if (a[12].p)
        memcpy(data.colors, a[12].p, sizeof(data.colors));
    // In look mode 0 the name field is ignored and the name stays empty.
    if (data.lookMode)
        CopyName(data.name, CHAR_HERO_NAME_CHARS + 1, a[13]);
    const unsigned at = SortedLowerBound(m_pool, hero, ByHero);
    m_pool.Insert(at, data);
    // The address is taken after the insert, because inserting can move the records.
    Broadcast(CHAR_UI_HERO_ADDED, reinterpret_cast<uintptr_t>(&m_pool[at]));
}

// Links a pool hero to an agent. Every check comes before the first write, so a refusal leaves
// both tables as they were. Afterwards the pool record's agent and the entry in m_active name each
// other, which Deactivate and SetLevel rely on.
void CHeroTable::Activate(uint32_t hero, uint32_t agent, uint32_t inventoryId, uint32_t aiMode) {
    if (!HeroInRange(114, hero) || !AgentIdValid(114, agent) || !AiModeInRange(114, aiMode))
        return;
    CharHeroData* pool = FindPool(hero);
    if (!pool)
        return Refuse(114, "hero not in the hero pool", hero);
    if (FindActive(agent)) {
        LogMsg(
            LOG_ERROR,
            "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated",
            int(hero), int(agent), int(inventoryId), int(aiMode));
        return;
    }
    // FindActive only rules out a second hero on this agent; this test rules out a second agent
    // for this hero.
    if (pool->agent)
        return Refuse(114, "hero already active on another agent", hero);
    pool->agent = agent;
    const unsigned at = SortedLowerBound(m_active, agent, ByAgent);
    // The flag point starts as AGENT_INVALID_POSITION until CommandMoveToPoint stores a real one.
    m_active.Insert(at,
                    CharHeroActive{hero, agent, inventoryId, aiMode, AGENT_INVALID_POSITION, 0});
    Broadcast(CHAR_UI_HERO_ACTIVATED, reinterpret_cast<uintptr_t>(&m_active[at]));
}

// Undoes Activate but keeps the hero in the pool, so it can be activated again. A msgId of 0
// silences the log, for callers that cannot know whether the agent is a hero.
void CHeroTable::Deactivate(uint32_t agent, uint32_t msgId) {
    CharHeroActive* active = FindActive(agent);
    if (!active) {
        if (msgId)
            LogMsg(LOG_ERROR, "HeroDeactivate (agent %d): Hero not activated", int(agent));
        return;
    }
    // The event carries a pointer to the entry, and Delete takes that entry out of the array, so
    // listeners get this copy instead.
    const CharHeroActive removed = *active;
    CharHeroData* pool = FindPool(removed.hero);
    // Holds because Activate sets both sides together and pool records are dropped only by Clear,
    // which empties both tables.
    ASSERT_TEXT(pool && pool->agent == agent, "charHeroData");
    pool->agent = 0;
    m_active.Delete(unsigned(active - m_active.Ptr()));
    Broadcast(CHAR_UI_HERO_DEACTIVATED, reinterpret_cast<uintptr_t>(&removed));
}

void CHeroTable::SetDisabled(uint32_t hero, bool disabled) {
    CharHeroData* pool = FindPool(hero);
    if (!pool) {
        LogMsg(LOG_ERROR, "%s (hero %d): Hero not in hero pool",
               disabled ? "HeroDisable" : "HeroEnable", int(hero));
        return;
    }
    // Changes only the disabled bit and keeps the other flags; the event goes out even when the
    // bit already had this value.
    pool->flags =
        disabled ? pool->flags | CHAR_HERO_FLAG_DISABLED : pool->flags & ~CHAR_HERO_FLAG_DISABLED;
    Broadcast(disabled ? CHAR_UI_HERO_DISABLED : CHAR_UI_HERO_ENABLED,
              reinterpret_cast<uintptr_t>(pool));
}

void CHeroTable::SetValue(uint32_t hero, uint32_t value) {
    if (CharHeroData* pool = FindPool(hero)) {
        // Slot 3 is the one DataAdd fills from message field 5, so this replaces the value the
        // hero was added with.
        pool->values[3] = value;
        Broadcast(CHAR_UI_HERO_VALUE, reinterpret_cast<uintptr_t>(pool));
    }
}

// An agent without an entry is passed over silently, because message 98 offers each agent to both
// the hero and the pet table.
void CHeroTable::SetAiMode(uint32_t agent, uint32_t mode) {
    if (CharHeroActive* active = FindActive(agent)) {
        active->aiMode = mode;
        Broadcast(CHAR_UI_HERO_AI_MODE, reinterpret_cast<uintptr_t>(active));
    }
}

// Silent for an unknown agent for the same reason as SetAiMode: message 99 goes to both tables.
void CHeroTable::SetTarget(uint32_t agent, uint32_t target) {
    if (CharHeroActive* active = FindActive(agent)) {
        active->target = target;
        Broadcast(CHAR_UI_HERO_TARGET, reinterpret_cast<uintptr_t>(active));
    }
}

void CHeroTable::CommandMoveToPoint(uint32_t agent, const AgentPoint& point) {
    CharHeroActive* active = FindActive(agent);
    if (!active) {
        LogMsg(LOG_ERROR, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated",
               int(agent), double(point.x), double(point.y));
        return;
    }
    active->flagPoint = point;
    BroadcastPayload(CHAR_UI_HERO_FLAG_POINT, CharUiHeroPoint{agent, point});
}

// The level lives in the pool record, so it outlasts a deactivation. No event is sent.
void CHeroTable::SetLevel(uint32_t agent, uint32_t level) {
    if (const CharHeroActive* active = FindActive(agent)) {
        CharHeroData* pool = FindPool(active->hero);
        ASSERT_TEXT(pool, "charHeroData");
        pool->level = level;
    }
}

// Builds a pool hero's look from the player's own: first the worn equipment, then costume pieces
// over it, then the player's name. The order matters, since the costume steps overwrite parts
// already filled. An unknown hero is ignored.
void CHeroTable::SetLook(uint32_t hero, uint32_t mode) {
    CharHeroData* pool = FindPool(hero);
    if (!pool)
        return;
    pool->lookMode = mode;
    // Clearing first makes parts whose slot is empty read 0 instead of keeping the previous look.
    memset(pool->look, 0, sizeof(pool->look));
    memset(pool->colors, 0, sizeof(pool->colors));
    // Mode 0 ends here with look and colours cleared; the stored name is left as it was.
    if (!mode)
        return;
    const uint32_t playerId = MissionCliGetPlayerId();
    const uint32_t inventory = ItemCliHasInventory() ? ItemCliGetInventoryId() : 0;
    if (inventory) {
        // Part n comes from slot n + 2, so part 2, the hat part, comes from slot 4.
        for (uint32_t part = 0; part < CHAR_HERO_LOOK_PARTS; ++part)
            if (const ItemData* item = EquippedItem(inventory, HERO_LOOK_FIRST_SLOT + part)) {
                pool->look[part] = LookPart(item, item->fileId);
                pool->colors[part] = item->dyeColor;
            }
        const uint32_t display = CharCliGetDisplayFlags();
        const uint32_t profession = PlayerProfessionIndex(playerId);
        // Valid costume indices run from 0 to CHAR_PROFESSIONS - 2; the ~0 of an unknown
        // profession fails here and the plain equipment stays.
        if (profession < CHAR_PROFESSIONS - 1) {
            const ItemData* body = EquippedItem(inventory, COSTUME_BODY_SLOT);
            if (const uint32_t set = CostumeSet(body, COSTUME_BODY_COUNT);
                set && (display & DISPLAY_COSTUME_BODY))
                for (uint32_t part = 0; part < CHAR_HERO_LOOK_PARTS; ++part) {
                    if (part == HAT_PART)
                        continue;
                    // The part number is translated to the costume's own piece order: part 0 asks
                    // for piece 3, part 4 for piece 2. Material and dye come from the one costume
                    // item for all these parts.
                    pool->look[part] = LookPart(
                        body, ConstCostumeGetBodyModel(set, s_bodyPieceOfPart[part], profession));
                    pool->colors[part] = body->dyeColor;
                }
            const ItemData* hat = EquippedItem(inventory, COSTUME_HAT_SLOT);
            if (const uint32_t set = CostumeSet(hat, COSTUME_HAT_COUNT);
                set && (display & DISPLAY_COSTUME_HAT)) {
                pool->look[HAT_PART] = LookPart(hat, ConstCostumeGetHatModel(set, profession));
                pool->colors[HAT_PART] = hat->dyeColor;
            }
        }
    }
    // Runs without an inventory too. Player id 0 or a missing name yields an empty hero name.
    const char16_t* name = playerId ? CharCliPlayerGetPlainName(playerId) : nullptr;
    // CopyName expects a size in bytes and halves it, hence the factor 2.
    const CharMsgArg arg =
        CharMsgArg::Ptr(name, name ? uint32_t(2 * std::char_traits<char16_t>::length(name)) : 0);
    CopyName(pool->name, CHAR_HERO_NAME_CHARS + 1, arg);
}

// Drops both tables together, so no active entry is left without its pool record; no deactivation
// events are sent.
void CHeroTable::Clear() {
    m_active.Trim(0);
    m_pool.Trim(0);
}

// ---------------------------------------------------------------------------
// Pets

CPetTable::Record* CPetTable::Find(uint32_t agent) {
    return SortedFind(m_pets, agent, ByAgent);
}

const CPetTable::Record* CPetTable::Find(uint32_t agent) const {
    return const_cast<CPetTable*>(this)->Find(agent);
}

void CPetTable::Copy(const Record& record, CharPetData* out) {
    *out = {record.agent,  record.owner,  record.name,  record.value1,
            record.value2, record.aiMode, record.target};
}

// Adds a pet after checking its agent id, its AI mode and that it is not yet known. The owner is
// stored unchecked.
void CPetTable::Add(uint32_t pet, uint32_t owner, const CharMsgArg& name, uint32_t value1,
                    uint32_t value2, uint32_t aiMode) {
    if (!AgentIdValid(178, pet) || !AiModeInRange(178, aiMode))
        return;
    if (Find(pet)) {
        LogMsg(LOG_ERROR, "PetAdd (agent %d, aiMode %d): Pet already added", int(pet), int(aiMode));
        return;
    }
    // The name starts as null so that SetText finds no stray pointer in the record.
    Record record{pet, owner, nullptr, value1, value2, aiMode, 0};
    char16_t copy[CHAR_PET_NAME_CHARS + 1];
    // The message field need not be terminated, so it goes through a bounded local copy before
    // SetText.
    CopyName(copy, CHAR_PET_NAME_CHARS + 1, name);
    SetText(record.name, copy);
    // The stored record takes over the name text, which is why the local one is not freed.
    m_pets.Insert(SortedLowerBound(m_pets, pet, ByAgent), record);
    BroadcastPayload(CHAR_UI_PET_ADDED, CharUiPetValue{pet, aiMode});
}

// As in CHeroTable::Deactivate, a msgId of 0 keeps an unknown agent out of the log.
void CPetTable::Remove(uint32_t pet, uint32_t msgId) {
    Record* record = Find(pet);
    if (!record) {
        if (msgId)
            LogMsg(LOG_ERROR, "PetRemove (agent %d): Pet not added", int(pet));
        return;
    }
    // The text is freed while the record still holds its pointer; after Delete this slot may hold
    // the next pet.
    FreeText(record->name);
    m_pets.Delete(unsigned(record - m_pets.Ptr()));
    Broadcast(CHAR_UI_PET_REMOVED, pet);
}

void CPetTable::Rename(uint32_t pet, const CharMsgArg& name) {
    Record* record = Find(pet);
    if (!record) {
        LogMsg(LOG_ERROR, "PetRename (agent %d): Pet data not reported", int(pet));
        return;
    }
    char16_t copy[CHAR_PET_NAME_CHARS + 1];
    CopyName(copy, CHAR_PET_NAME_CHARS + 1, name);
    SetText(record->name, copy);
    Broadcast(CHAR_UI_PET_RENAMED, pet);
}

void CPetTable::SetAiMode(uint32_t agent, uint32_t mode) {
    if (Record* record = Find(agent)) {
        record->aiMode = mode;
        BroadcastPayload(CHAR_UI_PET_AI_MODE, CharUiPetValue{agent, mode});
    }
}

void CPetTable::SetTarget(uint32_t agent, uint32_t target) {
    if (Record* record = Find(agent)) {
        record->target = target;
        BroadcastPayload(CHAR_UI_PET_TARGET, CharUiPetValue{agent, target});
    }
}

// Returns false for an unknown pet and leaves *out untouched, so callers must test the result
// before reading it.
bool CPetTable::Get(uint32_t agent, CharPetData* out) const {
    const Record* record = Find(agent);
    if (record)
        Copy(*record, out);
    return record;
}

// Same walk as the hero enumerations: start at 0, and false marks the end with *out unchanged.
bool CPetTable::Enum(unsigned* index, CharPetData* out) const {
    if (*index >= m_pets.Count())
        return false;
    Copy(m_pets[(*index)++], out);
    return true;
}

void CPetTable::Clear() {
    // Trim would drop the records along with their name pointers, so the texts are freed first.
    for (Record& record : m_pets)
        FreeText(record.name);
    m_pets.Trim(0);
}

// ---------------------------------------------------------------------------
// Handlers

bool HeroRecv(uint32_t msgId, const CharMsgArg* a, unsigned count) {
    // Sorts out foreign messages before the arguments or the context are touched; false tells the
    // caller that the message is not handled here. For the ids listed the result is true even when
    // a table refuses the report.
    switch (msgId) {
        case 98:
        case 99:
        case 102:
        case 114:
        case 115:
        case 116:
        case 117:
        case 118:
        case 119:
        case 121:
        case 178:
        case 179:
        case 180:
            break;
        default:
            return false;
    }
    ASSERT_TEXT(count >= 1, "the stub passes the message's fields");
    CharCliContext* context = CharCliGetContext();
    switch (msgId) {
        case 98:
            // The mode is checked once here because neither table's SetAiMode checks it.
            if (AiModeInRange(msgId, a[1].u)) {
                context->heroes.SetAiMode(a[0].u, a[1].u);
                context->pets.SetAiMode(a[0].u, a[1].u);
            }
            break;
        case 99:
            context->heroes.SetTarget(a[0].u, a[1].u);
            context->pets.SetTarget(a[0].u, a[1].u);
            break;
        case 102: {
            const auto* pos = static_cast<const CharMsgPos*>(a[1].p);
            context->heroes.CommandMoveToPoint(a[0].u, AgentPoint{pos->x, pos->y, pos->plane, 0});
            break;
        }
        case 114:
            context->heroes.Activate(a[0].u, a[1].u, a[2].u, a[3].u);
            break;
        case 115:
        case 116:
            // DataAdd reads fields 0 to 13 without a count of its own, so this is where their
            // presence is ensured.
            ASSERT_TEXT(count >= 14, "the stub passes both layouts in one shape");
            context->heroes.DataAdd(msgId, a);
            break;
        case 117:
            context->heroes.Deactivate(a[0].u, msgId);
            break;
        case 118:
        case 119:
            // Message 118 disables the hero and 119 enables it.
            context->heroes.SetDisabled(a[0].u, msgId == 118);
            break;
        case 121:
            context->heroes.SetValue(a[0].u, a[1].u);
            break;
        case 178:
            context->pets.Add(a[0].u, a[1].u, a[2], a[3].u, a[4].u, a[5].u);
            break;
        case 179:
            context->pets.Remove(a[0].u, msgId);
            break;
        // Only 180 can get here, since the first switch has turned away all other ids.
        default:
            context->pets.Rename(a[0].u, a[1]);
            break;
    }
    return true;
}

}  // namespace CharClient

// ---------------------------------------------------------------------------
// API

const CharHeroActive* CharCliHeroEnumActive(unsigned* index) {
    return CharCliGetContext()->heroes.EnumActive(index);
}
const CharHeroData* CharCliHeroEnumPool(unsigned* index) {
    return CharCliGetContext()->heroes.EnumPool(index);
}
const CharHeroData* CharCliHeroPoolFind(uint32_t hero) {
    return CharCliGetContext()->heroes.FindPool(hero);
}
const CharHeroActive* CharCliHeroFindByAgent(uint32_t agent) {
    return CharCliGetContext()->heroes.FindActive(agent);
}
bool CharCliHeroIsDisabled(uint32_t hero) {
    const CharHeroData* pool = CharCliHeroPoolFind(hero);
    // A hero missing from the pool counts as not disabled.
    return pool && (pool->flags & CHAR_HERO_FLAG_DISABLED);
}
void CharCliHeroSetLook(uint32_t hero, uint32_t mode) {
    CharCliGetContext()->heroes.SetLook(hero, mode);
}
bool CharCliPetGetData(uint32_t agent, CharPetData* pet) {
    return CharCliGetContext()->pets.Get(agent, pet);
}
bool CharCliPetEnum(unsigned* index, CharPetData* pet) {
    return CharCliGetContext()->pets.Enum(index, pet);
}
