// Test helper: a real model file for the rendering tests, written by our own
// code. A square 40 wide and 40 high standing across the y axis around
// (0, 0, -30) (up is -z), one geoset for each side, under one layered
// material of two layers: layer 0 a texture of one colour (`kBase`),
// layer 1 a texture of another (`kDetail`) added on top (file code 1, or
// the layer code the test names).
// The textures are TGA files in a temporary folder of a lower-case name
// (the model loader names its textures in lower case); the model file is
// served from that folder by the in-memory archive, which the helper owns.
// One at a time (the archive is the model module's file source).
#pragma once

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/ModelServices.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// Puts the real model system back as a fresh process has it: nothing kept
// or cached, the shared textures and materials gone, the model clock at 0
// and no services record installed. The test closes its instances first.
inline void MdlTestResetRealModels() {
    ModelKeepResources(0);
    ModelShutdown();
    ModelFileCacheClear();
    MdlTexShutdown();
    MdlClockSet(0);
    ModelSetServices(nullptr);
}

class CMdlTexturedSquare {
public:
    static constexpr uint32_t kBase = 0xFFC02040;    // layer 0's texture
    static constexpr uint32_t kDetail = 0xFF102030;  // layer 1's texture, added
    static constexpr uint32_t kTexWidth = 4, kTexHeight = 8;
    static constexpr uint8_t kDetailOpCode = 1;  // the file's code of an added layer (T + C)

    explicit CMdlTexturedSquare(uint8_t detailOpCode = kDetailOpCode) {
        std::random_device random;
        char name[32];
        std::snprintf(name, sizeof(name), "vhmdlsq%08x", unsigned(random()));
        m_dir = std::filesystem::temp_directory_path() / name;
        if (!std::filesystem::create_directory(m_dir)) {
            ADD_FAILURE() << "cannot make " << m_dir;
            return;
        }
        Write("base.tga", kBase);
        Write("detail.tga", kDetail);
        char16_t path[4096];
        EXPECT_TRUE(OsPathFromNative(path, (m_dir / "square.mdl").c_str(), 4096));
        m_path = path;
        m_files.PutPath(m_path, File(detailOpCode));
    }
    ~CMdlTexturedSquare() {
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }
    CMdlTexturedSquare(const CMdlTexturedSquare&) = delete;
    CMdlTexturedSquare& operator=(const CMdlTexturedSquare&) = delete;

    // The model file's path, for ModelCreate.
    const std::u16string& Path() const {
        return m_path;
    }
    CMdlFakeArchive& Files() {
        return m_files;
    }

    // Waits until both texture files are read (the I/O workers read them
    // while frames go on; a model's materials draw once they are in): a
    // texture of the same file shares the model's data, and sampling it
    // blocks on the read.
    void WaitForTextures() const {
        for (const char* name : {"base.tga", "detail.tga"}) {
            char16_t path[4096];
            ASSERT_TRUE(OsPathFromNative(path, (m_dir / name).c_str(), 4096));
            HGrTexture texture = GrTextureLoad(path, 0);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(GrTextureSampleAlpha(texture, {0.5f, 0.5f}, 0), 0xFFu) << name;
            HandleClose(HandleFrom(texture));
        }
    }

    // The square 40 wide and 40 high in the y = 0 plane, one geoset per
    // side, on bone 0, its texture corner to corner.
    static std::vector<MdlWriter::Geoset> Geosets() {
        MdlWriter::Geoset front;
        front.indices = {0, 1, 2, 2, 1, 3};
        front.positions = {{-20, 0, -50}, {20, 0, -50}, {-20, 0, -10}, {20, 0, -10}};
        front.texCoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
        front.groupLengths = {4};
        front.groupTransformCounts = {1};
        front.transformIds = {0};
        MdlWriter::Geoset back = front;
        back.indices = {0, 2, 1, 2, 3, 1};
        return {front, back};
    }

    // The file: a skeleton of one bone and one long sequence (key 1), the
    // two-sided square and its two texture paths; layer 1 has the file's
    // layer code detailOpCode.
    static std::vector<uint8_t> File(uint8_t detailOpCode = kDetailOpCode) {
        MdlWriter::Skeleton skel;
        skel.bounds = {{0, 30, 60, 0}};
        MdlWriter::BoneTrack bone;
        bone.translationTimes = {0};
        bone.translations = {{0, 0, 0}};
        skel.boneTracks = {bone};
        skel.sequences = {{1, 0, 100000}};
        MdlWriter::Geometry geom;
        MdlWriter::LayeredMaterial mtl;
        mtl.layers = {MdlWriter::Layer{}, MdlWriter::Layer{}};
        mtl.layers[0].texPathIndex = 0;
        mtl.layers[1].texPathIndex = 1;
        mtl.layers[1].texOp = detailOpCode;
        geom.layered = {mtl};
        geom.geosets = Geosets();
        return MdlWriter::Container(
            MDL_RIFF_TYPE,
            {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
             {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skel)},
             {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({u"base.tga", u"detail.tga"})}});
    }

private:
    void Write(const char* name, uint32_t argb) const {
        const std::vector<uint8_t> tga =
            TgaFile(kTexWidth, kTexHeight, std::vector<uint32_t>(kTexWidth * kTexHeight, argb));
        std::ofstream(m_dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(tga.data()), std::streamsize(tga.size()));
    }

    std::filesystem::path m_dir;
    std::u16string m_path;
    CMdlFakeArchive m_files;
};
