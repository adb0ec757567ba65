// See Vh/Ui/Game/CharCreate/CrContext.h.
#include "Vh/Ui/Game/CharCreate/CrContext.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/UiIcon.h"

// Holds the player's choices during character creation and paces the requests they cause.
// Appearance is a table of packed words by race, sex and profession; setters change the current
// word or the indices into it and broadcast the change. Profession and dye requests share one
// outstanding-request flag: what cannot go out now is parked, and Tick sends it once the flag is
// clear and the interval has passed. Server answers enter through ProfessionFromServer, ItemAdded
// and ItemRemoved, which update the state, broadcast, and release the flag. Sends, broadcasts and
// music go through a replaceable host table, and Init must run before anything else.
const uint32_t CR_PROFESSION_MUSIC[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

void CrCtxBroadcast(uint32_t msgId, uintptr_t param) {
    FrameBroadcastMsg(msgId, param, 0);
}

void CrCtxSetMusic(int32_t mode, int32_t musicId) {
    SndSetMusicMode(mode, musicId);
}

// Returns 0 without an inventory, without a controlled agent, or when the equipped item is
// reported as not visible.
uint32_t CrCtxEquippedItem(uint32_t equipSlot) {
    if (!ItemCliHasInventory())
        return 0;
    const uint32_t agent = CharCliAgentGetControlled();
    if (!agent)
        return 0;
    bool visible = false;
    const uint32_t item =
        ItemCliGetEquippedItem(GmItemGetAgentInventory(agent), equipSlot, &visible);
    return visible ? item : 0;
}

// Filled by position, so the entries must keep the order of CrContextHost's members.
constexpr CrContextHost kCrCtxGameHost = {
    CharCliSetCreationProfession, ItemCliRequestEquipColor, CrCtxBroadcast, CrCtxSetMusic,
    ItemCliGetEquipSlot,          CrCtxEquippedItem};
// Not null at any time, since CrContextSetHost puts the game's table in place of a null. Callers
// use it unchecked.
const CrContextHost* s_crCtxHost = &kCrCtxGameHost;

// Milliseconds since a stamp by the signed 32-bit rule; a stamp of 0 was
// never set, and is as long ago as can be.
int32_t CrCtxElapsed(uint32_t stamp) {
    if (!stamp)
        return INT32_MAX;
    // Unsigned subtraction survives the clock's wrap: a stamp of 0xfffffff0 read at 0x10 gives 32
    // ms.
    return int32_t(TimeGetMs() - stamp);
}

uint32_t CrCtxStamp() {
    const uint32_t now = TimeGetMs();
    // 0 means "never" to CrCtxElapsed, so a clock reading of 0 is stored as 1.
    return now ? now : 1;
}

// Equip slot for each creation slot: slot 0 is equip slot 4, slot 5 is equip slot 0. The last two
// have none, and code that sends or matches must skip them.
constexpr uint32_t kCrCtxSlotEquip[CR_EQUIPMENT_SLOTS] = {
    4, 2, 3, 6, 5, 0, 1, CR_EQUIP_SLOT_NONE, CR_EQUIP_SLOT_NONE};

uint32_t CrCtxPick(uint32_t count) {
    // An empty range gives 0 instead of a division by zero, so callers that need a real choice
    // must check the count first.
    return count ? RandomGetUnsigned() % count : 0;
}

// The offered colours of a palette: the indices below its count whose flags
// have bit 0.
template <typename FlagsFn>
uint32_t CrCtxOffered(uint32_t count, FlagsFn flags, uint32_t* out) {
    uint32_t n = 0;
    // The limit of 64 is the size of the callers' arrays; out must have room for that many.
    for (uint32_t i = 0; i < count && i < 64; ++i)
        if (*flags(i) & 1)
            out[n++] = i;
    return n;
}

uint32_t CrCtxRandomWord(uint32_t race, uint32_t sex, uint32_t profession) {
    // Profession 0 is no profession; its words in the table stay 0.
    if (profession == 0 || profession >= CR_PROFESSIONS)
        return 0;
    const uint32_t faces = CrContext::CountChoices(CHAR_APPEARANCE_FACE, race, sex, profession);
    const uint32_t styles =
        CrContext::CountChoices(CHAR_APPEARANCE_HAIR_STYLE, race, sex, profession);
    uint32_t hair[64];
    const uint32_t hairs =
        CrCtxOffered(CrContext::CountChoices(CHAR_APPEARANCE_HAIR_COLOR, race, sex, profession),
                     ConstColorHairGetFlags, hair);
    uint32_t skin[64];
    const uint32_t skins =
        CrCtxOffered(CrContext::CountChoices(CHAR_APPEARANCE_SKIN_COLOR, race, sex, profession),
                     ConstColorSkinGetFlags, skin);
    // If one of the four properties has nothing to offer, the whole word is 0 rather than half
    // filled.
    if (!faces || !styles || !hairs || !skins)
        return 0;
    const uint32_t face =
        CrContext::ChoiceToValue(CHAR_APPEARANCE_FACE, CrCtxPick(faces), race, sex, profession);
    const uint32_t style = CrContext::ChoiceToValue(CHAR_APPEARANCE_HAIR_STYLE, CrCtxPick(styles),
                                                    race, sex, profession);
    // Two steps: the random pick selects an entry of the offered list, and that entry is the
    // choice index to convert. With offers {0, 2, 5}, pick 1 means choice 2.
    const uint32_t hairColor = CrContext::ChoiceToValue(
        CHAR_APPEARANCE_HAIR_COLOR, hair[CrCtxPick(hairs)], race, sex, profession);
    const uint32_t skinColor = CrContext::ChoiceToValue(
        CHAR_APPEARANCE_SKIN_COLOR, skin[CrCtxPick(skins)], race, sex, profession);
    // Yields -8..7 in unsigned form: 3 - 8 wraps to 0xfffffffb, whose low four bits, 1011, are -5.
    // Packing has to cut the value to its field, as the masks built from 0xffffffff also require.
    const uint32_t height = (RandomGetUnsigned() & 15) - 8;
    return CharCliAppearancePack(CHAR_APPEARANCE_BODY_SCALE, height) |
           CharCliAppearancePack(CHAR_APPEARANCE_SKIN_COLOR, skinColor) |
           CharCliAppearancePack(CHAR_APPEARANCE_HAIR_COLOR, hairColor) |
           CharCliAppearancePack(CHAR_APPEARANCE_HAIR_STYLE, style) |
           CharCliAppearancePack(CHAR_APPEARANCE_FACE, face) |
           CharCliAppearancePack(CHAR_APPEARANCE_RACE, race) |
           CharCliAppearancePack(CHAR_APPEARANCE_PROFESSION, profession) |
           CharCliAppearancePack(CHAR_APPEARANCE_SEX, sex);
}

// Stored faces are numbered through all races in turn. With 6 faces for race 0 and 4 for race 1,
// race 2 starts at 10; race 0 starts at 0.
uint32_t CrCtxFaceBase(uint32_t race, uint32_t sex, uint32_t profession) {
    uint32_t base = 0;
    for (uint32_t r = 0; r < race; ++r)
        base += ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, r, profession, sex);
    return base;
}

}  // namespace

void CrContextSetHost(const CrContextHost* host) {
    // The pointer is kept, not the table's contents, so a host passed in must outlive its use.
    s_crCtxHost = host ? host : &kCrCtxGameHost;
}

void CrContext::Init(FrameId pregameFrame) {
    m_pregameFrame = pregameFrame;
    m_flags = 0;
    // One past the last real state, so the first SetState differs from it and is broadcast.
    m_state = CREATE_STATES;
    m_nameValid = m_locked = m_netRequestPending = 0;
    PrefSetFlag(CR_PREF_FLAG_EQUIP_SET_1, 1);
    PrefSetFlag(CR_PREF_FLAG_EQUIP_SET_1 + 2, 0);
    PrefSetFlag(CR_PREF_FLAG_EQUIP_SET_1 + 3, 0);
    m_profession = 1;
    // An unset stamp counts as long ago, so the first request is not held back by the interval.
    m_lastProfessionTime = 0;
    m_chapter = 0;
    m_pendingProfession = CR_PROFESSION_NONE;
    m_race = 0;
    m_sex = RandomGetUnsigned() & 1;
    TextSetGender(m_sex);
    for (uint32_t race = 0; race < CR_RACES; ++race)
        for (uint32_t sex = 0; sex < CR_SEXES; ++sex)
            for (uint32_t profession = 0; profession < CR_PROFESSIONS; ++profession)
                m_appearance[race][sex][profession] = CrCtxRandomWord(race, sex, profession);
    for (uint32_t& item : m_slotItem)
        item = 0;
    m_changedSlots = m_sentSlots = m_waitingSlots = 0;
    m_lastSlotTime = 0;
    uint32_t dyes = 0;
    // The starter dyes end at the first 0; the loop counts them so that one can be picked at
    // random. Every slot then starts with that same dye.
    while (ConstItemColorGetStarterDye(dyes))
        ++dyes;
    const uint32_t dye = dyes ? ConstItemColorGetStarterDye(CrCtxPick(dyes)) : 0;
    for (Slot& slot : m_slots) {
        slot = Slot{};
        slot.color = dye;
    }
}

void CrContext::SetPvp(bool on) {
    if (on) {
        // The mask is cleared before the flag is set, so CR_FLAG_PVP ends up on whatever the mask
        // covers. The write bypasses SetFlags and sends no CR_MSG_FLAGS_CHANGED; listeners hear of
        // it through SetState, if the state really changes.
        m_flags = (m_flags & ~0x1cu) | CR_FLAG_PVP;
        PrefSetFlag(CR_PREF_FLAG_EQUIP_SET_1 + 1, 1);
    } else {
        m_flags &= ~CR_FLAG_PVP;
        PrefSetFlag(CR_PREF_FLAG_EQUIP_SET_1 + 1, 0);
    }
    SetState(CREATE_STATE_CHAPTER);
}

void CrContext::SetState(uint32_t state) {
    ASSERT_TEXT(state < CREATE_STATES, "state < CREATE_STATES");
    if (state == m_state)
        return;
    // Stored before the broadcast, so that listeners asking for the state get the new one.
    m_state = state;
    s_crCtxHost->broadcast(CR_MSG_STATE_CHANGED, 0);
    if (state == CREATE_STATE_PROFESSION)
        PlayProfessionMusic();
}

void CrContext::PlayProfessionMusic() const {
    // Professions 1..10 map to entries 0..9 of the music table; others leave the music as it is.
    if (m_profession >= 1 && m_profession <= 10)
        s_crCtxHost->setMusic(CR_MUSIC_MODE_PROFESSION,
                              int32_t(CR_PROFESSION_MUSIC[m_profession - 1]));
}

void CrContext::SetFlags(uint32_t mask) {
    const uint32_t flags = m_flags | mask;
    if (flags == m_flags)
        return;
    m_flags = flags;
    s_crCtxHost->broadcast(CR_MSG_FLAGS_CHANGED, 0);
}

void CrContext::ClearFlags(uint32_t mask) {
    const uint32_t flags = m_flags & ~mask;
    if (flags == m_flags)
        return;
    m_flags = flags;
    s_crCtxHost->broadcast(CR_MSG_FLAGS_CHANGED, 0);
}

uint32_t CrContext::GetAppearance() const {
    return m_appearance[m_race][m_sex][m_profession];
}

uint32_t CrContext::GetAppearanceForSex(uint32_t sex) const {
    ASSERT_TEXT(sex < CR_SEXES, "sex < SEXES");
    return m_appearance[m_race][sex][m_profession];
}

uint32_t CrContext::GetProperty(uint32_t property) const {
    ASSERT_TEXT(property < CHAR_APPEARANCES, "property < CHAR_APPEARANCES");
    return CharCliAppearanceUnpack(property, GetAppearance());
}

// Takes the index of a choice as the interface counts it and stores the converted value. Race, sex
// and profession are refused because they select the word itself; they change through SetChapter,
// SetSex and ProfessionFromServer.
void CrContext::SetAppearance(uint32_t property, uint32_t choice) {
    ASSERT_TEXT(property < CHAR_APPEARANCES, "property < CHAR_APPEARANCES");
    ASSERT_TEXT(property != CHAR_APPEARANCE_PROFESSION, "property != CHAR_APPEARANCE_PROFESSION");
    ASSERT_TEXT(property != CHAR_APPEARANCE_SEX, "property != CHAR_APPEARANCE_SEX");
    ASSERT_TEXT(property != CHAR_APPEARANCE_RACE, "property != CHAR_APPEARANCE_RACE");
    uint32_t& word = Word();
    const uint32_t race = CharCliAppearanceUnpack(CHAR_APPEARANCE_RACE, word);
    const uint32_t value = ChoiceToValue(property, choice, race, m_sex, m_profession);
    // Packing all ones gives the mask of the property's field, so just that field is replaced.
    const uint32_t next = (word & ~CharCliAppearancePack(property, 0xffffffffu)) |
                          CharCliAppearancePack(property, value);
    if (next == word)
        return;
    word = next;
    s_crCtxHost->broadcast(CR_MSG_APPEARANCE_CHANGED, property);
}

void CrContext::SetSex(uint32_t sex) {
    ASSERT_TEXT(sex < CR_SEXES, "sex < SEXES");
    if (sex == m_sex)
        return;
    // Nothing is copied between the words: each sex keeps its own look and gets it back when
    // chosen again.
    m_sex = sex;
    TextSetGender(sex == 1);
    s_crCtxHost->broadcast(CR_MSG_SEX_CHANGED, 0);
}

void CrContext::SetChapter(uint32_t chapter) {
    ASSERT_TEXT(chapter >= 1 && chapter <= CR_RACES, "chapter != CHAPTER_4");
    m_chapter = chapter;
    // Chapters 1..3 are races 0..2, so the choice of campaign also selects the row of the
    // appearance table.
    m_race = chapter - 1;
    uint32_t& word = Word();
    word = (word & ~CharCliAppearancePack(CHAR_APPEARANCE_RACE, 0xffffffffu)) |
           CharCliAppearancePack(CHAR_APPEARANCE_RACE, m_race);
    // A profession that belongs to another campaign is replaced by profession 1.
    const uint32_t profession = ProfessionFitsChapter(m_profession) ? m_profession : 1;
    // Unlike RequestProfession this does not wait for the interval. It must still hold back while
    // a request is outstanding, because SendProfession ends in MarkPending, which asserts that
    // none is.
    if (!m_netRequestPending && !m_locked) {
        SendProfession(profession);
    } else {
        m_pendingProfession = profession;
        m_lastProfessionTime = CrCtxStamp();
    }
    s_crCtxHost->broadcast(CR_MSG_CHAPTER_CHANGED, m_chapter);
}

bool CrContext::ProfessionFitsChapter(uint32_t profession) const {
    const uint32_t chapter = ConstCharGetProfessionChapter(profession);
    // Chapter 0 marks a profession that fits every campaign.
    return chapter == 0 || chapter == m_chapter;
}

void CrContext::RequestProfession(uint32_t profession) {
    if (m_locked || m_netRequestPending ||
        CrCtxElapsed(m_lastProfessionTime) < int32_t(CR_PROFESSION_INTERVAL_MS)) {
        const bool wasReady = IsReady();
        // One place to wait, and the newest wins: quick choices of A, B and C send A at once and
        // later C. Each new choice also restarts the interval that Tick waits for.
        m_pendingProfession = profession;
        m_lastProfessionTime = CrCtxStamp();
        // Parking a profession makes IsReady false, so a context that was ready has just stopped
        // being so.
        if (wasReady)
            s_crCtxHost->broadcast(CR_MSG_READY_CHANGED, 0);
        return;
    }
    SendProfession(profession);
}

void CrContext::SendProfession(uint32_t profession) {
    m_pendingProfession = CR_PROFESSION_NONE;
    m_lastProfessionTime = CrCtxStamp();
    MarkPending();
    // In PvP the chapter is sent as 0 and not as the chosen campaign.
    s_crCtxHost->sendProfession(IsPvp() ? 0 : m_chapter, profession);
    // The dyes go out under the same outstanding-request flag as the profession. They set no
    // m_sentSlots bits, so IsSlotBusy does not report them.
    for (uint32_t slot = 0; slot < CR_EQUIPMENT_SLOTS; ++slot)
        if (kCrCtxSlotEquip[slot] != CR_EQUIP_SLOT_NONE)
            s_crCtxHost->sendDye(kCrCtxSlotEquip[slot], m_slots[slot].color);
}

void CrContext::ProfessionFromServer(uint32_t profession) {
    // The value becomes an index into the appearance table, so it is checked before it is stored.
    if (profession == 0 || profession >= CR_PROFESSIONS) {
        LogMsg(LOG_ERROR, "Character creation: the server's profession %u is out of range; ignored",
               profession);
        return;
    }
    m_profession = profession;
    s_crCtxHost->broadcast(CR_MSG_PROFESSION_CHANGED, 0);
    s_crCtxHost->broadcast(CR_MSG_APPEARANCE_CHANGED, CHAR_APPEARANCE_PROFESSION);
    // Released after the broadcasts: a listener that requests a profession meanwhile finds the
    // flag still set and has its choice parked.
    ClearPending();
    if (m_state == CREATE_STATE_PROFESSION)
        PlayProfessionMusic();
}

uint32_t CrContext::GetEquipSlot(uint32_t slot) {
    ASSERT_TEXT(slot < CR_EQUIPMENT_SLOTS, "slot < EQUIPMENT_SLOTS");
    return kCrCtxSlotEquip[slot];
}

uint32_t CrContext::GetSlotItem(uint32_t slot) const {
    const uint32_t equipSlot = GetEquipSlot(slot);
    // Asks the host for what is equipped now and does not use m_slotItem, which holds the ids
    // recorded by ItemAdded.
    return equipSlot == CR_EQUIP_SLOT_NONE ? 0 : s_crCtxHost->equippedItem(equipSlot);
}

uint32_t CrContext::GetSlotColor(uint32_t slot) const {
    ASSERT_TEXT(slot < CR_EQUIPMENT_SLOTS, "slot < EQUIPMENT_SLOTS");
    return m_slots[slot].color;
}

void CrContext::SetSlotColor(uint32_t slot, uint32_t color) {
    ASSERT_TEXT(slot < CR_EQUIPMENT_SLOTS, "slot < EQUIPMENT_SLOTS");
    if (m_slots[slot].color == color)
        return;
    m_slots[slot].changeFlags |= 1;
    m_slots[slot].color = color;
    RequestSlot(slot);
}

bool CrContext::IsSlotBusy(uint32_t slot) const {
    ASSERT_TEXT(slot < CR_EQUIPMENT_SLOTS, "slot < EQUIPMENT_SLOTS");
    // Busy from the time a change is parked until its item arrives or goes.
    return ((m_waitingSlots | m_sentSlots) >> slot) & 1;
}

void CrContext::RequestSlot(uint32_t slot) {
    const uint32_t bit = 1u << slot;
    if (!m_slotItem[slot] && IsPvp()) {
        // In PvP a slot without an item has nothing to dye. The colour stays in m_slots, and
        // SendProfession sends it with the next profession.
        m_waitingSlots &= ~bit;
    } else if (m_locked || m_netRequestPending ||
               CrCtxElapsed(m_lastSlotTime) < int32_t(CR_SLOT_INTERVAL_MS)) {
        const bool wasReady = IsReady();
        // A bit suffices, because SendSlot reads the colour when it sends: several changes to one
        // waiting slot end in a single request with the last colour.
        m_waitingSlots |= bit;
        m_lastSlotTime = CrCtxStamp();
        if (wasReady)
            s_crCtxHost->broadcast(CR_MSG_READY_CHANGED, 0);
    } else {
        SendSlot(slot);
    }
    m_changedSlots |= bit;
}

void CrContext::SendSlot(uint32_t slot) {
    // Stays set until ItemAdded or SlotItemGone clears it for this slot.
    m_sentSlots |= 1u << slot;
    m_lastSlotTime = CrCtxStamp();
    MarkPending();
    const uint32_t equipSlot = kCrCtxSlotEquip[slot];
    if (equipSlot != CR_EQUIP_SLOT_NONE)
        s_crCtxHost->sendDye(equipSlot, m_slots[slot].color);
    m_slots[slot].changeFlags = 0;
}

void CrContext::MarkPending() {
    // One request at a time: callers check the flag before sending, and the answer's handler
    // clears it.
    ASSERT_TEXT(!m_netRequestPending, "!m_netRequestPending");
    const bool wasReady = IsReady();
    m_netRequestPending = 1;
    if (wasReady)
        s_crCtxHost->broadcast(CR_MSG_READY_CHANGED, 0);
}

void CrContext::ClearPending() {
    const bool wasReady = IsReady();
    m_netRequestPending = 0;
    // Other reasons, such as a parked slot or an invalid name, may still hold the context back;
    // then nothing is broadcast.
    if (wasReady != IsReady())
        s_crCtxHost->broadcast(CR_MSG_READY_CHANGED, 0);
}

void CrContext::SetNameValid(bool valid) {
    const bool wasReady = IsReady();
    m_nameValid = valid ? 1 : 0;
    if (wasReady != IsReady())
        s_crCtxHost->broadcast(CR_MSG_READY_CHANGED, 0);
}

bool CrContext::IsReady() const {
    // Ready means a valid name with nothing outstanding and nothing parked, so methods that change
    // one of these compare IsReady before and after.
    return m_nameValid && !m_netRequestPending && m_waitingSlots == 0 &&
           m_pendingProfession == CR_PROFESSION_NONE;
}

void CrContext::Tick() {
    // Each send sets the outstanding flag, so a call sends one parked request at most.
    if (m_locked || m_netRequestPending)
        return;
    if (m_pendingProfession != CR_PROFESSION_NONE) {
        if (CrCtxElapsed(m_lastProfessionTime) >= int32_t(CR_PROFESSION_INTERVAL_MS))
            SendProfession(m_pendingProfession);
        // A parked profession goes first: waiting slots are held even while its interval is still
        // running.
        return;
    }
    if (m_waitingSlots && CrCtxElapsed(m_lastSlotTime) >= int32_t(CR_SLOT_INTERVAL_MS)) {
        // Takes the lowest waiting slot, so 0b10100 sends slot 2 and leaves slot 4 for a later
        // call. The mask is known to be non-zero, so the search ends.
        uint32_t slot = 0;
        while (!((m_waitingSlots >> slot) & 1))
            ++slot;
        // Cleared before sending, since SendSlot sets the sent bit but does not touch the waiting
        // one.
        m_waitingSlots &= ~(1u << slot);
        SendSlot(slot);
    }
}

void CrContext::SlotItemGone(uint32_t itemId) {
    for (uint32_t slot = 0; slot < CR_EQUIPMENT_SLOTS; ++slot) {
        if (m_slotItem[slot] != itemId)
            continue;
        m_slotItem[slot] = 0;
        m_sentSlots &= ~(1u << slot);
        s_crCtxHost->broadcast(CR_MSG_SLOT_ITEM_CHANGED, slot);
        return;
    }
}

void CrContext::ItemAdded(uint32_t itemId) {
    UiIconRelease(itemId);
    const uint32_t equipSlot = s_crCtxHost->itemEquipSlot(itemId);
    for (uint32_t slot = 0; slot < CR_EQUIPMENT_SLOTS; ++slot) {
        // Slots without an equip slot are skipped first, so an item whose equip slot is also
        // CR_EQUIP_SLOT_NONE cannot land in one of them.
        if (kCrCtxSlotEquip[slot] == CR_EQUIP_SLOT_NONE || kCrCtxSlotEquip[slot] != equipSlot)
            continue;
        m_slotItem[slot] = itemId;
        m_sentSlots &= ~(1u << slot);
        s_crCtxHost->broadcast(CR_MSG_SLOT_ITEM_CHANGED, slot);
        break;
    }
    // Runs even when the item matched no slot: its arrival still counts as the answer.
    ClearPending();
}

void CrContext::ItemRemoved(uint32_t itemId) {
    UiIconRelease(itemId);
    // An empty slot holds 0, so passing on item 0 would match the first empty slot and report a
    // change there.
    if (itemId)
        SlotItemGone(itemId);
    ClearPending();
}

// Turns a choice's position in the offered list into the value kept in the word. Race 0 uses the
// position as it is, while other races go through a mapping; faces add the base of the race. The
// index is not checked against the count.
uint32_t CrContext::ChoiceToValue(uint32_t property, uint32_t index, uint32_t race, uint32_t sex,
                                  uint32_t profession) {
    switch (property) {
        case CHAR_APPEARANCE_HAIR_STYLE:
            return race == 0 ? index : ConstCharUnmapHairStyle(index, race, profession, sex);
        case CHAR_APPEARANCE_FACE:
            return index + CrCtxFaceBase(race, sex, profession);
        case CHAR_APPEARANCE_HAIR_COLOR:
            return race == 0 ? index : ConstCharUnmapHairColor(index, race, profession);
        case CHAR_APPEARANCE_SKIN_COLOR:
            return race == 0 ? index : ConstCharUnmapSkinColor(index, race, profession);
        default:
            return index;
    }
}

uint32_t CrContext::ValueToChoice(uint32_t property, uint32_t value, uint32_t race, uint32_t sex,
                                  uint32_t profession) {
    switch (property) {
        case CHAR_APPEARANCE_HAIR_STYLE:
        case CHAR_APPEARANCE_HAIR_COLOR:
        case CHAR_APPEARANCE_SKIN_COLOR: {
            if (race == 0)
                return value;
            const uint32_t count = ConstCharGetAppearanceCount(property, race, profession, sex);
            // Inverts the mapping by trying each choice. A value that no choice yields is returned
            // unchanged, so the result may lie outside the list.
            for (uint32_t i = 0; i < count; ++i)
                if (ChoiceToValue(property, i, race, sex, profession) == value)
                    return i;
            return value;
        }
        case CHAR_APPEARANCE_FACE: {
            // Faces take their race from the value, not from the parameter. With counts 6, 4 and
            // 5, value 7 is choice 1 of race 1 and value 11 is choice 1 of race 2; a value below 6
            // is already the choice.
            const uint32_t b = ConstCharGetAppearanceCount(property, 0, profession, sex);
            const uint32_t c = ConstCharGetAppearanceCount(property, 1, profession, sex);
            const uint32_t d = ConstCharGetAppearanceCount(property, 2, profession, sex);
            if (value >= b && value < b + c)
                return value - b;
            if (value >= b + c && value < b + c + d)
                return value - b - c;
            return value;
        }
        default:
            return value;
    }
}

uint32_t CrContext::CountChoices(uint32_t property, uint32_t race, uint32_t sex,
                                 uint32_t profession) {
    switch (property) {
        case CHAR_APPEARANCE_FACE:
        case CHAR_APPEARANCE_HAIR_STYLE:
        case CHAR_APPEARANCE_HAIR_COLOR:
        case CHAR_APPEARANCE_SKIN_COLOR:
            return ConstCharGetAppearanceCount(property, race, profession, sex);
        default:
            // 0 means the property has no list to choose from here, as with the body scale, whose
            // value comes from a slider.
            return 0;
    }
}
