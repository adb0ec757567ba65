// Item timers and item agents: the item client's two links to the agent
// world.
//
// CItemTimer keeps pending entries {due time, key, value} in due order and
// holds one node of the server world's timer queue, always scheduled at its
// first entry; the item assignment derives its timers from it. Items lying
// in the world are agents of definition VH_AGENTDEF_ITEM; their notification
// procedure links each such agent to its item and to the agent view.
//
// Invariants:
// - The node is queued exactly while the list holds entries.
// - Due times are server-clock milliseconds compared by their distance from
//   the clock, so the order holds across the wrap of the 32-bit clock;
//   delays are capped below 2^31 ms.
// - A timer lives in its table from its first Add until DestroyAll.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Agent/AgentTimer.h"

#include <cstdint>

constexpr uint32_t VH_AGENTDEF_ITEM = 4;
constexpr uint32_t ITEM_TIMER_MAX_DELAY = 0x7fffffff;

class CItemTimer : public CAgTimerNode, public THashKeyVal<uint32_t> {
public:
    CItemTimer();
    // The list must be empty (DestroyAll empties it).
    ~CItemTimer() override;

    // Delay 0 runs OnDue at once.
    void Add(uint32_t key, uint32_t delayMs, uint32_t value);
    // Cancels the first pending entry of the key (nothing when none).
    void Cancel(uint32_t key);
    // Cancels every entry (OnCancel for each) and deletes the timer.
    void DestroyAll();

    uint32_t Id() const {
        return m_key;
    }
    bool IsPending() const {
        return m_list.Head() != nullptr;
    }

    THashLink<CItemTimer> m_hashLink;

protected:
    // An entry fell due (named apart from the queue node's OnTimer, which
    // runs it). May delete the timer.
    virtual void OnDue(uint32_t key, uint32_t value) = 0;
    virtual void OnCancel(uint32_t key, uint32_t value);

private:
    struct Entry {
        uint32_t due;
        uint32_t key;
        uint32_t value;
        TLink<Entry> link;
    };

    void OnTimer() final;  // the queue's expiry
    // Schedules the node at the first entry, or takes it off the queue.
    void Reschedule();

    TList<Entry> m_list{&Entry::link};
};

// A table of timers of type T (a CItemTimer) by id.
template <class T>
class TItemTimerTable {
public:
    TItemTimerTable() : m_hash(&CItemTimer::m_hashLink) {}
    ~TItemTimerTable() {
        DestroyAll();
    }
    T* Find(uint32_t id) const {
        return static_cast<T*>(m_hash.Find(id));
    }
    // The timer of the id, made when missing.
    T* Get(uint32_t id) {
        if (T* timer = Find(id))
            return timer;
        T* timer = new T;
        timer->SetKey(id);
        m_hash.Add(timer);
        return timer;
    }
    void DestroyAll() {
        while (CItemTimer* timer = m_hash.Head())
            timer->DestroyAll();
    }
    bool IsEmpty() const {
        return !m_hash.Head();
    }

private:
    THash<CItemTimer> m_hash;
};

// Registers the item agents' class factory (definition VH_AGENTDEF_ITEM) in
// the current property context's agent world; the client's start-up calls it
// beside the other agent definitions.
void ItemCliAgentInit();
