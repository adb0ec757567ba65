// The weapon set bar (see GmWeaponBar.h).
#include "Vh/Ui/Game/GmWeaponBar.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmWeaponSlot.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr uint32_t BAR_UI_CURRENT = FRAME_MSG_GAME + ITEM_UI_EQUIP_SET_CURRENT;  // 0x100000e9
constexpr uint32_t BAR_UI_REFUSED = FRAME_MSG_GAME + 234;                        // 0x100000ea
constexpr uint32_t BAR_NONE = UINT32_MAX;
constexpr uint32_t BAR_SETS = ITEM_PLAYER_EQUIP_SETS;
constexpr uint32_t BAR_MSG_INSPECT = FRAME_MSG_EX + 100;

// Lives from FRAME_MSG_CREATE to FRAME_MSG_DESTROY in the frame's param. current is the last set
// the item client reported, pending the one asked for and not yet answered. BAR_NONE is
// UINT32_MAX, so a test against BAR_SETS rejects it as well.
struct BarRecord {
    FrameId frameId = 0;
    uint32_t current = BAR_NONE;
    uint32_t pending = BAR_NONE;
};

bool BarEnabled(uint32_t set) {
    return PrefGetFlag(WEAPON_BAR_PREF_FIRST + set) != 0;
}

// Uses the record layout of the item client's message, with the set in words[1], so a slot handles
// the bar's early mark and the real message in the same way. Sets without a slot are passed over.
// The record itself stays unchanged: a mark is display only.
void BarMark(const BarRecord& bar, uint32_t set) {
    const uint32_t words[2] = {0, set};
    for (uint32_t s = 0; s < BAR_SETS; ++s)
        if (const FrameId slot = FrameGetChild(bar.frameId, GmWeaponSlotChildCode(s)))
            FrameSendMsg(slot, BAR_UI_CURRENT, reinterpret_cast<uintptr_t>(words), 0);
}

void BarShowSlot(const BarRecord& bar, uint32_t set) {
    const FrameId slot = FrameGetChild(bar.frameId, GmWeaponSlotChildCode(set));
    // Acts only when the flag and the child disagree, so calling it again for an unchanged
    // preference does nothing.
    if (BarEnabled(set) && !slot) {
        char16_t name[8];
        char narrow[8];
        // Frame names count from one: set 0 becomes "Slot1", which with its terminator fits the
        // eight characters.
        std::snprintf(narrow, sizeof(narrow), "Slot%u", set + 1);
        for (unsigned i = 0; i < sizeof(narrow); ++i)
            name[i] = char16_t(narrow[i]);
        // The set index goes along as the create parameter, from which GmWeaponSlotProc takes the
        // slot's weaponSet.
        FrameCreate(bar.frameId, 0, GmWeaponSlotChildCode(set), GmWeaponSlotProc, set, name);
    } else if (!BarEnabled(set) && slot) {
        FrameDestroy(slot);
    }
}

void BarSelect(BarRecord* bar, uint32_t set) {
    ASSERT_TEXT(set < BAR_SETS, "slotIndex < ITEM_PLAYER_EQUIP_SETS");
    // pending is cleared only by the current-set and refusal messages, so until one arrives a
    // choice is dropped here, its callout included. A set whose slot is hidden can't be chosen by
    // command either.
    if (bar->pending != BAR_NONE || !BarEnabled(set))
        return;
    if (set != bar->current) {
        // The mark moves before the server answers; current keeps the old set, which is what the
        // refusal handler needs to put the mark back.
        BarMark(*bar, set);
        bar->pending = set;
        CharCliSendWeaponSetChange(set);
    } else if (CharCliGetControlledHeldItem()) {
        // Choosing the set already in hand puts the carried bundle down.
        CharCliSendMsg46();
    }
    // Reached after a set change as well as after choosing the set in hand. A set with neither
    // item is not called out.
    if (GmChatIsCalloutModifierDown() && ItemCliHasInventory()) {
        uint32_t items[2] = {};
        ItemCliGetEquipSetItems(set, items);
        if (items[0] || items[1])
            CharCliSendWeaponSetCallout(CharCliAgentGetControlled(), items[0], items[1]);
    }
}

void BarCycle(BarRecord* bar, bool next) {
    uint32_t start = bar->current;
    // Before the first current-set message the item client is asked directly; if it has no set
    // either, there is no place to start from and the command is dropped.
    if (start == BAR_NONE && ItemCliHasInventory())
        start = ItemCliGetCurrentEquipSet();
    if (start >= BAR_SETS)
        return;
    uint32_t set = start;
    // Adding BAR_SETS - 1 steps back without going below zero: from set 0, (0 + 3) % 4 is 3.
    // Hidden sets are skipped, and the test against start ends the loop after one round when no
    // other set is shown; BarSelect then gets the starting set itself.
    do {
        set = (set + (next ? 1 : BAR_SETS - 1)) % BAR_SETS;
    } while (set != start && !BarEnabled(set));
    BarSelect(bar, set);
}

void BarLayout(const BarRecord& bar, const FrameMsgLayout& layout) {
    const WeaponBarGrid grid = GmWeaponBarGrid(layout.clientWidth, layout.clientHeight);
    const float step = GmWeaponSlotGetOverlap() * grid.cell;
    for (uint32_t s = 0; s < BAR_SETS; ++s) {
        const FrameId slot = FrameGetChild(bar.frameId, GmWeaponSlotChildCode(s));
        if (!slot)
            continue;
        const uint32_t row = s / grid.columns;  // rows grow downward from the top
        // Offsets count up from the bottom edge, so row 0 gets the largest one. With four columns,
        // set 2 lies at two steps across in row 0.
        const float offset[2] = {step * float(s % grid.columns),
                                 layout.clientHeight - step * float(row) - grid.cell};
        const float size[2] = {grid.cell, grid.cell};
        FrameSetRect(slot, offset, size);
    }
}

}  // namespace

WeaponBarGrid GmWeaponBarGrid(float width, float height) {
    // Guards the division below; the negated test also catches a NaN height. The zero cell leaves
    // the slots without area.
    if (!(height > 0))
        return {BAR_SETS, 1, 0};
    uint32_t best = 1;
    float bestScore = INFINITY;
    for (uint32_t n : {1u, 2u, 4u}) {
        // n * n / 4 is columns over rows, the shape the grid would have without overlap: 0.25, 1
        // or 4. The nearest to the real proportions wins, and on a tie the smaller n stays.
        const float score = std::fabs(width / height - float(n * n) / 4);
        if (score < bestScore) {
            bestScore = score;
            best = n;
        }
    }
    const uint32_t rows = BAR_SETS / best;
    // Neighbours share a quarter of a cell, so n cells span n - 0.25 * (n - 1) cell sides. For 325
    // by 100 the ratio 3.25 picks four columns and one row; across is 3.25, down is 1, and the
    // cell is 100.
    const float across = float(best) - 0.25f * float(best - 1);
    const float down = float(rows) - 0.25f * float(rows - 1);
    return {best, rows, std::fmin(width / across, height / down)};
}

void GmWeaponBarGetSets(FrameId bar, uint32_t* current, uint32_t* pending) {
    const BarRecord* record = nullptr;
    // The record is reached by message, so a frame that doesn't answer leaves the pointer null and
    // both results become BAR_NONE.
    FrameSendMsg(bar, BAR_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&record));
    *current = record ? record->current : BAR_NONE;
    *pending = record ? record->pending : BAR_NONE;
}

uint32_t GmWeaponBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* bar = reinterpret_cast<BarRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!bar, "!obj");
            bar = new BarRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(bar);
            bar->frameId = hdr->frameId;
            if (ItemCliHasInventory())
                bar->current = ItemCliGetCurrentEquipSet();
            GmWeaponSlotAddRef();
            FrameRegisterMsg(hdr->frameId, PREF_MSG_FLAG);
            FrameRegisterMsg(hdr->frameId, BAR_UI_CURRENT);
            FrameRegisterMsg(hdr->frameId, BAR_UI_REFUSED);
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            for (uint32_t s = 0; s < BAR_SETS; ++s)
                BarShowSlot(*bar, s);
            return 0;
        case FRAME_MSG_DESTROY:
            if (bar) {
                delete bar;
                *hdr->param = 0;
                GmWeaponSlotRelease();
            }
            break;
        default:
            break;
    }
    // Before creation there is no record, and the cases below all rely on one.
    if (!bar)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case WEAPON_BAR_MSG_SELECT:
            if (p1 < BAR_SETS)
                BarSelect(bar, uint32_t(p1));
            return 0;
        case WEAPON_BAR_MSG_CYCLE:
            BarCycle(bar, p1 != 0);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Checks both the sender's child code and the set it names, since BarSelect asserts on
            // a set out of range.
            if (notify && notify->notifyId == WEAPON_SLOT_NOTIFY_SELECT &&
                notify->childCode >= GmWeaponSlotChildCode(0) &&
                notify->childCode < GmWeaponSlotChildCode(BAR_SETS) &&
                notify->notifyData < BAR_SETS)
                BarSelect(bar, uint32_t(notify->notifyData));
            return 0;
        }
        case BAR_UI_CURRENT: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (!words)
                return 0;
            if (words[1] >= BAR_SETS) {
                LogMsg(LOG_DEBUG, "Weapon bar: set %u ignored", words[1]);
                return 0;
            }
            // The server's word is the set in hand, also when it is not the
            // one asked for (or none was).
            bar->current = words[1];
            bar->pending = BAR_NONE;
            BarMark(*bar, bar->current);
            return 0;
        }
        case BAR_UI_REFUSED:
            bar->pending = BAR_NONE;
            // A refusal that comes before any current set is known has no mark to restore.
            if (bar->current < BAR_SETS)
                BarMark(*bar, bar->current);
            return 0;
        case PREF_MSG_FLAG: {
            const auto* value = reinterpret_cast<const PrefMsgValue*>(p1);
            if (value && value->pref >= WEAPON_BAR_PREF_FIRST &&
                value->pref < WEAPON_BAR_PREF_FIRST + BAR_SETS) {
                BarShowSlot(*bar, value->pref - WEAPON_BAR_PREF_FIRST);
                // A slot just created has no rectangle until BarLayout runs.
                FrameInvalidateLayout(hdr->frameId);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (p1)
                BarLayout(*bar, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                const WeaponBarGrid grid =
                    GmWeaponBarGrid(calc->availableWidth, calc->availableHeight);
                // Shrinks the available size to what the cells cover: 325 by 120 gives four cells
                // of 100 in a row, so 325 by 100 is returned.
                calc->outSize[0] =
                    grid.cell * (float(grid.columns) - 0.25f * float(grid.columns - 1));
                calc->outSize[1] = grid.cell * (float(grid.rows) - 0.25f * float(grid.rows - 1));
                return 0;
            }
            break;
        case BAR_MSG_INSPECT:
            if (p2)
                *reinterpret_cast<const BarRecord**>(p2) = bar;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
