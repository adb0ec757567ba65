// The sex step on the step harness over the recording graphics fake: with
// no render-to-texture the cards keep their fixed pictures and nothing is
// rendered; with it each preview renders once a frame into its own
// 256 x 512 target, and a device reset remakes the targets and hands the
// cards their new materials.
#include "Vh/Ui/Game/CharCreate/CrSex.h"

#include "Engine/Gr/GrDevice.h"
#include "Vh/Ui/UiCharModel.h"
#include "tests/TestUtil/Ui/CrStepHarness.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

std::vector<CardSelectSetMaterial>* s_crSexMaterialsSent = nullptr;

// Pushed over the carousel: records the materials the step hands its cards.
uint32_t CrSexCardsRecorder(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == CARDSELECT_MSG_SET_CARD_MATERIAL && p1 && s_crSexMaterialsSent)
        s_crSexMaterialsSent->push_back(*reinterpret_cast<const CardSelectSetMaterial*>(p1));
    return FrameDefProc(hdr, p1, p2);
}

class CrSex : public CCrStepHarness {
protected:
    void SetUp() override {
        CCrStepHarness::SetUp();
        s_crSexMaterialsSent = &m_materialsSent;
    }
    void TearDown() override {
        s_crSexMaterialsSent = nullptr;
        CCrStepHarness::TearDown();
    }
    uint32_t Renders() {
        uint32_t renders = 0;
        Run([&] { renders = FrameSendMsg(m_step, CR_SEX_MSG_RENDERS, 0, 0); });
        return renders;
    }
    // The colour targets the device was switched to since the last clear
    // (the back buffer left out), one entry per switch.
    std::vector<uint32_t> TargetSwitches() {
        std::vector<uint32_t> ids;
        for (size_t i = recorder.Find(DDI_CMD_SET_RENDER_TARGET); i < recorder.Count();
             i = recorder.Find(DDI_CMD_SET_RENDER_TARGET, i + 1)) {
            const uint32_t id = recorder.As<DdiCmdSetRenderTarget>(i).colorId;
            if (id != DDI_INVALID_ID)
                ids.push_back(id);
        }
        return ids;
    }
    void MakeSex() {
        Make(CrSexProc, 9, u"Sex");
        Run([&] {
            FramePushClass(FrameGetChild(m_step, CR_SEX_CHILD_CARDS), CrSexCardsRecorder, 0);
        });
    }
    std::vector<CardSelectSetMaterial> m_materialsSent;
};

class CrSexTargets : public CrSex {
protected:
    CrSexTargets() {
        extraCaps = CR_SEX_CAPS_RENDER_TARGETS;
    }
};

TEST_F(CrSex, WithoutRenderTargetsTheCardsShowTheirPicturesAndNothingRenders) {
    MakeSex();
    recorder.Clear();
    for (int i = 0; i < 3; ++i)
        Tick(16);
    EXPECT_EQ(Renders(), 0u);
    EXPECT_TRUE(TargetSwitches().empty());
    EXPECT_EQ(CrSexTarget(0), nullptr);
    EXPECT_EQ(Cards(Child(m_step, CR_SEX_CHILD_CARDS)), CR_SEX_CARDS);
    uint32_t lights = 0;
    Run([&] { lights = CharLightsRefCount(); });
    EXPECT_EQ(lights, 1u) << "the step holds the preview lights";
    Run([&] { FrameDestroy(m_step); });
    Run([&] { lights = CharLightsRefCount(); });
    EXPECT_EQ(lights, 0u);
}

TEST_F(CrSexTargets, EachPreviewRendersOnceAFrameIntoItsOwnTarget) {
    MakeSex();
    ASSERT_NE(CrSexTarget(0), nullptr);
    ASSERT_NE(CrSexTarget(1), nullptr);
    const uint32_t before = Renders();
    recorder.Clear();
    for (int i = 0; i < 3; ++i)
        Tick(16);
    EXPECT_EQ(Renders() - before, 3u * CR_SEX_CARDS);
    const std::vector<uint32_t> switches = TargetSwitches();
    ASSERT_EQ(switches.size(), 3u * CR_SEX_CARDS);
    EXPECT_NE(switches[0], switches[1]);
    for (uint32_t id : std::set<uint32_t>(switches.begin(), switches.end())) {
        const auto levels = recorder.Uploaded(id);
        ASSERT_FALSE(levels.empty()) << id;
        EXPECT_EQ(levels[0].size(), size_t(CR_SEX_TARGET_WIDTH) * CR_SEX_TARGET_HEIGHT * 4) << id;
    }
    // A hidden step draws nothing.
    Run([&] { FrameShow(m_step, false); });
    const uint32_t hidden = Renders();
    Tick(16);
    EXPECT_EQ(Renders(), hidden);
}

TEST_F(CrSexTargets, AfterADeviceResetTheTargetsAreRemadeAndTheCardsGetTheirNewMaterials) {
    MakeSex();
    const HGrMaterial old[2] = {CrSexTargetMaterial(0), CrSexTargetMaterial(1)};
    ASSERT_NE(old[0], nullptr);
    Tick(16);
    EXPECT_TRUE(m_materialsSent.empty());
    Run([&] { GrDeviceReset(nullptr); });
    Tick(16);
    ASSERT_NE(CrSexTargetMaterial(0), nullptr);
    ASSERT_EQ(m_materialsSent.size(), size_t(CR_SEX_CARDS));
    for (uint32_t i = 0; i < CR_SEX_CARDS; ++i) {
        EXPECT_EQ(m_materialsSent[i].index, i);
        EXPECT_EQ(m_materialsSent[i].material, CrSexTargetMaterial(i)) << i;
    }
    const uint32_t renders = Renders();
    recorder.Clear();
    Tick(16);
    EXPECT_EQ(Renders() - renders, uint32_t(CR_SEX_CARDS)) << "the previews show again";
    EXPECT_EQ(TargetSwitches().size(), size_t(CR_SEX_CARDS));
}

}  // namespace
