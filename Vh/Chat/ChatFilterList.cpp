// Word lists of the chat filter. See Vh/Chat/ChatFilterList.h.
#include "Vh/Chat/ChatFilterList.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace {

constexpr char16_t SECTION[] = u"ChatFilter";

// Only ASCII A to Z are folded, so any other letter matches only in its exact case. Patterns are
// folded once in Add and text characters as they are compared; both sides must go through this
// function or matches are lost.
char16_t Fold(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch + (u'a' - u'A')) : ch;
}

// The terminator counts as an edge, so a word at the very end of a text is whole. So does '-',
// which means a word beside one that a censor has already dashed out still has an edge on that
// side.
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

// Marks an absent child, terminal or dictionary link. Zero can't serve, since 0 is the root node
// and also a valid terminal number.
constexpr uint32_t NONE = UINT32_MAX;

}  // namespace

// ---------------------------------------------------------------------------
// One list

void CChatFilterList::Clear() {
    m_chars.Trim(0);
    m_entries.Trim(0);
    m_indexed = false;
}

// Appends one pattern in folded form and returns false, changing nothing, when it is empty, too
// long or the list is full. Duplicates are accepted as separate entries; BuildIndex gives them the
// same terminal.
bool CChatFilterList::Add(const char16_t* pattern, bool wholeWord) {
    ASSERT_TEXT(pattern, "pattern");
    const unsigned length = StrLen(pattern);
    if (!length || length > CHAT_FILTER_MAX_PATTERN || m_entries.Count() >= CHAT_FILTER_MAX_ENTRIES)
        return false;
    Entry* entry = m_entries.AddCount(1);
    // An offset rather than a pointer, because m_chars may move its storage when a later Add grows
    // it.
    entry->offset = m_chars.Count();
    entry->length = uint16_t(length);
    entry->wholeWord = wholeWord ? 1 : 0;
    entry->dashed = 0;
    // The terminal is unknown until BuildIndex has placed the pattern in the trie.
    entry->term = NONE;
    char16_t* chars = m_chars.AddCount(length + 1);
    for (unsigned i = 0; i < length; ++i) {
        chars[i] = Fold(pattern[i]);
        if (chars[i] == u'-')
            entry->dashed = 1;
    }
    chars[length] = 0;
    // Only the flag is dropped here. The index is rebuilt by the next Apply that has text to
    // search, so loading many entries costs one build.
    m_indexed = false;
    return true;
}

// Hands out the folded pattern, not the spelling given to Add. The pointer leads into m_chars, so
// it must not be kept across a later Add or Clear.
const char16_t* CChatFilterList::Pattern(unsigned index, unsigned* length, bool* wholeWord) const {
    ASSERT_TEXT(index < m_entries.Count(), "index < m_entries.Count()");
    const Entry& entry = m_entries[index];
    *length = entry.length;
    *wholeWord = entry.wholeWord != 0;
    return m_chars.Ptr() + entry.offset;
}

// Builds an Aho-Corasick automaton from the entries: a trie of the patterns, then its edges as
// sorted arrays, then the failure and dictionary links, and last the table from terminals back to
// entries. Each stage reads what the one before it produced, so their order is fixed.
void CChatFilterList::BuildIndex() {
    m_indexed = true;
    m_stamp = 0;
    m_dashed.Trim(0);
    m_nodes.Trim(0);
    const unsigned count = m_entries.Count();

    // The trie, its edges keyed by (parent, character) while it grows.
    std::unordered_map<uint64_t, uint32_t> edges;
    m_nodes.Add(Node{0, 0, 0, NONE, NONE, 0});
    unsigned terms = 0;
    for (unsigned i = 0; i < count; ++i) {
        Entry& entry = m_entries[i];
        const char16_t* chars = m_chars.Ptr() + entry.offset;
        uint32_t node = 0;
        for (unsigned c = 0; c < entry.length; ++c) {
            // The node count is offered as the child's number. If the edge is new, the Add below
            // creates exactly that node; if it exists, emplace keeps the old number and patterns
            // with a common prefix share nodes.
            auto found = edges.emplace((uint64_t(node) << 16) | chars[c], m_nodes.Count());
            if (found.second)
                m_nodes.Add(Node{0, 0, 0, NONE, NONE, uint16_t(c + 1)});
            node = found.first->second;
        }
        // Equal folded patterns end on the same node and so share one terminal number; Apply then
        // records their places once for all of them.
        if (m_nodes[node].term == NONE)
            m_nodes[node].term = terms++;
        entry.term = m_nodes[node].term;
        if (entry.dashed)
            m_dashed.Add(i);
    }

    // Each node's children in one run of the edge arrays, by character.
    TArray<std::pair<uint64_t, uint32_t>> sorted;
    sorted.SetCount(unsigned(edges.size()));
    unsigned at = 0;
    for (const auto& edge : edges)
        sorted[at++] = {edge.first, edge.second};
    edges.clear();
    // The parent sits above the low 16 bits of the key, so sorting groups the children of a parent
    // and orders them by character. Node 2 with 'a' (0x61) has the key 0x20061. The binary search
    // in Step depends on this order.
    std::sort(sorted.begin(), sorted.end());
    m_edgeChar.SetCount(sorted.Count());
    m_edgeChild.SetCount(sorted.Count());
    for (unsigned e = 0; e < sorted.Count(); ++e) {
        Node& parent = m_nodes[uint32_t(sorted[e].first >> 16)];
        if (!parent.edgeCount)
            parent.edgeFirst = e;
        ++parent.edgeCount;
        m_edgeChar[e] = char16_t(sorted[e].first & 0xffff);
        m_edgeChild[e] = sorted[e].second;
    }

    // Failure and dictionary links, breadth first (parents before children).
    TArray<uint32_t> queue;
    queue.Add(0);
    for (unsigned head = 0; head < queue.Count(); ++head) {
        const uint32_t node = queue[head];
        const Node parent = m_nodes[node];
        for (uint32_t e = parent.edgeFirst; e < parent.edgeFirst + parent.edgeCount; ++e) {
            const uint32_t child = m_edgeChild[e];
            // The failure link leads to the longest proper suffix of the child's path that is also
            // a path in the trie. Children of the root keep 0, since their only shorter suffix is
            // empty.
            uint32_t fail = 0;
            if (node) {
                uint32_t from = parent.fail;
                for (;;) {
                    const uint32_t next = Step(from, m_edgeChar[e]);
                    if (next != NONE) {
                        fail = next;
                        break;
                    }
                    if (!from)
                        break;
                    from = m_nodes[from].fail;
                }
            }
            Node& target = m_nodes[child];
            target.fail = fail;
            // The dictionary link skips to the nearest suffix that is a whole pattern. With "she"
            // and "he", the end of "she" links to the end of "he", so both are reported there. The
            // node at fail is shallower, so breadth-first order has already set its own link.
            target.dict = m_nodes[fail].term != NONE ? fail : m_nodes[fail].dict;
            queue.Add(child);
        }
    }

    // The entries of each terminal, ascending.
    m_termEntryFirst.SetCount(terms + 1);
    m_termEntryFirst.Zero(0, terms + 1);
    m_termDashed.SetCount(terms);
    for (const Entry& entry : m_entries) {
        // Counting sort: sizes go one slot up so that the running sum turns them into start
        // positions. Entries with terminals 0, 1, 0 give 0, 2, 1, then 0, 2, 3, and m_termEntries
        // becomes 0, 2, 1.
        ++m_termEntryFirst[entry.term + 1];
        m_termDashed[entry.term] = entry.dashed;
    }
    for (unsigned t = 0; t < terms; ++t)
        m_termEntryFirst[t + 1] += m_termEntryFirst[t];
    m_termEntries.SetCount(count);
    // A copy of the starts serves as write cursors, because Apply still needs m_termEntryFirst
    // unchanged as the range bounds.
    TArray<uint32_t> fill;
    fill.Append(m_termEntryFirst.Ptr(), terms);
    for (unsigned i = 0; i < count; ++i)
        m_termEntries[fill[m_entries[i].term]++] = i;
    m_terms.SetCount(terms);
    // Stamp 0 means never used: m_stamp was reset to 0 and Apply raises it before comparing.
    m_terms.Zero(0, terms);
}

// The child of node by the folded character, or NONE.
uint32_t CChatFilterList::Step(uint32_t node, char16_t folded) const {
    const Node& from = m_nodes[node];
    const char16_t* first = m_edgeChar.Ptr() + from.edgeFirst;
    const char16_t* last = first + from.edgeCount;
    // A node without children has an empty range, so the search returns last and the result is
    // NONE.
    const char16_t* found = std::lower_bound(first, last, folded);
    return found != last && *found == folded ? m_edgeChild[uint32_t(found - m_edgeChar.Ptr())]
                                             : NONE;
}

// Whether a censor of this Apply overwrote a character of [at, at + length).
bool CChatFilterList::Overwritten(unsigned at, unsigned length) const {
    uint32_t before = 0, through = 0;
    // m_fenwick is a Fenwick tree counting overwritten characters. Each loop sums a prefix by
    // clearing the lowest set bit, 5 then 4 for a prefix of 5; the sums differ exactly when the
    // range holds an overwritten character.
    for (unsigned i = at; i; i &= i - 1)
        before += m_fenwick[i];
    for (unsigned i = at + length; i; i &= i - 1)
        through += m_fenwick[i];
    return through != before;
}

void CChatFilterList::MarkDashed(unsigned at) {
    // A character counts once, however many censors cover it, and repeated marks skip the walk up
    // the tree.
    if (m_overwritten[at])
        return;
    m_overwritten[at] = 1;
    // Tree slots start at 1 while text positions start at 0. For position 4 the slots 5, 6, 8 and
    // so on are raised, up to the text's length.
    for (unsigned i = at + 1; i < m_fenwick.Count(); i += i & (0u - i))
        ++m_fenwick[i];
}

// The first place of the entry's pattern in the text as it stands
// (Knuth-Morris-Pratt: linear in the text and the pattern).
bool CChatFilterList::FirstAt(const Entry& entry, const char16_t* text, unsigned length,
                              unsigned* at) {
    const char16_t* pattern = m_chars.Ptr() + entry.offset;
    const unsigned n = entry.length;
    if (n > length)
        return false;
    // m_kmp[i] is the length of the longest proper prefix of the pattern that also ends at i;
    // "-a-a" gives 0, 0, 1, 2. On a mismatch the search resumes from there without stepping back
    // in the text.
    m_kmp.SetCount(n);
    m_kmp[0] = 0;
    for (unsigned i = 1, k = 0; i < n; ++i) {
        while (k && pattern[i] != pattern[k])
            k = m_kmp[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        m_kmp[i] = k;
    }
    m_steps += n;
    for (unsigned p = 0, k = 0; p < length; ++p) {
        const char16_t ch = Fold(text[p]);
        while (k && ch != pattern[k])
            k = m_kmp[k - 1];
        if (ch == pattern[k])
            ++k;
        if (k == n) {
            m_steps += p + 1;
            *at = p + 1 - n;
            return true;
        }
    }
    m_steps += length;
    return false;
}

// Runs the entries over the text in list order; each acts on one place at most. Returns whether
// the text was changed. The character at text[length] must be readable, normally the terminator,
// because the whole-word test looks at it when a match ends the text.
bool CChatFilterList::Apply(char16_t* text, unsigned length, bool suppress) {
    ASSERT_TEXT(text, "text");
    m_steps = 0;
    if (!m_entries.Count() || !length)
        return false;
    if (!m_indexed)
        BuildIndex();
    // Stamps tell this call's scratch from older leftovers without clearing m_terms each time.
    // When the counter wraps to 0, old stamps could match again, so they are all cleared and
    // counting restarts at 1.
    if (++m_stamp == 0) {
        for (TermScratch& term : m_terms)
            term.stamp = 0;
        m_stamp = 1;
    }

    // Two passes of the automaton over the text: the first counts the
    // places of each dash-free pattern, the second lists them (ascending).
    m_touched.Trim(0);
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t node = 0;
        for (unsigned p = 0; p < length; ++p) {
            const char16_t ch = Fold(text[p]);
            uint32_t next;
            while ((next = Step(node, ch)) == NONE && node) {
                node = m_nodes[node].fail;
                ++m_steps;
            }
            node = next == NONE ? 0 : next;
            ++m_steps;
            for (uint32_t hit = m_nodes[node].term != NONE ? node : m_nodes[node].dict; hit != NONE;
                 hit = m_nodes[hit].dict) {
                ++m_steps;
                const uint32_t t = m_nodes[hit].term;
                // Censors only ever write '-', so a dash-free pattern can lose places but never
                // gain one, and a list made up front stays complete. Patterns with a dash can gain
                // places and are searched in the live text by FirstAt.
                if (m_termDashed[t])
                    continue;
                TermScratch& term = m_terms[t];
                if (pass == 0) {
                    if (term.stamp != m_stamp) {
                        term = TermScratch{m_stamp, 0, 0, 0};
                        m_touched.Add(t);
                    }
                    // During the first pass end holds a count; it becomes the real end of the
                    // range after the second pass.
                    ++term.end;
                } else {
                    // Depth equals the pattern length, so this is the start of the match: "he"
                    // ending at p = 2 in "she" starts at 2 + 1 - 2 = 1.
                    m_places[term.cursor++] = p + 1 - m_nodes[hit].depth;
                }
            }
        }
        if (pass == 0) {
            uint32_t total = 0;
            for (uint32_t t : m_touched) {
                TermScratch& term = m_terms[t];
                // Each terminal gets its own slice of m_places. Counts of 2 and 3 give slices
                // starting at 0 and 2, with 5 places in total.
                term.first = term.cursor = total;
                total += term.end;
            }
            m_places.SetCount(total);
        }
    }
    m_candidates.Trim(0);
    for (uint32_t t : m_touched) {
        TermScratch& term = m_terms[t];
        term.end = term.cursor;
        term.cursor = term.first;
        for (uint32_t i = m_termEntryFirst[t]; i < m_termEntryFirst[t + 1]; ++i)
            m_candidates.Add(m_termEntries[i]);
    }
    // Terminals were collected in the order they first matched, but entries must act in list
    // order, since an earlier censor can destroy a later entry's place.
    std::sort(m_candidates.begin(), m_candidates.end());
    m_steps += m_candidates.Count();
    m_fenwick.SetCount(length + 1);
    m_fenwick.Zero(0, length + 1);
    m_overwritten.SetCount(length);
    m_overwritten.Zero(0, length);

    // The entries in list order: those whose pattern stands in the text,
    // and those whose pattern holds '-' (a censor before them may have
    // written it).
    bool acted = false;
    unsigned next = 0;
    unsigned dashed = 0;
    const unsigned candidateCount = m_candidates.Count();
    const unsigned dashedCount = m_dashed.Count();
    while (next < candidateCount || dashed < dashedCount) {
        // Merges two ascending lists that share no entry, as dashed terminals were left out of the
        // candidates. UINT32_MAX stands for a list that has run out.
        const uint32_t fromCandidates = next < candidateCount ? m_candidates[next] : UINT32_MAX;
        const uint32_t fromDashed = dashed < dashedCount ? m_dashed[dashed] : UINT32_MAX;
        unsigned at = 0;
        bool found = false;
        uint32_t index;
        if (fromDashed < fromCandidates) {
            index = fromDashed;
            ++dashed;
            found = FirstAt(m_entries[index], text, length, &at);
        } else {
            index = fromCandidates;
            ++next;
            const Entry& entry = m_entries[index];
            TermScratch& term = m_terms[entry.term];
            // Overwritten places never become valid again, so the cursor moves only forward. It is
            // shared by equal patterns: with "foo" listed twice as a censor, "foo foo" loses its
            // first word to one entry and its second to the other.
            while (term.cursor < term.end && Overwritten(m_places[term.cursor], entry.length)) {
                ++term.cursor;
                ++m_steps;
            }
            if (term.cursor < term.end) {
                at = m_places[term.cursor];
                found = true;
            }
        }
        const Entry& entry = m_entries[index];
        if (!found)
            continue;
        // The check on at keeps the left test from reading before the text. "cat" in "concat" is
        // found at 3, and the 'n' before it rules the match out.
        if (entry.wholeWord &&
            ((at && !IsWordEdge(text[at - 1])) || !IsWordEdge(text[at + entry.length])))
            continue;
        if (suppress) {
            text[0] = 0;
            return true;
        }
        // The replacement has the same length, so the recorded places, length and terminator all
        // stay valid for the entries that follow.
        for (unsigned i = 0; i < entry.length; ++i) {
            text[at + i] = u'-';
            MarkDashed(at + i);
        }
        m_steps += entry.length;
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
    // Returning before Clear leaves the current lists in force when the data can't be read as a
    // profile.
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
        // The key is the pattern itself. Its first value picks the list, with Censor as the
        // default, and its second may ask for whole words. An unknown mode leaves list null and
        // the entry is counted as skipped.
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

// Suppression goes first so that it sees the words before this stage's censors dash them out. If
// it empties the text, length no longer fits, and the censor pass is left out.
void CChatFilterStage::Apply(char16_t* text) {
    ASSERT_TEXT(text, "text");
    const unsigned length = StrLen(text);
    if (!suppress.Apply(text, length, true))
        censor.Apply(text, length, false);
}
