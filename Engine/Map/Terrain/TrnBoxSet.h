// Box split sets of terrain chunks and the chained block buffer that holds
// their leaf lists.
//
// A split set (ChunkBoxSet) records which boxes of a chunk's box quadtree
// (TrnTable.h) are split, the list of the resulting leaf boxes in Moore
// curve order, and the triangle map: bit (bit offset of b) + t is node t of
// the tree of leaf box b.
//
// A leaf list keeps its first four entries inline and the rest in 16-entry
// blocks of its terrain's block buffer (TrnChainBuffer), linked from the
// first. Block 0 is never handed out, so index 0 means "no block".
//
// Invariants (the callers' contract, asserted):
// - only box 0 or a present box below 341 is split, and only once;
// - lists that exchange blocks use the same buffer;
// - a set is never copied onto itself;
// - a buffer holds fewer than 65535 blocks.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t TRN_CHAIN_ENTRIES = 16;
constexpr uint32_t TRN_CHAIN_GROWTH = 65536;
constexpr uint32_t TRN_CHAIN_MAX_BLOCKS = 0xFFFF;  // exclusive
constexpr uint32_t TRN_BOX_MAP_BYTES = 172;
constexpr uint32_t TRN_TRI_MAP_BYTES = 512;
constexpr uint32_t TRN_BOX_DATA_BYTES = TRN_BOX_MAP_BYTES + TRN_TRI_MAP_BYTES;
constexpr uint32_t TRN_INLINE_LEAVES = 4;

struct TrnChainBlock {
    uint16_t next;  // 0 at the end of a chain
    uint16_t entries[TRN_CHAIN_ENTRIES];
};
static_assert(sizeof(TrnChainBlock) == 34);

struct TrnChainBuffer {
    TArray<TrnChainBlock> blocks{TRN_CHAIN_GROWTH};
    uint16_t freeHead = 0;
};

// A buffer of one reserved block and no free blocks.
void TrnChainBufferInit(TrnChainBuffer* buffer);
void TrnChainBufferFree(TrnChainBuffer* buffer);

// The first of ceil(n / 16) blocks, each taken from the free list or else
// appended, each linked in front of the one taken before it; 0 for n = 0.
uint16_t TrnChainAlloc(TrnChainBuffer* buffer, uint32_t n);
// Pushes every block of the chain from first onto the free list.
void TrnChainFree(TrnChainBuffer* buffer, uint16_t first);

struct TrnChain {
    TrnChainBuffer* m_allocator = nullptr;
    uint16_t m_inline[TRN_INLINE_LEAVES] = {};
    uint16_t m_first = 0;
    uint16_t m_cursor = 0;
    uint16_t m_count = 0;   // listed entries
    uint16_t m_stored = 0;  // entries already stored

    // Gives back this list's blocks, then takes source's blocks, counts and
    // inline entries; source is left with no blocks and count 0.
    void Take(TrnChain* source);
    // Gives back the blocks; the list is left empty.
    void Clear();
    // Entry i (below m_stored): the inline slots, then the blocks in order.
    uint16_t Get(uint32_t i) const;
    // Calls f(entry) for every stored entry in order, walking the chain
    // once.
    template <class F>
    void ForEach(F f) const {
        const uint32_t inlined = m_stored < TRN_INLINE_LEAVES ? m_stored : TRN_INLINE_LEAVES;
        for (uint32_t i = 0; i < inlined; ++i)
            f(m_inline[i]);
        uint16_t block = m_first;
        for (uint32_t i = inlined; i < m_stored; i += TRN_CHAIN_ENTRIES) {
            const TrnChainBlock& b = m_allocator->blocks[block];
            const uint32_t n = m_stored - i < TRN_CHAIN_ENTRIES ? m_stored - i : TRN_CHAIN_ENTRIES;
            for (uint32_t k = 0; k < n; ++k)
                f(b.entries[k]);
            block = b.next;
        }
    }
};

struct ChunkBoxSet {
    int32_t m_leafCount = 0;
    TrnChain m_leaves;
    uint8_t* m_data = nullptr;  // box map, then triangle map (owned)
    uint32_t m_checksum = 0;
    uint8_t* m_triMap = nullptr;

    // Leaf count 1 (box 0), an empty list with no buffer, the box map
    // holding the root alone, checksum 0. The triangle map is left as
    // allocated until a triangulation writes it.
    void Init();
    void Free();
    // The box map holding the root alone, leaf count 1, checksum 0; the
    // leaf list and the triangle map stay as they are.
    void Reset();
    // Binds the leaf list to a terrain's buffer.
    void Bind(TrnChainBuffer* buffer);

    void SplitAll();
    // Marks b's children present; the checksum adds
    // (b XOR new leaf count) OR (b << 16).
    void SplitBox(uint32_t b);
    // b when present, else its nearest present ancestor, else 0.
    uint32_t FindPresentBox(uint32_t b) const;
    // Rebuilds the leaf list from the box map.
    void BuildLeafList();

    bool IsPresent(uint32_t b) const;
    // Any of b's four child bits (b below 341).
    bool IsSplit(uint32_t b) const;
    // Any of node t's two child bits in box b's tree.
    bool IsTriSplit(uint32_t b, uint32_t t) const;

    static void Copy(ChunkBoxSet* dest, ChunkBoxSet* source);
    static void TakeLeaves(ChunkBoxSet* dest, ChunkBoxSet* source);
};
