// The player composite: the geometry assembled from appearance and
// equipment, substitution of missing data, height scale, the blit textures
// its parts are painted into (rectangles, transforms, masks, half size),
// placeholders, appearance changes in place, team colours, tabards and the
// emblem piece, and appearance words and tabards beyond the tables.
#include "Base/Rtl/Math.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharData.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstGuild.h"
#include "tests/TestUtil/Composite/CpsTestFixture.h"
#include "tests/TestUtil/LogCapture.h"

#include <array>
#include <tuple>

namespace {

// Drives the player composite through its public calls and checks what reaches fake models and
// textures. A typical test creates a player, changes its equipment, appearance or colours, and
// runs CompositeProcessPending, which does the queued assembling and painting. The results are
// then read back as the model's ordered geometry ids and as the fake textures' recorded calls,
// often cleared beforehand so that one step is seen alone. Some tests first parse small data files
// of their own to reach the substitution and failure paths. The fixture holds one player at a
// time, so a test that creates several closes each and nulls the member in between.
constexpr uint32_t CPS_PLAYER_FEMALE = CPS_APPEARANCE | 1u;
constexpr uint32_t CPS_PLAYER_ITEM_A = 31;   // CPS_ITEM_A (component 6), slot 2
constexpr uint32_t CPS_PLAYER_OVERLAY = 32;  // CPS_OVERLAY_ITEM (component 4), slot 3

// Counts lines, not occurrences: each comparison adds 0 or 1, so a line that holds the text twice
// still counts once.
uint32_t CpsPlayerLogCount(const std::vector<std::u16string>& lines, const char16_t* part) {
    uint32_t n = 0;
    for (const auto& line : lines)
        n += line.find(part) != std::u16string::npos;
    return n;
}

// Fixture that owns the player under test and turns its handles into the fake model and texture
// numbers that the checks compare.
class CpsPlayerTest : public CCpsTest {
protected:
    void SetUp() override {
        CCpsTest::SetUp();
        models.texturesFromCreate = true;
        Item(CPS_PLAYER_ITEM_A, CPS_ITEM_A, 0, ITEM_FLAG_COMPOSITE);
        Item(CPS_PLAYER_OVERLAY, CPS_OVERLAY_ITEM, 0, ITEM_FLAG_COMPOSITE);
    }
    void TearDown() override {
        // The player goes before the base fixture is torn down. A test that closed it already has
        // set the member to null, which keeps it from being closed twice here.
        if (player)
            Close(player);
        CCpsTest::TearDown();
    }
    // Stores the new player in the member without closing an earlier one, so loops must close
    // first. Pending work is not run here; callers can still clear recorded calls or equip items
    // before the first assembly.
    CModelFake::CModel* Create(uint32_t appearance, uint32_t resolution = 0) {
        player = CompositeCreatePlayer(0, resolution, appearance, Coord3f{}, nullptr, nullptr);
        return Model(CompositeFromPlayer(player));
    }
    HComposite Base() const {
        return CompositeFromPlayer(player);
    }
    // The number of the model's blit texture.
    uint32_t Blit(uint32_t blitId) {
        // Overrides are indexed by blit id. The number is what the fake records as a call's target
        // or source, so the result can be compared with call.a and call.b.
        return CCpsTextureFake::Number(Model(Base())->overrides[blitId]);
    }
    // For a "rect" call, a is the texture painted into and b the one painted from. The recorded
    // order is kept, since tests read the passes over a rectangle as neighbours.
    std::vector<CCpsTextureFake::Call> RectsInto(uint32_t texture) const {
        std::vector<CCpsTextureFake::Call> out;
        for (const auto& call : textures.Of("rect"))
            if (call.a == texture)
                out.push_back(call);
        return out;
    }

    // Owned by the fixture; null means there is nothing for TearDown to close.
    HCompositePlayer player = nullptr;
};

}  // namespace

// Compares whole lists, so the order counts as well as the set. The lists run by component, and
// that is why 11000, the type 4 part in component 6, stands last, and why the item in slot 2
// changes the last entry. The overlay of component 4 adds 15000 right after that component's own
// 12000 and removes nothing.
TEST_F(CpsPlayerTest, GeometryIsAssembledFromAppearanceAndEquipment) {
    struct Case {
        uint32_t appearance;
        std::vector<std::pair<uint32_t, uint32_t>> items;  // slot, item
        std::vector<uint32_t> geometry;
    };
    const Case cases[] = {
        // Face, hair, body parts of types 3, 5, 6, 4 (components 0, 2, 3..6).
        {CPS_APPEARANCE, {}, {6000, 8000, 10000, 12000, 13000, 11000}},
        {CPS_PLAYER_FEMALE, {}, {7010, 9010, 10010, 12010, 13010, 11010}},
        // An item piece replaces its component's base part...
        {CPS_APPEARANCE, {{2, CPS_PLAYER_ITEM_A}}, {6000, 8000, 10000, 12000, 13000, 2000}},
        // ...an overlay is drawn over it.
        {CPS_APPEARANCE,
         {{3, CPS_PLAYER_OVERLAY}},
         {6000, 8000, 10000, 12000, 15000, 13000, 11000}},
    };
    for (const Case& c : cases) {
        CModelFake::CModel* model = Create(c.appearance);
        for (const auto& [slot, item] : c.items)
            CompositeSetItem(Base(), slot, item, 0);
        // Setting an item only queues the change; the model's list is compared after this call has
        // assembled it.
        CompositeProcessPending();
        EXPECT_EQ(model->geometryIds, c.geometry) << c.appearance;
        Close(player);
        // Without this, TearDown would close the last case's player a second time.
        player = nullptr;
    }
}

// Item pieces put on by composite id (the previews' outfits) replace their
// component's base part while the equip slots stay empty; clearing them
// brings the base parts back and leaves the slots' items alone. The
// controlled player stands in for a null handle.
TEST_F(CpsPlayerTest, ComponentItemsByCompositeIdAndTheirClearing) {
    CModelFake::CModel* model = Create(CPS_APPEARANCE);
    CompositeSetItem(Base(), 3, CPS_PLAYER_OVERLAY, 0);
    CompositeSetComponentItem(player, CPS_ITEM_A, 0, 0);
    CompositeProcessPending();
    // Both ways of equipping show at once: 15000 comes from the item in slot 3, while 2000, put on
    // by composite id, has taken the place of 11000.
    EXPECT_EQ(model->geometryIds,
              (std::vector<uint32_t>{6000, 8000, 10000, 12000, 15000, 13000, 2000}));
    // Slot 2 is where an item with this piece would sit, yet it reads 0, because a piece set by
    // composite id does not pass through the slots.
    EXPECT_EQ(CompositeGetSlotItemId(Base(), 2), 0u);
    // Makes this player the one that the null handle in the next call resolves to.
    CompositeSetControlledPlayer(player);
    CompositeClearComponentItems(nullptr);
    CompositeProcessPending();
    // The overlay 15000 is gone too, although it came from a slot. Clearing takes the pieces off
    // the model but leaves the slot's stored item id, as the next check shows.
    EXPECT_EQ(model->geometryIds, (std::vector<uint32_t>{6000, 8000, 10000, 12000, 13000, 11000}));
    EXPECT_EQ(CompositeGetSlotItemId(Base(), 3), CPS_PLAYER_OVERLAY) << "the slot keeps it";
    CompositeSetControlledPlayer(nullptr);
    CompositeClearComponentItems(nullptr);  // nobody: nothing happens
}

TEST_F(CpsPlayerTest, ClassFlagsOfAnItemPieceComeFromItsGeometry) {
    Create(CPS_APPEARANCE);
    // Set before the pending work runs, because the slot gets its flags when the piece's geometry
    // is assembled, not when the item is set.
    models.geometryClassFlags = 0x40;
    CompositeSetItem(Base(), 2, CPS_PLAYER_ITEM_A, 0);
    EXPECT_EQ(CompositeGetSlotClassFlags(Base(), 2), 0u);  // not assembled yet
    CompositeProcessPending();
    EXPECT_EQ(CompositeGetSlotClassFlags(Base(), 2), 0x40u);
    // Item 0 empties the slot.
    CompositeSetItem(Base(), 2, 0, 0);
    CompositeProcessPending();
    // Component 6 is last in the list, so its base part can be checked with back().
    EXPECT_EQ(Model(Base())->geometryIds.back(), 11000u);  // the base part again
}

// Neither type 11 nor type 13, the male face and hair, gets a list below. The search for a male
// therefore stops at the face, which is the part the log names, and moves on to sex 1, where each
// needed part is present.
TEST_F(CpsPlayerTest, AMissingPartSubstitutesTheNextWholeCombinationLoggedOnce) {
    // Profession 1 without a male hair list: the female player is built.
    CCpsDataWriter w(1);
    // Record 0 is the placeholder, so real records are numbered from 1 in the order they are
    // written: 1 the skeleton, 2 the face, 3 the hair, 4 to 7 the body parts.
    w.Record(0);
    w.Record(CCpsDataWriter::Info(1, 1), {{0, CPS_SKELETON_FILE}, {5, CPS_FEMALE_SKELETON_FILE}});
    CpsPart(w, 10, 7000, false);
    CpsPart(w, 12, 9000, false);
    for (uint32_t type = 3; type <= 6; ++type)
        CpsPart(w, type, 10000 + 1000 * (type - 3), false);
    // The arguments are race, profession, type and the record ids. Type 10 is the female face and
    // type 12 the female hair.
    w.Ids(0, 1, 1, {1}).Ids(0, 1, 10, {2}).Ids(0, 1, 12, {3});
    for (uint16_t type = 3; type <= 6; ++type)
        w.Ids(0, 1, type, {uint16_t(1 + type)});
    const std::vector<uint8_t> bytes = w.Build();
    // Replaces the tables in use, so it has to come before the player is created.
    ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));

    CLogCapture log;
    CModelFake::CModel* model = Create(CPS_APPEARANCE);
    // Drained before any pending work: the substitution is decided while the player is created.
    const auto lines = log.DrainText();
    EXPECT_EQ(model->name, CpsPath(CPS_FEMALE_SKELETON_FILE));
    EXPECT_EQ(CpsPlayerLogCount(lines, u"Missing face [race 0, sex 0, profession 1]"), 1u);
    EXPECT_EQ(CpsPlayerLogCount(lines, u"Substituting [race 0, sex 1, profession 1]"), 1u);
    EXPECT_EQ(CpsPlayerLogCount(lines, u"Missing"), 1u);  // the first try only
    CompositeProcessPending();
    // The face leads the list, and 7010 is the female one.
    EXPECT_EQ(model->geometryIds.front(), 7010u);
}

TEST_F(CpsPlayerTest, HeightSlotScalesBetweenTheProfessionsBounds) {
    // Profession 1: 1.05 -+ 0.08, lowered by 0.06 for a female.
    const std::tuple<uint32_t, uint32_t, float> cases[] = {
        {0, 8, 0.97f}, {0, 7, 1.13f}, {0, 0, 0.97f + 8 * 0.16f / 15}, {1, 8, 0.91f}, {1, 7, 1.07f}};
    for (const auto& [sex, height, scale] : cases) {
        // Sex is bit 0 of the appearance word and can be ORed in directly; the height goes through
        // the packer as slot 5.
        const uint32_t appearance = CPS_APPEARANCE | sex | CharDataAppearancePack(5, height);
        float got = 0;
        // A local handle, unknown to TearDown, so the loop closes it itself. The scale must come
        // back through the last argument and also be set on the model.
        HCompositePlayer p = CompositeCreatePlayer(0, 0, appearance, Coord3f{}, nullptr, &got);
        EXPECT_FLOAT_EQ(got, scale) << sex << " " << height;
        EXPECT_FLOAT_EQ(Model(CompositeFromPlayer(p))->scale, scale);
        Close(p);
    }
}

TEST_F(CpsPlayerTest, BlitTexturesHaveTheirSizesAndFormatsAtBothResolutions) {
    // Indexed by blit id; each row holds format, width and height at resolution 0.
    const std::array<std::array<uint32_t, 3>, 3> full = {
        {{15, 512, 256}, {19, 512, 512}, {19, 256, 128}}};
    for (uint32_t resolution : {0u, 1u}) {
        CModelFake::CModel* model = Create(CPS_APPEARANCE, resolution);
        for (uint32_t blit = 0; blit < 3; ++blit) {
            const CCpsTextureFake::CTexture* t = CCpsTextureFake::Get(model->overrides[blit]);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->format, full[blit][0]);
            // Resolution 1 halves each side by the shift: 512 x 256 becomes 256 x 128. The format
            // stays the same and the flags gain 8, giving 0x48.
            EXPECT_EQ(t->width, full[blit][1] >> resolution);
            EXPECT_EQ(t->height, full[blit][2] >> resolution);
            EXPECT_EQ(t->flags, 0x40u | (resolution ? 8u : 0u));
        }
        // Override 4 comes from a file, and its id is the same at both resolutions.
        EXPECT_EQ(CCpsTextureFake::Get(model->overrides[4])->fileId, 296939u);  // the cube
        Close(player);
        player = nullptr;
    }
}

// Component x blit id: where the parts' textures go and what they are tinted by.
TEST_F(CpsPlayerTest, PartsPaintTheirRectanglesOfTheBlitTextures) {
    // A source rectangle is the destination moved by the corner of the box around the component's
    // rectangles. With the box at (8, 136), the destination (56, 240)-(64, 248) reads from (48,
    // 104)-(56, 112). At resolution 1 all six numbers are halved, giving 28, 120 and 24, 52, 28,
    // 56.
    struct Case {
        uint32_t resolution;
        uint32_t blit;
        uint32_t mode;
        // {x, y, source rect} per rectangle of the component in the blit
        std::vector<std::array<uint32_t, 6>> rects;
    };
    // The face (component 0) into the armour texture, through its dye mask:
    // rectangles (56, 240)-(64, 248), (8, 136)-(40, 264), (224, 160)-(240, 224),
    // whose box starts at (8, 136).
    const Case cases[] = {
        {0,
         1,
         0,
         {{56, 240, 48, 104, 56, 112}, {8, 136, 0, 0, 32, 128}, {224, 160, 216, 24, 232, 88}}},
        {1, 1, 0, {{28, 120, 24, 52, 28, 56}, {4, 68, 0, 0, 16, 64}, {112, 80, 108, 12, 116, 44}}},
    };
    for (const Case& c : cases) {
        Create(CPS_APPEARANCE, c.resolution);
        // Drops what creating the player recorded, so that the lists below hold the painting
        // alone.
        textures.calls.clear();
        CompositeProcessPending();
        const uint32_t target = Blit(c.blit);
        // The work texture: the source at (0, 0), the mask's alpha over it,
        // tinted by the hair colour; per rectangle the source, then the
        // tinted work texture keeping the destination's alpha.
        const auto empties = textures.Of("empty");
        ASSERT_FALSE(empties.empty());
        // The first empty texture made is the face's work texture; its number identifies it as
        // target and as source in the checks below.
        const uint32_t work = empties[0].a;
        std::vector<CCpsTextureFake::Call> faceRects;
        for (const auto& call : RectsInto(target))
            faceRects.push_back(call);
        // At least, not exactly: the hair paints into the armour texture as well, after the face.
        // The face's calls come first, two for each rectangle.
        ASSERT_GE(faceRects.size(), 2 * c.rects.size());
        for (size_t i = 0; i < c.rects.size(); ++i) {
            const auto& want = c.rects[i];
            for (size_t k = 0; k < 2; ++k) {
                // Entry 2 * i is the plain source and 2 * i + 1 the tinted work texture over the
                // same area. For rectangle 1 these are entries 2 and 3.
                const auto& got = faceRects[2 * i + k];
                EXPECT_EQ(got.x, want[0]) << i;
                EXPECT_EQ(got.y, want[1]) << i;
                EXPECT_EQ(got.rect, (std::array<uint32_t, 4>{want[2], want[3], want[4], want[5]}))
                    << i;
                EXPECT_EQ(got.mode, k ? 3u : c.mode);
                if (k) {
                    EXPECT_EQ(got.b, work);
                }
            }
        }
        const auto intoWork = RectsInto(work);
        // One call lays down the source with mode 0 and a second brings in the mask's alpha with
        // mode 4. Their order matters, since the first would overwrite the alpha.
        ASSERT_EQ(intoWork.size(), 2u);
        EXPECT_EQ(intoWork[0].mode, 0u);
        EXPECT_EQ(intoWork[1].mode, 4u);
        // The hair colour tints the work texture.
        bool tinted = false;
        // Other parts are tinted in the same pass, so the work texture is searched for among the
        // adjusted ones instead of being expected at a fixed place.
        for (const auto& call : textures.Of("adjust"))
            tinted |= call.a == work;
        EXPECT_TRUE(tinted);
        Close(player);
        player = nullptr;
    }
}

TEST_F(CpsPlayerTest, AMaskedWorkTextureIsAPowerOfTwoBoxAndUnmaskedPartsTintACopy) {
    Create(CPS_APPEARANCE);
    textures.calls.clear();
    CompositeProcessPending();
    // The face's box in the armour texture is 232 x 128 texels: 256 x 128.
    const auto empties = textures.Of("empty");
    ASSERT_EQ(empties.size(), 1u);  // only the face has masks
    EXPECT_EQ(empties[0].b, 19u);   // DXT5
    // The face's rectangles span x from 8 to 240 and y from 136 to 264. The width of 232 is
    // rounded up to 256, while the height of 128 is a power of two already and stays.
    EXPECT_EQ(empties[0].x, 256u);
    EXPECT_EQ(empties[0].y, 128u);
    // Unmasked parts with a skin colour (body parts) tint a copy and paint
    // that copy into their rectangles.
    const auto copies = textures.Of("copy");
    // Keeps the loop below from passing without having checked anything.
    EXPECT_FALSE(copies.empty());
    // The b of a "copy" call is the new texture. It must turn up as the target of a tint and as
    // the source of a rectangle; a copy missing either would be wasted work or an untinted part.
    for (const auto& copy : copies) {
        bool adjusted = false, painted = false;
        for (const auto& call : textures.Of("adjust"))
            adjusted |= call.a == copy.b;
        for (const auto& call : textures.Of("rect"))
            painted |= call.b == copy.b;
        EXPECT_TRUE(adjusted && painted) << copy.b;
    }
}

// Pending work is polled: nothing tells the composite that a file has arrived, so each pass has to
// ask again until the full texture is there.
TEST_F(CpsPlayerTest, APlaceholderKeepsTheWorkPendingUntilTheFullFileArrives) {
    textures.readable.insert(6003);  // the face's armour texture at half size
    Create(CPS_APPEARANCE);
    CompositeProcessPending();
    CompositeProcessPending();
    textures.calls.clear();
    CompositeProcessPending();  // still waiting: asks again, paints nothing
    EXPECT_TRUE(textures.Of("rect").empty());
    // The full-size file appears between two passes, with no other call made to the composite.
    textures.existing.insert(6002);
    CompositeProcessPending();  // swapped in and repainted
    EXPECT_FALSE(textures.Of("rect").empty());
    textures.calls.clear();
    CompositeProcessPending();  // done
    // Stricter than the check while waiting: now no texture call of any kind may be left, not even
    // the one that asks for the file.
    EXPECT_TRUE(textures.calls.empty());
}

// The rectangle count separates the two painting paths. The masked face needs two calls for each
// of its three rectangles and the hair one for each of its three, so nine calls reach the armour
// texture.
TEST_F(CpsPlayerTest, AHairColourChangeRepaintsHeadPartsWithoutReassembly) {
    CModelFake::CModel* model = Create(CPS_APPEARANCE);
    CompositeProcessPending();
    // Emptied by hand as a probe: a reassembly would fill the list again, so it stays empty only
    // if the colour change repaints alone.
    model->geometryIds.clear();
    textures.calls.clear();
    float scale = 0;
    const uint32_t next = CPS_APPEARANCE | CharDataAppearancePack(CHAR_APPEARANCE_HAIR_COLOR, 1);
    // True means that the change was taken over by the existing player; for another race the call
    // answers false.
    EXPECT_TRUE(CompositeUpdateAppearance(player, next, &scale));
    CompositeProcessPending();
    EXPECT_TRUE(model->geometryIds.empty());
    // Only face (three rectangles, through its mask) and hair (three) are
    // painted again; the body parts' textures stay.
    EXPECT_EQ(RectsInto(Blit(1)).size(), 2 * 3 + 3u);
    // Another race is no change in place.
    EXPECT_FALSE(CompositeUpdateAppearance(player, next | 1u << 30, &scale));
    // A new hair style reassembles.
    EXPECT_TRUE(CompositeUpdateAppearance(
        player, next | CharDataAppearancePack(CHAR_APPEARANCE_HAIR_STYLE, 1), &scale));
    CompositeProcessPending();
    // The list was still empty from the clearing above, so entries here prove that the new style
    // assembled the geometry again.
    EXPECT_FALSE(model->geometryIds.empty());
}

// The work is split in two: the emblem texture and the model colour are done inside
// CompositeSetTeamColor, while the extra geometry piece waits for the next pending pass.
TEST_F(CpsPlayerTest, ATeamColourPaintsTheEmblemAndAddsTheEmblemPiece) {
    CModelFake::CModel* model = Create(CPS_APPEARANCE);
    CompositeProcessPending();
    // The first assembly's painting is dropped so that the single rectangle and single tint below
    // can be credited to the team colour.
    textures.calls.clear();
    CompositeSetTeamColor(player, 2);
    const uint32_t emblem = Blit(2);
    const auto blits = RectsInto(emblem);
    ASSERT_EQ(blits.size(), 1u);  // the shape's base at (0, 0)
    const auto adjusts = textures.Of("adjust");
    ASSERT_EQ(adjusts.size(), 1u);
    EXPECT_EQ(adjusts[0].a, emblem);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(adjusts[0].transform[i], ConstColorGetTeamTransform(2)->t[i]);
    // Red, green and blue are taken from bits 16, 8 and 0 and divided by 255, so a byte of 128
    // becomes about 0.502. The fourth value is 0 whatever the alpha byte holds.
    const uint32_t argb = ConstColorGetTeamColor(2);
    EXPECT_EQ(model->colors[3], (std::vector<float>{float((argb >> 16) & 0xff) / 255.0f,
                                                    float((argb >> 8) & 0xff) / 255.0f,
                                                    float(argb & 0xff) / 255.0f, 0.0f}));
    CompositeProcessPending();
    // The emblem piece 14000 comes after the base parts, so back() shows it, and shows 11000 again
    // once the emblem is cleared.
    EXPECT_EQ(model->geometryIds.back(), 14000u);
    CompositeClearEmblem(player);
    CompositeProcessPending();
    EXPECT_EQ(model->geometryIds.back(), 11000u);
}

TEST_F(CpsPlayerTest, TabardsOfThreeShapesPaintBaseLayerPatternAndEmblem) {
    for (uint32_t shape : {0u, 4u, 8u}) {
        const uint32_t* files = ConstEmblemGetShapeFileIds(shape);
        for (uint32_t resolution : {0u, 1u}) {
            // Without an empty cache a later round could reuse textures from an earlier one, and
            // the list of loads would come out short.
            CompositeCacheClear();
            HGrTexture target = textures.Make(0);
            textures.calls.clear();
            // Word 0 is the packed background colour, word 3 the shape, word 4 the pattern file,
            // word 5 the symbol and word 6 the row that gives the pattern its colour transform.
            const uint32_t tabard[7] = {0x21, 0x43, 0x65, shape, 3, 7, 2};
            CompositeDrawTabard(target, resolution, tabard, 0);
            const uint32_t t = CCpsTextureFake::Number(target);
            std::vector<uint32_t> loads;
            for (const auto& call : textures.Of("load"))
                loads.push_back(call.a);
            EXPECT_EQ(loads, (std::vector<uint32_t>{files[0], *ConstEmblemGetPatternFileId(3),
                                                    files[1], *ConstEmblemGetSymbolFileId(7)}))
                << shape;
            // Base copied; layer, pattern and emblem each blended keeping
            // the destination's alpha; pattern and emblem first keep its colour.
            std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> modes;
            for (const auto& call : RectsInto(t))
                modes.emplace_back(call.mode, call.x, call.y);
            // The emblem starts 104 texels from the left edge, or 52 at half size; the other
            // layers start at 0.
            const uint32_t x = 104 >> resolution;
            EXPECT_EQ(modes, (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{
                                 {0, 0, 0}, {3, 0, 0}, {5, 0, 0}, {3, 0, 0}, {5, x, 0}, {3, x, 0}}))
                << shape << " " << resolution;
            const auto adjusts = textures.Of("adjust");
            // The first tint is applied to the target itself, so it has to happen before other
            // layers are laid over the base. The third one takes its transform from word 6.
            ASSERT_EQ(adjusts.size(), 4u);
            ConstColorTransform background;
            ConstColorGetGuildTransformPacked(0x21, &background);
            EXPECT_EQ(adjusts[0].a, t);
            EXPECT_FLOAT_EQ(adjusts[0].transform[2], background.t[2]);
            const std::array<float, 5> pattern2 = {0.15f, 1.0f, 0.8f, 0.65f, 1.0f};
            EXPECT_EQ(adjusts[2].transform, pattern2);
            EXPECT_EQ(textures.Of("unpack").size(), 2u);
            // The test made this texture, so it also releases it.
            HandleClose(HandleFrom(target));
        }
    }
}

// Words 3 to 6 each lie past their own table. A bad one must neither stop the drawing nor hide the
// next, hence one log line for each of the four.
TEST_F(CpsPlayerTest, TabardIndicesBeyondTheirTablesUseEntryZeroLogged) {
    HGrTexture target = textures.Make(0);
    CLogCapture log;
    const uint32_t tabard[7] = {0x21, 0x43, 0x65, 9, 32, 174, 14};
    CompositeDrawTabard(target, 0, tabard, 0);
    const auto lines = log.DrainText();
    std::vector<uint32_t> loads;
    for (const auto& call : textures.Of("load"))
        loads.push_back(call.a);
    // Three loads, not the four of the test above: the second file of shape 0 is not asked for
    // here.
    EXPECT_EQ(loads, (std::vector<uint32_t>{ConstEmblemGetShapeFileIds(0)[0],
                                            *ConstEmblemGetPatternFileId(0),
                                            *ConstEmblemGetSymbolFileId(0)}));
    EXPECT_EQ(CpsPlayerLogCount(lines, u"emblem shape"), 1u);
    EXPECT_EQ(CpsPlayerLogCount(lines, u"emblem pattern"), 1u);
    EXPECT_EQ(CpsPlayerLogCount(lines, u"emblem symbol"), 1u);
    EXPECT_EQ(CpsPlayerLogCount(lines, u"tabard pattern 14"), 1u);
    HandleClose(HandleFrom(target));
}

TEST_F(CpsPlayerTest, AppearanceSlotsBeyondTheTablesReadAsTheFirstRowLogged) {
    struct Case {
        uint32_t appearance;
        const char16_t* logged;
    };
    // The first case has a valid profession, so its race is the one slot out of range; the second
    // leaves race at 0 for the same reason.
    const Case cases[] = {
        {CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 1) |
             CharDataAppearancePack(CHAR_APPEARANCE_RACE, 3),
         u"appearance race 3 is beyond the tables"},
        {CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 12),
         u"appearance profession 12 is beyond the tables"},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        CModelFake::CModel* model = Create(c.appearance);
        EXPECT_EQ(CpsPlayerLogCount(log.DrainText(), c.logged), 1u);
        // Sex is 0 in both words, so reading the bad slot as the first row leads to the male
        // skeleton.
        EXPECT_EQ(model->name, CpsPath(CPS_SKELETON_FILE));
        CompositeProcessPending();
        // A full set: face, hair and four body parts.
        EXPECT_EQ(model->geometryIds.size(), 6u);
        Close(player);
        player = nullptr;
    }
}

// An item model needs no player and no pending pass: geometry and painted armour are checked right
// after the create call.
TEST_F(CpsPlayerTest, ACompositeItemModelPaintsItsArmourAtHalfSize) {
    Item(41, CPS_ITEM_A, 0, ITEM_FLAG_COMPOSITE);
    HModel model = CompositeCreateItemModel(41, Coord3f{});
    CModelFake::CModel* object = models.Get(model);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->geometryIds, (std::vector<uint32_t>{2000}));
    EXPECT_EQ(object->overrides[0], nullptr);  // armour only
    const CCpsTextureFake::CTexture* armour = CCpsTextureFake::Get(object->overrides[1]);
    ASSERT_NE(armour, nullptr);
    // Half of the 512 that a player's armour texture has at resolution 0.
    EXPECT_EQ(armour->width, 256u);
    EXPECT_FALSE(RectsInto(armour->number).empty());
    HandleClose(HandleFrom(model));
}

// Slot 7 takes the costume body and slot 8 the hat. The body removes face and hair, 6000 and 8000;
// the hat removes the face alone.
TEST_F(CpsPlayerTest, ACostumeBodyHidesTheHeadAndAHidingHatKeepsTheFaceHidden) {
    CModelFake::CModel* model = Create(CPS_APPEARANCE);
    Item(51, 2801, 0);  // the costume body
    Item(52, 2784, 0);  // a hat that hides the face
    const std::vector<uint32_t> all = {6000, 8000, 10000, 12000, 13000, 11000};
    CompositeSetItem(Base(), 7, 51, 0);
    CompositeProcessPending();
    EXPECT_EQ(model->geometryIds, (std::vector<uint32_t>{10000, 12000, 13000, 11000}));
    CompositeSetItem(Base(), 8, 52, 0);
    // Both changes fall into one pending pass. Taking off the costume brings the hair back, but
    // must not restore the face that the hat now hides.
    CompositeSetItem(Base(), 7, 0, 0);
    CompositeProcessPending();
    EXPECT_EQ(model->geometryIds, (std::vector<uint32_t>{8000, 10000, 12000, 13000, 11000}));
    CompositeSetItem(Base(), 8, 0, 0);
    CompositeProcessPending();
    EXPECT_EQ(model->geometryIds, all);
}

TEST_F(CpsPlayerTest, TheAgentViewDrawsEmblemsThroughItsSeam) {
    // Zeroed first, so the null check below shows that the fill call really set the entry.
    AvServices services{};
    CompositeFillAvServices(&services);
    ASSERT_NE(services.compositeDrawEmblem, nullptr);
    HGrTexture target = textures.Make(0);
    const uint32_t tabard[7] = {0x21, 0x43, 0x65, 1, 0, 0, 0};
    // The last argument is the team. Its transform tints the base, in place of the background
    // colour in the tabard's first word.
    services.compositeDrawEmblem(nullptr, target, 1, tabard, 3);
    // Half size: the base from its file without the top level; the team's colour.
    const auto loads = textures.Of("load");
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads[0].a, ConstEmblemGetShapeFileIds(1)[0]);
    const auto adjusts = textures.Of("adjust");
    ASSERT_FALSE(adjusts.empty());
    EXPECT_EQ(adjusts[0].a, CCpsTextureFake::Number(target));
    EXPECT_FLOAT_EQ(adjusts[0].transform[1], ConstColorGetTeamTransform(3)->t[1]);
    HandleClose(HandleFrom(target));
}

// The data holds a face list and no skeleton list, so no race, sex and profession can be
// completed.
TEST_F(CpsPlayerTest, DataWithoutAnySkeletonGivesAPlayerThatShowsNothing) {
    CCpsDataWriter w(1);
    w.Record(0);
    CpsPart(w, 11, 6000, true);
    w.Ids(0, 1, 11, {1});
    const std::vector<uint8_t> bytes = w.Build();
    ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
    CLogCapture log;
    // Calls the function directly, since Create would also look up a model. Storing the handle in
    // the member leaves the closing to TearDown.
    player = CompositeCreatePlayer(0, 0, CPS_APPEARANCE, Coord3f{}, nullptr, nullptr);
    // Later calls must cope with a player that has nothing to show: neither the team colour nor
    // the pending pass may paint a rectangle.
    CompositeSetTeamColor(player, 1);
    CompositeProcessPending();
    const auto lines = log.DrainText();
    EXPECT_EQ(CpsPlayerLogCount(lines, u"Failed to find any composite assets"), 1u);
    EXPECT_TRUE(textures.Of("rect").empty());
}

// A list that exists but names id 0 differs from a missing list: the player stays male and loses
// just that part, where a missing list would make another combination be built.
TEST_F(CpsPlayerTest, APartListNamingIdZeroLeavesThePartOutLogged) {
    CCpsDataWriter w(1);
    w.Record(0);
    w.Record(CCpsDataWriter::Info(1, 1), {{0, CPS_SKELETON_FILE}});
    CpsPart(w, 13, 8000, false);
    for (uint32_t type = 3; type <= 6; ++type)
        CpsPart(w, type, 10000 + 1000 * (type - 3), false);
    // Record 1 is the skeleton and 2 the hair, so the body parts land on records 3 to 6 and each
    // id equals its type. Type 11, the face, is the one pointing at 0.
    w.Ids(0, 1, 1, {1}).Ids(0, 1, 11, {0}).Ids(0, 1, 13, {2});
    for (uint16_t type = 3; type <= 6; ++type)
        w.Ids(0, 1, type, {uint16_t(type)});
    const std::vector<uint8_t> bytes = w.Build();
    ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
    CLogCapture log;
    CModelFake::CModel* model = Create(CPS_APPEARANCE);
    CompositeProcessPending();
    // Creation and the pending pass both lie inside the capture, and together they may log the bad
    // id once.
    EXPECT_EQ(CpsPlayerLogCount(log.DrainText(), u"names composite id 0"), 1u);
    EXPECT_EQ(model->geometryIds, (std::vector<uint32_t>{8000, 10000, 12000, 13000, 11000}));
}
