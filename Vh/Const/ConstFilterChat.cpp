// The built-in chat word filter. See Vh/Const/ConstFilterChat.h.
//
// Matching keeps a ring of cursors, one started at every non-blank position
// of the text. A cursor follows the trie along the folded characters (blanks
// are skipped and only remembered: a blank inside the match, a word start
// before it); each node it reaches may extend the span to mask, by the
// node's action at the level. When a cursor cannot go on it masks its span.
#include "Vh/Const/ConstFilterChat.h"

#include "Base/Rtl/Assert.h"

#include <algorithm>

namespace {

constexpr char16_t BLANK = u' ';
constexpr char16_t MASK = u'-';

// Half-width katakana U+FF66..U+FF9F as hiragana; the voiced and semi-voiced
// marks become the spacing marks, and so does the prolonged sound mark.
const char16_t s_halfwidthKana[0xFFA0 - 0xFF66] = {
    0x3092, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3083, 0x3085, 0x3087, 0x3063, 0x309C, 0x3042,
    0x3044, 0x3046, 0x3048, 0x304A, 0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, 0x3057, 0x3059,
    0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066, 0x3068, 0x306A, 0x306B, 0x306C, 0x306D, 0x306E,
    0x306F, 0x3072, 0x3075, 0x3078, 0x307B, 0x307E, 0x307F, 0x3080, 0x3081, 0x3082, 0x3084, 0x3086,
    0x3088, 0x3089, 0x308A, 0x308B, 0x308C, 0x308D, 0x308F, 0x3093, 0x309B, 0x309C,
};

struct Cursor {
    size_t start;
    size_t maskEnd;  // 0: nothing to mask yet
    uint16_t first;
    uint16_t count;
    bool active;
    bool wordStart;
    bool sawBlank;
};

void Mask(char16_t* text, const Cursor& cursor) {
    for (size_t i = cursor.start; i < cursor.maskEnd; ++i) {
        if (ConstFilterFold(text[i]) != BLANK)
            text[i] = MASK;
    }
}

// The child of the cursor's node for ch, or null.
const ConstFilterNode* FindChild(const ConstFilterTable& table, const Cursor& cursor, char16_t ch) {
    const ConstFilterNode* lo = table.nodes + cursor.first;
    const ConstFilterNode* hi = lo + cursor.count;
    const ConstFilterNode* it = std::lower_bound(
        lo, hi, ch, [](const ConstFilterNode& node, char16_t key) { return node.ch < key; });
    return it != hi && it->ch == ch ? it : nullptr;
}

}  // namespace

char16_t ConstFilterFold(char16_t ch) {
    if (ch >= 0xFF01 && ch <= 0xFF5E)
        ch = char16_t(ch - 0xFEE0);
    if (ch >= u'A' && ch <= u'Z')
        return char16_t(ch + 0x20);
    if ((ch >= 0x20 && ch <= 0x2F) || (ch >= 0x3A && ch <= 0x40) || (ch >= 0x5B && ch <= 0x60) ||
        (ch >= 0x7B && ch <= 0xBF) || (ch >= 0x3000 && ch <= 0x301F) ||
        (ch >= 0x2010 && ch <= 0x2670) || (ch >= 0xFF61 && ch <= 0xFF65))
        return BLANK;
    if (ch >= 0x30A1 && ch <= 0x30F6)
        return char16_t(ch - 0x60);
    if (ch >= 0xFF66 && ch <= 0xFF9F)
        return s_halfwidthKana[ch - 0xFF66];
    return ch;
}

bool ConstFilterCheckTable(const ConstFilterTable& table) {
    if (!table.nodes || table.rootCount > table.nodeCount)
        return false;
    auto sorted = [&](uint32_t first, uint32_t count) {
        if (first + count > table.nodeCount)
            return false;
        for (uint32_t i = 1; i < count; ++i) {
            if (table.nodes[first + i - 1].ch >= table.nodes[first + i].ch)
                return false;
        }
        return true;
    };
    if (!sorted(0, table.rootCount))
        return false;
    for (uint32_t i = 0; i < table.nodeCount; ++i) {
        const ConstFilterNode& node = table.nodes[i];
        if (!sorted(node.firstChild, node.childCount))
            return false;
        for (uint8_t action : node.action) {
            if (action >= CONST_FILTER_ACTIONS)
                return false;
        }
    }
    return true;
}

bool ConstFilterBuild(const ConstFilterWord* words, size_t count, TArray<ConstFilterNode>* nodes,
                      uint16_t* rootCount) {
    ASSERT_TEXT(words || !count, "words");
    ASSERT_TEXT(nodes, "nodes");
    ASSERT_TEXT(rootCount, "rootCount");
    nodes->Trim(0);
    *rootCount = 0;

    // The folded words, blanks dropped, back to back.
    TArray<char16_t> text;
    TArray<uint32_t> offset;  // count + 1 entries
    TArray<uint32_t> order;
    for (size_t w = 0; w < count; ++w) {
        offset.Add(text.Count());
        order.Add(uint32_t(w));
        if (!words[w].text)
            return false;
        for (uint8_t action : words[w].action) {
            if (action >= CONST_FILTER_ACTIONS)
                return false;
        }
        for (const char16_t* p = words[w].text; *p; ++p) {
            const char16_t ch = ConstFilterFold(*p);
            if (ch != BLANK)
                text.Add(ch);
            if (!ch)
                return false;
        }
        if (text.Count() == offset[w])
            return false;
    }
    offset.Add(text.Count());
    auto len = [&](uint32_t w) { return offset[w + 1] - offset[w]; };
    auto at = [&](uint32_t w, uint32_t i) { return text[offset[w] + i]; };
    std::sort(order.Ptr(), order.Ptr() + order.Count(), [&](uint32_t a, uint32_t b) {
        const uint32_t n = std::min(len(a), len(b));
        for (uint32_t i = 0; i < n; ++i) {
            if (at(a, i) != at(b, i))
                return at(a, i) < at(b, i);
        }
        return len(a) < len(b);
    });

    // Breadth first, so that every node's children are made together: node i
    // stands for the prefix of depth[i] characters shared by the sorted words
    // lo[i]..hi[i]-1.
    TArray<uint32_t> lo, hi, depth;
    auto addChildren = [&](uint32_t from, uint32_t to, uint32_t d) -> bool {
        uint32_t w = from;
        while (w < to && len(order[w]) == d)
            ++w;  // words that end at the parent
        while (w < to) {
            const char16_t ch = at(order[w], d);
            uint32_t end = w;
            ConstFilterNode node{ch, 0, 0, {}, 0};
            while (end < to && at(order[end], d) == ch) {
                if (len(order[end]) == d + 1) {
                    // Listed twice: masked wherever either listing would be.
                    for (unsigned l = 0; l < CONST_FILTER_LEVELS; ++l) {
                        const uint8_t action = words[order[end]].action[l];
                        if (action && (!node.action[l] || action < node.action[l]))
                            node.action[l] = action;
                    }
                }
                ++end;
            }
            if (nodes->Count() >= 0xFFFF)
                return false;
            nodes->Add(node);
            lo.Add(w);
            hi.Add(end);
            depth.Add(d + 1);
            w = end;
        }
        return true;
    };
    if (!addChildren(0, uint32_t(count), 0)) {
        nodes->Trim(0);
        return false;
    }
    *rootCount = uint16_t(nodes->Count());
    for (uint32_t i = 0; i < nodes->Count(); ++i) {
        const uint32_t first = nodes->Count();
        if (!addChildren(lo[i], hi[i], depth[i])) {
            nodes->Trim(0);
            *rootCount = 0;
            return false;
        }
        (*nodes)[i].firstChild = uint16_t(first);
        (*nodes)[i].childCount = uint16_t(nodes->Count() - first);
        if (!(*nodes)[i].childCount)
            (*nodes)[i].firstChild = 0;
    }
    return true;
}

void ConstFilterApply(const ConstFilterTable& table, char16_t* text, unsigned level) {
    ASSERT_TEXT(text, "text");
    if (level < 1 || level > CONST_FILTER_LEVELS)
        return;
    const unsigned levelIndex = level - 1;
    Cursor ring[CONST_FILTER_CURSORS] = {};
    unsigned next = 0;
    bool wordStart = true;
    for (size_t i = 0;; ++i) {
        const char16_t raw = text[i];
        const char16_t ch = raw ? ConstFilterFold(raw) : 0;
        if (ch == BLANK) {
            wordStart = true;
            for (Cursor& cursor : ring)
                cursor.sawBlank = true;
            continue;
        }
        Cursor& fresh = ring[next];
        next = (next + 1) % CONST_FILTER_CURSORS;
        if (fresh.active && fresh.maskEnd)
            Mask(text, fresh);  // the oldest match gives way, keeping what it found
        fresh = Cursor{i, 0, 0, table.rootCount, true, wordStart, false};
        wordStart = false;
        bool nextEndsWord = false;
        if (raw) {
            const char16_t after = text[i + 1];
            nextEndsWord = !after || ConstFilterFold(after) == BLANK;
        }
        for (Cursor& cursor : ring) {
            if (!cursor.active)
                continue;
            const ConstFilterNode* node = raw ? FindChild(table, cursor, ch) : nullptr;
            if (!node) {
                if (cursor.maskEnd)
                    Mask(text, cursor);
                cursor.active = false;
                continue;
            }
            bool hit;
            switch (node->action[levelIndex]) {
                case CONST_FILTER_ANYWHERE:
                    hit = true;
                    break;
                case CONST_FILTER_NO_BLANK:
                    hit = !cursor.sawBlank;
                    break;
                case CONST_FILTER_WORD_START:
                    hit = !cursor.sawBlank && cursor.wordStart;
                    break;
                case CONST_FILTER_WHOLE_WORD:
                    hit = !cursor.sawBlank && cursor.wordStart && nextEndsWord;
                    break;
                default:
                    hit = false;
                    break;
            }
            if (hit)
                cursor.maskEnd = i + 1;
            cursor.first = node->firstChild;
            cursor.count = node->childCount;
        }
        if (!raw)
            return;
    }
}

namespace {

// The built-in list. Level 1 is the mildest filter, level 3 the strictest.
const ConstFilterWord s_builtInWords[] = {
#include "Vh/Const/ConstFilterChatWords.inc"
};

struct BuiltInTable {
    TArray<ConstFilterNode> nodes;
    ConstFilterTable table{};
    BuiltInTable() {
        uint16_t roots = 0;
        const bool built = ConstFilterBuild(
            s_builtInWords, sizeof(s_builtInWords) / sizeof(s_builtInWords[0]), &nodes, &roots);
        ASSERT_TEXT(built, "the built-in word list builds");
        table = ConstFilterTable{nodes.Ptr(), nodes.Count(), roots};
        ASSERT_TEXT(ConstFilterCheckTable(table), "the built-in table is sound");
    }
};

}  // namespace

const ConstFilterTable& ConstFilterChatTable() {
    static const BuiltInTable s_table;  // built once, on first use, by whichever thread comes first
    return s_table.table;
}

void ConstFilterChatApply(char16_t* text, unsigned level) {
    ConstFilterApply(ConstFilterChatTable(), text, level);
}
