// The card carousel on the frame harness: a carousel of five visible
// positions filling the window under a recording parent. Layout along the
// path for 3, 5 and 12 cards, the fade-in order, hover growth, edge
// scrolling, keys, picks by click (enabled and disabled cards), the quiet
// selection message, labels and the shared glow's lifetime.
#include "Vh/Ui/Pregame/UiCardSelect.h"

#include "Base/Os/Input.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCardSelCode = 3;
constexpr uint32_t kCardSelLabel = 900;
std::vector<std::string>* s_cardSelNotes = nullptr;

class UiCardSelectTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_cardSelNotes = &m_notes;
        CFrameLog::Spec& parent = CFrameLog::Of(CFrameLog::ClassA());
        parent.quiet = true;
        parent.reaction = [](const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, bool*) -> uint32_t {
            if (hdr->msgId != FRAME_MSG_NOTIFY)
                return 0;
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode != kCardSelCode)
                return 0;
            std::string note;
            if (notify->notifyId == CARDSELECT_NOTIFY_HOVER) {
                const auto* hover = reinterpret_cast<const CardSelectHover*>(notify->notifyData);
                note = "hover " + std::to_string(hover->index) + (hover->byMouse ? " mouse" : "");
            } else if (notify->notifyId == CARDSELECT_NOTIFY_SELECT) {
                const auto* pick = reinterpret_cast<const CardSelectPick*>(notify->notifyData);
                note =
                    "select " + std::to_string(pick->index) + (pick->activate ? " activate" : "");
            } else if (notify->notifyId == CARDSELECT_NOTIFY_DISABLED_CLICK) {
                note = "disabled " + std::to_string(notify->notifyData);
            }
            if (!note.empty() && s_cardSelNotes)
                s_cardSelNotes->push_back(note);
            return 0;
        };
        Run([this] {
            m_parent = FrameCreate(FrameRootId(), FRAME_STYLE_FILL_PARENT, 1, CFrameLog::ClassA(),
                                   0, u"Owner");
            m_material = GrMaterialCreateSolidPlain(0xff808080);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_parent);
            if (m_material)
                HandleClose(HandleFrom(m_material));
        });
        s_cardSelNotes = nullptr;
        CFrameHarness::TearDown();
    }

    // A carousel of `cards` cards (those in `disabled` disabled), laid out.
    void Make(uint32_t cards, std::vector<uint32_t> disabled = {}, uint32_t visible = 5) {
        m_params = CardSelectParams{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, visible};
        Run([&] {
            m_carousel =
                FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, kCardSelCode, UiCardSelectProc,
                            reinterpret_cast<uintptr_t>(&m_params), u"Cards");
            for (uint32_t i = 0; i < cards; ++i) {
                bool off = false;
                for (uint32_t d : disabled)
                    off |= d == i;
                const CardSelectAddCard add{off ? 0u : 1u, m_material, {0, 0, 1, 1}};
                FrameSendMsg(m_carousel, CARDSELECT_MSG_ADD_CARD, reinterpret_cast<uintptr_t>(&add),
                             0);
            }
        });
        Tick(16);
    }
    CardSelectCardState State(uint32_t index) {
        CardSelectCardState state{};
        Run([&] { EXPECT_TRUE(UiCardSelectGetCardState(m_carousel, index, &state)); });
        return state;
    }
    int32_t Selected() {
        int32_t index = -2;
        Run([&] {
            FrameSendMsg(m_carousel, CARDSELECT_MSG_GET_SELECTED, 0,
                         reinterpret_cast<uintptr_t>(&index));
        });
        return index;
    }
    // The card's centre in window pixels (y down).
    void WindowPoint(uint32_t index, int32_t* x, int32_t* y) {
        float at[2] = {0, 0};
        Run([&] { EXPECT_TRUE(UiCardSelectProjectCard(m_carousel, index, at)); });
        *x = int32_t((at[0] + 1) / 2 * 1024);
        *y = int32_t(768 - (at[1] + 1) / 2 * 768);
    }
    void Settle(uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i)
            Tick(50);
    }

    std::vector<std::string> m_notes;
    FrameId m_parent = 0, m_carousel = 0;
    HGrMaterial m_material = nullptr;
    CardSelectParams m_params{};
};

TEST_F(UiCardSelectTest, CardsLieAlongThePathCentredOrScrolled) {
    struct Case {
        uint32_t cards;
        uint32_t onPath;
    };
    // With five positions the spacing is a quarter; 12 cards start centred
    // on the row, four of them on the path.
    for (const Case c : {Case{3, 3}, Case{5, 5}, Case{12, 4}}) {
        SCOPED_TRACE(c.cards);
        Make(c.cards);
        uint32_t onPath = 0;
        float lastX = -1e9f;
        for (uint32_t i = 0; i < c.cards; ++i) {
            const CardSelectCardState s = State(i);
            EXPECT_NEAR(s.t, 0.5f - 0.5f * float(c.cards - 1) / 4 + float(i) / 4, 1e-4f);
            if (s.t >= 0 && s.t <= 1) {
                ++onPath;
                EXPECT_GT(s.position[0], lastX);  // left to right
                lastX = s.position[0];
                EXPECT_GE(s.position[2], -1e-4f);  // never nearer than the ends
            }
        }
        EXPECT_EQ(onPath, c.cards == 12 ? 4u : c.cards);
        if (c.cards % 2) {  // the middle card is at the centre, deepest
            const CardSelectCardState middle = State(c.cards / 2);
            EXPECT_NEAR(middle.position[0], 0, 1e-4f);
            EXPECT_NEAR(middle.t, 0.5f, 1e-4f);
        }
        Run([&] { FrameDestroy(m_carousel); });
    }
}

TEST_F(UiCardSelectTest, CardsFadeInOneAfterAnother) {
    Make(4);
    // Half a second staggers the four cards; a tenth of a second in, the
    // first is well on its way and the last has not begun.
    Tick(50);
    Tick(50);
    const float first = State(0).fade, last = State(3).fade;
    EXPECT_GT(first, 0.0f);
    EXPECT_EQ(last, 0.0f);
    EXPECT_FALSE(State(3).flags & CARDSELECT_CARD_VISIBLE);
    Settle(30);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(State(i).fade, 1.0f, 0.01f) << i;
        EXPECT_TRUE(State(i).flags & CARDSELECT_CARD_FADE_SOUND) << i;
        EXPECT_TRUE(State(i).flags & CARDSELECT_CARD_VISIBLE) << i;
    }
    // A reset fades them in again from the start.
    Run([&] { FrameSendMsg(m_carousel, CARDSELECT_MSG_RESET_FADE, 0, 0); });
    EXPECT_EQ(State(2).fade, 0.0f);
    EXPECT_FALSE(State(2).flags & CARDSELECT_CARD_FADE_SOUND);
}

TEST_F(UiCardSelectTest, OneCardFadesInAtOnce) {
    Make(1);
    Tick(50);
    EXPECT_GT(State(0).fade, 0.0f);
}

TEST_F(UiCardSelectTest, HoverGrowsTheCardAndClickSelects) {
    Make(3);
    Settle(20);
    int32_t x = 0, y = 0;
    WindowPoint(0, &x, &y);
    Move(x, y);
    Settle(10);
    EXPECT_TRUE(State(0).flags & CARDSELECT_CARD_HOVERED);
    EXPECT_NEAR(State(0).scale, 1.1f, 0.01f);
    EXPECT_NEAR(State(1).scale, 1.0f, 0.01f);
    ASSERT_FALSE(m_notes.empty());
    EXPECT_EQ(m_notes.back(), "hover 0 mouse");
    m_notes.clear();

    Down();
    Up();
    Settle(10);
    EXPECT_EQ(Selected(), 0);
    ASSERT_FALSE(m_notes.empty());
    EXPECT_EQ(m_notes.front(), "select 0");
    EXPECT_TRUE(State(0).flags & CARDSELECT_CARD_SELECTED);
    EXPECT_NEAR(State(0).scale, 1.2f, 0.01f);
}

TEST_F(UiCardSelectTest, ClickOnADisabledCardOnlyNotifies) {
    Make(3, {1});
    Settle(20);
    int32_t x = 0, y = 0;
    WindowPoint(1, &x, &y);
    Move(x, y);
    Tick(50);
    m_notes.clear();
    Down();
    Up();
    Tick(50);
    EXPECT_EQ(Selected(), -1);
    ASSERT_FALSE(m_notes.empty());
    EXPECT_EQ(m_notes.front(), "disabled 1");
}

TEST_F(UiCardSelectTest, KeysWrapAndSkipDisabledCards) {
    Make(4, {0, 2});
    Run([&] { FrameSetKeyFocus(m_carousel); });
    struct Step {
        uint32_t key;
        int32_t selected;
    };
    // Next from none starts after the last card; 0 and 2 are skipped.
    for (const Step step : {Step{OS_KEY_UP, 1}, Step{OS_KEY_RIGHT, 3}, Step{OS_KEY_UP, 1},
                            Step{OS_KEY_LEFT, 3}, Step{OS_KEY_DOWN, 1}}) {
        Key(step.key);
        Tick(16);
        EXPECT_EQ(Selected(), step.selected) << step.key;
    }
    Run([&] { FrameDestroy(m_carousel); });
    Make(2, {0, 1});
    Run([&] { FrameSetKeyFocus(m_carousel); });
    Key(OS_KEY_RIGHT);
    Tick(16);
    EXPECT_EQ(Selected(), -1);
}

TEST_F(UiCardSelectTest, SetSelectedIsQuietAndCountsAsHovered) {
    Make(3);
    Settle(5);
    m_notes.clear();
    Run([&] { FrameSendMsg(m_carousel, CARDSELECT_MSG_SET_SELECTED, 2, 0); });
    Tick(50);
    EXPECT_EQ(Selected(), 2);
    EXPECT_FALSE(State(2).flags & CARDSELECT_CARD_SELECTED);
    EXPECT_TRUE(State(2).flags & CARDSELECT_CARD_HOVERED);
    for (const std::string& note : m_notes)
        EXPECT_EQ(note.find("select"), std::string::npos) << note;
}

TEST_F(UiCardSelectTest, EdgeScrollingStaysWithinTheRow) {
    Make(12);
    Settle(5);
    EXPECT_NEAR(UiCardSelectGetScroll(m_carousel), 0.0f, 1e-4f);
    // At the left edge the row moves right, up to its first card.
    Move(2, 384);
    Settle(60);
    const float limit = (0.5f * 11 - (0.5f * 5 - 2)) / 4;
    EXPECT_NEAR(UiCardSelectGetScroll(m_carousel), limit, 1e-3f);
    EXPECT_NEAR(State(0).t, 0.5f - 0.5f * 11 / 4 + limit, 1e-3f);
    Move(1021, 384);
    Settle(80);
    EXPECT_NEAR(UiCardSelectGetScroll(m_carousel), -limit, 1e-3f);
}

TEST_F(UiCardSelectTest, FewCardsStayCentred) {
    Make(3);
    Move(2, 384);
    Settle(30);
    EXPECT_EQ(UiCardSelectGetScroll(m_carousel), 0.0f);
}

TEST_F(UiCardSelectTest, LabelsAndTheSharedGlow) {
    CFrameTestFont& font = TestFont();
    StringFiles().PutStrings({{kCardSelLabel, u"Ada"}});
    Make(2);
    EXPECT_EQ(UiCardSelectLiveCards(), 2u);
    EXPECT_TRUE(UiCardSelectHasSharedGlow());
    // The label's glyphs are built for its card: white while it is
    // enabled, grey while disabled; a change of language decodes it again
    // from its coded text, without doubling it.
    const auto lastLabel = [&] {
        std::string out = "-";
        Run([&] {
            for (const auto& built : font.built)
                if (built.text.find(u"Ada") != std::u16string::npos) {
                    out.clear();
                    for (char16_t c : built.text)
                        out += char(c);
                    char colour[16];
                    std::snprintf(colour, sizeof(colour), " %08x", built.color);
                    out += colour;
                }
            font.built.clear();
        });
        return out;
    };
    Run([&] {
        const CardSelectSetText text{1, 0, 0, TextEncodeId(kCardSelLabel)};
        FrameSendMsg(m_carousel, CARDSELECT_MSG_SET_CARD_TEXT, reinterpret_cast<uintptr_t>(&text),
                     0);
    });
    Settle(3);
    EXPECT_EQ(lastLabel(), "Ada ffffffff");
    Run([&] { FrameSendMsg(m_carousel, CARDSELECT_MSG_DISABLE_CARD, 1, 0); });
    EXPECT_EQ(lastLabel(), "Ada ffa0a0a0");
    Run([&] { FrameSendMsg(m_carousel, CARDSELECT_MSG_ENABLE_CARD, 1, 0); });
    EXPECT_EQ(lastLabel(), "Ada ffffffff");
    Run([&] {
        FrameMsgPair language{0, 0};
        FrameBroadcastInternal(FRAME_MSG_LANGUAGE, reinterpret_cast<uintptr_t>(&language), 0);
    });
    Settle(3);
    EXPECT_EQ(lastLabel(), "Ada ffffffff");

    // The shared glow lives with the cards.
    Run([&] { FrameSendMsg(m_carousel, CARDSELECT_MSG_CLEAR, 0, 0); });
    EXPECT_EQ(UiCardSelectLiveCards(), 0u);
    EXPECT_FALSE(UiCardSelectHasSharedGlow());
    Run([&] {
        const CardSelectAddCard add{1, m_material, {0, 0, 1, 1}};
        FrameSendMsg(m_carousel, CARDSELECT_MSG_ADD_CARD, reinterpret_cast<uintptr_t>(&add), 0);
    });
    EXPECT_TRUE(UiCardSelectHasSharedGlow());
}

// A vertical label: in the text language of simplified Chinese its
// characters are laid out one by one and stacked upright, each centred on
// one axis and each below the one before, the column ending in the face's
// lower half; in another language the line is laid out whole and turned a
// quarter, down the face's left half.
TEST_F(UiCardSelectTest, VerticalLabelsStackTheirCharactersInSimplifiedChinese) {
    CFrameTestFont& font = TestFont();
    StringFiles().PutStrings({{kCardSelLabel, u"Ada"}}, {0, 7});
    uint32_t language = 0;
    Run([&] { language = TextGetLanguage(); });
    Make(1);
    const auto layouts = [&] {
        std::vector<std::string> out;
        Run([&] {
            for (const auto& built : font.built) {
                std::string text;
                for (char16_t c : built.text)
                    text += char(c);
                out.push_back(text);
            }
            font.built.clear();
        });
        return out;
    };
    const auto label = [&](uint32_t language7) {
        Run([&] {
            TextSetLanguage(language7 ? 7 : language);
            const CardSelectSetText text{0, CARDSELECT_TEXT_VERTICAL, 0,
                                         TextEncodeId(kCardSelLabel)};
            FrameSendMsg(m_carousel, CARDSELECT_MSG_SET_CARD_TEXT,
                         reinterpret_cast<uintptr_t>(&text), 0);
        });
        Settle(3);
    };
    const auto part = [&](uint32_t index, float out[2]) {
        CardSelectLabelPart at{index, {0, 0}};
        bool found = false;
        Run([&] { found = UiCardSelectGetLabelPart(m_carousel, 0, &at); });
        out[0] = at.centre[0];
        out[1] = at.centre[1];
        return found;
    };

    layouts();
    label(1);
    EXPECT_EQ(layouts(), (std::vector<std::string>{"A", "d", "a"}));
    float first[2] = {}, second[2] = {}, third[2] = {}, none[2];
    EXPECT_TRUE(part(0, first));
    EXPECT_TRUE(part(1, second));
    EXPECT_TRUE(part(2, third));
    EXPECT_FALSE(part(3, none));
    EXPECT_NEAR(first[0], second[0], 1e-4f) << "one upright column";
    EXPECT_NEAR(second[0], third[0], 1e-4f);
    EXPECT_GT(first[1], second[1]) << "read from the top down";
    EXPECT_GT(second[1], third[1]);
    EXPECT_LT(third[1], 0.0f) << "the column ends in the face's lower half";

    label(0);
    EXPECT_EQ(layouts(), (std::vector<std::string>{"Ada"}));
    float whole[2] = {};
    EXPECT_TRUE(part(0, whole));
    EXPECT_FALSE(part(1, none));
    EXPECT_LT(whole[0], 0.0f) << "turned a quarter: the line runs down the face's left half";
    Run([&] { TextSetLanguage(language); });
}

}  // namespace
