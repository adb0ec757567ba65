// The storage windows' tests: the inventory fixture (InvFixture.h) with the
// account's storage as the server describes it: storage bags in bag slots 7
// and 9 (slot 8 left empty, so the pages have a gap), the material bag in
// bag slot 5 with one slot per element, materials (items carrying the
// element modifier 592) and the gold on both sides. Drags are answered and
// dropped by sending the framework's messages to a frame's top class.
#pragma once

#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <string>

class CInvStorageFixture : public CInvFixture {
protected:
    static constexpr uint32_t STORAGE_A = 30, STORAGE_B = 31, MATERIALS = 40;
    static constexpr uint32_t STORAGE_SLOTS = 20;
    static constexpr uint32_t MATERIAL_TYPE = 11;

    // The two storage bags (bag slots 7 and 9) and, with materials, the
    // material bag (bag slot 5).
    void Storage(bool materials = true) {
        InWorld([&] {
            Bag(ITEM_BAG_TYPE_STORAGE, 7, STORAGE_A, STORAGE_SLOTS);
            Bag(ITEM_BAG_TYPE_STORAGE, 9, STORAGE_B, STORAGE_SLOTS);
            if (materials)
                Bag(ITEM_BAG_TYPE_SLOT5, 5, MATERIALS, ITEM_ELEMENTS);
        });
    }
    // A material item of the element (inside InWorld).
    void Material(uint32_t id, uint32_t element, uint32_t quantity) {
        Send(350, {id, 7000 + id, MATERIAL_TYPE, 0u, 0u, 0u, 0u, 0u, 0u});
        Send(352, {id, 0u, quantity, std::u16string(), 1u, (592u << 20) | (element << 8)});
    }
    // The gold on both sides as the server changes it (320 and 335 the
    // carried gold up and down, 321 and 336 the stored gold).
    void Golds(uint32_t carried, uint32_t stored) {
        InWorld([&] {
            const uint32_t now[2] = {ItemCliGetGold(), ItemCliGetGoldStorage()};
            const uint32_t want[2] = {carried, stored};
            for (uint32_t side = 0; side < 2; ++side) {
                if (want[side] > now[side])
                    Send(320 + side, {INVENTORY, want[side] - now[side]});
                else if (want[side] < now[side])
                    Send(335 + side, {INVENTORY, now[side] - want[side]});
            }
        });
    }
    // The first element the material page shows (shown = true) or hides,
    // after `after` (ITEM_ELEMENTS when none).
    static uint32_t ElementWhere(bool shown, uint32_t after = ITEM_ELEMENTS) {
        for (uint32_t e = after == ITEM_ELEMENTS ? 0 : after + 1; e < ITEM_ELEMENTS; ++e)
            if (((ConstItemGetElement(e)->kind & 0x2) == 0) == shown)
                return e;
        return ITEM_ELEMENTS;
    }

    // The frame's answer to a drag of the kind over it, and a drop.
    uint32_t DragOver(FrameId frame, uint32_t kind, const uint32_t* data, uint32_t modifiers = 0) {
        uint32_t effect = 0;
        InWorld([&] {
            const FrameMsgDrag drag{0,         0, kind, data, reinterpret_cast<uintptr_t>(&effect),
                                    modifiers, 0};
            FrameSendTop(FrameGet(frame), FRAME_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag),
                         0);
        });
        return effect;
    }
    void DropOn(FrameId frame, uint32_t kind, const uint32_t* data, uint32_t modifiers = 0) {
        InWorld([&] {
            uint32_t effect = 0;
            const FrameMsgDrag drag{0,         0, kind, data, reinterpret_cast<uintptr_t>(&effect),
                                    modifiers, 0};
            FrameSendTop(FrameGet(frame), FRAME_MSG_DROP, reinterpret_cast<uintptr_t>(&drag), 0);
        });
    }
    void DragTarget(FrameId frame, bool entered) {
        InWorld([&] { FrameSendTop(FrameGet(frame), FRAME_MSG_DRAG_TARGET, entered ? 1 : 0, 0); });
    }
    // A created frame sized to its measure at (100, 100) and laid out.
    void PlaceFrame(FrameId frame) {
        InWorld([&] {
            if (!FrameIsValid(frame))
                return;
            float size[2] = {};
            const float available[2] = {0, 0};
            FrameCalcSize(frame, available, size);
            const float offset[2] = {100, 100};
            FrameSetRect(frame, offset, size);
            FrameLayoutPass();
        });
    }
    bool Valid(FrameId frame) {
        bool valid = false;
        InWorld([&] { valid = FrameIsValid(frame); });
        return valid;
    }
};
