/*
 * Keeps fonts as ranges of characters whose glyph records are loaded on first use, and turns text
 * into textured models. A build first walks the text, placing each glyph by its kerning profile,
 * then draws coverage band by band and converts it through a colour ramp into page pixels. The
 * pages go into sheets shared by all fonts, either over those of an earlier model or as new ones.
 * Layout and rendering pass their results through one scratch object, which lives as long as any
 * font, so LayOut must run before the rest of a build.
 */
#include "Engine/Gr/Fnt/GrFont.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/Fnt/FntGlyph.h"
#include "Engine/Gr/Fnt/FntRle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrSheet.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include "Engine/Gr/Fnt/FntBuiltIn.inc"

#include <algorithm>
#include <cmath>

namespace {

// Load acts only on the not loaded and unloaded states, so a failed range is not tried again. Only
// a loaded range can be unloaded; the built-in one has no file to come back from.
enum RangeState : uint32_t {
    RANGE_LOADED = 0,
    RANGE_FAILED = 1,
    RANGE_NOT_LOADED = 2,
    RANGE_BUILT_IN = 3,
    RANGE_UNLOADED = 4,
};

// Font files past this are not glyph ranges.
constexpr uint32_t MAX_RANGE_FILE_BYTES = 16u << 20;
// These three steer the warning in IGrFontFrame: the builds per frame that count as many, the
// score that triggers the warning, and the pause between frames that clears the score.
constexpr uint32_t FREQUENT_CALLS = 50;
constexpr uint32_t FREQUENT_SCORE = 800;
constexpr uint32_t FREQUENT_GAP_MS = 100;
constexpr uint32_t MODEL_SORT_GROUP = 6;
constexpr uint32_t PAGE_MATERIAL_FLAGS = 0x20003E0;

// Offset 0 belongs to the first glyph decoded, so it cannot serve as the mark.
constexpr uint32_t NOT_DECODED = 0xFFFFFFFF;

// The profile is a plain box from the time the records are walked until Metrics measures it.
struct Glyph {
    uint32_t offset;   // of the record in the range's data
    uint32_t decoded;  // of its pixels in the range's decoded pixels, or NOT_DECODED
    uint16_t width, height, top;
    FntProfile profile;
};

// Covers the codes from first up to, but not including, termChar. It may hold fewer glyphs than
// that when the walk stopped early, and FindIn answers null for the rest.
struct Range {
    uint32_t state;
    char16_t* name;
    uint16_t first;
    uint16_t termChar;
    uint32_t lastUse;
    const uint8_t* data;  // the owned copy, or the built-in bytes
    uint32_t bytes;
    TArray<uint8_t> owned;
    // Records in code order from `first`: glyph k is code first + k.
    TArray<Glyph> glyphs;
    // Pixels of the glyphs drawn so far, decoded once (text models are
    // rebuilt often; the records are read once more only to draw).
    TArray<uint8_t> decoded;
};

// Points into the range's glyph array, so an entry is good only until that range is walked again
// or unloaded. LayOut drops the entries of the last build before it walks a new text.
struct Placed {
    Range* range;
    Glyph* glyph;
    uint32_t x;
    bool underlined;  // follows a marker underscore
};

class CIGrFont;
// Every living font: the constructor enters it and the destructor takes it out, and
// GrFontFlushUnused goes through the list.
TArray<CIGrFont*> s_fonts;
uint32_t s_fontIds;
uint32_t s_buildCalls;
// Goes up with every frame of more than FREQUENT_CALLS builds and down by one with every other
// frame.
uint32_t s_streak;
uint32_t s_score;
// Also the clock for the ranges' lastUse, so their age is counted from frame to frame and not from
// the moment of use.
uint32_t s_lastFrameMs;

// The page pool: sheets shared by every font's pages.
uint32_t s_poolRefs;
// Searched from the front for each new page. Sheets are added when none has room and destroyed
// together when the last font goes.
TArray<CIGrRectangleSheet*> s_sheets;

// What a model build works in, kept from build to build while any font lives
// (text models are rebuilt often: after the first builds of a size, a build
// allocates only the model's own objects, a refill nothing).
struct Scratch {
    TArray<Placed> placed;
    FntBand band;
    TArray<void**> images;  // page images of a new model, with their dims
    TArray<Coord2u> imageDims;
    TArray<CIGrTexture*> textures;
    TArray<FntPageRect> rects;
    TArray<FntVertex> vertices;
    TArray<uint16_t> indices;
    TArray<uint32_t> pageEnds;
    TArray<HHandle> geosets;
    TArray<HGrMaterial> materials;
    TArray<CIGrRectangleSheet*> pageSheets;  // a refill's pages in place
    TArray<void**> pageBits;

    // The page images are the one thing kept here between builds that needs an explicit free;
    // BuildNew closes its geoset and material handles itself before it returns.
    ~Scratch() {
        for (void** image : images)
            GrImageFree(image);
    }
};
Scratch* s_scratch;

// Each font holds one reference. The first creates the scratch object, so code that uses s_scratch
// needs a living font.
void PoolAddRef() {
    if (!s_poolRefs++)
        s_scratch = new Scratch;
}

void PoolRelease() {
    ASSERT_TEXT(s_poolRefs, "the pool outlives its fonts");
    if (--s_poolRefs)
        return;
    for (CIGrRectangleSheet* sheet : s_sheets)
        IGrTextureSheetDestroy(sheet);
    s_sheets.Destroy();
    delete s_scratch;
    s_scratch = nullptr;
}

void DeviceDestroying(uint32_t) {
    IGrFontFrame();
}

// Runs for every font created, which does no harm to the hooks because the same functions go into
// the same slots each time.
void InstallHooks() {
    IGrTextureInstall();
    GrDeviceHooks& hooks = IGrDeviceHooks();
    hooks.frameSteps[0] = IGrFontFrame;
    hooks.frameSteps[7] = FntColorAge;
    hooks.deviceDestroying[GR_DESTROY_STEP_FONTS] = DeviceDestroying;
    hooks.lastDeviceGone = FntColorFlush;
}

// Picks the characters that get a measured kerning profile. All others, digits among them, keep a
// box as wide as their image, so they are set at a steady distance.
bool IsLetter(uint32_t code) {
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
           (code >= 0xC0 && code <= 0x17F);
}

// Levels, threshold, spacing and profiles all depend on the records loaded so far. They are worked
// out again on demand: WalkRecords sets m_dirty, and whoever needs the values calls Metrics first
// when it is set.
class CIGrFont final : public CHandleObject {
public:
    CIGrFont(uint32_t autoFlags, const Coord2u& cell) : m_cell(cell), m_auto(autoFlags) {
        ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
        ASSERT_TEXT(cell.y, "fonts have a pixel height");
        m_id = ++s_fontIds;
        m_ranges.SetChunkSize(4);
        // With no level to be found automatically, Metrics leaves all four alone and uses these:
        // the threshold becomes (255 + 0) / 2 = 127.
        if (!(autoFlags &
              (GR_FONT_AUTO_BLACK | GR_FONT_AUTO_LOW | GR_FONT_AUTO_WHITE | GR_FONT_AUTO_HIGH))) {
            m_black = 0;
            m_low = m_white = m_high = 255;
        }
        InstallHooks();
        PoolAddRef();
        s_fonts.Add(this);
    }

    Range* AddRange(uint16_t first, uint16_t termChar, const char16_t* name, uint32_t state) {
        auto* range = new Range{};
        range->state = state;
        range->name = name ? StrDup(name) : nullptr;
        range->first = first;
        range->termChar = termChar;
        range->lastUse = s_lastFrameMs;
        m_ranges.Add(range);
        // Forgets the recent ranges, so the next lookup searches the list from the front; where
        // ranges overlap, the one added first is then found first.
        m_recent[0] = m_recent[1] = nullptr;
        return range;
    }

    // Enters the records of a range's data from code `first` on: up to the
    // first broken one, and none past the range's end.
    void WalkRecords(Range* range) {
        TArray<uint32_t> offsets;
        uint32_t stop = 0;
        // The limit is the number of codes in the range, so no glyph can get a code of termChar or
        // beyond.
        FntWalkEnd end =
            FntRleWalk(range->data, range->bytes, range->termChar - range->first, &offsets, &stop);
        if (end == FNT_WALK_TOO_MANY)
            LogMsg(LOG_ERROR, "Font range 0x%x - 0x%x: %u bytes past its last character ignored",
                   range->first, range->termChar, range->bytes - stop);
        else if (end == FNT_WALK_BAD_RECORD)
            LogMsg(LOG_ERROR,
                   "Font range 0x%x - 0x%x: bad glyph record for 0x%x at byte %u; %u glyphs kept",
                   range->first, range->termChar, range->first + offsets.Count(), stop,
                   offsets.Count());
        range->glyphs.SetCount(offsets.Count());
        // The new glyphs all start as not decoded, so no offset into the old pixels is left.
        range->decoded.SetCount(0);
        for (uint32_t k = 0; k < offsets.Count(); ++k) {
            FntRle rle;
            // Reads only the header and first span again, for the sizes; the walk has already
            // decoded the record to its end.
            rle.Begin(range->data, range->bytes, offsets[k]);
            range->glyphs[k] = Glyph{offsets[k],
                                     NOT_DECODED,
                                     uint16_t(rle.Width()),
                                     uint16_t(rle.Height()),
                                     uint16_t(std::min<uint32_t>(rle.Top(), 0xFFFF)),
                                     FntProfileBox(rle.Width())};
        }
        // New records change the histogram and need profiles, so the next user of the metrics
        // computes them anew.
        m_dirty = true;
    }

    void Load(Range* range) {
        // Comes before the state test, so each lookup in a range that is already loaded keeps it
        // from being unloaded.
        range->lastUse = s_lastFrameMs;
        if (range->state != RANGE_NOT_LOADED && range->state != RANGE_UNLOADED)
            return;
        uint32_t error = 0;
        HFile file = range->name ? FileOpen(range->name, FILE_OPEN_READ, &error) : nullptr;
        const uint8_t* contents = nullptr;
        uint32_t size = 0;
        if (file)
            contents = FileLock(file, &size);
        // A missing name, a file that does not open or lock, and one that is too large all end
        // here, and the range stays failed.
        if (!contents || size > MAX_RANGE_FILE_BYTES) {
            LogMsg(LOG_ERROR, "Failed to load font range 0x%x - 0x%x", range->first,
                   range->termChar);
            range->state = RANGE_FAILED;
        } else {
            // The records are copied because the file is unlocked and closed below, while glyphs
            // are decoded from them much later.
            range->owned.SetCount(size);
            if (size)
                std::memcpy(range->owned.Ptr(), contents, size);
            range->data = range->owned.Ptr();
            range->bytes = size;
            range->state = RANGE_LOADED;
            WalkRecords(range);
        }
        if (contents)
            FileUnlock(file, contents);
        if (file)
            HandleClose(HandleFrom(file));
    }

    static Glyph* FindIn(Range* range, uint32_t code) {
        // A code below first wraps to a huge index, so the one comparison rejects codes on both
        // sides of the records.
        uint32_t k = code - range->first;
        return k < range->glyphs.Count() ? &range->glyphs[k] : nullptr;
    }

    Glyph* Lookup(uint32_t code, Range** outRange) {
        // A space has no glyph even when a range covers its code; Walk turns the null into a
        // blank.
        if (code == ' ')
            return nullptr;
        auto matches = [code](const Range* r) {
            return r && r->first <= code && code < r->termChar;
        };
        Range* found = nullptr;
        if (matches(m_recent[0])) {
            found = m_recent[0];
        } else if (matches(m_recent[1])) {
            // The two ranges used last are tried before the list, so a text that mixes two scripts
            // does not search it for every character. The swap keeps the latest in front.
            std::swap(m_recent[0], m_recent[1]);
            found = m_recent[0];
        } else {
            for (Range* r : m_ranges) {
                if (matches(r)) {
                    m_recent[1] = m_recent[0];
                    m_recent[0] = found = r;
                    break;
                }
            }
        }
        if (!found)
            return nullptr;
        // Loading may enter new records and set m_dirty, so the metrics follow at once and the
        // caller gets a glyph with its final profile.
        Load(found);
        if (m_dirty)
            Metrics();
        *outRange = found;
        return FindIn(found, code);
    }

    // Order matters: white is found first because it bounds the ranges searched for low and high,
    // then the threshold is set, and last the profiles are measured with it. Every loaded glyph is
    // measured again, since new records may have moved the threshold.
    void Metrics() {
        m_dirty = false;
        if (m_auto &
            (GR_FONT_AUTO_BLACK | GR_FONT_AUTO_LOW | GR_FONT_AUTO_WHITE | GR_FONT_AUTO_HIGH)) {
            uint32_t white = 255, low = 0, high = 0;
            if (m_auto & GR_FONT_AUTO_WHITE)
                white = 255;
            else
                white = m_white;
            if (!(m_auto & GR_FONT_AUTO_LOW))
                low = m_low;
            if (!(m_auto & GR_FONT_AUTO_HIGH))
                high = m_high;
            FntHist hist;
            for (Range* r : m_ranges)
                for (const Glyph& g : r->glyphs)
                    hist.AddRecord(r->data, r->bytes, g.offset);
            // White is the commonest level from the median upward, leaving out 0 and 255. With 10
            // pixels at 102, 30 at 198 and 5 at 247 the median and the mode are both 198; below it
            // the 90th percentile gives low 102, above it the 95th gives high 247, and the
            // threshold is 51.
            if (m_auto & GR_FONT_AUTO_WHITE)
                white = std::min(white, hist.Mode(hist.Percentile(1, 254, 50), 254));
            if (m_auto & GR_FONT_AUTO_BLACK)
                m_black = 0;
            if (m_auto & GR_FONT_AUTO_LOW)
                low = std::max(low, hist.Percentile(1, white > 1 ? white - 1 : white, 90));
            if (m_auto & GR_FONT_AUTO_HIGH)
                high = std::max(high, hist.Percentile(white < 255 ? white + 1 : white, 255, 95));
            m_white = uint8_t(white);
            m_low = uint8_t(low);
            m_high = uint8_t(high);
        }
        m_threshold = (uint32_t(m_low) + m_black) / 2;
        m_low = std::max(m_low, m_black);
        m_high = std::max(m_high, m_white);
        for (Range* r : m_ranges) {
            for (uint32_t k = 0; k < r->glyphs.Count(); ++k) {
                Glyph& g = r->glyphs[k];
                if (IsLetter(r->first + k)) {
                    g.profile =
                        FntProfileMeasure(r->data, r->bytes, g.offset, m_threshold, m_cell.y);
                } else {
                    g.profile = FntProfileBox(g.width);
                }
            }
        }
        // Both divisions round up: a cell 21 pixels high gets a spacing of 44 / 24 = 1 and a blank
        // of 24 / 4 = 6 pixels.
        if (m_auto & GR_FONT_AUTO_SPACING)
            m_spacing = (m_cell.y + 23) / 24;
        if (m_auto & GR_FONT_AUTO_SPACE)
            m_spaceWidth = (m_cell.y + 3) / 4;
    }

    // Measures the text: the pixel width of what fits in maxWidth, the
    // characters taken, (when placed is given) where each glyph goes and
    // (for the first capacity characters taken) the width at height of each
    // prefix, as a walk of that prefix alone gives it.
    uint32_t Walk(const char16_t* text, uint32_t length, uint32_t maxWidth, uint32_t flags,
                  uint32_t* outCount, TArray<Placed>* placed, float* prefixWidths = nullptr,
                  uint32_t capacity = 0, float height = 0) {
        // Needed here too, because the spacing is read before any lookup and a text of blanks
        // alone never reaches the Metrics call in Lookup.
        if (m_dirty)
            Metrics();
        FntPen pen;
        uint32_t width = 0, count = 0;
        // The start of the text counts as following a blank, so the first glyph is placed without
        // spacing before it.
        bool afterLetterOrBlank = true, afterMarker = false;
        for (uint32_t i = 0; i < length && text[i]; ++i) {
            uint32_t ch = text[i];
            // A marker underscore is counted as taken but adds no width. The second of two
            // underscores comes with afterMarker set and is laid out as an ordinary character.
            if ((flags & GR_FONT_MNEMONIC) && ch == '_' && !afterMarker) {
                afterMarker = true;
                if (count < capacity)
                    prefixWidths[count] = ScaledWidth(width, height);
                ++count;
                continue;
            }
            Range* range = nullptr;
            Glyph* glyph = Lookup(ch, &range);
            uint32_t spacing = m_spacing + (flags & GR_FONT_BOLD ? 1 : 0);
            uint32_t x = 0, w;
            if (glyph) {
                bool measured = glyph->profile.measured;
                // Only a letter after a box gets spacing in front, since Advance adds none after a
                // box unless the text is bold. A letter after a letter relies on the spacing the
                // earlier one left behind, and a box after a letter is forced against the
                // rightmost zone.
                if (measured && !afterLetterOrBlank) {
                    x = pen.Place(glyph->profile, spacing, false);
                    w = pen.Advance(glyph->profile, spacing);
                } else {
                    x = pen.Place(glyph->profile, 0, afterLetterOrBlank);
                    w = pen.Advance(glyph->profile,
                                    measured ? spacing : (flags & GR_FONT_BOLD ? 1 : 0));
                }
                afterLetterOrBlank = measured;
            } else {
                // Space returns the edge before the blank, so its width is added for the edge
                // after it. A character without a glyph takes the same path.
                w = pen.Space(m_spaceWidth) + m_spaceWidth;
                afterLetterOrBlank = true;
            }
            // Nothing of the character is recorded yet, so width and count still describe the text
            // before it. The walk ends here even if a narrower character follows.
            if (w > maxWidth)
                break;
            width = w;
            if (count < capacity)
                prefixWidths[count] = ScaledWidth(width, height);
            ++count;
            // Blanks are counted but not stored, as there is nothing to draw for them.
            if (placed && glyph)
                placed->Add(Placed{range, glyph, x, afterMarker});
            afterMarker = false;
        }
        if (outCount)
            *outCount = count;
        return width;
    }

    // A pixel width in output units at height.
    float ScaledWidth(uint32_t pixels, float height) const {
        // One cell height of pixels equals height units: 42 pixels in a 21-pixel cell at height 10
        // are 20 units.
        return float(pixels) * height / float(m_cell.y);
    }

    ~CIGrFont() override {
        FntColorFlush();
        for (Range* r : m_ranges) {
            MemFree(r->name);
            delete r;
        }
        for (uint32_t i = 0; i < s_fonts.Count(); ++i) {
            if (s_fonts[i] == this) {
                s_fonts.Delete(i);
                break;
            }
        }
        // Comes last, as the final font takes the sheets and the scratch object with it.
        PoolRelease();
    }

    uint32_t m_id = 0;
    // Starts set, so the metrics are computed once even for a font with no records yet.
    bool m_dirty = true;
    Range* m_recent[2] = {};
    Coord2u m_cell;
    uint32_t m_auto;
    uint8_t m_black = 0, m_low = 0, m_white = 0, m_high = 0;
    // m_threshold is the lowest coverage that counts as ink when a profile is measured.
    uint32_t m_spacing = 0, m_spaceWidth = 0, m_threshold = 0;
    TArray<Range*> m_ranges;
};

CIGrFont* FontOf(HGrFont font) {
    auto* ptr = static_cast<CIGrFont*>(HandleGetObject(HandleFrom(font), GR_FONT_TAG));
    ASSERT_TEXT(ptr, "fontPtr");
    return ptr;
}

HGrFont MakeHandle(CIGrFont* font) {
    return HandleAs<HGrFont>(HandleCreate(font, "HGrFont", GR_FONT_TAG));
}

// An explicit length is only an upper limit, since Walk also stops at a terminator inside it.
uint32_t TextLength(const char16_t* text, uint32_t length) {
    if (length != GR_FONT_TEXT_NUL)
        return length;
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// A glyph's pixels, decoded on first use.
const uint8_t* Decoded(Range* range, Glyph& g) {
    if (g.decoded == NOT_DECODED) {
        // Kept as an offset because a glyph decoded later can grow the array and move it. For the
        // same reason the pointer returned is for use right away, before the next glyph is
        // decoded.
        g.decoded = range->decoded.Count();
        uint8_t* pixels = range->decoded.AddCount(uint32_t(g.width) * g.height);
        FntRle rle;
        bool ok = rle.Begin(range->data, range->bytes, g.offset) && rle.Decode(pixels);
        ASSERT_TEXT(ok, "records are checked when their range loads");
    }
    return range->decoded.Ptr() + g.decoded;
}

// Renders band i of the placed glyphs (and the lines the flags ask for).
void RenderBand(FntBand& band, uint32_t i, const TArray<Placed>& placed, uint32_t flags,
                uint32_t pixelHeight) {
    band.Begin(i);
    FntRect clip{};
    band.BandClip(i, &clip);
    int64_t markX = -1, markW = 0;
    for (const Placed& p : placed) {
        Glyph& g = *p.glyph;
        int64_t x0 = p.x, x1 = x0 + g.width;
        // Noted before the clip test below, so the mark is known even when its glyph lies outside
        // the band. Only the first marked glyph counts.
        if (p.underlined && markX < 0) {
            markX = x0;
            markW = g.width;
        }
        // Glyphs wholly left or right of the band are skipped before Decoded is called, so clipped
        // text costs no decoding.
        if (x1 <= clip.left || x0 >= clip.right)
            continue;
        band.DrawPixels(Decoded(p.range, g), g.width, g.height, g.top, p.x);
    }
    uint32_t bottom = std::min<uint32_t>(uint32_t(clip.bottom), pixelHeight);
    // With no row in view, bottom - 1 would wrap.
    if (!bottom)
        return;
    uint32_t u = bottom - 1;
    if (flags & GR_FONT_UNDERLINE)
        band.FillRow(u, INT64_MIN / 2, INT64_MAX / 2);
    else if (markX >= 0)
        band.FillRow(u, markX, markX + markW);
    // The line runs through the middle of the visible rows: from top 0 to bottom 21 it is row 10.
    if ((flags & GR_FONT_STRIKE) && bottom > uint32_t(clip.top))
        band.FillRow(uint32_t(clip.top) + (bottom - uint32_t(clip.top)) / 2, INT64_MIN / 2,
                     INT64_MAX / 2);
}

// Packs a page into the first pool sheet with room (a new one when none
// has); its texture (one reference) and packed rectangle.
CIGrTexture* PlacePage(void** bits, const Coord2u& dims, uint32_t rect[4]) {
    // The first sheet with room wins, so space in older sheets is used again before the pool
    // grows.
    for (CIGrRectangleSheet* sheet : s_sheets)
        if (CIGrTexture* t =
                IGrTextureSheetAllocBits(sheet, dims, bits, GR_FORMAT_ARGB4444, dims, 1, rect))
            return t;
    // A new sheet is FONT_MAX_CY on each side, and the assertion below holds only while no page is
    // larger than that.
    CIGrRectangleSheet* sheet = IGrTextureSheetCreate({FONT_MAX_CY, FONT_MAX_CY},
                                                      GR_FORMAT_ARGB4444, GR_TEXTURE_NO_MIP_LEVELS);
    s_sheets.Add(sheet);
    CIGrTexture* t = IGrTextureSheetAllocBits(sheet, dims, bits, GR_FORMAT_ARGB4444, dims, 1, rect);
    ASSERT_TEXT(t, "a page fits an empty sheet");
    return t;
}

}  // namespace

// All bits set means that levels, spacing and blank width are all derived from the glyphs and the
// cell. Otherwise only the last two are, and the constructor's fixed levels stay.
HGrFont GrFontCreate(uint32_t autoLevels, const Coord2u& cellSize) {
    return MakeHandle(new CIGrFont(
        autoLevels ? 0xFFFFFFFF : GR_FONT_AUTO_SPACING | GR_FONT_AUTO_SPACE, cellSize));
}

HGrFont GrFontCreateBuiltIn() {
    auto* font = new CIGrFont(GR_FONT_AUTO_SPACING | GR_FONT_AUTO_SPACE, {18, 21});
    Range* range = font->AddRange(FNT_BUILTIN_FIRST, FNT_BUILTIN_TERM, nullptr, RANGE_BUILT_IN);
    // The data must be in place before the walk reads it; Load passes over this state and would
    // never fill it in.
    range->data = FNT_BUILTIN_DATA;
    range->bytes = sizeof(FNT_BUILTIN_DATA);
    font->WalkRecords(range);
    return MakeHandle(font);
}

void GrFontAddRange(HGrFont font, uint16_t first, uint16_t termChar, const char16_t* fileName) {
    ASSERT_TEXT(first < termChar, "first < termChar");
    // The file is not opened here but at the first lookup of a code in the range, so a bad name
    // shows up only then.
    FontOf(font)->AddRange(first, termChar, fileName, RANGE_NOT_LOADED);
}

Coord2u GrFontGetSize(HGrFont font) {
    return FontOf(font)->m_cell;
}

// May load the range's file, and answers false for a space.
bool GrFontHasGlyph(HGrFont font, uint32_t code) {
    Range* range = nullptr;
    return FontOf(font)->Lookup(code, &range) != nullptr;
}

void GrFontGetMetrics(HGrFont font, uint8_t levels[4], uint32_t* spacing, uint32_t* spaceWidth) {
    CIGrFont* f = FontOf(font);
    // Covers only the ranges loaded so far, so the values can change once text brings in another
    // one.
    if (f->m_dirty)
        f->Metrics();
    levels[0] = f->m_black;
    levels[1] = f->m_low;
    levels[2] = f->m_white;
    levels[3] = f->m_high;
    *spacing = f->m_spacing;
    *spaceWidth = f->m_spaceWidth;
}

namespace {
// A width in units of the given height as whole pixels of the font's cell.
uint32_t PixelLimit(const CIGrFont* f, float maxWidth, float height) {
    // Rounds to the nearest pixel: width 20 at height 10 with a 21-pixel cell gives floor(425 /
    // 10) = 42, which ScaledWidth turns back into 20. The next line clamps first, because
    // converting a double outside the range of uint32_t is undefined.
    double limit = std::floor((double(f->m_cell.y) * maxWidth + height / 2) / height);
    return limit >= 4294967296.0 ? 0xFFFFFFFF : limit > 0 ? uint32_t(limit) : 0;
}
}  // namespace

void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t length, float maxWidth,
                       float height, uint32_t flags, uint32_t* outChars, float* outWidth) {
    CIGrFont* f = FontOf(font);
    ASSERT_TEXT(text, "text");
    ASSERT_TEXT(height > 0, "height > 0");
    ASSERT_TEXT(outChars || outWidth, "chars || width");
    uint32_t maxPixels = PixelLimit(f, maxWidth, height);
    uint32_t width = f->Walk(text, TextLength(text, length), maxPixels, flags, outChars, nullptr);
    if (outWidth)
        *outWidth = f->ScaledWidth(width, height);
}

void GrFontMeasureTextWidths(HGrFont font, const char16_t* text, uint32_t length, float maxWidth,
                             float height, uint32_t flags, uint32_t* outChars, float* outWidth,
                             float* widths, uint32_t capacity) {
    CIGrFont* f = FontOf(font);
    ASSERT_TEXT(text, "text");
    ASSERT_TEXT(height > 0, "height > 0");
    ASSERT_TEXT(outChars && outWidth, "chars && width");
    ASSERT_TEXT(widths || !capacity, "widths");
    uint32_t maxPixels = PixelLimit(f, maxWidth, height);
    // Characters past capacity are still measured and counted, but get no entry in widths.
    uint32_t width = f->Walk(text, TextLength(text, length), maxPixels, flags, outChars, nullptr,
                             widths, capacity, height);
    *outWidth = f->ScaledWidth(width, height);
}

namespace {

// Lays the text out into the scratch band (its glyphs placed); the page count.
uint32_t LayOut(CIGrFont* f, const char16_t* text, uint32_t length, float height,
                const Coord3f& origin, const FntClip& clip, uint32_t flags) {
    Scratch& s = *s_scratch;
    s.placed.Trim(0);
    // The limit is the largest uint32_t, which no width can exceed, so the whole text is placed
    // and clipping is left to the band.
    uint32_t width =
        f->Walk(text, TextLength(text, length), 0xFFFFFFFF, flags & 0xFF, nullptr, &s.placed);
    s.band.Setup(height, origin, clip, {width, f->m_cell.y});
    return s.band.PageCount();
}

// Renders the laid-out bands through the ramp: page p's pixels go to
// pageBits(p) from pageOrigin(p), in rows pageWidth(p) pixels apart.
template <typename Target>
void RenderPages(CIGrFont* f, const FntColor* ramp, uint32_t flags, Target target) {
    Scratch& s = *s_scratch;
    FntBand& band = s.band;
    FntRect c;
    // BandClip answers false past the last band, which ends the loop. Each band is converted into
    // its page before the next one is rendered into the same buffer.
    for (uint32_t i = 0; band.BandClip(i, &c); ++i) {
        RenderBand(band, i, s.placed, flags & 0xFFFF, f->m_cell.y);
        uint8_t* bits = band.Bits();
        uint32_t page = band.PageOf(i);
        Coord2u pos = band.PagePos(i);
        // The target says where a page begins: a corner of its own image for a new model, a place
        // inside a shared sheet for a refill.
        Coord2u origin = target.Origin(page);
        FontConvert(target.Bits(page), {origin.x + pos.x, origin.y + pos.y}, target.Width(page),
                    &bits, band.BandDimsOf(i), 1, flags & 0xFFFF, ramp->ramp, 2);
    }
}

// Refill writes rows at the width of the pool's sheets, so a rectangle in any other sheet must be
// turned down.
bool IsPoolSheet(const CIGrRectangleSheet* sheet) {
    for (const CIGrRectangleSheet* pool : s_sheets)
        if (pool == sheet)
            return true;
    return false;
}

// Draws the laid-out text into a model built earlier, in place: true when
// the model has one part per page, each a pool rectangle at least the page's
// size that can be written now, with at least as many vertices as the page's
// quads; otherwise the model is left as it was. A page takes the top left of
// its rectangle (the quads' texture coordinates stay half a texel inside
// it, so the rest is never sampled); quads the page no longer needs are
// folded to a point and draw nothing.
bool Refill(CIGrFont* f, HGrModel model, float height, const Coord3f& origin, const FntClip& clip,
            const FntColor* ramp, uint32_t flags) {
    Scratch& s = *s_scratch;
    const FntBand& band = s.band;
    CIGrModel* object = IGrModelFromHandle(model);
    uint32_t pages = band.PageCount();
    // All tests, here and down to the vertex counts, come before the first pixel is written; that
    // is what lets a refusal leave the model unchanged.
    if (object->m_renderRefCount || object->m_submodel.Count() != pages)
        return false;
    s.rects.SetCount(pages);
    s.pageSheets.SetCount(pages);
    s.pageBits.SetCount(pages);
    for (uint32_t p = 0; p < pages; ++p) {
        const GrSubmodel& sub = object->m_submodel[p];
        if (!sub.geoset || !sub.material || sub.geoset->m_data->m_vertexSize != sizeof(FntVertex))
            return false;
        CIGrTexture* texture = IGrMaterialGetTexture(sub.material, 0);
        uint32_t* rect = s.rects[p].rect;
        CIGrRectangleSheet* sheet = texture ? IGrTextureSheetOf(texture, rect) : nullptr;
        Coord2u dims = band.PageDims(p);
        if (!sheet || rect[2] - rect[0] < dims.x || rect[3] - rect[1] < dims.y ||
            !IsPoolSheet(sheet))
            return false;
        // Cut down to the page's own size, so that the quads built from it show only the part
        // drawn now and not the rest of an older, larger page.
        rect[2] = rect[0] + dims.x;
        rect[3] = rect[1] + dims.y;
        s.pageSheets[p] = sheet;
        s.pageBits[p] = IGrTextureSheetPageBits(sheet, texture);
        if (!s.pageBits[p])
            return false;
    }
    FntBuildQuads(band, height, f->m_cell.y, origin, clip, s.rects.Ptr(), &s.vertices, &s.indices,
                  &s.pageEnds);
    // pageEnds holds one entry more than there are pages: page p owns the vertices from entry p up
    // to entry p + 1.
    for (uint32_t p = 0; p < pages; ++p)
        if (s.pageEnds[p + 1] - s.pageEnds[p] > object->m_submodel[p].geoset->m_data->m_vertexCount)
            return false;

    struct InPlace {
        void** Bits(uint32_t page) const {
            return s_scratch->pageBits[page];
        }
        Coord2u Origin(uint32_t page) const {
            const uint32_t* rect = s_scratch->rects[page].rect;
            return {rect[0], rect[1]};
        }
        uint32_t Width(uint32_t) const {
            return FONT_MAX_CY;  // the pool's sheets
        }
    };
    RenderPages(f, ramp, flags, InPlace{});
    for (uint32_t p = pages; p-- > 0;) {
        // Reported after RenderPages has filled the page, and only for the rectangle that changed.
        IGrTextureSheetWritten(s.pageSheets[p], s.rects[p].rect);
        const uint32_t first = s.pageEnds[p], count = s.pageEnds[p + 1] - first;
        const uint32_t kept = object->m_submodel[p].geoset->m_data->m_vertexCount;
        if (count < kept) {
            // Pages are set last to first, so a page's padding may run
            // over the next page's vertices, which are set already.
            FntVertex point = s.vertices[first + count - 1];
            // Only ever grows the array; shrinking it would cut off vertices of pages not yet set.
            s.vertices.SetCount(std::max(s.vertices.Count(), first + kept));
            for (uint32_t v = first + count; v < first + kept; ++v)
                s.vertices[v] = point;
        }
        // Sets the full old count, so the indices the geoset got when it was built still fit.
        GrModelSetVertices(model, p, kept, s.vertices.Ptr() + first);
    }
    return true;
}

// A new model of the laid-out text.
HGrModel BuildNew(CIGrFont* f, float height, const Coord3f& origin, const FntClip& clip,
                  const FntColor* ramp, uint32_t flags) {
    Scratch& s = *s_scratch;
    const FntBand& band = s.band;
    uint32_t pages = band.PageCount();
    // Page images are kept by size for the next build.
    for (uint32_t p = s.images.Count(); p < pages; ++p) {
        s.images.Add(nullptr);
        s.imageDims.Add({0, 0});
    }
    for (uint32_t p = 0; p < pages; ++p) {
        Coord2u dims = band.PageDims(p);
        // An image of the same size is drawn over, so rebuilding text of a steady size allocates
        // none.
        if (s.images[p] && s.imageDims[p].x == dims.x && s.imageDims[p].y == dims.y)
            continue;
        if (s.images[p])
            GrImageFree(s.images[p]);
        s.images[p] = ImgMemAlloc(GR_FORMAT_ARGB4444, dims, 1, nullptr);
        s.imageDims[p] = dims;
    }
    struct Images {
        void** Bits(uint32_t page) const {
            return s_scratch->images[page];
        }
        Coord2u Origin(uint32_t) const {
            return {0, 0};
        }
        uint32_t Width(uint32_t page) const {
            return s_scratch->band.PageDims(page).x;
        }
    };
    // The pixels must be complete before PlacePage hands them to a sheet, and the quads can only
    // be built afterwards, from the rectangles it returns.
    RenderPages(f, ramp, flags, Images{});

    s.textures.SetCount(pages);
    s.rects.SetCount(pages);
    for (uint32_t p = 0; p < pages; ++p)
        s.textures[p] = PlacePage(s.images[p], band.PageDims(p), s.rects[p].rect);
    FntBuildQuads(band, height, f->m_cell.y, origin, clip, s.rects.Ptr(), &s.vertices, &s.indices,
                  &s.pageEnds);

    s.geosets.SetCount(pages);
    s.materials.SetCount(pages);
    const uint32_t op = GR_TEXOP_BLEND_ALPHA;
    for (uint32_t p = 0; p < pages; ++p) {
        HHandle texture = IGrTextureMakeHandle(s.textures[p], "HGrTexture");
        s.textures[p]->Release();  // the handle holds it now
        HGrTexture pageTexture = HandleAs<HGrTexture>(texture);
        s.materials[p] = GrMaterialCreate(1, &pageTexture, &op, nullptr, nullptr, nullptr,
                                          PAGE_MATERIAL_FLAGS, GR_SORT_TRANSLUCENT);
        // Closed only once the material has been created with it.
        HandleClose(texture);
        // A quad has 4 vertices and 6 indices, so a page whose vertices begin at 8 has its indices
        // from 8 / 4 * 6 = 12.
        uint32_t first = s.pageEnds[p], count = s.pageEnds[p + 1] - first;
        s.geosets[p] = HandleFrom(GrGeosetCreate(count, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1),
                                                 s.vertices.Ptr() + first, count / 4 * 6,
                                                 s.indices.Ptr() + first / 4 * 6, 0));
    }
    HGrModel model = GrModelCreate(pages, s.geosets.Ptr(), s.materials.Ptr(), nullptr, nullptr);
    GrModelSetSortGroup(model, MODEL_SORT_GROUP);
    CIGrModel* object = IGrModelFromHandle(model);
    if (object->m_combiner.combined.Count())
        GrMatrixSetIdentity(&object->m_combiner.combined[0]);
    // These handles were needed only to create the model, so they are closed here and the scratch
    // arrays keep nothing for the next build to release.
    for (uint32_t p = 0; p < pages; ++p) {
        HandleClose(s.geosets[p]);
        HandleClose(HandleFrom(s.materials[p]));
    }
    return model;
}

}  // namespace

HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, uint32_t length, float height,
                          const Coord3f& origin, const FntClip& clip, uint32_t color,
                          uint32_t flags) {
    return GrFontRebuildModel(nullptr, font, text, length, height, origin, clip, color, flags);
}

// Returns earlier itself when it could be refilled, else a new model, or null when no page is in
// view. In the last two cases earlier is neither changed nor closed, so it remains the caller's to
// close.
HGrModel GrFontRebuildModel(HGrModel earlier, HGrFont font, const char16_t* text, uint32_t length,
                            float height, const Coord3f& origin, const FntClip& clip,
                            uint32_t color, uint32_t flags) {
    CIGrFont* f = FontOf(font);
    ASSERT_TEXT(text, "text");
    ASSERT_TEXT(height > 0, "height > 0");
    ++s_buildCalls;
    uint32_t pages = LayOut(f, text, length, height, origin, clip, flags);
    // Must follow LayOut: walking the text can load a range and change the four levels that are
    // part of the ramp's key.
    const FntColor* ramp =
        FntColorGet(GR_FORMAT_ARGB4444, color, f->m_black, f->m_low, f->m_white, f->m_high);
    if (!pages)
        return nullptr;
    if (earlier && Refill(f, earlier, height, origin, clip, ramp, flags))
        return earlier;
    return BuildNew(f, height, origin, clip, ramp, flags);
}

// The Range object stays, so pointers to it in m_recent remain good, and the next lookup loads the
// file again. The metrics are not marked for recomputing until then.
void GrFontFlushUnused() {
    for (CIGrFont* f : s_fonts) {
        for (Range* r : f->m_ranges) {
            // The unsigned difference stays right when the millisecond clock wraps.
            if (r->state == RANGE_LOADED && s_lastFrameMs - r->lastUse > GR_FONT_UNLOAD_MS) {
                r->owned.Destroy();
                r->glyphs.Destroy();
                r->decoded.Destroy();
                r->data = nullptr;
                r->bytes = 0;
                r->state = RANGE_UNLOADED;
            }
        }
    }
}

// Keeps a score of recent builds that loses one per frame and is cleared by a long pause. At a
// steady 60 builds a frame the first frame adds nothing and each later one a net 59, so the
// fifteenth frame reaches 827 and warns.
void IGrFontFrame() {
    if (s_poolRefs)
        IGrPerfAdd(GR_COUNTER_FONT, s_sheets.Count());
    uint32_t calls = s_buildCalls;
    if (calls > FREQUENT_CALLS) {
        // The first busy frame after a calm spell is forgiven, so a single burst, such as a screen
        // being set up, adds nothing to the score.
        if (s_streak++ == 0)
            calls = 0;
    } else if (s_streak) {
        --s_streak;
    }
    s_score += calls;
    s_buildCalls = 0;
    uint32_t now = TimeGetMs();
    if (s_score >= FREQUENT_SCORE) {
        IGrTexturePerfNote("GrFontBuildModel(): Extremely frequent calls. %u pages allocated.",
                           s_sheets.Count());
        s_score = 0;
    } else if (now - s_lastFrameMs > FREQUENT_GAP_MS) {
        s_score = 0;
    } else if (s_score) {
        --s_score;
    }
    s_lastFrameMs = now;
}

uint32_t GrFontPageCount() {
    return s_sheets.Count();
}
