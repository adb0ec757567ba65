// The start-menu icon in the frame harness: the item groups (items 13 and
// 14 share one), the item names its tooltip carries and shows, the icon's model from
// writer-made art, switching the dragging preference off asks the parent to
// remove the shortcut, a press that moves less than 8 units starts no drag,
// and a drag dropped on another icon asks the parent to place a shortcut.
#include "Vh/Ui/Game/GmStartMenuIcon.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmHud.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

std::vector<std::pair<uint32_t, uintptr_t>> s_siNotes;
float s_siPlaced[2] = {};
uint32_t SiTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId == START_ICON_NOTIFY_PLACE) {
            s_siPlaced[0] = reinterpret_cast<const float*>(notify->notifyData)[0];
            s_siPlaced[1] = reinterpret_cast<const float*>(notify->notifyData)[1];
        }
        if (notify->notifyId >= FRAME_NOTIFY_EX && notify->notifyId != START_ICON_NOTIFY_HOVER)
            s_siNotes.emplace_back(notify->notifyId, notify->childCode);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

TEST(GmStartMenuIconGroups, ItemsThirteenAndFourteenShareAGroup) {
    std::set<uint32_t> groups;
    for (uint32_t item = 0; item < START_MENU_ITEMS; ++item)
        if (item != 14) {
            EXPECT_TRUE(groups.insert(GmStartMenuIconGroup(item)).second) << item;
        }
    EXPECT_EQ(GmStartMenuIconGroup(13), GmStartMenuIconGroup(14));
    EXPECT_EQ(GmStartMenuIconGroup(13), 13u);
    for (uint32_t group : groups)
        EXPECT_LT((group + 1) * START_ICON_IMAGES_PER_GROUP, 73u) << "inside the 72 images";
}

// Each item's label; the deck builder's differs in a chapter-5 mission.
TEST(GmStartMenuIconGroups, ItemNamesAreTheMenuLabels) {
    const struct {
        uint32_t item;
        const char* want;
    } cases[] = {
        {0, "843"}, {2, "35893"}, {6, "69098"}, {13, "855"}, {14, "47732"}, {16, "1151"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodedToText(GmStartMenuGetItemText(c.item)), c.want) << c.item;
    uint32_t chapterFive = 0;
    while (chapterFive < MISSIONS && !(ConstMissionGetClientData(chapterFive) &&
                                       ConstMissionGetClientData(chapterFive)->chapter == 5))
        ++chapterFive;
    ASSERT_LT(chapterFive, MISSIONS);
    uint32_t& mission = MissionCliGetContext()->m_missionId;
    const uint32_t before = mission;
    mission = chapterFive;
    EXPECT_EQ(CodedToText(GmStartMenuGetItemText(2)), "78943");
    EXPECT_EQ(CodedToText(GmStartMenuGetItemText(1)), "844");
    mission = before;
}

class GmStartMenuIconTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_siNotes.clear();
        // The icons' art: 256 x 256, cut into 24 x 24 images. The I/O layer
        // stays up: the harness's event context runs on it.
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        m_archive->Put(START_ICON_ART, 0, TgaFile(256, 256, TgaPattern(256, 256)));
        Run([&] {
            m_parent = FrameCreate(FrameRootId(), 0, 5, SiTestParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
            m_icon = FrameCreate(m_parent, 0, 1, GmStartMenuIconProc, 13, u"Icon");
            m_other = FrameCreate(m_parent, 0, 2, GmStartMenuIconProc, 14, u"Other");
            const float at[2] = {100, 100}, there[2] = {400, 100}, size24[2] = {24, 24};
            FrameSetRect(m_icon, at, size24);
            FrameSetRect(m_other, there, size24);
        });
        Settle();
    }
    void TearDown() override {
        Run([&] { FrameDestroy(m_parent); });
        m_archive.reset();
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    bool Dragging() {
        bool dragging = false;
        Run([&] { dragging = FrameIsDragging(); });
        return dragging;
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    FrameId m_parent = 0, m_icon = 0, m_other = 0;
};

// The icon's model for a size and offset: one quad of the icon's image over
// (-offset)..(size - offset), at half colour, textured from the image's own
// 32 x 32 texture (not the 256 x 256 page): its 23 texel span scaled by
// 0.875 from the half-texel inset, in the icon material.
TEST_F(GmStartMenuIconTest, IconModelCoversTheSizeLessTheOffset) {
    Run([&] {
        const GmStartMenuIconModel request{{24, 24}, {12, 12}};
        HGrModel model = nullptr;
        FrameSendMsg(m_icon, START_ICON_MSG_GET_MODEL, reinterpret_cast<uintptr_t>(&request),
                     reinterpret_cast<uintptr_t>(&model));
        ASSERT_NE(model, nullptr) << "the art is there";
        const CIGrModel* object = IGrModelFromHandle(model);
        ASSERT_EQ(object->m_submodel.Count(), 1u);
        const GrSubmodel& quad = object->m_submodel[0];
        EXPECT_EQ(quad.color, 0x80808080u);
        ASSERT_NE(quad.material, nullptr);
        GrMaterialWords words{};
        IGrMaterialGetWords(quad.material, &words);
        EXPECT_EQ(words.sortOrder, 9u);
        EXPECT_EQ(words.materialFlags, 0x20003e0u);
        ASSERT_NE(quad.geoset, nullptr);
        const CIGrGeosetData& data = *quad.geoset->m_data;
        ASSERT_EQ(data.m_vertexCount, 4u);
        ASSERT_GE(data.m_vertexSize, 5 * sizeof(float));
        const float lo = 0.5f / 32, hi = (0.5f + 23 * 0.875f) / 32;
        // Corners (0, h), (w, h), (0, 0), (w, 0) before the offset.
        const float want[4][4] = {
            {0, 24, lo, lo}, {24, 24, hi, lo}, {0, 0, lo, hi}, {24, 0, hi, hi}};
        for (uint32_t v = 0; v < 4; ++v) {
            const auto* vertex =
                reinterpret_cast<const float*>(data.m_vertices.Ptr() + v * data.m_vertexSize);
            EXPECT_FLOAT_EQ(vertex[0], want[v][0]) << v;
            EXPECT_FLOAT_EQ(vertex[1], want[v][1]) << v;
            EXPECT_FLOAT_EQ(vertex[3], want[v][2]) << v;
            EXPECT_FLOAT_EQ(vertex[4], want[v][3]) << v;
        }
        struct Case {
            float x, y;
            bool hit;
        };
        const Case cases[] = {{-11, -11, true}, {11, 11, true}, {0, 0, true},
                              {-13, 0, false},  {13, 0, false}, {0, 13, false}};
        for (const Case& c : cases) {
            float nearest = 1e9f;
            const bool hit = GrModelIntersectRay(model, Coord3f{c.x, c.y, -100}, Coord3f{0, 0, 1},
                                                 0, &nearest, 0);
            EXPECT_EQ(hit, c.hit) << c.x << ", " << c.y;
        }
        HandleClose(HandleFrom(model));
    });
}

// Hovering an icon shows the item's name in the tip window; an icon made
// with the no-tip style shows none.
TEST_F(GmStartMenuIconTest, HoverShowsTheItemsNameAsTooltip) {
    const auto shownTip = [&](const char16_t* name) {
        MoveOnto(name);
        Tick(16);
        Tick(16);
        std::string text = "none";
        Run([&] {
            if (const FrameId tip = FrameGetTipWindow()) {
                TArray<char16_t> coded;
                CtlTextMlGetCodedText(FrameGetChild(tip, 0), &coded);  // the tip's text
                text = coded.Count() ? CodedToText(coded.Ptr()) : "";
            }
        });
        return text;
    };
    Run([&] {
        const FrameId plain =
            FrameCreate(m_parent, START_ICON_STYLE_NO_TIP, 3, GmStartMenuIconProc, 0, u"Plain");
        const float at[2] = {700, 100}, size24[2] = {24, 24};
        FrameSetRect(plain, at, size24);
    });
    Settle();
    EXPECT_EQ(shownTip(u"Icon"), "855");
    EXPECT_EQ(shownTip(u"Other"), "47732");
    EXPECT_EQ(shownTip(u"Plain"), "none");
}

TEST_F(GmStartMenuIconTest, PreferenceOffRemovesEveryShortcut) {
    Run([&] {
        const PrefMsgValue other{PREF_FLAG_START_MENU_DRAGGING + 1, 0};
        FrameBroadcastMsg(PREF_MSG_FLAG, reinterpret_cast<uintptr_t>(&other), 0);
        const PrefMsgValue on{PREF_FLAG_START_MENU_DRAGGING, 1};
        FrameBroadcastMsg(PREF_MSG_FLAG, reinterpret_cast<uintptr_t>(&on), 0);
    });
    EXPECT_TRUE(s_siNotes.empty());
    Run([&] {
        const PrefMsgValue off{PREF_FLAG_START_MENU_DRAGGING, 0};
        FrameBroadcastMsg(PREF_MSG_FLAG, reinterpret_cast<uintptr_t>(&off), 0);
    });
    using Note = std::pair<uint32_t, uintptr_t>;
    EXPECT_EQ(s_siNotes,
              (std::vector<Note>{{START_ICON_NOTIFY_REMOVE, 1}, {START_ICON_NOTIFY_REMOVE, 2}}));
}

TEST_F(GmStartMenuIconTest, ShortMoveStartsNoDragALongOnePlacesAShortcut) {
    Script("hover Icon; down");
    Move(MouseX() + 5, MouseY());
    Settle();
    EXPECT_FALSE(Dragging()) << "5 units";
    Move(MouseX() + 4, MouseY());
    Settle();
    EXPECT_TRUE(Dragging()) << "9 units";
    Script("hover Other; up; tick 16");
    EXPECT_FALSE(Dragging());
    ASSERT_EQ(s_siNotes.size(), 1u);
    EXPECT_EQ(s_siNotes[0].first, START_ICON_NOTIFY_PLACE);
    // The drop point less half an icon, in the parent: the other icon's centre.
    EXPECT_NEAR(s_siPlaced[0], 400, 1.5f);
    EXPECT_NEAR(s_siPlaced[1], 100, 1.5f);
}

}  // namespace
