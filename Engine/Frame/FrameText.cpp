// Frame text: styles, line breaking, the layout into glyph models, text in
// content layers and decodes delivered to frames (see FrameText.h).
#include "Engine/Frame/FrameText.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

// A decode under way: in the table by {frame, tag} (a new decode of the
// same key cancels it) and in its frame's list (the frame's destruction
// cancels them all), so that neither looks at the others.
struct FramePendingKey {
    const Frame* frame;
    uintptr_t tag;
};
struct FramePendingDecode {
    FramePendingKey key;
    THashLink<FramePendingDecode> link;
    FramePendingDecode* prev = nullptr;  // in the frame's list
    FramePendingDecode* next = nullptr;
    bool KeyEquals(const FramePendingKey& other) const {
        return key.frame == other.frame && key.tag == other.tag;
    }
    static uint32_t GetHash(const FramePendingKey& key) {
        return ByteHash(&key, sizeof(key));
    }
};

namespace {

constexpr FrameTextStyle PLAIN_STYLE{0, 0, 0xFFFFFFFF, nullptr};
// The effect bits of which at most one is kept, strongest first.
constexpr uint32_t EXCLUSIVE_EFFECTS[] = {0x01, 0x08, 0x40, 0x10};

// Sorted: searched by binary search.
constexpr char16_t NO_BEGIN[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D,
    0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0};
constexpr char16_t NO_END[] = {0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C,
                               0x2035, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x301D,
                               0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6};
static_assert(std::size(NO_BEGIN) == 71 && std::size(NO_END) == 23);

// A quick answer for the lists before their binary search, which runs at
// every break candidate: most characters lie on a page of 256 (high byte)
// holding no entry, and ASCII entries are answered from a bit mask.
struct CharListIndex {
    uint64_t pages[4] = {};  // bit (c >> 8): some entry lies on that page
    uint64_t ascii[2] = {};  // bit c for the entries below 128
};

template <size_t N>
constexpr CharListIndex IndexOf(const char16_t (&list)[N]) {
    CharListIndex index;
    for (char16_t c : list) {
        index.pages[c >> 14] |= uint64_t(1) << (c >> 8 & 63);
        if (c < 128)
            index.ascii[c >> 6] |= uint64_t(1) << (c & 63);
    }
    return index;
}
constexpr CharListIndex NO_BEGIN_INDEX = IndexOf(NO_BEGIN);
constexpr CharListIndex NO_END_INDEX = IndexOf(NO_END);

template <size_t N>
[[gnu::always_inline]] inline bool InList(const char16_t (&list)[N], const CharListIndex& index,
                                          char16_t c) {
    if (!(index.pages[c >> 14] >> (c >> 8 & 63) & 1))
        return false;
    if (c < 128)
        return index.ascii[c >> 6] >> (c & 63) & 1;
    return std::binary_search(std::begin(list), std::end(list), c);
}

bool IsSpace(char16_t c) {
    return c <= 32;
}

bool BreaksAnywhere(char16_t c) {
    return c >= 0x3000 && ((c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFDC));
}

// Neither a space nor a break-anywhere character: no break between two.
bool IsPlain(char16_t c) {
    return uint16_t(c - 33) < 0x3000 - 33;
}

inline bool BreakAllowedBefore(const char16_t* text, uint32_t p) {
    const char16_t c = text[p];
    if (p == 0)
        return IsSpace(c);
    const char16_t prev = text[p - 1];
    // Inside a word of a spaced script, the common case of the search.
    if (IsPlain(c) && IsPlain(prev))
        return false;
    if (!IsSpace(c) && !BreaksAnywhere(c) && !BreaksAnywhere(prev))
        return false;
    if (InList(NO_BEGIN, NO_BEGIN_INDEX, c))
        return false;
    return !InList(NO_END, NO_END_INDEX, prev);
}

uint32_t EffectFlags(uint32_t flags) {
    for (uint32_t bit : EXCLUSIVE_EFFECTS) {
        if (flags & bit) {
            for (uint32_t other : EXCLUSIVE_EFFECTS)
                flags &= other == bit ? ~0u : ~other;
            break;
        }
    }
    return flags;
}

struct TextState {
    TextState() {
        pending.SetGrowLimit(1u << 24);
    }
    std::vector<FrameTextStyle> styles;
    THash<FramePendingDecode> pending{&FramePendingDecode::link};
    uint32_t pendingCount = 0;
    uint32_t styleGeneration = 0;  // counts the changes of the styles
};
TextState s_text;
TFrameRecycled<FramePendingDecode, 64> s_records;

FramePendingDecode*& FrameDecodes(Frame* frame) {
    return frame->decodes;
}

// Out of the table and the frame's list, and freed.
void DropPending(FramePendingDecode* record) {
    Frame* frame = const_cast<Frame*>(record->key.frame);
    if (record->prev)
        record->prev->next = record->next;
    else
        FrameDecodes(frame) = record->next;
    if (record->next)
        record->next->prev = record->prev;
    --s_text.pendingCount;
    s_records.Drop(record);  // its link leaves the table
}

void OnDecoded(void* param, const char16_t* text) {
    auto* record = static_cast<FramePendingDecode*>(param);
    Frame* frame = const_cast<Frame*>(record->key.frame);
    FrameMsgTextDecoded msg{record->key.tag, text ? text : u""};
    DropPending(record);
    FrameSendTop(frame, FRAME_MSG_TEXT_DECODED, reinterpret_cast<uintptr_t>(&msg), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Styles

void FrameTextStyleRegister(uint32_t style, uint32_t font, uint32_t flags, uint32_t color,
                            const char16_t* tag) {
    ASSERT_TEXT(color >> 24 != 0, "color.a != 0");
    if (style >= s_text.styles.size())
        s_text.styles.resize(style + 1, PLAIN_STYLE);
    s_text.styles[style] = FrameTextStyle{font, flags, color, tag};
    ++s_text.styleGeneration;
    FrameSizeChangedAll();
}

int32_t FrameTextStyleFind(const char16_t* name) {
    ASSERT_TEXT(name, "textMlFontTag");
    for (size_t i = 0; i < s_text.styles.size(); ++i) {
        const char16_t* tag = s_text.styles[i].tag;
        if (!tag)
            continue;
        const char16_t* a = tag;
        const char16_t* b = name;
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        while (*a && lower(*a) == lower(*b)) {
            ++a;
            ++b;
        }
        if (!*a && !*b)
            return int32_t(i);
    }
    return -1;
}

FrameTextStyle FrameTextStyleGet(uint32_t style) {
    if (s_text.styles.empty())
        return PLAIN_STYLE;
    return s_text.styles[std::min<size_t>(style, s_text.styles.size() - 1)];
}

void FrameTextStyleReset() {
    s_text.styles.clear();
    ++s_text.styleGeneration;
}

void FrameSetTextTables(const FrameTextTables* tables) {
    FrameFontReset();
    FrameTextStyleReset();
    if (!tables)
        return;
    uint32_t skipped = 0;
    for (uint32_t i = 0; i < tables->fontCount; ++i) {
        const FrameFontRecord& font = tables->fonts[i];
        if (!font.extents[1] || font.fontIndex > FRAME_FONT_MAX_INDEX ||
            (font.fileCount && (!font.files || !font.ranges)) ||
            FrameFontIsRegistered(font.fontSet, font.sizeStep, font.fontIndex)) {
            ++skipped;
            continue;
        }
        FrameFontRegister(font);
    }
    if (skipped)
        LogMsg(LOG_ERROR, "Frame: %u font records skipped (zero height or registered before)",
               skipped);
    for (uint32_t i = 0; i < tables->styleCount; ++i) {
        const FrameTextStyle& st = tables->styles[i];
        FrameTextStyleRegister(i, st.font, st.flags, st.color, st.tag);
    }
}

void FrameSetTextStyle(FrameId frameId, int32_t style) {
    Frame* frame = FrameGet(frameId);
    frame->text = style;
    FrameSizeChanged(frame);
    FrameSendTop(frame, FRAME_MSG_TEXT_STYLE, 0, 0);
}

int32_t FrameGetTextStyle(FrameId frameId) {
    return FrameGet(frameId)->text;
}

// ---------------------------------------------------------------------------
// Line breaking and layout

namespace {

// The widths of a line's first characters kept from its measure, so the
// shorter line a break leaves is read instead of measured again.
constexpr uint32_t KEPT_WIDTHS = 256;

// A line measured from its start: fit characters fit in fitWidth, the
// first kept of their widths are in widths, and feed is the first line
// feed among the fitting characters (fit when none). Where the line breaks.
[[gnu::always_inline]] inline FrameTextBreak BreakMeasured(
    const FrameFontEngine* engine, HGrFont font, float height, uint32_t effect,
    const char16_t* text, uint32_t remaining, uint32_t fit, float fitWidth, const float* widths,
    uint32_t kept, uint32_t feed, float start) {
    if (feed == fit && fit == remaining)
        return {fit, fit, fitWidth};
    // feed < remaining here: the character at feed exists. First back over
    // the word of a spaced script the line ends in, where no break lies.
    uint32_t p = feed;
    if (IsPlain(text[p])) {
        while (p > 0 && IsPlain(text[p - 1]))
            --p;
    }
    for (++p; p-- > 0;) {
        if (!BreakAllowedBefore(text, p))
            continue;
        uint32_t consumed = p;
        if (IsSpace(text[p]))
            ++consumed;
        uint32_t visible = p;
        while (visible > 0 && IsSpace(text[visible - 1]))
            --visible;
        float lineWidth = fitWidth;
        if (visible != fit && visible && visible <= kept) {
            lineWidth = widths[visible - 1];
        } else if (visible != fit) {
            uint32_t measured = 0;
            engine->measure(engine->user, font, text, visible, 1e30f, height, effect, &measured,
                            &lineWidth);
        }
        return {visible, consumed, lineWidth};
    }
    if (start > 0)
        return {0, 0, 0};
    // A first character wider than the whole line still goes on it, so every
    // line makes progress.
    if (fit == 0 && remaining > 0) {
        uint32_t measured = 0;
        engine->measure(engine->user, font, text, 1, 1e30f, height, effect, &measured, &fitWidth);
        fit = 1;
    }
    return {fit, fit, fitWidth};
}

// A single line: as much as fits, with no break search.
[[gnu::always_inline]] inline FrameTextBreak MeasureSingleLine(const FrameFontEngine* engine,
                                                               HGrFont font, float height,
                                                               uint32_t effect,
                                                               const char16_t* text,
                                                               uint32_t remaining, float maxWidth) {
    uint32_t fit = 0;
    float fitWidth = 0;
    engine->measure(engine->user, font, text, remaining, maxWidth, height, effect, &fit, &fitWidth);
    fit = std::min(fit, remaining);
    return {fit, fit, fitWidth};
}

// Measures as much of a line as fits: the characters (at most remaining)
// and their width, keeping the first widths when the engine gives them
// (*kept of them).
[[gnu::always_inline]] inline uint32_t MeasureLine(const FrameFontEngine* engine, HGrFont font,
                                                   float height, uint32_t effect,
                                                   const char16_t* text, uint32_t remaining,
                                                   float maxWidth, float* fitWidth, float* widths,
                                                   uint32_t* kept) {
    uint32_t fit = 0;
    *fitWidth = 0;
    *kept = 0;
    if (engine->measureWidths) {
        engine->measureWidths(engine->user, font, text, remaining, maxWidth, height, effect, &fit,
                              fitWidth, widths, KEPT_WIDTHS);
        *kept = std::min(fit, KEPT_WIDTHS);
    } else {
        engine->measure(engine->user, font, text, remaining, maxWidth, height, effect, &fit,
                        fitWidth);
    }
    return std::min(fit, remaining);
}

// The first line feed in [from, to) of one text, for queries whose from
// never decreases: a scan reaches a stretch past the line asked about, so
// the text is scanned about once instead of once per line.
class CFeedFinder {
public:
    CFeedFinder(const char16_t* text, uint32_t length) : m_text(text), m_length(length) {}
    // to <= the text's length; to when no feed lies in the range.
    uint32_t First(uint32_t from, uint32_t to) {
        if (m_feed < from) {
            // Nothing is known past the feed behind us.
            m_scanned = m_feed + 1;
            m_feed = NONE;
        }
        if (m_feed == NONE && m_scanned < to) {
            const uint32_t begin = std::max(m_scanned, from);
            const uint32_t end =
                std::max(to, m_length - begin > STRETCH ? begin + STRETCH : m_length);
            const char16_t* found = StrFindUnit(m_text + begin, end - begin, u'\n');
            if (found)
                m_feed = uint32_t(found - m_text);
            m_scanned = found ? m_feed + 1 : end;
        }
        return m_feed < to ? m_feed : to;
    }

private:
    static constexpr uint32_t NONE = UINT32_MAX;
    static constexpr uint32_t STRETCH = 512;
    const char16_t* m_text;
    uint32_t m_length;
    // From the first from on: no feed before m_scanned but m_feed.
    uint32_t m_scanned = 0;
    uint32_t m_feed = NONE;
};

}  // namespace

FrameTextBreak FrameTextBreakLine(HGrFont font, float height, uint32_t effect, const char16_t* text,
                                  uint32_t remaining, float width, float start, bool singleLine) {
    const FrameFontEngine* engine = FrameFontGetEngine();
    if (singleLine)
        return MeasureSingleLine(engine, font, height, effect, text, remaining, width - start);
    float fitWidth = 0;
    float widths[KEPT_WIDTHS];
    uint32_t kept = 0;
    const uint32_t fit = MeasureLine(engine, font, height, effect, text, remaining, width - start,
                                     &fitWidth, widths, &kept);
    const char16_t* feed = StrFindUnit(text, fit, u'\n');
    return BreakMeasured(engine, font, height, effect, text, remaining, fit, fitWidth, widths, kept,
                         feed ? uint32_t(feed - text) : fit, start);
}

namespace {

// Where FrameContentAddText's layout puts the glyph models it builds: the
// layer being rebuilt, which takes back its unchanged models.
struct GlyphTarget {
    FrameId frameId;
    uint32_t layer;
    bool handOut;  // the caller asked for the models
};
const GlyphTarget* s_glyphTarget;

// std::round without the library call (a layout snaps two values a line):
// the same value for every float, the sign of zero included.
float RoundHalfAway(float v) {
    if (!(std::fabs(v) < 8388608.0f))
        return v;  // already whole, or not a number
    const float whole = float(int32_t(v));
    const float rounded = std::fabs(v - whole) >= 0.5f ? whole + std::copysign(1.0f, v) : whole;
    return std::copysign(rounded, v);
}

// The font, effect bits and colour text is laid out and drawn with.
struct TextLook {
    FrameFontInfo font;
    uint32_t effect;
    uint32_t color;
};

// The last style's font, kept for the many short texts a marked-up text lays
// out (their styles stay, their flags and colours change): it holds while
// the styles, the font cache and the pixel size do.
struct LastStyleFont {
    bool valid = false;
    uint32_t styleIndex, styleGeneration, fontGeneration;
    float pixel;
    FrameTextStyle style;
    FrameFontInfo font;
};
LastStyleFont g_lastStyleFont;

TextLook LookOf(int32_t frameStyle, int32_t style, uint32_t extraFlags, uint32_t color) {
    const auto styleIndex =
        uint32_t(std::max(style == FRAME_TEXT_STYLE_DEFAULT ? frameStyle : style, 0));
    const float pixel = FrameGetPixelSize();
    const uint32_t fontGeneration = FrameFontGeneration();
    LastStyleFont& last = g_lastStyleFont;
    if (!last.valid || last.styleIndex != styleIndex ||
        last.styleGeneration != s_text.styleGeneration || last.fontGeneration != fontGeneration ||
        last.pixel != pixel) {
        // A lookup may fill the font cache but never releases it: the count
        // read above still holds.
        const FrameTextStyle st = FrameTextStyleGet(styleIndex);
        last = {true,  styleIndex, s_text.styleGeneration, fontGeneration,
                pixel, st,         FrameFontGet(st.font)};
    }
    const FrameTextStyle& st = last.style;
    TextLook look{last.font, 0, color};
    ASSERT_TEXT(look.font.height != 0, "fontHeight");
    look.effect = EffectFlags(extraFlags | st.flags | look.font.flags);
    if (!(look.color >> 24))
        look.color = st.color;
    ASSERT_TEXT(look.color >> 24, "color.a");
    return look;
}

struct LaidLine {
    uint32_t start;
    FrameTextBreak brk;
};

// The lines of one layout: most texts take a few, which stay on the stack
// (a marked-up text lays out hundreds of short pieces a pass).
class CLaidLines {
public:
    size_t size() const {
        return m_count;
    }
    bool empty() const {
        return !m_count;
    }
    void push_back(const LaidLine& line) {
        if (m_count < INLINE)
            m_inline[m_count] = line;
        else
            m_more.push_back(line);
        ++m_count;
    }
    const LaidLine& operator[](size_t i) const {
        return i < INLINE ? m_inline[i] : m_more[i - INLINE];
    }

private:
    static constexpr size_t INLINE = 16;
    LaidLine m_inline[INLINE];
    std::vector<LaidLine> m_more;
    size_t m_count = 0;
};

}  // namespace

void FrameTextLayout(int32_t frameStyle, const char16_t* text, uint32_t length, const float rect[4],
                     uint32_t layoutFlags, int32_t style, uint32_t extraFlags, uint32_t color,
                     FrameTextParams* params, std::vector<HGrModel>* models) {
    ASSERT_TEXT(text, "text");
    ASSERT_TEXT(params || models, "params || models");
    if (length == GR_FONT_TEXT_NUL)
        length = uint32_t(std::char_traits<char16_t>::length(text));
    const TextLook look = LookOf(frameStyle, style, extraFlags, color);
    const FrameFontInfo& font = look.font;
    const float h = font.height;
    const uint32_t effect = look.effect;
    color = look.color;

    const uint32_t wants = params ? params->flags : 0;
    float* cursor = nullptr;
    if (wants & FRAME_TEXT_HAS_CURSOR) {
        ASSERT_TEXT(params->cursor, "params->cursor");
        cursor = params->cursor;
    }
    float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    if (cursor)
        y1 = std::max(y0, y1 + cursor[1]);
    const bool valid = x0 <= x1 && y0 <= y1;
    const float width = valid ? x1 - x0 : 0;
    const float heightAvail = valid ? y1 - y0 : 0;
    const float pixel = FrameGetPixelSize();
    const float gap = 2 * pixel;

    uint32_t limit = 1;
    if (!(layoutFlags & FRAME_TEXT_SINGLE_LINE)) {
        if (heightAvail > 4194303.0f)
            limit = FRAME_TEXT_MAX_LINES;
        else
            limit = std::max<uint32_t>(1, uint32_t((heightAvail + gap) / (h + gap)));
    }

    const FrameFontEngine* engine = FrameFontGetEngine();
    const bool singleLine = layoutFlags & FRAME_TEXT_SINGLE_LINE;
    const bool wantsLines = wants & FRAME_TEXT_WANT_LINES;
    if (wantsLines)
        ASSERT_TEXT(params->lines, "params->lineData");
    if (wants & FRAME_TEXT_WANT_CHARS)
        ASSERT_TEXT(params->chars, "params->chars");
    const bool wantsBounds = wants & FRAME_TEXT_WANT_BOUNDS;
    if (wantsBounds)
        ASSERT_TEXT(params->bounds, "params->bounds");

    // The first line's glyphs for n lines.
    const auto firstY = [&](uint32_t count) {
        const float n = float(count);
        float first;
        if (layoutFlags & FRAME_TEXT_BOTTOM)
            first = y0 + (n - 1) * (h + gap);
        else if (layoutFlags & FRAME_TEXT_VCENTER)
            first = 0.5f * ((h + gap) * n - gap) + 0.5f * (y0 + y1) - h;
        else
            first = y1 - h;
        first += font.verticalOffset;
        return first > y1 ? y1 : first;
    };

    // Kept in registers over the lines and stored once at the end.
    float left = x1, top = y1, right = x0, bottom = y0;
    const bool centred = layoutFlags & FRAME_TEXT_CENTER;
    // Left-aligned lines without a cursor all start at the same pixel.
    const bool fixedX = !cursor && !(layoutFlags & (FRAME_TEXT_CENTER | FRAME_TEXT_RIGHT));
    const float snappedX0 = RoundHalfAway(x0 / pixel) * pixel;
    uint32_t placed = 0;
    float y = 0;
    const auto place = [&](uint32_t start, const FrameTextBreak& brk)
        __attribute__((always_inline)) {
        const float w = brk.width;
        float x = layoutFlags & FRAME_TEXT_RIGHT ? x1 - w
                  : centred                      ? 0.5f * (x0 + x1) - 0.5f * w
                                                 : x0;
        if (cursor) {
            if (placed == 0) {
                left = x;
                x += centred ? 0.5f * cursor[0] : cursor[0];
            } else {
                cursor[1] -= h + gap;
            }
            cursor[0] = x + w - x0;
        }
        x = fixedX ? snappedX0 : RoundHalfAway(x / pixel) * pixel;
        const float ySnapped = RoundHalfAway(y / pixel) * pixel;
        const float box[4] = {x, ySnapped, x + w, ySnapped + h};
        left = box[0] < left ? box[0] : left;
        top = box[1] < top ? box[1] : top;
        right = right < box[2] ? box[2] : right;
        bottom = bottom < box[3] ? box[3] : bottom;
        if (wantsLines)
            params->lines->push_back(
                {text + start, brk.visible, brk.consumed, {box[0], box[1], box[2], box[3]}});
        if (models && brk.visible) {
            const Coord3f origin{x, ySnapped, 0};
            if (s_glyphTarget) {
                // The layer owns the model; the caller gets a handle of its own.
                HGrModel model = FrameContentAddGlyphs(
                    s_glyphTarget->frameId, s_glyphTarget->layer, engine, font.font, text + start,
                    brk.visible, h, origin, color, effect, !s_glyphTarget->handOut);
                if (model && s_glyphTarget->handOut)
                    models->push_back(HandleAs<HGrModel>(HandleDuplicate(HandleFrom(model))));
            } else {
                HGrModel model = engine->build(engine->user, font.font, text + start, brk.visible,
                                               h, origin, color, effect);
                if (model)
                    models->push_back(model);
            }
        }
        ++placed;
        y -= h + gap;
    };

    // Lines from the top are placed as they break; the others wait for the
    // count.
    const bool placeAsBroken = !(layoutFlags & (FRAME_TEXT_BOTTOM | FRAME_TEXT_VCENTER));
    if (placeAsBroken)
        y = firstY(0);
    CLaidLines lines;
    uint32_t count = 0;
    uint32_t pos = 0;
    float widths[KEPT_WIDTHS];
    CFeedFinder feeds(text, length);
    while (count < limit && pos < length && text[pos] != 0) {
        const uint32_t remaining = length - pos;
        const float start = count == 0 && cursor ? cursor[0] : 0;
        FrameTextBreak brk;
        if (singleLine) {
            brk = MeasureSingleLine(engine, font.font, h, effect, text + pos, remaining,
                                    width - start);
        } else {
            float fitWidth = 0;
            uint32_t kept = 0;
            const uint32_t fit = MeasureLine(engine, font.font, h, effect, text + pos, remaining,
                                             width - start, &fitWidth, widths, &kept);
            const uint32_t feed = feeds.First(pos, pos + fit) - pos;
            brk = BreakMeasured(engine, font.font, h, effect, text + pos, remaining, fit, fitWidth,
                                widths, kept, feed, start);
        }
        if (placeAsBroken)
            place(pos, brk);
        else
            lines.push_back({pos, brk});
        ++count;
        pos += brk.consumed;
    }
    if (!placeAsBroken) {
        if (wantsLines) {
            // Callers append the pieces of a longer text: grow geometrically.
            std::vector<FrameTextLine>& out = *params->lines;
            if (out.size() + lines.size() > out.capacity())
                out.reserve(std::max(out.size() + lines.size(), 2 * out.capacity()));
        }
        y = firstY(count);
        for (size_t i = 0; i < lines.size(); ++i)
            place(lines[i].start, lines[i].brk);
    }

    if (wants & FRAME_TEXT_WANT_CHARS)
        *params->chars = pos;
    if (wantsBounds) {
        params->bounds[0] = left;
        params->bounds[1] = top;
        params->bounds[2] = right;
        params->bounds[3] = bottom;
    }
}

void FrameLayoutText(FrameId frameId, const char16_t* text, uint32_t length, const float rect[4],
                     uint32_t layoutFlags, int32_t style, uint32_t extraFlags, uint32_t color,
                     FrameTextParams* params, std::vector<HGrModel>* models) {
    FrameTextLayout(FrameGet(frameId)->text, text, length, rect, layoutFlags, style, extraFlags,
                    color, params, models);
}

void FrameMeasureText(FrameId frameId, const char16_t* text, uint32_t length, const float rect[4],
                      uint32_t layoutFlags, int32_t style, float bounds[4]) {
    FrameTextParams params{FRAME_TEXT_WANT_BOUNDS, bounds, nullptr, nullptr, nullptr};
    FrameLayoutText(frameId, text, length, rect, layoutFlags, style, 0, 0, &params, nullptr);
}

FrameTextFont FrameTextGetFont(FrameId frameId, int32_t style) {
    if (style == FRAME_TEXT_STYLE_DEFAULT)
        style = FrameGet(frameId)->text;
    const FrameTextStyle st = FrameTextStyleGet(uint32_t(std::max(style, 0)));
    const FrameFontInfo font = FrameFontGet(st.font);
    return {font.font, font.height, EffectFlags(st.flags | font.flags)};
}

float FrameGetFontHeight(uint32_t fontIndex) {
    return FrameFontGet(fontIndex).height;
}

float FrameTextStyleGetHeight(FrameId frameId, int32_t style) {
    if (style == FRAME_TEXT_STYLE_DEFAULT)
        style = FrameGet(frameId)->text;
    return FrameGetFontHeight(FrameTextStyleGet(uint32_t(std::max(style, 0))).font);
}

float FrameGetDefaultFontHeight() {
    return FrameGetFontHeight(FrameTextStyleGet(0).font);
}

// ---------------------------------------------------------------------------
// Text in content layers

void FrameContentAddText(FrameId frameId, const char16_t* text, uint32_t length,
                         const float rect[4], uint32_t layoutFlags, int32_t style,
                         uint32_t extraFlags, uint32_t color, FrameTextParams* params,
                         std::vector<HGrModel>* outModels, uint32_t layer) {
    ASSERT_TEXT(frameId, "frameId");
    ASSERT_TEXT(text, "text");
    // The glyph models go to the layer as they are laid; the caller gets
    // handles of its own when it asks for them.
    std::vector<HGrModel> models;
    const GlyphTarget target{frameId, layer, outModels != nullptr};
    const GlyphTarget* outer = s_glyphTarget;
    s_glyphTarget = &target;
    FrameLayoutText(frameId, text, length, rect, layoutFlags, style, extraFlags, color, params,
                    &models);
    s_glyphTarget = outer;
    if (outModels)
        outModels->insert(outModels->end(), models.begin(), models.end());
}

void FrameContentAddTextLines(FrameId frameId, const FrameTextLine* lines, uint32_t count,
                              int32_t style, uint32_t extraFlags, uint32_t color, uint32_t layer) {
    ASSERT_TEXT(frameId, "frameId");
    ASSERT_TEXT(lines || !count, "lines");
    const TextLook look = LookOf(FrameGet(frameId)->text, style, extraFlags, color);
    const FrameFontEngine* engine = FrameFontGetEngine();
    for (uint32_t i = 0; i < count; ++i) {
        const FrameTextLine& line = lines[i];
        if (line.visible)
            FrameContentAddGlyphs(frameId, layer, engine, look.font.font, line.first, line.visible,
                                  look.font.height, Coord3f{line.box[0], line.box[1], 0},
                                  look.color, look.effect, true);
    }
}

void FrameContentAddTextRequest(FrameId frameId, const FrameTextRequest& request) {
    FrameContentAddText(frameId, request.text, request.length, request.rect, request.layoutFlags,
                        FRAME_TEXT_STYLE_DEFAULT, request.extraFlags, 0, request.params,
                        request.outModels, FRAME_LAYER_TEXT);
}

// ---------------------------------------------------------------------------
// Decodes

void FrameDecodeText(FrameId frameId, const char16_t* coded, uintptr_t tag) {
    ASSERT_TEXT(coded, "string");
    Frame* frame = FrameGet(frameId);
    const FramePendingKey key{frame, tag};
    const uint32_t hash = FramePendingDecode::GetHash(key);
    if (FramePendingDecode* earlier = s_text.pending.Find(key, hash)) {
        TextDecodeCancel(OnDecoded, earlier);
        DropPending(earlier);
    }
    FramePendingDecode* record = s_records.Make();
    record->key = key;
    record->next = FrameDecodes(frame);
    if (record->next)
        record->next->prev = record;
    FrameDecodes(frame) = record;
    s_text.pending.Add(record, hash);
    ++s_text.pendingCount;
    TextDecode(coded, OnDecoded, record);
}

uint32_t FrameTextPendingCount() {
    return s_text.pendingCount;
}

void FrameTextDestroy(Frame* frame) {
    // DropPending unlinks the head before freeing it, so each turn reads the
    // next record.
    while (FramePendingDecode* record = FrameDecodes(frame)) {
        TextDecodeCancel(OnDecoded, record);  // NOLINT(clang-analyzer-cplusplus.NewDelete)
        DropPending(record);
    }
}

void FrameTextRelease() {
    s_records.Release();
}

void FrameTextStep(uint32_t ms) {
    TextUpdate(ms);
}
