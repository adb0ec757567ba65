// Item assignment: reservations of items by the server (receive 309) with a
// timer each, lifted by receive 345, by the timer, or when the item changes
// or goes. See the declarations in Vh/Item/ItemCli.h.
//
// Invariants:
// - An item has a timer in the context's assignment table only while its
//   ITEM_INTERNAL_ASSIGNED flag is set.
// - The assignee is stored before the timer is scheduled: a reservation of
//   0 ms ends during the scheduling and takes its timer with it.
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemCliInt.h"

#include "Base/Rtl/Log.h"
#include "Vh/Char/CharMsg.h"

#include <cmath>
#include <cstring>

using namespace ItemClient;

namespace {

// The longest reservation a timer can hold, in whole seconds (so that the
// milliseconds stay within the timer's limit).
constexpr uint32_t MAX_WHOLE_SECONDS = ITEM_TIMER_MAX_DELAY / 1000;
constexpr float MAX_SECONDS = float(MAX_WHOLE_SECONDS);

void TellAssignee(const CItem* item, uint32_t assignee) {
    if (item->agentId && Services().agentItemSetAssignee)
        Services().agentItemSetAssignee(Services().user, item->agentId, assignee);
}

}  // namespace

namespace ItemClient {

void CItemAssignTimer::OnDue(uint32_t, uint32_t) {
    if (CItem* item = ItemFind(Id())) {
        TellAssignee(item, 0);
        item->internalFlags &= uint8_t(~ITEM_INTERNAL_ASSIGNED);
    }
    DestroyAll();  // deletes this timer
}

void AssignDrop(CItem* item) {
    if (CItemAssignTimer* timer = ItemCliGetContext()->assignments.Find(item->itemId))
        timer->DestroyAll();
    TellAssignee(item, 0);
}

void AssignRecv(const void* record, uint32_t msgId) {
    const uint32_t itemId = CharMsgRecU32(record, 1);
    if (msgId == 309) {
        float seconds;
        const uint32_t bits = CharMsgRecU32(record, 3);
        memcpy(&seconds, &bits, sizeof(seconds));
        ItemCliAssign(itemId, CharMsgRecU32(record, 2) & 0xffff, seconds);
        return;
    }
    if (!ItemCliUnassign(itemId))
        return;
    CItem* item = ItemFind(itemId);
    item->data.flags &= ~0x2000u;
    if (item->agentId && Services().agentApply)
        Services().agentApply(Services().user, item->agentId, CharMsgRecU32(record, 2) & 0xffff);
}

}  // namespace ItemClient

bool ItemCliAssign(uint32_t itemId, uint32_t assignee, float seconds) {
    CItem* item = ItemFind(itemId);
    if (!item || !item->IsDetailHigh()) {
        LogMsg(LOG_ERROR, "Item message 309 refused: %s (%u)",
               item ? "item has no details" : "no such item", itemId);
        return false;
    }
    ItemCliUnassign(itemId);
    item->internalFlags |= ITEM_INTERNAL_ASSIGNED;
    // The time comes from the server: not a number or below 0 is 0.
    if (!(seconds > 0))
        seconds = 0;
    if (seconds > MAX_SECONDS)
        seconds = MAX_SECONDS;
    CItemAssignTimer* timer = ItemCliGetContext()->assignments.Get(itemId);
    timer->assignee = assignee;
    timer->Add(0, uint32_t(std::lround(seconds * 1000.0f)), 0);
    return true;
}

bool ItemCliUnassign(uint32_t itemId) {
    CItem* item = ItemFind(itemId);
    if (!item) {
        LogMsg(LOG_ERROR, "Item message 345 refused: no such item (%u)", itemId);
        return false;
    }
    if (!(item->internalFlags & ITEM_INTERNAL_ASSIGNED))
        return true;
    AssignDrop(item);
    item->internalFlags &= uint8_t(~ITEM_INTERNAL_ASSIGNED);
    return true;
}

bool ItemCliAssignFind(uint32_t itemId, uint32_t* assignee) {
    const CItemAssignTimer* timer = ItemCliGetContext()->assignments.Find(itemId);
    if (!timer)
        return false;
    if (assignee)
        *assignee = timer->assignee;
    return true;
}
