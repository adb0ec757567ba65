// Textures: the format probe and candidate walk, level-by-level fills of
// 2-D and cube textures (golden call traces), the placeholder, render
// targets and INTZ depth textures with their surfaces and read-back,
// rectangle updates, release, restore after a reset, and the refusal of
// descriptions the device cannot hold.
#include "Engine/Gr/Dx9/Dx9Texture.h"

#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"
#include "tests/TestUtil/Golden.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The calls of a texture's making and filling, one line each; a run of the
// same call is one line with its count.
std::string Dx9TexLines(const std::vector<std::string>& trace) {
    // Folds equal neighbours and keeps the order: A, A, B becomes "A x2" and "B", while A, B, A
    // stays three lines. A golden file therefore still shows how calls alternate.
    std::ostringstream out;
    for (size_t i = 0; i < trace.size();) {
        size_t run = 1;
        while (i + run < trace.size() && trace[i + run] == trace[i])
            ++run;
        out << trace[i];
        if (run > 1)
            out << " x" << run;
        out << "\n";
        // Continues after the whole run. A run is at least 1 long, so the loop always advances.
        i += run;
    }
    return out.str();
}

// The helpers below send real command buffers through Run, so a test covers the command's handling
// as well as the texture code behind it.
class Dx9TextureTest : public CDx9Test {
protected:
    void OpenDevice() {
        // Both metrics must be in place before the device opens. They give the 800 x 600 back
        // buffer that the target tests expect to return to.
        scripted.metrics[{GR_MODE_WINDOWED, 10}] = 800;
        scripted.metrics[{GR_MODE_WINDOWED, 11}] = 600;
        ASSERT_EQ(Open(0), 0u);
        context = Dx9DdiContext(0);
        fake.trace.clear();
    }
    // Describes a texture to the scripted core without making it; the device texture comes with
    // the first command that uses the id. The returned reference lets a test change further
    // fields, such as the type, before that.
    DdiScriptedTexture& Texture(uint32_t id, Coord2u dims, uint32_t levels,
                                std::vector<uint32_t> formats, uint32_t flags = 0) {
        DdiScriptedTexture& t = scripted.textures[id];
        t.dims = dims;
        t.levels = levels;
        t.formats = std::move(formats);
        t.flags = flags;
        return t;
    }
    // DDI_CMD_TEXTURE_REFERENCES naming `ids`.
    static uint32_t Reference(std::initializer_list<uint32_t> ids, uint32_t bytes = 0) {
        // As many words as the highest id needs: id 53 gives 53 / 32 + 1 = 2. With no ids the
        // count stays 0.
        uint32_t words = 0;
        for (uint32_t id : ids)
            words = std::max(words, id / 32 + 1);
        CDx9Buffer buffer;
        // A size passed by the caller replaces the computed one, for commands longer than their
        // words need.
        auto& cmd = buffer.Add<DdiCmdTextureReferences>(
            DDI_CMD_TEXTURE_REFERENCES,
            bytes ? bytes : uint32_t(sizeof(DdiCmdTextureReferences) + 4 * words));
        cmd.wordCount = words;
        // The bit words directly follow the fixed part of the command. Id 53 is bit 21 of word 1.
        auto* bits = reinterpret_cast<uint32_t*>(&cmd + 1);
        for (uint32_t id : ids)
            bits[id / 32] |= 1u << (id % 32);
        return Run(0, buffer);
    }
    static uint32_t Release(uint32_t id) {
        CDx9Buffer buffer;
        auto& cmd = buffer.Add<DdiCmdReleaseId>(DDI_CMD_RELEASE_ID);
        cmd.idType = DDI_ID_TEXTURE;
        cmd.id = id;
        return Run(0, buffer);
    }
    // The corners are passed on as given, so a test can name rectangles that are empty or reach
    // past the texture.
    static uint32_t Update(uint32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        CDx9Buffer buffer;
        auto& cmd = buffer.Add<DdiCmdTextureUpdate>(DDI_CMD_TEXTURE_UPDATE);
        cmd.textureId = id;
        cmd.left = left;
        cmd.top = top;
        cmd.right = right;
        cmd.bottom = bottom;
        return Run(0, buffer);
    }
    // DDI_INVALID_ID in either place names no texture.
    static uint32_t Target(uint32_t colorId, uint32_t depthId, uint32_t useDepth = 1) {
        CDx9Buffer buffer;
        auto& cmd = buffer.Add<DdiCmdSetRenderTarget>(DDI_CMD_SET_RENDER_TARGET);
        cmd.colorId = colorId;
        cmd.depthId = depthId;
        cmd.useDepthBuffer = useDepth;
        return Run(0, buffer);
    }
    static void Golden(const char* name, const std::vector<std::string>& trace) {
        GoldenCompare(GoldenPath("tests/Engine/Gr/Dx9/Golden", name), Dx9TexLines(trace));
    }
    // Keeps the creations alone, in order, so a test can check what was made without fixing every
    // lock and fill around it.
    std::vector<std::string> CreationsIn(const std::vector<std::string>& trace) const {
        std::vector<std::string> made;
        for (const std::string& line : trace)
            if (line.rfind("CreateTexture", 0) == 0 || line.rfind("CreateCubeTexture", 0) == 0)
                made.push_back(line);
        return made;
    }

    DxContext* context = nullptr;
};

TEST_F(Dx9TextureTest, ProbeFillsTheMasksAndCapabilities) {
    // Refused as textures and refused as targets are separate lists: ARGB8888 stays usable as a
    // texture here but not as a target. The lists and the INTZ depth format must be set before
    // opening, which is when the formats are probed.
    fake.adapters[0].refusedFormats = {D3DFMT_DXT1, D3DFMT_A4L4};
    fake.adapters[0].refusedTargets = {
        D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_A8L8, D3DFMT_A4L4, D3DFMT_A8,
        D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4, D3DFMT_DXT5};
    fake.adapters[0].depthFormats.push_back(D3DFMT_INTZ);
    OpenDevice();
    // The low 24 bits, one per format, without the three that have no device format at all. The
    // placeholder test relies on the same three.
    const uint32_t all =
        0x00FFFFFF & ~(1u << GR_FORMAT_AL8 | 1u << GR_FORMAT_P8 | 1u << GR_FORMAT_DXTA);
    EXPECT_EQ(context->texSupportedFormats, all & ~(1u << GR_FORMAT_DXT1 | 1u << GR_FORMAT_AL44));
    EXPECT_EQ(context->texSupportedRenderTargets,
              1u << GR_FORMAT_XRGB8888 | 1u << GR_FORMAT_RGB888 | 1u << GR_FORMAT_RGB565 |
                  1u << GR_FORMAT_RGB555 | 1u << GR_FORMAT_R32F | 1u << GR_FORMAT_L8 |
                  1u << GR_FORMAT_VU88 | 1u << GR_FORMAT_INTZ);
    // No format left in the target mask has an alpha channel, so the alpha capability is missing
    // while the other two are set.
    EXPECT_EQ(context->device.caps &
                  (DX9_CAPS_TARGET_TEXTURES | DX9_CAPS_TARGET_ALPHA | DX9_CAPS_DEPTH_TEXTURES),
              DX9_CAPS_TARGET_TEXTURES | DX9_CAPS_DEPTH_TEXTURES);
    // The core hears of them with the capabilities.
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, DX9_METRIC_CAPS) & DX9_CAPS_DEPTH_TEXTURES,
              DX9_CAPS_DEPTH_TEXTURES);

    // Compatibility flags take 32-bit formats and render targets away.
    context->device.compatFlags |=
        DX9_COMPAT_NO_32BIT_TEXTURES | DX9_COMPAT_NO_RENDER_TARGET_TEXTURES;
    // A second probe builds the masks and capabilities anew, so bits from the first one must not
    // survive it.
    Dx9TexProbeFormats(context);
    EXPECT_EQ(context->texSupportedFormats &
                  (1u << GR_FORMAT_ARGB8888 | 1u << GR_FORMAT_XRGB8888 | 1u << GR_FORMAT_RGB888),
              0u);
    EXPECT_EQ(context->texSupportedRenderTargets, 0u);
    // Without render targets the depth textures go too, although the device still offers INTZ.
    EXPECT_EQ(context->device.caps & (DX9_CAPS_TARGET_TEXTURES | DX9_CAPS_DEPTH_TEXTURES), 0u);
}

TEST_F(Dx9TextureTest, FirstCandidateRefusedThenFilledLevelByLevel) {
    fake.adapters[0].refusedFormats = {D3DFMT_DXT5};
    OpenDevice();
    // 64 x 32 has 7 levels, from 64 down to 1. The candidates are tried in order, and the refusal
    // of the first must lead to the second, not to a placeholder.
    Texture(3, {64, 32}, 7, {GR_FORMAT_DXT5, GR_FORMAT_ARGB8888});
    ASSERT_EQ(Reference({3}), 0u);
    Golden("TextureFirstCandidateRefused", fake.trace);
    ASSERT_EQ(scripted.blts.size(), 7u);
    for (uint32_t level = 0; level < 7; ++level) {
        // One fill per level, each with its own pitch: 64 x 4 = 256 bytes at level 0, 4 bytes at
        // level 6. The format is that of the accepted candidate, so the core converts to what the
        // device really holds.
        EXPECT_EQ(scripted.blts[level], (DdiScriptedBlt{3, 0, level, GR_FORMAT_ARGB8888,
                                                        std::max(64u >> level, 1u) * 4}));
    }
    const DxTexture* texture = Dx9TexFind(context, 3);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, uint32_t(GR_FORMAT_ARGB8888));
    // The size of level 0 times 4/3 stands for the whole chain: 8192 x 4 / 3 = 10922 in whole
    // numbers.
    EXPECT_EQ(texture->bytes, 64u * 32 * 4 * 4 / 3);
    EXPECT_EQ(texture->lastUseFrame, context->frame);
    EXPECT_EQ(scripted.resident, (std::vector<std::pair<uint32_t, uint32_t>>{{DDI_ID_TEXTURE, 3}}));
    // The core's blit landed in the device's levels.
    IDirect3DTexture9* plane = texture->plane;
    D3DLOCKED_RECT locked{};
    // Level 6 is the last one, so its content shows that the fill reached the end of the chain.
    ASSERT_EQ(plane->LockRect(6, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<uint8_t*>(locked.pBits), 7u);
    plane->UnlockRect(6);
}

TEST_F(Dx9TextureTest, CubeFilledFaceByFace) {
    OpenDevice();
    Texture(4, {16, 16}, 5, {GR_FORMAT_DXT1}).type = DDI_TEXTURE_CUBE;
    ASSERT_EQ(Reference({4}), 0u);
    Golden("TextureCube", fake.trace);
    // Six faces of 5 levels each. A face is filled through all its levels before the next starts,
    // so fill 5 is face 1, level 0, and fill 29 is face 5, level 4.
    ASSERT_EQ(scripted.blts.size(), 30u);
    // Pitches of a block format count rows of 4 x 4 blocks at 8 bytes each: 16 / 4 = 4 blocks make
    // 32 bytes. The 1 x 1 level still takes one whole block, 8 bytes.
    EXPECT_EQ(scripted.blts[5], (DdiScriptedBlt{4, 1, 0, GR_FORMAT_DXT1, 32}));
    EXPECT_EQ(scripted.blts[29], (DdiScriptedBlt{4, 5, 4, GR_FORMAT_DXT1, 8}));

    // Without mip-filtered cube textures a cube keeps one level.
    context->device.caps &= ~DX9_CAPS_CUBE_MIPMAP;
    // Asks for 5 levels as before. Without the capability the creation is cut to 1, so the
    // description alone does not decide the count.
    Texture(5, {16, 16}, 5, {GR_FORMAT_DXT1}).type = DDI_TEXTURE_CUBE;
    fake.trace.clear();
    ASSERT_EQ(Reference({5}), 0u);
    EXPECT_EQ(
        CreationsIn(fake.trace),
        std::vector<std::string>{"CreateCubeTexture 16x16 levels 1 usage 0x0 format DXT1 pool 1"});
}

TEST_F(Dx9TextureTest, PlaceholderWhenNothingMaps) {
    OpenDevice();
    // The render target flag is set as well, to check that a placeholder drops it along with the
    // format.
    Texture(6, {32, 32}, 6, {GR_FORMAT_AL8, GR_FORMAT_P8, GR_FORMAT_DXTA},
            DDI_TEXTURE_RENDER_TARGET);
    ASSERT_EQ(Reference({6}), 0u);
    Golden("TexturePlaceholder", fake.trace);
    const DxTexture* texture = Dx9TexFind(context, 6);
    ASSERT_NE(texture, nullptr);
    // GR_FORMATS, which is no format itself, marks the placeholder. Its 0 bytes keep it out of the
    // memory count, and with no fill the core is not asked for pixels.
    EXPECT_EQ(texture->format, uint32_t(GR_FORMATS));
    EXPECT_EQ(texture->bytes, 0u);
    EXPECT_FALSE(texture->IsRenderTarget());
    EXPECT_TRUE(scripted.blts.empty());
    // A placeholder is no target: the command is refused, the back buffer stays.
    EXPECT_EQ(Target(6, DDI_INVALID_ID), DDI_RESULT_NOT_SUPPORTED);
}

TEST_F(Dx9TextureTest, FormatChoiceFollowsTheCandidatesAndFlags) {
    struct Case {
        std::vector<uint32_t> formats;
        uint32_t flags;
        uint32_t compat;
        std::string made;  // format of the creation
        uint32_t filled;   // core format the levels are filled in
    };
    // DXTL and DXTN are both created as DXT5 yet filled in their own core format, so the two
    // formats must be kept apart. ABGR8888 is passed over for the next candidate. DXT1 is given up
    // only when the texture's flag and the compatibility flag are both set; either one alone
    // changes nothing.
    const Case cases[] = {
        {{GR_FORMAT_DXTL}, 0, 0, "DXT5", GR_FORMAT_DXTL},
        {{GR_FORMAT_DXTN}, 0, 0, "DXT5", GR_FORMAT_DXTN},
        {{GR_FORMAT_ABGR8888, GR_FORMAT_DXT5}, 0, 0, "DXT5", GR_FORMAT_DXT5},
        {{GR_FORMAT_DXT1, GR_FORMAT_ARGB4444}, DX9_TEXTURE_NO_DXT1, 0, "DXT1", GR_FORMAT_DXT1},
        {{GR_FORMAT_DXT1, GR_FORMAT_ARGB4444},
         0,
         DX9_COMPAT_NO_DXT1_FOR_FLAGGED,
         "DXT1",
         GR_FORMAT_DXT1},
        {{GR_FORMAT_DXT1, GR_FORMAT_ARGB4444},
         DX9_TEXTURE_NO_DXT1,
         DX9_COMPAT_NO_DXT1_FOR_FLAGGED,
         "26",
         GR_FORMAT_ARGB4444},
        {{99, GR_FORMAT_L8}, 0, 0, "50", GR_FORMAT_L8},  // a format past the table is skipped
    };
    OpenDevice();
    // Each case adds its flag to this starting value, so no flag carries over to the next case.
    const uint32_t compat = context->device.compatFlags;
    uint32_t id = 10;
    for (const Case& c : cases) {
        context->device.compatFlags = compat | c.compat;
        // A new id per case, so that each description leads to a creation of its own.
        Texture(id, {8, 8}, 1, c.formats, c.flags);
        fake.trace.clear();
        scripted.blts.clear();
        ASSERT_EQ(Reference({id}), 0u);
        EXPECT_EQ(CreationsIn(fake.trace),
                  std::vector<std::string>{"CreateTexture 8x8 levels 1 usage 0x0 format " + c.made +
                                           " pool 1"})
            << id;
        ASSERT_EQ(scripted.blts.size(), 1u) << id;
        EXPECT_EQ(scripted.blts[0].format, c.filled) << id;
        ++id;
    }
}

TEST_F(Dx9TextureTest, DescriptionsTheDeviceCannotHoldAreRefused) {
    OpenDevice();
    Texture(20, {8192, 8}, 1, {GR_FORMAT_ARGB8888});  // past the device's 4096
    Texture(21, {0, 8}, 1, {GR_FORMAT_ARGB8888});
    Texture(22, {8, 8}, 1, {GR_FORMAT_ARGB8888}).type = 1;  // volume textures are not made
    Texture(23, {16, 4}, 40, {GR_FORMAT_ARGB8888});         // levels cut at what the size has
    // Made from the highest id of a word down.
    ASSERT_EQ(Reference({20, 21, 22, 23}), 0u);
    // Id 23 comes first: 16 x 4 allows 5 levels (16, 8, 4, 2, 1) of the 40 asked for. The other
    // three each become the one-level 4 x 4 placeholder, so a refused description does not fail
    // the command.
    EXPECT_EQ(CreationsIn(fake.trace), (std::vector<std::string>{
                                           "CreateTexture 16x4 levels 5 usage 0x0 format 21 pool 1",
                                           "CreateTexture 4x4 levels 1 usage 0x0 format 26 pool 1",
                                           "CreateTexture 4x4 levels 1 usage 0x0 format 26 pool 1",
                                           "CreateTexture 4x4 levels 1 usage 0x0 format 26 pool 1",
                                       }));
    // Ids far past any count never size the table.
    EXPECT_EQ(Reference({}, 12), 0u);
    CDx9Buffer huge;
    auto& cmd = huge.Add<DdiCmdTextureReferences>(DDI_CMD_TEXTURE_REFERENCES);
    // The command claims 2^28 words but carries none. The ids it would cover, 32 for each word, do
    // not even fit in 32 bits, so the count has to be refused before it is multiplied or used to
    // size the table.
    cmd.wordCount = 0x10000000;
    EXPECT_EQ(Run(0, huge), DDI_RESULT_FAILED);
    // The limit itself is the first id outside, and asking for it must not make the table grow.
    EXPECT_EQ(Dx9TexGet(context, DX9_MAX_TEXTURE_IDS), nullptr);
    EXPECT_LT(context->texArray.size(), size_t(DX9_MAX_TEXTURE_IDS));
    // An id the core does not know is drawn as nothing.
    EXPECT_EQ(Dx9TexGet(context, 77), nullptr);
}

TEST_F(Dx9TextureTest, TransferredTexturesLetTheCoreDropItsPixels) {
    OpenDevice();
    Texture(8, {8, 8}, 4, {GR_FORMAT_ARGB8888}, DDI_TEXTURE_TRANSFER_DEVICE);
    Texture(9, {8, 8}, 4, {GR_FORMAT_ARGB8888});
    ASSERT_EQ(Reference({8, 9}), 0u);
    // Both textures are filled, but just the one with the transfer flag lets the core drop its
    // copy.
    EXPECT_EQ(scripted.released, std::vector<uint32_t>{8});
}

TEST_F(Dx9TextureTest, RenderTargetsAndDepthTextures) {
    // Set before opening, since the probe decides then whether INTZ textures can be made.
    fake.adapters[0].depthFormats.push_back(D3DFMT_INTZ);
    OpenDevice();
    Texture(30, {256, 128}, 1, {GR_FORMAT_ARGB8888}, DDI_TEXTURE_RENDER_TARGET);
    Texture(31, {256, 128}, 1, {GR_FORMAT_INTZ}, DDI_TEXTURE_RENDER_TARGET | DX9_TEXTURE_DEPTH);
    // Naming the textures in the target command is enough to make them. The depth texture is
    // created first, and both go to pool 0, the default pool, with the usage for depth (0x2) or
    // colour (0x1).
    ASSERT_EQ(Target(30, 31), 0u);
    EXPECT_EQ(CreationsIn(fake.trace),
              (std::vector<std::string>{
                  "CreateTexture 256x128 levels 1 usage 0x2 format INTZ pool 0",
                  "CreateTexture 256x128 levels 1 usage 0x1 format 21 pool 0",
              }));
    EXPECT_TRUE(scripted.blts.empty());  // targets are drawn into, not filled
    // Both device surfaces now have the textures' size instead of the back buffer's 800 x 600.
    EXPECT_EQ(fake.target.x, 256u);
    EXPECT_EQ(fake.target.y, 128u);
    EXPECT_EQ(fake.depth.x, 256u);
    EXPECT_EQ(fake.depth.y, 128u);
    EXPECT_EQ(context->devRenderTarget, 30u);
    EXPECT_EQ(fake.viewport.Width, 800u);  // not re-applied for a texture target

    // A depth texture without a surface refuses the command.
    Texture(32, {8, 8}, 1, {GR_FORMAT_ARGB8888});
    EXPECT_EQ(Target(30, 32), DDI_RESULT_NOT_SUPPORTED);

    // Read back: the target is copied into a system-memory texture kept for
    // the next time, and converted as the texture's format.
    static uint32_t s_format;
    static uint32_t s_pitch;
    CDx9Buffer buffer;
    auto& read = buffer.Add<DdiCmdReadPixels>(DDI_CMD_READ_PIXELS);
    DdiAddrSet(read.convert,
               reinterpret_cast<void*>(+[](void*, uint32_t, const Coord2u*, const void* bits,
                                           uint32_t format, uint32_t, uint32_t, uint32_t pitch) {
                   // Missing pixels are recorded as GR_FORMATS, which makes the format check below
                   // fail.
                   s_format = bits ? format : GR_FORMATS;
                   s_pitch = pitch;
               }));
    fake.trace.clear();
    ASSERT_EQ(Run(0, buffer), 0u);
    EXPECT_EQ(s_format, uint32_t(GR_FORMAT_ARGB8888));
    // 256 pixels of 4 bytes give a pitch of 1024.
    EXPECT_EQ(s_pitch, 1024u);
    EXPECT_EQ(
        CreationsIn(fake.trace),
        std::vector<std::string>{"CreateTexture 256x128 levels 1 usage 0x0 format 21 pool 2"});
    EXPECT_EQ(fake.calls["GetRenderTargetData"], 1u);
    // The second read must find the system-memory texture of the first, so no creation may appear.
    fake.trace.clear();
    ASSERT_EQ(Run(0, buffer), 0u);
    EXPECT_TRUE(CreationsIn(fake.trace).empty());
    // A lost device answers at once (folded to 0), without a conversion.
    fake.FailCall("GetRenderTargetData", 1, D3DERR_DEVICELOST);
    // A marker no format uses: finding it unchanged afterwards proves that the callback did not
    // run.
    s_format = 12345;
    EXPECT_EQ(Run(0, buffer), 0u);
    EXPECT_EQ(s_format, 12345u);

    // Releasing the target it draws into sends draws back to the back buffer.
    ASSERT_EQ(Release(30), 0u);
    // The release has to unset the target before the texture goes, or the device would keep
    // drawing into a surface the context no longer knows.
    EXPECT_EQ(context->devRenderTarget, DDI_INVALID_ID);
    EXPECT_EQ(fake.target.x, 800u);
    EXPECT_EQ(fake.target.y, 600u);
    EXPECT_EQ(Dx9TexFind(context, 30), nullptr);
}

TEST_F(Dx9TextureTest, RenderTargetCreationRetriedAfterEviction) {
    OpenDevice();
    Texture(33, {64, 64}, 1, {GR_FORMAT_XRGB8888}, DDI_TEXTURE_RENDER_TARGET);
    // The first creation runs out of video memory. The code then evicts the managed resources to
    // make room and tries once more, which gives two creations and one eviction.
    fake.FailCall("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(Target(33, DDI_INVALID_ID), 0u);
    EXPECT_EQ(fake.calls["EvictManagedResources"], 1u);
    EXPECT_EQ(fake.calls["CreateTexture"], 2u);
    EXPECT_NE(Dx9TexFind(context, 33)->plane, nullptr);
    // When the second try fails too the target has no surface: 8.
    Texture(34, {64, 64}, 1, {GR_FORMAT_XRGB8888}, DDI_TEXTURE_RENDER_TARGET);
    // Failures are counted from this point, so 1 and 2 are the first try and the retry for texture
    // 34.
    fake.FailCall("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    fake.FailCall("CreateTexture", 2, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(Target(34, DDI_INVALID_ID), DDI_RESULT_OUT_OF_VIDMEM);
    EXPECT_EQ(context->devRenderTarget, 34u);  // recorded; the device keeps its target
}

TEST_F(Dx9TextureTest, RectangleUpdatesAreCutAtTheSize) {
    OpenDevice();
    Texture(40, {32, 16}, 3, {GR_FORMAT_ARGB8888});
    ASSERT_EQ(Reference({40}), 0u);
    fake.trace.clear();
    fake.lockFlags.clear();
    // The rectangle reaches past 32 x 16, so right and bottom are cut to the size while the corner
    // at 4, 2 stays.
    ASSERT_EQ(Update(40, 4, 2, 100, 100), 0u);
    ASSERT_EQ(scripted.rectBlts.size(), 1u);
    const DdiScriptedRectBlt& blt = scripted.rectBlts[0];
    EXPECT_EQ(blt.rect.right, 32);
    EXPECT_EQ(blt.rect.bottom, 16);
    EXPECT_EQ(blt.pos.x, 4u);
    EXPECT_EQ(blt.pos.y, 2u);
    // The size handed over is the whole texture's, not the rectangle's.
    EXPECT_EQ(blt.dims.x, 32u);
    EXPECT_EQ(blt.dims.y, 16u);
    // All three levels are locked together, and their pitches halve from 32 x 4 = 128.
    EXPECT_EQ(blt.pitches, (std::vector<uint32_t>{128, 64, 32}));
    // The locks leave the dirty region alone. The single AddDirtyRect at the end then marks just
    // the cut rectangle, so the managed texture need not be uploaded whole.
    EXPECT_EQ(fake.lockFlags, std::vector<uint32_t>(3, D3DLOCK_NO_DIRTY_UPDATE));
    EXPECT_EQ(fake.trace.back(), "AddDirtyRect 4,2,32,16");

    // Empty rectangles and unknown ids do nothing.
    for (auto rect : {std::vector<int32_t>{8, 0, 8, 4}, {0, 5, 4, 5}, {40, 0, 50, 4}})
        EXPECT_EQ(Update(40, rect[0], rect[1], rect[2], rect[3]), 0u);
    EXPECT_EQ(Update(41, 0, 0, 4, 4), 0u);
    EXPECT_EQ(scripted.rectBlts.size(), 1u);

    // On a lost device the texture goes instead, to be made again on use.
    context->devLost = 1;
    // The update still answers 0; the missing texture afterwards is the sign that it was dropped.
    EXPECT_EQ(Update(40, 0, 0, 4, 4), 0u);
    EXPECT_EQ(Dx9TexFind(context, 40), nullptr);
}

TEST_F(Dx9TextureTest, ResetRestoresDefaultPoolTexturesTargetsFirst) {
    fake.adapters[0].depthFormats.push_back(D3DFMT_INTZ);
    OpenDevice();
    Texture(50, {64, 64}, 1, {GR_FORMAT_ARGB8888}, DDI_TEXTURE_RENDER_TARGET);
    Texture(51, {256, 256}, 1, {GR_FORMAT_ARGB8888}, DDI_TEXTURE_RENDER_TARGET);
    Texture(52, {128, 128}, 1, {GR_FORMAT_INTZ}, DDI_TEXTURE_RENDER_TARGET | DX9_TEXTURE_DEPTH);
    Texture(53, {512, 512}, 1, {GR_FORMAT_ARGB8888});
    // The sizes are out of order by id on purpose: 50 is the smallest target, and 53, the largest
    // texture, is not a target at all.
    ASSERT_EQ(Reference({50, 51, 52, 53}), 0u);
    // Kept to compare the pointer after the reset: the same object must still be there, not an
    // equal one made anew.
    const IDirect3DTexture9* managed = Dx9TexFind(context, 53)->plane;
    fake.trace.clear();
    CDx9Buffer reset;
    reset.Add<DdiCmdReset>(DDI_CMD_RESET);
    ASSERT_EQ(Run(0, reset), 0u);
    // The depth texture is restored first, then the colour targets from the largest down: 256
    // before 64, against the order of their ids.
    EXPECT_EQ(CreationsIn(fake.trace),
              (std::vector<std::string>{
                  "CreateTexture 128x128 levels 1 usage 0x2 format INTZ pool 0",
                  "CreateTexture 256x256 levels 1 usage 0x1 format 21 pool 0",
                  "CreateTexture 64x64 levels 1 usage 0x1 format 21 pool 0",
              }));
    EXPECT_EQ(Dx9TexFind(context, 53)->plane, managed);  // the managed pool survives
    for (uint32_t id : {50u, 51u, 52u})
        EXPECT_NE(Dx9TexFind(context, id)->plane, nullptr) << id;
}

TEST_F(Dx9TextureTest, TeardownReleasesEveryTexture) {
    OpenDevice();
    // Taken after opening, so the device's own objects are not mistaken for those of the textures.
    const uint32_t before = fake.liveObjects;
    Texture(60, {64, 64}, 7, {GR_FORMAT_DXT5});
    Texture(61, {16, 16}, 1, {GR_FORMAT_ARGB8888}, DDI_TEXTURE_RENDER_TARGET);
    ASSERT_EQ(Reference({60, 61}), 0u);
    EXPECT_GT(fake.textureBytes, 0u);
    EXPECT_GT(fake.liveObjects, before);
    // Texture 60 is released by command, while 61 is left for the teardown. The byte count must
    // reach 0 either way.
    ASSERT_EQ(Release(60), 0u);
    EXPECT_EQ(Release(60), 0u);  // nothing left to release
    ASSERT_EQ(Destroy(0), 0u);
    EXPECT_EQ(fake.textureBytes, 0u);
}

}  // namespace
