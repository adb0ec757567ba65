// The composites' test fixture: a small composite data file, the model
// system's fake, the texture and game-state doubles, and the module put
// back to its start after each test.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Vh/Composite/Composite.h"
#include "tests/TestUtil/Composite/CpsDataWriter.h"
#include "tests/TestUtil/Composite/CpsFakes.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Files and records of the fixture's data.
constexpr uint32_t CPS_SKELETON_FILE = 1000;
constexpr uint32_t CPS_FEMALE_SKELETON_FILE = 1005;
constexpr uint32_t CPS_ITEM_A = 2;     // item piece, type 14, two files
constexpr uint32_t CPS_ITEM_B = 3;     // item piece, type 15
constexpr uint32_t CPS_DEV_ITEM = 4;   // development record
constexpr uint32_t CPS_FACE = 5;       // not an item
constexpr uint32_t CPS_FACE_MALE = 6;  // with dye and skin masks
constexpr uint32_t CPS_HAIR_MALE = 8;
constexpr uint32_t CPS_BODY_FIRST = 10;  // types 3, 4, 5, 6
constexpr uint32_t CPS_EMBLEM_PIECE = 14;
constexpr uint32_t CPS_OVERLAY_ITEM = 15;  // type 16 (component 4), drawn over the base
constexpr uint32_t CPS_HEAD_ITEM = 16;     // type 19 (component 1)
constexpr uint32_t CPS_SKELETON_2 = 17;    // the type 2 skeleton (previews)
constexpr uint32_t CPS_SKELETON_2_FILE = 1100;
constexpr uint32_t CPS_FEMALE_SKELETON_2_FILE = 1105;
// A player of profession 1, race 0, male.
constexpr uint32_t CPS_APPEARANCE = 1u << 20;

// A part of profession 1 with geometry, armour and skin textures for both
// sexes (files base + 0, 2, 6 and base + 10, 12, 16) and, when asked, the
// dye and skin masks (base + 4, 8 and 14, 18).
inline uint32_t CpsPart(CCpsDataWriter& w, uint32_t type, uint32_t base, bool masks,
                        uint32_t bits = 0) {
    std::map<uint32_t, uint32_t> files = {{0, base},      {1, base + 2},  {3, base + 6},
                                          {5, base + 10}, {6, base + 12}, {8, base + 16}};
    if (masks)
        files.insert({{2, base + 4}, {4, base + 8}, {7, base + 14}, {9, base + 18}});
    return w.Record(CCpsDataWriter::Info(type, 1, bits), files);
}

inline std::u16string CpsPath(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return path;
}

// Loads the fixture's composite data and makes its model files known to
// the model fake (also for fixtures of their own, e.g. a frame harness).
inline void CpsTestDataLoad(CModelFake& models) {
    CCpsDataWriter w(1);
    w.Record(0);
    w.Record(CCpsDataWriter::Info(1, 1), {{0, CPS_SKELETON_FILE}, {5, CPS_FEMALE_SKELETON_FILE}});
    w.Record(CCpsDataWriter::Info(14, 1), {{0, 2000}, {1, 2001}});
    w.Record(CCpsDataWriter::Info(15, 1), {{0, 3000}, {10, 3010}});
    w.Record(CCpsDataWriter::Info(16, 1, COMPOSITE_INFO_DEV), {{0, 4000}});
    w.Record(CCpsDataWriter::Info(11, 1), {{0, 5000}});
    CpsPart(w, 11, 6000, true);
    CpsPart(w, 10, 7000, true);
    CpsPart(w, 13, 8000, false);
    CpsPart(w, 12, 9000, false);
    for (uint32_t type = 3; type <= 6; ++type)
        CpsPart(w, type, 10000 + 1000 * (type - 3), false);
    CpsPart(w, 9, 14000, false);
    CpsPart(w, 16, 15000, false, COMPOSITE_INFO_OVERLAY);
    CpsPart(w, 19, 16000, true);
    w.Record(CCpsDataWriter::Info(2, 1),
             {{0, CPS_SKELETON_2_FILE}, {5, CPS_FEMALE_SKELETON_2_FILE}});
    w.Ids(0, 1, 1, {1});
    w.Ids(0, 1, 11, {6});
    w.Ids(0, 1, 10, {7});
    w.Ids(0, 1, 13, {8});
    w.Ids(0, 1, 12, {9});
    for (uint16_t type = 3; type <= 6; ++type)
        w.Ids(0, 1, type, {uint16_t(7 + type)});
    w.Ids(0, 1, 9, {14});
    w.Ids(0, 1, 2, {uint16_t(CPS_SKELETON_2)});
    const std::vector<uint8_t> bytes = w.Build();
    EXPECT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
    for (uint32_t file : {CPS_SKELETON_FILE, CPS_FEMALE_SKELETON_FILE, CPS_SKELETON_2_FILE,
                          CPS_FEMALE_SKELETON_2_FILE, 2000u, 3010u})
        models.AddFile(CpsPath(file), CModelFake::File{});
}

class CCpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CpsTestDataLoad(models);
    }
    void TearDown() override {
        CompositeShutdown();
        CompositeDataFree();
        EXPECT_EQ(CompositeCacheCount(false) + CompositeCacheCount(true), 0u);
    }

    // An item of the game fake: file id, type, flags, dye, material.
    void Item(uint32_t itemId, uint32_t fileId, uint8_t type, uint32_t flags = 0, uint16_t dye = 0,
              uint8_t material = 0) {
        game.items[itemId] = ItemData{fileId, type, material, dye, 0, flags};
    }
    // A linked item's model file: known to the model fake and present.
    void LinkFile(uint32_t fileId, const CModelFake::File& file = {}) {
        textures.existing.insert(fileId);
        models.AddFile(CpsPath(fileId), file);
    }
    CModelFake::CModel* Model(HComposite composite) {
        HModel model = CompositeGetModel(composite);
        CModelFake::CModel* object = models.Get(model);
        HandleClose(HandleFrom(model));
        return object;
    }
    static void Close(HComposite composite) {
        HandleClose(HandleFrom(composite));
    }
    static void Close(HCompositePlayer composite) {
        HandleClose(HandleFrom(composite));
    }

    CModelFake models;
    CCpsTextureFake textures;
    CCpsGameFake game;
};
