// Character classes of UTF-16 text and the scratch buffer pool.
//
// Character classes serve text entry and the rules for player names and
// chat text: which script block a character belongs to, whether it counts as
// a letter, ASCII case mapping, and the repertoire flags of CJK ideographs.
//
// The scratch buffer pool hands out reusable temporary blocks to code that
// needs one every frame, without going to the allocator each time. Every
// released buffer of up to SPACE_MAX_POOLED bytes is kept for reuse for the
// rest of the run; larger ones go back to the heap at once.
#pragma once

#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/PriQ.h"

#include <cstddef>
#include <cstdint>
#include <functional>

constexpr int CHAR_CLASSES = 17;
constexpr size_t SPACE_MAX_POOLED = 0x10000;

// Class 0-16 of the block table, or -1 for a character between the blocks.
int CharGetClass(char16_t ch);
// Latin, Greek, Cyrillic, kana, Bopomofo, Hangul, CJK ideographs and the
// full-width Latin letters; digits and punctuation are not letters.
bool CharIsLetter(char16_t ch);
char16_t CharToLowerAscii(char16_t ch);  // A-Z only
char16_t CharToUpperAscii(char16_t ch);  // a-z only
// The repertoire flag byte of an ideograph in U+4E00-U+9FA5, 0 otherwise:
// bits 7-6 simplified Chinese (01 GB 2312, 10 GBK), 5-4 traditional Chinese
// (01), 3-2 Japanese (01 JIS level 1, 10 level 2), 1-0 Korean (01).
uint8_t CharGetIdeographFlags(char16_t ch);

// Copies `count` 32-bit words in ascending order.
void CopyWords(uint32_t* dest, const uint32_t* source, size_t count);

// A pool of scratch buffers. The program uses one, through SpaceAlloc and
// SpaceFree; tests make their own.
class CSpacePool {
public:
    CSpacePool();
    // Frees every pooled buffer; a buffer never given back is logged and
    // left allocated (its user may still hold it).
    ~CSpacePool();
    CSpacePool(const CSpacePool&) = delete;
    CSpacePool& operator=(const CSpacePool&) = delete;

    void* Alloc(size_t bytes, bool zero);
    void Free(void* buffer);

    // Buffers owned (free or handed out) and free.
    unsigned OwnedCount();
    unsigned FreeCount();

private:
    struct Buffer : THashKeyVal<uintptr_t> {
        TPriQNodeP<size_t> m_node;  // linked while free; the priority is the size
        THashLink<Buffer> m_link;
        void* Ptr() const {
            return reinterpret_cast<void*>(m_key);
        }
    };

    CCritSect m_critSect;
    THash<Buffer> m_all{&Buffer::m_link};
    TPriQ<Buffer, size_t, std::greater<size_t>> m_free{&Buffer::m_node};
};

// At least `bytes` (> 0) bytes; with `zero` the first `bytes` bytes are
// cleared. Any thread.
void* SpaceAlloc(size_t bytes, bool zero);
// Gives back a buffer of SpaceAlloc.
void SpaceFree(void* buffer);
