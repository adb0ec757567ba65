// Cube textures: sharing by name and flags, the transparent faces of a
// missing file, faces read from a file, and the device's face blits.
#include "Base/Os/Io.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Loads cube textures from small files, or builds them from bits in memory, and reads the faces
// back through the device's callback table, so pixels are judged as a back end would receive them.
// A test passes the handles it obtains through Keep, which lists them for TearDown to close.
// Object turns a handle into the object behind it, whose identity shows sharing and whose id the
// callbacks take. Log lines are captured for the whole test, so a load can be checked for staying
// silent.
class GrCubeTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The cubes go first, while the hooks and the file services they were loaded with are
        // still in place.
        for (HGrTextureCube cube : m_cubes)
            HandleClose(HandleFrom(cube));
        IGrDeviceHooks() = GrDeviceHooks{};
        IoShutdown();
    }
    HGrTextureCube Keep(HGrTextureCube cube) {
        m_cubes.push_back(cube);
        return cube;
    }
    static CIGrTexture* Object(HGrTextureCube cube) {
        return IGrTextureFromHandle(HandleFrom(cube));
    }
    // One face level as ARGB 8888 through the device callback.
    static std::vector<uint32_t> Face(HGrTextureCube cube, uint32_t face, uint32_t level,
                                      uint32_t side) {
        // The fill has a non-zero top byte below 0xFF, so a pixel the blit left unwritten fails
        // the opaque comparisons and the transparency check alike.
        std::vector<uint32_t> out(size_t(side) * side, 0x12345678);
        uint32_t id = IGrTextureGetId(Object(cube));
        EXPECT_TRUE(IGrDeviceCallbacks().TextureCubeBlt(id, face, out.data(), GR_FORMAT_ARGB8888,
                                                        side * 4, level));
        return out;
    }

    std::vector<HGrTextureCube> m_cubes;
    CLogCapture m_log;
    CTextureDir m_dir;
};

TEST_F(GrCubeTest, LoadsShareByNameAndTheLevelKey) {
    // A texel holds its face in bits 16 to 23 and its index in the low bits: face 5, texel 3 is
    // 0xFF050003, so a swapped face or a shifted row shows.
    std::vector<uint32_t> faces;
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t i = 0; i < 16; ++i)
            faces.push_back(0xFF000000 | f << 16 | i);
    std::u16string path = m_dir.Put("sky.dds", DdsCubeFile(4, faces));
    HGrTextureCube a = Keep(GrTextureCubeLoad(path.c_str(), 0));
    HGrTextureCube b = Keep(GrTextureCubeLoad(path.c_str(), 0));
    HGrTextureCube single = Keep(GrTextureCubeLoad(path.c_str(), GR_TEXTURE_NO_MIP_LEVELS));
    EXPECT_EQ(Object(a), Object(b));
    EXPECT_NE(Object(a), Object(single));
    EXPECT_EQ(IGrTextureGetType(Object(a)), DDI_TEXTURE_CUBE);
    Coord2u dims;
    uint32_t levels, flags;
    IGrDeviceCallbacks().TextureGetDesc(IGrTextureGetId(Object(a)), &dims, &levels, &flags);
    EXPECT_EQ(dims.x, 4u);
    EXPECT_EQ(levels, 3u);
    EXPECT_EQ(Face(a, 5, 0, 4)[3], 0xFF050003u);
    // The 1x1 level blends the sixteen texels of face 2, whose indices differ but whose upper
    // halves are all 0xFF02; hence the low half is shifted out.
    EXPECT_EQ(Face(a, 2, 2, 1)[0] >> 16, 0xFF02u);
    EXPECT_TRUE(m_log.DrainText().empty());
}

TEST_F(GrCubeTest, AMissingFileShowsSixTransparentFaces) {
    std::u16string path = m_dir.Path("none.dds");
    HGrTextureCube cube = Keep(GrTextureCubeLoad(path.c_str(), 0));
    EXPECT_EQ(m_log.DrainText(),
              std::vector<std::u16string>{u"Cube texture '" + path + u"' file not found"});
    Coord2u dims;
    uint32_t levels, flags;
    IGrDeviceCallbacks().TextureGetDesc(IGrTextureGetId(Object(cube)), &dims, &levels, &flags);
    EXPECT_EQ(levels, 3u);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t pixel : Face(cube, face, 0, 4))
            EXPECT_EQ(pixel >> 24, 0u);
}

TEST_F(GrCubeTest, CreatedCubesCopyTheirFacesAndRefuseModification) {
    void*** bits = ImgMemAllocCube(GR_FORMAT_ARGB8888, {4, 4}, 1);
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t i = 0; i < 16; ++i)
            static_cast<uint32_t*>(bits[f][0])[i] = 0xFF000000 | f;
    HGrTextureCube cube = Keep(GrTextureCubeCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0));
    // Freed before any face is read: right pixels afterwards mean the cube took its own copy.
    GrImageFree(bits);
    EXPECT_EQ(Face(cube, 4, 0, 4)[15], 0xFF000004u);
    EXPECT_EQ(Face(cube, 4, 1, 2)[0], 0xFF000004u);  // generated
    EXPECT_DEATH(
        GrTextureCubeCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_ENABLE_MODIFICATION),
        Literal("!(flags & GR_TEXTURE_ENABLE_MODIFICATION)"));
}

}  // namespace
