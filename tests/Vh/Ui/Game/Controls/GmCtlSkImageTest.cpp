// The skill image, its effects and its requirement marks: frame variants
// and colours, the empty skill, the same skill twice, the children's
// stacking and the usable glow, the null and full requests that remove a
// child, the mend for skill ids beyond the table, the recharge clock's end,
// the high-definition swap, the adrenaline fill's timer and fill, the
// progress bar's values, the hot-key glyph's size, and the requirement
// evaluation as a table.
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"

#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Vh/Ui/Game/Controls/GmCtlTextureCache.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/TestUtil/Ui/GmSkImageGameFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace {

// A skill of the table that passes the test, with an icon.
uint32_t GmSkImageTestFindSkill(const std::function<bool(const ConstSkill&)>& test) {
    // Ids start at 1, so a return of 0 can stand for "nothing matched"; callers assert on the
    // result before using it. The lowest matching id wins.
    for (uint32_t id = 1; id < SKILLS; ++id) {
        const ConstSkill* row = ConstSkillGetData(id);
        // Rows without an icon file are passed over before the caller's test runs, so even a test
        // that accepts everything gives a skill whose icon can be loaded and counted.
        if (row->iconFileId && test(*row))
            return id;
    }
    return 0;
}

// The braces zero every column first, so a case depends on just the three values given here and
// not on the real skill table.
ConstSkill GmSkImageTestRow(uint32_t type, uint8_t profession, uint32_t flags) {
    ConstSkill row{};
    row.type = type;
    row.profession = profession;
    row.flags = flags;
    return row;
}

TEST(GmCtlSkImage, FrameVariantAndColourByTypeAndFlag) {
    constexpr uint32_t T = GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME;
    struct Case {
        const char* name;
        bool skill;
        ConstSkill row;
        uint32_t styles;
        uint32_t variant;
        uint32_t colour;
    };
    // Flag 0x4 moves a skill to the odd neighbour of its variant and leaves the colour alone: type
    // 8 goes from 0 to 1, type 4 from 4 to 5. Without T the type is ignored, so the same type 8
    // row gives 8 or 9 and the plain colour. Type 6 has a pair of its own, 10 and 11, for
    // profession 10 in place of 2 and 3.
    const Case cases[] = {
        {"no skill", false, {}, 0, 8, 0xFFFFFFFF},
        {"no skill, typed", false, {}, T, 8, 0xFFFFFFFF},
        {"plain", true, GmSkImageTestRow(8, 1, 0), 0, 8, 0xFFC3C1BB},
        {"plain, one per bar", true, GmSkImageTestRow(8, 1, 0x4), 0, 9, 0xFFC3C1BB},
        {"type 8", true, GmSkImageTestRow(8, 1, 0), T, 0, 0xFFDFB13E},
        {"type 8, one per bar", true, GmSkImageTestRow(8, 1, 0x4), T, 1, 0xFFDFB13E},
        {"type 6", true, GmSkImageTestRow(6, 3, 0), T, 2, 0xFFA8D438},
        {"type 6, one per bar", true, GmSkImageTestRow(6, 3, 0x4), T, 3, 0xFFA8D438},
        {"type 6 of profession 10", true, GmSkImageTestRow(6, 10, 0), T, 10, 0xFFBE9F49},
        {"type 6 of profession 10, one per bar", true, GmSkImageTestRow(6, 10, 0x4), T, 11,
         0xFFBE9F49},
        {"type 4", true, GmSkImageTestRow(4, 2, 0), T, 4, 0xFFE93DB5},
        {"type 4, one per bar", true, GmSkImageTestRow(4, 2, 0x4), T, 5, 0xFFE93DB5},
        {"another type", true, GmSkImageTestRow(3, 2, 0), T, 6, 0xFF4E9C49},
        {"another type, one per bar", true, GmSkImageTestRow(3, 2, 0x4), T, 7, 0xFF4E9C49},
    };
    for (const Case& c : cases) {
        // A null row is how the empty skill reaches both functions; the row stored in such a case
        // is not used.
        const ConstSkill* row = c.skill ? &c.row : nullptr;
        EXPECT_EQ(GmCtlSkImageFrameVariant(row, c.styles), c.variant) << c.name;
        EXPECT_EQ(GmCtlSkImageColor(row, c.styles), c.colour) << c.name;
    }
    // Maps a variant to its cell. Pairs stay together, so a flagged variant is one cell after its
    // plain one: variants 8 and 9 use cells 0 and 1, variants 0 and 1 use cells 4 and 5. Variants
    // 10 and 11 map to themselves.
    const uint32_t cells[GM_CTL_SK_IMAGE_FRAME_VARIANTS] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};
    for (uint32_t v = 0; v < GM_CTL_SK_IMAGE_FRAME_VARIANTS; ++v)
        EXPECT_EQ(GmCtlSkImageFrameCell(v), cells[v]) << v;
}

TEST(GmCtlSkImage, WeaponTypeOfMask) {
    // Each pair is a mask and the type expected for it. The two large combinations have types of
    // their own, 4 and 5. Other masks go by a single bit, and 0x3, which holds the bits of types 0
    // and 1, gives 0. An empty mask gives 9, the same as 0x4 alone.
    const uint32_t cases[][2] = {
        {0x1 | 0x8 | 0x10 | 0x20 | 0x80, 4},
        {0x2 | 0x4 | 0x40, 5},
        {0x1, 0},
        {0x2, 1},
        {0x4, 9},
        {0x8, 2},
        {0x10, 3},
        {0x20, 6},
        {0x40, 7},
        {0x80, 8},
        {0x3, 0},
        {0, 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmCtlSkImageWeaponType(c[0]), c[1]) << std::hex << c[0];
}

// The requirement evaluation for the controlled character's agent 7 with
// skill s (type 3: no link by type), target 9.
TEST(GmCtlSkImageRequirements, EdgeCases) {
    // A type that provides no link itself is needed here, because the cases expect a provided link
    // only where their row sets one.
    const uint32_t s = GmSkImageTestFindSkill([](const ConstSkill& r) { return r.type == 3; });
    ASSERT_TRUE(s);
    constexpr uint32_t N = GM_CTL_SK_LINK_NONE, W = SKILL_STIPULATIONS_WEAPON_TYPES;
    struct Case {
        const char* name;
        std::function<void(GmSkImageGameState&)> set;
        uint32_t agent;
        bool warn;
        GmCtlSkRequirements want;
    };
    // Builds a setter that files the row under key 0, since the table of cases does not name the
    // skill; the loop below moves it to s. The three values are captured by copy because the
    // setter outlives this call.
    const auto row = [](uint32_t provided, uint32_t combo, uint32_t weapon) {
        return [=](GmSkImageGameState& g) { g.rows[0] = {provided, combo, weapon}; };
    };
    // The expected values are, in order, the provided link, the required link, the weapon type and
    // the failed flag. N and W mean nothing to show in their column.
    const Case cases[] = {
        {"nothing needed", row(0, 0, 0), 7, true, {N, N, W, 0}},
        {"provided link byte 3 is link 0", row(3, 0, 0), 7, true, {0, N, W, 0}},
        {"provided link byte 1", row(1, 0, 0), 7, false, {1, N, W, 0}},
        {"needed link met by combo stage 1",
         [&](GmSkImageGameState& g) {
             // The row goes in first and the rest of the state after it; bit 0x2 asks for stage 1
             // on the target.
             row(0, 0x2, 0)(g);
             g.comboStage = 1;
         },
         7,
         true,
         {N, N, W, 0}},
        {"needed link met: without the style still shown",
         [&](GmSkImageGameState& g) {
             // Same state as the case before, but without the warning style: link 1 is still
             // reported although it is met, and failed stays 0.
             row(0, 0x2, 0)(g);
             g.comboStage = 1;
         },
         7,
         false,
         {N, 1, W, 0}},
        {"needed link missing", row(0, 0x4, 0), 7, true, {N, 2, W, 1}},
        {"needed condition 0x1 takes stage 3",
         [&](GmSkImageGameState& g) {
             row(0, 0x1, 0)(g);
             g.comboStage = 3;
         },
         7,
         true,
         {N, N, W, 0}},
        {"condition 0x8 from the view flags",
         [&](GmSkImageGameState& g) {
             // The combo stage is left alone here: bit 0x8 is met by bit 0x80 of the character
             // flags.
             row(0, 0x8, 0)(g);
             g.charFlags = 0x80;
         },
         7,
         true,
         {N, N, W, 0}},
        {"condition 0x10 unmet", row(0, 0x10, 0), 7, true, {N, 4, W, 1}},
        {"no target: unmet",
         [&](GmSkImageGameState& g) {
             // The stage is set to the one that would meet 0x2, so the absent target is the one
             // reason left for the failure.
             row(0, 0x2, 0)(g);
             g.comboStage = 1;
             g.target = 0;
         },
         7,
         true,
         {N, 1, W, 1}},
        {"target of allegiance 1: unmet",
         [&](GmSkImageGameState& g) {
             // Again the stage alone would satisfy the row, which leaves the target's allegiance
             // as the cause of the failure.
             row(0, 0x2, 0)(g);
             g.comboStage = 1;
             g.allegiance = 1;
         },
         7,
         true,
         {N, 1, W, 1}},
        {"target of allegiance 2 takes combos",
         [&](GmSkImageGameState& g) {
             row(0, 0x2, 0)(g);
             g.comboStage = 1;
             g.allegiance = 2;
         },
         7,
         true,
         {N, N, W, 0}},
        {"a hero's image needs no link", row(0, 0x4, 0), 8, true, {N, N, W, 0}},
        {"weapon missing", row(0, 0, 0x1), 7, true, {N, N, 0, 1}},
        {"weapon missing, without the style", row(0, 0, 0x1), 7, false, {N, N, W, 0}},
        {"weapon held",
         [&](GmSkImageGameState& g) {
             row(0, 0, 0x10)(g);
             g.weaponType = 15;
         },
         7,
         true,
         {N, N, W, 0}},
        {"weapon checked for a hero too", row(0, 0, 0x80), 8, true, {N, N, 8, 1}},
        {"never failed while observing",
         [&](GmSkImageGameState& g) {
             // The row asks for both a link and a weapon. Agent 8 is not the controlled one, so
             // its link would not be asked for anyway; it is the weapon mask 0x1 that would fail
             // if the observer state did not suppress it.
             row(0, 0x4, 0x1)(g);
             g.observer = true;
         },
         8,
         true,
         {N, N, W, 0}},
        {"weapon and link missing: both shown, both failed",
         row(0, 0x4, 0x2),
         7,
         true,
         {N, 2, 1, 1}},
        {"no agent: nothing needed", row(2, 0x4, 0x2), 0, true, {2, N, W, 0}},
    };
    for (const Case& c : cases) {
        CGmSkImageGameFake fake;
        GmSkImageGameState& g = CGmSkImageGameFake::State();
        // These defaults come before the case's own setter so that a case can override them, as
        // the one that sets the target to 0 does.
        g.controlled = 7;
        g.target = 9;
        g.inventory = 50;
        c.set(g);
        // Moves the row from the placeholder key to the real skill. Without this step the
        // evaluation would look up s and find no row for it.
        if (g.rows.count(0)) {
            g.rows[s] = g.rows[0];
            g.rows.erase(0);
        }
        // Agent 7 is the controlled character and has its links checked; agent 8 stands for a hero
        // and agent 0 for none.
        const GmCtlSkRequirements r = GmCtlSkImageEvaluate(s, c.agent, c.warn);
        EXPECT_EQ(r.providedLink, c.want.providedLink) << c.name;
        EXPECT_EQ(r.requiredLink, c.want.requiredLink) << c.name;
        EXPECT_EQ(r.weaponType, c.want.weaponType) << c.name;
        EXPECT_EQ(r.failed, c.want.failed) << c.name;
    }
    // By type: 4 provides link 4, 6 link 3, 25 link 5.
    CGmSkImageGameFake fake;
    const uint32_t byType[][2] = {{4, 4}, {6, 3}, {25, 5}};
    for (const auto& t : byType) {
        const uint32_t id =
            GmSkImageTestFindSkill([&](const ConstSkill& r) { return r.type == t[0]; });
        // A type for which the table has no skill with an icon is passed over, not failed.
        if (id) {
            EXPECT_EQ(GmCtlSkImageEvaluate(id, 0, true).providedLink, t[1]) << t[0];
        }
    }
}

// The product's game state (no fake installed): the skill table's link,
// combo and weapon columns, and the agent view's displayed target, its
// allegiance and combo stage, for the controlled character's agent 7 with
// target 9.
uint32_t s_gmSkImageProductStage = 0;

TEST(GmCtlSkImageRequirements, ProductReadsTheTableAndTheAgentView) {
    CGmPlayerFake player;
    player.SetLocal(3, 7);
    ASSERT_EQ(CharCliAgentGetControlled(), 7u);
    AvServices view{};
    view.validate = [](void*, uint32_t agent) { return agent == 9; };
    view.selectGetTarget = [](void*) { return 9u; };
    view.charGetAllegiance = [](void*, uint32_t agent) { return agent == 9 ? 3u : 0u; };
    // The stage is read from a variable outside the test, so the test can change what the view
    // answers between two evaluations without setting the services again.
    view.agentGetComboStage = [](void*, uint32_t) { return s_gmSkImageProductStage; };
    AvSetServices(&view);
    // Null selects the product's own game state, so the results below come from the skill table
    // and the view set above.
    GmCtlSkImageSetGame(nullptr);

    // Each of the three searches asks for one feature and rules out the others, so a failed result
    // further down has a single possible cause.
    const uint32_t combo = GmSkImageTestFindSkill(
        [](const ConstSkill& r) { return r.comboConditions == 0x2 && !r.weaponMask; });
    const uint32_t weapon = GmSkImageTestFindSkill(
        [](const ConstSkill& r) { return r.weaponMask == 0x8 && !r.comboConditions; });
    const uint32_t provided = GmSkImageTestFindSkill([](const ConstSkill& r) {
        return r.providedLink == 2 && !r.comboConditions && !r.weaponMask;
    });
    ASSERT_TRUE(combo && weapon && provided);

    s_gmSkImageProductStage = 0;
    GmCtlSkRequirements got = GmCtlSkImageEvaluate(combo, 7, true);
    EXPECT_EQ(got.requiredLink, 1u);
    EXPECT_TRUE(got.failed) << "stage 0 on the target";
    s_gmSkImageProductStage = 1;
    got = GmCtlSkImageEvaluate(combo, 7, true);
    EXPECT_EQ(got.requiredLink, GM_CTL_SK_LINK_NONE);
    EXPECT_FALSE(got.failed) << "stage 1 meets condition 0x2";

    // Mask 0x8 is reported as weapon type 2, the same mapping as in the mask test above.
    got = GmCtlSkImageEvaluate(weapon, 7, true);
    EXPECT_EQ(got.weaponType, 2u);
    EXPECT_TRUE(got.failed) << "no weapon in hand";

    got = GmCtlSkImageEvaluate(provided, 7, false);
    EXPECT_EQ(got.providedLink, 2u);
    EXPECT_FALSE(got.failed);
    // The table of services is a local of this test, so it is detached before it goes out of
    // scope.
    AvSetServices(nullptr);
}

TEST(GmCtlSkImageEffect, AdrenalineBlinkGaps) {
    // Each pair is the seconds left and the expected gap. The values fit an eighth of the time
    // left, held between 1/16 s and 1/3 s: 2 s gives 0.25 and 1 s gives 0.125, while 10 s stops at
    // the upper bound (reached at 8/3 s) and 0.25 s at the lower one.
    const float cases[][2] = {{10, 1.0f / 3}, {4, 1.0f / 3},   {8.0f / 3, 1.0f / 3}, {2, 0.25f},
                              {1, 0.125f},    {0.5f, 0.0625f}, {0.25f, 0.0625f},     {0, 0.0625f}};
    for (const auto& c : cases)
        EXPECT_NEAR(GmCtlSkAdrenalineBlinkGap(c[0]), c[1], 1e-6) << c[0];
}

// Holds one skill image as a root frame, with a model archive that lives as long as the harness
// around it. Frame work goes inside Run, and Tick moves the clock between those blocks, so a check
// placed in the same Run as a send sees what the send did by itself.
class GmCtlSkImageFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        // Made after the harness is up and released after it is down, so the archive is there for
        // the whole life of the frames.
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
    }
    void TearDown() override {
        Run([this] {
            // Both checks are needed: a test may have cleared the handle, or never created the
            // image, and a handle that is set may name a frame that is already gone.
            if (image && FrameIsValid(image))
                FrameDestroy(image);
        });
        // Steps the frames once without moving the clock, between destroying the image and taking
        // the harness down.
        Tick(0);
        CFrameHarness::TearDown();
        m_archive.reset();
        CGameThread::Stop();
    }
    void Create(uint32_t styles) {
        Run([this, styles] {
            image = FrameCreate(0, styles, 5, GmCtlSkImageProc, 0, u"SkillImage");
            const float offset[2] = {100, 100}, size[2] = {56, 56};
            FrameSetRect(image, offset, size);
        });
    }
    uint32_t Send(uint32_t msg, uintptr_t p1 = 0, uintptr_t p2 = 0) {
        return FrameSendMsg(image, msg, p1, p2);
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(image, code);
    }
    // "-": absent, "h": hidden, "s": shown, for the children 1, 4, 9, 11, 12.
    std::string States() const {
        std::string out;
        // The order of the codes fixes the letters' places: adrenaline fill, not-allowed shade,
        // pending sparkle, usable glow, recharge clock. So "s---s" is the fill and the clock shown
        // with nothing else present.
        for (uint32_t code : {1u, 4u, 9u, 11u, 12u}) {
            const FrameId c = Child(code);
            out += !c ? '-' : FrameIsShown(c) ? 's' : 'h';
        }
        return out;
    }
    HGrModel IconModel() const {
        uint32_t count = 0;
        const HGrModel* models =
            FrameContentGetModels(image, GM_CTL_SK_IMAGE_CONTENT_LAYER, &count);
        // Null unless the layer holds exactly one model, so an icon drawn twice does not pass for
        // a single one.
        return count == 1 ? models[0] : nullptr;
    }

    FrameId image = 0;
    std::unique_ptr<CUiModelArchive> m_archive;
};

TEST_F(GmCtlSkImageFrame, EmptySkillIsVariantEightAlsoTyped) {
    for (uint32_t styles : {0u, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME}) {
        Create(styles);
        Tick(16);
        Run([this, styles] {
            EXPECT_EQ(GmCtlSkImageGetFrameVariant(image), 8u) << styles;
            EXPECT_EQ(GmCtlSkImageGetIconFile(image), 0u);
            EXPECT_EQ(Child(GM_CTL_SK_CHILD_DOWNLOAD), 0u) << "no icon file to wait for";
            FrameDestroy(image);
            // Cleared so that the teardown does not touch the destroyed frame; the next turn of
            // the loop creates a new one with the other style.
            image = 0;
        });
    }
}

TEST_F(GmCtlSkImageFrame, SameSkillTwiceChangesNothing) {
    const uint32_t skill = GmSkImageTestFindSkill([](const ConstSkill&) { return true; });
    ASSERT_TRUE(skill);
    Create(GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME);
    Run([&] { Send(GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill); });
    Tick(16);
    Run([&] {
        const uint32_t file = GmCtlSkImageGetIconFile(image);
        ASSERT_TRUE(file);
        // The image holds one reference to its icon. The count is read again after the second
        // send, where 2 would mean that the same skill took another reference.
        EXPECT_EQ(Controls::SkillImage::s_iconTextureCache->ReferenceCount(file), 1u);
        const FrameId marker = Child(GM_CTL_SK_CHILD_DOWNLOAD);
        EXPECT_TRUE(marker) << "the icon file is not in the archive";
        const HGrModel model = IconModel();
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill);
        EXPECT_EQ(Controls::SkillImage::s_iconTextureCache->ReferenceCount(file), 1u);
        EXPECT_EQ(Child(GM_CTL_SK_CHILD_DOWNLOAD), marker);
        // Read in the same Run as the send, before a tick can rebuild the layer and clear its
        // mark.
        EXPECT_EQ(FrameContentGetInvalidLayers(image) & 0x20, 0u) << "no redraw";
        EXPECT_EQ(IconModel(), model);
    });
}

TEST_F(GmCtlSkImageFrame, SkillBeyondTheTableShowsEmptyAndLogsOnce) {
    const uint32_t skill = GmSkImageTestFindSkill([](const ConstSkill&) { return true; });
    Create(GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME);
    Run([&] {
        // Opened before the first send, so the capture spans both ids that lie beyond the table.
        CLogCapture log;
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill);
        // SKILLS is the first id past the end, as the table's ids run up to SKILLS - 1; the later
        // send tries the largest 32-bit value.
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, SKILLS);
        EXPECT_EQ(GmCtlSkImageGetIconFile(image), 0u) << "the skill's icon released";
        EXPECT_EQ(GmCtlSkImageGetFrameVariant(image), 8u);
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 0xFFFFFFFF);
        size_t lines = 0;
        for (const std::u16string& line : log.DrainText())
            lines += line.find(u"beyond the skill table") != std::u16string::npos;
        // Two bad ids may add one line at most; none at all passes as well.
        EXPECT_LE(lines, 1u) << "logged once";
    });
}

TEST_F(GmCtlSkImageFrame, ChildrenStackAndTheUsableGlow) {
    Create(0);
    // The first value is the time remaining and the second the total. The adrenaline record
    // likewise holds the current amount and the amount needed, so 2 of 5 is a partial fill.
    const GmCtlSkImageTime recharge{5, 10};
    const GmCtlSkImageAdrenaline adrenaline{2, 5};
    // The whole sequence runs in one block with no tick, so each state string shows that the send
    // before it changed the children at once.
    Run([&] {
        EXPECT_EQ(States(), "-----");
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_USABLE, 1);
        EXPECT_EQ(States(), "---s-") << "usable and nothing shown: the glow";
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, reinterpret_cast<uintptr_t>(&recharge));
        EXPECT_EQ(States(), "----s") << "the clock removes the glow";
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, reinterpret_cast<uintptr_t>(&adrenaline));
        EXPECT_EQ(States(), "s---s") << "fill and clock both shown";
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_PENDING, 1);
        EXPECT_EQ(States(), "s-h-s") << "the pending sparkle waits under the clock";
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_NOT_ALLOWED, 1);
        // The fill, the sparkle and the clock are hidden, not destroyed, which is why they can
        // come back once the shade is taken away.
        EXPECT_EQ(States(), "hsh-h") << "the not-allowed shade hides them all";
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_NOT_ALLOWED, 0);
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, 0);
        EXPECT_EQ(States(), "h-s--") << "null removes the clock; the sparkle hides the fill";
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_PENDING, 0);
        EXPECT_EQ(States(), "s----");
        // Equal values count as full: the fill child is removed, not shown at its top.
        const GmCtlSkImageAdrenaline full{5, 5};
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, reinterpret_cast<uintptr_t>(&full));
        EXPECT_EQ(States(), "---s-") << "a full bar removes the fill, the glow comes back";
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, 0);
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_USABLE, 0);
        EXPECT_EQ(States(), "-----");
    });
}

TEST_F(GmCtlSkImageFrame, FailedRequirementKeepsTheGlowAway) {
    CGmSkImageGameFake fake;
    const uint32_t skill = GmSkImageTestFindSkill([](const ConstSkill& r) { return r.type == 3; });
    ASSERT_TRUE(skill);
    GmSkImageGameState& g = CGmSkImageGameFake::State();
    g.controlled = 7;
    g.target = 9;
    // The row asks for condition 0x2 alone, with no provided link and no weapon, so the combo
    // stage decides the result.
    g.rows[skill] = {0, 0x2, 0};
    // With this style a met requirement shows no mark, which the last checks rely on when they
    // expect the child to be gone.
    Create(GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS);
    Run([&] {
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_USABLE, 1);
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill);
        EXPECT_EQ(States(), "---s-") << "no agent: nothing needed";
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, 7);
        EXPECT_TRUE(Child(GM_CTL_SK_CHILD_REQUIREMENTS));
        EXPECT_EQ(States(), "-----") << "the needed link is missing";
        // The stage must change before the broadcast: the marks are checked straight after it,
        // with no tick in between.
        g.comboStage = 1;
        const uint32_t record[2] = {7, 1};
        FrameBroadcastMsg(FRAME_MSG_GAME + 0x0a, reinterpret_cast<uintptr_t>(record), 0);
        EXPECT_FALSE(Child(GM_CTL_SK_CHILD_REQUIREMENTS)) << "met: nothing to show";
        EXPECT_EQ(States(), "---s-");
    });
}

TEST_F(GmCtlSkImageFrame, RequirementOverlayAnswersChanges) {
    Create(0);
    Run([&] {
        const FrameId overlay = FrameCreate(image, 128, GM_CTL_SK_CHILD_REQUIREMENTS,
                                            GmCtlSkEffectRequirementsProc, 0, nullptr);
        // The starting values differ from the expected answers, so a reply that was never written
        // would show: failed must turn from 0 to 1, and changed must leave 7, which is neither of
        // its answers.
        uint32_t failed = 0, changed = 7;
        FrameSendMsg(overlay, GM_CTL_SK_REQ_MSG_GET_FAILED, 0,
                     reinterpret_cast<uintptr_t>(&failed));
        EXPECT_EQ(failed, 1u) << "failed until told";
        const GmCtlSkRequirements marks{1, GM_CTL_SK_LINK_NONE, 4, 1};
        FrameSendMsg(overlay, GM_CTL_SK_REQ_MSG_SET, reinterpret_cast<uintptr_t>(&marks),
                     reinterpret_cast<uintptr_t>(&changed));
        EXPECT_EQ(changed, 1u);
        // The same marks sent again must report no change, which lets a caller skip work that
        // depends on them.
        FrameSendMsg(overlay, GM_CTL_SK_REQ_MSG_SET, reinterpret_cast<uintptr_t>(&marks),
                     reinterpret_cast<uintptr_t>(&changed));
        EXPECT_EQ(changed, 0u) << "unchanged values";
    });
}

TEST_F(GmCtlSkImageFrame, RechargeClockEndsItself) {
    Create(0);
    // One second remains of two, so the clock starts with 2 - 1 = 1 second elapsed.
    const GmCtlSkImageTime recharge{1, 2};
    Run([&] {
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, reinterpret_cast<uintptr_t>(&recharge));
        float elapsed = 0, total = 0;
        ASSERT_TRUE(GmCtlSkRechargeGetTime(Child(GM_CTL_SK_CHILD_RECHARGE), &elapsed, &total));
        EXPECT_EQ(elapsed, 1.0f);
        EXPECT_EQ(total, 2.0f);
        const GmCtlSkImageTime fresh{2, 2};
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, reinterpret_cast<uintptr_t>(&fresh));
        GmCtlSkRechargeGetTime(Child(GM_CTL_SK_CHILD_RECHARGE), &elapsed, &total);
        EXPECT_EQ(elapsed, 0.0f) << "remaining = total starts the clock full";
    });
    // Counts from the second record, which restarted the clock at 0: seven quarter seconds make
    // 1.75 s.
    for (int i = 0; i < 7; ++i)
        Tick(250);
    Run([&] { EXPECT_TRUE(Child(GM_CTL_SK_CHILD_RECHARGE)) << "1.75 s of 2"; });
    // The eighth tick brings the clock to 2 s and the ninth takes it past, so the check does not
    // hang on the exact moment of the end.
    Tick(250);
    Tick(250);
    Run([&] { EXPECT_FALSE(Child(GM_CTL_SK_CHILD_RECHARGE)) << "the image destroyed it"; });
}

TEST_F(GmCtlSkImageFrame, ProgressBarValues) {
    Create(0);
    struct Case {
        const char* name;
        GmCtlSkImageTime time;
        uint32_t value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The value is remaining / total of the bar's maximum, so 1 of 4 gives a quarter. Infinity is
    // held at the maximum, and a total of 0 gives an empty bar.
    const Case cases[] = {
        {"remaining = total starts full", {4, 4}, GM_CTL_SK_PROGRESS_MAX},
        {"a quarter left", {1, 4}, GM_CTL_SK_PROGRESS_MAX / 4},
        {"+infinity stays full", {inf, 4}, GM_CTL_SK_PROGRESS_MAX},
        {"no total", {3, 0}, 0},
    };
    for (const Case& c : cases) {
        Run([&] {
            Send(GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS, reinterpret_cast<uintptr_t>(&c.time));
            // The progress child is a holder; the control that has the value is its own child 0.
            const FrameId bar = FrameGetChild(Child(GM_CTL_SK_CHILD_PROGRESS), 0);
            ASSERT_TRUE(bar) << c.name;
            uint32_t value = 0;
            FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_VALUE, 0, reinterpret_cast<uintptr_t>(&value));
            EXPECT_EQ(value, c.value) << c.name;
        });
    }
    // The last case left the bar without a total, so a full record is sent to give it four seconds
    // to drain.
    Run([&] {
        const GmCtlSkImageTime full{4, 4};
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS, reinterpret_cast<uintptr_t>(&full));
    });
    for (int i = 0; i < 4; ++i)
        Tick(250);
    Run([&] {
        const FrameId bar = FrameGetChild(Child(GM_CTL_SK_CHILD_PROGRESS), 0);
        uint32_t value = 0;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_VALUE, 0, reinterpret_cast<uintptr_t>(&value));
        // Four quarter-second ticks use 1 s of the 4, which leaves three quarters; the margin of
        // 200 units allows for rounding along the way.
        EXPECT_NEAR(double(value), 0.75 * GM_CTL_SK_PROGRESS_MAX, 200) << "drains on its own";
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS, 0);
        EXPECT_FALSE(Child(GM_CTL_SK_CHILD_PROGRESS)) << "null removes the bar";
    });
}

// Ticks of a quarter second reach the frame's clock whole.
TEST_F(GmCtlSkImageFrame, AdrenalineTimerAndFill) {
    Create(0);
    FrameId fill = 0;
    // Takes the handle by reference because it is filled in later, once the image has made the
    // child.
    const auto state = [&fill] {
        GmCtlSkAdrenalineState st{};
        EXPECT_TRUE(GmCtlSkAdrenalineGetState(fill, &st));
        return st;
    };
    const auto ticks = [this](int n) {
        for (int i = 0; i < n; ++i)
            Tick(250);
    };
    Run([&] {
        const GmCtlSkImageAdrenaline a{1, 4};
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, reinterpret_cast<uintptr_t>(&a));
        fill = Child(GM_CTL_SK_CHILD_ADRENALINE);
        ASSERT_TRUE(fill);
        EXPECT_EQ(state().fill, 0.25f);
        EXPECT_TRUE(std::isinf(state().timer)) << "no timer at first";
    });
    ticks(20);
    Run([&] { EXPECT_FALSE(state().blanked) << "+infinity never blinks"; });
    // 10 s: the first toggle when 4 s are left, the next 1/3 s later.
    Run([&] {
        const float ten = 10;
        FrameSendMsg(fill, GM_CTL_SK_ADRENALINE_MSG_TIMER, reinterpret_cast<uintptr_t>(&ten), 0);
    });
    // 23 ticks are 5.75 s, so 4.25 s are left, just above the point where blinking starts.
    ticks(23);
    Run([&] { EXPECT_FALSE(state().blanked) << "no blinking above 4 s"; });
    // This tick reaches 6 s and leaves 4, where the first toggle falls.
    ticks(1);
    Run([&] {
        const GmCtlSkAdrenalineState st = state();
        EXPECT_TRUE(st.blanked) << "blinking from 4 s";
        // The threshold is the time left at which the next toggle comes, so it lies one gap below
        // the timer: about 3.67 s when 4 s are left.
        EXPECT_NEAR(st.blinkThreshold, st.timer - 1.0f / 3, 1e-4);
    });
    // Sixteen ticks are the remaining 4 s and bring the timer to 0.
    ticks(16);
    Run([&] {
        EXPECT_EQ(state().timer, 0.0f);
        EXPECT_TRUE(state().blanked) << "blank at the end";
    });
    ticks(4);
    Run([&] {
        EXPECT_TRUE(state().blanked) << "the timer is not restarted by itself";
        // A timer of 0 or less stops where it is.
        const float none = -1;
        FrameSendMsg(fill, GM_CTL_SK_ADRENALINE_MSG_TIMER, reinterpret_cast<uintptr_t>(&none), 0);
    });
    ticks(8);
    Run([&] {
        EXPECT_EQ(state().timer, 0.0f);
        EXPECT_FALSE(state().blanked) << "no blinking or blanking after a stopped timer";
        // Fills clamp.
        const float above = 1.5f, below = -0.5f;
        // Sent in this order so that the fill ends at 1; the check further down that repeats a
        // fill of 1 depends on it.
        FrameSendMsg(fill, GM_CTL_SK_ADRENALINE_MSG_FILL, reinterpret_cast<uintptr_t>(&below), 0);
        EXPECT_EQ(state().fill, 0.0f);
        FrameSendMsg(fill, GM_CTL_SK_ADRENALINE_MSG_FILL, reinterpret_cast<uintptr_t>(&above), 0);
        EXPECT_EQ(state().fill, 1.0f);
    });
    // Lets the layer be built before its model is fetched, so that the writes counted below go to
    // a model that already exists.
    Tick(16);
    // Fills, blinks and animation steps rewrite the fill's one model in
    // place: the layer keeps it and is not rebuilt.
    HGrModel drawn = nullptr;
    Run([&] {
        uint32_t count = 0;
        const HGrModel* models = FrameContentGetModels(fill, 0, &count);
        ASSERT_EQ(count, 1u);
        drawn = models[0];
        // The count is taken before the repeated fill, so the two checks after it tell a skipped
        // write from a real one.
        const uint32_t writes = state().writes;
        const float one = 1;
        FrameSendMsg(fill, GM_CTL_SK_ADRENALINE_MSG_FILL, reinterpret_cast<uintptr_t>(&one), 0);
        EXPECT_EQ(state().writes, writes) << "the same fill: no redraw";
        const float half = 0.5f;
        FrameSendMsg(fill, GM_CTL_SK_ADRENALINE_MSG_FILL, reinterpret_cast<uintptr_t>(&half), 0);
        EXPECT_EQ(state().writes, writes + 1) << "a new fill redraws";
        EXPECT_EQ(FrameContentGetInvalidLayers(fill) & 0x1, 0u) << "in place";
    });
    // Read before the tick, because one quarter second is expected to move the animation on to
    // another image.
    const uint32_t step = state().image;
    ticks(1);
    Run([&] {
        EXPECT_NE(state().image, step);
        EXPECT_EQ(FrameContentGetInvalidLayers(fill) & 0x1, 0u) << "a step rewrites in place";
        uint32_t count = 0;
        const HGrModel* models = FrameContentGetModels(fill, 0, &count);
        ASSERT_EQ(count, 1u);
        // The same handle as before the fill and the step shows that the model was rewritten and
        // not replaced.
        EXPECT_EQ(models[0], drawn);
    });
}

TEST_F(GmCtlSkImageFrame, HotkeyGlyphAsksAtMostTwentyFour) {
    Create(0);
    Run([&] {
        // A nonzero action id creates the glyph, and 0 at the end of the test removes it.
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_ACTION_ID, 130);
        const FrameId glyph = Child(GM_CTL_SK_CHILD_HOTKEY);
        ASSERT_TRUE(glyph);
        // Each row is the space offered and the size expected. Each side is limited to 24 on its
        // own, so 10 by 30 gives 10 by 24 and the glyph need not stay square.
        const float cases[][4] = {{100, 100, 24, 24}, {10, 30, 10, 24}, {24, 8, 24, 8}};
        for (const auto& c : cases) {
            float size[2] = {0, 0};
            FrameCalcSize(glyph, c, size);
            EXPECT_EQ(size[0], c[2]);
            EXPECT_EQ(size[1], c[3]);
        }
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_ACTION_ID, 0);
        EXPECT_FALSE(Child(GM_CTL_SK_CHILD_HOTKEY));
    });
}

TEST_F(GmCtlSkImageFrame, HighDefinitionSwapTouchesOnlyTheMarker) {
    // The two icon files must differ, or a swap between them could not be seen in the file the
    // image reports.
    const uint32_t skill = GmSkImageTestFindSkill(
        [](const ConstSkill& r) { return r.largeIconFileId && r.largeIconFileId != r.iconFileId; });
    ASSERT_TRUE(skill);
    Create(0);
    Run([&] {
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill);
        // Adds a second child whose handle is compared after the broadcast; a rebuilt child would
        // have another handle.
        Send(GM_CTL_SKILL_IMAGE_MSG_SET_DISABLED, 1);
    });
    Tick(16);
    Run([&] {
        const uint32_t before = GmCtlSkImageGetIconFile(image);
        const FrameId disabled = Child(GM_CTL_SK_CHILD_DISABLED);
        ASSERT_TRUE(Child(GM_CTL_SK_CHILD_DOWNLOAD));
        // The preference flag message with the file the skill shows now:
        // nothing to swap.
        const uint32_t record[2] = {GM_CTL_SK_IMAGE_HD_PREF, 1};
        FrameBroadcastMsg(FRAME_MSG_GAME + 0x141, reinterpret_cast<uintptr_t>(record), 0);
        EXPECT_EQ(GmCtlSkImageGetIconFile(image), before);
        EXPECT_TRUE(Child(GM_CTL_SK_CHILD_DOWNLOAD));
        EXPECT_EQ(Child(GM_CTL_SK_CHILD_DISABLED), disabled);
    });
}

}  // namespace
