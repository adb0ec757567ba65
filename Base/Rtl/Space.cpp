// Character classes and the scratch buffer pool.
//
// Pool invariants (under the pool's lock):
// - Every buffer the pool owns has one record in m_all, keyed by the
//   buffer's address, whether it is free or handed out.
// - A record is in m_free exactly while its buffer is free; the largest free
//   buffer is on top. Only buffers of at most SPACE_MAX_POOLED bytes are
//   ever free; larger ones go back to the heap when released.
// - A record's priority is its buffer's size, which is at least every size
//   it was handed out for.
#include "Base/Rtl/Space.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <cstring>

//===========================================================================
// Character classes
//===========================================================================
namespace {

struct CharRange {
    char16_t first;
    char16_t last;
};

// Sorted, disjoint; a character's class is the index of its row.
const CharRange s_classes[CHAR_CLASSES] = {
    {0x0000, 0x001F},  // control characters
    {0x0020, 0x007E},  // ASCII printable
    {0x00A1, 0x017F},  // Latin-1 supplement and Latin Extended-A
    {0x0391, 0x045F},  // Greek and Cyrillic
    {0x2010, 0x20B5},  // punctuation, super- and subscripts, currency signs
    {0x2100, 0x266A},  // letter-like symbols through miscellaneous symbols
    {0x3000, 0x301F},  // CJK symbols and punctuation
    {0x3041, 0x3094},  // Hiragana
    {0x30A1, 0x30FE},  // Katakana
    {0x3105, 0x3129},  // Bopomofo
    {0x3131, 0x318E},  // Hangul compatibility jamo
    {0x4E00, 0x9FA5},  // CJK unified ideographs
    {0xAC00, 0xD7A3},  // Hangul syllables
    {0xF900, 0xFA6A},  // CJK compatibility ideographs
    {0xFF01, 0xFF64},  // full-width ASCII forms and half-width CJK punctuation
    {0xFF65, 0xFF9F},  // half-width Katakana
    {0xFFE0, 0xFFE6},  // full-width signs
};

const CharRange s_letters[] = {
    {u'A', u'Z'},     {u'a', u'z'},     {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3131, 0x318E},
    {0xAC00, 0xD7A3}, {0x3105, 0x3129}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x4E00, 0x9FA5},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

constexpr char16_t IDEOGRAPH_FIRST = 0x4E00;
constexpr char16_t IDEOGRAPH_LAST = 0x9FA5;

const uint8_t s_ideographFlags[IDEOGRAPH_LAST - IDEOGRAPH_FIRST + 1] = {
#include "Base/Rtl/SpaceIdeographs.inc"
};

}  // namespace

int CharGetClass(char16_t ch) {
    // The first row whose last character is not below ch.
    int lo = 0, hi = CHAR_CLASSES;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (s_classes[mid].last < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < CHAR_CLASSES && s_classes[lo].first <= ch ? lo : -1;
}

bool CharIsLetter(char16_t ch) {
    for (const CharRange& range : s_letters) {
        if (ch >= range.first && ch <= range.last)
            return true;
    }
    return false;
}

char16_t CharToLowerAscii(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
}

char16_t CharToUpperAscii(char16_t ch) {
    return ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch;
}

uint8_t CharGetIdeographFlags(char16_t ch) {
    if (ch < IDEOGRAPH_FIRST || ch > IDEOGRAPH_LAST)
        return 0;
    return s_ideographFlags[ch - IDEOGRAPH_FIRST];
}

void CopyWords(uint32_t* dest, const uint32_t* source, size_t count) {
    for (size_t i = 0; i < count; ++i)
        dest[i] = source[i];
}

//===========================================================================
// Scratch buffer pool
//===========================================================================
CSpacePool::CSpacePool() = default;

CSpacePool::~CSpacePool() {
    CCritSectLock lock(m_critSect);
    while (Buffer* record = m_all.Head()) {
        if (!record->m_node.IsLinked()) {
            // Its user may still hold it: report it and leave the block alone.
            LogMsg(LOG_ERROR, "Scratch buffer %p of %zu bytes was never released", record->Ptr(),
                   m_free.Priority(record));
        } else {
            MemFree(record->Ptr());
        }
        delete record;  // unlinks it from the table and the queue
    }
    m_free.Clear();
}

void* CSpacePool::Alloc(size_t bytes, bool zero) {
    ASSERT(bytes > 0);
    ASSERT(bytes < MAX_ALLOC);
    void* ptr;
    {
        CCritSectLock lock(m_critSect);
        Buffer* record = bytes <= SPACE_MAX_POOLED ? m_free.Pop() : nullptr;
        if (record && m_free.Priority(record) >= bytes) {
            ptr = record->Ptr();
        } else if (record) {
            // Grow the largest free buffer to exactly the request: in place
            // when the heap can, else a new block (the contents are scratch).
            m_all.Unlink(record);
            void* old = record->Ptr();
            ASSERT_TEXT(old != nullptr, "Ptr() != NULL");
            ptr = MemRealloc(old, bytes, MEM_FLAG_IN_PLACE, __FILE__, __LINE__);
            if (!ptr) {
                MemFree(old);
                ptr = MEM_ALLOC(bytes, 0);
            }
            record->SetKey(reinterpret_cast<uintptr_t>(ptr));
            m_free.SetPriority(record, bytes);
            m_all.Add(record);
        } else {
            record = new Buffer;
            ptr = MEM_ALLOC(bytes, 0);
            record->SetKey(reinterpret_cast<uintptr_t>(ptr));
            m_free.SetPriority(record, bytes);
            m_all.Add(record);
        }
    }
    if (zero)
        std::memset(ptr, 0, bytes);
    return ptr;
}

void CSpacePool::Free(void* buffer) {
    CCritSectLock lock(m_critSect);
    Buffer* space = m_all.Find(reinterpret_cast<uintptr_t>(buffer));
    ASSERT(space);
    ASSERT_TEXT(!space->m_node.IsLinked(), "buffer released twice");
    if (m_free.Priority(space) <= SPACE_MAX_POOLED) {
        m_free.Insert(space);
        return;
    }
    MemFree(space->Ptr());
    delete space;
}

unsigned CSpacePool::OwnedCount() {
    CCritSectLock lock(m_critSect);
    unsigned count = 0;
    for (Buffer* record = m_all.Head(); record; record = m_all.Next(record))
        ++count;
    return count;
}

unsigned CSpacePool::FreeCount() {
    CCritSectLock lock(m_critSect);
    return m_free.Count();
}

namespace {

// Built at first use, so callers in other files' static initialisers find it.
CSpacePool& Pool() {
    static CSpacePool s_pool;
    return s_pool;
}

}  // namespace

void* SpaceAlloc(size_t bytes, bool zero) {
    return Pool().Alloc(bytes, zero);
}

void SpaceFree(void* buffer) {
    Pool().Free(buffer);
}
