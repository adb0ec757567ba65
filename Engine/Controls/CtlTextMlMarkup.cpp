// The markup pass of marked-up text: tags, parameters and values, the text
// state, and the placement of pieces, images, bullets and floats. It knows
// no frame; the control and its tests give it their callbacks.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Tag uses the index of a name here as the tag number that the switches in CtlMlApply and Open
// test, so the order must be that of the CTLML_TAG_ values. Names must be lower case: only the
// text's side is folded in the comparison.
constexpr const char16_t* kCtlMlTagNames[CTLML_TAGS] = {
    u"br", u"brx", u"img", u"p", u"quote", u"a", u"b", u"c", u"font", u"indent", u"li", u"u", u"s",
};
// By tag number: whether a closing form has an effect. For the first five, Tag reads "</p>" and
// the like to the end and then ignores them; the others stay on the stack until closed.
constexpr bool kCtlMlTagPair[CTLML_TAGS] = {false, false, false, false, false, true, true,
                                            true,  true,  true,  true,  true,  true};

// The tags by the first letter of their names. A name matches only where the
// text's name ends with it, so at most one tag matches.
struct CtlMlTagIndex {
    // Room for four names under one letter; "b" has three. The table is built at compile time, so
    // a fifth name under a letter would fail to compile rather than write past the row.
    uint8_t tags[26][4];
    uint8_t counts[26];
};
constexpr CtlMlTagIndex CtlMlMakeTagIndex() {
    CtlMlTagIndex index{};
    for (uint32_t k = 0; k < CTLML_TAGS; ++k) {
        const char16_t* name = kCtlMlTagNames[k];
        const auto length = std::char_traits<char16_t>::length(name);
        const uint32_t letter = uint32_t(name[0] - u'a');
        uint8_t* tags = index.tags[letter];
        uint32_t at = index.counts[letter]++;
        // Insertion sort, longer names first. The letter b gets br, then brx moves ahead of it,
        // then b goes last, which gives brx, br, b.
        while (at > 0 &&
               std::char_traits<char16_t>::length(kCtlMlTagNames[tags[at - 1]]) < length) {
            tags[at] = tags[at - 1];
            --at;
        }
        tags[at] = uint8_t(k);
    }
    return index;
}
constexpr CtlMlTagIndex kCtlMlTagIndex = CtlMlMakeTagIndex();

// Picks the parser that Params runs on the value after the name.
enum CtlMlKind : uint32_t {
    CTLML_KIND_ALIGN,
    CTLML_KIND_COORD,
    CTLML_KIND_UNSIGNED,
    CTLML_KIND_COLOR,
    CTLML_KIND_TEXT
};
struct CtlMlParamName {
    const char16_t* name;
    // A bit number, not a mask: it is shifted into specifiedParams.
    uint32_t bit;
    uint32_t kind;
};
// Params takes the first entry that matches at the read position, ignoring case. The "=" is part
// of the name, so no entry is a prefix of another and their order does not affect the match.
const CtlMlParamName kCtlMlParams[] = {
    {u"halign=", CTLML_PARAM_HALIGN, CTLML_KIND_ALIGN},
    {u"artSize=", CTLML_PARAM_ART_SIZE, CTLML_KIND_COORD},
    {u"consumeV=", CTLML_PARAM_CONSUME_V, CTLML_KIND_UNSIGNED},
    {u"fileId=", CTLML_PARAM_FILE_ID, CTLML_KIND_UNSIGNED},
    {u"color=", CTLML_PARAM_COLOR, CTLML_KIND_COLOR},
    {u"size=", CTLML_PARAM_SIZE, CTLML_KIND_COORD},
    {u"hoverColor=", CTLML_PARAM_HOVER_COLOR, CTLML_KIND_COLOR},
    {u"textFlow=", CTLML_PARAM_TEXT_FLOW, CTLML_KIND_UNSIGNED},
    {u"viewPos=", CTLML_PARAM_VIEW_POS, CTLML_KIND_COORD},
    {u"viewSize=", CTLML_PARAM_VIEW_SIZE, CTLML_KIND_COORD},
    {u"text=", CTLML_PARAM_TEXT, CTLML_KIND_TEXT},
};

struct CtlMlNamedColor {
    const char16_t* name;
    uint32_t argb;
};
// The colour names the string files use.
constexpr CtlMlNamedColor kCtlMlColors[] = {
    {u"CinName", 0xFFFFD373},       {u"ItemAssign", 0xFF6CC16D},  {u"ItemCommon", 0xFFFFFFFF},
    {u"ItemCustom", 0xFFA0A0A0},    {u"ItemEnhance", 0xFFA0F5F8}, {u"ItemRestrict", 0xFFF67D4D},
    {u"ItemUncommon", 0xFFB38AEC},  {u"ItemSell", 0xFFFFFF00},    {u"ItemRare", 0xFFFFD24F},
    {u"Label", 0xFFFFEAB8},         {u"ItemUnique", 0xFF00FF00},  {u"Quest", 0xFF00FF00},
    {u"ItemUniquePvp", 0xFFED1C24}, {u"SkillDull", 0xFFA0A0A0},   {u"ItemDull", 0xFFA0A0A0},
    {u"Warning", 0xFFED0002},       {u"ItemBasic", 0xFFFFFFFF},   {u"ItemBonus", 0xFFA0F5F8},
};

// Lengths worked out at compile time, so a lookup can pass over most colours by comparing one
// number before it touches the characters.
constexpr auto kCtlMlColorLengths = [] {
    std::array<uint32_t, std::size(kCtlMlColors)> lengths{};
    for (size_t k = 0; k < lengths.size(); ++k)
        lengths[k] = uint32_t(std::char_traits<char16_t>::length(kCtlMlColors[k].name));
    return lengths;
}();

// Indexed by the error category, so the order must follow the CTLML_ERR_ values.
const char* const kCtlMlErrorNames[CTLML_ERRORS] = {
    "unknown tag",        "bad parameter name",
    "repeated parameter", "bad alignment",
    "bad colour",         "bad number",
    "digit separator",    "bad coordinate",
    "bad text",           "image index",
    "image file missing", "image source",
    "image without size", "view size without artwork size",
    "limit reached",
};

// The longest name accepted after "@" or "$". Buffers for it hold one more character for the
// terminator.
constexpr uint32_t CTLML_NAME_MAX = 80;

// Folds ASCII letters only. That is enough here, as the tag, parameter and colour names compared
// with it are plain ASCII.
char16_t CtlMlLower(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch - u'A' + u'a') : ch;
}

// A character that continues a tag's name: "<bold>" names no tag, it is not
// "<b" followed by "old".
bool CtlMlIsNameChar(char16_t ch) {
    const char16_t lower = CtlMlLower(ch);
    return (lower >= u'a' && lower <= u'z') || (ch >= u'0' && ch <= u'9');
}

bool CtlMlIsSpace(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n';
}

// Gives -1 for anything but a hex digit, including the 0 that At returns at the end of the text,
// so digit loops need no end check of their own.
int CtlMlHex(char16_t ch) {
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

struct CtlMlStackEntry {
    uint32_t tag;
    CtlTextMlParams params;
};

// The tag stack of a pass: one kept from pass to pass on this thread while no
// other pass holds it (a pass may run inside another's measure), else one of
// the pass's own, so a pass allocates nothing once the kept one has grown.
thread_local TArray<CtlMlStackEntry> t_ctlMlStack{8};
// Set while a pass on this thread uses the kept stack. It is what sends a nested pass to its own
// array.
thread_local bool t_ctlMlStackHeld = false;

class CCtlMlStackLease {
public:
    // The outer pass finds the flag clear and takes the kept stack. A pass started from one of its
    // callbacks finds the flag set, so its entries go to m_own and the outer pass's open tags are
    // untouched.
    CCtlMlStackLease() : m_kept(!t_ctlMlStackHeld) {
        if (m_kept) {
            t_ctlMlStackHeld = true;
            t_ctlMlStack.Trim(0);
        }
    }
    // Only the lease that took the kept stack gives it back. A nested lease must leave the flag
    // alone, or the next pass would share the stack with the outer one still running.
    ~CCtlMlStackLease() {
        if (m_kept) {
            t_ctlMlStack.Trim(0);
            t_ctlMlStackHeld = false;
        }
    }
    // A copy would hold the same claim, and its destructor would empty the stack and clear the
    // flag while the first lease still used them.
    CCtlMlStackLease(const CCtlMlStackLease&) = delete;
    CCtlMlStackLease& operator=(const CCtlMlStackLease&) = delete;
    TArray<CtlMlStackEntry>& Items() {
        return m_kept ? t_ctlMlStack : m_own;
    }

private:
    bool m_kept;
    TArray<CtlMlStackEntry> m_own{8};
};

// Copies a text parameter up to its terminator (the rest is never read).
void CtlMlCopyText(char16_t* out, const char16_t* text) {
    // Copies at most CTLML_TEXT_CHARS - 1 characters and then ends the copy, so the target needs
    // room for CTLML_TEXT_CHARS.
    uint32_t k = 0;
    while (k + 1 < CTLML_TEXT_CHARS && text[k]) {
        out[k] = text[k];
        ++k;
    }
    out[k] = 0;
}

void CtlMlCopyEntry(CtlMlStackEntry* out, const CtlMlStackEntry& entry) {
    out->tag = entry.tag;
    // Copies all that lies before text as raw bytes. A new parameter field must therefore be
    // declared before text, or it would be lost here and also missed by the clearing in Params.
    std::memcpy(&out->params, &entry.params, offsetof(CtlTextMlParams, text));
    CtlMlCopyText(out->params.text, entry.params.text);
}

// The first index from i below limit whose character may end a piece (a
// terminator, a line feed or '<'), or limit. Eight characters a step where
// SSE2 is there, then four: a zero 16-bit lane of v sets its top bit in
// (v - 1) & ~v, and no other lane does unless a lower one is zero.
uint32_t CtlMlSkipToStop(const char16_t* t, uint32_t i, uint32_t limit) {
#if defined(__SSE2__)
    const __m128i feeds = _mm_set1_epi16(short(u'\n')), opens = _mm_set1_epi16(short(u'<'));
    const __m128i zeros = _mm_setzero_si128();
    // i must not exceed limit, as the difference is unsigned. A load stays below limit but may
    // read past a terminator, so the characters up to limit must be readable even when the text
    // ends early.
    while (limit - i >= 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, zeros), _mm_cmpeq_epi16(x, feeds)),
                         _mm_cmpeq_epi16(x, opens));
        // The mask has two bits for each character, so half the index of its lowest set bit is the
        // character's place: a mask of 0x0030 has its lowest bit at 4, which is character 2.
        const auto mask = unsigned(_mm_movemask_epi8(stops));
        if (mask)
            return i + (unsigned(__builtin_ctz(mask)) >> 1);
        i += 8;
    }
#endif
    constexpr uint64_t ONES = 0x0001000100010001ull, HIGH = 0x8000800080008000ull;
    // Multiplying by ONES repeats the character in all four lanes. An exclusive or with that turns
    // the lanes holding the character into zero, which zeroLane can then find.
    constexpr uint64_t FEEDS = ONES * u'\n', OPENS = ONES * u'<';
    const auto zeroLane = [](uint64_t v) { return (v - ONES) & ~v & HIGH; };
    while (limit - i >= 4) {
        uint64_t x;
        std::memcpy(&x, t + i, sizeof(x));
        // A hit only ends the stride; the loop below finds the exact character. So a lane marked
        // wrongly above a true zero does no harm, and the byte order of the machine does not
        // matter.
        if (zeroLane(x) | zeroLane(x ^ FEEDS) | zeroLane(x ^ OPENS))
            break;
        i += 4;
    }
    while (i < limit && t[i] && t[i] != u'\n' && t[i] != u'<')
        ++i;
    return i;
}

// Sets the state to another without copying the unused tail of its link text.
void CtlMlResetState(CtlTextMlState* st, const CtlTextMlState& from) {
    // Relies on linkText being the last member of the state: anything declared after it would not
    // be reset.
    std::memcpy(st, &from, offsetof(CtlTextMlState, linkText));
    CtlMlCopyText(st->linkText, from.linkText);
}

// An image at a side of the area that text runs beside. Edges narrows the area by it, and
// DropFloats removes it once the text reaches its bottom. The y axis points up, so a lower place
// has a smaller value.
struct CtlMlFloat {
    bool right;
    float edge;  // the far side of the image from the area's edge
    float bottom;
    // Nonzero: when the float is dropped, text goes on below it and gets the width back. Zero: the
    // text keeps clear of its edge for the rest of the pass.
    uint32_t textFlow;
};

uint32_t CtlMlBrighter(uint32_t argb) {
    uint32_t out = argb & 0xff000000;
    // Adds 30 to each colour channel, capped at 255, and keeps alpha: 0xFF64BEEB becomes
    // 0xFF82DCFF, where the lowest channel, 235 + 30, hits the cap.
    for (uint32_t shift = 0; shift < 24; shift += 8)
        out |= std::min<uint32_t>(((argb >> shift) & 0xff) + 30, 255) << shift;
    return out;
}

// Lays one open tag over the state. Recompute replays the stack from the bottom up, so an inner
// colour or style replaces the outer one, while flags and indents add up.
void CtlMlApply(CtlTextMlState* st, const CtlMlStackEntry& entry) {
    const CtlTextMlParams& p = entry.params;
    const auto has = [&p](uint32_t bit) { return (p.specifiedParams >> bit) & 1; };
    switch (entry.tag) {
        case CTLML_TAG_A:
            st->link = 1;
            // A value that could not be read was stored as 0xffffffff, so it gives -1 here just as
            // a missing one does.
            st->linkId = has(CTLML_PARAM_VALUE) ? int32_t(p.value) : -1;
            if (has(CTLML_PARAM_COLOR)) {
                st->linkColor = p.color;
                // The link's own colour also sets the hover colour, so this must come before the
                // hoverColor parameter is looked at, which then replaces the derived one.
                st->hoverColor = CtlMlBrighter(p.color);
            }
            if (has(CTLML_PARAM_HOVER_COLOR))
                st->hoverColor = p.hoverColor;
            // Written even without a text parameter, so a link inside another does not carry the
            // outer link's text.
            CtlMlCopyText(st->linkText, has(CTLML_PARAM_TEXT) ? p.text : u"");
            break;
        case CTLML_TAG_B:
            st->flags |= CTLML_FLAG_BOLD;
            break;
        case CTLML_TAG_C:
            // White for a missing value, and for an unreadable one too, as that was stored as
            // 0xffffffff.
            st->color = has(CTLML_PARAM_VALUE) ? p.value : 0xffffffff;
            break;
        case CTLML_TAG_FONT:
            st->style = has(CTLML_PARAM_VALUE) ? int32_t(p.value) : -1;
            break;
        case CTLML_TAG_INDENT:
        case CTLML_TAG_LI:
            ++st->indent;
            break;
        case CTLML_TAG_U:
            st->flags |= CTLML_FLAG_UNDERLINE;
            break;
        case CTLML_TAG_S:
            st->flags |= CTLML_FLAG_STRIKE;
            break;
        default:
            break;
    }
}

// One markup pass over a text.
class CCtlMlPass {
public:
    // Keeps references to the pass and the callbacks and a pointer to the text, so all three must
    // outlive the object.
    CCtlMlPass(const CtlTextMlPass& pass, const CtlTextMlOps& ops)
        : m_pass(pass), m_ops(ops), m_t(pass.text), m_n(pass.length) {}

    // Walks the text once from left to right. Each turn handles a tag, a line feed or a run of
    // plain characters and moves i past it. The loop ends at the length, at a terminator, or when
    // Piece finds no room left.
    void Run(float bounds[4]) {
        std::fill(m_bounds, m_bounds + 4, 0.0f);
        m_state = m_pass.initial;
        std::copy(m_pass.area, m_pass.area + 4, m_area);
        // The pen is the top left corner of the next piece: it starts at the area's left and top,
        // and moving down lowers its y.
        m_pen[0] = m_area[0];
        m_pen[1] = m_area[3];
        m_lineHeight = LineHeight(m_state);
        uint32_t i = 0;
        while (i < m_n && m_t[i] && !m_stopped) {
            // While a quote is running, "<" is ordinary text and no tag is read.
            if (!m_quote && m_t[i] == u'<') {
                i = Tag(i);
                continue;
            }
            if (m_t[i] == u'\n') {
                // A line feed in the text leaves 2 units more between the lines than a br tag
                // does. It also uses up one character of a running quote.
                NewLine(m_lineHeight + 2);
                ++i;
                if (m_quote)
                    --m_quote;
                continue;
            }
            // A quote count comes from the text: it may run past its end.
            const uint32_t limit = m_quote && m_quote < m_n - i ? i + m_quote : m_n;
            uint32_t end = i;
            // The skip also halts at "<" inside a quote, where it ends nothing, so the loop steps
            // over it and goes on. With a quote of 5, "a<b>c" becomes a single piece. The run has
            // at least one character, since Run has dealt with all that could end it at i.
            for (;;) {
                end = CtlMlSkipToStop(m_t, end, limit);
                if (end >= limit)
                    break;
                const char16_t c = m_t[end];
                if (!c || c == u'\n' || (!m_quote && c == u'<'))
                    break;
                ++end;
            }
            i = Piece(i, end - i);
        }
        std::copy(m_bounds, m_bounds + 4, bounds);
    }

private:
    const CtlTextMlPass& m_pass;
    const CtlTextMlOps& m_ops;
    const char16_t* m_t;
    uint32_t m_n;
    CtlTextMlState m_state{};
    CCtlMlStackLease m_lease;
    // Must stay below m_lease: members are initialised in the order they are declared, and this
    // one binds to the array the lease chose.
    TArray<CtlMlStackEntry>& m_stack = m_lease.Items();
    CtlMlStackEntry m_entry;  // the tag being read
    CtlMlFloat m_floats[CTLML_MAX_FLOATS]{};
    uint32_t m_floatCount = 0;
    // Limits left behind by dropped floats whose textFlow is 0. The starting values lie far
    // outside any usual area, so they change nothing until DropFloats tightens them.
    float m_stickyLeft = -1e30f, m_stickyRight = 1e30f;
    float m_area[4]{};
    float m_pen[2]{};
    float m_bounds[4]{};
    float m_lineHeight = 0;
    // How many characters from here on are still taken literally.
    uint32_t m_quote = 0;
    // Pictures placed so far, images and bullets together, against CTLML_MAX_IMAGES.
    uint32_t m_images = 0;
    // Counts calls of Piece inside links, not link tags: a link broken by a line feed or another
    // tag uses several.
    uint32_t m_links = 0;
    // Where the latest tag began. Diag reports this place, even for an error noticed later in the
    // tag or in the text after it.
    uint32_t m_tagOffset = 0;
    // The read position inside a tag, shared by the parsers below. Run keeps its own index and
    // takes this one over through the result of Tag.
    uint32_t m_pos = 0;
    bool m_stopped = false;
    // Needed beside m_heightStyle, because -1 is itself a style a state can have and so cannot
    // mean that nothing is cached.
    bool m_heightKnown = false;
    int32_t m_heightStyle = -1;
    float m_height = 0;

    void Diag(uint32_t category) {
        if (m_pass.diags)
            m_pass.diags->Add({category, m_tagOffset});
    }
    // Gives 0 past the end, so the parsers can look ahead without a length check and see the end
    // as a character that matches nothing.
    char16_t At(uint32_t i) const {
        return i < m_n ? m_t[i] : 0;
    }
    // The style's height; styles do not change during a pass.
    float LineHeight(const CtlTextMlState& st) {
        if (!m_ops.styleHeight)
            return m_pass.baseHeight;
        // Remembers the height of the last style asked for, so the callback runs only when the
        // style changes. Without a callback all lines have the base height.
        if (st.style != m_heightStyle || !m_heightKnown) {
            m_heightStyle = st.style;
            m_height = m_ops.styleHeight(m_ops.user, st.style);
            m_heightKnown = true;
        }
        return m_height;
    }
    // Moves to the left edge of the current area, so indent and floats must already be in m_area.
    // It does not test for the bottom; Piece does that before it places text.
    void NewLine(float amount) {
        m_pen[0] = m_area[0];
        m_pen[1] -= amount;
    }
    bool AtLineStart() const {
        return m_pen[0] <= m_area[0] + 0.001f;
    }

    void Grow(const float r[4]) {
        // Skips empty rectangles. Written as a negated "less than", the test also turns away
        // values that are not numbers.
        if (!(r[0] < r[2]) || !(r[1] < r[3]))
            return;
        // The first real rectangle replaces the zeros Run put in. Joining it to them would stretch
        // the bounds to the origin.
        if (!(m_bounds[0] < m_bounds[2]) || !(m_bounds[1] < m_bounds[3])) {
            std::copy(r, r + 4, m_bounds);
            return;
        }
        m_bounds[0] = std::min(m_bounds[0], r[0]);
        m_bounds[1] = std::min(m_bounds[1], r[1]);
        m_bounds[2] = std::max(m_bounds[2], r[2]);
        m_bounds[3] = std::max(m_bounds[3], r[3]);
    }

    // The area's side edges from the indent and the floats.
    void Edges() {
        // Starts again from the pass's own area, so a removed float or indent gives its width
        // back. With a base height of 10, one indent and a left float ending at 50, an area from 0
        // starts at 50, the larger of 30 and 50.
        float left = m_pass.area[0] + 3 * m_pass.baseHeight * float(m_state.indent);
        float right = m_pass.area[2];
        left = std::max(left, m_stickyLeft);
        right = std::min(right, m_stickyRight);
        float bottom = m_pass.area[1];
        for (uint32_t k = 0; k < m_floatCount; ++k) {
            if (m_floats[k].right)
                right = std::min(right, m_floats[k].edge);
            else
                left = std::max(left, m_floats[k].edge);
            // The area ends at the highest float bottom, because the width can change there. Text
            // that reaches it makes DropFloats widen the area again.
            bottom = std::max(bottom, m_floats[k].bottom);
        }
        m_area[0] = left;
        // Keeps the width from going negative when indent and floats overlap; the area is then
        // empty.
        m_area[2] = std::max(left, right);
        m_area[1] = bottom;
    }

    // Drops the floats whose bottom limits the area; false when none. The
    // text goes on at the start of a line: a new one when the current line
    // holds text or the pass ran out of room on it, and never above the
    // bottom of a dropped float that the text flows past.
    bool DropFloats(bool outOfRoom) {
        if (!m_floatCount)
            return false;
        // The bottom before any change. With floats ending at 60 and 40 above an area bottom of 0
        // it is 60: only the first is dropped now, and Edges then lowers the bottom to 40.
        const float limit = m_area[1];
        const bool midLine = !AtLineStart();
        bool flowed = false;
        float flowBottom = 0;
        uint32_t kept = 0;
        for (uint32_t k = 0; k < m_floatCount; ++k) {
            const CtlMlFloat& f = m_floats[k];
            // Floats reaching further down stay, packed to the front of the array in place; kept
            // cannot pass k, so none is overwritten before it is read.
            if (f.bottom < limit - 0.001f) {
                m_floats[kept++] = f;
                continue;
            }
            // A float with a flow only gives a height to move below, the lowest of those dropped.
            // One without it turns its edge into a limit that Edges applies from now on.
            if (f.textFlow) {
                flowBottom = flowed ? std::min(flowBottom, f.bottom) : f.bottom;
                flowed = true;
            } else if (f.right) {
                m_stickyRight = std::min(m_stickyRight, f.edge);
            } else {
                m_stickyLeft = std::max(m_stickyLeft, f.edge);
            }
        }
        // Nothing dropped means the bottom is the pass's own and cannot be lowered, so the callers
        // stop the pass.
        if (kept == m_floatCount)
            return false;
        // The count must be lowered before Edges runs, as Edges goes over the floats it covers.
        m_floatCount = kept;
        Edges();
        float top = outOfRoom || midLine ? m_pen[1] - (m_lineHeight + 2) : m_pen[1];
        if (flowed)
            top = std::min(top, flowBottom);
        m_pen[0] = m_area[0];
        m_pen[1] = top;
        return true;
    }

    uint32_t Piece(uint32_t i, uint32_t length) {
        CtlTextMlState plain;
        const CtlTextMlState* st = &m_state;
        if (m_state.link) {
            // Past the cap the text is still placed, but with a copy of the state whose link is
            // switched off. The count passes CTLML_MAX_LINKS once, so the limit is logged once.
            if (m_links >= CTLML_MAX_LINKS) {
                if (m_links++ == CTLML_MAX_LINKS)
                    Diag(CTLML_ERR_LIMIT);
                plain = m_state;
                plain.link = 0;
                plain.linkId = -1;
                st = &plain;
            } else {
                ++m_links;
            }
        }
        while (length) {
            // Below the area's bottom: the floats that raised it go first.
            while (m_pen[1] - m_lineHeight < m_area[1] - 0.01f) {
                // Each success removes at least one float, so this loop ends. Nothing has been
                // tried on this line yet, hence false: the pen goes down a line only if it is in
                // mid-line.
                if (!DropFloats(false)) {
                    m_stopped = true;
                    return i;
                }
            }
            float pieceBounds[4] = {0, 0, 0, 0};
            // Points to the pass's own area and to the state, which change with later tags, so the
            // callback should use them only during the call.
            const CtlTextMlPiece piece{m_t + i, length, i, m_area, st, m_lineHeight};
            // The callback moves the pen itself and returns how many characters it placed; fewer
            // than length means it ran out of room. The count is capped on the next line so that
            // length cannot wrap below zero.
            uint32_t used = m_ops.text(m_ops.user, piece, m_pen, pieceBounds);
            used = std::min(used, length);
            Grow(pieceBounds);
            i += used;
            length -= used;
            m_quote = m_quote > used ? m_quote - used : 0;
            // Some text is left over: it gets another try only if a float can go. That also bounds
            // the outer loop, since each further turn costs a float.
            if (length && !DropFloats(true)) {
                m_stopped = true;
                return i;
            }
        }
        return i;
    }

    // Values ---------------------------------------------------------------

    void SkipValueRest() {
        // Stops at white space or ">" without taking it. Params calls it after values and unknown
        // names, so whatever a parser left unread is not mistaken for the next parameter.
        while (m_pos < m_n && m_t[m_pos] && !CtlMlIsSpace(m_t[m_pos]) && m_t[m_pos] != u'>')
            ++m_pos;
    }
    void SkipWhite() {
        while (m_pos < m_n && CtlMlIsSpace(m_t[m_pos]))
            ++m_pos;
    }
    // A name after "@" or "$": up to white space, ">", "," or ")".
    bool Name(char16_t out[CTLML_NAME_MAX + 1]) {
        uint32_t count = 0;
        while (m_pos < m_n && m_t[m_pos] && !CtlMlIsSpace(m_t[m_pos]) && m_t[m_pos] != u'>' &&
               m_t[m_pos] != u',' && m_t[m_pos] != u')') {
            // Counts on past the cap without storing, so a name that is too long is read to its
            // end and then refused rather than cut short.
            if (count < CTLML_NAME_MAX)
                out[count] = m_t[m_pos];
            ++count;
            ++m_pos;
        }
        out[std::min(count, CTLML_NAME_MAX)] = 0;
        return count && count <= CTLML_NAME_MAX;
    }
    // An unsigned or colour value; on failure -1 and the category to log.
    bool Unsigned(uint32_t* out, bool separators, uint32_t* failure) {
        *out = 0xffffffff;
        const char16_t c = At(m_pos);
        // Exactly six digits are read and alpha is set to full: "#64BEEB" gives 0xFF64BEEB.
        if (c == u'#') {
            ++m_pos;
            uint32_t v = 0;
            for (int k = 0; k < 6; ++k, ++m_pos) {
                const int h = CtlMlHex(At(m_pos));
                if (h < 0) {
                    *failure = CTLML_ERR_COLOR;
                    return false;
                }
                v = v << 4 | uint32_t(h);
            }
            *out = 0xff000000 | v;
            return true;
        }
        if (c == u'@' || c == u'$') {
            ++m_pos;
            char16_t name[CTLML_NAME_MAX + 1];
            const bool named = Name(name);
            if (c == u'@') {
                if (named && CtlTextMlNamedColor(
                                 name, uint32_t(std::char_traits<char16_t>::length(name)), out))
                    return true;
                *out = 0xffffffff;
                *failure = CTLML_ERR_COLOR;
                return false;
            }
            // A "$" name becomes the index of a text style, looked up through the callback if
            // there is one, else among the frame's styles. A negative result counts as not found.
            const int32_t style = !named            ? -1
                                  : m_ops.findStyle ? m_ops.findStyle(m_ops.user, name)
                                                    : FrameTextStyleFind(name);
            if (style < 0) {
                *failure = CTLML_ERR_NUMBER;
                return false;
            }
            *out = uint32_t(style);
            return true;
        }
        if (c == u'0' && (At(m_pos + 1) == u'x' || At(m_pos + 1) == u'X')) {
            m_pos += 2;
            uint32_t v = 0, digits = 0;
            // The digit limit is tested before the next character is read, so v takes at most 32
            // bits; further digits are left for the caller.
            for (int h; digits < 8 && (h = CtlMlHex(At(m_pos))) >= 0; ++digits, ++m_pos)
                v = v << 4 | uint32_t(h);
            if (!digits) {
                *failure = CTLML_ERR_NUMBER;
                return false;
            }
            *out = v;
            return true;
        }
        if (c >= u'0' && c <= u'9') {
            uint64_t v = 0;
            bool overflow = false;
            for (; At(m_pos) >= u'0' && At(m_pos) <= u'9'; ++m_pos) {
                v = v * 10 + uint64_t(At(m_pos) - u'0');
                // Holding v at the 32-bit maximum keeps the next multiplication far within 64
                // bits, however many digits follow. The digits are still read to the end, and then
                // the value is refused.
                if (v > 0xffffffffull) {
                    overflow = true;
                    v = 0xffffffffull;
                }
            }
            if (overflow) {
                *failure = CTLML_ERR_NUMBER;
                return false;
            }
            // "1,000" yields 1 and a log entry, and Params skips the ",000". Coordinate passes
            // false, because there the comma divides the two numbers.
            if (separators && (At(m_pos) == u',' || At(m_pos) == u'.'))
                Diag(CTLML_ERR_SEPARATOR);
            *out = uint32_t(v);
            return true;
        }
        *failure = CTLML_ERR_NUMBER;
        return false;
    }
    bool Coordinate(float out[2], uint32_t* failure) {
        // Both parts start at 0 and the failure as a coordinate error. If a number itself is bad,
        // Unsigned puts its own category there instead.
        out[0] = out[1] = 0;
        *failure = CTLML_ERR_COORD;
        SkipWhite();
        if (At(m_pos) != u'(')
            return false;
        ++m_pos;
        for (uint32_t d = 0; d < 2; ++d) {
            SkipWhite();
            if (d) {
                if (At(m_pos) == u')')
                    return false;  // fewer dimensions
                if (At(m_pos) != u',')
                    return false;  // missing delimiter
                ++m_pos;
                SkipWhite();
            }
            uint32_t value = 0;
            if (!Unsigned(&value, false, failure))
                return false;
            out[d] = float(value);
        }
        SkipWhite();
        if (At(m_pos) != u')')
            return false;
        ++m_pos;
        return true;
    }
    bool Align(uint32_t* out) {
        static const char16_t* const names[3] = {u"center", u"left", u"right"};
        for (uint32_t k = 0; k < 3; ++k) {
            const auto len = uint32_t(std::char_traits<char16_t>::length(names[k]));
            uint32_t j = 0;
            while (j < len && CtlMlLower(At(m_pos + j)) == names[k][j])
                ++j;
            // The word must be followed by the end, white space or ">", so "leftmost" is not read
            // as "left". On failure the position has not moved.
            const char16_t next = At(m_pos + len);
            if (j == len && (!next || CtlMlIsSpace(next) || next == u'>')) {
                m_pos += len;
                *out = k + 1;
                return true;
            }
        }
        *out = 0xffffffff;
        return false;
    }
    // Takes everything up to ">", spaces included, so a text parameter has to be the last in its
    // tag. One too long for the buffer is read to its end but leaves an empty string and fails.
    bool Text(char16_t out[CTLML_TEXT_CHARS]) {
        uint32_t count = 0;
        while (m_pos < m_n && m_t[m_pos] && m_t[m_pos] != u'>') {
            if (count + 1 < CTLML_TEXT_CHARS)
                out[count] = m_t[m_pos];
            ++count;
            ++m_pos;
        }
        if (count + 1 > CTLML_TEXT_CHARS) {
            out[0] = 0;
            return false;
        }
        out[count] = 0;
        return true;
    }

    // Reads the parameters up to and past ">".
    void Params(CtlTextMlParams* p) {
        // Clears everything before text as bytes, which suits m_entry being used again for each
        // tag. Of text only the first character is reset.
        std::memset(p, 0, offsetof(CtlTextMlParams, text));
        p->text[0] = 0;
        uint32_t failure = 0;
        if (At(m_pos) == u'=') {
            ++m_pos;
            // Set even if the value turns out bad. The tag then has a value of 0xffffffff instead
            // of counting as one without a value.
            p->specifiedParams |= 1u << CTLML_PARAM_VALUE;
            if (!Unsigned(&p->value, true, &failure))
                Diag(failure);
            SkipValueRest();
        }
        for (;;) {
            SkipWhite();
            // A tag with no ">" ends with the text, and its parameters still count.
            if (m_pos >= m_n || !m_t[m_pos])
                return;
            if (m_t[m_pos] == u'>') {
                ++m_pos;
                return;
            }
            const CtlMlParamName* found = nullptr;
            for (const CtlMlParamName& name : kCtlMlParams) {
                uint32_t j = 0;
                while (name.name[j] && CtlMlLower(At(m_pos + j)) == CtlMlLower(name.name[j]))
                    ++j;
                if (!name.name[j]) {
                    found = &name;
                    break;
                }
            }
            // The position is on a character that is neither white space nor ">", so SkipValueRest
            // moves on by at least one and the loop cannot stall.
            if (!found) {
                Diag(CTLML_ERR_PARAM_NAME);
                SkipValueRest();
                continue;
            }
            m_pos += uint32_t(std::char_traits<char16_t>::length(found->name));
            const uint32_t bit = 1u << found->bit;
            // The first value stays. A repeated text is skipped up to ">", since it may hold
            // spaces and its later words would be read as parameter names.
            if (p->specifiedParams & bit) {
                Diag(CTLML_ERR_PARAM_REPEATED);
                if (found->kind == CTLML_KIND_TEXT) {
                    while (m_pos < m_n && m_t[m_pos] && m_t[m_pos] != u'>')
                        ++m_pos;
                }
                SkipValueRest();
                continue;
            }
            p->specifiedParams |= bit;
            bool ok = true;
            switch (found->kind) {
                case CTLML_KIND_ALIGN:
                    ok = Align(&p->halign);
                    failure = CTLML_ERR_ALIGN;
                    break;
                case CTLML_KIND_COORD: {
                    float* target = found->bit == CTLML_PARAM_ART_SIZE   ? p->artSize
                                    : found->bit == CTLML_PARAM_SIZE     ? p->size
                                    : found->bit == CTLML_PARAM_VIEW_POS ? p->viewPos
                                                                         : p->viewSize;
                    ok = Coordinate(target, &failure);
                    break;
                }
                case CTLML_KIND_UNSIGNED:
                case CTLML_KIND_COLOR: {
                    uint32_t* target = found->bit == CTLML_PARAM_CONSUME_V   ? &p->consumeV
                                       : found->bit == CTLML_PARAM_FILE_ID   ? &p->fileId
                                       : found->bit == CTLML_PARAM_TEXT_FLOW ? &p->textFlow
                                       : found->bit == CTLML_PARAM_COLOR     ? &p->color
                                                                             : &p->hoverColor;
                    ok = Unsigned(target, true, &failure);
                    // Unsigned reports a malformed plain number as a bad number; for a colour
                    // parameter that is turned into a bad colour.
                    if (!ok && found->kind == CTLML_KIND_COLOR)
                        failure = CTLML_ERR_COLOR;
                    break;
                }
                case CTLML_KIND_TEXT:
                    ok = Text(p->text);
                    failure = CTLML_ERR_TEXT;
                    break;
                default:
                    break;
            }
            if (!ok)
                Diag(failure);
            SkipValueRest();
        }
    }

    // Tags -----------------------------------------------------------------

    uint32_t Tag(uint32_t i) {
        m_tagOffset = i;
        m_pos = i + 1;
        const bool closing = At(m_pos) == u'/';
        if (closing)
            ++m_pos;
        uint32_t tag = CTLML_TAGS, best = 0;
        // Characters below "a", and the 0 at the end of the text, wrap to a huge number here, so
        // the one test against 26 rejects them along with those above "z".
        const uint32_t letter = uint32_t(CtlMlLower(At(m_pos)) - u'a');
        for (uint32_t c = 0; letter < 26 && c < kCtlMlTagIndex.counts[letter]; ++c) {
            const uint32_t k = kCtlMlTagIndex.tags[letter][c];
            const char16_t* name = kCtlMlTagNames[k];
            // Starts at 1 because the index has already matched the first letter.
            uint32_t j = 1;
            while (name[j] && CtlMlLower(At(m_pos + j)) == name[j])
                ++j;
            if (!name[j] && !CtlMlIsNameChar(At(m_pos + j))) {
                best = j;
                tag = k;
                break;
            }
        }
        // An unknown tag is dropped whole: the next position is past its ">", or at the end if
        // there is none, and none of it is shown.
        if (tag == CTLML_TAGS) {
            Diag(CTLML_ERR_UNKNOWN_TAG);
            while (m_pos < m_n && m_t[m_pos] && m_t[m_pos] != u'>')
                ++m_pos;
            return m_pos < m_n && m_t[m_pos] ? m_pos + 1 : m_pos;
        }
        m_pos += best;
        m_entry.tag = tag;
        // Closing tags have their parameters read as well, to find the ">"; only the tag's name
        // matters to Close.
        Params(&m_entry.params);
        const uint32_t next = m_pos;
        if (closing) {
            if (kCtlMlTagPair[tag])
                Close(tag);
            return next;
        }
        Open(m_entry);
        return next;
    }

    // The state after the stack changed; pushed: the entry just pushed onto
    // a stack whose state m_state holds.
    void Recompute(const CtlMlStackEntry* pushed) {
        // Indent and pen are taken before the state changes, since the steps below compare with
        // them and may move the pen.
        const uint32_t oldIndent = m_state.indent;
        const bool atStart = AtLineStart();
        // Applying just the new top entry gives the same state as a full replay. A removal needs
        // the replay, because the state does not record what the removed tag had covered.
        if (pushed) {
            CtlMlApply(&m_state, *pushed);
        } else {
            CtlMlResetState(&m_state, m_pass.initial);
            for (unsigned k = 0; k < m_stack.Count(); ++k)
                CtlMlApply(&m_state, m_stack[k]);
        }
        const CtlTextMlState& st = m_state;
        const float height = LineHeight(st);
        // A line has one height. If text is already on it, it is closed with the old height before
        // the new one takes effect.
        if (height != m_lineHeight) {
            if (!atStart)
                NewLine(m_lineHeight);
            m_lineHeight = height;
        }
        if (st.indent != oldIndent) {
            Edges();
            // In mid-line the pen stays where the text ended, unless the new left edge lies to the
            // right of it.
            if (atStart || m_pen[0] < m_area[0])
                m_pen[0] = m_area[0];
        }
    }

    // Removes the nearest open tag of this kind, even beneath others: in "<b><u>x</b>y" the y is
    // still underlined. Without a match nothing changes.
    void Close(uint32_t tag) {
        for (unsigned k = m_stack.Count(); k-- > 0;) {
            if (m_stack[k].tag == tag) {
                m_stack.Delete(k);
                Recompute(nullptr);
                return;
            }
        }
    }

    void Open(const CtlMlStackEntry& entry) {
        const CtlTextMlParams& p = entry.params;
        const bool hasValue = (p.specifiedParams >> CTLML_PARAM_VALUE) & 1;
        switch (entry.tag) {
            case CTLML_TAG_BR:
                NewLine(m_lineHeight);
                return;
            case CTLML_TAG_BRX:
                // One and a half lines, rounded up: a height of 15 gives 23.
                NewLine(std::ceil(1.5f * m_lineHeight));
                return;
            case CTLML_TAG_P:
                NewLine(2 * m_lineHeight);
                return;
            case CTLML_TAG_QUOTE:
                // Without a value the quote covers the rest of the text. A number larger than that
                // does the same, as Run limits it, and 0 quotes nothing.
                m_quote = hasValue ? p.value : m_n - m_pos;
                return;
            case CTLML_TAG_IMG:
                Image(p);
                return;
            default:
                break;
        }
        if (m_stack.Count() >= CTLML_MAX_STACK) {
            Diag(CTLML_ERR_LIMIT);
            return;
        }
        // Has to be read before Recompute, which may move the pen to the new indent and make a
        // used line look like a fresh one.
        const bool midLine = !AtLineStart();
        CtlMlStackEntry* pushed = m_stack.AddCount(1);
        CtlMlCopyEntry(pushed, entry);
        Recompute(pushed);
        if (entry.tag == CTLML_TAG_LI)
            Bullet(p, midLine);
    }

    void Bullet(const CtlTextMlParams& p, bool midLine) {
        if (midLine || !AtLineStart())
            NewLine(m_lineHeight + 2);
        m_pen[0] = m_area[0];
        const bool sized = (p.specifiedParams >> CTLML_PARAM_SIZE) & 1;
        const float w = sized ? p.size[0] : m_pass.bulletSize[0];
        const float h = sized ? p.size[1] : m_pass.bulletSize[1];
        // Without a usable size there is no bullet, but the new line and the indent remain.
        if (!(w > 0) || !(h > 0) || w > CTLML_MAX_IMAGE_SIZE || h > CTLML_MAX_IMAGE_SIZE)
            return;
        // Bullets are pictures too: they share the images' cap.
        if (m_images >= CTLML_MAX_IMAGES) {
            Diag(CTLML_ERR_LIMIT);
            return;
        }
        ++m_images;
        CtlTextMlImage image{};
        image.imageIndex = 0xffffffff;
        image.bullet = true;
        // The bullet hangs left of the text with a gap of half the base height. For a text edge at
        // 30, a width of 8, a base height of 10 and no offset, it spans 17 to 25.
        image.rect[0] = m_area[0] - w - 0.5f * m_pass.baseHeight + m_pass.bulletOffset[0];
        image.rect[1] = m_pen[1] - h + m_pass.bulletOffset[1];
        image.rect[2] = image.rect[0] + w;
        image.rect[3] = image.rect[1] + h;
        image.texEnd[0] = image.texEnd[1] = 1;
        image.state = &m_state;
        if (m_ops.image)
            m_ops.image(m_ops.user, image);
    }

    void Image(const CtlTextMlParams& p) {
        const auto has = [&p](uint32_t bit) { return ((p.specifiedParams >> bit) & 1) != 0; };
        if (has(CTLML_PARAM_VIEW_SIZE) && !has(CTLML_PARAM_ART_SIZE))
            Diag(CTLML_ERR_IMAGE_VIEW);
        CtlTextMlImage image{};
        image.imageIndex = 0xffffffff;
        // An index wins over a file: with both given, the clash is logged and the image is still
        // placed by index.
        if (has(CTLML_PARAM_VALUE)) {
            if (has(CTLML_PARAM_FILE_ID))
                Diag(CTLML_ERR_IMAGE_SOURCE);
            if (p.value >= m_pass.imageCount) {
                Diag(CTLML_ERR_IMAGE_INDEX);
                return;
            }
            image.imageIndex = p.value;
        } else if (has(CTLML_PARAM_FILE_ID)) {
            // Without the callback, every file counts as missing.
            if (!m_ops.fileExists || !m_ops.fileExists(m_ops.user, p.fileId)) {
                Diag(CTLML_ERR_IMAGE_FILE);
                return;
            }
            image.fileId = p.fileId;
        } else {
            Diag(CTLML_ERR_IMAGE_SOURCE);
            return;
        }
        if (!has(CTLML_PARAM_SIZE)) {
            Diag(CTLML_ERR_IMAGE_SIZE);
            return;
        }
        const float* size = p.size;
        // The artwork and the view default to the drawn size, which shows the whole picture
        // unscaled.
        const float* art = has(CTLML_PARAM_ART_SIZE) ? p.artSize : size;
        const float zero[2] = {0, 0};
        const float* viewPos = has(CTLML_PARAM_VIEW_POS) ? p.viewPos : zero;
        const float* viewSize = has(CTLML_PARAM_VIEW_SIZE) ? p.viewSize : size;
        // All sizes are checked before the count, the pen or the floats change, so a refused image
        // leaves the layout as it was. It also keeps the divisions by art below from dividing by
        // zero.
        for (const float* dims : {size, art, viewSize}) {
            if (!(dims[0] > 0) || !(dims[1] > 0)) {
                Diag(CTLML_ERR_IMAGE_SIZE);
                return;
            }
            if (dims[0] > CTLML_MAX_IMAGE_SIZE || dims[1] > CTLML_MAX_IMAGE_SIZE) {
                Diag(CTLML_ERR_LIMIT);
                return;
            }
        }
        // An alignment that failed to parse holds 0xffffffff, falls outside this range and becomes
        // left.
        const uint32_t halign = has(CTLML_PARAM_HALIGN) && p.halign >= CTLML_HALIGN_CENTER &&
                                        p.halign <= CTLML_HALIGN_RIGHT
                                    ? p.halign
                                    : CTLML_HALIGN_LEFT;
        // A centred image takes the full width for itself; the other two become floats with text
        // beside them.
        const bool floats = halign != CTLML_HALIGN_CENTER;
        if (m_images >= CTLML_MAX_IMAGES || (floats && m_floatCount >= CTLML_MAX_FLOATS)) {
            Diag(CTLML_ERR_LIMIT);
            return;
        }
        ++m_images;
        if (!AtLineStart())
            NewLine(m_lineHeight + 2);
        const float w = size[0], h = size[1];
        const float x = halign == CTLML_HALIGN_LEFT    ? m_area[0]
                        : halign == CTLML_HALIGN_RIGHT ? m_area[2] - w
                                                       : 0.5f * (m_area[0] + m_area[2] - w);
        const float top = m_pen[1];
        image.rect[0] = x;
        image.rect[1] = top - h;
        image.rect[2] = x + w;
        image.rect[3] = top;
        // The view as fractions of the artwork: a view from 32 with size 64 on artwork 128 wide
        // spans 0.25 to 0.75.
        image.texPos[0] = viewPos[0] / art[0];
        image.texPos[1] = viewPos[1] / art[1];
        image.texEnd[0] = (viewPos[0] + viewSize[0]) / art[0];
        image.texEnd[1] = (viewPos[1] + viewSize[1]) / art[1];
        image.state = &m_state;
        if (m_ops.image)
            m_ops.image(m_ops.user, image);
        Grow(image.rect);
        if (!floats) {
            m_pen[0] = m_area[0];
            m_pen[1] = top - h;
            return;
        }
        const bool right = halign == CTLML_HALIGN_RIGHT;
        // The edge kept is the side facing the text: the left side of a right float, the right
        // side of a left one. Without a textFlow parameter, text flows below the image.
        m_floats[m_floatCount++] = {right, right ? x : x + w, top - h,
                                    has(CTLML_PARAM_TEXT_FLOW) ? p.textFlow : 1};
        // Must come before the pen is set, so that the text starts to the right of a left float.
        // Text begins level with the image's top unless consumeV moves it below.
        Edges();
        m_pen[0] = m_area[0];
        if (has(CTLML_PARAM_CONSUME_V) && p.consumeV)
            m_pen[1] = top - h;
    }
};

}  // namespace

CtlTextMlState CtlTextMlDefaultState() {
    CtlTextMlState st{};
    st.linkId = 0;
    st.linkColor = 0xFF64BEEB;
    st.linkValue = 256;
    st.hoverColor = 0xFF78D2FF;
    st.color = 0;
    st.flags = 0;
    // The same value that a font tag without a value sets.
    st.style = -1;
    return st;
}

// Ignores case and reads no more than length characters of the name, so it needs no terminator. On
// a miss argb is left unchanged.
bool CtlTextMlNamedColor(const char16_t* name, uint32_t length, uint32_t* argb) {
    for (uint32_t k = 0; k < std::size(kCtlMlColors); ++k) {
        if (kCtlMlColorLengths[k] != length)
            continue;
        const CtlMlNamedColor& color = kCtlMlColors[k];
        uint32_t j = 0;
        while (j < length && color.name[j] && CtlMlLower(color.name[j]) == CtlMlLower(name[j]))
            ++j;
        if (j == length && !color.name[j]) {
            *argb = color.argb;
            return true;
        }
    }
    return false;
}

const char* CtlTextMlErrorName(uint32_t category) {
    return category < CTLML_ERRORS ? kCtlMlErrorNames[category] : "unknown";
}

// A null text is allowed only with length 0. The text callback is required; the pass tests the
// others before using them. The bounds cover placed text and images but not bullets, and stay zero
// if nothing was placed.
void CtlTextMlMarkup(const CtlTextMlPass& pass, const CtlTextMlOps& ops, float bounds[4]) {
    ASSERT_TEXT(pass.text || !pass.length, "text");
    ASSERT_TEXT(ops.text, "ops.text");
    CCtlMlPass(pass, ops).Run(bounds);
}

void CtlTextMlContext(const char16_t* text, uint32_t length, uint32_t offset, char* out,
                      uint32_t outChars) {
    ASSERT_TEXT(out && outChars, "out");
    uint32_t used = 0;
    // One character of the buffer is set aside for the terminator.
    const uint32_t room = std::min(outChars - 1, CTLML_LOG_CONTEXT);
    for (uint32_t i = offset; i < length && text[i]; ++i) {
        const char16_t ch = text[i];
        char piece[8];
        if (ch >= 0x20 && ch < 0x7f && ch != u'\\') {
            piece[0] = char(ch);
            piece[1] = 0;
        } else {
            // An escape is six characters and a terminator, which fits the eight of piece. The
            // backslash is escaped too, so one in the output can only begin an escape.
            std::snprintf(piece, sizeof(piece), "\\u%04x", unsigned(ch));
        }
        const auto size = uint32_t(std::strlen(piece));
        // Stops before a piece that does not fit whole, so an escape is not cut in half. The copy
        // also ends just after the first ">", which is usually the tag at fault.
        if (used + size > room)
            break;
        std::memcpy(out + used, piece, size);
        used += size;
        if (ch == u'>')
            break;
    }
    out[used] = 0;
}

void CtlTextMlLogDiags(const char16_t* text, uint32_t length, const TArray<CtlTextMlDiag>& diags) {
    for (unsigned k = 0; k < diags.Count(); ++k) {
        // The longest context plus its terminator, matching the cap inside CtlTextMlContext.
        char context[CTLML_LOG_CONTEXT + 1];
        CtlTextMlContext(text, length, diags[k].offset, context, sizeof(context));
        LogMsg(LOG_ERROR, "Marked-up text: %s at %u: %s", CtlTextMlErrorName(diags[k].category),
               diags[k].offset, context);
    }
}
