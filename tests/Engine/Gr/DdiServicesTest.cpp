// The back ends' callback table: every slot is filled, and the services no
// other test reaches through the table answer through it for live objects.
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrFvfVertex.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Tests call through the table as a back end would, with ids in place of handles, and check the
// answers against the engine's own functions or the data they put in.
class DdiServices : public CGrRecordedDeviceTest {
protected:
    void TearDown() override {
        // The scene's objects go before the base fixture takes down what it set up; as a member,
        // the scene itself is destroyed only after TearDown.
        scene.CloseAll();
        CGrRecordedDeviceTest::TearDown();
    }

    CGrSceneObjects scene;
};

TEST_F(DdiServices, EverySlotIsFilled) {
    DdiCallbacks& table = IGrDeviceCallbacks();
    void* slots[DDI_CALLBACKS];
    // Views the table as an array of pointers, which needs it to hold nothing but pointers and
    // DDI_CALLBACKS to match their number. With a count too low the last slots would go unchecked.
    std::memcpy(slots, &table, sizeof(slots));
    for (unsigned i = 0; i < DDI_CALLBACKS; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST_F(DdiServices, DeviceModelAndCounterSlots) {
    const DdiCallbacks& table = IGrDeviceCallbacks();
    table.NoOperation();
    const uint32_t deviceId = IGrDeviceGetDefaultId();
    EXPECT_EQ(table.DeviceGetParentWindow(deviceId), 0u);  // made without a parent
    // Asks for whichever mode the device is not in, so that a call that does nothing fails the
    // test.
    const uint32_t mode =
        GrDeviceGetMode(m_device) == GR_MODE_HIDDEN ? GR_MODE_WINDOWED : GR_MODE_HIDDEN;
    table.DeviceSetMode(deviceId, mode, 0);
    EXPECT_EQ(GrDeviceGetMode(m_device), mode);

    HGrModel model = scene.Model({HandleFrom(scene.Geoset({{0, 0, 0}}))}, {scene.Material(2)});
    // Set through the handle and read back through the internal id, so both must lead to the same
    // model.
    GrModelSetDebugId(model, 0x5eed);
    EXPECT_EQ(table.ModelGetDebugId(IGrModelFromHandle(model)->m_id), 0x5eedu);

    // Other work may have counted already, so the test compares the difference.
    const uint32_t before = GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_CURRENT);
    table.PerfAddCounter(GR_COUNTER_DRAW_CALLS, 3);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_CURRENT), before + 3);
}

TEST_F(DdiServices, VertexSlots) {
    const DdiCallbacks& table = IGrDeviceCallbacks();
    const float positions[6] = {1, 2, 3, -4, 5, 6};
    const float planes[4] = {1, 0, 0, 10};  // depth = x + 10
    float depths[2] = {};
    // With this plane the depths are 1 + 10 = 11 and -4 + 10 = 6.
    table.FvfComputeDepths(depths, positions, GR_FVF_POSITION, 2, planes);
    EXPECT_EQ(depths[0], 11.0f);
    EXPECT_EQ(depths[1], 6.0f);

    const uint32_t diffuse = GR_FVF_POSITION | GR_FVF_DIFFUSE;
    uint8_t wide[2 * 16];
    // The filler makes the zero expected below prove that the conversion wrote it.
    std::memset(wide, 0xAB, sizeof(wide));
    table.FvfConvertSimple(wide, diffuse, positions, GR_FVF_POSITION, 2, nullptr);
    // Source vertices are 12 bytes apart and converted ones 16, as the diffuse word follows the
    // position. Checking the second vertex tests both strides.
    EXPECT_EQ(std::memcmp(wide + 16, positions + 3, 12), 0);
    EXPECT_EQ(GrFvfReadWord(wide + 12), 0u);  // a component the source lacks is zero
}

TEST_F(DdiServices, TextureAndProgramSlots) {
    const DdiCallbacks& table = IGrDeviceCallbacks();
    uint32_t bits[4 * 4];
    // Each pixel carries its own index, so a copied pixel tells where it came from.
    for (uint32_t i = 0; i < 16; ++i)
        bits[i] = 0xFF000000u | i;
    void** levels = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
    std::memcpy(levels[0], bits, sizeof(bits));
    HGrTexture texture = scene.Keep(GrTextureCreate(levels, GR_FORMAT_ARGB8888, {4, 4}, 1, 0));
    GrImageFree(levels);
    const uint32_t id = IGrTextureFromHandle(HandleFrom(texture))->m_data->m_id;
    EXPECT_TRUE(table.TextureIsValid(id));
    EXPECT_FALSE(table.TextureIsValid(id + 1000));

    uint32_t dest[2 * 2] = {};
    void* destBits = dest;
    const Coord2u destPos = {0, 0}, destDims = {2, 2};
    const uint32_t pitch = 2 * 4;
    // Left, top, right and bottom, the last two exclusive: columns 1 and 2 of rows 2 and 3. The
    // first pixel copied is 2 x 4 + 1 = 9 and the last 3 x 4 + 2 = 14.
    const DdiRect source = {1, 2, 3, 4};
    table.TextureBltRect(id, &destBits, GR_FORMAT_ARGB8888, &destPos, &destDims, &pitch, &source,
                         1);
    EXPECT_EQ(dest[0], bits[2 * 4 + 1]);
    EXPECT_EQ(dest[3], bits[3 * 4 + 2]);

    const char* names[1] = {"boneWeights"};
    const uint8_t code[4] = {9, 8, 7, 6};
    HGrMaterialProgram vertex =
        scene.Keep(GrMaterialProgramCreate(GR_MATERIAL_PROGRAM_VERTEX, 4, code, 1, names));
    DdiShaderCodeDesc desc{};
    // The id is asked for by kind, and must be the shader code one that the slot called below
    // expects.
    const uint32_t programId =
        IGrIdFromHandle(HandleFrom(vertex), GR_MATERIAL_PROGRAM_TAG, DDI_ID_SHADER_CODE2)->m_id;
    table.ShaderCode2GetDesc(programId, &desc);
    // The counts are asserted before the arrays are indexed; desc starts zeroed, so they can only
    // come from the call.
    ASSERT_EQ(desc.byteCount, 4u);
    EXPECT_EQ(static_cast<const uint8_t*>(desc.bytes)[3], 6);
    ASSERT_EQ(desc.constantCount, 1u);
    EXPECT_STREQ(desc.constantNames[0], "boneWeights");
}

}  // namespace
