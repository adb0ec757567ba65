// The untyped half of TPriQ: array growth, sifting and node bookkeeping.
#include "Base/Rtl/PriQ.h"

TPriQNode::~TPriQNode() {
    if (m_queue)
        m_queue->Remove(m_index);
}

void TPriQBase::SetIndex(unsigned index) {
    TPriQNode* node = NodeOf(EntryAt(index));
    node->m_queue = this;
    node->m_index = index;
}

void TPriQBase::ClearIndex(unsigned index) {
    TPriQNode* node = NodeOf(EntryAt(index));
    node->m_queue = nullptr;
    node->m_index = 0;
}

// Moves parents down until `entry` does not come before the parent of the
// hole, then places it there. An entry equal to its parent stays below it.
void TPriQBase::SiftUp(unsigned index, void* entry) {
    void** data = m_array.Ptr();
    while (index > 0) {
        unsigned parent = (index - 1) / 2;
        if (!Before(entry, data[parent]))
            break;
        data[index] = data[parent];
        SetIndex(index);
        index = parent;
    }
    data[index] = entry;
    SetIndex(index);
}

void TPriQBase::InsertRaw(void* entry) {
    TPriQNode* node = NodeOf(entry);
    ASSERT_TEXT(!node->IsLinked(), "!priority->IsLinked()");
    unsigned index = m_array.Count();
    m_array.Add(entry);
    SiftUp(index, entry);
}

void TPriQBase::Remove(unsigned index) {
    ClearIndex(index);
    ASSERT_TEXT(m_array.Count(), "this->m_count");
    unsigned count = m_array.Count() - 1;
    void* last = m_array.Ptr()[count];
    m_array.Trim(count);
    if (index == count)
        return;

    void** data = m_array.Ptr();
    if (index > 0 && Before(last, data[(index - 1) / 2])) {
        SiftUp(index, last);
        return;
    }
    // Sift down; the left child wins ties between children, and the moving
    // entry sinks below an equal child.
    unsigned hole = index;
    while (2 * hole + 1 < count) {
        unsigned child = 2 * hole + 1;
        if (child + 1 < count && Before(data[child + 1], data[child]))
            ++child;
        if (Before(last, data[child]))
            break;
        data[hole] = data[child];
        SetIndex(hole);
        hole = child;
    }
    data[hole] = last;
    SetIndex(hole);
}

void TPriQBase::Clear() {
    for (unsigned index = m_array.Count(); index-- > 0;)
        ClearIndex(index);
    m_array.Destroy();
}
