// The skill bar's first form drawn on the GLES back end: eight slots of the
// controlled character's bar on a game map, each showing its skill image as
// the character client reports it: plain skills with their usable glow, an
// empty slot, a skill recharging (its clock), one disabled, one with a
// request in flight, one gathering adrenaline. Laid out and drawn by the
// framework's own passes and read back; compared with its golden PPM image
// (tests/Vh/Ui/Game/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be
// looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it there as
// well). The test art is a flat colour per cell, so each effect (the usable
// glow, the recharge clock's shade, the disabled and pending covers, the
// adrenaline fill, the requirement marks of the skills that name a combo
// link or a weapon) shows as a block of its own colour over or beside the
// icon. Probes: a slot without effects shows its icon's colour, the
// empty slot none of them.
//
// The art is the test archive's (tests/TestUtil/Model/UiCtlArtFiles.h); the
// skills' icons (normal and high-definition) are written here, one opaque
// colour each. Without an EGL display the case is skipped, unless CI is set
// in the environment: there it fails.
#include "Vh/Ui/Game/GmSkSlot.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharSkillInt.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmSkillBar.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/TestUtil/Ui/GmSkImageReady.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kSkBarWidth = 1024, kSkBarHeight = 536, kSkBarBand = 160;
constexpr uint32_t kSkBarSide = 112, kSkBarX = 64, kSkBarY = 24;
constexpr int32_t kSkBarTolerance = 6;
constexpr double kSkBarOutlierShare = 0.02;
constexpr uint32_t kSkBarClear = 0xFF203040;
constexpr uint32_t kSkBarAgent = 7;
constexpr uint32_t kSkBarArtHorz = 0x10231AC, kSkBarArtVert = 0x10231AD;
constexpr uint32_t kSkBarArt[4] = {0xFFE0E0E0, 0xFF808080, 0xFFE07000, 0xFF804000};
constexpr uint32_t kSkBarColours[7] = {0xFFC04830, 0xFF30A060, 0xFF3060C0, 0xFFC0B030,
                                       0xFF9040B0, 0xFF40B0B0, 0xFFB06080};

class GmSkBarPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kSkBarWidth, kSkBarHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        // Seven skills of the table with icons of their own and a recharge
        // time; the last needs adrenaline.
        for (uint32_t id = 1; id < SKILLS && m_skills.size() < 6; ++id) {
            const ConstSkill* row = ConstSkillGetData(id);
            if (row->iconFileId && !row->adrenaline && row->recharge == 20 && Fresh(row))
                m_skills.push_back(id);
        }
        for (uint32_t id = 1; id < SKILLS && m_skills.size() < 7; ++id) {
            const ConstSkill* row = ConstSkillGetData(id);
            if (row->iconFileId && (row->adrenaline & 0xffff) >= 100 && Fresh(row))
                m_skills.push_back(id);
        }
        ASSERT_EQ(m_skills.size(), 7u);
        for (size_t i = 0; i < m_skills.size(); ++i) {
            // The high-definition icon (preference 97) alike.
            const std::vector<uint32_t> icon(64 * 64, kSkBarColours[i]);
            for (const uint32_t file : {ConstSkillGetData(m_skills[i])->iconFileId,
                                        ConstSkillGetData(m_skills[i])->largeIconFileId})
                if (file)
                    m_scene.Archive().Put(file, 0, TgaFile(64, 64, icon));
        }
        // The locked bar's art, horizontal and vertical: four quadrant
        // colours, so a mirrored copy shows.
        std::vector<uint32_t> art(64 * 64);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                art[y * 64 + x] = kSkBarArt[(y < 32 ? 0 : 2) + (x < 32 ? 0 : 1)];
        for (const uint32_t file : {kSkBarArtHorz, kSkBarArtVert})
            m_scene.Archive().Put(file, 0, TgaFile(64, 64, art));
        m_scene.Start();
        PrefSetLocalPath(u"/nonexistent/vh-gm-sk-bar-pixel/Prefs.ini");
        PrefStartup();
        m_player = std::make_unique<CGmPlayerFake>();
        m_player->SetLocal(3, kSkBarAgent);
        m_player->mission.map = MISSION_MAP_GAME;
    }
    void TearDown() override {
        if (m_bar)
            FrameDestroy(m_bar);
        if (m_side)
            FrameDestroy(m_side);
        if (m_player) {
            CharClient::CharCliGetContext()->hotKeys.Reset();
            m_player.reset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        }
        m_scene.Stop();
        m_scene.Close();
    }
    // Every filled slot of the bar shows its loaded icon.
    static bool IconsReady(FrameId bar, uint32_t emptySlot) {
        IGrTextureModResetBudget();
        IGrTextureUpdate();
        for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
            if (k == emptySlot)
                continue;
            if (!GmSkImageIconReady(FrameGetChild(FrameGetChild(bar, k), SKILL_SLOT_CHILD_IMAGE)))
                return false;
        }
        return true;
    }
    // Each skill's icon file once among the chosen.
    bool Fresh(const ConstSkill* row) const {
        for (const uint32_t id : m_skills)
            if (ConstSkillGetData(id)->iconFileId == row->iconFileId)
                return false;
        return true;
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CGmPlayerFake> m_player;
    std::vector<uint32_t> m_skills;
    FrameId m_bar = 0;
    FrameId m_side = 0;
};

TEST_F(GmSkBarPixel, SlotsShowTheBarsSkillsInTheirStates) {
    CharClient::CHotKeyTable& keys = CharClient::CharCliGetContext()->hotKeys;
    const uint32_t* s = m_skills.data();
    const uint32_t bar[CHAR_SKILL_HOTKEYS] = {s[0], s[1], 0, s[2], s[3], s[4], s[5], s[6]};
    const uint32_t copies[CHAR_SKILL_HOTKEYS] = {};
    keys.ServerSetSkillBar(kSkBarAgent, CHAR_SKILL_HOTKEYS, bar, copies, true);

    m_bar = FrameCreate(0, SKILL_SLOT_STYLE_USABLE, 113, GmSkBarProc, 0, u"SkillBar");
    const float px = FrameGetPixelSize();
    const float offset[2] = {float(kSkBarX) * px, float(kSkBarY) * px};
    const float size[2] = {float(8 * kSkBarSide) * px, float(kSkBarSide) * px};
    FrameSetRect(m_bar, offset, size);
    FrameSendMsg(m_bar, FRAME_MSG_EX + 1, kSkBarAgent, 0);
    keys.StartRecharge(kSkBarAgent, s[2], 0, 20);
    keys.SetHotKeyFlag(kSkBarAgent, 4, true);
    keys.PendingAdd(kSkBarAgent, s[4], 0);
    keys.SetAdrenaline(kSkBarAgent, s[6], 0, (ConstSkillGetData(s[6])->adrenaline & 0xffff) / 2);

    m_scene.Draw(1, kSkBarClear);
    ASSERT_TRUE(WaitFor([this] { return IconsReady(m_bar, 2); }));
    // The empty slot's art is a texture of its own that loads apart from the
    // icons: until it has, that slot shows the clear colour.
    const size_t emptyCentre = size_t(kSkBarHeight - kSkBarY - kSkBarSide / 2) * kSkBarWidth +
                               kSkBarX + 2 * kSkBarSide + kSkBarSide / 2;
    ASSERT_TRUE(WaitFor([&] {
        IGrTextureModResetBudget();
        IGrTextureUpdate();
        return m_scene.Draw(1, kSkBarClear)[emptyCentre] != kSkBarClear;
    }));
    const std::vector<uint32_t> screen = m_scene.Draw(4, kSkBarClear);
    const CPixelImage image = PixelFromArgb(screen.data(), kSkBarWidth, 0,
                                            kSkBarHeight - kSkBarBand, kSkBarWidth, kSkBarBand);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmSkBar", image, kSkBarTolerance,
                      kSkBarOutlierShare, "VH_UI_PIXEL_PPM");

    // The centre of a slot: the skill's own colour where no effect covers
    // it (slot 1: its requirement failed, so no usable glow), none of the
    // icon colours in the empty slot.
    auto centre = [&](uint32_t k) {
        const uint32_t x = kSkBarX + k * kSkBarSide + kSkBarSide / 2;
        const uint32_t y = kSkBarHeight - kSkBarY - kSkBarSide / 2;
        return screen[size_t(y) * kSkBarWidth + x];
    };
    auto near = [](uint32_t got, uint32_t want) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) >
                kSkBarTolerance)
                return false;
        return true;
    };
    EXPECT_TRUE(near(centre(1), kSkBarColours[1])) << std::hex << centre(1);
    for (const uint32_t colour : kSkBarColours)
        EXPECT_FALSE(near(centre(2), colour)) << "the empty slot " << std::hex << centre(2);
}

// The bar with its art along the bottom and down the left edge: the art
// frames each bar by the mode's margins (the wider one on the side away
// from the screen's edge); neither is mirrored.
TEST_F(GmSkBarPixel, TheBarsArtAtTheBottomAndTheLeftEdge) {
    CharClient::CHotKeyTable& keys = CharClient::CharCliGetContext()->hotKeys;
    const uint32_t* s = m_skills.data();
    const uint32_t bar[CHAR_SKILL_HOTKEYS] = {s[0], s[1], 0, s[2], s[3], s[4], s[5], s[6]};
    const uint32_t copies[CHAR_SKILL_HOTKEYS] = {};
    keys.ServerSetSkillBar(kSkBarAgent, CHAR_SKILL_HOTKEYS, bar, copies, true);

    constexpr uint32_t side = 32, along = 8 * side;
    constexpr uint32_t bottomX = 100, bottomY = 20, leftX = 20, leftY = 100;
    const float px = FrameGetPixelSize();
    const auto make = [&](uint32_t code, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        const FrameId frame = FrameCreate(0, SKILL_BAR_STYLE_ART | SKILL_SLOT_STYLE_USABLE, code,
                                          GmSkBarProc, 0, u"SkillBar");
        const float offset[2] = {float(x) * px, float(y) * px};
        const float size[2] = {float(w) * px, float(h) * px};
        FrameSetRect(frame, offset, size);
        FrameSendMsg(frame, SKILL_BAR_MSG_SET_AGENT, kSkBarAgent, 0);
        return frame;
    };
    m_bar = make(113, bottomX, bottomY, along, side);
    m_side = make(114, leftX, leftY, side, along);

    m_scene.Draw(1, kSkBarClear);
    ASSERT_TRUE(WaitFor([this] { return IconsReady(m_bar, 2) && IconsReady(m_side, 2); }));
    // Screen rows run top down; the bars' units bottom up.
    const auto at = [](const std::vector<uint32_t>& screen, uint32_t x, uint32_t y) {
        return screen[size_t(kSkBarHeight - 1 - y) * kSkBarWidth + x];
    };
    // Below the bottom bar's middle (margin 11) and left of the side bar's
    // (margin 11): the art, once loaded.
    ASSERT_TRUE(WaitFor([&] {
        IGrTextureModResetBudget();
        IGrTextureUpdate();
        const std::vector<uint32_t> screen = m_scene.Draw(1, kSkBarClear);
        return at(screen, bottomX + along / 2, bottomY - 4) != kSkBarClear &&
               at(screen, leftX - 4, leftY + along / 2) != kSkBarClear;
    }));
    const std::vector<uint32_t> screen = m_scene.Draw(4, kSkBarClear);
    // The lower left corner that holds both.
    constexpr uint32_t cornerWide = 400, cornerTall = 384, stride = kSkBarWidth;
    const CPixelImage image =
        PixelFromArgb(screen.data(), stride, 0, kSkBarHeight - cornerTall, cornerWide, cornerTall);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmSkBarEdges", image, kSkBarTolerance,
                      kSkBarOutlierShare, "VH_UI_PIXEL_PPM");
    // Outside the art's reach (beyond the margins) the clear colour stays.
    EXPECT_EQ(at(screen, bottomX + along / 2, bottomY - 14), kSkBarClear);
    EXPECT_EQ(at(screen, leftX - 14, leftY + along / 2), kSkBarClear);
}

}  // namespace
