// The agent name label, the agent status dots and the upkeep tooltip over
// the agent view fake, in the frame harness: the professions wording, a
// frozen label that ignores level changes until unfrozen, a gadget's name
// with no professions; the dots of a non-character (nothing, 0 wide) and
// another agent's combo change; the upkeep tooltip's second line for a
// non-character.
#include "Vh/Ui/Game/GmAgentLabel.h"
#include "Vh/Ui/Game/GmAgentStatusDot.h"
#include "Vh/Ui/Game/GmUpkeepInfo.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Ui/GmAgentInfoFake.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr uint32_t kAlHero = 41;
constexpr uint32_t kAlGadget = 42;
constexpr uint32_t kAlOther = 43;

class GmAgentLabelTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        Run([&] {
            m_info = std::make_unique<CGmAgentInfoFake>();
            CGmAgentInfoFake::Agent hero;
            hero.primary = 2;
            hero.level = 7;
            hero.flags = 0x80 | 0x800;
            hero.combo = 2;
            m_info->agents[kAlHero] = hero;
            CGmAgentInfoFake::Agent gadget;
            gadget.type = GM_AGENT_KIND_GADGET;
            gadget.gadgetName = std::u16string(TextEncodeId(9001));
            m_info->agents[kAlGadget] = gadget;
            m_info->agents[kAlOther] = CGmAgentInfoFake::Agent{};
        });
    }
    void TearDown() override {
        Run([&] {
            for (FrameId frame : m_frames)
                if (FrameIsValid(frame))
                    FrameDestroy(frame);
            m_info.reset();
        });
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    FrameId Create(FrameProcFn proc, uint32_t styles, uintptr_t param = 0) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(FrameRootId(), styles, 100 + uint32_t(m_frames.size()), proc, param,
                             nullptr);
            const float offset[2] = {10, 10}, size[2] = {300, 40};
            FrameSetRect(id, offset, size);
        });
        m_frames.push_back(id);
        return id;
    }
    std::string Text(FrameId label, uint32_t child) {
        std::string text;
        Run([&] {
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(FrameGetChild(label, child), &coded);
            coded.Add(0);
            text = CodedToText(coded.Ptr());
        });
        return text;
    }
    static std::string Coded(const char16_t* coded) {
        return CodedToText(coded);
    }

    std::unique_ptr<CGmAgentInfoFake> m_info;
    std::vector<FrameId> m_frames;
};

TEST(GmAgentLabelWording, ProfessionsAndLevel) {
    struct Case {
        uint32_t primary, secondary, level, text;
        bool hasLevel;
    };
    const Case cases[] = {
        {2, 3, 20, AGENT_LABEL_TEXT_BOTH, true},
        {2, 3, AGENT_LABEL_NO_LEVEL, AGENT_LABEL_TEXT_BOTH, false},
        {2, 0, 20, AGENT_LABEL_TEXT_PRIMARY, true},
        {2, 0, AGENT_LABEL_NO_LEVEL, AGENT_LABEL_TEXT_PRIMARY, false},
        {0, 0, 20, AGENT_LABEL_TEXT_LEVEL_ONLY, true},
        {0, 0, AGENT_LABEL_NO_LEVEL, AGENT_LABEL_TEXT_EMPTY, false},
    };
    for (const Case& c : cases) {
        const std::string text =
            CodedToText(GmAgentLabelProfessions(c.primary, c.secondary, c.level));
        EXPECT_EQ(text.rfind(std::to_string(c.text), 0), 0u) << text;
        EXPECT_EQ(text.find("1=20") != std::string::npos, c.hasLevel) << text;
        EXPECT_EQ(text.find("11=") != std::string::npos, c.secondary != 0) << text;
    }
}

// A frozen label ignores the level message until unfrozen, then shows the
// current level; without a secondary profession and with the no-level
// style the wording is text 825 with the profession alone.
TEST_F(GmAgentLabelTest, FrozenLabelCatchesUpWhenUnfrozen) {
    const FrameId label = Create(GmAgentLabelProc, 0);
    Run([&] { FrameSendMsg(label, AGENT_LABEL_MSG_SET_AGENT, kAlHero, 0); });
    const std::string at7 = Coded(GmAgentLabelProfessions(2, 0, 7));
    EXPECT_EQ(Text(label, AGENT_LABEL_CHILD_PROFESSIONS), at7);
    Run([&] {
        FrameSendMsg(label, AGENT_LABEL_MSG_SET_LIVE, 0, 0);
        m_info->agents[kAlHero].level = 8;
        FrameBroadcastWords(0x14, {kAlHero, 8});
    });
    EXPECT_EQ(Text(label, AGENT_LABEL_CHILD_PROFESSIONS), at7) << "frozen";
    Run([&] { FrameSendMsg(label, AGENT_LABEL_MSG_SET_LIVE, 1, 0); });
    EXPECT_EQ(Text(label, AGENT_LABEL_CHILD_PROFESSIONS), Coded(GmAgentLabelProfessions(2, 0, 8)));
    // Unfrozen, the label follows the level at once.
    Run([&] {
        m_info->agents[kAlHero].level = 9;
        FrameBroadcastWords(0x14, {kAlHero, 9});
    });
    EXPECT_EQ(Text(label, AGENT_LABEL_CHILD_PROFESSIONS), Coded(GmAgentLabelProfessions(2, 0, 9)));

    const FrameId plain = Create(GmAgentLabelProc, AGENT_LABEL_STYLE_NO_LEVEL);
    Run([&] { FrameSendMsg(plain, AGENT_LABEL_MSG_SET_AGENT, kAlHero, 0); });
    const std::string wording = Text(plain, AGENT_LABEL_CHILD_PROFESSIONS);
    EXPECT_EQ(wording.rfind("825(10=", 0), 0u) << wording;
    EXPECT_EQ(wording.find("1="), std::string::npos) << wording;
}

// A gadget shows its own name and an empty professions text; the level-only
// style shows text 4 with the level.
TEST_F(GmAgentLabelTest, GadgetNameAndLevelOnly) {
    const FrameId label = Create(GmAgentLabelProc, 0);
    Run([&] { FrameSendMsg(label, AGENT_LABEL_MSG_SET_AGENT, kAlGadget, 0); });
    EXPECT_EQ(Text(label, AGENT_LABEL_CHILD_NAME), Coded(TextEncodeId(9001)));
    EXPECT_EQ(Text(label, AGENT_LABEL_CHILD_PROFESSIONS), Coded(TextEncodeId(1)));

    const FrameId level = Create(GmAgentLabelProc, AGENT_LABEL_STYLE_LEVEL_ONLY);
    Run([&] { FrameSendMsg(level, AGENT_LABEL_MSG_SET_AGENT, kAlHero, 0); });
    EXPECT_EQ(Text(level, AGENT_LABEL_CHILD_PROFESSIONS), "4(1=7)");
    // Reset to no agent: both texts empty again.
    Run([&] { FrameSendMsg(label, AGENT_LABEL_MSG_SET_AGENT, 0, 0); });
    EXPECT_EQ(Text(label, AGENT_LABEL_CHILD_NAME), Coded(TextEncodeId(1)));
}

// The dots of a character by its flags and combo; a non-character shows
// nothing and measures 0 wide; another agent's combo hides this row's.
TEST_F(GmAgentLabelTest, StatusDots) {
    const FrameId row = Create(GmAgentStatusDotProc, 0, kAlHero);
    const auto shown = [&](FrameId frame) {
        std::string bits;
        Run([&] {
            for (uint32_t code = 0; code < STATUS_DOT_CHILDREN; ++code)
                bits += FrameIsShown(FrameGetChild(frame, code)) ? '1' : '0';
        });
        return bits;
    };
    const auto width = [&](FrameId frame) {
        float size[2] = {};
        Run([&] {
            const float available[2] = {300, 12};
            FrameCalcSize(frame, available, size);
        });
        return size[0];
    };
    EXPECT_EQ(shown(row), "11010");
    EXPECT_FLOAT_EQ(width(row), 3 * 12.0f) << "icons as high as the row, at most 16";
    Run([&] { FrameBroadcastWords(STATUS_DOT_UI_FLAGS, {kAlHero, 0x8000, 0x8880}); });
    EXPECT_EQ(shown(row), "10001");
    Run([&] { FrameBroadcastWords(STATUS_DOT_UI_FLAGS, {kAlHero, 0x2, 0x1}); });
    EXPECT_EQ(shown(row), "10001") << "a change outside the dots' flags";
    Run([&] { FrameBroadcastWords(STATUS_DOT_UI_COMBO, {kAlOther, 3}); });
    EXPECT_EQ(shown(row), "00001") << "another agent's combo hides this row's";
    Run([&] { FrameBroadcastWords(STATUS_DOT_UI_COMBO, {kAlHero, 9}); });
    EXPECT_EQ(shown(row), "00001") << "a stage without an icon shows none";

    const FrameId gadget = Create(GmAgentStatusDotProc, 0, kAlGadget);
    EXPECT_EQ(shown(gadget), "00000");
    EXPECT_FLOAT_EQ(width(gadget), 0.0f);
}

// The upkeep tooltip: the skill name, who keeps the effect up (text 704 for
// a non-character) and the fixed line.
TEST_F(GmAgentLabelTest, UpkeepNamesTheMaintainer) {
    const auto lines = [&](uint32_t agent) {
        const GmUpkeepInfoCreate create{0, 0, agent};
        const FrameId tip = Create(GmUpkeepInfoProc, 0, reinterpret_cast<uintptr_t>(&create));
        std::string text;
        Run([&] {
            for (uint32_t code = 1; code < 3; ++code) {
                std::u16string coded;
                FrameSendMsg(FrameGetChild(tip, code), CTLTEXT_MSG_GET_CODED, 0,
                             reinterpret_cast<uintptr_t>(&coded));
                text += CodedToText(coded.c_str()) + ";";
            }
        });
        return text;
    };
    EXPECT_EQ(lines(kAlGadget), "704;1114;");
    EXPECT_NE(lines(kAlHero).rfind("704;", 0), 0u) << "a character is named";
}

}  // namespace
