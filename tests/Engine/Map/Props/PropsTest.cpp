// The Props object: detail step and view range, visMode, the colour and
// callback tables, keys and placements, the model queries (also for indices
// from path data beyond the count) and the footprint point store.
#include "Engine/Map/Props/Props.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const MapParams kPropsTestParams = {-6144, -6144, 6144, 6144, 0x03000000, {0, 0, 0, 0}};

// Three props of model "a.mdl"; prop 1 has key 77.
IProps* PropsTestImportThree() {
    PropsChunk::Bloat chunk;
    chunk.props.resize(3);
    chunk.props[1].position[0] = 500;
    // A pair holds the key first, then the index of the prop it belongs to.
    chunk.keys = {{77, 1}};
    const PropsChunk::Bytes bytes = chunk.Build();
    return PropsImport(kPropsTestParams, uint32_t(bytes.size()), bytes.data(), u"a.mdl\0", false);
}

// The detail step outlives the Props objects, so it is put back to 1 after each test, also when a
// failed assertion ends the test early.
class PropsTest : public ::testing::Test {
protected:
    void TearDown() override {
        PropsSetDetail(1);  // process-wide
    }
};

// Steps 0 and 1 give 21504 units, which is 14 partition cells of 1536; steps 2 and 5 give 36864,
// which is 24. The range is taken when an object is created, so one that already exists keeps its
// own.
TEST_F(PropsTest, DetailStepSetsTheViewRangeOfLaterObjects) {
    const struct {
        uint32_t detail;
        float range;
    } cases[] = {{0, 21504.0f}, {1, 21504.0f}, {2, 36864.0f}, {5, 36864.0f}};
    for (const auto& c : cases) {
        IProps* before = PropsCreate(kPropsTestParams);
        PropsSetDetail(c.detail);
        IProps* after = PropsCreate(kPropsTestParams);
        EXPECT_EQ(after->viewRange, c.range) << c.detail;
        EXPECT_EQ(before->viewRange, 21504.0f) << "made before the change";
        PropsDestroy(before);
        PropsDestroy(after);
        // The next case creates its first object before it sets a step, and expects that object to
        // have the range of step 1.
        PropsSetDetail(1);
    }
}

// Entry 0 of the colour and callback tables is a placeholder, so an index of 0 in a prop means
// that none is set, and real entries start at 1.
TEST_F(PropsTest, CreateStartsWithPlaceholdersAndNormalDisplay) {
    IProps* props = PropsCreate(kPropsTestParams);
    EXPECT_EQ(props->visMode, 6u);
    EXPECT_EQ(props->frame, 1u);
    ASSERT_EQ(props->colors.Count(), 1u);
    EXPECT_EQ(props->colors[0].hash, 0u);
    ASSERT_EQ(props->callbacks.Count(), 1u);
    EXPECT_EQ(props->callbacks[0].callback, nullptr);
    EXPECT_EQ(props->partition.Dims().x, 8u) << "12288 units in cells of 1536";
    EXPECT_EQ(PropsGetCount(props), 0u);
    PropsDestroy(props);
}

// The modes run from 0 to 6 and a new object starts at 6, so the first step already wraps to 0.
// Five more reach 5, and one more returns to 6.
TEST_F(PropsTest, VisModeWrapsAfterSix) {
    IProps* props = PropsCreate(kPropsTestParams);
    PropsNextVisMode(props);
    EXPECT_EQ(props->visMode, 0u);
    for (int i = 0; i < 5; ++i)
        PropsNextVisMode(props);
    EXPECT_EQ(props->visMode, 5u);
    PropsNextVisMode(props);
    EXPECT_EQ(props->visMode, 6u);
    // The object stores the opposite of the argument: enabling with false sets the disabled field
    // to 1.
    PropsSetFadeEnabled(props, false);
    EXPECT_EQ(props->fadeDisabled, 1u);
    PropsDestroy(props);
}

TEST_F(PropsTest, ColourTableSharesEqualParametersAndNeverMatchesThePlaceholder) {
    IProps* props = PropsTestImportThree();
    ASSERT_TRUE(props);
    const float warm[5] = {1.0f, 0.5f, 0.25f, 2.0f, -1.0f};
    PropsSetColorAdjust(props, 0, warm);
    PropsSetColorAdjust(props, 1, warm);
    ASSERT_EQ(props->colors.Count(), 2u);
    EXPECT_EQ(props->propArray[0]->colorIndex, 1u);
    EXPECT_EQ(props->propArray[1]->colorIndex, 1u);
    uint32_t bits[5];
    std::memcpy(bits, warm, sizeof bits);
    // The hash is the XOR of the five floats' bit patterns, not of their values.
    EXPECT_EQ(props->colors[1].hash, bits[0] ^ bits[1] ^ bits[2] ^ bits[3] ^ bits[4]);

    const float zero[5] = {};
    // Five zeros XOR to 0, the same hash as the placeholder's. They must still get an entry of
    // their own, or index 0 would mean both no colour and this one.
    PropsSetColorAdjust(props, 2, zero);
    EXPECT_EQ(props->colors.Count(), 3u) << "a second all-zero entry";
    EXPECT_EQ(props->propArray[2]->colorIndex, 2u);
    PropsSetColorAdjust(props, 3, warm);  // beyond the count: nothing
    PropsSetColorAdjust(nullptr, 0, warm);
    EXPECT_EQ(props->colors.Count(), 3u);
    PropsDestroy(props);
}

void PropsTestCallbackA(HGrTexture, uint32_t, bool) {}
void PropsTestCallbackB(HGrTexture, uint32_t, bool) {}

// The table is searched by user data alone: the second call with 9 finds entry 1 and shares it,
// and its different callback is dropped.
TEST_F(PropsTest, CallbackUserDataKeepsItsFirstCallback) {
    IProps* props = PropsTestImportThree();
    ASSERT_TRUE(props);
    PropsSetTextureCallback(props, 0, 9, PropsTestCallbackA);
    PropsSetTextureCallback(props, 1, 9, PropsTestCallbackB);
    ASSERT_EQ(props->callbacks.Count(), 2u);
    EXPECT_EQ(props->callbacks[1].callback, &PropsTestCallbackA);
    EXPECT_EQ(props->propArray[1]->callbackIndex, 1u);
    PropsSetTextureCallback(props, 1, 0, PropsTestCallbackB);
    EXPECT_EQ(props->propArray[1]->callbackIndex, 0u) << "user data 0 is none";
    // Clearing a prop's callback only resets its index; the entry stays in the table.
    EXPECT_EQ(props->callbacks.Count(), 2u);
    PropsDestroy(props);
}

// A key lookup returns the prop's index, or -1 when no prop has the key. In the placements a prop
// without a key shows 0xFFFFFFFF.
TEST_F(PropsTest, KeysAndPlacements) {
    IProps* props = PropsTestImportThree();
    ASSERT_TRUE(props);
    EXPECT_EQ(PropsFindKey(props, 77), 1);
    EXPECT_EQ(PropsFindKey(props, 78), -1);
    // The chunk gives only the key pair; the import sets this flag on the prop.
    EXPECT_TRUE(props->propArray[1]->flags & PROP_FLAG_KEYED);
    TArray<PropPlacement> placements;
    PropsGetPlacements(props, &placements);
    ASSERT_EQ(placements.Count(), 3u);
    EXPECT_EQ(placements[0].key, 0xFFFFFFFFu);
    EXPECT_EQ(placements[1].key, 77u);
    EXPECT_EQ(placements[1].x, 500.0f);
    EXPECT_EQ(placements[1].prop, 1u);
    EXPECT_EQ(std::u16string(placements[2].modelName), u"a.mdl");
    PropsPlaySequence(props, 1, 5, 2);
    EXPECT_EQ(props->propArray[1]->sequence, 5u);
    EXPECT_EQ(props->propArray[1]->sequenceFlags, 2u);
    PropsDestroy(props);
}

TEST_F(PropsTest, ModelQueriesAnswerNoneForUnbuiltModelsAndIndicesBeyondTheCount) {
    IProps* props = PropsTestImportThree();
    ASSERT_TRUE(props);
    // 0 and 2 are real props whose model was never built, since nothing was rendered; 3 is the
    // first index past the end. The texture call returns nothing to check, it only has to come
    // back for each of them.
    for (uint32_t index : {0u, 2u, 3u, 0xFFFFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(PropsGetModel(props, index), nullptr) << index;
        EXPECT_EQ(PropsGetModelName(props, index), nullptr) << index;
        PropsRestoreTexture(props, index, 3);
    }
    PropsDestroy(props);
}

TEST_F(PropsTest, ModelDataIsSharedCaseInsensitively) {
    IProps* props = PropsCreate(kPropsTestParams);
    PropModelData* a = PropsGetModelData(props, u"Tree.MDL");
    EXPECT_EQ(PropsGetModelData(props, u"tree.mdl"), a);
    EXPECT_NE(PropsGetModelData(props, u"bush.mdl"), a);
    // The entry keeps the spelling of the first request, even after a lookup in lower case.
    EXPECT_EQ(std::u16string(a->GetString()), u"Tree.MDL");
    PropsDestroy(props);
}

// The freed ranges 0-2 and 3-4 touch but are not joined; joined, the second request after the
// frees would get 2 instead of 3. Each search starts at the range after the last one used and
// wraps round.
TEST_F(PropsTest, PointStoreFillsFreeRangesFirstFitFromTheRovingPosition) {
    PropPointStore store;
    const Coord2f five[5] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    EXPECT_EQ(store.Add(five, 3), 0u);
    EXPECT_EQ(store.Add(five, 2), 3u);
    store.Free(0, 3);
    store.Free(3, 2);
    EXPECT_EQ(store.Add(five, 2), 0u) << "first range, its rest kept";
    EXPECT_EQ(store.Add(five, 1), 3u) << "from the roving position: the second range";
    EXPECT_EQ(store.Add(five, 1), 2u) << "wrapped to the first range's rest";
    // Only point 4 is still free, so two points do not fit and are appended behind the five
    // existing ones.
    EXPECT_EQ(store.Add(five, 2), 5u) << "the second range's rest is too small";
    EXPECT_EQ(store.Vertices().Count(), 7u);
    // Index 6 is the second of the two appended points, a copy of (2, 2).
    EXPECT_EQ(store.Vertices()[6].x, 2.0f);
}

// Zero angles face +y with up along -z, which fits the default forward (0, 1) and a z that grows
// downwards.
TEST_F(PropsTest, AnglesToAxes) {
    Coord3f forward;
    Coord3f up;
    const float zero[3] = {0, 0, 0};
    PropsAnglesToAxes(zero, &forward, &up);
    EXPECT_EQ(forward.x, 0.0f);
    EXPECT_EQ(forward.y, 1.0f);
    EXPECT_EQ(forward.z, 0.0f);
    EXPECT_EQ(up.x, 0.0f);
    EXPECT_EQ(up.y, 0.0f);
    EXPECT_EQ(up.z, -1.0f);
}

}  // namespace
