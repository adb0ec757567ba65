// The appearance step on the step harness: four doll pickers in rows of
// four, arrow keys wrapping within the rows, one active picker, the refill
// of the other pickers one cell per 1/32 s after a hair style change, and
// clicks landing in the context as the right value for each race.
#include "Vh/Ui/Game/CharCreate/CrAppearance.h"

#include "Base/Os/Input.h"
#include "Engine/Frame/FrameKey.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "tests/TestUtil/Ui/CrStepHarness.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct Combo {
    uint32_t race, sex, profession;
};

// The first race, sex and profession whose property offers `count` choices.
bool FindCombo(uint32_t property, uint32_t count, Combo* out) {
    for (uint32_t race = 0; race < CR_RACES; ++race)
        for (uint32_t sex = 0; sex < CR_SEXES; ++sex)
            for (uint32_t prof = 1; prof < CR_PROFESSIONS; ++prof)
                if (CrContext::CountChoices(property, race, sex, prof) == count) {
                    *out = {race, sex, prof};
                    return true;
                }
    return false;
}

class CrAppearance : public CCrStepHarness {
protected:
    void Use(const Combo& combo) {
        Run([&] {
            m_context->SetChapter(combo.race + 1);
            m_context->SetSex(combo.sex);
            m_context->ProfessionFromServer(combo.profession);
        });
        Tick(100);
    }
    void MakeGroup() {
        Run([&] { m_context->SetState(CREATE_STATE_APPEARANCE); });
        Make(CrAppearanceProc, 0, u"Appearance");
        Settle();
    }
    void Settle() {
        for (int i = 0; i < 40; ++i)
            Tick(25);  // fades and springs come to rest
    }
    // On the game thread (inside Run) only.
    FrameId Picker(uint32_t pick) const {
        return FrameGetChild(m_step, pick);
    }
    FrameId Cell(uint32_t pick, uint32_t i) const {
        return FrameGetChild(Picker(pick), CR_APPEARANCE_CHILD_CELL + i);
    }
    void Focus(uint32_t pick) {
        Run([&] { FrameSetKeyFocus(Picker(pick)); });
    }
    void ClickCell(uint32_t pick, uint32_t i) {
        FrameId cell = 0;
        Run([&] { cell = Cell(pick, i); });
        ClickFrame(cell);
    }
    void ClickPicker(uint32_t pick) {
        FrameId picker = 0;
        Run([&] { picker = Picker(pick); });
        ClickFrame(picker);
    }
    CrAppearancePickState State(uint32_t pick) {
        CrAppearancePickState state{};
        Run([&] {
            FrameSendMsg(Picker(pick), CR_APPEARANCE_PICK_MSG_GET_STATE, 0,
                         reinterpret_cast<uintptr_t>(&state));
        });
        return state;
    }
    std::vector<uint32_t> ActivePickers() {
        std::vector<uint32_t> active;
        for (uint32_t p = 0; p < CR_APPEARANCE_PICKERS; ++p)
            if (State(p).active)
                active.push_back(p);
        return active;
    }
    uint32_t Choice(uint32_t property) {
        uint32_t choice = 0;
        Run([&] {
            choice = CrContext::ValueToChoice(property, m_context->GetProperty(property),
                                              m_context->GetRace(), m_context->GetSex(),
                                              m_context->GetProfession());
        });
        return choice;
    }
    uint32_t CellWord(uint32_t pick, uint32_t i) {
        GmDollState state{};
        Run([&] { GmDollGetState(Cell(pick, i), &state); });
        return state.appearance;
    }
};

// The keys' table: n = 10 gives rows 0-3, 4-7, 8-9.
TEST(CrAppearanceNavigate, KeysWrapWithinTheRows) {
    struct Case {
        uint32_t key, from, count, to;
    };
    const Case cases[] = {
        {OS_KEY_DOWN, 1, 10, 5}, {OS_KEY_DOWN, 5, 10, 9},  {OS_KEY_DOWN, 6, 10, 2},
        {OS_KEY_DOWN, 9, 10, 1}, {OS_KEY_UP, 5, 10, 1},    {OS_KEY_UP, 1, 10, 9},
        {OS_KEY_UP, 2, 10, 6},   {OS_KEY_UP, 0, 10, 8},    {OS_KEY_LEFT, 0, 10, 9},
        {OS_KEY_LEFT, 4, 10, 3}, {OS_KEY_RIGHT, 9, 10, 0}, {OS_KEY_RIGHT, 3, 10, 4},
        {OS_KEY_UP, 3, 8, 7},    {OS_KEY_DOWN, 7, 8, 3},   {OS_KEY_UP, 0, 1, 0},
        {OS_KEY_RIGHT, 0, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrAppearanceNavigate(c.key, c.from, c.count), c.to)
            << "key " << c.key << " from " << c.from << " of " << c.count;
    EXPECT_EQ(CrAppearancePickHeight(10), 3 * CR_APPEARANCE_PITCH + 27);
    EXPECT_EQ(CrAppearancePickHeight(16), 4 * CR_APPEARANCE_PITCH + 27);
}

// Ten hair colours: ten cells shown in rows of 4, 4 and 2 (row by row from
// the top), the arrow keys move the context's choice within them.
TEST_F(CrAppearance, TenChoicesShowThreeRowsAndTheKeysWrap) {
    Combo combo{};
    if (!FindCombo(CHAR_APPEARANCE_HAIR_COLOR, 10, &combo))
        GTEST_SKIP() << "no combination offers ten hair colours";
    Use(combo);
    MakeGroup();
    Focus(CR_APPEARANCE_PICK_HAIR_COLOR);
    Settle();
    ASSERT_EQ(ActivePickers(), std::vector<uint32_t>{CR_APPEARANCE_PICK_HAIR_COLOR});
    std::vector<std::vector<float>> rows;  // centres of the cells by row, top row first
    Run([&] {
        FrameLayoutPass();
        float lastY = 1e9f;
        for (uint32_t i = 0; i < CR_APPEARANCE_CELLS; ++i) {
            const FrameId cell = Cell(CR_APPEARANCE_PICK_HAIR_COLOR, i);
            if (!FrameIsShown(cell))
                continue;
            float rect[4], client[4], clip[4];
            FrameGetRects(cell, rect, client, clip);
            if (rows.empty() || rect[1] < lastY - 1)
                rows.emplace_back();
            lastY = rect[1];
            rows.back().push_back((rect[0] + rect[2]) / 2);  // a hovered cell grows about it
        }
    });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].size(), 4u);
    EXPECT_EQ(rows[1].size(), 4u);
    EXPECT_EQ(rows[2].size(), 2u);
    EXPECT_EQ(rows[2][0], rows[0][0]) << "the short row starts at the left";

    Run([&] { m_context->SetAppearance(CHAR_APPEARANCE_HAIR_COLOR, 9); });
    const std::vector<std::pair<uint32_t, uint32_t>> steps = {
        {OS_KEY_RIGHT, 0}, {OS_KEY_UP, 8},   {OS_KEY_UP, 4},   {OS_KEY_DOWN, 8},
        {OS_KEY_RIGHT, 9}, {OS_KEY_DOWN, 1}, {OS_KEY_LEFT, 0}, {OS_KEY_LEFT, 9}};
    for (const auto& [key, expected] : steps) {
        Key(key);
        Tick(16);
        EXPECT_EQ(Choice(CHAR_APPEARANCE_HAIR_COLOR), expected) << "key " << key;
        EXPECT_EQ(State(CR_APPEARANCE_PICK_HAIR_COLOR).selected, expected);
    }
    EXPECT_EQ(Choice(CHAR_APPEARANCE_HAIR_STYLE), State(CR_APPEARANCE_PICK_HAIR_STYLE).selected)
        << "an inactive picker ignores the keys";
}

// Hair style starts active; focus anywhere in another picker (the picker,
// one of its cells) makes that one the only active picker.
TEST_F(CrAppearance, OnePickerIsActiveAtATime) {
    MakeGroup();
    EXPECT_EQ(ActivePickers(), std::vector<uint32_t>{CR_APPEARANCE_PICK_HAIR_STYLE});
    Focus(CR_APPEARANCE_PICK_FACE);
    Settle();
    EXPECT_EQ(ActivePickers(), std::vector<uint32_t>{CR_APPEARANCE_PICK_FACE});
    ClickPicker(CR_APPEARANCE_PICK_SKIN_COLOR);
    Settle();
    EXPECT_EQ(ActivePickers(), std::vector<uint32_t>{CR_APPEARANCE_PICK_SKIN_COLOR});
    Run([&] { EXPECT_EQ(FrameGetKeyFocus(), Picker(CR_APPEARANCE_PICK_SKIN_COLOR)); });
    // The inactive pickers' cells faded out: nothing of them is hit.
    Run([&] {
        EXPECT_EQ(FrameGetOpacity(Cell(CR_APPEARANCE_PICK_FACE, 0)), 0.0f);
        EXPECT_EQ(FrameGetOpacity(Cell(CR_APPEARANCE_PICK_SKIN_COLOR, 0)), 1.0f);
    });
}

// A hair style change makes the other pickers refill when next active,
// one cell per 1/32 s, each cell's doll then wearing the new style; a
// height change refills nothing.
TEST_F(CrAppearance, AHairStyleChangeRefillsTheOthersOneCellPerThirtySecondOfASecond) {
    MakeGroup();
    const uint32_t pick = CR_APPEARANCE_PICK_FACE;
    Run([&] { m_context->SetAppearance(CHAR_APPEARANCE_BODY_SCALE, 3); });
    Focus(pick);
    Tick(40);
    EXPECT_EQ(State(pick).fillCount, 0u) << "a height change refills nothing";
    Focus(CR_APPEARANCE_PICK_HAIR_STYLE);
    Settle();

    const uint32_t before = Choice(CHAR_APPEARANCE_HAIR_STYLE);
    ClickCell(CR_APPEARANCE_PICK_HAIR_STYLE, before == 1 ? 2 : 1);
    const uint32_t style = Choice(CHAR_APPEARANCE_HAIR_STYLE);
    ASSERT_NE(style, before);
    uint32_t styleValue = 0;
    Run([&] { styleValue = m_context->GetProperty(CHAR_APPEARANCE_HAIR_STYLE); });
    const uint32_t n = State(pick).choices;
    ASSERT_GE(n, 3u);
    EXPECT_EQ(State(pick).fillCount, 0u) << "an inactive picker waits";

    Focus(pick);
    const auto worn = [&](uint32_t i) {
        return CharCliAppearanceUnpack(CHAR_APPEARANCE_HAIR_STYLE, CellWord(pick, i));
    };
    EXPECT_EQ(State(pick).fillCount, 1u) << "the first cell at once";
    EXPECT_EQ(worn(0), styleValue);
    EXPECT_NE(worn(1), styleValue);
    for (uint32_t k = 2; k <= n; ++k) {
        Tick(32);
        EXPECT_EQ(State(pick).fillCount, k);
        EXPECT_EQ(worn(k - 1), styleValue) << k;
        if (k < n) {
            EXPECT_NE(worn(k), styleValue) << k;
        }
    }
    Tick(32);
    EXPECT_EQ(State(pick).fillCount, n);
    EXPECT_EQ(CharCliAppearanceUnpack(CHAR_APPEARANCE_BODY_SCALE, CellWord(pick, 0)), 0xfu)
        << "the dolls' height is all ones";
}

// A click on cell i sets the choice i: the context keeps the value the
// race maps it to.
TEST_F(CrAppearance, ClicksSetTheChoiceAsTheRacesValue) {
    MakeGroup();
    for (uint32_t race = 0; race < CR_RACES; ++race) {
        Use({race, 0, 1});
        Settle();
        uint32_t n = State(CR_APPEARANCE_PICK_HAIR_STYLE).choices;
        ASSERT_GE(n, 2u);
        const uint32_t index = n - 1;
        ClickCell(CR_APPEARANCE_PICK_HAIR_STYLE, index);
        uint32_t value = 0, expected = 1;
        Run([&] {
            value = m_context->GetProperty(CHAR_APPEARANCE_HAIR_STYLE);
            expected = CrContext::ChoiceToValue(CHAR_APPEARANCE_HAIR_STYLE, index, race, 0, 1);
        });
        EXPECT_EQ(value, expected) << "race " << race;
        EXPECT_EQ(State(CR_APPEARANCE_PICK_HAIR_STYLE).selected, index);
    }
}

}  // namespace
