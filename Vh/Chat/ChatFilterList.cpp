// Word lists of the chat filter. See Vh/Chat/ChatFilterList.h.
#include "Vh/Chat/ChatFilterList.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <utility>

namespace {

constexpr char16_t SECTION[] = u"ChatFilter";
constexpr unsigned MAX_KEY_CHARS = 3;

char16_t Fold(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch + (u'a' - u'A')) : ch;
}

bool IsWordEdge(char16_t ch) {
    switch (ch) {
        case 0:
        case u' ':
        case u'"':
        case u',':
        case u'-':
        case u'.':
        case u':':
        case u';':
        case u'<':
        case u'>':
            return true;
        default:
            return false;
    }
}

// The key of the first chars characters of folded text: never 0, since the
// character count sits above them.
uint64_t KeyOf(const char16_t* folded, unsigned chars) {
    uint64_t key = uint64_t(chars) << 48;
    for (unsigned i = 0; i < chars; ++i)
        key |= uint64_t(folded[i]) << (16 * i);
    return key;
}

unsigned SlotOf(uint64_t key, unsigned mask) {
    return unsigned((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

// ---------------------------------------------------------------------------
// One list

void CChatFilterList::Clear() {
    m_chars.Trim(0);
    m_entries.Trim(0);
    m_indexed = false;
}

bool CChatFilterList::Add(const char16_t* pattern, bool wholeWord) {
    ASSERT_TEXT(pattern, "pattern");
    const unsigned length = StrLen(pattern);
    if (!length || length > CHAT_FILTER_MAX_PATTERN || m_entries.Count() >= CHAT_FILTER_MAX_ENTRIES)
        return false;
    Entry* entry = m_entries.AddCount(1);
    entry->offset = m_chars.Count();
    entry->length = uint16_t(length);
    entry->wholeWord = wholeWord ? 1 : 0;
    entry->keyChars = uint8_t(std::min(length, MAX_KEY_CHARS));
    char16_t* chars = m_chars.AddCount(length + 1);
    for (unsigned i = 0; i < length; ++i)
        chars[i] = Fold(pattern[i]);
    chars[length] = 0;
    m_indexed = false;
    return true;
}

const char16_t* CChatFilterList::Pattern(unsigned index, unsigned* length, bool* wholeWord) const {
    ASSERT_TEXT(index < m_entries.Count(), "index < m_entries.Count()");
    const Entry& entry = m_entries[index];
    *length = entry.length;
    *wholeWord = entry.wholeWord != 0;
    return m_chars.Ptr() + entry.offset;
}

void CChatFilterList::BuildIndex() {
    m_indexed = true;
    m_stamp = 0;
    m_keyLengths = 0;
    m_dashed.Trim(0);
    const unsigned count = m_entries.Count();
    // (key, entry) pairs in key order, entries ascending within a key.
    TArray<std::pair<uint64_t, uint32_t>> pairs;
    pairs.SetCount(count);
    for (unsigned i = 0; i < count; ++i) {
        const Entry& entry = m_entries[i];
        const char16_t* chars = m_chars.Ptr() + entry.offset;
        pairs[i] = {KeyOf(chars, entry.keyChars), i};
        m_keyLengths |= 1u << entry.keyChars;
        if (std::find(chars, chars + entry.keyChars, u'-') != chars + entry.keyChars)
            m_dashed.Add(i);
    }
    std::sort(pairs.begin(), pairs.end());

    unsigned slots = 4;
    while (slots < 2 * count)
        slots *= 2;
    m_slots.SetCount(slots);
    m_slots.Zero(0, slots);
    m_byKey.SetCount(count);
    unsigned at = 0;
    for (unsigned i = 0; i < count; ++i) {
        m_byKey[i] = pairs[i].second;
        if (i && pairs[i].first == pairs[i - 1].first) {
            ++m_slots[at].count;
            continue;
        }
        at = SlotOf(pairs[i].first, slots - 1);
        while (m_slots[at].key)
            at = (at + 1) & (slots - 1);
        m_slots[at] = {pairs[i].first, i, 1, 0, 0, 0};
    }
}

CChatFilterList::Slot* CChatFilterList::FindSlot(uint64_t key) {
    const unsigned mask = m_slots.Count() - 1;
    for (unsigned at = SlotOf(key, mask);; at = (at + 1) & mask) {
        Slot& slot = m_slots[at];
        if (slot.key == key)
            return &slot;
        if (!slot.key)
            return nullptr;
    }
}

bool CChatFilterList::MatchesAt(const Entry& entry, const char16_t* text, unsigned at) const {
    // The pattern holds no 0, so the text's terminator ends a match that
    // would run past it.
    const char16_t* pattern = m_chars.Ptr() + entry.offset;
    for (unsigned i = 0; i < entry.length; ++i) {
        if (Fold(text[at + i]) != pattern[i])
            return false;
    }
    return true;
}

bool CChatFilterList::FirstAt(const Entry& entry, const char16_t* text, unsigned length,
                              unsigned* at) const {
    for (unsigned p = 0; p + entry.length <= length; ++p) {
        if (MatchesAt(entry, text, p)) {
            *at = p;
            return true;
        }
    }
    return false;
}

bool CChatFilterList::Apply(char16_t* text, unsigned length, bool suppress) {
    ASSERT_TEXT(text, "text");
    if (!m_entries.Count() || !length)
        return false;
    if (!m_indexed)
        BuildIndex();

    // Every place where an entry's start stands in the text now, chained
    // per key in the order of the text.
    if (++m_stamp == 0) {
        for (Slot& slot : m_slots)
            slot.stamp = 0;
        m_stamp = 1;
    }
    constexpr uint32_t END = UINT32_MAX;
    m_next.SetCount(length * MAX_KEY_CHARS);
    m_candidates.Trim(0);
    char16_t folded[MAX_KEY_CHARS];
    for (unsigned p = 0; p < length; ++p) {
        for (unsigned chars = 1; chars <= MAX_KEY_CHARS && p + chars <= length; ++chars) {
            folded[chars - 1] = Fold(text[p + chars - 1]);
            if (!(m_keyLengths & (1u << chars)))
                continue;
            Slot* slot = FindSlot(KeyOf(folded, chars));
            if (!slot)
                continue;
            const uint32_t link = p * MAX_KEY_CHARS + chars - 1;
            m_next[link] = END;
            if (slot->stamp == m_stamp) {
                m_next[slot->tail * MAX_KEY_CHARS + chars - 1] = p;
            } else {
                slot->stamp = m_stamp;
                slot->head = p;
                const uint64_t slotIndex = uint64_t(slot - m_slots.Ptr());
                for (uint32_t i = slot->first; i < slot->first + slot->count; ++i)
                    m_candidates.Add((uint64_t(m_byKey[i]) << 32) | slotIndex);
            }
            slot->tail = p;
        }
    }
    std::sort(m_candidates.begin(), m_candidates.end());

    // The entries in list order: those whose start stands in the text, and
    // those whose start holds '-' (a censor before them may have written it).
    bool acted = false;
    unsigned next = 0;
    unsigned dashed = 0;
    const unsigned candidateCount = m_candidates.Count();
    const unsigned dashedCount = m_dashed.Count();
    while (next < candidateCount || dashed < dashedCount) {
        const uint32_t fromCandidates =
            next < candidateCount ? uint32_t(m_candidates[next] >> 32) : UINT32_MAX;
        const uint32_t fromDashed = dashed < dashedCount ? m_dashed[dashed] : UINT32_MAX;
        const uint32_t index = std::min(fromCandidates, fromDashed);
        const Entry& entry = m_entries[index];
        unsigned at = 0;
        bool found = false;
        if (index == fromDashed) {
            ++dashed;
            found = FirstAt(entry, text, length, &at);
        }
        if (index == fromCandidates) {
            const Slot& slot = m_slots[uint32_t(m_candidates[next++])];
            for (uint32_t p = slot.head; !found && p != END;
                 p = m_next[p * MAX_KEY_CHARS + entry.keyChars - 1]) {
                if (MatchesAt(entry, text, p)) {
                    at = p;
                    found = true;
                }
            }
        }
        if (!found)
            continue;
        if (entry.wholeWord &&
            ((at && !IsWordEdge(text[at - 1])) || !IsWordEdge(text[at + entry.length])))
            continue;
        if (suppress) {
            text[0] = 0;
            return true;
        }
        for (unsigned i = 0; i < entry.length; ++i)
            text[at + i] = u'-';
        acted = true;
    }
    return acted;
}

// ---------------------------------------------------------------------------
// A stage

void CChatFilterStage::Clear() {
    suppress.Clear();
    censor.Clear();
}

ChatFilterLoadResult CChatFilterStage::Load(const void* bytes, size_t count) {
    ChatFilterLoadResult result{false, 0, 0};
    HProfile profile = ProfileCreate();
    ProfileAddData(profile, bytes, count);
    if (ProfileReadFailed(profile)) {
        ProfileClose(profile);
        return result;
    }
    result.text = true;
    Clear();
    HProfKeyEnum keys = ProfileEnumKeys(profile, SECTION);
    while (const char16_t* key = ProfileEnumKeyNext(keys)) {
        // The profile format keeps the first character of a line in the
        // key's name, so a line "=value" reads as the name "=value".
        CChatFilterList* list = nullptr;
        const char16_t* mode = ProfileGetString(profile, SECTION, key, u"Censor", 0);
        if (!StrCmpI(mode, u"Censor"))
            list = &censor;
        else if (!StrCmpI(mode, u"Suppress"))
            list = &suppress;
        const bool wholeWord = !StrCmpI(ProfileGetString(profile, SECTION, key, u"", 1), u"Word");
        if (key[0] != u'=' && list && list->Add(key, wholeWord))
            ++result.loaded;
        else
            ++result.skipped;
    }
    ProfileEnumClose(keys);
    ProfileClose(profile);
    return result;
}

void CChatFilterStage::Apply(char16_t* text) {
    ASSERT_TEXT(text, "text");
    const unsigned length = StrLen(text);
    if (!suppress.Apply(text, length, true))
        censor.Apply(text, length, false);
}
