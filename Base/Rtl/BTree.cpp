// BTree (see BTree.h). Nodes hold element pointers into the tree's block
// allocator; element i of a node lies between children i and i + 1.
#include "Base/Rtl/BTree.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

#include <cstring>

// Keeps byte copies of elements sorted in a B-tree and walks them in either direction. Insert
// descends to a leaf and passes splits back up; Remove descends likewise and refills nodes that
// fell below the minimum on the way back, so the height changes only at the root. Both rearrange
// element pointers between nodes and leave the element blocks where they are. An attached iterator
// holds a stack of nodes and is counted in the tree; Insert, Remove and Clear assert that the
// count is zero, because they may change or free nodes on such a stack.
struct BTreeNode {
    unsigned count;
    BTreeNode* child[BTREE_NODE_ELEMENTS + 1];  // all null in a leaf
    void* elem[BTREE_NODE_ELEMENTS];
};

static const char s_spareTag[] = "BTreeSpare";

// The zero flag matters: with every child null the new node counts as a leaf until children are
// stored.
static BTreeNode* NewNode() {
    return static_cast<BTreeNode*>(MEM_ALLOC(sizeof(BTreeNode), MEM_FLAG_ZERO));
}

// Testing child 0 is enough, because an inner node with count elements has count + 1 children and
// a leaf has none.
static bool IsLeaf(const BTreeNode* node) {
    return !node->child[0];
}

// The number of elements of the node that do not sort after the key,
// counted down from the end; *found tells whether the last of them is equal.
static unsigned SearchNode(const BTreeNode* node, const void* key, BTreeCompareProc compare,
                           void* context, bool* found) {
    unsigned pos = node->count;
    // The negative start value keeps *found false for a node without elements. With elements 10,
    // 20, 20, 30 and key 20 the loop stops at pos 3: found, and the match is element 2, the last
    // of the equals.
    int result = -1;
    while (pos && (result = compare(key, node->elem[pos - 1], context)) < 0)
        --pos;
    *found = pos && result == 0;
    return pos;
}

BTree::BTree(BTreeCompareProc compare, unsigned elementBytes)
    : m_compare(compare), m_elementBytes(elementBytes) {
    ASSERT(compare);
    ASSERT(elementBytes);
}

BTree::~BTree() {
    Clear();
}

void BTree::Clear() {
    // Also reached from the destructor, so a tree must not be destroyed while an iterator is
    // attached to it.
    ASSERT(!m_iterators);
    // The element blocks go back with the allocator's chunks.
    FreeNodes(m_root);
    m_root = nullptr;
    m_count = 0;
    m_alloc.FreeAll();
}

void BTree::FreeNodes(BTreeNode* node) {
    if (!node)
        return;
    // Runs to count inclusive for the extra child; in a leaf these are all null and return at
    // once.
    for (unsigned i = 0; i <= node->count; ++i)
        FreeNodes(node->child[i]);
    MemFree(node);
}

// Returns the stored copy, whose address holds until that element is removed or the tree is
// cleared. Duplicates are accepted and go after the equal elements already present.
void* BTree::Insert(const void* element) {
    ASSERT(!m_iterators);
    ASSERT(element);
    void* copy = m_alloc.Alloc(m_elementBytes, s_spareTag);
    std::memcpy(copy, element, m_elementBytes);
    ++m_count;

    Split up;
    if (!m_root) {
        m_root = NewNode();
        m_root->count = 1;
        m_root->elem[0] = copy;
    } else if (InsertInto(m_root, copy, &up)) {
        // The root split: a new root takes the middle element, with the old root as left child and
        // the new half as right. All leaves get one level deeper together, which keeps their
        // depths equal.
        BTreeNode* root = NewNode();
        root->count = 1;
        root->elem[0] = up.element;
        root->child[0] = m_root;
        root->child[1] = up.right;
        m_root = root;
    }
    return copy;
}

// Inserts below node; true when node split, with the middle element and the
// new right half in *up for the parent.
bool BTree::InsertInto(BTreeNode* node, void* element, Split* up) {
    bool found;
    unsigned pos = SearchNode(node, element, m_compare, nullptr, &found);

    // In a leaf the item is the new element with no right node. In an inner node it is overwritten
    // by the child's split; when the child did not split, nothing is left to do here.
    Split item{element, nullptr};
    if (node->child[pos] && !InsertInto(node->child[pos], element, &item))
        return false;

    // Store item after element pos - 1 (at index pos), its right node at child pos + 1.
    if (node->count < BTREE_NODE_ELEMENTS) {
        // With count 5 and pos 2, elements 2 to 4 move to 3 to 5 and children 3 to 5 to 4 to 6.
        // Child 2 stays, being the lower half of a split child.
        std::memmove(&node->elem[pos + 1], &node->elem[pos], (node->count - pos) * sizeof(void*));
        std::memmove(&node->child[pos + 2], &node->child[pos + 1],
                     (node->count - pos) * sizeof(void*));
        node->elem[pos] = item.element;
        node->child[pos + 1] = item.right;
        ++node->count;
        return false;
    }

    // A full node: lay out the 17 elements and 18 children, keep the lower
    // eight, send the middle one up and move the upper eight right.
    void* elems[BTREE_NODE_ELEMENTS + 1];
    BTreeNode* children[BTREE_NODE_ELEMENTS + 2];
    // j advances only when an old entry is taken, so the old ones close up around the new one.
    // With pos 3, slots 0 to 2 take old elements 0 to 2, slot 3 the item and slot 4 old element 3.
    for (unsigned i = 0, j = 0; i <= BTREE_NODE_ELEMENTS; ++i)
        elems[i] = i == pos ? item.element : node->elem[j++];
    for (unsigned i = 0, j = 0; i <= BTREE_NODE_ELEMENTS + 1; ++i)
        children[i] = i == pos + 1 ? item.right : node->child[j++];

    BTreeNode* right = NewNode();
    node->count = BTREE_MIN_ELEMENTS;
    right->count = BTREE_MIN_ELEMENTS;
    // Of elements 0 to 16, 0 to 7 stay, 8 goes up and 9 to 16 move right; of children 0 to 17, 0
    // to 8 stay and 9 to 17 move right.
    for (unsigned i = 0; i < BTREE_MIN_ELEMENTS; ++i) {
        node->elem[i] = elems[i];
        right->elem[i] = elems[BTREE_MIN_ELEMENTS + 1 + i];
    }
    for (unsigned i = 0; i <= BTREE_MIN_ELEMENTS; ++i) {
        node->child[i] = children[i];
        right->child[i] = children[BTREE_MIN_ELEMENTS + 1 + i];
    }
    // Child slots past the count must be null, as ValidateNode checks; the moved children would
    // otherwise be referenced from both halves.
    for (unsigned i = BTREE_MIN_ELEMENTS + 1; i <= BTREE_NODE_ELEMENTS; ++i)
        node->child[i] = nullptr;
    up->element = elems[BTREE_MIN_ELEMENTS];
    up->right = right;
    return true;
}

bool BTree::Remove(const void* element) {
    ASSERT(!m_iterators);
    ASSERT(element);
    if (!m_root || !RemoveFrom(m_root, element))
        return false;
    --m_count;
    // A root may hold fewer than the minimum but not zero elements. An emptied inner root has one
    // merged child left, which becomes the root; an emptied leaf root has a null child, which
    // leaves the tree empty.
    if (!m_root->count) {
        BTreeNode* old = m_root;
        m_root = old->child[0];
        MemFree(old);
    }
    return true;
}

// Removes one element equal to the given one from the subtree; the caller
// rebalances node when it shrank below the minimum.
bool BTree::RemoveFrom(BTreeNode* node, const void* element) {
    bool found;
    unsigned pos = SearchNode(node, element, m_compare, nullptr, &found);
    if (!found) {
        BTreeNode* child = node->child[pos];
        if (!child || !RemoveFrom(child, element))
            return false;
        if (child->count < BTREE_MIN_ELEMENTS)
            Rebalance(node, pos);
        return true;
    }

    unsigned index = pos - 1;
    // The search is over by now and no later step compares with element, so it may point to the
    // very block freed here.
    m_alloc.Free(node->elem[index]);
    if (IsLeaf(node)) {
        std::memmove(&node->elem[index], &node->elem[index + 1],
                     (node->count - 1 - index) * sizeof(void*));
        --node->count;
        return true;
    }
    // An inner element is replaced by its successor, the first element of
    // the subtree to its right.
    BTreeNode* child = node->child[pos];
    // Only the pointer moves up, so the successor keeps its address. The child may now be one
    // element short, which is repaired next.
    node->elem[index] = RemoveFirst(child);
    if (child->count < BTREE_MIN_ELEMENTS)
        Rebalance(node, pos);
    return true;
}

// Detaches the smallest element of the subtree without freeing its block. The node must not be
// empty; it may end up one short, which its caller repairs.
void* BTree::RemoveFirst(BTreeNode* node) {
    if (IsLeaf(node)) {
        void* first = node->elem[0];
        std::memmove(&node->elem[0], &node->elem[1], (node->count - 1) * sizeof(void*));
        --node->count;
        return first;
    }
    void* first = RemoveFirst(node->child[0]);
    if (node->child[0]->count < BTREE_MIN_ELEMENTS)
        Rebalance(node, 0);
    return first;
}

// Child childIndex of parent holds one element too few: borrow one from a
// sibling through the parent, or merge it with a sibling and the separator.
void BTree::Rebalance(BTreeNode* parent, unsigned childIndex) {
    // The separator moves down to the end of left and right's first element replaces it, so the
    // order holds. Right's first child goes along as left's last; between leaves it is just null.
    auto rotateFromRight = [parent](unsigned index) {
        BTreeNode* left = parent->child[index];
        BTreeNode* right = parent->child[index + 1];
        left->elem[left->count] = parent->elem[index];
        left->child[left->count + 1] = right->child[0];
        ++left->count;
        parent->elem[index] = right->elem[0];
        std::memmove(&right->elem[0], &right->elem[1], (right->count - 1) * sizeof(void*));
        std::memmove(&right->child[0], &right->child[1], right->count * sizeof(void*));
        right->child[right->count] = nullptr;
        --right->count;
    };
    // The mirror case: right first shifts up by one to free slot 0 for the separator and for
    // left's last child.
    auto rotateFromLeft = [parent](unsigned index) {
        BTreeNode* left = parent->child[index];
        BTreeNode* right = parent->child[index + 1];
        std::memmove(&right->elem[1], &right->elem[0], right->count * sizeof(void*));
        std::memmove(&right->child[1], &right->child[0], (right->count + 1) * sizeof(void*));
        right->elem[0] = parent->elem[index];
        right->child[0] = left->child[left->count];
        ++right->count;
        parent->elem[index] = left->elem[left->count - 1];
        left->child[left->count] = nullptr;
        --left->count;
    };
    // Merges child index + 1 and the separator into child index.
    auto merge = [parent](unsigned index) {
        BTreeNode* left = parent->child[index];
        BTreeNode* right = parent->child[index + 1];
        // The short child has 7 elements and its sibling 8, so with the separator the merged node
        // holds exactly 16.
        ASSERT(left->count + 1 + right->count <= BTREE_NODE_ELEMENTS);
        left->elem[left->count] = parent->elem[index];
        std::memcpy(&left->elem[left->count + 1], &right->elem[0], right->count * sizeof(void*));
        std::memcpy(&left->child[left->count + 1], &right->child[0],
                    (right->count + 1) * sizeof(void*));
        left->count += 1 + right->count;
        MemFree(right);
        // The separator and the child after it leave the parent. This can make the parent itself
        // short, which is handled one level up, or by Remove for the root.
        std::memmove(&parent->elem[index], &parent->elem[index + 1],
                     (parent->count - 1 - index) * sizeof(void*));
        std::memmove(&parent->child[index + 1], &parent->child[index + 2],
                     (parent->count - 1 - index) * sizeof(void*));
        parent->child[parent->count] = nullptr;
        --parent->count;
    };

    if (childIndex == 0) {
        if (parent->child[1]->count == BTREE_MIN_ELEMENTS)
            merge(0);
        else
            rotateFromRight(0);
        return;
    }
    // Borrowing is preferred, as it leaves the parent's count alone; a merge happens only when no
    // adjacent sibling can spare an element.
    unsigned leftCount = parent->child[childIndex - 1]->count;
    if (leftCount > BTREE_MIN_ELEMENTS)
        rotateFromLeft(childIndex - 1);
    else if (childIndex < parent->count &&
             parent->child[childIndex + 1]->count > BTREE_MIN_ELEMENTS)
        rotateFromRight(childIndex);
    else
        merge(childIndex - 1);
}

// The compare procedure may differ from the tree's own but must agree with its order. Among equal
// elements this returns the first one met on the way down, not necessarily the first in order.
void* BTree::Find(const void* key, BTreeCompareProc compare, void* context) const {
    ASSERT(compare);
    for (const BTreeNode* node = m_root; node;) {
        bool found;
        unsigned pos = SearchNode(node, key, compare, context, &found);
        if (found)
            return node->elem[pos - 1];
        node = node->child[pos];
    }
    return nullptr;
}

void* BTree::LowerBound(const void* key, BTreeCompareProc compare, void* context) const {
    ASSERT(compare);
    void* best = nullptr;
    for (const BTreeNode* node = m_root; node;) {
        unsigned pos = 0;
        while (pos < node->count && compare(key, node->elem[pos], context) > 0)
            ++pos;
        // A candidate found deeper sorts before the one above it, so it replaces it. For key 13, a
        // root of 10, 20 gives 20, then its middle child of 12, 15, 18 gives 15. An equal element
        // also sends the search left, so the first of several equals wins.
        if (pos < node->count)
            best = node->elem[pos];
        node = node->child[pos];
    }
    return best;
}

unsigned BTree::Depth() const {
    unsigned depth = 0;
    for (const BTreeNode* node = m_root; node; node = node->child[0])
        ++depth;
    return depth;
}

unsigned BTree::RootCount() const {
    return m_root ? m_root->count : 0;
}

// Walks the tree in order, with prev and count carried through the whole recursion, so order is
// checked across node borders too. Equal neighbours pass.
bool BTree::Validate() const {
    const void* prev = nullptr;
    unsigned count = 0;
    if (m_root && !ValidateNode(m_root, 1, Depth(), &prev, &count))
        return false;
    return count == m_count;
}

bool BTree::ValidateNode(const BTreeNode* node, unsigned depth, unsigned leafDepth,
                         const void** prev, unsigned* count) const {
    if (!node->count || node->count > BTREE_NODE_ELEMENTS)
        return false;
    if (node != m_root && node->count < BTREE_MIN_ELEMENTS)
        return false;
    bool leaf = IsLeaf(node);
    if (leaf != (depth == leafDepth))
        return false;
    for (unsigned i = node->count + 1; i <= BTREE_NODE_ELEMENTS; ++i)
        if (node->child[i])
            return false;
    for (unsigned i = 0; i <= node->count; ++i) {
        if (leaf != !node->child[i])
            return false;
        if (!leaf && !ValidateNode(node->child[i], depth + 1, leafDepth, prev, count))
            return false;
        if (i == node->count)
            break;
        if (*prev && m_compare(*prev, node->elem[i], nullptr) > 0)
            return false;
        *prev = node->elem[i];
        ++*count;
    }
    return true;
}

// ---------------------------------------------------------------------------
// BTreeIter. Below the top of the stack each level records the child walked
// into; at the top, the current element. Going forward from child c the
// next element of that level is element c; going backward it is c - 1.

void BTreeIter::Push(BTreeNode* node, unsigned index) {
    ASSERT(m_depth < MAX_DEPTH);
    m_stack[m_depth++] = Level{node, index};
}

void* BTreeIter::Current() const {
    const Level& top = m_stack[m_depth - 1];
    return top.node->elem[top.index];
}

// Detaching at the end lets the tree be changed again without an explicit Reset; further steps
// return null.
void* BTreeIter::End() {
    Reset();
    return nullptr;
}

void BTreeIter::Reset() {
    if (m_tree) {
        ASSERT(m_tree->m_iterators);
        --m_tree->m_iterators;
        m_tree = nullptr;
    }
    m_depth = 0;
}

void* BTreeIter::First(BTree* tree) {
    ASSERT(m_forward);
    ASSERT(tree);
    Reset();
    if (!tree->m_root)
        return nullptr;
    m_tree = tree;
    ++tree->m_iterators;
    BTreeNode* node = tree->m_root;
    for (; !IsLeaf(node); node = node->child[0])
        Push(node, 0);
    Push(node, 0);
    return Current();
}

void* BTreeIter::Next() {
    ASSERT(m_forward);
    if (!m_tree)
        return nullptr;
    Level& top = m_stack[m_depth - 1];
    if (!IsLeaf(top.node)) {
        // The current element's index becomes that of the child to its right, whose leftmost leaf
        // holds the next element.
        BTreeNode* node = top.node->child[++top.index];
        for (; !IsLeaf(node); node = node->child[0])
            Push(node, 0);
        Push(node, 0);
        return Current();
    }
    if (top.index + 1 < top.node->count) {
        ++top.index;
        return Current();
    }
    // The leaf is used up, so it is popped. A level left through child 2 of a node with 5 elements
    // continues at element 2; one left through its last child is popped as well.
    for (--m_depth; m_depth; --m_depth) {
        const Level& level = m_stack[m_depth - 1];
        if (level.index < level.node->count)
            return Current();
    }
    return End();
}

void* BTreeIter::Last(BTree* tree) {
    ASSERT(!m_forward);
    ASSERT(tree);
    Reset();
    if (!tree->m_root)
        return nullptr;
    m_tree = tree;
    ++tree->m_iterators;
    BTreeNode* node = tree->m_root;
    // Inner levels record the last child, index count, which is one past the last element; only
    // the leaf gets an element index.
    for (; !IsLeaf(node); node = node->child[node->count])
        Push(node, node->count);
    Push(node, node->count - 1);
    return Current();
}

void* BTreeIter::Prev() {
    ASSERT(!m_forward);
    if (!m_tree)
        return nullptr;
    Level& top = m_stack[m_depth - 1];
    if (!IsLeaf(top.node)) {
        // The child left of element i is child i, so the index already records the child walked
        // into.
        BTreeNode* node = top.node->child[top.index];
        for (; !IsLeaf(node); node = node->child[node->count])
            Push(node, node->count);
        Push(node, node->count - 1);
        return Current();
    }
    if (top.index > 0) {
        --top.index;
        return Current();
    }
    for (--m_depth; m_depth; --m_depth) {
        Level& level = m_stack[m_depth - 1];
        // Coming back from child 2 the previous element is 1, hence the decrement; child 0 has
        // nothing before it at this level.
        if (level.index > 0) {
            --level.index;
            return Current();
        }
    }
    return End();
}
