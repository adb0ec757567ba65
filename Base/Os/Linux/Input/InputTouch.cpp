// Touch points -> touch messages with small stable slot numbers.
//
// A slot is an index into s_slots; a finger keeps its slot from down to up,
// and a new finger takes the lowest inactive slot (the array only grows).
#include "Base/Os/Linux/Input/InputInternal.h"

#include "Base/Rtl/Array.h"

namespace {

struct TouchSlot {
    uint32_t active;
    int64_t id;
};

TArray<TouchSlot>& Slots() {
    static TArray<TouchSlot> s_slots;
    return s_slots;
}

int FindActive(int64_t id) {
    TArray<TouchSlot>& slots = Slots();
    for (unsigned i = 0; i < slots.Count(); ++i) {
        if (slots[i].active && slots[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

unsigned TakeSlot(int64_t id) {
    TArray<TouchSlot>& slots = Slots();
    unsigned slot = 0;
    while (slot < slots.Count() && slots[slot].active)
        ++slot;
    if (slot == slots.Count())
        slots.Add(TouchSlot{0, 0});
    slots[slot] = TouchSlot{1, id};
    return slot;
}

}  // namespace

uint32_t OsInputTouch(uintptr_t hwnd, const OsTouchPoint* points, unsigned count) {
    if (!count)
        return 0;
    for (unsigned i = 0; i < count; ++i) {
        const OsTouchPoint& point = points[i];
        uint32_t message;
        unsigned slot;
        if (point.flags & OS_TOUCH_DOWN) {
            message = OS_WM_TOUCH_DOWN;
            slot = TakeSlot(point.id);
        } else if (point.flags & OS_TOUCH_UP) {
            int found = FindActive(point.id);
            if (found < 0)
                continue;
            message = OS_WM_TOUCH_UP;
            slot = static_cast<unsigned>(found);
            Slots()[slot] = TouchSlot{0, 0};
        } else if (point.flags & OS_TOUCH_MOVE) {
            int found = FindActive(point.id);
            if (found < 0)
                continue;
            message = OS_WM_TOUCH_MOVE;
            slot = static_cast<unsigned>(found);
        } else {
            continue;
        }
        if (!point.mapped)
            continue;  // the slot change above stands
        uint32_t lParam =
            (static_cast<uint32_t>(point.x) & 0xFFFF) | (static_cast<uint32_t>(point.y) << 16);
        OsInputPostMessage(OsQueuedMsg{hwnd, message, slot, lParam, nullptr});
    }
    return 1;
}

unsigned OsInputTouchSlotCount() {
    return Slots().Count();
}

bool OsInputTouchSlotActive(unsigned slot) {
    return slot < Slots().Count() && Slots()[slot].active;
}

void OsInputTouchReset() {
    Slots().Destroy();
}
