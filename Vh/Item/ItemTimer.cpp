// Item timers on the server world's timer queue, and the item agents.
// See Vh/Item/ItemTimer.h.
#include "Vh/Item/ItemTimer.h"
#include "Vh/Item/ItemCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentApi.h"

using namespace ItemClient;

CItemTimer::CItemTimer() = default;

// Entries must be gone by now, as nothing here would call OnCancel for them; DestroyAll empties
// the list first.
CItemTimer::~CItemTimer() {
    ASSERT_TEXT(!m_list.Head(), "!m_list.Head()");
    m_hashLink.Unlink();
    if (Queue())
        Queue()->Remove(this);
}

void CItemTimer::OnCancel(uint32_t, uint32_t) {}

// One place in the timer queue serves the whole list and is set to the head, the earliest entry.
// An empty list leaves the queue.
void CItemTimer::Reschedule() {
    if (Entry* first = m_list.Head())
        AgTimerScheduleSync(this, first->due);
    else if (Queue())
        Queue()->Remove(this);
}

// With no delay, OnDue runs before Add returns and no entry is made, so callers must be ready for
// that. Longer delays are cut to ITEM_TIMER_MAX_DELAY.
void CItemTimer::Add(uint32_t key, uint32_t delayMs, uint32_t value) {
    if (!delayMs) {
        OnDue(key, value);
        return;
    }
    if (delayMs > ITEM_TIMER_MAX_DELAY)
        delayMs = ITEM_TIMER_MAX_DELAY;
    const uint32_t now = AgentGetServerTime();
    Entry* entry = new Entry{now + delayMs, key, value, {}};
    // Before the first entry not due earlier: equal times run newest first.
    Entry* before = m_list.Head();
    // Comparing the time left instead of the due times keeps the order of waiting entries right
    // when the clock wraps. At 1000, with entries due at 1500 and 1800, a delay of 600 passes the
    // first (500 < 600), stops at the second (800) and goes between them.
    while (before && before->due - now < delayMs)
        before = m_list.Next(before);
    m_list.Link(entry, LIST_LINK_BEFORE, before);
    // Only a new head changes the time at which the queue must call.
    if (m_list.Head() == entry)
        AgTimerScheduleSync(this, entry->due);
}

// Drops the first entry with the key, the earliest due; further entries with the same key stay. An
// unknown key does nothing.
void CItemTimer::Cancel(uint32_t key) {
    Entry* entry = m_list.Head();
    while (entry && entry->key != key)
        entry = m_list.Next(entry);
    if (!entry)
        return;
    const bool first = entry == m_list.Head();
    m_list.Unlink(entry);
    // The list and the queue are in order again before OnCancel runs, so it meets a consistent
    // timer.
    if (first)
        Reschedule();
    OnCancel(entry->key, entry->value);
    delete entry;
}

// Handles one entry per call. Others due at the same time follow because Reschedule sets the queue
// to the next head.
void CItemTimer::OnTimer() {
    Entry* entry = m_list.Head();
    ASSERT_TEXT(entry, "node");
    m_list.Unlink(entry);
    Reschedule();
    // Copied out because the entry is deleted before OnDue, which comes last so that nothing here
    // touches the timer after it.
    const uint32_t key = entry->key, value = entry->value;
    delete entry;
    OnDue(key, value);
}

// Cancels each entry and then deletes the timer, so it must have been created with new and not be
// used afterwards. Reading the head on each turn also drains entries that OnCancel adds.
void CItemTimer::DestroyAll() {
    while (Entry* entry = m_list.Head()) {
        m_list.Unlink(entry);
        OnCancel(entry->key, entry->value);
        delete entry;
    }
    delete this;
}

// ---------------------------------------------------------------------------
// Item agents

namespace {

// Made by the factory, carried as the agent's user data and deleted on the removal notice. The
// agent id stays 0 until the creation notice.
struct ItemAgent {
    uint32_t agentId;
    uint32_t itemId;
};

void ItemAgentNotify(const AgentNotifyInfo* info) {
    ItemAgent* record = static_cast<ItemAgent*>(info->userData);
    const ItemCliServices& services = Services();
    switch (info->kind) {
        case AGENT_NOTIFY_CREATED: {
            record->agentId = info->agent;
            CItem* item = ItemFind(record->itemId);
            if (!item) {
                // The agent's definition parameter comes from the server.
                LogMsg(LOG_ERROR, "Item agent %u names item %u, which does not exist; not shown",
                       info->agent, record->itemId);
                break;
            }
            item->agentId = info->agent;
            if (services.agentItemCreate)
                services.agentItemCreate(services.user, info->agent, record->itemId);
            // The item may have been assigned before its agent appeared, so the assignee is passed
            // on now, after the agent's item has been created.
            if (item->internalFlags & ITEM_INTERNAL_ASSIGNED) {
                uint32_t assignee = 0;
                const bool found = ItemCliAssignFind(record->itemId, &assignee);
                ASSERT_TEXT(found, "an assigned item has its reservation timer");
                if (services.agentItemSetAssignee)
                    services.agentItemSetAssignee(services.user, info->agent, assignee);
            }
            break;
        }
        case AGENT_NOTIFY_REMOVED: {
            CItem* item = ItemFind(record->itemId);
            // The link is cleared only if it still names this agent; the item may already belong
            // to a newer one.
            if (item && item->agentId == info->agent)
                item->agentId = 0;
            if (item && services.agentItemRemove)
                services.agentItemRemove(services.user, info->agent);
            delete record;
            break;
        }
        default:
            break;
    }
}

// The definition parameter is the item's id. It is stored unchecked here and looked up at the
// creation notice.
void ItemAgentFactory(uint32_t, uint32_t defParam, uint32_t serverData, AgentNotifyProc* proc,
                      void** userData, float*, uint32_t*) {
    ASSERT_TEXT(!serverData, "!serverData");
    *proc = ItemAgentNotify;
    *userData = new ItemAgent{0, defParam};
}

}  // namespace

void ItemCliAgentInit() {
    AgentDefine(VH_AGENTDEF_ITEM, ItemAgentFactory);
}

uint32_t ItemCliGetAgentItem(uint32_t agentId) {
    uint32_t def = 0;
    void* user = nullptr;
    const bool result = AgentGetDef(agentId, &def, &user);
    ASSERT_TEXT(result, "result");
    // The user data is an ItemAgent only for this definition, so the check must come before the
    // cast.
    ASSERT_TEXT(def == VH_AGENTDEF_ITEM, "def == VH_AGENTDEF_ITEM");
    return static_cast<const ItemAgent*>(user)->itemId;
}
