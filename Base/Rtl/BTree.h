// BTree: an ordered container of fixed-size elements in a B-tree whose nodes
// hold up to BTREE_NODE_ELEMENTS elements.
//
// Invariants:
// - Elements are copied into blocks of the tree's own block allocator, so an
//   insertion allocates no per-element heap block in the common case; the
//   nodes come from the heap. The blocks are pointer-aligned.
// - Every node but the root holds at least BTREE_NODE_ELEMENTS / 2
//   elements; all leaves are at the same depth. For element i of a node, the
//   elements of child i sort before it and those of child i + 1 after it.
// - Equal elements may coexist; a new one goes after the equal ones present.
// - The order is the comparison given at construction; a lookup may use
//   another comparison consistent with it (a partial key). A comparison is
//   always called as (key or new element, stored element, context).
// - No insertion, removal or clear while an iterator is registered.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstddef>
#include <cstdint>

// Negative when a sorts before b, 0 when equal, positive after.
using BTreeCompareProc = int (*)(const void* a, const void* b, void* context);

constexpr unsigned BTREE_NODE_ELEMENTS = 16;
constexpr unsigned BTREE_MIN_ELEMENTS = BTREE_NODE_ELEMENTS / 2;

struct BTreeNode;
class BTreeIter;

class BTree {
public:
    BTree(BTreeCompareProc compare, unsigned elementBytes);
    ~BTree();
    BTree(const BTree&) = delete;
    BTree& operator=(const BTree&) = delete;

    // Copies the element into the tree and returns the copy.
    void* Insert(const void* element);
    // Removes one element equal to the given one (the tree's comparison);
    // false when there is none.
    bool Remove(const void* element);
    // An element equal to the key under the given comparison, or null.
    void* Find(const void* key, BTreeCompareProc compare, void* context) const;
    void* Find(const void* key) const {
        return Find(key, m_compare, nullptr);
    }
    // The first element in order that does not sort before the key, or null.
    void* LowerBound(const void* key, BTreeCompareProc compare, void* context) const;
    // Gives back every element and node and frees the allocator's chunks.
    void Clear();

    unsigned Count() const {
        return m_count;
    }
    unsigned ElementBytes() const {
        return m_elementBytes;
    }

    // Diagnostics for tests: the number of levels (0 when empty), and the
    // element count of the root (0 when empty).
    unsigned Depth() const;
    unsigned RootCount() const;
    // Checks every structural invariant and the order; false on a fault.
    bool Validate() const;

private:
    friend class BTreeIter;

    struct Split {
        void* element;
        BTreeNode* right;
    };

    bool InsertInto(BTreeNode* node, void* element, Split* up);
    bool RemoveFrom(BTreeNode* node, const void* element);
    void* RemoveFirst(BTreeNode* node);
    void Rebalance(BTreeNode* parent, unsigned childIndex);
    void FreeNodes(BTreeNode* node);
    bool ValidateNode(const BTreeNode* node, unsigned depth, unsigned leafDepth, const void** prev,
                      unsigned* count) const;

    BTreeNode* m_root = nullptr;
    BTreeCompareProc m_compare;
    CBlockAlloc m_alloc;
    unsigned m_elementBytes;
    unsigned m_count = 0;
    unsigned m_iterators = 0;
};

// Walks a tree in order, forward (First/Next) or backward (Last/Prev), as
// fixed at construction. While set on a tree the iterator is registered with
// it; Reset, the destructor, or walking off the end deregisters it.
class BTreeIter {
public:
    explicit BTreeIter(bool forward = false) : m_forward(forward) {}
    ~BTreeIter() {
        Reset();
    }
    BTreeIter(const BTreeIter&) = delete;
    BTreeIter& operator=(const BTreeIter&) = delete;

    void* First(BTree* tree);
    void* Next();
    void* Last(BTree* tree);
    void* Prev();
    void Reset();

private:
    static constexpr unsigned MAX_DEPTH = 24;

    struct Level {
        BTreeNode* node;
        unsigned index;  // the current element at the top; the child walked into below it
    };

    void Push(BTreeNode* node, unsigned index);
    void* Current() const;
    void* End();

    BTree* m_tree = nullptr;
    bool m_forward;
    unsigned m_depth = 0;
    Level m_stack[MAX_DEPTH];
};
