// TPriQ: intrusive binary heap kept in a growable array of entry pointers.
//
// Entries are objects of the caller's type that embed a TPriQNodeP<P> (the
// node followed by the entry's priority). The queue stores pointers to the
// entries and writes, into each entry's node, the queue that holds it and the
// entry's index in the array, so an entry is removed or re-positioned in
// O(log n) without a search. Each instance fixes the entry type, the node's
// position inside the entry, the priority type and the strict order `Before`
// (a comes first when Before(a, b)).
//
// Invariants:
// - For every linked entry e: node(e).m_queue == this and m_array[node(e).m_index] == e.
// - No entry comes before its parent (parent of i > 0 is (i - 1) / 2), so
//   index 0 holds an entry that nothing comes before.
// - An unlinked node has m_queue == null and m_index == 0.
// - Destroying a linked entry removes it from its queue first, so the heap
//   never keeps a dangling pointer.
// - Removing never shrinks the array's storage; Clear frees it.
//
// No locking: every owner guards its queue with its own lock.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"

#include <cstdint>
#include <functional>
#include <type_traits>

class TPriQBase;

class TPriQNode {
public:
    TPriQNode() = default;
    TPriQNode(const TPriQNode&) = delete;
    TPriQNode& operator=(const TPriQNode&) = delete;
    virtual ~TPriQNode();

    bool IsLinked() const {
        return m_queue != nullptr;
    }
    unsigned Index() const {
        return m_index;
    }

private:
    friend class TPriQBase;
    TPriQBase* m_queue = nullptr;
    unsigned m_index = 0;
};

// The node of an entry with its priority right behind it.
template <class P>
class TPriQNodeP : public TPriQNode {
public:
    P m_priority{};
};

// The untyped heap: array handling and sifting. The order of two entries is
// asked of the instance through m_before (a comparison of their nodes).
class TPriQBase {
public:
    TPriQBase(const TPriQBase&) = delete;
    TPriQBase& operator=(const TPriQBase&) = delete;

    void SetLinkOffset(unsigned_ptr offset) {
        ASSERT_TEXT(m_linkOffset == LINK_OFFSET_UNINIT, "m_linkOffset == LINK_OFFSET_UNINIT");
        m_linkOffset = offset;
    }
    unsigned Count() const {
        return m_array.Count();
    }
    bool IsEmpty() const {
        return m_array.Count() == 0;
    }
    unsigned Alloc() const {
        return m_array.Alloc();
    }

    // Removes the entry at an array index (the entry becomes unlinked).
    void Remove(unsigned index);
    // Unlinks every entry (last index first) and frees the array.
    void Clear();

protected:
    using BeforeProc = bool (*)(const TPriQNode* a, const TPriQNode* b);

    explicit TPriQBase(BeforeProc before) : m_before(before) {}
    ~TPriQBase() {
        Clear();
    }

    TPriQNode* NodeOf(void* entry) const {
        ASSERT_TEXT(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
        return reinterpret_cast<TPriQNode*>(static_cast<char*>(entry) + m_linkOffset);
    }
    bool Before(void* a, void* b) const {
        return m_before(NodeOf(a), NodeOf(b));
    }
    void* EntryAt(unsigned index) const {
        ASSERT_TEXT(index < m_array.Count(), "index < m_count");
        return m_array.Ptr()[index];
    }

    void InsertRaw(void* entry);
    // Records queue and index in the node of the entry at index (after a move).
    void SetIndex(unsigned index);
    // Marks the node of the entry at index as not linked.
    void ClearIndex(unsigned index);

    unsigned_ptr m_linkOffset = LINK_OFFSET_UNINIT;
    TArray<void*> m_array{ARRAY_DEFAULT_CHUNK};
    BeforeProc m_before;

private:
    void SiftUp(unsigned index, void* entry);
};

template <class T, class P, class Order = std::less<P>>
class TPriQ : public TPriQBase {
public:
    using Node = TPriQNodeP<P>;

    // A queue whose link offset is set later (SetLinkOffset, exactly once).
    TPriQ() : TPriQBase(&BeforeNodes) {}
    // A queue over entries that embed their node as the member `node`.
    template <class C>
    explicit TPriQ(Node C::*node) : TPriQBase(&BeforeNodes) {
        SetLinkOffset(ListMemberOffset(static_cast<Node T::*>(node)));
    }

    // For entries whose only base class is their node: with single
    // inheritance from a polymorphic base the node sits at offset 0.
    void SetBaseNode() {
        static_assert(std::is_base_of_v<Node, T>, "the entry derives from its node");
        SetLinkOffset(0);
    }

    void Insert(T* entry) {
        if constexpr (std::is_base_of_v<Node, T>)
            ASSERT_TEXT((void*)static_cast<Node*>(entry) == (void*)NodeOf(entry),
                        "the link offset names the entry's node");
        InsertRaw(entry);
    }
    T* Top() const {
        return IsEmpty() ? nullptr : static_cast<T*>(m_array.Ptr()[0]);
    }
    T* Pop() {
        T* top = Top();
        if (top)
            TPriQBase::Remove(0);
        return top;
    }
    T* operator[](unsigned index) const {
        return static_cast<T*>(EntryAt(index));
    }
    using TPriQBase::Remove;
    // Takes a linked entry out of this queue.
    void Remove(T* entry) {
        TPriQNode* node = NodeOf(entry);
        ASSERT_TEXT(node->IsLinked(), "priority->IsLinked()");
        TPriQBase::Remove(node->Index());
    }

    P Priority(T* entry) const {
        return static_cast<Node*>(NodeOf(entry))->m_priority;
    }
    // Stores a new priority; a linked entry is re-positioned (removed and
    // inserted again). An equal priority changes nothing.
    void SetPriority(T* entry, P priority) {
        Node* node = static_cast<Node*>(NodeOf(entry));
        if (node->m_priority == priority)
            return;
        node->m_priority = priority;
        if (node->IsLinked()) {
            ASSERT_TEXT(node->Index() < Count(), "index < m_count");
            TPriQBase::Remove(node->Index());
            InsertRaw(entry);
        }
    }

    // The order of two priorities of this instance.
    static bool BeforeP(const P& a, const P& b) {
        return Order()(a, b);
    }

private:
    using TPriQBase::NodeOf;
    static bool BeforeNodes(const TPriQNode* a, const TPriQNode* b) {
        return Order()(static_cast<const Node*>(a)->m_priority,
                       static_cast<const Node*>(b)->m_priority);
    }
};

// The order of millisecond times: a comes first when a - b, read as signed
// 32 bits, is negative (right across the wrap of the clock as long as the
// live times span less than 2^31 ms).
struct PriQTimeBefore {
    bool operator()(uint32_t a, uint32_t b) const {
        return static_cast<int32_t>(a - b) < 0;
    }
};
