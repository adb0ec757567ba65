// Doubly linked list of plain values whose nodes come from the list's own
// pool. Node blocks are never freed before the list is destroyed; erased
// nodes go back to the pool. Blocks double from 21 nodes up to 2730.
// The list must be emptied before it is destroyed.
#pragma once

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

#include <type_traits>

constexpr unsigned TAGLIST_FIRST_BLOCK = 21;
constexpr unsigned TAGLIST_MAX_BLOCK = 2730;

template <class T>
class TTagList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "nodes are pooled raw memory");

public:
    struct Node {
        T m_value;
        Node* m_next;
        Node* m_prev;
    };

    struct Iterator {
        Node* m_ptr;
        T& operator*() const {
            return m_ptr->m_value;
        }
        Iterator& operator++() {
            m_ptr = m_ptr->m_next;
            return *this;
        }
        bool operator==(const Iterator& other) const {
            return m_ptr == other.m_ptr;
        }
    };

    TTagList() = default;
    TTagList(const TTagList&) = delete;
    TTagList& operator=(const TTagList&) = delete;
    ~TTagList() {
        ASSERT_TEXT(!m_head, "!m_head");
        void* block = m_blocks;
        while (block) {
            void* next = *static_cast<void**>(block);
            MemFree(block);
            block = next;
        }
    }

    Node* Head() const {
        return m_head;
    }
    Node* Tail() const {
        return m_tail;
    }
    bool IsEmpty() const {
        return !m_head;
    }
    Iterator begin() const {
        return Iterator{m_head};
    }
    Iterator end() const {
        return Iterator{nullptr};
    }

    // A new node holding a null value before node (null: at the head).
    Node* InsertBefore(Node* node) {
        Node* fresh = TakeNode();
        Node* prev = node ? node->m_prev : nullptr;
        Node* next = node ? node : m_head;
        fresh->m_prev = prev;
        fresh->m_next = next;
        (prev ? prev->m_next : m_head) = fresh;
        (next ? next->m_prev : m_tail) = fresh;
        return fresh;
    }

    // A new node holding a null value after node (null: at the tail).
    Node* InsertAfter(Node* node) {
        Node* fresh = TakeNode();
        Node* prev = node ? node : m_tail;
        Node* next = node ? node->m_next : nullptr;
        fresh->m_prev = prev;
        fresh->m_next = next;
        (prev ? prev->m_next : m_head) = fresh;
        (next ? next->m_prev : m_tail) = fresh;
        return fresh;
    }

    Node* PushFront(const T& value) {
        Node* node = InsertBefore(nullptr);
        node->m_value = value;
        return node;
    }
    Node* PushBack(const T& value) {
        Node* node = InsertAfter(nullptr);
        node->m_value = value;
        return node;
    }

    // Unlinks the node, returns it to the pool; gives the next node.
    Iterator Erase(Iterator iterator) {
        ASSERT_TEXT(iterator.m_ptr, "iterator.m_ptr");
        Node* node = iterator.m_ptr;
        Node* next = node->m_next;
        (node->m_prev ? node->m_prev->m_next : m_head) = next;
        (next ? next->m_prev : m_tail) = node->m_prev;
        node->m_next = m_freeList;
        node->m_prev = nullptr;
        m_freeList = node;
        return Iterator{next};
    }
    Node* Erase(Node* node) {
        return Erase(Iterator{node}).m_ptr;
    }

    void EraseAll() {
        for (Iterator it = begin(); it.m_ptr;)
            it = Erase(it);
    }

    unsigned NodesPerBlock() const {
        return m_nodesPerBlock;
    }

private:
    Node* TakeNode() {
        if (!m_freeList) {
            unsigned n = 2 * m_nodesPerBlock;
            if (n < TAGLIST_FIRST_BLOCK)
                n = TAGLIST_FIRST_BLOCK;
            if (n > TAGLIST_MAX_BLOCK)
                n = TAGLIST_MAX_BLOCK;
            static_assert(alignof(Node) <= alignof(void*), "nodes follow one pointer");
            void* block = MEM_ALLOC(sizeof(void*) + size_t(n) * sizeof(Node), 0);
            *static_cast<void**>(block) = m_blocks;
            m_blocks = block;
            m_nodesPerBlock = n;
            Node* nodes = reinterpret_cast<Node*>(static_cast<void**>(block) + 1);
            for (unsigned i = n; i-- > 0;) {
                nodes[i].m_next = m_freeList;
                m_freeList = nodes + i;
            }
        }
        Node* node = m_freeList;
        m_freeList = node->m_next;
        node->m_value = T{};
        return node;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    Node* m_freeList = nullptr;  // chained through m_next
    void* m_blocks = nullptr;    // each block's first word: the next block
    unsigned m_nodesPerBlock = 0;
};
