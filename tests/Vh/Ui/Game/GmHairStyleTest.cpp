// The stylist in the frame harness with the game connection capture and a
// recording agent view for the player's current word: the rules as tables
// (composing a word, the hair colour substitutes, the setters' wrap), then
// the dialog: pickers stepping past either end, the gender swap clamping
// and redrawing every picker, Random leaving size and gender, Apply
// disabled until something changes and the request sent after the
// confirmation, the hair colour icons on the substitute style, and a
// profession without choices (its fields kept, no icons).
#include "Vh/Ui/Game/GmHairStyle.h"

#include "Base/Rtl/Rand.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Packs each argument into its own field and ORs the results, so a field may stand in the table
// just once. The size is the slider's value, and the word holds it shifted by eight modulo 16: 8
// is stored as 0, 12 as 4 and 6 as 14. Tests that compose an expected word rely on the defaults of
// colour 1, face 2 and skin 1.
uint32_t HsWord(uint32_t profession, uint32_t sex, uint32_t hairStyle, uint32_t hairColor = 1,
                uint32_t face = 2, uint32_t skin = 1, uint32_t size = 8) {
    uint32_t word = 0;
    const std::pair<uint32_t, uint32_t> fields[] = {{CHAR_APPEARANCE_PROFESSION, profession},
                                                    {CHAR_APPEARANCE_SEX, sex},
                                                    {CHAR_APPEARANCE_HAIR_STYLE, hairStyle},
                                                    {CHAR_APPEARANCE_HAIR_COLOR, hairColor},
                                                    {CHAR_APPEARANCE_FACE, face},
                                                    {CHAR_APPEARANCE_SKIN_COLOR, skin},
                                                    {CHAR_APPEARANCE_BODY_SCALE, (size + 8) & 0xF}};
    for (const auto& [field, value] : fields)
        word |= CharCliAppearancePack(field, value);
    return word;
}
uint32_t HsField(uint32_t field, uint32_t word) {
    return CharCliAppearanceUnpack(field, word);
}

TEST(GmHairStyleRules, ComposeWrapAndSubstitutes) {
    // The start values differ from the new ones below, so a field that is ORed in without being
    // cleared shows up: face 3 with 9 would read 11, and colour 2 with 1 would read 3. The compose
    // call takes skin before face, while HsWord takes face before skin.
    const uint32_t current = HsWord(3, 0, 5, 2, 3, 4, 6);
    // Values out of their fields' ranges leave the fields.
    EXPECT_EQ(GmStylistComposeAppearanceFrom(current, 64, 32, 32, 32, 16, 0), current);
    // Every value here is in range, including both ends: skin 0 must replace 4 rather than count
    // as no choice, and 15 is the largest size, since 16 was ignored above.
    const uint32_t word = GmStylistComposeAppearanceFrom(current, 7, 1, 0, 9, 15, 1);
    EXPECT_EQ(HsField(CHAR_APPEARANCE_HAIR_STYLE, word), 7u);
    EXPECT_EQ(HsField(CHAR_APPEARANCE_HAIR_COLOR, word), 1u);
    EXPECT_EQ(HsField(CHAR_APPEARANCE_SKIN_COLOR, word), 0u);
    EXPECT_EQ(HsField(CHAR_APPEARANCE_FACE, word), 9u);
    EXPECT_EQ(HsField(CHAR_APPEARANCE_BODY_SCALE, word), 7u);  // (15 - 8) mod 16
    EXPECT_EQ(HsField(CHAR_APPEARANCE_SEX, word), 1u);
    // The profession is not an argument of the call, so it has to be carried over from the start
    // word.
    EXPECT_EQ(HsField(CHAR_APPEARANCE_PROFESSION, word), 3u);

    struct Case {
        uint32_t value, maximum, want;
    };
    // One step past the end wraps: with a maximum of 5, 6 becomes 0, and UINT32_MAX, which is 0 -
    // 1 in unsigned arithmetic, becomes 5. A value further out, such as 9, is held at the maximum
    // instead.
    for (const Case& c : {Case{6, 5, 0}, Case{UINT32_MAX, 5, 5}, Case{3, 5, 3}, Case{9, 5, 5}})
        EXPECT_EQ(GmStylistWrap(c.value, c.maximum), c.want) << c.value;

    struct Fix {
        uint32_t profession, sex, style, want;
    };
    // The substitute depends on profession, sex and style together: for profession 3 style 5
    // becomes 3 with sex 0 but stays 5 with sex 1. A style that needs no substitute comes back
    // unchanged, as 3/0/3 does.
    const Fix fixes[] = {{3, 0, 5, 3},   {3, 0, 3, 3}, {3, 1, 5, 5}, {4, 0, 19, 15},
                         {1, 1, 20, 10}, {9, 0, 3, 2}, {9, 1, 3, 3}, {2, 0, 20, 4}};
    for (const Fix& f : fixes)
        EXPECT_EQ(HsField(CHAR_APPEARANCE_HAIR_STYLE,
                          GmStylistHairColorFixup(HsWord(f.profession, f.sex, f.style))),
                  f.want)
            << f.profession << "/" << f.sex << "/" << f.style;
}

// Opens the stylist dialog for a chosen appearance word and drives it by the notifications its
// child controls would send. Results are read back from the dolls' appearance words, the Apply
// button and the messages captured by the connection. Frame and connection calls go through Run,
// so the helpers copy their results into locals that outlive the lambda.
class GmHairStyleTest : public CFrameHarness {
protected:
    // The message tables are registered before the connection opens on them, and the base harness
    // is up before anything runs in it.
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        Run([&] {
            m_av = std::make_unique<CAvCallLog>();
            GameMsgRegisterOnce();
            m_conn.Open(GameMsgPeerTables());
        });
    }
    void TearDown() override {
        Run([&] {
            // A confirmed Apply closes the dialog by itself and leaves a stale id in m_dialog, so
            // the id is checked before it is destroyed. The dialog goes first, while the item
            // client, the connection and the agent view it may use still exist.
            if (m_dialog && FrameIsValid(m_dialog))
                FrameDestroy(m_dialog);
            // Just the helm test installs the item client, so the flag keeps the other tests from
            // uninstalling what they never installed.
            if (m_items) {
                ItemCliReset();
                ItemCliUninstall();
            }
            m_conn.Close();
            m_av.reset();
        });
        CFrameHarness::TearDown();
    }
    void Open(uint32_t word) {
        Run([&] {
            // The word must be in place before the dialog is created, because the dialog takes the
            // player's current appearance from it and later compares the choices with it.
            m_av->playerSummaryWord = word;
            m_dialog = FrameCreate(FrameRootId(), 0, 34, HairStyleDialogProc, 0, u"HairStyle");
            ASSERT_NE(m_dialog, 0u);
        });
        Settle();
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_dialog, code); });
        return child;
    }
    // Sends a notification as if the child had raised it. The data is the value the control
    // reports, such as an icon index or a slider position, so a test can pass values outside the
    // control's range.
    void Notify(uint32_t code, uint32_t notifyId, uintptr_t data) {
        Run([&] { FrameNotifyParent(FrameGetChild(m_dialog, code), notifyId, data, 0); });
    }
    // The appearance each icon of a picker shows, in index order.
    std::vector<uint32_t> Icons(uint32_t picker) {
        std::vector<uint32_t> words;
        Run([&] {
            const FrameId frame = FrameGetChild(m_dialog, picker);
            // There is no count to ask for: the icons are numbered without gaps and the first
            // missing index ends the loop. A picker without choices gives an empty vector.
            for (uint32_t i = 0;; ++i) {
                const FrameId icon = GmStylistPickerIcon(frame, i);
                if (!icon)
                    break;
                GmDollState state{};
                GmDollGetState(icon, &state);
                words.push_back(state.appearance);
            }
        });
        return words;
    }
    // The index of the selected icon, by its background colour record.
    uint32_t PreviewWord() {
        // Returns the full appearance word of the preview doll, which stands for the dialog's
        // present choices in all the tests.
        GmDollState state{};
        Run([&] { GmDollGetState(FrameGetChild(m_dialog, GM_STYLIST_CHILD_PREVIEW), &state); });
        return state.appearance;
    }
    bool ApplyEnabled() {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(FrameGetChild(m_dialog, GM_STYLIST_CHILD_APPLY)); });
        return enabled;
    }
    // The button gets its new state before the click is reported. The notification carries 0 for
    // checked and unchecked alike, so the state has to be on the button by the time the dialog
    // handles it.
    void Check(uint32_t code, bool checked) {
        Run([&] { CtlBtnSetChecked(FrameGetChild(m_dialog, code), checked); });
        Notify(code, CTLBTN_NOTIFY_CLICKED, 0);
    }

    std::unique_ptr<CAvCallLog> m_av;
    CGameConn m_conn;
    FrameId m_dialog = 0;
    // Set once the item client is installed, and read by TearDown.
    bool m_items = false;
};

TEST_F(GmHairStyleTest, PickersWrapAndApplyFollowsTheChanges) {
    const uint32_t word = HsWord(1, 0, 2);
    const GmStylistCounts counts = GmStylistChoiceCounts(1, 0);
    // Style 2 is the starting choice and icon 1 is pressed below, so the table must offer at least
    // three styles.
    ASSERT_GT(counts.hairStyle, 2u);
    Open(word);
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_EQ(Icons(GM_STYLIST_CHILD_HAIR_STYLE).size(), counts.hairStyle);
    EXPECT_EQ(Icons(GM_STYLIST_CHILD_FACE).size(), counts.face);
    EXPECT_EQ(HsField(CHAR_APPEARANCE_HAIR_STYLE, PreviewWord()), 2u);
    // Below the first: the last; past the last: the first.
    Notify(GM_STYLIST_CHILD_HAIR_STYLE, GM_PICKER_NOTIFY_PICK, UINT32_MAX);
    // The picker reports index 0 - 1 as UINT32_MAX, and the dialog turns it into the last style.
    EXPECT_EQ(HsField(CHAR_APPEARANCE_HAIR_STYLE, PreviewWord()), counts.hairStyle - 1);
    EXPECT_TRUE(ApplyEnabled());
    Notify(GM_STYLIST_CHILD_HAIR_STYLE, GM_PICKER_NOTIFY_PICK, counts.hairStyle);
    EXPECT_EQ(HsField(CHAR_APPEARANCE_HAIR_STYLE, PreviewWord()), 0u);
    // A left press on an icon picks it through its picker.
    Run([&] {
        // The press goes to the icon's own frame and not to the dialog, so this covers the path
        // from icon to picker to dialog that Notify skips. The preview showed style 0 before, so 1
        // proves the pick arrived.
        const FrameMsgMouse press{FRAME_MOUSE_LEFT, 0, 10, 10, 1, 1, 0};
        FrameSendTop(
            FrameGet(GmStylistPickerIcon(FrameGetChild(m_dialog, GM_STYLIST_CHILD_HAIR_STYLE), 1)),
            FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&press), 0);
    });
    EXPECT_EQ(HsField(CHAR_APPEARANCE_HAIR_STYLE, PreviewWord()), 1u);
    // Back to the current value: nothing to apply.
    Notify(GM_STYLIST_CHILD_HAIR_STYLE, GM_PICKER_NOTIFY_PICK, 2);
    // Apply follows a comparison with the current word, not a record of past clicks: style 2 is
    // where the dialog started, so the button is disabled again.
    EXPECT_FALSE(ApplyEnabled());
    // The size slider: a change, then Apply asks, and the answer sends.
    Notify(GM_STYLIST_CHILD_SIZE, 8, 11);
    EXPECT_TRUE(ApplyEnabled());
    Notify(GM_STYLIST_CHILD_APPLY, CTLBTN_NOTIFY_CLICKED, 0);
    // Apply opens the confirmation as a child of the dialog, and nothing may be sent until that is
    // answered.
    ASSERT_NE(Child(GM_STYLIST_CHILD_CONFIRM), 0u);
    std::vector<NetPeerMsg> sent;
    Run([&] { sent = m_conn.Sent(); });
    EXPECT_TRUE(sent.empty());
    Notify(GM_STYLIST_CHILD_CONFIRM, DLG_MSG_NOTIFY_BTN_6, 0);
    Run([&] {
        // The answer sends the request and also closes the dialog.
        EXPECT_FALSE(FrameIsValid(m_dialog));
        sent = m_conn.Sent();
    });
    // Style 2, colour 1, skin 1, face 2 and sex 0 are the starting values; the size alone differs.
    const uint32_t want = GmStylistComposeAppearanceFrom(word, 2, 1, 1, 2, 11, 0);
    // Comparing the whole list also rules out a second request.
    EXPECT_EQ(sent, (std::vector<NetPeerMsg>{{85, {want}}}));
}

TEST_F(GmHairStyleTest, GenderSwapClampsAndRedrawsEveryPicker) {
    // Profession 1: the sexes have different numbers of hair styles.
    const GmStylistCounts male = GmStylistChoiceCounts(1, 0);
    const GmStylistCounts female = GmStylistChoiceCounts(1, 1);
    ASSERT_NE(male.hairStyle, female.hairStyle);
    // Starts from whichever sex has more styles, so the swap always leaves the last style out of
    // range. With 10 and 8 styles, for example, index 9 has to become 7.
    const uint32_t sex = male.hairStyle > female.hairStyle ? 0 : 1;
    const GmStylistCounts& more = sex == 0 ? male : female;
    const GmStylistCounts& fewer = sex == 0 ? female : male;
    Open(HsWord(1, sex, more.hairStyle - 1));
    // Checked means the opposite of the player's current sex, not a fixed one, which is why the
    // expected value is 1 - sex.
    Check(GM_STYLIST_CHILD_GENDER, true);
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_EQ(HsField(CHAR_APPEARANCE_HAIR_STYLE, PreviewWord()), fewer.hairStyle - 1);
    EXPECT_EQ(HsField(CHAR_APPEARANCE_SEX, PreviewWord()), 1 - sex);
    const std::vector<uint32_t> styles = Icons(GM_STYLIST_CHILD_HAIR_STYLE);
    EXPECT_EQ(styles.size(), fewer.hairStyle);
    // Every icon is a doll with a word of its own, so a picker that was not redrawn would still
    // show the old sex.
    for (uint32_t picker : {GM_STYLIST_CHILD_HAIR_STYLE, GM_STYLIST_CHILD_HAIR_COLOR,
                            GM_STYLIST_CHILD_FACE, GM_STYLIST_CHILD_SKIN_COLOR})
        for (uint32_t icon : Icons(picker))
            EXPECT_EQ(HsField(CHAR_APPEARANCE_SEX, icon), 1 - sex) << picker;
    // Unchecking returns to the player's own sex.
    Check(GM_STYLIST_CHILD_GENDER, false);
    EXPECT_EQ(HsField(CHAR_APPEARANCE_SEX, PreviewWord()), sex);
}

TEST_F(GmHairStyleTest, RandomLeavesSizeAndGender) {
    // Size 12 is stored as 4 and the sex is 1; both are non-zero, so a roll that cleared either
    // field would be noticed.
    const uint32_t word = HsWord(2, 1, 1, 1, 1, 1, 12);
    Open(word);
    // A fixed seed makes the eight rolls the same on every run.
    Run([] { RandomSetSeed(7, 11); });
    for (int i = 0; i < 8; ++i) {
        Notify(GM_STYLIST_CHILD_RANDOM, CTLBTN_NOTIFY_CLICKED, 0);
        const uint32_t shown = PreviewWord();
        EXPECT_EQ(HsField(CHAR_APPEARANCE_BODY_SCALE, shown),
                  HsField(CHAR_APPEARANCE_BODY_SCALE, word));
        EXPECT_EQ(HsField(CHAR_APPEARANCE_SEX, shown), 1u);
        // The bound is that of the word's own profession and sex, since another pair may have a
        // different number of styles.
        EXPECT_LT(HsField(CHAR_APPEARANCE_HAIR_STYLE, shown),
                  GmStylistChoiceCounts(2, 1).hairStyle);
    }
}

TEST_F(GmHairStyleTest, HairColourIconsShowTheSubstituteStyle) {
    // For profession 3 and sex 0 the rules above replace style 5 by 3.
    Open(HsWord(3, 0, 5));
    const std::vector<uint32_t> colours = Icons(GM_STYLIST_CHILD_HAIR_COLOR);
    ASSERT_EQ(colours.size(), GmStylistChoiceCounts(3, 0).hairColor);
    for (uint32_t i = 0; i < colours.size(); ++i) {
        // Each icon combines the substitute style with its own index as the colour, while the
        // player's chosen style remains 5.
        EXPECT_EQ(HsField(CHAR_APPEARANCE_HAIR_STYLE, colours[i]), 3u) << i;
        EXPECT_EQ(HsField(CHAR_APPEARANCE_HAIR_COLOR, colours[i]), i);
    }
    // The style picker's own icons are not substituted.
    const std::vector<uint32_t> styles = Icons(GM_STYLIST_CHILD_HAIR_STYLE);
    // Guards the access to styles[5] below.
    ASSERT_GT(styles.size(), 5u);
    EXPECT_EQ(HsField(CHAR_APPEARANCE_HAIR_STYLE, styles[5]), 5u);
}

TEST_F(GmHairStyleTest, AProfessionWithoutChoicesKeepsItsFields) {
    // No profession: the constant tables have no choices for it.
    const GmStylistCounts none = GmStylistChoiceCounts(0, 0);
    // The counts are unsigned, so a sum of 0 shows at once that all four are 0.
    ASSERT_EQ(none.hairStyle + none.hairColor + none.face + none.skinColor, 0u);
    // Style, colour, face and skin are all non-zero, so a field reset to 0 for lack of choices
    // would change the word.
    const uint32_t word = HsWord(0, 0, 4, 3, 2, 1);
    Open(word);
    for (uint32_t picker : {GM_STYLIST_CHILD_HAIR_STYLE, GM_STYLIST_CHILD_HAIR_COLOR,
                            GM_STYLIST_CHILD_FACE, GM_STYLIST_CHILD_SKIN_COLOR})
        EXPECT_TRUE(Icons(picker).empty()) << picker;
    // With no choices there is no valid index to roll or to wrap to, so both notifications must
    // leave the word alone and Apply disabled.
    Notify(GM_STYLIST_CHILD_RANDOM, CTLBTN_NOTIFY_CLICKED, 0);
    Notify(GM_STYLIST_CHILD_HAIR_STYLE, GM_PICKER_NOTIFY_PICK, 1);
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_EQ(PreviewWord(), word);
}

TEST_F(GmHairStyleTest, TheHelmBoxShowsOrHidesTheHeadPiece) {
    constexpr uint32_t kHsInventory = 600, kHsEquipBag = 77, kHsHelm = 9, kHsHelmType = 16;
    uint32_t slot = 0;
    Run([&] {
        ItemCliInstall();
        m_items = true;
        slot = ItemCliTypeGetEquipSlot(kHsHelmType);
    });
    // The slot comes from the item type and indexes the doll's item array below, so it is checked
    // against the array's size first.
    ASSERT_LT(slot, DOLL_SLOTS);
    const auto deliver = [&](uint32_t id, const NetPeerValues& values) {
        Run([&] { EXPECT_EQ(m_conn.Deliver(id, values), 1u) << id; });
    };
    // The order matters, since later messages name ids set up by earlier ones: the inventory, its
    // equipped bag, the helm item, and last the helm's place in that bag.
    deliver(324, {kHsInventory, 0u});
    deliver(319, {kHsInventory, uint32_t(ITEM_BAG_TYPE_EQUIPPED), 0u, kHsEquipBag,
                  uint32_t(ITEM_EQUIP_SLOTS), 0u});
    deliver(350, {kHsHelm, 100u, kHsHelmType, 1u, 0u, 0u, 0u, 0u, 7u});
    deliver(318, {kHsInventory, kHsHelm, kHsEquipBag, slot});
    // The helm is already worn when the dialog opens, so an empty slot in the preview comes from
    // the unchecked box and not from a missing item.
    Open(HsWord(1, 0, 2));
    const FrameId preview = Child(GM_STYLIST_CHILD_PREVIEW);
    // Reads the preview's item id afresh on each call; 0 means that nothing is shown in the slot.
    const auto headPiece = [&] {
        GmDollState state{};
        Run([&] { GmDollGetState(preview, &state); });
        return state.items[slot];
    };
    EXPECT_EQ(headPiece(), 0u);  // unchecked at opening
    Check(GM_STYLIST_CHILD_HELM, true);
    EXPECT_EQ(headPiece(), kHsHelm);
    Check(GM_STYLIST_CHILD_HELM, false);
    EXPECT_EQ(headPiece(), 0u);
}

}  // namespace
