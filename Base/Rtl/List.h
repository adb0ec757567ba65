// Intrusive doubly linked lists.
//
// A node embeds one TLink per list it can sit in; a TList head knows the byte
// offset of that link inside its nodes. Nothing is allocated on insertion, and
// a node unlinks itself (its link's destructor does it) without knowing its
// list.
//
// Representation and invariants:
// - A link holds the address of the previous *link* and the address of the
//   next *node*. The list is a ring of links closed by the head's terminator
//   link. The terminator is never handed out as a node: the next-node field
//   that leads to it holds a mark, the terminator's address minus the link
//   offset plus 1, so bit 0 tells "end of list" and the mark still yields the
//   terminator's link by the same arithmetic as a real node. Nodes therefore
//   sit at even addresses and links at multiples of 4.
// - An unlinked link points back to itself: previous link = itself, next node
//   = a mark naming itself (a fresh link stores its own address + 1, a link
//   reset by UnlinkAll its node's address + 1; both read as unlinked).
// - From any link alone the link offset of its ring follows (CalcLinkOffset):
//   the previous link's next-node field names this link's node.
//
// No operation takes a lock; owners guard shared lists.
#pragma once

#include "Base/Rtl/Assert.h"

#include <bit>
#include <cstddef>
#include <cstdint>

using unsigned_ptr = uintptr_t;

constexpr unsigned_ptr LINK_OFFSET_UNINIT = 0xdddddddd;

enum EListLinkType : int {
    LIST_LINK_AFTER = 1,
    LIST_LINK_BEFORE = 2,
};

inline bool TermCheck(unsigned_ptr ptr) {
    return (ptr & 1) != 0;
}

// Byte offset of a data member given as a member pointer (a link inside a
// node, possibly declared in a base class of the node). On the Itanium C++
// ABI a data member pointer is exactly that offset.
template <class T, class M>
inline unsigned_ptr ListMemberOffset(M T::*member) {
    static_assert(sizeof(member) == sizeof(ptrdiff_t), "data member pointers are plain offsets");
    return static_cast<unsigned_ptr>(std::bit_cast<ptrdiff_t>(member));
}

class TListBase;

// Untyped link: the whole ring logic. TLink<T> adds typed accessors.
class TLinkBase {
public:
    TLinkBase() {
        ASSERT_TEXT(!((unsigned_ptr)this & 3), "!((unsigned_ptr)this & 3)");
        m_prevLink = this;
        m_nextNode = (unsigned_ptr)this + 1;
    }
    ~TLinkBase() {
        Unlink();
    }
    TLinkBase(const TLinkBase&) = delete;
    TLinkBase& operator=(const TLinkBase&) = delete;

    bool IsLinked() const {
        return m_prevLink != this;
    }

    // Removes the link from its ring and leaves it unlinked. An unlinked
    // link is left as it is.
    void Unlink() {
        if (!IsLinked())
            return;
        TLinkBase* next = NextLink();
        m_prevLink->m_nextNode = m_nextNode;
        next->m_prevLink = m_prevLink;
        m_prevLink = this;
        m_nextNode = (unsigned_ptr)this + 1;
    }

    unsigned_ptr CalcLinkOffset() const {
        return (unsigned_ptr)this - (m_prevLink->m_nextNode & ~(unsigned_ptr)1);
    }

    // The following link in the ring (the terminator's at the end).
    TLinkBase* NextLink() const {
        return (TLinkBase*)((m_nextNode & ~(unsigned_ptr)1) + CalcLinkOffset());
    }
    TLinkBase* PrevLink() const {
        return m_prevLink;
    }

    // Neighbour nodes, null at either end of the list (or when unlinked).
    void* NextNodeRaw() const {
        return TermCheck(m_nextNode) ? nullptr : (void*)m_nextNode;
    }
    void* PrevNodeRaw() const {
        // The link before the previous one names the previous node, or holds
        // the terminator mark when the previous link is the terminator.
        unsigned_ptr node = m_prevLink->m_prevLink->m_nextNode;
        return TermCheck(node) ? nullptr : (void*)node;
    }

private:
    friend class TListBase;

    TLinkBase* m_prevLink;
    unsigned_ptr m_nextNode;  // next node, or a terminator mark (bit 0 set)
};

template <class T>
class TLink : public TLinkBase {
public:
    T* Next() const {
        return static_cast<T*>(NextNodeRaw());
    }
    T* Prev() const {
        return static_cast<T*>(PrevNodeRaw());
    }
};

// Untyped list head. TList<T> adds the typed interface.
class TListBase {
public:
    TListBase(const TListBase&) = delete;
    TListBase& operator=(const TListBase&) = delete;

    unsigned_ptr LinkOffset() const {
        return m_linkOffset;
    }
    bool IsEmpty() const {
        return TermCheck(m_terminator.m_nextNode);
    }

protected:
    TListBase() : m_linkOffset(LINK_OFFSET_UNINIT) {}
    ~TListBase() {
        if (HeadRaw())
            UnlinkAll();
    }

    TLinkBase* LinkOf(const void* node) const {
        return (TLinkBase*)((unsigned_ptr)node + m_linkOffset);
    }

    void SetLinkOffsetRaw(unsigned_ptr linkOffset) {
        ASSERT_TEXT(!HeadRaw(), "!Head()");
        // Even, so that the terminator's mark keeps bit 0 for the tag.
        ASSERT_TEXT(!(linkOffset & 1), "!(linkOffset & 1)");
        m_linkOffset = linkOffset;
        m_terminator.m_nextNode = (unsigned_ptr)&m_terminator - linkOffset + 1;
    }

    void* HeadRaw() const {
        return m_terminator.NextNodeRaw();
    }
    void* TailRaw() const {
        // The terminator's previous link is the last link; the link before it
        // names its node (or holds the mark when the list is empty).
        unsigned_ptr node = m_terminator.m_prevLink->m_prevLink->m_nextNode;
        return TermCheck(node) ? nullptr : (void*)node;
    }

    void LinkRaw(void* node, int linkType, void* existingNode) {
        ASSERT_TEXT(node != existingNode, "node != existingNode");
        ASSERT_TEXT(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
        ASSERT_TEXT((linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE),
                    "(linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE)");
        ASSERT_TEXT(!TermCheck((unsigned_ptr)node), "!TermCheck(ptr)");
        TLinkBase* link = LinkOf(node);
        TLinkBase* ref = existingNode ? LinkOf(existingNode) : &m_terminator;
        link->Unlink();
        if (linkType == LIST_LINK_AFTER) {
            unsigned_ptr linkOffset = m_linkOffset;
            ASSERT_TEXT(linkOffset == ref->CalcLinkOffset(), "linkOffset == CalcLinkOffset()");
            TLinkBase* next = ref->NextLink();
            link->m_prevLink = ref;
            link->m_nextNode = ref->m_nextNode;
            next->m_prevLink = link;
            ref->m_nextNode = (unsigned_ptr)node;
        } else {
            TLinkBase* prev = ref->m_prevLink;
            link->m_prevLink = prev;
            link->m_nextNode = prev->m_nextNode;
            prev->m_nextNode = (unsigned_ptr)node;
            ref->m_prevLink = link;
        }
    }

    void UnlinkAll() {
        unsigned_ptr value = m_terminator.m_nextNode;
        while (!TermCheck(value)) {
            TLinkBase* link = LinkOf((void*)value);
            unsigned_ptr next = link->m_nextNode;
            link->m_prevLink = link;
            link->m_nextNode = value + 1;
            value = next;
        }
        m_terminator.m_prevLink = &m_terminator;
        m_terminator.m_nextNode = (unsigned_ptr)&m_terminator - m_linkOffset + 1;
    }

    void SpliceRaw(TListBase* list, void* afterNode, void* beforeNode, int linkType,
                   void* existingNode);

    unsigned_ptr m_linkOffset;
    TLinkBase m_terminator;
};

template <class T>
class TList : public TListBase {
public:
    // A head whose link offset is set later (SetLinkOffset).
    TList() = default;
    explicit TList(unsigned_ptr linkOffset) {
        SetLinkOffsetRaw(linkOffset);
    }
    template <class C>
    explicit TList(TLink<T> C::*link) {
        SetLinkOffsetRaw(ListMemberOffset(static_cast<TLink<T> T::*>(link)));
    }
    // Takes over the other list's nodes in constant time; the other is left
    // empty with the same link offset.
    TList(TList&& other) noexcept {
        if (other.m_linkOffset == LINK_OFFSET_UNINIT)
            return;
        SetLinkOffsetRaw(other.m_linkOffset);
        SpliceRaw(&other, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    }

    void SetLinkOffset(unsigned_ptr linkOffset) {
        SetLinkOffsetRaw(linkOffset);
    }

    T* Head() const {
        return static_cast<T*>(HeadRaw());
    }
    T* Tail() const {
        return static_cast<T*>(TailRaw());
    }
    T* Next(const T* node) const {
        ASSERT_TEXT(node, "node");
        return static_cast<T*>(LinkOf(node)->NextNodeRaw());
    }
    T* Prev(const T* node) const {
        ASSERT_TEXT(node, "node");
        return static_cast<T*>(LinkOf(node)->PrevNodeRaw());
    }
    TLink<T>* GetLink(const T* node) const {
        return static_cast<TLink<T>*>(LinkOf(node));
    }

    // Inserts node after or before existingNode (null: the terminator, so
    // after = at the head, before = at the tail), first unlinking it from
    // whatever list holds it.
    void Link(T* node, int linkType = LIST_LINK_BEFORE, T* existingNode = nullptr) {
        LinkRaw(node, linkType, existingNode);
    }
    void LinkHead(T* node) {
        LinkRaw(node, LIST_LINK_AFTER, nullptr);
    }
    void LinkTail(T* node) {
        LinkRaw(node, LIST_LINK_BEFORE, nullptr);
    }

    void Unlink(T* node) {
        ASSERT_TEXT(node, "node");
        LinkOf(node)->Unlink();
    }

    // Leaves every node unlinked and the list empty; frees nothing.
    void UnlinkAll() {
        TListBase::UnlinkAll();
    }

    // Unlinks and deletes every node, head first (nodes made with new/New).
    void DeleteAll() {
        while (T* node = Head()) {
            Unlink(node);
            delete node;
        }
    }

    // A new default-constructed node, linked at the tail.
    T* New() {
        T* node = new T;
        LinkTail(node);
        return node;
    }

    // Moves the nodes of list strictly between afterNode and beforeNode (null:
    // the list's terminator at that end; both null: all of them) after or
    // before existingNode of this list (null: this terminator), keeping
    // their order. Constant time.
    void Splice(TList* list, T* afterNode = nullptr, T* beforeNode = nullptr,
                int linkType = LIST_LINK_BEFORE, T* existingNode = nullptr) {
        SpliceRaw(list, afterNode, beforeNode, linkType, existingNode);
    }

    // Forward walk. The current node must stay linked while it is current.
    class Iterator {
    public:
        Iterator(const TList* list, T* node) : m_list(list), m_node(node) {}
        T* operator*() const {
            return m_node;
        }
        Iterator& operator++() {
            m_node = m_list->Next(m_node);
            return *this;
        }
        bool operator!=(const Iterator& other) const {
            return m_node != other.m_node;
        }

    private:
        const TList* m_list;
        T* m_node;
    };
    Iterator begin() const {
        return Iterator(this, Head());
    }
    Iterator end() const {
        return Iterator(this, nullptr);
    }
};

// A list head whose link offset is fixed by its declaration:
// TListDeclare<CNode, &CNode::m_link> m_nodes;
template <class T, auto LINK>
class TListDeclare : public TList<T> {
public:
    TListDeclare() : TList<T>(LINK) {}
};

#define LIST_DECLARE(type, field) TListDeclare<type, &type::field>
