// The sequence fallback table with its derived sequence types, and the
// sequence queries of the views. See Vh/AgentView/View/AvView.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Model/MdlSequence.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvView.h"

#include <limits>

namespace {

// Looks up replacement sequence keys in a constant table and answers queries on a model's
// sequences: which one of a group to take, how long it lasts and when a marker falls. AvInstall
// has to run before fallbacks can be found: it registers types for ids computed from the table's
// keys, then hashes the rows into s_slots, which AvSeqFallback probes. The model queries use none
// of that state. They share -1 as "no sequence", so a result of AvSeqPickVariant can go straight
// into the duration and event queries.
constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr uint32_t T = SEQ_TYPE_DERIVED;

struct SeqFallbackRow {
    uint32_t key;
    uint32_t fallback[SEQ_FALLBACKS];
    uint32_t type;
};

// Rows may name each other: 923960970 and 870608675 are each other's first fallback. Following
// attempt 1 from key to key can therefore go round forever; raise the attempt on the original key
// instead.
const SeqFallbackRow s_seqFallbacks[SEQ_FALLBACK_ROWS] = {
    {863803073u, 923960970u, NONE, T},
    {886214687u, 863803073u, 923960970u, T},
    {807484356u, 805433333u, NONE, T},
    {805428478u, 863803073u, 923960970u, T},
    {870611952u, NONE, NONE, NONE},
    {805433333u, 864033205u, NONE, T},
    {923960728u, 923960970u, 870608675u, NONE},
    {870608433u, 870608675u, NONE, NONE},
    {923607885u, 870616380u, NONE, NONE},
    {925858780u, 870616565u, NONE, NONE},
    {805448973u, 805424782u, NONE, NONE},
    {805424782u, 805433333u, NONE, T},
    {806479793u, 863803073u, NONE, T},
    {900842908u, 870608675u, NONE, NONE},
    {911986916u, 911993425u, 911991635u, T},
    {924020079u, 924026588u, 911993425u, T},
    {925699125u, 925705634u, 911993425u, T},
    {899923761u, 911991635u, 911993425u, T},
    {911993425u, 925985475u, 911991635u, T},
    {924026588u, 911993425u, 911991635u, T},
    {925705634u, 911993425u, 911991635u, T},
    {810471977u, 911993425u, 911991635u, T},
    {810544979u, 911993425u, 911991635u, T},
    {925985475u, 911993425u, 911991635u, T},
    {805316091u, 870608675u, NONE, NONE},
    {870616380u, 870608675u, NONE, NONE},
    {811508059u, 808590210u, 827899239u, T},
    {874813075u, 896736951u, 810551742u, T},
    {809075303u, 810551742u, 863803073u, T},
    {828384332u, 809075303u, 810551742u, T},
    {810551742u, 829860771u, 863803073u, T},
    {829860771u, 810551742u, 863803073u, T},
    {946446552u, 923960970u, NONE, NONE},
    {925920823u, 810551742u, 863803073u, T},
    {810553329u, 925920823u, 863803073u, T},
    {895619703u, 896736951u, 810551742u, T},
    {808590210u, 827899239u, 923960970u, T},
    {827899239u, 808590210u, 923960970u, T},
    {911571698u, 808590210u, 827899239u, T},
    {924444384u, 808590210u, 870608675u, T},
    {806292326u, 923960970u, NONE, NONE},
    {923960970u, 870608675u, NONE, NONE},
    {869732651u, 806292326u, 923960970u, NONE},
    {870608675u, 923960970u, NONE, NONE},
    {923608127u, 869732651u, NONE, NONE},
    {925859022u, 923608127u, NONE, NONE},
    {864033205u, NONE, NONE, NONE},
    {922688151u, 810544912u, 870608675u, T},
    {810544912u, 922688151u, 870608675u, T},
    {870616565u, 870616380u, 870608675u, NONE},
    {913541741u, 864033205u, NONE, NONE},
    {834078075u, 805316091u, 870608675u, NONE},
    {867947669u, 806292326u, 810551742u, T},
    {863250633u, 911991635u, NONE, T},
    {923976130u, 911991635u, NONE, T},
    {925655176u, 911991635u, NONE, T},
    {911991635u, 911993425u, 863250633u, T},
};

// Open addressing: twice the smallest power of two not below the row count
// plus one; an empty slot holds NONE as its key.
constexpr uint32_t SLOTS = 128;
// At most 63 rows pass, so at least 65 slots stay empty and a probe for an absent key ends. A 64th
// row needs SLOTS at 256.
static_assert(SLOTS >= 2 * (SEQ_FALLBACK_ROWS + 1) && SLOTS / 2 < 2 * (SEQ_FALLBACK_ROWS + 1) &&
                  (SLOTS & (SLOTS - 1)) == 0,
              "twice the power of two that holds the rows");
struct Slot {
    uint32_t key;
    // Index into s_seqFallbacks; it is 0 in an empty slot too, so test the key first.
    uint32_t row;
};
Slot s_slots[SLOTS];
bool s_installed = false;

// The letter codes of the derived ids ("b", "h", "w", "s", "u", "t", "p",
// "d") and the empty code.
constexpr int32_t LetterCode(char letter) {
    // Closes the gaps left by skipped letters: 'b' gives 1, 's' gives 18 - 1 = 17 and 'w' gives 22
    // - 2 = 20. A zero character would give -97, the empty code in the list below.
    int32_t code = letter - 'a';
    code -= letter >= 'k';
    code -= letter >= 'v';
    code -= letter >= 'z';
    code -= letter == 'z';
    code -= letter == 'v' ? 4 : 0;
    return code;
}
constexpr int32_t s_derivedCodes[SEQ_DERIVED_PER_ROW] = {
    LetterCode('b'), LetterCode('h'), LetterCode('w'),
    LetterCode('s'), LetterCode('u'), LetterCode('t'),
    LetterCode('p'), LetterCode('d'), -97};

uint32_t SlotOf(uint32_t key) {
    return THashKeyVal<uint32_t>::GetHash(key) & (SLOTS - 1);
}

void BuildTable() {
    for (Slot& slot : s_slots)
        slot = {NONE, 0};
    for (uint32_t row = 0; row < SEQ_FALLBACK_ROWS; ++row) {
        uint32_t at = SlotOf(s_seqFallbacks[row].key);
        // Linear probing, wrapping from slot 127 to 0. Were a key listed twice, the earlier row
        // would be the one found.
        while (s_slots[at].key != NONE)
            at = (at + 1) & (SLOTS - 1);
        s_slots[at] = {s_seqFallbacks[row].key, row};
    }
}

void RegisterDerivedTypes() {
    // Sized as if all rows had derived ids; the first count pairs are filled and passed on.
    uint32_t pairs[SEQ_FALLBACK_ROWS * SEQ_DERIVED_PER_ROW][2];
    uint32_t count = 0;
    for (const SeqFallbackRow& row : s_seqFallbacks) {
        if (row.type != T)
            continue;
        for (int32_t code : s_derivedCodes) {
            // The sum wraps modulo 2^32, and a negative code wraps to a subtraction. Key 863803073
            // gives 2150730584 for 'b' and 2150730486 for the empty code.
            pairs[count][0] = 0xE0000000u + 23u * row.key + uint32_t(code);
            pairs[count][1] = row.type;
            ++count;
        }
    }
    ModelSequenceRegisterTypes(count, pairs);
}

}  // namespace

void AvInstall() {
    IAgentView::AvInstallServices();
    // The services call above runs on every call, the table work once.
    if (s_installed)
        return;
    s_installed = true;
    RegisterDerivedTypes();
    BuildTable();
}

uint32_t AvSeqFallback(uint32_t key, uint32_t attempt) {
    ASSERT_TEXT(attempt <= SEQ_FALLBACKS, "attempt <= SEQ_FALLBACKS");
    if (!attempt)
        return key;
    // Before BuildTable the slots are zeroed, not NONE, so a probe for an absent key would never
    // meet an empty slot.
    if (!s_installed || key == NONE)
        return NONE;
    for (uint32_t at = SlotOf(key);; at = (at + 1) & (SLOTS - 1)) {
        if (s_slots[at].key == NONE)
            return NONE;
        // Key 886214687 gives 863803073 at attempt 1 and 923960970 at attempt 2. NONE can mean an
        // unknown key or a row without that fallback.
        if (s_slots[at].key == key)
            return s_seqFallbacks[s_slots[at].row].fallback[attempt - 1];
    }
}

int32_t AvSeqPickVariant(HModel model, uint32_t group, uint32_t variant) {
    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(model, group, &count, &first);
    if (!count)
        return -1;
    if (count == 1)
        return int32_t(first);
    // A nonzero variant counts from 1 and wraps: with first 10 and count 3, variant 5 gives 10 + 4
    // % 3 = 11. Zero asks for a random pick.
    if (variant)
        return int32_t(first + (variant - 1) % count);
    return int32_t(first + RandomGetUnsigned() % count);
}

float AvSeqGetDuration(HModel model, int32_t sequence) {
    if (sequence == -1)
        return 1.0f;
    ModelSequenceInfo info{};
    ModelGetSequenceInfo(model, uint32_t(sequence), &info);
    return info.duration;
}

float AvSeqGetEventTime(HModel model, int32_t sequence, uint32_t eventKey) {
    if (sequence == -1)
        return std::numeric_limits<float>::infinity();
    uint32_t count = 0;
    const MdlEvent* events = ModelGetSequenceMarkers(model, uint32_t(sequence), &count);
    for (uint32_t i = 0; i < count; ++i) {
        // The first match in array order wins. Infinity for a missing event compares later than
        // any finite time.
        if (events[i].id == eventKey)
            return events[i].seconds;
    }
    return std::numeric_limits<float>::infinity();
}
