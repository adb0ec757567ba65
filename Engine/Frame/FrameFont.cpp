// Frame fonts: the registered records, the font chosen for an index under
// the current settings and the cache of font objects (see FrameText.h).
#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Turns a font index into a font object with its height, flags and baseline offset, under the
// current font set and size steps. Registration fills a table by font set, size step and index;
// FrameFontGet sums the steps, picks a record through ChooseStep, builds the object with MakeEntry
// and caches it by index. Font objects are made, measured and released through a replaceable table
// of functions. The setters store their value and then call FrameFontRelease, which empties the
// cache, so the next lookup chooses again. All of it shares the one s_font state.
struct FontData {
    uint32_t flags = 0;
    uint32_t extents[2] = {0, 0};
    uint32_t fileCount = 0;
    std::vector<std::u16string> files;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    int32_t verticalOffset = 0;
};
using FontStep = std::vector<FontData>;
using FontSet = std::vector<FontStep>;

// Several entries can hold the same font handle, since a lookup that falls back copies the entry
// of the record it found. An entry with a null font has not been looked up yet.
struct CacheEntry {
    HGrFont font = nullptr;
    uint32_t height = 0;  // pixels
    uint32_t flags = 0;
    float verticalOffset = 0;
    // The offset snapped to the pixel size it was last asked for: text layout
    // asks once per piece, and the pixel size rarely changes.
    float snappedFor = 0;
    float snappedOffset = 0;
};

HGrFont GlyphCreate(void*, const Coord2u& extents) {
    return GrFontCreate(1, extents);
}
HGrFont GlyphCreateDefault(void*) {
    return GrFontCreateBuiltIn();
}
void GlyphAddRange(void*, HGrFont font, uint16_t first, uint16_t termChar,
                   const char16_t* fileName) {
    GrFontAddRange(font, first, termChar, fileName);
}
uint32_t GlyphPixelHeight(void*, HGrFont font) {
    return GrFontGetSize(font).y;
}
void GlyphRelease(void*, HGrFont font) {
    HandleClose(HandleFrom(font));
}
void GlyphMeasure(void*, HGrFont font, const char16_t* text, uint32_t length, float maxWidth,
                  float height, uint32_t flags, uint32_t* outChars, float* outWidth) {
    GrFontMeasureText(font, text, length, maxWidth, height, flags, outChars, outWidth);
}
void GlyphMeasureWidths(void*, HGrFont font, const char16_t* text, uint32_t length, float maxWidth,
                        float height, uint32_t flags, uint32_t* outChars, float* outWidth,
                        float* widths, uint32_t capacity) {
    GrFontMeasureTextWidths(font, text, length, maxWidth, height, flags, outChars, outWidth, widths,
                            capacity);
}
HGrModel GlyphBuild(void*, HGrFont font, const char16_t* text, uint32_t length, float height,
                    const Coord3f& origin, uint32_t color, uint32_t flags) {
    // Bounds this wide leave the text unclipped in practice.
    const FntClip clip{-1e9f, -1e9f, 1e9f, 1e9f};
    return GrFontBuildModel(font, text, length, height, origin, clip, color, flags);
}

HGrModel GlyphRebuild(void*, HGrModel earlier, HGrFont font, const char16_t* text, uint32_t length,
                      float height, const Coord3f& origin, uint32_t color, uint32_t flags) {
    const FntClip clip{-1e9f, -1e9f, 1e9f, 1e9f};
    return GrFontRebuildModel(earlier, font, text, length, height, origin, clip, color, flags);
}

// Initialised by position, so the order must match the members of FrameFontEngine; the
// width-measuring and rebuild functions come after GlyphBuild, not beside their relatives.
const FrameFontEngine GLYPH_ENGINE{
    nullptr,      GlyphCreate,  GlyphCreateDefault, GlyphAddRange,      GlyphPixelHeight,
    GlyphRelease, GlyphMeasure, GlyphBuild,         GlyphMeasureWidths, GlyphRebuild};

struct FontState {
    std::vector<FontSet> sets;
    // Slots are found by font index alone and do not record the settings they were made under, so
    // a change that affects the choice has to empty the cache.
    std::vector<CacheEntry> cache;
    uint32_t fontSet = 0;
    int32_t interfaceStep = 0;
    int32_t textStep = 0;
    int32_t dpiStep = 0;
    // Only the pointer is kept, so a table given to FrameSetFontEngine must outlive its use here.
    const FrameFontEngine* engine = &GLYPH_ENGINE;
    uint32_t generation = 0;
};
FontState s_font;

// Null records mean that nothing usable is registered, and FrameFontGet then uses the default
// font.
struct Choice {
    const FontStep* records = nullptr;
    float factor = 1;
};

// An unknown or empty font set falls back to set 0, and a negative step counts as step 0. Steps
// past the last registered one reuse its records with a growing factor: with 3 steps registered,
// step 5 gives the records of step 2 and the factor 1 + 3 x FRAME_FONT_STEP_GROWTH.
Choice ChooseStep(uint32_t fontSet, int32_t step) {
    Choice choice;
    if (s_font.sets.empty())
        return choice;
    const FontSet* set = fontSet < s_font.sets.size() ? &s_font.sets[fontSet] : nullptr;
    if (!set || set->empty())
        set = &s_font.sets[0];
    if (set->empty())
        return choice;
    const uint32_t n = step < 0 ? 0 : uint32_t(step);
    const uint32_t last = uint32_t(set->size() - 1);
    if (n > last) {
        choice.records = &(*set)[last];
        choice.factor = 1 + FRAME_FONT_STEP_GROWTH * float(n - last);
    } else {
        choice.records = &(*set)[n];
    }
    if (choice.records->empty())
        choice.records = nullptr;
    return choice;
}

// Growing the cache can move it, so a reference or pointer from an earlier call is stale once a
// higher index is asked for.
CacheEntry& Entry(uint32_t index) {
    if (index >= s_font.cache.size())
        s_font.cache.resize(index + 1);
    return s_font.cache[index];
}

// The object is created at the record's own extents; factor scales only the height and offset
// reported for it.
CacheEntry MakeEntry(const FontData& data, float factor) {
    CacheEntry entry;
    const FrameFontEngine& e = *s_font.engine;
    if (data.fileCount) {
        entry.font = e.create(e.user, Coord2u{data.extents[0], data.extents[1]});
        for (uint32_t k = 0; k < data.fileCount; ++k) {
            // A null file name was stored as an empty string at registration; its range is skipped
            // with it.
            if (data.files[k].empty())
                continue;
            // Ranges hold 16-bit characters; the end is exclusive.
            const uint32_t first = std::min<uint32_t>(data.ranges[k].first, 0xFFFF);
            // The registered last character is included: 0x20 to 0x7E is passed as 0x20 and 0x7F.
            // Without the clamp, a last character of 0xFFFF would wrap to an end of 0 in 16 bits;
            // with it, 0xFFFF itself is left out.
            const uint32_t term = std::min<uint32_t>(data.ranges[k].second + 1, 0xFFFF);
            e.addRange(e.user, entry.font, uint16_t(first), uint16_t(term), data.files[k].c_str());
        }
        entry.height = e.pixelHeight(e.user, entry.font);
    } else {
        entry.font = e.createDefault(e.user);
        entry.height = data.extents[1];
    }
    entry.flags = data.flags;
    // The fraction is dropped: 14 pixels at a factor of 1.25 become 17, not 17.5.
    entry.height = uint32_t(float(entry.height) * factor);
    entry.verticalOffset = float(data.verticalOffset) * factor;
    return entry;
}

}  // namespace

void FrameSetFontEngine(const FrameFontEngine* engine) {
    // Must come before the switch, because the cached fonts have to be released by the engine that
    // created them. The registered records stay.
    FrameFontRelease();
    s_font.engine = engine ? engine : &GLYPH_ENGINE;
}

const FrameFontEngine* FrameFontGetEngine() {
    return s_font.engine;
}

// Adds one record; a slot may be filled only once. Growing the tables to reach it leaves empty
// slots below, which lookups step over. File names and ranges are copied, so the caller's arrays
// need not last.
void FrameFontRegister(const FrameFontRecord& record) {
    // A height of 0 marks an empty slot, so a record with that height would count as missing.
    ASSERT_TEXT(record.extents[1] != 0, "extents.y");
    ASSERT_TEXT(record.fontIndex <= FRAME_FONT_MAX_INDEX, "fontIndex <= FRAME_FONT_MAX_INDEX");
    ASSERT_TEXT(!record.fileCount || record.files, "!fileCount || filenames");
    ASSERT_TEXT(!record.fileCount || record.ranges, "!fileCount || charRange");
    if (record.fontSet >= s_font.sets.size())
        s_font.sets.resize(record.fontSet + 1);
    FontSet& set = s_font.sets[record.fontSet];
    if (record.sizeStep >= set.size())
        set.resize(record.sizeStep + 1);
    FontStep& step = set[record.sizeStep];
    if (record.fontIndex >= step.size())
        step.resize(record.fontIndex + 1);
    FontData& data = step[record.fontIndex];
    ASSERT_TEXT(data.fileCount == 0 && data.extents[1] == 0, "data->fileCount == 0");
    // A font looked up before may have fallen back to another record (or
    // the default font) for want of this one.
    if (!s_font.cache.empty())
        FrameFontRelease();
    data.flags = record.flags;
    data.extents[0] = record.extents[0];
    data.extents[1] = record.extents[1];
    data.fileCount = record.fileCount;
    data.verticalOffset = record.verticalOffset;
    for (uint32_t k = 0; k < record.fileCount; ++k) {
        data.files.emplace_back(record.files[k] ? record.files[k] : u"");
        data.ranges.emplace_back(record.ranges[k][0], record.ranges[k][1]);
    }
}

// Asks for the exact slot, without the fallbacks that FrameFontGet applies.
bool FrameFontIsRegistered(uint32_t fontSet, uint32_t sizeStep, uint32_t fontIndex) {
    if (fontSet >= s_font.sets.size() || sizeStep >= s_font.sets[fontSet].size() ||
        fontIndex >= s_font.sets[fontSet][sizeStep].size())
        return false;
    return s_font.sets[fontSet][sizeStep][fontIndex].extents[1] != 0;
}

// Back to no records and step 0 throughout; the engine table stays, and the generation still goes
// up.
void FrameFontReset() {
    FrameFontRelease();
    s_font.sets.clear();
    s_font.fontSet = 0;
    s_font.interfaceStep = s_font.textStep = s_font.dpiStep = 0;
}

FrameFontInfo FrameFontGet(uint32_t fontIndex) {
    // The cache is indexed directly: an index past any registered one picks
    // the last record anyway, so it never sizes the cache.
    fontIndex = std::min(fontIndex, FRAME_FONT_MAX_INDEX);
    CacheEntry* entry = &Entry(fontIndex);
    if (!entry->font) {
        // The three steps simply add up: interface 1, text 2 and dpi 1 choose step 4.
        const Choice choice =
            ChooseStep(s_font.fontSet, s_font.interfaceStep + s_font.textStep + s_font.dpiStep);
        if (!choice.records) {
            CacheEntry& first = Entry(0);
            if (!first.font) {
                first.font = s_font.engine->createDefault(s_font.engine->user);
                first.height = FRAME_FONT_DEFAULT_HEIGHT;
            }
            // Other indices copy entry 0, so one default font object serves them all.
            entry = &Entry(fontIndex);
            *entry = s_font.cache[0];
        } else {
            const FontStep& records = *choice.records;
            // The search goes down first: index 7 in a step of 4 slots starts at 3, and if 3 is
            // empty and 2 is registered, it ends at 2.
            uint32_t d = std::min<uint32_t>(fontIndex, uint32_t(records.size() - 1));
            while (d > 0 && records[d].extents[1] == 0)
                --d;
            // A step whose first indices have no record (tables that leave
            // them out) gives those indices the next higher one.
            while (records[d].extents[1] == 0 && d + 1 < records.size())
                ++d;
            ASSERT_TEXT(records[d].extents[1] != 0, "(*fontDataArray)[fontDataIndex].height != 0");
            CacheEntry& found = Entry(d);
            if (!found.font)
                found = MakeEntry(records[d], choice.factor);
            // Taken again because d can be above fontIndex: index 0 resolved to record 2 grows the
            // cache from 1 slot to 3 and may move it.
            entry = &Entry(fontIndex);
            if (d != fontIndex)
                *entry = s_font.cache[d];
        }
    }
    const float pixel = FrameGetPixelSize();
    FrameFontInfo info;
    info.font = entry->font;
    info.height = float(entry->height) * pixel;
    info.flags = entry->flags;
    // Rounds the offset to whole pixels: 3 at a pixel size of 0.8 is 3.75 pixels, so 4, giving
    // 3.2. A new entry has 0 in both snapped fields, which agrees with the result for a pixel size
    // of 0.
    if (entry->snappedFor != pixel) {
        entry->snappedFor = pixel;
        entry->snappedOffset = pixel > 0 ? std::round(entry->verticalOffset / pixel) * pixel : 0;
    }
    info.verticalOffset = entry->snappedOffset;
    return info;
}

// The text step is left out. Below 0 the scale falls by a tenth per step (-3 gives 0.7), although
// ChooseStep stays at step 0; at -10 it would reach 0, hence the assertion. Otherwise it compares
// the registered heights of index 0, not measured ones: 15 against a base of 12 gives 1.25.
float FrameFontGetScale() {
    const int32_t n = s_font.dpiStep + s_font.interfaceStep;
    ASSERT_TEXT(n > -10, "scale > -10");
    if (n < 0)
        return 1 + 0.1f * float(n);
    const Choice a = ChooseStep(0, 0);
    const Choice b = ChooseStep(s_font.fontSet, n);
    // With the same records on both sides only the growth factor differs; a base height of 0 could
    // not be divided by.
    if (!a.records || !b.records || a.records == b.records || (*a.records)[0].extents[1] == 0)
        return b.factor;
    const float heightB = std::floor(float((*b.records)[0].extents[1]) * b.factor);
    return heightB / float((*a.records)[0].extents[1]);
}

void FrameFontSetFontSet(uint32_t fontSet) {
    // Stored before the release, as in the other setters, because FrameFontRelease also calls
    // FrameSizeChangedAll, and a font looked up from then on must follow the new value.
    s_font.fontSet = fontSet;
    FrameFontRelease();
}

void FrameFontSetInterfaceSize(int32_t step) {
    s_font.interfaceStep = step;
    FrameFontRelease();
}

void FrameFontSetTextSize(int32_t step) {
    if (step == s_font.textStep)
        return;
    s_font.textStep = step;
    FrameFontRelease();
}

uint32_t FrameFontGetFontSet() {
    return s_font.fontSet;
}

int32_t FrameFontGetInterfaceSize() {
    return s_font.interfaceStep;
}

int32_t FrameFontGetTextSize() {
    return s_font.textStep;
}

void FrameFontSetDpiStep(int32_t step) {
    if (step == s_font.dpiStep)
        return;
    s_font.dpiStep = step;
    FrameFontRelease();
}

// Picks the step of set 0 whose index 0 height, relative to step 0, is nearest to scale. With
// heights 10, 12, 15 and 20 and scale 1.4 the ratios 1.2 and 1.5 are tried, and step 2 wins by
// 0.1. On a tie the lower step stays.
void FrameFontChooseDpiStep(float scale) {
    if (s_font.sets.empty() || s_font.sets[0].empty() || s_font.sets[0][0].empty() ||
        s_font.sets[0][0][0].extents[1] == 0) {
        s_font.dpiStep = 0;
        return;
    }
    const FontSet& set = s_font.sets[0];
    const float base = float(set[0][0].extents[1]);
    int32_t best = 0;
    float bestDiff = std::fabs(1 - scale);
    for (size_t i = 1; i < set.size(); ++i) {
        if (set[i].empty() || set[i][0].extents[1] == 0)
            continue;
        const float ratio = float(set[i][0].extents[1]) / base;
        if (std::fabs(ratio - scale) < bestDiff) {
            best = int32_t(i);
            bestDiff = std::fabs(ratio - scale);
        }
        // Relies on heights rising with the step: once a ratio exceeds scale, later ones are only
        // further away.
        if (scale < ratio)
            break;
    }
    FrameFontSetDpiStep(best);
}

int32_t FrameFontGetDpiStep() {
    return s_font.dpiStep;
}

// Empties the cache before FrameSizeChangedAll, so a font looked up during that call is built anew
// and kept. A FrameFontInfo obtained earlier is out of date afterwards.
void FrameFontRelease() {
    // An object cached under several indices is released once.
    std::vector<HGrFont> released;
    for (CacheEntry& entry : s_font.cache) {
        if (entry.font &&
            std::find(released.begin(), released.end(), entry.font) == released.end()) {
            released.push_back(entry.font);
            s_font.engine->release(s_font.engine->user, entry.font);
        }
    }
    s_font.cache.clear();
    // Goes up at each release, even of an empty cache, so a changed number tells that fonts must
    // be looked up again.
    ++s_font.generation;
    FrameSizeChangedAll();
}

uint32_t FrameFontGeneration() {
    return s_font.generation;
}

// Counts distinct objects, not slots: index 7 copied from index 2 adds nothing.
uint32_t FrameFontLiveCount() {
    std::vector<HGrFont> live;
    for (const CacheEntry& entry : s_font.cache) {
        if (entry.font && std::find(live.begin(), live.end(), entry.font) == live.end())
            live.push_back(entry.font);
    }
    return uint32_t(live.size());
}

// Looks without creating: null for an index that has not been looked up since the last release.
HGrFont FrameFontCached(uint32_t fontIndex) {
    return fontIndex < s_font.cache.size() ? s_font.cache[fontIndex].font : nullptr;
}
