// Materials: device flags and sort orders of layered materials, interning,
// the passes the back ends read (layered, multipass, program, serialized
// and the fallback pair), serialized materials from memory and files with
// their malformed forms, and the built-in materials' programs.
#include "Engine/Gr/GrMaterial.h"

#include "Base/Os/Io.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Gr/Dx9Fake.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Creates materials in their different kinds on a GLES3 recording device and reads them back
// through the getters and through the callbacks a back end uses. The fixture owns the device, four
// small textures and a log capture; handles passed through Keep are closed before the textures and
// the device. A pass is read as its stages followed by one closing record, so a pass of n stages
// has n + 1 entries. Reading the log empties it, so a test takes the messages of one step before
// it starts the next. The Direct3D 9 test stands apart from the fixture, with its own fake runtime
// and its own cleanup.
constexpr uint32_t X = GR_STAGE_NONE;

// Widens byte by byte, which is right only for ASCII text. The log capture returns UTF-16, so
// expected messages go through here.
std::u16string Utf16(const char* text) {
    std::string s(text);
    return std::u16string(s.begin(), s.end());
}

class GrMaterialTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears an interface picked by an earlier test, so that the GLES3 request below decides.
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        for (HGrTexture& texture : m_textures)
            texture = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {4, 4}, 0, 0);
        // Drops whatever the setup logged, so the first Log() of a test holds only that test's
        // messages.
        m_log.Drain();
    }
    void TearDown() override {
        // Materials and programs go first, then the textures they were made from, then the device.
        for (HHandle handle : m_handles)
            HandleClose(handle);
        for (HGrTexture texture : m_textures)
            HandleClose(HandleFrom(texture));
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        // Puts default hooks back, so nothing installed for one test is called in the next.
        IGrDeviceHooks() = GrDeviceHooks{};
        IoShutdown();
    }
    template <class H>
    H Keep(H handle) {
        // The handle is closed by TearDown. A test that closes its handles early has to clear
        // m_handles as well, or they would be closed twice.
        m_handles.push_back(HandleFrom(handle));
        return handle;
    }
    HGrMaterial Layered(const std::vector<uint32_t>& ops, const std::vector<uint32_t>& flags = {},
                        uint32_t creation = 0, uint32_t sort = GR_SORT_DEFAULT,
                        const std::vector<int32_t>& arrays = {}) {
        // Layer i samples m_textures[i], so there can be at most four ops. Flags and arrays are
        // passed as bare pointers and need one entry per op when given; an empty list is passed as
        // null.
        return Keep(GrMaterialCreate(
            uint32_t(ops.size()), m_textures, ops.data(), flags.empty() ? nullptr : flags.data(),
            arrays.empty() ? nullptr : arrays.data(), nullptr, creation, sort));
    }
    HGrMaterial FromBytes(const CGrMatFileWriter& writer, uint32_t textures,
                          const std::vector<uint32_t>& transforms = {}) {
        // The texture count is taken from the front of m_textures, so it must not exceed four.
        return Keep(GrMaterialCreateFromMemory(writer.Size(), writer.Bytes(), textures, m_textures,
                                               uint32_t(transforms.size()), transforms.data(), 0));
    }
    // Every pass of a material at a capacity; a failed pass (the fallback) ends the walk.
    std::vector<std::vector<DdiStageDef>> Passes(HGrMaterial material, uint32_t capacity,
                                                 bool* allFilled = nullptr) {
        DdiCallbacks& cb = IGrDeviceCallbacks();
        uint32_t counts[16] = {}, flags = 0, flip = 0, last = 0;
        std::vector<std::vector<DdiStageDef>> out;
        bool filled = true;
        for (uint32_t pass = 0; pass < 16 && !last; ++pass) {
            std::vector<DdiStageDef> stages(capacity);
            // The count goes in as the room available and comes back as the number of records
            // written.
            counts[pass] = capacity;
            // The call gets the pass index and the whole count array. Collecting the result with
            // &= keeps filled false once a single pass has failed, even if others succeed.
            filled &= cb.ShaderGetPass(GrMaterialGetShaderId(material), pass, counts, stages.data(),
                                       &flags, &flip, &last);
            // Cuts the records down to those written, so the size of a pass can be compared
            // directly.
            stages.resize(counts[pass]);
            out.push_back(stages);
        }
        if (allFilled)
            *allFilled = filled;
        return out;
    }
    // Returns the messages since the last call and removes them; some tests call it just to
    // discard.
    std::vector<std::u16string> Log() {
        return m_log.DrainText();
    }

    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    HGrDevice m_device = nullptr;
    HGrTexture m_textures[4] = {};
    std::vector<HHandle> m_handles;
    CLogCapture m_log;
    CTextureDir m_dir;
};

// The fallback is one stage that loads the vertex colour and keeps alpha, followed by the closing
// record, which is recognised by an alphaOp of GR_TEXOPS.
bool IsFallback(const std::vector<DdiStageDef>& pass) {
    return pass.size() == 2 && pass[0].argFlags == GR_STAGEARG_VERTEX_COLOR &&
           pass[0].colorOp == GR_TEXOP_LOAD && pass[0].alphaOp == GR_TEXOP_KEEP &&
           pass[1].alphaOp == GR_TEXOPS;
}

// A row checks only the device flags it names: the bits in set must all be present, those in clear
// must all be absent, and the rest are left open.
TEST_F(GrMaterialTest, LayeredFlagsAndSortOrders) {
    struct Case {
        const char* name;
        std::vector<uint32_t> ops, flags;
        uint32_t creation, sort;
        std::vector<int32_t> arrays;
        uint32_t set, clear;  // device flags that must be set, and clear
        uint32_t sortOut;
        const char* log;
    };
    const uint32_t translucent = GR_MATFLAG_TRANSLUCENT, ordered = GR_MATFLAG_BLEND_ORDERED;
    // A sort of 0 asks for the default, which is 2 for opaque and 11 for translucent materials
    // unless a creation flag moves it to 12 or 13. An explicit order that does not suit is logged
    // and replaced by the default: 5 on an opaque material becomes 2, and 2 on a translucent one
    // becomes 11. An explicit 1 on an opaque material is kept and sets 0x2000.
    const Case cases[] = {
        {"load is opaque",
         {0},
         {},
         0,
         0,
         {},
         0x4,
         translucent | GR_MATFLAG_KEEPS_FRAME | 0x10,
         2,
         nullptr},
        {"modulate is translucent, one commutative blend",
         {13},
         {},
         0,
         0,
         {},
         translucent | GR_MATFLAG_KEEPS_FRAME,
         ordered,
         11,
         nullptr},
        {"blend by alpha is ordered", {7}, {}, 0, 0, {}, translucent | ordered, 0, 11, nullptr},
        {"alpha-tested op keeps 0x40000: opaque",
         {4},
         {GR_TEXFLAG_ALPHA_TESTED},
         0,
         0,
         {},
         0,
         translucent,
         2,
         nullptr},
        {"modulate drops 0x40000",
         {13},
         {GR_TEXFLAG_ALPHA_TESTED},
         0,
         0,
         {},
         translucent,
         0,
         11,
         nullptr},
        {"last op 1 is opaque", {3, 1}, {}, 0, 0, {}, 0, translucent, 2, nullptr},
        {"explicit 5 on opaque",
         {0},
         {},
         0,
         5,
         {},
         0,
         0,
         2,
         "Sort order 5 not valid for opaque material"},
        {"explicit 2 on translucent",
         {13},
         {},
         0,
         2,
         {},
         0,
         0,
         11,
         "Sort order 2 not valid for translucent material"},
        {"explicit 1 on opaque", {0}, {}, 0, 1, {}, 0x2000, 0, 1, nullptr},
        {"no culling", {0}, {}, GR_MATERIAL_DISABLE_CULLING, 0, {}, 0x10, 0xc, 2, nullptr},
        {"reverse culling sorts 13",
         {0},
         {},
         GR_MATERIAL_CULL_REVERSE,
         0,
         {},
         0x8 | 0x1000000,
         0x4,
         13,
         nullptr},
        {"creation 0x100000 sorts 12",
         {0},
         {},
         0x100000 | 0x10000,
         0,
         {},
         0x800000,
         0x10000,
         12,
         nullptr},
        {"creation 0x800000 stays out of the data",
         {0},
         {},
         0x800000 | 0x1000000,
         0,
         {},
         0,
         0x20000 | 0x80000,
         2,
         nullptr},
        {"generated coordinates", {0}, {}, 0, 0, {-2}, GR_MATFLAG_GENERATED_COORDS, 0, 2, nullptr},
        {"constant argument",
         {0},
         {0x2 | 0x8},
         0,
         0,
         {},
         GR_MATFLAG_CONSTANT_ARG,
         GR_MATFLAG_VERTEX_ARG,
         2,
         nullptr},
        {"vertex argument",
         {0},
         {0x2 | 0x40},
         0,
         0,
         {},
         GR_MATFLAG_VERTEX_ARG,
         GR_MATFLAG_CONSTANT_ARG,
         2,
         nullptr},
        {"DXTL",
         {0},
         {GR_TEXFLAG_DXTL},
         0,
         0,
         {},
         GR_MATFLAG_DXTL,
         GR_MATFLAG_CONSTANT_ARG,
         2,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGrMaterial material = Layered(c.ops, c.flags, c.creation, c.sort, c.arrays);
        uint32_t flags = GrMaterialGetDeviceFlags(material);
        // Comparing with the whole mask demands all of its bits; a test for non-zero would pass
        // with just one of them.
        EXPECT_EQ(flags & c.set, c.set) << std::hex << flags;
        EXPECT_EQ(flags & c.clear, 0u) << std::hex << flags;
        EXPECT_EQ(GrMaterialGetSortOrder(material), c.sortOut);
        std::vector<std::u16string> expected;
        if (c.log)
            expected.push_back(Utf16(c.log));
        // With no message in the row the expected list stays empty, so an unexpected message fails
        // the case too.
        EXPECT_EQ(Log(), expected);
        EXPECT_TRUE(GrMaterialIsReady(material));
    }
    // The creation flags 0x20000, 0x40000 and 0x80000 stay only with ordered blends.
    EXPECT_EQ(GrMaterialGetCreationFlags(Layered({13}, {}, 0x20000 | 0x40000)), 0u);
    // Op 7 blends by alpha and depends on drawing order, so both flags survive as 0x20000 |
    // 0x40000 = 0x60000. The modulate op 13 above loses them.
    EXPECT_EQ(GrMaterialGetCreationFlags(Layered({7}, {}, 0x20000 | 0x40000)), 0x60000u);
}

TEST_F(GrMaterialTest, LayersBeforeTheLastLoadAreDropped) {
    // The op 0 in the middle loads its texture and overwrites what layer 0 produced. Layers 1 and
    // 2 remain, so the first texture id is that of m_textures[1].
    HGrMaterial material = Layered({13, 0, 13});
    uint32_t count = 0;
    const uint32_t* ids = nullptr;
    GrMaterialGetTextureIds(material, &count, &ids);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], IGrTextureGetId(IGrTextureFromHandle(HandleFrom(m_textures[1]))));
    // What remains starts with a load, so the material is opaque although it was given a modulate
    // first.
    EXPECT_EQ(GrMaterialGetDeviceFlags(material) & GR_MATFLAG_TRANSLUCENT, 0u);
    auto passes = Passes(material, 4);
    ASSERT_EQ(passes.size(), 1u);
    // Two stages and the closing record.
    EXPECT_EQ(passes[0].size(), 3u);
}

TEST_F(GrMaterialTest, EqualMaterialsShareOneObjectAndId) {
    HGrMaterial a = Layered({0, 13});
    HGrMaterial b = Layered({0, 13});
    HGrMaterial c = Layered({0, 3});
    EXPECT_EQ(GrMaterialGetShaderId(a), GrMaterialGetShaderId(b));
    EXPECT_EQ(HandleGetObject(HandleFrom(a), GR_MATERIAL_TAG),
              HandleGetObject(HandleFrom(b), GR_MATERIAL_TAG));
    EXPECT_NE(GrMaterialGetShaderId(a), GrMaterialGetShaderId(c));
    // a and c differ in an op but use the same textures, so they have different shaders and one
    // texture set.
    EXPECT_EQ(GrMaterialGetTextureSetId(a), GrMaterialGetTextureSetId(c));
    // The ids are read before the handles close, because the materials cannot be asked for them
    // afterwards.
    uint32_t shader = GrMaterialGetShaderId(a), set = GrMaterialGetTextureSetId(a);
    for (HHandle& handle : m_handles)
        HandleClose(handle);
    m_handles.clear();
    // With the last handle gone both ids are released, which shows that sharing left no extra
    // reference behind.
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_SHADER, shader));
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_TEXTURE_SET, set));
}

TEST_F(GrMaterialTest, LayeredPassesAreFoldedAndCompleted) {
    // The temporary vectors live until the end of the full expression, so their pointers are valid
    // for the whole call. The material must not be expected to read them later.
    HGrMaterial material =
        Keep(GrMaterialCreate(3, m_textures, std::vector<uint32_t>{0, 13, 13}.data(), nullptr,
                              std::vector<int32_t>{0, 1, 1}.data(), nullptr, 0, 0));
    auto passes = Passes(material, 4);
    ASSERT_EQ(passes.size(), 1u);
    ASSERT_EQ(passes[0].size(), 4u);
    EXPECT_EQ(passes[0][0].colorOp, GR_TEXOP_LOAD);
    EXPECT_EQ(passes[0][1].colorOp, GR_TEXOP_MODULATE);
    EXPECT_EQ(passes[0][2].textureSlot, 2u);
    EXPECT_EQ(passes[0][2].texArray, 1u);
    EXPECT_EQ(passes[0][2].argFlags, GR_STAGEARG_TEXTURE_COLOR);
    // The closing record samples nothing and so names no texture array.
    EXPECT_EQ(passes[0][3].texArray, GR_STAGE_NO_ARRAY);
    // The range is one more than the highest array index in use: the indices 0, 1, 1 give 2.
    EXPECT_EQ(GrMaterialGetTexArrayRange(material), 2u);
    // With room for two records a pass holds one stage and its closing record, so three layers
    // take three passes.
    EXPECT_EQ(Passes(material, 2).size(), 3u);
    // A texture set the back end reads back holds the textures' ids.
    uint32_t count = 0;
    const uint32_t* ids = nullptr;
    // Reads the set through the callback table, the way a back end does, instead of through the
    // material's getter.
    IGrDeviceCallbacks().TextureSetGetTextures(GrMaterialGetTextureSetId(material), &count, &ids);
    EXPECT_EQ(count, 3u);
}

TEST_F(GrMaterialTest, MultipassStoresItsPassesAndFallsBackWhenTheyDoNotFit) {
    // Pass 0: three stages, the second without texture; pass 1: one stage, buffer op 21.
    const uint32_t bufferOp[2] = {0, 21}, stageCount[2] = {3, 1};
    // The stage arrays are flat over all passes: the first three entries belong to pass 0 and the
    // last one to pass 1, as stageCount says.
    const uint32_t argMask[4] = {0x3, 0x10, 0x3, 0x3}, colorOp[4] = {0, 13, 13, 0},
                   alphaOp[4] = {0, 16, 16, 0};
    const HGrTexture textures[4] = {m_textures[0], nullptr, m_textures[1], m_textures[2]};
    const uint32_t texFlags[4] = {0, 0, GR_TEXFLAG_CARRIED_LOW, 0};
    const int32_t texArray[4] = {0, 0, 1, 0};
    HGrMaterial material =
        Keep(GrMaterialCreateMultipass(2, bufferOp, stageCount, 4, argMask, textures, colorOp,
                                       alphaOp, texFlags, texArray, nullptr, 0, 0));
    auto passes = Passes(material, 4);
    ASSERT_EQ(passes.size(), 2u);
    ASSERT_EQ(passes[0].size(), 4u);
    EXPECT_EQ(passes[0][1].textureSlot, X);
    EXPECT_EQ(passes[0][2].textureSlot, 1u);  // the null stage used no index
    // The flag was given to the stage with index 2 and shows up on the record after it, here the
    // closing one.
    EXPECT_EQ(passes[0][3].texFlags, GR_TEXFLAG_CARRIED_LOW);
    // Pass 1 has a single stage, so index 1 is its closing record, and that is where the buffer op
    // ends up.
    EXPECT_EQ(passes[1][1].colorOp, 7u);  // buffer op 21 is stored as 7
    // Texture slots count the non-null textures across all passes: 0 and 1 in pass 0, then 2 here.
    EXPECT_EQ(passes[1][0].textureSlot, 2u);
    uint32_t flags = GrMaterialGetDeviceFlags(material);
    EXPECT_EQ(flags & GR_MATFLAG_KEEPS_FRAME, 0u);  // pass 0 replaces the frame
    EXPECT_EQ(flags & GR_MATFLAG_VERTEX_ARG, GR_MATFLAG_VERTEX_ARG);
    // Three stages and the closing record do not fit a capacity of 3.
    bool filled = true;
    // Explicit passes are not split into smaller ones as folded layers are. If a pass does not
    // fit, the whole material is drawn as the fallback.
    auto fallback = Passes(material, 3, &filled);
    EXPECT_FALSE(filled);
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_TRUE(IsFallback(fallback[0]));
}

TEST_F(GrMaterialTest, ProgramMaterials) {
    const char* names[2] = {"lightAmbient", "waterFresnel"};
    // Arbitrary bytes are enough, since the test only looks at whether they are stored and handed
    // back unchanged.
    const uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    HGrMaterialProgram pixel =
        Keep(GrMaterialProgramCreate(GR_MATERIAL_PROGRAM_PIXEL, 8, code, 2, names));
    HGrMaterialProgram again =
        Keep(GrMaterialProgramCreate(GR_MATERIAL_PROGRAM_PIXEL, 8, code, 2, names));
    // Equal kind, code and constant names give one object behind two handles.
    EXPECT_EQ(HandleGetObject(HandleFrom(pixel), GR_MATERIAL_PROGRAM_TAG),
              HandleGetObject(HandleFrom(again), GR_MATERIAL_PROGRAM_TAG));
    const HGrMaterialProgram pixels[2] = {pixel, pixel};
    // Each pass takes one texture, so pass 0 uses m_textures[0] and pass 1 uses m_textures[1].
    const uint32_t textureCount[2] = {1, 1}, frameBlend[2] = {3, 7};
    HGrMaterial material = Keep(GrMaterialCreateWithProgram(
        2, pixels, nullptr, textureCount, m_textures, nullptr, nullptr, nullptr, frameBlend, 0, 0));
    uint32_t flags = GrMaterialGetDeviceFlags(material);
    EXPECT_EQ(flags & (GR_MATFLAG_PROGRAM | GR_MATFLAG_TRANSLUCENT | GR_MATFLAG_BLEND_ORDERED),
              GR_MATFLAG_PROGRAM | GR_MATFLAG_TRANSLUCENT | GR_MATFLAG_BLEND_ORDERED);
    EXPECT_EQ(flags & GR_MATFLAG_VERTEX_PROGRAM, 0u);
    auto passes = Passes(material, 4);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[1][0].textureSlot, 1u);
    // With one stage in the pass, record 1 is the closing one. It carries the id of the pixel
    // program in reserved[0] and that of the vertex program in reserved[1], which is GR_STAGE_NONE
    // here because no vertex programs were given.
    uint32_t pixelId = passes[0][1].reserved[0];
    EXPECT_EQ(passes[0][1].reserved[1], X);
    DdiShaderCodeDesc desc{};
    // The program is fetched by the id found in the pass, so this follows the same route from pass
    // to code as a back end.
    IGrDeviceCallbacks().ShaderCodeGetDesc(pixelId, &desc);
    ASSERT_EQ(desc.byteCount, 8u);
    EXPECT_EQ(static_cast<const uint8_t*>(desc.bytes)[7], 8);
    ASSERT_EQ(desc.constantCount, 2u);
    EXPECT_STREQ(desc.constantNames[1], "waterFresnel");
}

// A well-formed serialized material: three textures, two layers. Collage
// code 10 asks for texture 4 to be a cube texture, beyond the textures given.
CGrMatFileWriter Serialized(const GrMatHeader& header, uint32_t collage = 10,
                            uint32_t transform = X) {
    CGrMatFileWriter writer;
    writer.AddHeader(header, collage);
    {
        // Layer 0 samples texture 2 and layer 1 texture 0, the reverse of the layer order, so a
        // mix-up of layer and texture indices shows. Layer 1 alone gets the caller's transform
        // index.
        const uint32_t ops[2] = {0, 12}, flags[2] = {0, 0x2 | 0x10}, transforms[2] = {X, transform},
                       textures[2] = {2, 0};
        const int32_t arrays[2] = {0, -7};
        writer.AddLayers(2, ops, flags, arrays, transforms, textures);
    }
    return writer;
}
// With these flags the material counts as translucent when a default sort order is needed;
// SerializedHeaderRules clears them to get the opaque default. The order 2 passed by default is in
// range and is kept as given. Only texture mask 1 is set, to texture 0.
GrMatHeader Header(uint32_t textures = 1, uint32_t transforms = 0, uint32_t sort = 2) {
    GrMatHeader header{};
    header.texArrayRange = 1;
    header.sortOrder = sort;
    header.texTransformRange = transforms;
    header.textureCount = textures;
    header.flags = 0x8 | 0x80;
    header.textureMask[1] = 0x1;
    return header;
}

TEST_F(GrMaterialTest, SerializedMaterialFromMemory) {
    GrMatHeader header = Header(3, 2, 12);
    // The header asks for three textures and two transforms, and both lists have that length, so
    // no count message joins the collage one.
    HGrMaterial material = FromBytes(Serialized(header, 0, 0x101), 3, {7, 5});
    // Collage code 0 asks texture 0 to be a cube texture: logged, still valid.
    EXPECT_EQ(Log(), std::vector<std::u16string>{
                         u"Embedded material texture types 0x1 don't match collage 0x0!"});
    EXPECT_TRUE(GrMaterialIsValid(material));
    EXPECT_TRUE(GrMaterialIsReady(material));
    EXPECT_EQ(GrMaterialGetSortOrder(material), 12u);
    // These two device flags come from the header flags 0x8 and 0x80, not from the layers.
    EXPECT_EQ(GrMaterialGetDeviceFlags(material) & (0x300000u | 0x4000000u),
              0x300000u | 0x4000000u);
    // One more than the highest entry of the transform list {7, 5}.
    EXPECT_EQ(GrMaterialGetTexTransformRange(material), 8u);
    auto passes = Passes(material, 4);
    ASSERT_EQ(passes.size(), 1u);
    ASSERT_EQ(passes[0].size(), 3u);
    // Layer 1's argument combine goes first, layer 0 follows with the
    // reversed op.
    EXPECT_EQ(passes[0][0].textureSlot, 0u);  // layer 1 samples texture 0
    EXPECT_EQ(passes[0][0].colorOp, GR_TEXOP_MODULATE);
    // The serialized flags 0x2 | 0x10 of layer 1 mean modulate with the vertex colour, and the
    // folded stage takes that as its first argument.
    EXPECT_EQ(passes[0][0].argFlags, GR_STAGEARG_TEXTURE_COLOR | GR_STAGEARG_FIRST_VERTEX_COLOR);
    EXPECT_EQ(passes[0][0].texArray, uint32_t(-2));  // -7 reads as -2
    EXPECT_EQ(passes[0][0].transformSlot, 5u);       // index 0x101: entry 1 of the list
    EXPECT_EQ(passes[0][1].textureSlot, 2u);         // layer 0 samples texture 2
    EXPECT_EQ(passes[0][1].transformSlot, X);
    // Tells a back end that chunks can be requested for this shader, unlike one made from layers
    // alone.
    EXPECT_TRUE(IGrDeviceCallbacks().ShaderIsBinary(GrMaterialGetShaderId(material)));
    // The same bytes and textures share the material.
    HGrMaterial twin = FromBytes(Serialized(header, 0, 0x101), 3, {7, 5});
    EXPECT_EQ(GrMaterialGetShaderId(twin), GrMaterialGetShaderId(material));
}

TEST_F(GrMaterialTest, SerializedHeaderRules) {
    struct Case {
        const char* name;
        GrMatHeader header;
        uint32_t textures, transforms;
        bool valid;
        uint32_t sort;
        const char* log;
    };
    // The three headers differ from the default only in the sort order and, for the last, in the
    // flags. Without flags the material is opaque, and the replacement order is 2 instead of 11.
    GrMatHeader sortZero = Header(), sortHigh = Header(), opaqueZero = Header();
    sortZero.sortOrder = 0;
    sortHigh.sortOrder = 200;
    opaqueZero.sortOrder = 0;
    opaqueZero.flags = 0;
    // Too few textures or transforms make the material invalid, since a layer could name one that
    // is not there. Too many are logged and the material stays usable.
    const Case cases[] = {
        {"two textures where three are expected", Header(3), 2, 0, false, 2,
         "Material expected 3 textures but got 2."},
        {"four textures where three are expected", Header(3), 4, 0, true, 2,
         "Material expected 3 textures but got 4."},
        {"a shorter transform list", Header(1, 2), 1, 1, false, 2,
         "Material (embedded) expected 2 texture transform indices but got 1."},
        {"a longer transform list", Header(1, 1), 1, 2, true, 2,
         "Material (embedded) expected 1 texture transform indices but got 2."},
        {"sort order 0, translucent", sortZero, 1, 0, true, 11,
         "Material '(embedded)' sort order 0 out of range; using 11"},
        {"sort order 200, translucent", sortHigh, 1, 0, true, 11,
         "Material '(embedded)' sort order 200 out of range; using 11"},
        {"sort order 0, opaque", opaqueZero, 1, 0, true, 2,
         "Material '(embedded)' sort order 0 out of range; using 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGrMatFileWriter writer;
        // The file has a header and no layers, so only the header rules can fail.
        writer.AddHeader(c.header, 10);  // code 10: texture 4 a cube texture, beyond these checks
        std::vector<uint32_t> transforms(c.transforms, 0);
        HGrMaterial material = FromBytes(writer, c.textures, transforms);
        EXPECT_EQ(GrMaterialIsValid(material), c.valid);
        EXPECT_EQ(GrMaterialIsReady(material), c.valid);
        std::vector<std::u16string> log = Log();
        // Guards the access to log[0] below. Only the first message is compared, so later ones do
        // not fail the case.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], Utf16(c.log));
        // The sort column of an invalid row is not checked.
        if (c.valid) {
            EXPECT_EQ(GrMaterialGetSortOrder(material), c.sort);
        }
    }
}

// The malformed-file corpus: each is logged once, invalid, never ready, and
// folds to the fallback pair.
TEST_F(GrMaterialTest, MalformedSerializedMaterials) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* log;
    };
    auto bytesOf = [](const CGrMatFileWriter& writer) {
        return std::vector<uint8_t>(writer.Bytes(), writer.Bytes() + writer.Size());
    };
    std::vector<uint8_t> good = bytesOf(Serialized(Header(3)));
    // Writes four bytes, low byte first, into a fresh copy. The good bytes are captured by
    // reference and stay unchanged, so one case cannot affect another.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> out = good;
        for (int b = 0; b < 4; ++b)
            out[at + b] = uint8_t(value >> (8 * b));
        return out;
    };
    GrMatHeader wideArrays = Header(3), wideTransforms = Header(3);
    wideArrays.texArrayRange = 9;
    wideTransforms.texTransformRange = 9;
    // The start of the layer chunk's data, after the file head, the header chunk with its own
    // head, and the layer chunk's head.
    const size_t grsn = 8 + 8 + GR_MATFILE_GRMT_BYTES + 8;
    CGrMatFileWriter noHeader;
    noHeader.AddChunk(GR_MATCHUNK_TECH, "tech", 4);
    // In the good file the signature is at 0, the version at 4 and the header chunk's size at 12.
    // The word at grsn is the layer count, and grsn + 24 + 4 * 8 is the first entry of the fifth
    // array, the texture index of layer 0. Three textures allow the indices 0 to 2, so 3 is the
    // first one refused.
    const Case cases[] = {
        {"seven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7),
         "Failed to load embedded material: No or insufficient data"},
        {"version 3", patched(4, 3), "Failed to load embedded material: Incorrect version"},
        {"bad signature", patched(0, 0x54414d44),
         "Failed to load embedded material: Incorrect signature"},
        {"no header chunk", bytesOf(noHeader), "Material '(embedded)' has no usable header"},
        {"header chunk of 20 bytes", patched(12, 20), "Material '(embedded)' has no usable header"},
        {"header chunk past the end", patched(12, 4000),
         "Material '(embedded)' has no usable header"},
        {"texArrayRange 9", bytesOf(Serialized(wideArrays)), "Material texArrayRange 9 invalid."},
        {"texTransformRange 9", bytesOf(Serialized(wideTransforms)),
         "Material texTransformRange 9 invalid."},
        {"layer count 33", patched(grsn, 33), "Material '(embedded)': layer count out of range"},
        {"layer array outside", patched(grsn + 8, 0x7ffffff0),
         "Material '(embedded)': layer array outside its chunk"},
        {"texture index beyond the textures", patched(grsn + 24 + 4 * 8, 3),
         "Material '(embedded)' layer 0 samples texture 3 of 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGrMaterial material =
            Keep(GrMaterialCreateFromMemory(uint32_t(c.bytes.size()), c.bytes.data(), 3, m_textures,
                                            0, nullptr, GR_MATERIAL_WAIT_TEXTURES));
        EXPECT_FALSE(GrMaterialIsValid(material));
        EXPECT_FALSE(GrMaterialIsReady(material));
        // The log is read after both queries, so a single message also shows that asking about
        // validity and readiness does not log the fault again.
        EXPECT_EQ(Log(), std::vector<std::u16string>{Utf16(c.log)});
        bool filled = true;
        auto passes = Passes(material, 4, &filled);
        if (!filled) {
            // The walk ends at the failed pass, so the fallback pair is the last one collected.
            EXPECT_TRUE(IsFallback(passes.back()));
        }
    }
}

TEST_F(GrMaterialTest, TexturesMarkedUsedFollowTheHeaderMaskOfTheUsageLevel) {
    GrMatHeader header = Header(3);
    // Mask 0x5 names textures 0 and 2 for level 0, and mask 0x2 names texture 1 for level 1. Level
    // 3 keeps an empty mask.
    header.textureMask[0] = 0x5;
    header.textureMask[1] = 0x2;
    HGrMaterial serialized = FromBytes(Serialized(header), 3);
    HGrMaterial layered = Layered({0, 13});
    uint32_t context = IGrDeviceGetDefaultId();
    // Marks the textures, ends the sub-frame and decodes the ids from the reference command the
    // device receives. A sub-frame is ended on every call, so the marks of one call do not show in
    // the next.
    auto referenced = [&](HGrMaterial material, uint32_t level) {
        GrMaterialMarkTexturesUsed(material, context, level, 0);
        // Recorded commands are dropped just before the sub-frame ends, so the search below cannot
        // find an older reference command.
        recorder.Clear();
        EXPECT_TRUE(GrDeviceEndSubFrame(m_device));
        std::vector<uint32_t> ids;
        size_t at = recorder.Find(DDI_CMD_TEXTURE_REFERENCES);
        // Find returns the command count when there is no match. No command means that no texture
        // was referenced.
        if (at == recorder.Count())
            return ids;
        const uint32_t* words = recorder.Words(at);
        // Word 2 holds the number of bitmap words and the bitmap starts at word 3. Bit b of bitmap
        // word w stands for id 32 * w + b, so bit 5 of word 1 is id 37. The ids come out in
        // ascending order.
        for (uint32_t word = 0; word < words[2]; ++word) {
            for (uint32_t bit = 0; bit < 32; ++bit) {
                if ((words[3 + word] >> bit) & 1)
                    ids.push_back(32 * word + bit);
            }
        }
        return ids;
    };
    auto ids = [&](std::vector<int> textures) {
        std::vector<uint32_t> out;
        for (int i : textures)
            out.push_back(IGrTextureGetId(IGrTextureFromHandle(HandleFrom(m_textures[i]))));
        // The decoded ids are ascending, while the ids of the textures need not follow their index
        // in m_textures.
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(referenced(serialized, 0), ids({0, 2}));
    EXPECT_EQ(referenced(serialized, 1), ids({1}));
    EXPECT_EQ(referenced(serialized, 3), ids({}));
    EXPECT_EQ(referenced(layered, 3), ids({0, 1}));  // other kinds need every texture
}

TEST_F(GrMaterialTest, SerializedTransformOutOfRangeIsTheIdentity) {
    CGrMatFileWriter writer;
    writer.AddHeader(Header(3, 1), 10);
    const uint32_t ops[1] = {0}, flags[1] = {0}, transforms[1] = {0x3}, textures[1] = {0};
    const int32_t arrays[1] = {0};
    writer.AddLayers(1, ops, flags, arrays, transforms, textures);
    // The list has one entry, so index 3 is out of range. This is milder than a texture index out
    // of range: the layer loses its transform and the material remains valid.
    HGrMaterial material = FromBytes(writer, 3, {4});
    EXPECT_TRUE(GrMaterialIsValid(material));
    EXPECT_EQ(Log(),
              std::vector<std::u16string>{
                  u"Material '(embedded)' layer 0 names texture transform 3 of 1; using none"});
    auto passes = Passes(material, 4);
    EXPECT_EQ(passes[0][0].transformSlot, X);
}

TEST_F(GrMaterialTest, SerializedMaterialFromFile) {
    CGrMatFileWriter writer = Serialized(Header(3));
    std::u16string good = m_dir.Put(
        "good.cmat", std::vector<uint8_t>(writer.Bytes(), writer.Bytes() + writer.Size()));
    // The last letter of the signature is wrong and the version is right, so the signature is the
    // only thing to complain about.
    std::u16string bad = m_dir.Put("bad.cmat", {'C', 'M', 'A', 'X', 4, 0, 0, 0});
    std::u16string missing = m_dir.Path("missing.cmat");

    HGrMaterial material =
        Keep(GrMaterialCreateFromFile(good.c_str(), 3, m_textures, 0, nullptr, 0));
    // Lets the load finish before the material is examined.
    GrMaterialPollLoads();
    EXPECT_TRUE(GrMaterialIsValid(material));
    EXPECT_EQ(Passes(material, 4)[0].size(), 3u);
    HGrMaterial shared = Keep(GrMaterialCreateFromFile(good.c_str(), 3, m_textures, 0, nullptr, 0));
    // The same path and textures give the same material, and the empty log below shows that the
    // second request raised no message.
    EXPECT_EQ(GrMaterialGetShaderId(shared), GrMaterialGetShaderId(material));
    EXPECT_EQ(Log(), std::vector<std::u16string>{});

    HGrMaterial badMaterial =
        Keep(GrMaterialCreateFromFile(bad.c_str(), 3, m_textures, 0, nullptr, 0));
    EXPECT_FALSE(GrMaterialIsValid(badMaterial));
    // Narrows the path unit by unit, the reverse of Utf16, so the comparison relies on an ASCII
    // path.
    std::string badName(bad.begin(), bad.end());
    EXPECT_EQ(
        Log(),
        std::vector<std::u16string>{Utf16(
            ("Failed to load material from '" + badName + "': Incorrect signature").c_str())});

    HGrMaterial gone =
        Keep(GrMaterialCreateFromFile(missing.c_str(), 3, m_textures, 0, nullptr, 0));
    EXPECT_FALSE(GrMaterialIsValid(gone));
    std::string missingName(missing.begin(), missing.end());
    EXPECT_EQ(Log(), std::vector<std::u16string>{
                         Utf16(("Material '" + missingName + "' file not found").c_str())});

    // Materials of files still held at shutdown are reported as leaks.
    EXPECT_EQ(GrMaterialCheckLeaks(), 2u);
    // Takes the leak messages out of the log.
    Log();
    for (HHandle& handle : m_handles)
        HandleClose(handle);
    // The handles are already closed, so TearDown must not find them here.
    m_handles.clear();
    EXPECT_EQ(GrMaterialCheckLeaks(), 0u);
}

TEST_F(GrMaterialTest, BuiltinMaterialsCarryTheirPrograms) {
    HGrMaterial textured =
        Keep(GrMaterialCreateBuiltin(GR_MATERIAL_BUILTIN_TEXTURE, m_textures[0]));
    // This kind needs no texture, and null for it logs nothing.
    HGrMaterial plain = Keep(GrMaterialCreateBuiltin(GR_MATERIAL_BUILTIN_VERTEX_COLOR, nullptr));
    EXPECT_EQ(Log(), std::vector<std::u16string>{});
    EXPECT_TRUE(GrMaterialIsReady(textured));
    EXPECT_TRUE(GrMaterialIsReady(plain));
    uint32_t flags = 0, flip = 0, count = 0;
    const uint32_t* values = nullptr;
    // The result points at the chunk's own head, its id and size, and the data follows from byte
    // 8.
    auto* chunk = static_cast<const uint8_t*>(IGrDeviceCallbacks().ShaderGetBinary(
        GrMaterialGetShaderId(textured), GR_MATCHUNK_GLSL, &flags, &flip, &count, &values));
    ASSERT_TRUE(chunk);
    uint32_t chunkBytes = 0;
    // Copied out byte by byte, so the chunk need not be aligned for a 32-bit read.
    std::memcpy(&chunkBytes, chunk + 4, 4);
    // The chunk is read as a material of its own: head, then the chunk.
    std::vector<uint8_t> alone = {'C', 'M', 'A', 'T', 4, 0, 0, 0};
    // Takes the 8-byte chunk head as well as the data, because the chunk walk needs the id and the
    // size.
    alone.insert(alone.end(), chunk, chunk + 8 + chunkBytes);
    const char* text = nullptr;
    uint32_t chars = 0;
    ASSERT_TRUE(
        GrMatFileFindProgram(alone.data(), alone.size(), 0, GR_MATPROG_FRAGMENT, &text, &chars));
    // The sampler's name in the fragment text shows that this is the program of the textured
    // material.
    EXPECT_NE(std::string(text, chars).find("s_tex0"), std::string::npos);
    // A chunk kind the material does not have gives null; the Direct3D 9 test below relies on that
    // to reach the layers.
    EXPECT_EQ(
        IGrDeviceCallbacks().ShaderGetBinary(GrMaterialGetShaderId(textured), GR_MATCHUNK_DX9S,
                                             &flags, &flip, &count, &values),
        nullptr);
    // A back end that folds layers draws the texture times the vertex colour.
    auto passes = Passes(textured, 4);
    // One stage and the closing record.
    ASSERT_EQ(passes[0].size(), 2u);
    EXPECT_EQ(passes[0][0].colorOp, GR_TEXOP_MODULATE);
    EXPECT_EQ(passes[0][0].argFlags & GR_STAGEARG_FIRST_VERTEX_COLOR,
              GR_STAGEARG_FIRST_VERTEX_COLOR);
    // Without a layered description: the fallback pair, the vertex colour.
    bool filled = true;
    EXPECT_TRUE(IsFallback(Passes(plain, 4, &filled)[0]));
}

// The serialized-material chunks a back end asked the core for.
std::vector<uint32_t> s_chunksRead;
// The core's own callback. It has to be saved before RecordedGetBinary can run, since that
// function calls through it. Both variables are globals because a plain function pointer carries
// no state.
const void* (*s_coreGetBinary)(uint32_t, uint32_t, uint32_t*, uint32_t*, uint32_t*,
                               const uint32_t**);
// Notes the chunk asked for and passes the call on unchanged, so the back end behaves as it would
// without the recording.
const void* RecordedGetBinary(uint32_t shaderId, uint32_t tag, uint32_t* materialFlags,
                              uint32_t* flipMask, uint32_t* count, const uint32_t** values) {
    s_chunksRead.push_back(tag);
    return s_coreGetBinary(shaderId, tag, materialFlags, flipMask, count, values);
}

// An object that has a model id and nothing else, enough to fill the modelId of a draw command.
class CMaterialModelId : public CIGrIdObject {
public:
    CMaterialModelId() : CIGrIdObject(DDI_ID_MODEL) {}
};

// The Direct3D 9 back end draws a built-in material through fixed-function
// stages, the texture times the vertex colour: it reads the material's
// Direct3D chunk only (a built-in has none) and makes no pixel program.
TEST(GrMaterialDx9Test, FoldsLayersAndLeavesTheProgramChunk) {
    GrDeviceResetInterfaceChoice();
    GrTransformSetModelSource(nullptr);  // the model id below meets no models module
    CDx9Fake dx9;
    // The fake then acts as a system that has the runtime, which creating the device needs.
    dx9.faults.noRuntime = false;
    s_chunksRead.clear();
    s_coreGetBinary = IGrDeviceCallbacks().ShaderGetBinary;
    IGrDeviceCallbacks().ShaderGetBinary = RecordedGetBinary;  // copied by the back end's create
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    // The back end already has its copy, so the shared table can go back at once. Left in place,
    // the recorder would reach devices created later.
    IGrDeviceCallbacks().ShaderGetBinary = s_coreGetBinary;
    ASSERT_TRUE(device);
    ASSERT_TRUE(GrDeviceValidate(device));
    HGrTexture texture = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {4, 4}, 0, 0);
    HGrMaterial material = GrMaterialCreateBuiltin(GR_MATERIAL_BUILTIN_TEXTURE, texture);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t indices[3] = {0, 1, 2};
    HGrGeoset geoset = GrGeosetCreate(3, GR_FVF_POSITION, positions, 3, indices, 0);
    auto* model = new CMaterialModelId;
    // The reference taken here is given back by Release at the end; the object is never deleted
    // directly.
    model->AddRef();
    CGrFrustum* frustum = GrTransformGetFrustum();
    frustum->AddRef();

    uint32_t context = IGrDeviceGetDefaultId();
    // The batch header, the shader command and the draw are allocated one after the other from the
    // same queue. batchBytes covers all three, so nothing may be allocated between them and their
    // order must stay.
    auto* batch = static_cast<DdiCmdDrawBatch*>(IGrDeviceQueueAlloc(context, GR_QUEUE_MAIN, 16));
    batch->hdr.type = DDI_CMD_DRAW_BATCH;
    batch->light = 0;
    batch->batchBytes = sizeof(DdiCmdDrawBatch) + sizeof(DdiCmdSetShader) + sizeof(DdiCmdDraw);
    auto* setShader =
        static_cast<DdiCmdSetShader*>(IGrDeviceQueueAlloc(context, GR_QUEUE_MAIN, 16));
    setShader->hdr.type = DDI_CMD_SET_SHADER;
    setShader->shaderId = GrMaterialGetShaderId(material);
    auto* draw =
        static_cast<DdiCmdDraw*>(IGrDeviceQueueAlloc(context, GR_QUEUE_MAIN, sizeof(DdiCmdDraw)));
    // Clears all that follows the command header, so the fields not set below are zero rather than
    // leftovers of the queue. It has to come before the assignments, or it would wipe them.
    std::memset(reinterpret_cast<uint8_t*>(draw) + sizeof(DdiCommand), 0,
                sizeof(DdiCmdDraw) - sizeof(DdiCommand));
    draw->hdr.type = DDI_CMD_DRAW_GEOSET;
    draw->modelId = model->m_id;
    draw->geometryId = IGrGeosetFromHandle(geoset)->m_id;
    draw->frustumId = frustum->m_id;
    draw->color = 0xFFFFFFFF;
    // Creating the device and its resources has already made runtime calls. Clearing the records
    // leaves only those of the sub-frame.
    dx9.calls.clear();
    dx9.stateSets.clear();
    EXPECT_TRUE(GrDeviceEndSubFrame(device));
    EXPECT_EQ(dx9.calls["DrawIndexedPrimitive"], 1u);
    // Exactly one request, and for the Direct3D chunk: a request for the GLSL chunk would show up
    // as a second entry.
    EXPECT_EQ(s_chunksRead, std::vector<uint32_t>{GR_MATCHUNK_DX9S});
    EXPECT_EQ(dx9.calls["CreatePixelShader"], 0u);  // fixed-function stages, no pixel program
    // Stage 0 modulates the texture by the vertex colour (the runtime's
    // default operation; the second argument is set to the diffuse colour).
    constexpr uint32_t kStageState = 2, kColorArg2 = 3, kArgDiffuse = 0;
    // A recorded state set lists its kind, the stage, the state and the value, so this one sets
    // the second colour argument of stage 0 to the diffuse colour.
    const std::array<uint32_t, 4> diffuse = {kStageState, 0, kColorArg2, kArgDiffuse};
    // Searched for rather than compared in order, because drawing sets other states too.
    EXPECT_NE(std::find(dx9.stateSets.begin(), dx9.stateSets.end(), diffuse), dx9.stateSets.end());

    // The references and handles go before the device, and the shutdown calls follow once it is
    // closed.
    GrTransformReleaseFrustum(frustum);
    model->Release();
    HandleClose(HandleFrom(geoset));
    HandleClose(HandleFrom(material));
    HandleClose(HandleFrom(texture));
    HandleClose(HandleFrom(device));
    GrDeviceShutdown();
    IGrDeviceHooks() = GrDeviceHooks{};
    IoShutdown();
}

TEST_F(GrMaterialTest, LayerFlagRulesAreTheCallersContract) {
    struct Case {
        uint32_t flags;
        const char* text;
    };
    // Each row breaks one rule: a texture identity without a combine, a combine without a colour
    // argument, an argument without a combine, and DXTL together with a combine.
    const Case cases[] = {
        {GR_TEXFLAG_TEXTURE_IDENTITY | GR_TEXFLAG_ARG_COLOR_CONSTANT,
         "!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)"},
        {GR_TEXFLAG_OP_ARG_ADD, "(flags & GR_TEXFLAG_ARG_COLOR_MASK)"},
        {GR_TEXFLAG_ARG_ALPHA_CONSTANT,
         "!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK))"},
        {GR_TEXFLAG_DXTL | GR_TEXFLAG_OP_ARG_ADD | GR_TEXFLAG_ARG_COLOR_CONSTANT,
         "!(flags & GR_TEXFLAG_DXTL)"},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(Layered({0}, {c.flags}), Literal(c.text));
    // Either layer is accepted on its own, as the DXTL and constant argument rows of
    // LayeredFlagsAndSortOrders show. The rule forbids the two in one material.
    EXPECT_DEATH(Layered({0, 13}, {GR_TEXFLAG_DXTL, 0x2 | 0x8}),
                 Literal("!anyDxtl || !anyConstant"));
    // Op 16 serves as an alpha op in the multipass test, but a layer's op has to stay below the
    // effect ops.
    EXPECT_DEATH(Layered({16}), Literal("texOp[layer] < GR_TEXOP_FIRST_EFFECT"));
}

}  // namespace
