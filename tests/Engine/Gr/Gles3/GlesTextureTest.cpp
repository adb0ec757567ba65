// Textures on the recording fake GL, with the core's textures played by a
// small table: format choice, storage and level uploads, shared depth
// textures, rectangle updates, unit bindings and retries.
#include "Engine/Gr/Gles3/GlesTexture.h"

#include "tests/TestUtil/Gr/FakeGl.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Runs the GLES texture code against a GL that records its calls as strings, with the core's half
// of the conversation answered from a table. A test fills FakeTexture rows, the callbacks read
// them through s_tex, and the texture code turns the answers into GL calls and entries in the
// core's lists. The assertions then compare both records with exact text or counts. The callbacks
// work only while s_tex points at the running test's table, so the fixture sets it before use and
// clears it last. Many tests clear the GL record between steps, while the core's lists keep
// growing through a test.
struct FakeTexture {
    uint32_t type = DDI_TEXTURE_2D;
    Coord2u dims = {4, 4};
    uint32_t levels = 1;
    uint32_t flags = 0;
    std::vector<std::pair<uint32_t, uint32_t>> candidates = {{24, 32}};  // format, bits
};
struct FakeTextures {
    std::map<uint32_t, FakeTexture> textures;
    std::vector<std::string> blts;  // "format/pitch/level"
    std::vector<DdiRect> rects;
    std::vector<uint32_t> released, resident;
};
// The callback lambdas capture nothing, so this pointer is their only way to the running test's
// table. They dereference it unchecked, so it must be set whenever texture code can run.
FakeTextures* s_tex;

DdiCallbacks MakeTextureCallbacks() {
    DdiCallbacks cb{};
    cb.TextureIsValid = [](uint32_t id) { return s_tex->textures.count(id) != 0; };
    // The lookup by operator[] inserts a default row for an unknown id, after which TextureIsValid
    // would answer true for it. Put the row in the table before asking for a texture.
    cb.TextureGetType = [](uint32_t id) { return s_tex->textures[id].type; };
    cb.TextureGetDesc = [](uint32_t id, Coord2u* dims, uint32_t* levels, uint32_t* flags) {
        const FakeTexture& t = s_tex->textures[id];
        *dims = t.dims;
        *levels = t.levels;
        *flags = t.flags;
    };
    cb.TextureGetFormat = [](uint32_t id, uint32_t attempt, uint32_t* format, uint32_t* bits) {
        const FakeTexture& t = s_tex->textures[id];
        // Candidates are offered in order of preference. An attempt past the last one returns
        // false and leaves both outputs untouched, which is how the texture code learns that
        // nothing else is on offer.
        if (attempt >= t.candidates.size())
            return false;
        *format = t.candidates[attempt].first;
        *bits = t.candidates[attempt].second;
        return true;
    };
    cb.TextureBlt = [](uint32_t, void* bits, uint32_t format, uint32_t pitch, uint32_t level) {
        s_tex->blts.push_back(std::to_string(format) + "/" + std::to_string(pitch) + "/" +
                              std::to_string(level));
        // The callback is given a pitch but no height, so it can fill only one row: 48 bytes for a
        // 16 texel wide level at 24 bits. The buffer must hold at least that much.
        std::memset(bits, 0x5A, pitch);  // the first row at least
        return true;
    };
    cb.TextureCubeBlt = [](uint32_t, uint32_t face, void*, uint32_t, uint32_t, uint32_t level) {
        s_tex->blts.push_back("face " + std::to_string(face) + "/" + std::to_string(level));
        return true;
    };
    // Only the rectangle is kept and no texels are written, so tests can check how it was clamped
    // and how often the core was asked.
    cb.TextureBltRect = [](uint32_t, void* const*, uint32_t, const Coord2u*, const Coord2u*,
                           const uint32_t*, const DdiRect* rect,
                           uint32_t) { s_tex->rects.push_back(*rect); };
    cb.TextureReleaseBits = [](uint32_t id) { s_tex->released.push_back(id); };
    // Other id types are dropped, so the resident list counts textures alone.
    cb.IdMarkResident = [](uint32_t, uint32_t type, uint32_t id) {
        if (type == DDI_ID_TEXTURE)
            s_tex->resident.push_back(id);
    };
    return cb;
}

class GlesTexture : public ::testing::Test {
protected:
    void SetUp() override {
        s_tex = &core;
        GlesSetCallbacks(MakeTextureCallbacks());
    }
    void TearDown() override {
        // Textures go first, while the callbacks and the table still stand. Clearing s_tex any
        // earlier would leave a callback made during destruction with a null table.
        GlesTexDestroyAll(&context);
        GlesSetCallbacks(DdiCallbacks{});
        s_tex = nullptr;
    }
    // Stores the row before GlesTexGet, which learns the type, size and formats from it through
    // the callbacks. Each call should use an id not yet made in the context.
    GlTexture* Make(uint32_t id, FakeTexture texture) {
        core.textures[id] = std::move(texture);
        return GlesTexGet(&context, id);
    }

    CFakeGl gl;
    FakeTextures core;
    GlContext context;
};

}  // namespace

TEST_F(GlesTexture, TheFirstSupportedCandidateIsChosen) {
    struct Case {
        const char* name;
        bool s3tc;
        uint32_t flags;
        std::vector<std::pair<uint32_t, uint32_t>> candidates;
        const char* storage;
    } cases[] = {
        {"DXT1, ABGR without S3TC",
         false,
         0,
         {{15, 4}, {24, 32}},
         "glTexStorage2D(0xde1, 1, 0x8058, 4, 4)"},
        {"DXT1 with S3TC", true, 0, {{15, 4}, {24, 32}}, "glTexStorage2D(0xde1, 1, 0x83f1, 4, 4)"},
        {"DXT5 with S3TC", true, 0, {{19, 8}}, "glTexStorage2D(0xde1, 1, 0x83f3, 4, 4)"},
        {"target: RGB 565 skipped",
         false,
         DDI_TEXTURE_RENDER_TARGET,
         {{5, 16}, {24, 32}},
         "glTexStorage2D(0xde1, 1, 0x8058, 4, 4)"},
        {"target: UV 88 is not one",
         false,
         DDI_TEXTURE_RENDER_TARGET,
         {{26, 16}, {25, 24}},
         "glTexStorage2D(0xde1, 1, 0x8051, 4, 4)"},
        {"R 32F", false, 0, {{7, 32}}, "glTexStorage2D(0xde1, 1, 0x822e, 4, 4)"},
        {"UV 88", false, 0, {{26, 16}}, "glTexStorage2D(0xde1, 1, 0x8f95, 4, 4)"},
        {"nothing supported: a 1 x 1 stand-in",
         false,
         0,
         {{5, 16}, {0, 32}},
         "glTexStorage2D(0xde1, 1, 0x8058, 1, 1)"},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        // Starts each case without earlier textures, so the extension list set next decides it:
        // the same DXT1 pair falls back to the second candidate in the first case and is taken in
        // the second.
        GlesTexDestroyAll(&context);
        // The S3TC name comes second in the list, so a search that looked only at the first
        // extension would fail these cases.
        gl.extensions = c.s3tc ? Calls{"GL_OES_x", "GL_EXT_texture_compression_s3tc"} : Calls{};
        gl.Clear();
        FakeTexture t;
        t.flags = c.flags;
        t.candidates = c.candidates;
        ASSERT_TRUE(Make(id, t)) << c.name;
        EXPECT_EQ(gl.Calls({"glTexStorage2D"}), Calls{c.storage}) << c.name;
        // Render targets get no level data.
        EXPECT_EQ(gl.Calls({"glTexSubImage2D", "glCompressedTexSubImage2D"}).size(),
                  c.flags ? 0u : 1u)
            << c.name;
        ++id;
    }
    EXPECT_EQ(core.resident.size(), std::size(cases));
}

TEST_F(GlesTexture, LevelsAreClampedAndFilledThroughTheCore) {
    FakeTexture t;
    t.dims = {16, 4};
    t.levels = 9;  // a 16 x 4 texture has 5
    t.candidates = {{25, 24}};
    GlTexture* texture = Make(1, t);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->levels, 5u);
    EXPECT_EQ(gl.Calls({"glTexStorage2D"}), Calls{"glTexStorage2D(0xde1, 5, 0x8051, 16, 4)"});
    // The pitch is width times bits over 8 with no padding to four bytes: 16 * 24 / 8 = 48 at
    // level 0 and 2 * 24 / 8 = 6 at level 3. Each side halves down to 1 and stays there, so the
    // height reaches 1 two levels before the width.
    EXPECT_EQ(core.blts, (Calls{"25/48/0", "25/24/1", "25/12/2", "25/6/3", "25/3/4"}));
    EXPECT_EQ(gl.Calls({"glTexSubImage2D"}),
              (Calls{"glTexSubImage2D(0xde1, 0, 0, 0, 16, 4, 0x1907, 0x1401, ptr)",
                     "glTexSubImage2D(0xde1, 1, 0, 0, 8, 2, 0x1907, 0x1401, ptr)",
                     "glTexSubImage2D(0xde1, 2, 0, 0, 4, 1, 0x1907, 0x1401, ptr)",
                     "glTexSubImage2D(0xde1, 3, 0, 0, 2, 1, 0x1907, 0x1401, ptr)",
                     "glTexSubImage2D(0xde1, 4, 0, 0, 1, 1, 0x1907, 0x1401, ptr)"}));
    EXPECT_TRUE(texture->copy);  // kept for updates
    // Compressed levels go in whole blocks.
    gl.extensions = {"GL_EXT_texture_compression_s3tc"};
    // Brings in the changed extension list while texture 1 still exists. The clear after it drops
    // whatever GL calls this makes, so that only the second texture's are compared.
    GlesTexInit(&context);
    gl.Clear();
    t.dims = {8, 2};
    t.levels = 2;
    t.candidates = {{15, 4}};
    ASSERT_TRUE(Make(2, t));
    // A DXT1 block covers 4 x 4 texels in 8 bytes. Level 0 at 8 x 2 needs two blocks, 16 bytes,
    // and level 1 at 4 x 1 still takes a whole one, 8 bytes, though GL is told the true size.
    EXPECT_EQ(gl.Calls({"glCompressedTexSubImage2D"}),
              (Calls{"glCompressedTexSubImage2D(0xde1, 0, 0, 0, 8, 2, 0x83f1, 16, ptr)",
                     "glCompressedTexSubImage2D(0xde1, 1, 0, 0, 4, 1, 0x83f1, 8, ptr)"}));
    // Sizes beyond GL's are refused: the stand-in takes their place.
    t.dims = {8192, 4};
    // Back to a format that is accepted without extensions, so the width of 8192 is the only
    // reason left for a refusal.
    t.candidates = {{24, 32}};
    GlTexture* huge = Make(3, t);
    ASSERT_TRUE(huge);
    EXPECT_TRUE(huge->placeholder);
}

TEST_F(GlesTexture, CubesAndTexturesTheDeviceTakesOver) {
    FakeTexture cube;
    cube.type = DDI_TEXTURE_CUBE;
    cube.levels = 2;
    cube.flags = DDI_TEXTURE_TRANSFER_DEVICE;
    GlTexture* texture = Make(4, cube);
    ASSERT_TRUE(texture);
    // Six faces of two levels each make 12 requests to the core, while a single storage call
    // covers all the faces.
    EXPECT_EQ(core.blts.size(), 12u);
    EXPECT_EQ(gl.Calls({"glTexStorage2D"}), Calls{"glTexStorage2D(0x8513, 2, 0x8058, 4, 4)"});
    EXPECT_EQ(gl.Calls({"glTexSubImage2D(0x8515"}).size(), 2u);  // +X, both levels
    // With the transfer flag no copy is kept for later updates and the core is told to release its
    // bits, unlike the plain texture in the level test, which keeps its copy.
    EXPECT_EQ(texture->copy, nullptr);
    EXPECT_EQ(core.released, std::vector<uint32_t>{4});
}

TEST_F(GlesTexture, RenderTargetsOfOneSizeShareADepthTexture) {
    FakeTexture target;
    target.dims = {512, 512};
    target.flags = DDI_TEXTURE_RENDER_TARGET;
    // The rows go straight into the table, so GlesTexGetRenderTarget has to make the GL textures
    // itself. Row 4 has no target flag and serves the refusal below.
    core.textures[1] = core.textures[2] = target;
    target.dims = {256, 256};
    core.textures[3] = target;
    core.textures[4] = FakeTexture{};
    GLuint name, depth1, depth2, depth3;
    uint32_t width, height;
    ASSERT_EQ(GlesTexGetRenderTarget(&context, 1, true, &name, &width, &height, &depth1), 0u);
    ASSERT_EQ(GlesTexGetRenderTarget(&context, 2, true, &name, &width, &height, &depth2), 0u);
    ASSERT_EQ(GlesTexGetRenderTarget(&context, 3, true, &name, &width, &height, &depth3), 0u);
    EXPECT_EQ(depth1, depth2);
    EXPECT_NE(depth1, depth3);
    // Three targets lead to two depth storages, one for the 512 x 512 pair and one for the 256 x
    // 256 target.
    EXPECT_EQ(gl.Calls({"glTexStorage2D(0xde1, 1, 0x88f0"}).size(), 2u);
    EXPECT_EQ(GlesTexGetRenderTarget(&context, 4, true, &name, &width, &height, &depth3),
              GLES_TEX_NOT_RENDER_TARGET);
    gl.Clear();
    GlesTexRelease(&context, 1);
    // The record is not cleared between the two releases, so the counts add up: one delete for
    // target 1, then two more for target 2 and the depth texture that lost its last user.
    EXPECT_EQ(gl.Calls({"glDeleteTextures"}).size(), 1u);  // the target only
    GlesTexRelease(&context, 2);
    EXPECT_EQ(gl.Calls({"glDeleteTextures"}).size(), 3u);  // the target and the depth
    GlesTexRelease(&context, 99);                          // never made: nothing
}

TEST_F(GlesTexture, UpdateRectanglesAreClampedAndSentPerLevel) {
    FakeTexture t;
    t.dims = {8, 8};
    t.levels = 2;
    ASSERT_TRUE(Make(1, t));
    auto update = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
        DdiCmdTextureUpdate cmd{};
        cmd.hdr = {sizeof(cmd), DDI_CMD_TEXTURE_UPDATE};
        cmd.textureId = 1;
        cmd.left = left;
        cmd.top = top;
        cmd.right = right;
        cmd.bottom = bottom;
        // Only the GL record is cleared here. The core's rectangles pile up over the whole test,
        // which the final count relies on.
        gl.Clear();
        return GlesTexUpdate(&context, &cmd);
    };
    // The right edge of 20 is clamped to the width of 8, leaving 6 x 2 texels at (2, 4), and level
    // 1 gets the halved rectangle, 3 x 1 at (1, 2). The 0xcf2 setting is GL_UNPACK_ROW_LENGTH: it
    // takes each level's full width, 8 then 4, because the rectangle is read out of a whole level,
    // and goes back to 0 so later uploads are not skewed.
    ASSERT_EQ(update(2, 4, 20, 6), DDI_RESULT_OK);
    ASSERT_EQ(core.rects.size(), 1u);
    EXPECT_EQ(core.rects[0].right, 8);
    EXPECT_EQ(
        gl.Calls({"glPixelStorei", "glTexSubImage2D"}),
        (Calls{
            "glPixelStorei(0xcf2, 8)", "glTexSubImage2D(0xde1, 0, 2, 4, 6, 2, 0x1908, 0x1401, ptr)",
            "glPixelStorei(0xcf2, 4)", "glTexSubImage2D(0xde1, 1, 1, 2, 3, 1, 0x1908, 0x1401, ptr)",
            "glPixelStorei(0xcf2, 0)"}));
    // No width, a bottom above the top, and a left edge beyond the texture: each is empty once
    // clamped. An empty update succeeds without touching GL or asking the core.
    for (auto rect : {std::array<int32_t, 4>{3, 3, 3, 5}, {0, 5, 4, 2}, {9, 0, 12, 4}}) {
        EXPECT_EQ(update(rect[0], rect[1], rect[2], rect[3]), DDI_RESULT_OK);
        EXPECT_TRUE(gl.calls.empty());
    }
    EXPECT_EQ(core.rects.size(), 1u);
}

TEST_F(GlesTexture, UnitBindingsAreComparedBeforeRebinding) {
    for (uint32_t id = 1; id <= 5; ++id)
        core.textures[id] = FakeTexture{};
    const uint32_t five[] = {1, 2, 3, 4, 5};
    GlesTexBindForDraw(&context, 5, five);
    gl.Clear();
    // Repeating the same draw must cost nothing, not even a change of active unit.
    GlesTexBindForDraw(&context, 5, five);
    EXPECT_TRUE(gl.calls.empty());
    // Three after five: units 4 and 3 are unbound, the rest kept.
    const uint32_t three[] = {1, 2, 3};
    GlesTexBindForDraw(&context, 3, three);
    // Units are named from 0x84c0 up, so 0x84c4 is unit 4. The surplus units are emptied from the
    // highest down.
    EXPECT_EQ(gl.calls, (Calls{"glActiveTexture(0x84c4)", "glBindTexture(0xde1, 0)",
                               "glActiveTexture(0x84c3)", "glBindTexture(0xde1, 0)"}));
    gl.Clear();
    // Unit 0 already holds its texture and is skipped, the invalid id empties unit 1, and unit 2
    // changes from texture 3 to 4. That leaves units 0 and 2 bound, hence the two unbinds at the
    // end.
    const uint32_t swapped[] = {1, DDI_INVALID_ID, 4};
    GlesTexBindForDraw(&context, 3, swapped);
    EXPECT_EQ(gl.Calls({"glBindTexture"}),
              (Calls{"glBindTexture(0xde1, 0)", "glBindTexture(0xde1, 4)"}));
    gl.Clear();
    GlesTexUnbindAll(&context);
    EXPECT_EQ(gl.Calls({"glBindTexture"}).size(), 2u);
}

TEST_F(GlesTexture, ReferencesCarryTheirBitWordsInline) {
    core.textures[1] = core.textures[33] = core.textures[34] = FakeTexture{};
    struct {
        DdiCmdTextureReferences cmd;
        uint32_t words[2];
    } record{};
    // The header's size covers the command and the words behind it, and it limits how many words
    // may be read.
    record.cmd.hdr = {sizeof(record), DDI_CMD_TEXTURE_REFERENCES};
    record.cmd.wordCount = 2;
    record.words[0] = 1u << 1;
    // Bit b of word w stands for id 32 * w + b, so bits 1 and 2 of the second word are ids 33 and
    // 34.
    record.words[1] = 1u << 1 | 1u << 2;
    ASSERT_EQ(GlesTexReference(&context, &record.cmd), DDI_RESULT_OK);
    EXPECT_EQ(core.resident, (std::vector<uint32_t>{1, 33, 34}));
    // Words beyond the record are refused.
    CLogCapture log;
    record.cmd.wordCount = 3;
    EXPECT_EQ(GlesTexReference(&context, &record.cmd), DDI_RESULT_FAILED);
    // Four bytes times this count does not fit in 32 bits. A size computed in 32 bits would wrap,
    // yet the record must still be refused.
    record.cmd.wordCount = 0x7FFFFFFF;
    EXPECT_EQ(GlesTexReference(&context, &record.cmd), DDI_RESULT_FAILED);
    EXPECT_EQ(log.Drain().size(), 2u);
}

TEST_F(GlesTexture, StorageFailuresAreRetriedAfterTheNextSurface) {
    core.textures[1] = FakeTexture{};
    FakeTexture target;
    target.flags = DDI_TEXTURE_RENDER_TARGET;
    core.textures[2] = target;
    CLogCapture log;
    // The errors are handed out in order: the first read clears what earlier calls left, and the
    // second reports on the storage call. Each creation needs the pair again, so it is refilled
    // for the target.
    gl.glErrors = {GL_NO_ERROR, GL_OUT_OF_MEMORY};  // drained, then the storage's own
    GlTexture* texture = GlesTexGet(&context, 1);
    ASSERT_TRUE(texture);
    // The caller still gets an object, but one with GL name 0. Code that uses a texture must check
    // the name as well as the pointer.
    EXPECT_EQ(texture->name, 0u);
    gl.glErrors = {GL_NO_ERROR, GL_OUT_OF_MEMORY};
    GLuint name, depth;
    uint32_t width, height;
    EXPECT_EQ(GlesTexGetRenderTarget(&context, 2, false, &name, &width, &height, &depth),
              GLES_TEX_NO_GL_TEXTURE);
    // Drawn with, it binds nothing.
    gl.Clear();
    const uint32_t ids[] = {1};
    GlesTexBindForDraw(&context, 1, ids);
    EXPECT_TRUE(gl.Calls({"glBindTexture"}).empty());
    // The next surface makes both, the render target first.
    gl.Clear();
    GlesTexInit(&context);
    EXPECT_EQ(gl.Calls({"glTexStorage2D"}), (Calls{"glTexStorage2D(0xde1, 1, 0x8058, 4, 4)",
                                                   "glTexStorage2D(0xde1, 1, 0x8058, 4, 4)"}));
    // This list is never cleared in the test, so the count also shows that the failed first
    // attempt asked the core for no bits.
    EXPECT_EQ(core.blts.size(), 1u);  // the target has no data
    EXPECT_EQ(GlesTexGetRenderTarget(&context, 2, false, &name, &width, &height, &depth), 0u);
}

TEST_F(GlesTexture, TheMipLimitSelectsTheEstimatedLevel) {
    FakeTexture t;
    t.dims = {256, 256};
    t.levels = 9;
    GlTexture* texture = Make(1, t);
    ASSERT_TRUE(texture);
    // 256 * 256 texels of 4 bytes are 262144, and a full mip chain adds about a third: 262144 * 4
    // / 3 = 349525 after integer division.
    EXPECT_EQ(texture->estimate, 349525u);
    GlesTexSetMipLimit(&context, 2);
    EXPECT_EQ(texture->lodLevel, 2u);
    // Level 2 of a 256 texel side is 64, so the estimate is recomputed as if the chain began
    // there: 65536 / 3 = 21845.
    EXPECT_EQ(texture->estimate, 64u * 64 * 4 * 4 / 3);
}
