// Box split sets and leaf-list chains of terrain chunks (see TrnBoxSet.h).
#include "Engine/Map/Terrain/TrnBoxSet.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Space.h"
#include "Engine/Map/Terrain/TrnTable.h"

#include <cstring>

// Keeps the split state of a chunk's box quadtree as a bit map and derives from it an ordered list
// of leaf boxes. Splitting changes only the maps, the leaf count and the checksum; the list stays
// as it was until BuildLeafList walks the tree and stores the result. Entries past the inline
// slots sit in blocks of a shared buffer, reached by 16-bit index. A set goes through Init and
// then Bind before a long list can be built, and gives its blocks back before the buffer is freed.
void TrnChainBufferInit(TrnChainBuffer* buffer) {
    buffer->blocks.SetCount(1);
    buffer->blocks[0] = TrnChainBlock{};
    buffer->freeHead = 0;
}

void TrnChainBufferFree(TrnChainBuffer* buffer) {
    buffer->blocks.Destroy();
    buffer->freeHead = 0;
}

uint16_t TrnChainAlloc(TrnChainBuffer* buffer, uint32_t n) {
    uint16_t first = 0;
    // Rounds up: 17 entries need (17 + 15) / 16 = 2 blocks, while 0 entries skip the loop and
    // return 0.
    for (uint32_t blocks = (n + TRN_CHAIN_ENTRIES - 1) / TRN_CHAIN_ENTRIES; blocks; --blocks) {
        uint16_t index = buffer->freeHead;
        if (index) {
            buffer->freeHead = buffer->blocks[index].next;
        } else {
            // The appended block's index is the old count, so the bound also keeps every index
            // within 16 bits.
            unsigned count = buffer->blocks.Count();
            ASSERT_TEXT(count + 1 < TRN_CHAIN_MAX_BLOCKS,
                        "a chain buffer holds fewer than 65535 blocks");
            buffer->blocks.SetCount(count + 1);
            index = uint16_t(count);
        }
        buffer->blocks[index].next = first;
        first = index;
    }
    return first;
}

void TrnChainFree(TrnChainBuffer* buffer, uint16_t first) {
    while (first) {
        ASSERT_TEXT(first < buffer->blocks.Count(), "a chain index lies inside its buffer");
        // The link is read before the free list overwrites it; otherwise the rest of the chain
        // would be lost.
        uint16_t next = buffer->blocks[first].next;
        buffer->blocks[first].next = buffer->freeHead;
        buffer->freeHead = first;
        first = next;
    }
}

void TrnChain::Clear() {
    if (m_first) {
        ASSERT_TEXT(m_allocator, "a list with blocks has a buffer");
        TrnChainFree(m_allocator, m_first);
    }
    m_first = m_cursor = m_count = m_stored = 0;
}

void TrnChain::Take(TrnChain* source) {
    ASSERT_TEXT(source != this, "a list takes from another list");
    ASSERT_TEXT(m_allocator == source->m_allocator, "both lists use one buffer");
    // Own blocks go back first, because overwriting m_first would leave them unreachable.
    Clear();
    m_first = source->m_first;
    m_cursor = source->m_cursor;
    m_count = source->m_count;
    m_stored = source->m_stored;
    std::memcpy(m_inline, source->m_inline, sizeof(m_inline));
    source->m_first = source->m_cursor = source->m_count = source->m_stored = 0;
}

uint16_t TrnChain::Get(uint32_t i) const {
    ASSERT_TEXT(i < m_stored, "an entry of the list");
    if (i < TRN_INLINE_LEAVES)
        return m_inline[i];
    i -= TRN_INLINE_LEAVES;
    uint16_t block = m_first;
    // Each hop skips one full block: entry 25 is 21 past the inline slots, so it takes one hop and
    // reads entries[5].
    for (; i >= TRN_CHAIN_ENTRIES; i -= TRN_CHAIN_ENTRIES)
        block = m_allocator->blocks[block].next;
    return m_allocator->blocks[block].entries[i];
}

void ChunkBoxSet::Init() {
    ASSERT_TEXT(!m_leaves.m_first, "a set is reset after its blocks went back");
    m_leafCount = 1;
    // This also drops the buffer pointer, which is why Bind has to follow Init.
    m_leaves = TrnChain{};
    if (!m_data)
        m_data = static_cast<uint8_t*>(MEM_ALLOC(TRN_BOX_DATA_BYTES, 0));
    std::memset(m_data, 0, TRN_BOX_MAP_BYTES);
    m_data[0] = 0xFF;
    m_triMap = m_data + TRN_BOX_MAP_BYTES;
    m_checksum = 0;
}

void ChunkBoxSet::Reset() {
    std::memset(m_data, 0, TRN_BOX_MAP_BYTES);
    m_data[0] = 0xFF;
    m_leafCount = 1;
    m_checksum = 0;
}

void ChunkBoxSet::Free() {
    m_leaves.Clear();
    MemFree(m_data);
    // m_triMap points into this same allocation, so both pointers are cleared together and only
    // one is freed.
    m_data = nullptr;
    m_triMap = nullptr;
}

void ChunkBoxSet::Bind(TrnChainBuffer* buffer) {
    ASSERT_TEXT(!m_leaves.m_first, "a list is bound while it holds no blocks");
    m_leaves.m_allocator = buffer;
}

void ChunkBoxSet::SplitAll() {
    // The triangle map is filled along with the box map; the leaf list is not rebuilt here.
    std::memset(m_data, 0xFF, TRN_BOX_DATA_BYTES);
    m_leafCount = int32_t(TRN_CELLS);
    m_checksum = 0xFFFFFFFF;
}

bool ChunkBoxSet::IsPresent(uint32_t b) const {
    if (!b)
        return true;
    uint32_t k = b - 1;
    return (m_data[1 + k / 8] >> (k % 8)) & 1;
}

bool ChunkBoxSet::IsSplit(uint32_t b) const {
    ASSERT_TEXT(b < TRN_SPLIT_BOXES, "only boxes below 341 have children");
    // The children 4b + 1..4b + 4 are bits 4b..4b + 3: one nibble.
    return (m_data[1 + b / 2] >> ((b % 2) * 4)) & 0xF;
}

bool ChunkBoxSet::IsTriSplit(uint32_t b, uint32_t t) const {
    // Both child bits are read from one byte, so bit % 8 must not be 7; an even box offset
    // guarantees that.
    uint32_t bit = g_trnTable.boxBitOffset[b] + 2 * t + 2;
    return (m_triMap[bit / 8] >> (bit % 8)) & 3;  // children 2t + 2, 2t + 3 share a byte
}

void ChunkBoxSet::SplitBox(uint32_t b) {
    ASSERT_TEXT(b < TRN_SPLIT_BOXES, "only boxes below 341 are split");
    ASSERT_TEXT(IsPresent(b), "a split box is present");
    ASSERT_TEXT(!IsSplit(b), "a box is split once");
    // Box 5 has children 21 to 24, which are bits 20 to 23 after the root byte: the high nibble of
    // byte 3.
    m_data[1 + b / 2] = uint8_t(m_data[1 + b / 2] | (0xFu << ((b % 2) * 4)));
    m_leafCount += 3;
    // Uses the count after the split, so the sum depends on the order: splitting 0, 1, 2 gives
    // another value than 0, 2, 1.
    m_checksum += (b ^ uint32_t(m_leafCount)) | (b << 16);
}

uint32_t ChunkBoxSet::FindPresentBox(uint32_t b) const {
    // Climbs by parent: 21 leads to 5, then 1, then 0, where the loop ends because the root is
    // always present.
    while (b && !IsPresent(b))
        b = (b - 1) / 4;
    return b;
}

void ChunkBoxSet::BuildLeafList() {
    auto* stack = static_cast<uint16_t*>(SpaceAlloc(TRN_BOXES * sizeof(uint16_t), false));
    auto* out = static_cast<uint16_t*>(SpaceAlloc(TRN_CELLS * sizeof(uint16_t), false));
    uint32_t depth = 0, count = 0;
    stack[depth++] = 0;
    while (depth) {
        uint32_t box = stack[--depth];
        // The range test comes first because IsSplit asserts on boxes without children.
        if (box < TRN_SPLIT_BOXES && IsSplit(box)) {
            // Pushed last-listed first, so they pop in the listed order.
            uint16_t order[4];
            order[0] = uint16_t(4 * box + 1 + g_trnTable.boxChildFirst[box]);
            for (uint32_t k = 1; k < 4; ++k)
                order[k] = g_trnTable.boxChildNext[order[k - 1]];
            for (uint32_t k = 4; k--;)
                stack[depth++] = order[k];
        } else {
            out[count++] = uint16_t(box);
        }
    }

    TrnChain& list = m_leaves;
    // Clearing before allocating lets the new list reuse the old one's blocks.
    list.Clear();
    if (count > TRN_INLINE_LEAVES) {
        ASSERT_TEXT(list.m_allocator, "a long leaf list has a buffer");
        list.m_first = TrnChainAlloc(list.m_allocator, count - TRN_INLINE_LEAVES);
    }
    list.m_count = list.m_stored = uint16_t(count);
    list.m_cursor = list.m_first;
    uint32_t inlineCount = count < TRN_INLINE_LEAVES ? count : TRN_INLINE_LEAVES;
    std::memcpy(list.m_inline, out, inlineCount * sizeof(uint16_t));
    uint16_t block = list.m_first;
    // With 37 leaves, 4 go inline and the other 33 fill blocks with 16, 16 and 1.
    for (uint32_t i = inlineCount; i < count; i += TRN_CHAIN_ENTRIES) {
        uint32_t n = count - i < TRN_CHAIN_ENTRIES ? count - i : TRN_CHAIN_ENTRIES;
        TrnChainBlock& dest = list.m_allocator->blocks[block];
        std::memcpy(dest.entries, out + i, n * sizeof(uint16_t));
        block = dest.next;
    }
    SpaceFree(out);
    SpaceFree(stack);
}

void ChunkBoxSet::Copy(ChunkBoxSet* dest, ChunkBoxSet* source) {
    ASSERT_TEXT(dest != source, "a set is copied onto another");
    dest->m_leafCount = source->m_leafCount;
    std::memcpy(dest->m_data, source->m_data, TRN_BOX_DATA_BYTES);
    dest->m_checksum = source->m_checksum;
    // The list is moved, not copied: source keeps its maps but has to rebuild its leaf list before
    // using it again.
    dest->m_leaves.Take(&source->m_leaves);
}

void ChunkBoxSet::TakeLeaves(ChunkBoxSet* dest, ChunkBoxSet* source) {
    ASSERT_TEXT(dest != source, "a set takes leaves from another");
    dest->m_leaves.Take(&source->m_leaves);
}
