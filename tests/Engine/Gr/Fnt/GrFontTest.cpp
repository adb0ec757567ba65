// Fonts through the recording back end: measuring, metrics, font files
// (good, broken and missing), unloading, the frame step's frequency check
// and a text model's pages and draws.
#include "Engine/Gr/Fnt/GrFont.h"

#include "Base/Os/Io.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/Fnt/FntRle.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrSheet.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/TestUtil/AllocCount.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr FntClip FONT_NO_CLIP = {-1e6f, -1e6f, 1e6f, 1e6f};

// Records of full-ink boxes `width` wide and 4 high, 2 rows down the cell.
std::vector<uint8_t> Boxes(uint32_t count, uint32_t width) {
    std::vector<uint8_t> pixels(width * 4, 255);
    TArray<uint8_t> out;
    for (uint32_t i = 0; i < count; ++i)
        FntRleEncode(pixels.data(), width, 4, 2, &out);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> NibbleBytes(std::initializer_list<uint32_t> nibbles) {
    TArray<uint8_t> out;
    FntNibbleWriter w(&out);
    for (uint32_t n : nibbles)
        w.Nibble(n);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

std::vector<std::string> s_notes;
void TakeNote(const char* text) {
    s_notes.emplace_back(text);
}

class GrFontTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        IGrFontFrame();
    }
    void TearDown() override {
        for (HHandle handle : m_handles)
            HandleClose(handle);
        GrTextureSetPerfNoteHook(nullptr);
        CGrRecordedDeviceTest::TearDown();
        IGrDeviceHooks() = GrDeviceHooks{};
        IoShutdown();
    }
    template <class H>
    H Keep(H handle) {
        m_handles.push_back(HandleFrom(handle));
        return handle;
    }
    // A font of 8-pixel cells: boxes 3 wide for '(' to '=' and letters 4
    // wide for 'a' to 'e' (each its own file).
    HGrFont BoxAndLetterFont() {
        HGrFont font = Keep(GrFontCreate(0, {8, 8}));
        GrFontAddRange(font, 40, 62, m_dir.Put("boxes", Boxes(22, 3)).c_str());
        GrFontAddRange(font, 'a', 'f', m_dir.Put("letters", Boxes(5, 4)).c_str());
        return font;
    }
    static uint32_t Width(HGrFont font, const char16_t* text, uint32_t flags = 0) {
        float width = 0;
        GrFontMeasureText(font, text, GR_FONT_TEXT_NUL, 1e6f, float(GrFontGetSize(font).y), flags,
                          nullptr, &width);
        return uint32_t(width);
    }

    CTestClock m_clock{1000};
    CTextureDir m_dir;
    std::vector<HHandle> m_handles;
};

TEST_F(GrFontTest, MeasuresWithKerningBlanksAndMarkers) {
    HGrFont font = BoxAndLetterFont();
    struct Case {
        const char16_t* text;
        uint32_t flags;
        float maxWidth, height;
        uint32_t chars;
        float width;
    } cases[] = {
        {u"((", 0, 1e6f, 8, 2, 6},  // boxes abut
        {u"((", GR_FONT_BOLD, 1e6f, 8, 2, 8},
        {u"aa", 0, 1e6f, 8, 2, 10},                   // letters keep the spacing (1)
        {u"aa", 0, 1e6f, 16, 2, 20},                  // twice the pixel height
        {u"a a", 0, 1e6f, 8, 3, 12},                  // a blank of 2
        {u"(z", 0, 1e6f, 8, 2, 5},                    // no glyph: a blank
        {u"aaa", 0, 9, 8, 1, 5},                      // stops at the last that fits
        {u"a_a", GR_FONT_MNEMONIC, 1e6f, 8, 3, 10},   // the marker is counted, not measured
        {u"a__a", GR_FONT_MNEMONIC, 1e6f, 8, 4, 12},  // the second underscore is a character
        {u"a_a", 0, 1e6f, 8, 3, 12},
    };
    for (const Case& c : cases) {
        uint32_t chars = 0;
        float width = 0;
        GrFontMeasureText(font, c.text, GR_FONT_TEXT_NUL, c.maxWidth, c.height, c.flags, &chars,
                          &width);
        std::u16string text(c.text);
        EXPECT_EQ(chars, c.chars) << std::string(text.begin(), text.end()) << " flags " << c.flags;
        EXPECT_EQ(width, c.width) << std::string(text.begin(), text.end()) << " flags " << c.flags;
    }
    // A length stops before the terminator.
    uint32_t chars = 0;
    GrFontMeasureText(font, u"aaaa", 2, 1e6f, 8, 0, &chars, nullptr);
    EXPECT_EQ(chars, 2u);
}

// The widths kept per prefix are exactly what measuring that prefix gives,
// glyphs that abut or keep their spacing, blanks and markers included.
TEST_F(GrFontTest, PrefixWidthsAreWhatMeasuringEachPrefixGives) {
    const HGrFont fonts[] = {BoxAndLetterFont(), Keep(GrFontCreateBuiltIn())};
    const char16_t* const texts[] = {u"a((a a_(z(=aab", u"Hi_x! Verdant__hold, 1[2]", u"", u"_"};
    for (HGrFont font : fonts) {
        for (const char16_t* text : texts) {
            for (uint32_t flags : {0u, uint32_t(GR_FONT_BOLD), uint32_t(GR_FONT_MNEMONIC)}) {
                for (float maxWidth : {1e6f, 23.0f}) {
                    for (uint32_t capacity : {0u, 3u, 64u}) {
                        const float height = 13.5f;
                        std::vector<float> widths(capacity + 1, -1);
                        uint32_t chars = 0, wholeChars = 0;
                        float width = 0, wholeWidth = 0;
                        GrFontMeasureTextWidths(font, text, GR_FONT_TEXT_NUL, maxWidth, height,
                                                flags, &chars, &width, widths.data(), capacity);
                        GrFontMeasureText(font, text, GR_FONT_TEXT_NUL, maxWidth, height, flags,
                                          &wholeChars, &wholeWidth);
                        const std::u16string t(text);
                        const std::string name = std::string(t.begin(), t.end()) + " flags " +
                                                 std::to_string(flags) + " max " +
                                                 std::to_string(maxWidth);
                        EXPECT_EQ(chars, wholeChars) << name;
                        EXPECT_EQ(width, wholeWidth) << name;
                        for (uint32_t i = 0; i < std::min(chars, capacity); ++i) {
                            float prefix = -1;
                            GrFontMeasureText(font, text, i + 1, 1e30f, height, flags, nullptr,
                                              &prefix);
                            EXPECT_EQ(widths[i], prefix) << name << " prefix " << i + 1;
                        }
                        EXPECT_EQ(widths[capacity], -1) << name;
                    }
                }
            }
        }
    }
}

TEST_F(GrFontTest, LevelsComeFromTheGlyphsWhenAsked) {
    // 8 pixels of 206, 4 of 102 and 4 of 255 per glyph.
    std::vector<uint8_t> pixels = {206, 206, 206, 206, 206, 206, 206, 206,
                                   102, 102, 102, 102, 255, 255, 255, 255};
    TArray<uint8_t> record;
    FntRleEncode(pixels.data(), 4, 4, 0, &record);
    std::vector<uint8_t> bytes(record.Ptr(), record.Ptr() + record.Count());
    HGrFont automatic = Keep(GrFontCreate(1, {8, 8}));
    GrFontAddRange(automatic, 'a', 'b', m_dir.Put("grey", bytes).c_str());
    Width(automatic, u"a");
    HGrFont fixed = Keep(GrFontCreate(0, {8, 8}));
    struct Case {
        HGrFont font;
        std::vector<uint8_t> levels;
    } cases[] = {{automatic, {0, 102, 206, 255}}, {fixed, {0, 255, 255, 255}}};
    for (const Case& c : cases) {
        uint8_t levels[4];
        uint32_t spacing, space;
        GrFontGetMetrics(c.font, levels, &spacing, &space);
        EXPECT_EQ(std::vector<uint8_t>(levels, levels + 4), c.levels);
        EXPECT_EQ(spacing, 1u);
        EXPECT_EQ(space, 2u);
    }
}

// Font files are outside data: each case is a file for the range '(' to
// '=' (22 codes) of 3-wide boxes.
TEST_F(GrFontTest, BrokenFontFilesKeepTheGlyphsBeforeTheFault) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t kept;
        const char16_t* logged;  // the start of the one line logged, or null
    } cases[] = {
        {"three records", Boxes(3, 3), 3, nullptr},
        {"empty", {}, 0, nullptr},
        {"a record too many", Boxes(23, 3), 22,
         u"Font range 0x28 - 0x3e: 3 bytes past its last character ignored"},
        {"last record cut short", Join(Boxes(2, 3), {Boxes(1, 3)[0]}), 2,
         u"Font range 0x28 - 0x3e: bad glyph record for 0x2a at byte"},
        {"glyph wider than 256", Join(NibbleBytes({0, 8, 15, 15, 1, 0, 0, 0}), Boxes(2, 3)), 0,
         u"Font range 0x28 - 0x3e: bad glyph record for 0x28 at byte 0"},
        {"unknown run type", Join(Boxes(1, 3), NibbleBytes({0, 2, 3, 7, 0, 0})), 1,
         u"Font range 0x28 - 0x3e: bad glyph record for 0x29"},
        {"garbage", std::vector<uint8_t>(64, 0xFF), 0, u"Font range 0x28 - 0x3e: bad glyph record"},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        HGrFont font = Keep(GrFontCreate(0, {8, 8}));
        GrFontAddRange(font, 40, 62, m_dir.Put(c.what, c.bytes).c_str());
        for (uint32_t code = 40; code < 62; ++code)
            EXPECT_EQ(GrFontHasGlyph(font, code), code < 40 + c.kept)
                << c.what << ", code " << code;
        if (c.kept) {
            EXPECT_EQ(Width(font, u"("), 3u) << c.what;
        }
        auto lines = log.DrainText();
        if (!c.logged) {
            EXPECT_TRUE(lines.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(lines[0].rfind(c.logged, 0), 0u)
            << c.what << ": " << std::string(lines[0].begin(), lines[0].end());
    }
}

TEST_F(GrFontTest, MissingFileIsLoggedOnceAndItsCharactersAreBlanks) {
    CLogCapture log;
    HGrFont font = Keep(GrFontCreate(0, {8, 8}));
    GrFontAddRange(font, 40, 62, m_dir.Path("absent").c_str());
    EXPECT_EQ(Width(font, u"("), 2u);
    EXPECT_EQ(Width(font, u")"), 2u);
    EXPECT_EQ(log.DrainText(),
              std::vector<std::u16string>{u"Failed to load font range 0x28 - 0x3e"});
}

TEST_F(GrFontTest, UnusedRangesUnloadAndLoadAgain) {
    HGrFont font = Keep(GrFontCreate(0, {8, 8}));
    std::u16string path = m_dir.Put("boxes", Boxes(22, 3));
    GrFontAddRange(font, 40, 62, path.c_str());
    EXPECT_EQ(Width(font, u"("), 3u);
    m_clock.Advance(GR_FONT_UNLOAD_MS);  // not more than the limit yet
    IGrFontFrame();
    GrFontFlushUnused();
    EXPECT_EQ(Width(font, u"("), 3u);  // still held: used again now
    m_clock.Advance(GR_FONT_UNLOAD_MS + 1);
    IGrFontFrame();
    GrFontFlushUnused();
    // Gone from memory: the next use reads the file again, which now holds
    // wider boxes.
    m_dir.Put("boxes", Boxes(22, 5));
    EXPECT_EQ(Width(font, u"("), 5u);
}

TEST_F(GrFontTest, FrequentModelBuildsRaiseOnePerformanceNote) {
    GrTextureSetPerfNoteHook(TakeNote);
    s_notes.clear();
    HGrFont font = Keep(GrFontCreate(0, {8, 8}));
    // The step's counts are the process's: quiet frames far apart clear
    // what an earlier run of this test left (a streak of at most 40 frames).
    for (int i = 0; i < 64; ++i) {
        m_clock.Advance(200);
        IGrFontFrame();
    }
    // 51 builds a frame: the first such frame counts none, then each adds
    // 51 and loses 1: 50 x 15 + 51 reaches 800 on the 17th frame.
    uint32_t frames = 0;
    while (s_notes.empty() && frames < 40) {
        for (int i = 0; i < 51; ++i)
            EXPECT_EQ(GrFontBuildModel(font, u"", 0, 8, {0, 0, 0}, FONT_NO_CLIP, 0xFFFFFFFF, 0),
                      nullptr);
        m_clock.Advance(1);
        IGrFontFrame();
        ++frames;
    }
    EXPECT_EQ(frames, 17u);
    EXPECT_EQ(s_notes, std::vector<std::string>{
                           "GrFontBuildModel(): Extremely frequent calls. 0 pages allocated."});
}

TEST_F(GrFontTest, BuiltInFontHasEveryPrintableCharacter) {
    CLogCapture log;
    HGrFont font = Keep(GrFontCreateBuiltIn());
    EXPECT_EQ(GrFontGetSize(font).x, 18u);
    EXPECT_EQ(GrFontGetSize(font).y, 21u);
    for (uint32_t code = 33; code < 127; ++code)
        EXPECT_TRUE(GrFontHasGlyph(font, code)) << char(code);
    EXPECT_FALSE(GrFontHasGlyph(font, ' '));
    EXPECT_FALSE(GrFontHasGlyph(font, 127));
    EXPECT_EQ(Width(font, u"\u00e9"), 6u);  // no glyph: a blank of (21 + 3) / 4
    EXPECT_TRUE(log.DrainText().empty());
}

// The model of a short text on the built-in font: its pages, the quads'
// draws, and the page's alpha as one hex digit per texel.
TEST_F(GrFontTest, TextModelGolden) {
    HGrFont font = Keep(GrFontCreateBuiltIn());
    HGrModel model = Keep(GrFontBuildModel(font, u"Hi_x!", GR_FONT_TEXT_NUL, 21, {-20, -10, 100},
                                           FONT_NO_CLIP, 0xFFFFFFFF, GR_FONT_MNEMONIC));
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 1000, 1.0f, GR_PERSPECTIVE_DIAGONAL);
    GrModelSetFrustum(model);
    CIGrModel* object = IGrModelFromHandle(model);
    std::string trace;
    char line[256];
    std::snprintf(line, sizeof(line), "submodels %u sort group %u pool sheets %u\n",
                  object->m_submodel.Count(), object->m_sortGroup, GrFontPageCount());
    trace += line;
    recorder.Clear();
    recorder.deviceFormats = {GR_FORMAT_ARGB4444};
    GrDeviceRenderModels(m_device, 1, &model, 0);
    GrDeviceEndSubFrame(m_device);
    for (size_t i = 0; i < recorder.Count(); ++i)
        if (recorder[i].type == DDI_CMD_DRAW_GEOSET)
            trace += "draw geoset\n";
    // The page went up with the sheet's first upload: the text's rows of
    // the 256-texel-wide sheet.
    for (uint32_t id = 0; id < 64; ++id) {
        auto levels = recorder.Uploaded(id);
        if (levels.empty() || levels[0].size() != 256 * 256 * 2)
            continue;
        const std::vector<uint8_t>& bits = levels[0];
        for (uint32_t row = 0; row < 32; ++row) {
            std::string art;
            for (uint32_t col = 0; col < 64; ++col)
                art += "0123456789abcdef"[bits[row * 512 + col * 2 + 1] >> 4];
            while (!art.empty() && art.back() == '0')
                art.pop_back();
            trace += art + "\n";
        }
    }
    EXPECT_TRUE(recorder.violations.empty());
    GrTransformReset();
    GoldenCompare(GoldenPath("tests/Engine/Gr/Fnt/Golden", "TextModel"), trace);
}

// A text model offered back for another text whose pages have the same
// sizes is drawn again in place: the same model, with the pixels and quads a
// new model of that text gets (texture coordinates taken from each page's
// place in its sheet); a text of other pages gets a new model and leaves the
// earlier one as it was. After the first refill, a refill allocates nothing.
TEST_F(GrFontTest, AModelOfferedBackIsDrawnAgainWhenItsPagesFit) {
    HGrFont font = Keep(GrFontCreateBuiltIn());
    std::u16string before;
    while (before.size() < 300)
        before += u"word ";
    std::u16string after = before;
    after[152] = u'a';  // "wa" for "wo": the same bands and pages
    const Coord3f origin{-20, -10, 100};
    HGrModel earlier = Keep(GrFontBuildModel(font, before.c_str(), GR_FONT_TEXT_NUL, 21, origin,
                                             FONT_NO_CLIP, 0xFFFFFFFF, 0));
    const uint32_t pages = IGrModelFromHandle(earlier)->m_submodel.Count();
    ASSERT_GT(pages, 1u);
    ASSERT_EQ(GrFontRebuildModel(earlier, font, after.c_str(), GR_FONT_TEXT_NUL, 21, origin,
                                 FONT_NO_CLIP, 0xFFFFFFFF, 0),
              earlier);
    HGrModel fresh = Keep(GrFontBuildModel(font, after.c_str(), GR_FONT_TEXT_NUL, 21, origin,
                                           FONT_NO_CLIP, 0xFFFFFFFF, 0));
    ASSERT_EQ(IGrModelFromHandle(fresh)->m_submodel.Count(), pages);

    struct Page {
        const FntVertex* vertices;
        uint32_t count;
        uint32_t rect[4];
        const uint8_t* bits;  // the sheet's ARGB 4444 texels
    };
    auto page = [](HGrModel model, uint32_t p) {
        const GrSubmodel& sub = IGrModelFromHandle(model)->m_submodel[p];
        Page out{reinterpret_cast<const FntVertex*>(sub.geoset->m_data->m_vertices.Ptr()),
                 sub.geoset->m_data->m_vertexCount,
                 {},
                 nullptr};
        CIGrTexture* texture = IGrMaterialGetTexture(sub.material, 0);
        CIGrRectangleSheet* sheet = IGrTextureSheetOf(texture, out.rect);
        out.bits = static_cast<const uint8_t*>(IGrTextureSheetPageBits(sheet, texture)[0]);
        return out;
    };
    for (uint32_t p = 0; p < pages; ++p) {
        const Page a = page(earlier, p), b = page(fresh, p);
        ASSERT_EQ(a.count, b.count);
        for (uint32_t v = 0; v < a.count; ++v) {
            const FntVertex &va = a.vertices[v], &vb = b.vertices[v];
            EXPECT_EQ(va.x, vb.x);
            EXPECT_EQ(va.y, vb.y);
            EXPECT_EQ(va.z, vb.z);
            EXPECT_FLOAT_EQ(va.u - float(a.rect[0]) / 256, vb.u - float(b.rect[0]) / 256);
            EXPECT_FLOAT_EQ(va.v - float(a.rect[1]) / 256, vb.v - float(b.rect[1]) / 256);
        }
        // The texels each quad shows.
        uint32_t differing = 0;
        for (uint32_t q = 0; q < a.count; q += 4) {
            const FntVertex& topLeft = a.vertices[q];
            const FntVertex& bottomRight = a.vertices[q + 3];
            const auto x0 = uint32_t(topLeft.u * 256), x1 = uint32_t(bottomRight.u * 256) + 1;
            const auto y0 = uint32_t(topLeft.v * 256), y1 = uint32_t(bottomRight.v * 256) + 1;
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x) {
                    const uint32_t bx = x - a.rect[0] + b.rect[0], by = y - a.rect[1] + b.rect[1];
                    differing += a.bits[(y * 256 + x) * 2] != b.bits[(by * 256 + bx) * 2] ||
                                 a.bits[(y * 256 + x) * 2 + 1] != b.bits[(by * 256 + bx) * 2 + 1];
                }
        }
        EXPECT_EQ(differing, 0u) << "page " << p;
    }

    GrFontRebuildModel(earlier, font, before.c_str(), GR_FONT_TEXT_NUL, 21, origin, FONT_NO_CLIP,
                       0xFFFFFFFF, 0);
    const CAllocCount allocs;
    EXPECT_EQ(GrFontRebuildModel(earlier, font, after.c_str(), GR_FONT_TEXT_NUL, 21, origin,
                                 FONT_NO_CLIP, 0xFFFFFFFF, 0),
              earlier);
    if (CAllocCount::Available()) {
        EXPECT_EQ(allocs.Count(), 0u);
    }

    HGrModel other = Keep(GrFontRebuildModel(earlier, font, u"Hi", GR_FONT_TEXT_NUL, 21, origin,
                                             FONT_NO_CLIP, 0xFFFFFFFF, 0));
    EXPECT_NE(other, earlier);
    EXPECT_EQ(IGrModelFromHandle(other)->m_submodel.Count(), 1u);
    EXPECT_EQ(IGrModelFromHandle(earlier)->m_submodel.Count(), pages) << "left as it was";
}

// A shorter text is drawn into a model of a longer one when its pages fit
// the earlier pages' rectangles: each page takes the top left of its
// rectangle, its quads are a new model's (texture coordinates from the same
// corner) showing the same texels, and the quads it does not need fold to
// its last vertex. A longer text does not fit and gets a new model.
TEST_F(GrFontTest, AShorterTextIsDrawnIntoTheCornerOfALongerTextsPages) {
    HGrFont font = Keep(GrFontCreateBuiltIn());
    const Coord3f origin{-20, -10, 100};
    const char16_t* longer = u"the oldest line of the chat log, reused for a new one";
    const char16_t* shorter = u"a newer line";
    HGrModel earlier = Keep(
        GrFontBuildModel(font, longer, GR_FONT_TEXT_NUL, 21, origin, FONT_NO_CLIP, 0xFF00FF00, 0));
    HGrModel fresh = Keep(
        GrFontBuildModel(font, shorter, GR_FONT_TEXT_NUL, 21, origin, FONT_NO_CLIP, 0xFFFFFFFF, 0));
    ASSERT_EQ(IGrModelFromHandle(earlier)->m_submodel.Count(), 1u);
    ASSERT_EQ(IGrModelFromHandle(fresh)->m_submodel.Count(), 1u);
    auto rectOf = [](HGrModel model, uint32_t rect[4]) {
        CIGrTexture* texture =
            IGrMaterialGetTexture(IGrModelFromHandle(model)->m_submodel[0].material, 0);
        CIGrRectangleSheet* sheet = IGrTextureSheetOf(texture, rect);
        return static_cast<const uint8_t*>(IGrTextureSheetPageBits(sheet, texture)[0]);
    };
    uint32_t a[4], b[4];
    rectOf(earlier, a);
    const uint8_t* fb = rectOf(fresh, b);
    ASSERT_GT(a[2] - a[0], b[2] - b[0]);
    const CIGrGeoset* kept = IGrModelFromHandle(earlier)->m_submodel[0].geoset;
    const uint32_t keptCount = kept->m_data->m_vertexCount;
    ASSERT_EQ(GrFontRebuildModel(earlier, font, shorter, GR_FONT_TEXT_NUL, 21, origin, FONT_NO_CLIP,
                                 0xFFFFFFFF, 0),
              earlier);
    uint32_t after[4];
    const uint8_t* eb = rectOf(earlier, after);
    EXPECT_EQ(std::vector<uint32_t>(after, after + 4), std::vector<uint32_t>(a, a + 4))
        << "the model keeps its rectangle";
    const CIGrGeoset* want = IGrModelFromHandle(fresh)->m_submodel[0].geoset;
    const uint32_t wantCount = want->m_data->m_vertexCount;
    ASSERT_EQ(kept->m_data->m_vertexCount, keptCount);
    ASSERT_LT(wantCount, keptCount) << "the longer text had more quads";
    const auto* gv = reinterpret_cast<const FntVertex*>(kept->m_data->m_vertices.Ptr());
    const auto* wv = reinterpret_cast<const FntVertex*>(want->m_data->m_vertices.Ptr());
    for (uint32_t v = 0; v < keptCount; ++v) {
        const FntVertex& w = wv[std::min(v, wantCount - 1)];
        EXPECT_EQ(gv[v].x, w.x) << v;
        EXPECT_EQ(gv[v].y, w.y) << v;
        EXPECT_FLOAT_EQ(gv[v].u - float(a[0]) / 256, w.u - float(b[0]) / 256) << v;
        EXPECT_FLOAT_EQ(gv[v].v - float(a[1]) / 256, w.v - float(b[1]) / 256) << v;
    }
    uint32_t differing = 0;
    for (uint32_t y = 0; y < b[3] - b[1]; ++y)
        for (uint32_t x = 0; x < b[2] - b[0]; ++x)
            for (uint32_t k = 0; k < 2; ++k)
                differing += eb[((a[1] + y) * 256 + a[0] + x) * 2 + k] !=
                             fb[((b[1] + y) * 256 + b[0] + x) * 2 + k];
    EXPECT_EQ(differing, 0u) << "the new text's texels, in white";

    const std::u16string grown = std::u16string(longer) + u", and then a few more words";
    EXPECT_NE(Keep(GrFontRebuildModel(earlier, font, grown.c_str(), GR_FONT_TEXT_NUL, 21, origin,
                                      FONT_NO_CLIP, 0xFFFFFFFF, 0)),
              earlier);
}

}  // namespace
