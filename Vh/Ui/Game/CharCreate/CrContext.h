// The character creation context: everything the player has chosen while
// making a character, and the one place that asks the game server for the
// profession and the equipment dyes while the character is made.
//
// - One packed appearance word (CharCliAppearancePack) per campaign, sex and
//   profession, so that switching back and forth keeps each combination's
//   choices; one dye colour per creation slot.
// - Requests are throttled: one at a time (the next waits for the server's
//   answer: the player's profession changing, an item arriving or leaving),
//   a profession no sooner than 50 ms after the last, a dye no sooner than
//   500 ms after the last. A throttled request is kept and sent by Tick, at
//   most one per tick. Time differences are signed 32-bit milliseconds, so
//   the clock may wrap.
// - Changes are told to the creation frames by the CR_MSG_* broadcasts.
// - What the context reaches of the servers, the frames and the sound goes
//   through CrContextHost; CrContextSetHost replaces it (a test seam).
//
// Only the UI thread uses a context.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t CR_MSG_APPEARANCE_CHANGED = 0x20000000;  // property
constexpr uint32_t CR_MSG_SEX_CHANGED = 0x20000001;
constexpr uint32_t CR_MSG_CHAPTER_CHANGED = 0x20000002;  // chapter
constexpr uint32_t CR_MSG_READY_CHANGED = 0x20000003;
constexpr uint32_t CR_MSG_SLOT_ITEM_CHANGED = 0x20000004;  // creation slot
constexpr uint32_t CR_MSG_FLAGS_CHANGED = 0x20000005;
constexpr uint32_t CR_MSG_PROFESSION_CHANGED = 0x20000006;
constexpr uint32_t CR_MSG_STATE_CHANGED = 0x20000008;

constexpr uint32_t CR_FLAG_SHOW_HEAD = 0x01;
constexpr uint32_t CR_FLAG_PVP = 0x02;
constexpr uint32_t CR_FLAG_MODE_FIRST = 0x04;
constexpr uint32_t CR_FLAG_MODE_THIRD = 0x08;
constexpr uint32_t CR_FLAG_MODE_SECOND = 0x10;

enum ECrState : uint32_t {
    CREATE_STATE_CHAPTER = 0,
    CREATE_STATE_PROFESSION = 1,
    CREATE_STATE_SEX = 2,
    CREATE_STATE_APPEARANCE = 3,
    CREATE_STATE_BODY = 4,
    CREATE_STATE_NAME = 5,
    CREATE_STATES = 6,
};

constexpr uint32_t CR_RACES = 3;
constexpr uint32_t CR_SEXES = 2;
constexpr uint32_t CR_PROFESSIONS = 11;  // 0..10; 1..10 are chosen
constexpr uint32_t CR_PROFESSION_NONE = 11;
constexpr uint32_t CR_EQUIPMENT_SLOTS = 9;
constexpr uint32_t CR_EQUIP_SLOT_NONE = 9;
constexpr uint32_t CR_PROFESSION_INTERVAL_MS = 50;
constexpr uint32_t CR_SLOT_INTERVAL_MS = 500;
constexpr uint32_t CR_MUSIC_MODE_PROFESSION = 4;
// The equipment-set preference flags (sets 1 to 4).
constexpr uint32_t CR_PREF_FLAG_EQUIP_SET_1 = 13;

// The music of each profession (1..10) while the profession step shows. Until
// the sound data names a cue per profession, each is the music mode's
// default cue.
extern const uint32_t CR_PROFESSION_MUSIC[10];

struct CrContextHost {
    // Game message 96: the profession at creation (chapter, 0 for PvP).
    void (*sendProfession)(uint32_t chapter, uint32_t profession);
    // Game message 132: the dye of an equip slot.
    void (*sendDye)(uint32_t equipSlot, uint32_t color);
    void (*broadcast)(uint32_t msgId, uintptr_t param);
    void (*setMusic)(int32_t mode, int32_t musicId);
    // The equip slot an item sits in (ITEM_EQUIP_SLOTS when none).
    uint32_t (*itemEquipSlot)(uint32_t itemId);
    // The visible item the player wears in an equip slot, 0 when none.
    uint32_t (*equippedItem)(uint32_t equipSlot);
};
void CrContextSetHost(const CrContextHost* host);  // null: the game's own

class CrContext {
public:
    void Init(FrameId pregameFrame);

    void SetPvp(bool on);
    void SetState(uint32_t state);
    uint32_t GetState() const {
        return m_state;
    }
    uint32_t GetRace() const {
        return m_race;
    }
    uint32_t GetSex() const {
        return m_sex;
    }
    uint32_t GetProfession() const {
        return m_profession;
    }
    uint32_t GetChapter() const {
        return m_chapter;
    }
    FrameId GetPregameFrame() const {
        return m_pregameFrame;
    }
    bool IsPvp() const {
        return (m_flags & CR_FLAG_PVP) != 0;
    }
    uint32_t TestFlags(uint32_t mask) const {
        return m_flags & mask;
    }
    void SetFlags(uint32_t mask);
    void ClearFlags(uint32_t mask);

    uint32_t GetAppearance() const;
    uint32_t GetAppearanceForSex(uint32_t sex) const;
    uint32_t GetProperty(uint32_t property) const;
    void SetAppearance(uint32_t property, uint32_t choice);
    void SetSex(uint32_t sex);
    void SetChapter(uint32_t chapter);

    void RequestProfession(uint32_t profession);
    void ProfessionFromServer(uint32_t profession);
    bool ProfessionFitsChapter(uint32_t profession) const;

    static uint32_t GetEquipSlot(uint32_t slot);
    uint32_t GetSlotItem(uint32_t slot) const;
    uint32_t GetSlotColor(uint32_t slot) const;
    void SetSlotColor(uint32_t slot, uint32_t color);
    bool IsSlotBusy(uint32_t slot) const;

    void SetNameValid(bool valid);
    bool IsReady() const;

    void ItemAdded(uint32_t itemId);
    void ItemRemoved(uint32_t itemId);
    void Tick();
    void Lock() {
        m_locked = 1;
    }
    bool IsLocked() const {
        return m_locked != 0;
    }

    // A picker position to the value stored in the word, and back (a value
    // no position gives comes back as itself).
    static uint32_t ChoiceToValue(uint32_t property, uint32_t index, uint32_t race, uint32_t sex,
                                  uint32_t profession);
    static uint32_t ValueToChoice(uint32_t property, uint32_t value, uint32_t race, uint32_t sex,
                                  uint32_t profession);
    static uint32_t CountChoices(uint32_t property, uint32_t race, uint32_t sex,
                                 uint32_t profession);

private:
    struct Slot {
        uint32_t color;
        uint32_t reserved[4];
        uint32_t changeFlags;
    };

    uint32_t& Word() {
        return m_appearance[m_race][m_sex][m_profession];
    }
    void SendProfession(uint32_t profession);
    void RequestSlot(uint32_t slot);
    void SendSlot(uint32_t slot);
    void MarkPending();
    void ClearPending();
    void PlayProfessionMusic() const;
    void SlotItemGone(uint32_t itemId);

    uint32_t m_appearance[CR_RACES][CR_SEXES][CR_PROFESSIONS] = {};
    uint32_t m_nameValid = 0;
    uint32_t m_locked = 0;
    uint32_t m_netRequestPending = 0;
    uint32_t m_flags = 0;
    uint32_t m_race = 0;
    FrameId m_pregameFrame = 0;
    uint32_t m_sex = 0;
    uint32_t m_state = CREATE_STATES;
    uint32_t m_slotItem[CR_EQUIPMENT_SLOTS] = {};
    Slot m_slots[CR_EQUIPMENT_SLOTS] = {};
    uint32_t m_changedSlots = 0;
    uint32_t m_sentSlots = 0;
    uint32_t m_waitingSlots = 0;
    uint32_t m_lastSlotTime = 0;
    uint32_t m_chapter = 0;
    uint32_t m_profession = 1;
    uint32_t m_lastProfessionTime = 0;
    uint32_t m_pendingProfession = CR_PROFESSION_NONE;
};
