// The composite API: creation and destruction, summaries, manifests through
// the agent view's seam, the pending work's order and the checks on values
// from server records.
#include "Vh/AgentView/AgentView.h"
#include "Vh/Const/ConstAppearance.h"
#include "tests/TestUtil/Composite/CpsTestFixture.h"
#include "tests/TestUtil/LogCapture.h"

namespace {

using CpsApiTest = CCpsTest;

// Looks for a part of any line. It takes lines already drained, so one drain can serve several
// checks.
bool CpsApiLogged(const std::vector<std::u16string>& lines, const char16_t* part) {
    for (const auto& line : lines)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

}  // namespace

TEST_F(CpsApiTest, APlayerIsItsSkeletonModelUntilItsLastHandleCloses) {
    HModel model = nullptr;
    float scale = 0;
    // The caller receives two references, the player and its model, and has to close both.
    HCompositePlayer player =
        CompositeCreatePlayer(0, 0, CPS_APPEARANCE, Coord3f{1, 2, 3}, &model, &scale);
    ASSERT_NE(model, nullptr);
    CModelFake::CModel* object = models.Get(model);
    EXPECT_EQ(object->name, CpsPath(CPS_SKELETON_FILE));
    EXPECT_TRUE(object->composite);
    EXPECT_EQ(object->createFlags, 0x20u << 3);
    // Height slot 0 of profession 1: the middle of 1.05 -+ 0.08.
    EXPECT_FLOAT_EQ(scale, 0.97f + 8 * 0.16f / 15);
    // The model carries the same scale the caller was given: 0.97 is 1.05 - 0.08, and 8 of 15
    // steps over the 0.16 range add about 0.085, which makes about 1.055.
    EXPECT_FLOAT_EQ(object->scale, scale);
    EXPECT_EQ(models.LiveModels(), 1u);

    // Adds a third reference. The model therefore outlives the close of the player and of the
    // model handle, and goes only when the controlled player is set to null.
    CompositeSetControlledPlayer(player);
    Close(player);
    EXPECT_EQ(models.LiveModels(), 1u);  // the controlled player's reference
    HandleClose(HandleFrom(model));
    CompositeSetControlledPlayer(nullptr);
    EXPECT_EQ(models.LiveModels(), 0u);
}

TEST_F(CpsApiTest, APlayerOfARaceWithoutDataIsSubstituted) {
    CLogCapture log;
    HModel model = nullptr;
    // Race 1, female: the data has only race 0 for profession 1.
    HCompositePlayer player =
        CompositeCreatePlayer(0, 0, CPS_APPEARANCE | 1u << 30 | 1u, Coord3f{}, &model, nullptr);
    EXPECT_EQ(models.Get(model)->name, CpsPath(CPS_FEMALE_SKELETON_FILE));
    // Only the race is replaced. The sex from the appearance word is kept, which is why the female
    // skeleton is loaded.
    EXPECT_TRUE(CpsApiLogged(log.DrainText(), u"Substituting [race 0, sex 1, profession 1]"));
    HandleClose(HandleFrom(model));
    Close(player);
}

TEST_F(CpsApiTest, SummaryCollectsCompositeItemsOfFiveSlots) {
    CompositeSummary summary;
    // A null player is a normal answer of false, with the appearance set to 0.
    EXPECT_FALSE(CompositeGetSummary(nullptr, &summary));
    EXPECT_EQ(summary.appearance, 0u);

    HCompositePlayer player =
        CompositeCreatePlayer(0, 0, CPS_APPEARANCE, Coord3f{}, nullptr, nullptr);
    HComposite composite = CompositeFromPlayer(player);
    // The two items differ in dye packing. Item 12 has material 9 in the old packing and must
    // report 0; item 11 has no material in the new packing and must report 43.
    Item(11, CPS_ITEM_A, 0, ITEM_FLAG_COMPOSITE | ITEM_FLAG_NEW_DYE_PACKING, 0x123, 0);
    Item(12, CPS_ITEM_B, 0, ITEM_FLAG_COMPOSITE, 0x456, 9);
    Item(13, 7000, 1);  // not a composite item: not in the summary
    // The slots are filled in a different order from the one the summary reads. Item 12 in slot 4
    // comes first, the plain item in slot 2 is passed over without leaving a gap, and item 11 in
    // slot 3 becomes entry 1.
    CompositeSetItem(composite, 3, 11, 0);
    CompositeSetItem(composite, 4, 12, 0);
    CompositeSetItem(composite, 2, 13, 0);
    ASSERT_TRUE(CompositeGetSummary(player, &summary));
    EXPECT_EQ(summary.appearance, CPS_APPEARANCE);
    ASSERT_EQ(summary.count, 2u);
    EXPECT_EQ(summary.id[0], CPS_ITEM_B);  // slot 4 first, then 2, 6, 3, 5
    EXPECT_EQ(summary.dye[0], 0x456u);
    EXPECT_EQ(summary.material[0], 0u);  // old packing
    EXPECT_EQ(summary.id[1], CPS_ITEM_A);
    EXPECT_EQ(summary.material[1], 43u);  // new packing without a material

    // The agent view's seam answers with the controlled player's word.
    AvServices services{};
    CompositeFillAvServices(&services);
    AvSetServices(&services);
    // Without a controlled player the word is 0, although a player exists.
    EXPECT_EQ(AvCompositeGetPlayerSummaryWord(), 0u);
    CompositeSetControlledPlayer(player);
    EXPECT_EQ(AvCompositeGetPlayerSummaryWord(), CPS_APPEARANCE);
    // Takes the composite answers away again so that they do not carry over into other tests.
    AvSetServices(nullptr);
    Close(player);
}

TEST_F(CpsApiTest, ManifestsThroughTheAgentViewSeam) {
    AvServices services{};
    CompositeFillAvServices(&services);
    AvSetServices(&services);
    CLogCapture log;
    TArray<uint32_t> files;
    // Mixes two items with a face and an unknown id. The last two are logged and skipped, and the
    // items around them still deliver their files.
    const uint32_t ids[] = {CPS_ITEM_A, CPS_FACE, CPS_DEV_ITEM, 9999};
    CompositeGetManifest(4, ids, &files);
    EXPECT_EQ(std::vector<uint32_t>(files.begin(), files.end()),
              (std::vector<uint32_t>{2000, 2001, 5000}));
    const auto lines = log.DrainText();
    EXPECT_TRUE(CpsApiLogged(lines, u"Non-item composite 5 requested for manifest"));
    EXPECT_TRUE(CpsApiLogged(lines, u"Non-item composite 9999 requested for manifest"));

    // Empties the list so that the positions checked below count from its start.
    files.Trim(0);
    CompositeAddAllManifest(&files);  // textures by their half-resolution file
    // The records up to the face, then the player's parts (files from 6000).
    ASSERT_GT(files.Count(), 7u);
    // The item texture listed as 2001 above appears here as 2002, since the half-resolution file
    // is the one numbered after the full file.
    EXPECT_EQ(std::vector<uint32_t>(files.begin(), files.begin() + 7),
              (std::vector<uint32_t>{CPS_SKELETON_FILE, CPS_FEMALE_SKELETON_FILE, 2000, 2002, 3000,
                                     3010, 5000}));
    EXPECT_EQ(files[7], 6000u);
    EXPECT_EQ(files[8], 6003u);  // the face's armour texture 6002 by its half file
    AvSetServices(nullptr);
}

TEST_F(CpsApiTest, DataQueriesOnIdsFromOutside) {
    EXPECT_EQ(CompositeGetType(0), COMPOSITE_TYPE_NONE);
    EXPECT_EQ(CompositeGetType(99), COMPOSITE_TYPE_NONE);
    EXPECT_EQ(CompositeGetType(CPS_ITEM_B), 15u);
    // An unknown id and a known composite that is not an item both answer false, so false alone
    // does not tell whether the id exists.
    EXPECT_FALSE(CompositeIsItem(0));
    EXPECT_FALSE(CompositeIsItem(CPS_FACE));
    EXPECT_TRUE(CompositeIsItem(CPS_ITEM_A));
    // The second argument has to match as well: the same face and the same 11 pass with 1 and fail
    // with 2.
    EXPECT_TRUE(CompositeIsType(CPS_FACE, 1, 11));
    EXPECT_FALSE(CompositeIsType(CPS_FACE, 2, 11));
    EXPECT_EQ(CompositeGetGeometry(CPS_ITEM_B), 3010u);  // the both-sexes file first
    EXPECT_EQ(CompositeGetGeometry(CPS_ITEM_A), 2000u);
    EXPECT_EQ(CompositeGetGeometry(CPS_FACE), 0u);
}

TEST_F(CpsApiTest, PendingWorkRunsInTheOrderItWasAskedFor) {
    LinkFile(7001);
    LinkFile(7002);
    LinkFile(7003);
    Item(21, 7001, 1);
    Item(22, 7002, 1);
    Item(23, 7003, 1);
    HComposite a = CompositeCreateMonster(CPS_SKELETON_FILE, 0, Coord3f{}, nullptr, nullptr);
    HComposite b = CompositeCreateMonster(CPS_SKELETON_FILE, 0, Coord3f{}, nullptr, nullptr);
    HComposite c = CompositeCreateMonster(CPS_SKELETON_FILE, 0, Coord3f{}, nullptr, nullptr);
    // The queue grows to c, a, b. The second change to c moves its one entry to the end, giving a,
    // b, c, and so the files 7001, 7002, 7003.
    CompositeSetItem(c, 0, 23, 0);
    CompositeSetItem(a, 0, 21, 0);
    CompositeSetItem(b, 0, 22, 0);
    CompositeSetItem(c, 1, 23, 0);  // c again: it moves behind b
    // Clears the recorded calls so that the lookups counted below come from the pending work
    // alone.
    textures.calls.clear();
    CompositeProcessPending();
    std::vector<uint32_t> order;
    for (const auto& call : textures.Of("exists"))
        order.push_back(call.a);
    // Item 23 sits in two slots of c, yet its file is looked up once.
    EXPECT_EQ(order, (std::vector<uint32_t>{7001, 7002, 7003}));
    textures.calls.clear();
    CompositeProcessPending();  // nothing left
    EXPECT_TRUE(textures.calls.empty());
    for (HComposite composite : {a, b, c})
        Close(composite);
}

TEST_F(CpsApiTest, SlotsAndItemsFromServerRecordsAreCheckedNotAsserted) {
    HComposite monster = CompositeCreateMonster(CPS_SKELETON_FILE, 0, Coord3f{}, nullptr, nullptr);
    CLogCapture log;
    CompositeSetItem(monster, 9, 21, 0);
    // Item 404 is not known to the game data. The set is logged and dropped, so slot 0 still reads
    // as empty afterwards.
    CompositeSetItem(monster, 0, 404, 0);
    EXPECT_EQ(CompositeGetSlotItemId(monster, 0), 0u);
    const auto lines = log.DrainText();
    EXPECT_TRUE(CpsApiLogged(lines, u"equip slot 9 is out of range"));
    EXPECT_TRUE(CpsApiLogged(lines, u"item 404 is unknown"));
    Close(monster);
}

TEST_F(CpsApiTest, AgentGeometryTakesAtMostEightIds) {
    HComposite monster = CompositeCreateMonster(CPS_SKELETON_FILE, 0, Coord3f{}, nullptr, nullptr);
    game.classFlags = 0x4;
    // Ten ids, two more than are taken. The first eight reach the model in their order, and the
    // surplus is logged rather than written past the end.
    game.geometry = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    CLogCapture log;
    CompositeApplyAgentGeometry(monster, 77);
    EXPECT_EQ(Model(monster)->geometryIds, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(CpsApiLogged(log.DrainText(), u"returned more than 7 composite ids"));
    Close(monster);
}

TEST_F(CpsApiTest, UiPictureOfAnItemIsDyedThroughItsMask) {
    // File 2000 is the geometry of CPS_ITEM_A, so the load by composite id below ends at this
    // picture and its mask.
    textures.uiPictures[2000] = true;   // picture and mask
    textures.uiPictures[6000] = false;  // picture only
    HCompositePlayer player =
        CompositeCreatePlayer(0, 0, CPS_APPEARANCE, Coord3f{}, nullptr, nullptr);
    CompositeSetControlledPlayer(player);
    // Without a mask the picture itself, whatever the dye.
    HGrTexture plain = CompositeLoadUiTextureDyed(6000, 0, 0x3, 0);
    EXPECT_EQ(CCpsTextureFake::Get(plain)->fileId, 6000u);
    EXPECT_TRUE(textures.Of("adjust").empty());
    // A composite id's geometry, coloured through the mask.
    HGrTexture dyed = CompositeLoadUiTextureDyed(CPS_ITEM_A, ITEM_FLAG_COMPOSITE, 0x3, 0);
    ConstColorTransform expected;
    // The load is given only the composite flag, yet the expected colours use the new dye packing
    // as well: the UI path adds that flag itself.
    ConstItemColorGetTransform(0x3, ITEM_FLAG_COMPOSITE | ITEM_FLAG_NEW_DYE_PACKING, 0, &expected);
    ASSERT_EQ(textures.Of("adjust").size(), 1u);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(textures.Of("adjust")[0].transform[i], expected.t[i]) << i;
    const auto blts = textures.Of("blt");
    // The order matters. The coloured copy must have its mask before it is blended, and the new
    // texture must hold the picture before the copy goes over it. The returned texture is the
    // target of the last step.
    ASSERT_EQ(blts.size(), 3u);
    EXPECT_EQ(blts[0].mode, 4u);  // the mask into the coloured copy
    EXPECT_EQ(blts[1].mode, 0u);  // the picture into the new texture
    EXPECT_EQ(blts[2].mode, 3u);  // the copy over it
    EXPECT_EQ(blts[2].a, CCpsTextureFake::Number(dyed));
    // A composite without geometry: a white placeholder.
    CLogCapture log;
    // CPS_FACE has geometry 0, so there is no picture file to load and the caller gets a solid
    // white texture instead of null.
    HGrTexture none = CompositeLoadUiTexture(CPS_FACE, ITEM_FLAG_COMPOSITE);
    EXPECT_EQ(textures.Of("solid").back().a, 0xFFFFFFFFu);
    // Each load hands its caller a reference, the placeholder included.
    for (HGrTexture t : {plain, dyed, none})
        HandleClose(HandleFrom(t));
    Close(player);
}
