// Character animation data. See Vh/AgentView/View/AvCharAnim.h.
#include "Vh/AgentView/View/AvCharAnim.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/MdlSequence.h"
#include "Vh/AgentView/View/AvView.h"

namespace IAgentView {

namespace {

constexpr uint32_t NONE = CHAR_ANIM_HASH_NONE;
constexpr uint32_t E = 0xFFFFFFFF;
constexpr uint32_t EMOTE = 0xFFFFFFFD;
constexpr uint32_t SKILL = 0xFFFFFFFC;
constexpr uint32_t SCRIPT = 0xFFFFFFFE;
constexpr uint32_t NAME_CHARS = 260;
constexpr uint32_t FALLBACKS = 8;
constexpr uint32_t SPECIAL_BASE = 0x30000000;
// AvCharAnimKey turns code 0x30000000 + n into 0x30000000 + 23 * n + letter index, so the
// remainder by 23 of a key's distance from SPECIAL_BASE gives the letter back. Remainder 4 is the
// letter e, which s_letters does not contain, so a weapon set search never asks for these keys.
constexpr uint32_t SPECIAL_REMAINDER = 4;
// Resolve cache values: 0 not searched yet, RESOLVED_NONE no sequence,
// else one more than the run's index.
constexpr uint32_t RESOLVED_NONE = 0xFFFFFFFF;

// Indexed by weapon set. The position of a letter here and its value from AvCharAnimLetterIndex
// are different numbers: set 0 is u, whose letter index is 19.
constexpr char s_letters[CHAR_WEAPON_SETS + 1] = "uswhbtprcdya";
// Each row begins with its own weapon set and names eight different sets in order of preference.
// AvCharAnimResolve relies on both: it may try the first entry alone, and it finds the four sets
// left out by comparing against the row.
constexpr uint8_t s_fallbacks[CHAR_WEAPON_SETS][FALLBACKS] = {
    {0, 1, 9, 5, 3, 4, 8, 7}, {1, 9, 5, 0, 3, 4, 8, 7},  {2, 1, 9, 5, 0, 3, 4, 7},
    {3, 4, 2, 1, 9, 0, 8, 7}, {4, 1, 2, 9, 0, 3, 8, 7},  {5, 1, 7, 8, 0, 4, 3, 9},
    {6, 3, 4, 0, 1, 8, 7, 9}, {7, 1, 2, 8, 9, 0, 4, 3},  {8, 7, 1, 2, 9, 0, 3, 4},
    {9, 1, 2, 5, 0, 3, 8, 4}, {10, 3, 8, 2, 1, 0, 7, 9}, {11, 5, 1, 8, 2, 7, 3, 9},
};

// Neighbouring sequences of a model that share one key: indices first to first + count - 1.
// Variations of an animation are picked from within one run.
struct Run {
    uint32_t key;
    uint32_t first;
    uint32_t count;
};

}  // namespace

// hash, fallback, priority, data, state, entry, keep, play.
const CharAnimRow s_charAnimations[CHAR_ANIMATIONS] = {
    {0x33e48df5, E, 0, 0, 0, 0, 0, 0},                 // 0 idles
    {0x33e48d3c, E, 0, 0, 0, 0, 0, 0},                 // 1
    {0x33e46f23, E, 0, 0, 0, 0, 0, 0},                 // 2
    {0x3712868a, E, 1, 0, 0, 0, 0x20, 0},              // 3 combat stance idle
    {0x372f7bdc, E, 16, 0, 0, 0, 0, 4},                // 4 relaxed idle variations
    {0x370d234d, 0x33e3fea7, 16, 0, 0, 0, 0, 4},       // 5
    {0x33e46e31, E, 16, 0, 0, 0, 0, 4},                // 6
    {0x37128598, E, 17, 0, 0, 0, 0x20, 4},             // 7 combat stance idle
    {0x31b7057b, E, 24, 0, 0, 0, 0, 4},                // 8 status poses
    {0x372f7cce, E, 24, 0, 0, 0, 0, 4},                // 9
    {0x300025fb, E, 24, 0, 0, 0, 0, 4},                // 10
    {0x370d243f, E, 24, 0, 0, 0, 0, 4},                // 11
    {EMOTE, E, 32, 0, 0x2, 0, 0, 4},                   // 12 emotes
    {EMOTE, E, 32, 0, 0x2, 0, 0, 0},                   // 13
    {0x3001ce8e, E, 48, 0, 0, 0, 0, 4},                // 14 special idle pose
    {0x30022d0d, E, 48, 0, 0, 0, 0, 4},                // 15
    {0x33bbd495, E, 48, 0, 0, 0, 0, 4},                // 16
    {0x365be353, E, 64, 0, 0x8, 0, 0, 0},              // 17 movement
    {0x337428c9, E, 64, 0, 0x8, 0, 0, 0},              // 18
    {0x3712c1c2, E, 64, 0, 0x8, 0, 0, 0},              // 19
    {0x372c6088, E, 64, 0, 0x8, 0, 0, 0},              // 20
    {0x365bd0e4, E, 64, 0, 0x8, 0, 0, 0},              // 21
    {0x37136d6f, E, 64, 0, 0x8, 0, 0, 0},              // 22
    {0x372d0c35, E, 64, 0, 0x8, 0, 0, 0},              // 23
    {0x365bea51, E, 64, 0, 0x8, 0, 0, 0},              // 24
    {0x304ed229, E, 64, 0, 0x8, 0, 0, 0},              // 25
    {0x304fef53, E, 64, 0, 0x8, 0, 0, 0},              // 26
    {0x371386dc, E, 64, 0, 0x8, 0, 0, 0},              // 27
    {0x372d25a2, E, 64, 0, 0x8, 0, 0, 0},              // 28
    {0x35a3bf31, 0, 64, 0, 0x8, 0, 0, 0},              // 29
    {0x365bf223, 0x37316ac3, 64, 0, 0x8, 0, 0, 0},     // 30
    {0x36ff1a97, E, 64, 0, 0x8, 0, 0, 0},              // 31
    {0x304fef10, E, 64, 0, 0x8, 0, 0, 0},              // 32
    {0x35b1c59c, E, 80, 0, 0, 0, 0, 4},                // 33 pick-up
    {0x33d7112b, 0x300f0b66, 80, 0, 0x400, 0, 0, 4},   // 34 resurrection
    {0x3712868a, E, 272, 0, 0, 0x20, 0, 0},            // 35 attack wait
    {0x30321b82, E, 272, 0, 0x1, 0, 0, 0},             // 36 casting loops
    {0x3158bd67, E, 272, 0, 0x1, 0, 0, 0},             // 37
    {0x36557af2, E, 272, 0, 0x1, 0, 0, 0},             // 38
    {0x3719e6e0, E, 272, 0, 0x1, 0, 0, 0},             // 39
    {0x305ea15b, E, 272, 0, 0, 0, 0, 0},               // 40
    {0x337c96c1, E, 288, 0, 0, 0x20, 0, 4},            // 41 attacks
    {0x3001dcfe, E, 288, 0, 0, 0x20, 0, 4},            // 42
    {0x3011e7b1, E, 288, 0, 0, 0x20, 0, 4},            // 43
    {0x34d2901f, E, 288, 1, 0, 0x20, 0, 4},            // 44
    {SKILL, E, 288, 0, 0, 0, 0, 4},                    // 45 skill attack
    {0x34249693, E, 288, 0, 0x1, 0, 0, 4},             // 46 skill releases
    {0x35621277, E, 288, 0, 0x1, 0, 0, 4},             // 47
    {0x30398267, E, 288, 0, 0x1, 0, 0, 4},             // 48
    {0x3160244c, E, 288, 0, 0x1, 0, 0, 4},             // 49
    {0x305009be, E, 288, 0, 0x1, 0, 0, 4},             // 50
    {0x3176aba3, E, 288, 0, 0x1, 0, 0, 4},             // 51
    {0x37306e37, 0x30500ff1, 288, 0, 0x1, 0, 0, 4},    // 52
    {0x338019b5, E, 384, 0, 0, 0, 0, 4},               // 53 hit reactions
    {0x36738a6d, E, 384, 0, 0, 0, 0, 4},               // 54
    {0x338019b5, 0x36d2d133, 512, 0, 0x410, 0, 0, 4},  // 55 timed pose
    {0x3001eff5, E, 513, 0, 0x410, 0, 0, 4},           // 56
    {0x33e47bf0, E, 512, 0, 0x410, 0, 0, 0},           // 57
    {0x33d7112b, 0x300f0b66, 513, 0, 0x410, 0, 0, 4},  // 58
    {SCRIPT, E, 768, 0, 0, 0, 0, 4},                   // 59 scripted animations
    {SCRIPT, E, 768, 0, 0, 0, 0, 0},                   // 60
    {0x30213bc4, E, 1280, 0, 0, 0, 0, 7},              // 61 dead
    {0x30213bc4, E, 1280, 0, 0x400, 0, 0, 4},          // 62 death
};

// Search data for one model file, shared by all users of that file name. The three arrays are
// filled once by Build and stay unchanged afterwards, which is what allows m_resolve to hold plain
// indices into m_dataArray.
class CCharAnimData {
public:
    // Linked into s_idle only while the cache is the sole holder, that is while m_refCount is 1.
    TLink<CCharAnimData> m_idleLink;
    char16_t m_name[NAME_CHARS] = {};
    // The cache itself counts as one holder, so a record with a single user stands at 2 and an
    // idle one at 1.
    uint32_t m_refCount = 0;
    uint32_t m_releaseMs = 0;
    // One lazily filled entry per pair, at weaponSet + CHAR_WEAPON_SETS * animation. Zero must
    // mean not searched yet, because a new record starts zeroed.
    uint32_t m_resolve[CHAR_ANIMATIONS * CHAR_WEAPON_SETS] = {};
    // Sorted by key with no key twice, as the binary search in Search needs.
    TArray<Run> m_dataArray;
    TArray<uint32_t> m_special;
    // Attachment keys in ascending order, for AvCharAnimHasKey. Duplicates may remain, since the
    // lookup only asks whether a key is present.
    TArray<uint32_t> m_keyList;

    // The run of the key, or -1.
    int32_t Search(uint32_t key) const;
};

namespace {

// Owns the records. Their order carries no meaning, and removal changes it.
TArray<CCharAnimData*> s_cache;
TList<CCharAnimData> s_idle{&CCharAnimData::m_idleLink};
uint32_t s_lastPurgeMs = 0;
// Tells a purge stamped at time 0 from no purge at all, so the first check after start or shutdown
// is not held back by the interval.
bool s_purgeStamped = false;
uint64_t s_searches = 0;

// Quicksort with the middle element as pivot and an explicit stack of the
// larger halves (depth below 64 for any count).
template <class T, class Less>
void QuickSort(T* items, uint32_t count, Less less) {
    struct Span {
        int32_t lo, hi;
    };
    // Each span pushed is the larger part and work goes on in the smaller one, which at least
    // halves every time. That bounds the stack by the logarithm of the count.
    Span stack[64];
    uint32_t top = 0;
    if (count > 1)
        stack[top++] = {0, int32_t(count) - 1};
    while (top) {
        Span span = stack[--top];
        while (span.lo < span.hi) {
            // A copy, because the swaps below can move the pivot element while the scans still
            // compare against it.
            const T pivot = items[span.lo + (span.hi - span.lo) / 2];
            int32_t i = span.lo, j = span.hi;
            while (i <= j) {
                // No bounds test is needed: the pivot value, or an element already swapped across,
                // stops each scan inside the span. This requires a strict less, one that is false
                // for equal elements.
                while (less(items[i], pivot))
                    ++i;
                while (less(pivot, items[j]))
                    --j;
                // Equal elements are swapped too, so both indices always advance and the loop
                // ends. With 3, 1, 2 the pivot is 1: the first two swap to 1, 3, 2, leaving i = 1
                // and j = 0, and the span 1 to 2 is still to be sorted.
                if (i <= j) {
                    const T swap = items[i];
                    items[i] = items[j];
                    items[j] = swap;
                    ++i;
                    --j;
                }
            }
            // Go on with the smaller half, keep the larger one.
            if (j - span.lo < span.hi - i) {
                if (i < span.hi)
                    stack[top++] = {i, span.hi};
                span.hi = j;
            } else {
                if (span.lo < j)
                    stack[top++] = {span.lo, j};
                span.lo = i;
            }
        }
    }
}

void CharAnimDestroy(CCharAnimData* data) {
    data->m_idleLink.Unlink();
    for (uint32_t i = 0; i < s_cache.Count(); ++i) {
        if (s_cache[i] == data) {
            // The last record fills the gap, so nothing has to be shifted.
            s_cache[i] = s_cache[s_cache.Count() - 1];
            s_cache.SetCount(s_cache.Count() - 1);
            break;
        }
    }
    delete data;
}

// Every idle record released more than a minute ago leaves, at most once
// per 15 s.
void PurgeCheck() {
    const uint32_t now = TimeGetMs();
    // Unsigned subtraction gives the right interval even when the millisecond clock wraps: from
    // 0xFFFFFFF0 to 0x10 is 32 ms.
    if (s_purgeStamped && now - s_lastPurgeMs < CHAR_ANIM_PURGE_MS)
        return;
    s_purgeStamped = true;
    s_lastPurgeMs = now;
    for (CCharAnimData* data = s_idle.Head(); data;) {
        // Read before the record can be destroyed, as its link goes with it.
        CCharAnimData* next = s_idle.Next(data);
        if (now - data->m_releaseMs > CHAR_ANIM_IDLE_MS) {
            ASSERT_TEXT(data->m_refCount == 1, "ptr->GetRefCount() == 1");
            CharAnimDestroy(data);
        }
        data = next;
    }
}

CCharAnimData* FindCached(const char16_t* name) {
    for (CCharAnimData* data : s_cache)
        if (!StrCmp(data->m_name, name))
            return data;
    return nullptr;
}

void Build(CCharAnimData* data, const uint32_t* seqKeys, uint32_t seqCount,
           const uint32_t* pointKeys, uint32_t pointCount, bool character) {
    // Gathers equal neighbours only. Keys A A B A give the runs A (0, 2), B (2, 1) and A (3, 1).
    // After sorting and thinning, A (0, 2) and B (2, 1) remain, and sequence 3 can no longer be
    // reached.
    for (uint32_t i = 0; i < seqCount;) {
        uint32_t end = i + 1;
        while (end < seqCount && seqKeys[end] == seqKeys[i])
            ++end;
        data->m_dataArray.Add({seqKeys[i], i, end - i});
        i = end;
    }
    if (data->m_dataArray.Count() >= CHAR_ANIM_RECORD_MAX_RUNS) {
        char name[NAME_CHARS];
        unsigned i = 0;
        // The log takes narrow characters, so anything outside ASCII becomes a question mark. The
        // bound leaves room for the terminator.
        for (; data->m_name[i] && i + 1 < NAME_CHARS; ++i)
            name[i] = data->m_name[i] < 0x80 ? char(data->m_name[i]) : '?';
        name[i] = 0;
        AvLog(LOG_ERROR, "Character animation data of %s: %u sequence runs, none used", name,
              data->m_dataArray.Count());
        // The record stays valid but empty. Returning here also leaves the special and attachment
        // keys empty, so every later lookup on it fails, and the cached record keeps the model
        // from being built again on each request.
        data->m_dataArray.SetAlloc(0, 0);
        return;
    }
    // Sorted by key, a key's runs in sequence order; the first run of a key
    // stays.
    QuickSort(data->m_dataArray.Ptr(), data->m_dataArray.Count(), [](const Run& a, const Run& b) {
        return a.key < b.key || (a.key == b.key && a.first < b.first);
    });
    uint32_t kept = 0;
    // Compacts in place. kept never passes i, so no run is overwritten before it has been read.
    for (uint32_t i = 0; i < data->m_dataArray.Count(); ++i)
        if (!kept || data->m_dataArray[kept - 1].key != data->m_dataArray[i].key)
            data->m_dataArray[kept++] = data->m_dataArray[i];
    data->m_dataArray.SetCount(kept);
    // Comes after the thinning, so each special key is listed once and has equal weight in
    // AvCharAnimRandomSpecial.
    if (character)
        for (const Run& run : data->m_dataArray)
            if ((run.key - SPECIAL_BASE) % 23 == SPECIAL_REMAINDER)
                data->m_special.Add(run.key);
    for (uint32_t i = 0; i < pointCount; ++i)
        data->m_keyList.Add(pointKeys[i]);
    QuickSort(data->m_keyList.Ptr(), data->m_keyList.Count(),
              [](uint32_t a, uint32_t b) { return a < b; });
}

int32_t PickIndex(const Run& run) {
    // A single sequence is returned without drawing a random number. A run with first 10 and count
    // 3 gives 10, 11 or 12.
    if (run.count < 2)
        return int32_t(run.first);
    return int32_t(run.first + RandomGetUnsigned() % run.count);
}

// The run of the code with the weapon set's letter, or -1.
int32_t SearchCode(const CCharAnimData* data, uint32_t code, uint32_t weaponSet) {
    return data->Search(AvCharAnimKey(code, weaponSet));
}

}  // namespace

int32_t CCharAnimData::Search(uint32_t key) const {
    ++s_searches;
    // Finds the first run whose key is not below the wanted one, then tests for equality. On an
    // empty array lo equals the count, and the result is -1.
    uint32_t lo = 0, hi = m_dataArray.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_dataArray[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_dataArray.Count() && m_dataArray[lo].key == key ? int32_t(lo) : -1;
}

// Expects a lower case letter and returns 0 to 22, which fits below the factor 23 in
// AvCharAnimKey. Some letters share a value: j and k give 9, q and v give 15, x and z give 21. The
// twelve in s_letters all differ, so their keys for one code differ as well.
int32_t AvCharAnimLetterIndex(char letter) {
    int32_t index = letter - 'a';
    index -= letter >= 'k';
    index -= letter >= 'v';
    index -= letter == 'v' ? 4 : 0;
    index -= letter >= 'z';
    index -= letter == 'z';
    return index;
}

char AvCharAnimWeaponLetter(uint32_t weaponSet) {
    ASSERT_TEXT(weaponSet < CHAR_WEAPON_SETS, "weaponSet < CHAR_WEAPON_SETS");
    return s_letters[weaponSet];
}

// Computed modulo 2^32, where the wrap is intended. Code 0x30000001 with weapon set 0, letter
// index 19, gives 0x30000000 + 23 + 19 = 0x3000002A.
uint32_t AvCharAnimKey(uint32_t code, uint32_t weaponSet) {
    return 23u * code + uint32_t(AvCharAnimLetterIndex(AvCharAnimWeaponLetter(weaponSet))) -
           0x20000000u;
}

// The model's keys are read only when its file name is not cached yet. Each successful call adds
// one user and must be matched by one AvCharAnimRelease.
CCharAnimData* AvCharAnimGet(HModel model, bool character) {
    ASSERT_TEXT(model, "model");
    char16_t name[NAME_CHARS];
    ModelGetFileName(model, NAME_CHARS, name);
    // Runs before the lookup, so a record idle for too long may be dropped here and then built
    // anew by the same call.
    PurgeCheck();
    if (CCharAnimData* data = FindCached(name)) {
        data->m_idleLink.Unlink();
        ++data->m_refCount;
        return data;
    }
    TArray<uint32_t> seqKeys, pointKeys;
    ModelGetSequenceKeys(model, &seqKeys);
    ModelGetAttachKeys(model, &pointKeys);
    return AvCharAnimGetKeys(name, seqKeys.Ptr(), seqKeys.Count(), pointKeys.Ptr(),
                             pointKeys.Count(), character);
}

CCharAnimData* AvCharAnimGetKeys(const char16_t* fileName, const uint32_t* seqKeys,
                                 uint32_t seqCount, const uint32_t* pointKeys, uint32_t pointCount,
                                 bool character) {
    ASSERT_TEXT(fileName, "fileName");
    PurgeCheck();
    // A hit returns the record as first built; the keys and the character flag passed now are not
    // looked at.
    if (CCharAnimData* data = FindCached(fileName)) {
        data->m_idleLink.Unlink();
        ++data->m_refCount;
        return data;
    }
    auto* data = new CCharAnimData;
    StrCopy(data->m_name, fileName, NAME_CHARS);
    Build(data, seqKeys, seqCount, pointKeys, pointCount, character);
    // One for the cache and one for the caller.
    data->m_refCount = 2;
    s_cache.Add(data);
    return data;
}

void AvCharAnimRelease(CCharAnimData* data) {
    ASSERT_TEXT(data, "data");
    PurgeCheck();
    ASSERT_TEXT(data->m_refCount > 1, "ptr->GetRefCount() > 1");
    // The last user's release does not delete the record. It waits in s_idle with its search
    // results intact until it is requested again or PurgeCheck removes it.
    if (--data->m_refCount == 1) {
        data->m_releaseMs = TimeGetMs();
        s_idle.LinkTail(data);
    }
}

// Finds the run for an animation and weapon set, searching only on the first call for the pair,
// then picks a sequence from it on every call, so variations still alternate. The returned key may
// belong to another weapon set or a substitute code. On failure the key is NONE and the index 0.
bool AvCharAnimResolve(CCharAnimData* data, uint32_t weaponSet, uint32_t animation, uint32_t* key,
                       int32_t* seqIndex) {
    ASSERT_TEXT(data, "data");
    ASSERT_TEXT(weaponSet < CHAR_WEAPON_SETS, "weaponSet < CHAR_WEAPON_SETS");
    ASSERT_TEXT(animation < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    uint32_t& cached = data->m_resolve[weaponSet + CHAR_WEAPON_SETS * animation];
    if (!cached) {
        // Stored before the search, so that a failure is remembered too and not searched for
        // again.
        cached = RESOLVED_NONE;
        const CharAnimRow& row = s_charAnimations[animation];
        const uint8_t* order = s_fallbacks[weaponSet];
        // The code is the outer choice and the weapon set the inner one: a sequence of the same
        // code for any weapon set wins over the next substitute code, and the row's fallback is
        // used only when its hash and all the substitutes found nothing.
        for (uint32_t base : {row.hash, row.fallback}) {
            if (base == NONE || cached != RESOLVED_NONE)
                continue;
            for (uint32_t attempt = 0; attempt <= SEQ_FALLBACKS && cached == RESOLVED_NONE;
                 ++attempt) {
                const uint32_t code = AvSeqFallback(base, attempt);
                if (code == NONE)
                    continue;
                // Bit 0 of data, set in row 44, limits the first attempt to the character's own
                // weapon set. Later attempts use the full order again.
                const uint32_t tried = attempt == 0 && (row.data & 1) ? 1 : FALLBACKS;
                int32_t run = -1;
                for (uint32_t i = 0; i < tried && run < 0; ++i)
                    run = SearchCode(data, code, order[i]);
                // Then the weapon sets the list left out, in number order.
                for (uint32_t set = 0; tried > 1 && set < CHAR_WEAPON_SETS && run < 0; ++set) {
                    bool listed = false;
                    for (uint32_t i = 0; i < tried; ++i)
                        listed |= order[i] == set;
                    if (!listed)
                        run = SearchCode(data, code, set);
                }
                if (run >= 0)
                    cached = uint32_t(run) + 1;
            }
        }
    }
    if (cached == RESOLVED_NONE) {
        *key = NONE;
        *seqIndex = 0;
        return false;
    }
    const Run& run = data->m_dataArray[cached - 1];
    *key = run.key;
    *seqIndex = PickIndex(run);
    return true;
}

// A simpler lookup than AvCharAnimResolve: it tries no substitute codes, stores no result and
// returns the run's first sequence instead of a random one. Weapon set 10 tries sets 10, 3, 8 and
// then 0.
bool AvCharAnimFind(CCharAnimData* data, uint32_t weaponSet, uint32_t code, int32_t* seqIndex) {
    ASSERT_TEXT(data, "data");
    ASSERT_TEXT(weaponSet < CHAR_WEAPON_SETS, "weaponSet < CHAR_WEAPON_SETS");
    const uint8_t* order = s_fallbacks[weaponSet];
    for (uint32_t set : {uint32_t(order[0]), uint32_t(order[1]), uint32_t(order[2]), 0u}) {
        const int32_t run = SearchCode(data, code, set);
        if (run >= 0) {
            *seqIndex = int32_t(data->m_dataArray[uint32_t(run)].first);
            return true;
        }
    }
    *seqIndex = 0;
    return false;
}

// Returns a key, not a sequence index, or NONE if the record has no special keys, as when it was
// built with character false.
uint32_t AvCharAnimRandomSpecial(CCharAnimData* data) {
    ASSERT_TEXT(data, "data");
    if (!data->m_special.Count())
        return NONE;
    return data->m_special[RandomGetUnsigned() % data->m_special.Count()];
}

bool AvCharAnimHasKey(CCharAnimData* data, uint32_t key) {
    ASSERT_TEXT(data, "data");
    uint32_t lo = 0, hi = data->m_keyList.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (data->m_keyList[mid] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < data->m_keyList.Count() && data->m_keyList[lo] == key;
}

// Row 41 has 0x20 in both masks, so the order in which the caller applies them decides whether
// that bit stays. Only rows 3 and 7 keep 0x20 from being cleared. Going to 17 with 18 as the other
// animation sets 0x8 and clears 0x28.
void AvCharAnimFlags(uint32_t animation, uint32_t other, uint32_t* setBits, uint32_t* clearBits) {
    ASSERT_TEXT(animation < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    const CharAnimRow& row = s_charAnimations[animation];
    *setBits = row.state | row.entry;
    *clearBits = ~row.keep & 0x20;
    if (other != CHAR_ANIM_NONE) {
        ASSERT_TEXT(other < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
        *clearBits |= s_charAnimations[other].state;
    }
}

// Every user must have released its record first. The loop ends because CharAnimDestroy takes each
// record out of s_cache.
void AvCharAnimShutdown() {
    while (s_cache.Count()) {
        CCharAnimData* data = s_cache[s_cache.Count() - 1];
        ASSERT_TEXT(data->m_refCount == 1, "ptr->GetRefCount() == 1");
        CharAnimDestroy(data);
    }
    s_cache.SetAlloc(0, 0);
    s_purgeStamped = false;
    s_lastPurgeMs = 0;
}

unsigned AvCharAnimCachedCount() {
    return s_cache.Count();
}

// Leaves out the cache's own reference, so an idle record reports 0, as does null.
unsigned AvCharAnimUsers(const CCharAnimData* data) {
    return data ? data->m_refCount - 1 : 0;
}

// Counts binary searches over the runs since program start; shutdown does not reset it. A repeated
// AvCharAnimResolve for the same pair adds nothing.
uint64_t AvCharAnimSearches() {
    return s_searches;
}

}  // namespace IAgentView
