/*
 * Checks the shared registry of tabard descriptions and the picture chosen for a mission. The
 * registry counts references, so the tests acquire and release entries and compare ids and totals,
 * first directly and then through frames that hold an entry while they show it. The mission part
 * looks up picture files through a replaced table row and then creates the frames. Registry and
 * table outlive a single test, so each test gives back what it took.
 */
#include "Vh/Ui/UiMissionImage.h"
#include "Vh/Ui/UiTabard.h"

#include "Engine/Frame/Frame.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The other fields stay zero, so the colour id alone decides whether two of these descriptions are
// equal.
TabardDesc TabardTestDesc(uint32_t teamColorId) {
    TabardDesc desc = {};
    desc.teamColorId = teamColorId;
    desc.flags = TABARD_FLAG_NO_EMBLEM;
    return desc;
}

// Equal descriptions share an entry; freed ids come back last freed first.
TEST(UiTabardRegistry, EntriesAreSharedAndIdsReused) {
    const uint32_t before = TabardCount();
    std::vector<uint32_t> ids;
    for (uint32_t color = 1; color <= 5; ++color)
        ids.push_back(TabardAcquire(TabardTestDesc(color)));
    EXPECT_EQ(TabardAcquire(TabardTestDesc(2)), ids[1]) << "the same description";
    EXPECT_EQ(TabardCount(), before + 5);
    TabardRelease(ids[1]);
    EXPECT_EQ(TabardGet(ids[1])->teamColorId, 2u) << "still referenced once";
    TabardRelease(ids[2]);
    TabardRelease(ids[4]);
    // ids[2] was freed before ids[4], so colour 8 gets ids[4] and colour 9 gets ids[2].
    EXPECT_EQ(TabardAcquire(TabardTestDesc(8)), ids[4]) << "the last freed first";
    EXPECT_EQ(TabardAcquire(TabardTestDesc(9)), ids[2]);
    // Each id now has one reference left, ids[2] and ids[4] through the new colours, so one
    // release apiece restores the count.
    for (uint32_t id : ids)
        TabardRelease(id);
    EXPECT_EQ(TabardCount(), before);
}

class UiTabardTest : public CFrameHarness {
protected:
    void TearDown() override {
        CFrameHarness::TearDown();
        CGameThread::Stop();  // other tests of this binary quit every context
    }
};

// Two frames of one guild share one entry; closing one keeps the other's.
TEST_F(UiTabardTest, FramesOfOneGuildShareAnEntry) {
    const uint32_t emblem[7] = {1, 2, 3, 4, 5, 6, 7};
    const UiTabardSource source = {3, emblem};
    Run([&] {
        const FrameId a =
            FrameCreate(0, 0, 50, UiTabardProc, reinterpret_cast<uintptr_t>(&source), nullptr);
        const FrameId b =
            FrameCreate(0, 0, 51, UiTabardProc, reinterpret_cast<uintptr_t>(&source), nullptr);
        const uint32_t id = UiTabardGetId(a);
        EXPECT_NE(id, 0u);
        EXPECT_EQ(UiTabardGetId(b), id);
        EXPECT_EQ(TabardCount(), 1u);
        FrameDestroy(a);
        EXPECT_EQ(TabardGet(id)->teamColorId, 3u);
        // A source without an emblem moves frame b to a different description, which drops the
        // last reference to the guild's entry.
        const UiTabardSource plain = {4, nullptr};
        FrameSendMsg(b, UI_TABARD_MSG_SHOW, reinterpret_cast<uintptr_t>(&plain), 0);
        EXPECT_EQ(TabardGet(UiTabardGetId(b))->flags, TABARD_FLAG_NO_EMBLEM);
        EXPECT_EQ(TabardCount(), 1u) << "the guild's entry went with its last frame";
        FrameDestroy(b);
        EXPECT_EQ(TabardCount(), 0u);
    });
}

// Mission 0 shows the default picture, MISSIONS none, a row without a
// picture file nothing (magenta).
TEST_F(UiTabardTest, MissionPictureFiles) {
    ConstMission row = *ConstMissionGetClientData(20);
    row.mapFileId = 0;
    ConstMissionSetTestRow(20, &row);
    EXPECT_EQ(UiMissionGetPictureFile(0), UI_MISSION_DEFAULT_PICTURE);
    EXPECT_EQ(UiMissionGetPictureFile(MISSIONS), 0u);
    EXPECT_EQ(UiMissionGetPictureFile(20), 0u);
    row.mapFileId = 4242;
    // The row is handed over again after the change, so the check does not depend on whether the
    // table keeps a copy.
    ConstMissionSetTestRow(20, &row);
    EXPECT_EQ(UiMissionGetPictureFile(20), 4242u);
    // Ends the override before the local row goes out of scope.
    ConstMissionSetTestRow(20, nullptr);
    Run([] {
        const uint32_t missions[2] = {0, MISSIONS};
        // The frame receives the address of the mission id, so the loop uses references into an
        // array that outlives each frame. Even MISSIONS, which has no picture, must get both
        // children.
        for (const uint32_t& mission : missions) {
            const FrameId frame = FrameCreate(0, 0, 52, UiMissionImageProc,
                                              reinterpret_cast<uintptr_t>(&mission), nullptr);
            EXPECT_NE(FrameGetChild(frame, 0), 0u);
            EXPECT_NE(FrameGetChild(frame, 1), 0u) << "the caption";
            FrameDestroy(frame);
        }
    });
}

}  // namespace
