// The concise skill text offer: each button stores its wording, clears the
// pending offer (so it does not come back), tells the game frame and
// closes the dialog.
#include "Vh/Ui/Account/ActDlgConciseSkillTextOffer.h"

#include "Engine/Controls/CtlBtn.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

namespace {

using ActDlgConciseSkillTextOfferTest = CActLoginFixture;

TEST_F(ActDlgConciseSkillTextOfferTest, ChoiceIsStoredAndTheOfferCleared) {
    struct Case {
        uint32_t button;
        uint32_t concise;
        uint32_t notify;
    };
    for (const Case& c : {Case{ACT_OFFER_CHILD_BTN_CONCISE, 1, ACT_OFFER_NOTIFY_CONCISE},
                          Case{ACT_OFFER_CHILD_BTN_FULL, 0, ACT_OFFER_NOTIFY_FULL}}) {
        m_notes.clear();
        PrefFlag(ACT_OFFER_PREF_FLAG_PENDING, 1);
        PrefFlag(ACT_OFFER_PREF_FLAG_CONCISE, 1 - c.concise);
        FrameId dialog = 0;
        Run([&] {
            dialog = FrameCreate(m_parent, 0, 7, ActDlgConciseSkillTextOfferProc, 0, u"Offer");
        });
        ASSERT_NE(dialog, 0u);
        EXPECT_NE(ChildOf(dialog, ACT_OFFER_CHILD_FULL), 0u);
        Run([&] { CtlBtnPress(FrameGetChild(dialog, c.button)); });
        EXPECT_EQ(Read<uint32_t>([] { return PrefGetFlag(ACT_OFFER_PREF_FLAG_CONCISE); }),
                  c.concise);
        EXPECT_EQ(Read<uint32_t>([] { return PrefGetFlag(ACT_OFFER_PREF_FLAG_PENDING); }), 0u);
        ASSERT_EQ(m_notes.size(), 1u);
        EXPECT_EQ(m_notes[0].id, c.notify);
        EXPECT_FALSE(Read<bool>([&] { return FrameIsValid(dialog); }));
    }
}

}  // namespace
