// The dye dialog: the colour rules as tables (signature, mix, warnings, the
// stack rule, the preview's view and mix colour), then the dialog on the
// controls' harness with the character and item clients on a scripted
// connection: dyes into slots, an item dropped on the preview, the item
// leaving its bag, Apply's request, an item type without an equipment slot;
// and the dialog opened on the game view by the inventory's dye request.
#include "Vh/Ui/Game/GmDye.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewMsg.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Ui/Game/GmAgentWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A colour word holds 4-bit codes, and its signature counts how often each code occurs, so 0x123
// and 0x321 compare equal while 0x112 and 0x122 do not. Each counter has room for three: a fourth
// 1 carries into the counter of code 2, which is why 0x1111 equals 0x2.
TEST(GmDye, SignatureCountsCodesInAnyOrderWithCarry) {
    struct Case {
        uint32_t a, b;
        bool equal;
    };
    const Case cases[] = {
        {0x123, 0x321, true},  {0x12, 0x21, true}, {0x11, 0x1, false},
        {0x112, 0x122, false}, {0x0, 0x0, true},   {0x1111, 0x2, true},  // four 1s carry into 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmDyeColorSignature(c.a) == GmDyeColorSignature(c.b), c.equal)
            << std::hex << c.a << " " << c.b;
    // Reading starts at the lowest digit and stops at the first 0, so 0x201 yields only the 1 and
    // the 2 above the gap is not counted.
    EXPECT_EQ(GmDyeColorSignature(0x201), GmDyeColorSignature(0x1)) << "a 0 code ends the word";
}

// Each slot's word is read from its lowest digit, and the codes are pushed in at the low end of
// the mix. 0x21, 0x3 and 0x54 give 1, 2, 3, 4, 5, that is 0x12345, of which the low four digits
// 0x2345 remain. Empty slots add nothing.
TEST(GmDye, MixKeepsTheLastFourCodesInSlotOrder) {
    const uint32_t five[GM_DYE_SLOTS] = {0x21, 0x3, 0, 0x54};
    EXPECT_EQ(GmDyeMix(five), 0x2345u);
    const uint32_t two[GM_DYE_SLOTS] = {0, 0x6, 0x7, 0};
    EXPECT_EQ(GmDyeMix(two), 0x67u);
    CLogCapture log;
    const uint32_t bad[GM_DYE_SLOTS] = {0xE1, 0, 0, 0};  // 14 is past the colour table
    // The valid 1 of 0xE1 is kept while the code 14 is dropped and logged, so one bad code does
    // not discard the rest of the word.
    EXPECT_EQ(GmDyeMix(bad), 0x1u) << "the unknown code is left out";
    EXPECT_FALSE(log.Drain().empty());
}

// An empty mix has its own constant; another mix gives an opaque colour, with 0xFF in the top
// byte.
TEST(GmDye, MixColour) {
    EXPECT_EQ(GmDyeMixColor(0), GM_DYE_NO_MIX_COLOR);
    const uint32_t one = GmDyeMixColor(0x5);
    EXPECT_EQ(one >> 24, 0xFFu);
    EXPECT_EQ(GmDyeMixColor(0x55), one) << "the mean of one colour is that colour";
    const uint32_t a = GmDyeMixColor(0x2), b = GmDyeMixColor(0x9), ab = GmDyeMixColor(0x29);
    for (int shift : {0, 8, 16}) {
        const uint32_t ca = (a >> shift) & 0xff, cb = (b >> shift) & 0xff;
        const uint32_t cab = (ab >> shift) & 0xff;
        // The slack of one on both bounds allows for rounding in the mean.
        EXPECT_LE(cab, std::max(ca, cb) + 1);
        EXPECT_GE(cab + 1, std::min(ca, cb)) << "channel-wise between the two";
    }
}

// The result is the id of the text to show, and 1 is the text of an acceptable mix. The facts are
// given in the order item present, the item's flags word, the item's colour word, the mix, and the
// colour word of each slot.
TEST(GmDye, WarningsInTheirOrder) {
    struct Case {
        const char* name;
        GmDyeFacts facts;
        uint32_t text;
    };
    // The mixes agree with the slot words: 0x2 and 0x43 give 0x234. The item's colour 0x32 matches
    // the mix 0x23 because the comparison ignores order, and it counts only when the flag
    // 0x20000000 is set; without it the same colours pass.
    const Case cases[] = {
        {"no item", {false, 0, 0, 0x2, {0x2, 0, 0, 0}}, 56451},
        {"no colour", {true, 0, 0, 0, {0, 0, 0, 0}}, 56450},
        {"single and mixed dyes", {true, 0, 0, 0x234, {0x2, 0x43, 0, 0}}, 56400},
        {"two of one colour", {true, 0, 0, 0x22, {0x2, 0x2, 0, 0}}, 56453},
        {"one dye", {true, 0, 0, 0x2, {0x2, 0, 0, 0}}, 1},
        {"two colours", {true, 0, 0, 0x23, {0x2, 0x3, 0, 0}}, 1},
        {"the item's colour", {true, 0x20000000, 0x32, 0x23, {0x2, 0x3, 0, 0}}, 56452},
        {"old packing", {true, 0, 0x32, 0x23, {0x2, 0x3, 0, 0}}, 1},
        {"another colour", {true, 0x20000000, 0x33, 0x23, {0x2, 0x3, 0, 0}}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmDyeWarning(c.facts), c.text) << c.name;
}

// A dye may occupy no more slots than its stack holds. The slot just filled keeps the dye, then
// the earliest of the others, and the return value is a bit mask of the slots that had to be
// emptied.
TEST(GmDye, AStackFillsAsManySlotsAsItHoldsTheEarliestKeepIt) {
    struct Case {
        const char* name;
        std::vector<uint32_t> before;
        uint32_t slot, dye, quantity;
        std::vector<uint32_t> after;
        uint32_t emptied;
    };
    // In the third row slots 0, 1 and 2 would use a stack of two three times; slot 2 is the new
    // one and slot 0 the earliest, so slot 1 is emptied and the mask is 0x2. Clearing a slot by
    // placing dye 0 does not set a bit, because the mask reports only slots other than the one
    // placed.
    const Case cases[] = {
        {"a single dye moves", {7, 0, 0, 0}, 1, 7, 1, {0, 7, 0, 0}, 0x1},
        {"a stack of two fills two", {7, 0, 0, 0}, 1, 7, 2, {7, 7, 0, 0}, 0},
        {"a third use empties the later", {7, 7, 0, 0}, 2, 7, 2, {7, 0, 7, 0}, 0x2},
        {"another dye stays", {7, 8, 0, 0}, 2, 7, 1, {0, 8, 7, 0}, 0x1},
        {"emptied by the player", {7, 8, 0, 0}, 0, 0, 0, {0, 8, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        uint32_t ids[GM_DYE_SLOTS] = {c.before[0], c.before[1], c.before[2], c.before[3]};
        EXPECT_EQ(GmDyePlace(ids, c.slot, c.dye, c.quantity), c.emptied) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(ids, ids + GM_DYE_SLOTS), c.after) << c.name;
    }
}

TEST(GmDye, ViewByEquipmentSlot) {
    // Slots 7 and 8 share the views of slots 2 and 4.
    const uint32_t views[] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    for (uint32_t slot = 0; slot < 9; ++slot)
        EXPECT_EQ(GmDyeViewOfSlot(slot), views[slot]) << slot;
    EXPECT_EQ(GmDyeViewOfSlot(9), 0u) << "no slot: no view";
}

// ---------------------------------------------------------------------------
// The dialog

constexpr uint32_t kInv = 1, kBag = 20;
// kRed and kPair are different items of the same colour 0x2, so a test can exceed one stack
// without touching the other and still mix a single colour.
constexpr uint32_t kRed = 40, kBlue = 41, kPair = 42, kCoat = 50, kOdd = 51;

// Fixture for the dialog over a world whose bag holds the items above. The helpers act on the
// dialog's child frames through messages and read the results back the same way, without access to
// the dialog's own state.
class GmDyeDialog : public CGmAgentWorld {
protected:
    // The inventory and the bag are announced before the items, because each item's last message
    // places it by kInv and kBag.
    void SetUp() override {
        CGmAgentWorld::SetUp();
        InWorld([this] {
            m_world->Send({324, {kInv, 0u}});
            m_world->Send({319, {kInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBag, 10u, 0u}});
            Item(kRed, GM_DYE_ITEM_TYPE_DYE, 1, 0x2, 0);
            Item(kBlue, GM_DYE_ITEM_TYPE_DYE, 1, 0x3, 1);
            Item(kPair, GM_DYE_ITEM_TYPE_DYE, 2, 0x2, 2);
            Item(kCoat, 4, 1, 0, 3);  // worn in equipment slot 5
            Item(kOdd, ITEM_TYPE_BAG, 1, 0, 4);
        });
    }
    // An item in the bag; a dye carries its colour word.
    void Item(uint32_t id, uint32_t type, uint32_t quantity, uint32_t colors, uint32_t slot) {
        m_world->Send({350, {id, 100u, type, 1u, 0u, 0u, 0u, 0u, 7u}});
        // The last value is the number of detail words that follow, so it must stay 1 exactly when
        // the colour word is pushed below and 0 otherwise.
        NetPeerValues details{id, 0u, quantity, std::u16string(), colors ? 1u : 0u};
        if (colors)
            details.push_back((590u << 20) | colors);
        m_world->Send({352, details});
        m_world->Send({318, {kInv, id, kBag, slot}});
    }
    // Pass 0 as the item to open without one. The create block is a local handed over by address,
    // so it is valid only until this method returns.
    void Open(uint32_t dye, uint32_t item) {
        const GmDyeCreate create{dye, item};
        m_dialog = Make(0, 0, 11, DyeDialogProc, reinterpret_cast<uintptr_t>(&create), 400, 600);
        Tick(16);
    }
    void Drop(uint32_t child, uint32_t kind, uint32_t item) {
        InWorld([&] {
            uint32_t result = 0;
            // The drag carries the address of the item id and of a result word; both are locals
            // that live through the send. The result is not checked, as the tests judge a drop by
            // the slots and the warning.
            const FrameMsgDrag drag{0, 0, kind, &item, reinterpret_cast<uintptr_t>(&result), 0, 0};
            // What the frame system hands the target of a drop.
            FrameSendTop(FrameGet(FrameGetChild(m_dialog, child)), FRAME_MSG_DROP,
                         reinterpret_cast<uintptr_t>(&drag), 0);
        });
    }
    void DyeInto(uint32_t slot, uint32_t dye) {
        Drop(GM_DYE_SLOT_FIRST + slot, GM_DYE_DRAG_ITEM, dye);
    }
    // The warning control returns coded text, which CodedToText turns into the decimal text id, so
    // the strings compared in the tests are the numbers GmDyeWarning returns.
    std::string Warning() {
        std::u16string coded;
        InWorld([&] {
            FrameSendMsg(FrameGetChild(m_dialog, GM_DYE_WARNING), CTLTEXT_MSG_GET_CODED, 0,
                         reinterpret_cast<uintptr_t>(&coded));
        });
        return CodedToText(coded.c_str());
    }
    bool ApplyEnabled() {
        bool enabled = false;
        InWorld([&] { enabled = FrameIsEnabled(FrameGetChild(m_dialog, GM_DYE_APPLY)); });
        return enabled;
    }
    std::vector<uint32_t> Slots() {
        std::vector<uint32_t> dyes;
        InWorld([&] {
            for (uint32_t s = 0; s < GM_DYE_SLOTS; ++s) {
                // Set to 0 before each query, so a slot that writes nothing reads as empty rather
                // than repeating the previous slot's dye.
                uint32_t item = 0;
                FrameSendMsg(FrameGetChild(m_dialog, GM_DYE_SLOT_FIRST + s),
                             GM_ITEM_IMAGE_MSG_GET_ITEM, 0, reinterpret_cast<uintptr_t>(&item));
                dyes.push_back(item);
            }
        });
        return dyes;
    }
    // Set by Open, or by a test that finds the dialog itself; the helpers above need it to be a
    // live frame.
    FrameId m_dialog = 0;
};

TEST_F(GmDyeDialog, NoItemWarnsUntilOneIsDroppedOnThePreview) {
    Open(kRed, 0);
    EXPECT_EQ(Warning(), "56451");
    EXPECT_FALSE(ApplyEnabled());
    Drop(GM_DYE_PREVIEW, GM_DYE_DRAG_ITEM, kRed);  // a dye is not an item to dye
    EXPECT_EQ(Warning(), "56451");
    Drop(GM_DYE_PREVIEW, GM_DYE_DRAG_ITEM, kCoat);
    EXPECT_EQ(Warning(), "1");
    EXPECT_TRUE(ApplyEnabled());
}

// Follows one dialog through a series of drops, so each expectation depends on the slots left by
// the step before.
TEST_F(GmDyeDialog, DyesMoveByTheirStackAndTheMixIsChecked) {
    Open(kRed, kCoat);
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{kRed, 0, 0, 0}));
    DyeInto(1, kRed);
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{0, kRed, 0, 0})) << "a single dye moves";
    DyeInto(2, kPair);
    DyeInto(3, kPair);
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{0, kRed, kPair, kPair})) << "two of a stack of two";
    EXPECT_EQ(Warning(), "56453") << "three of one colour";
    EXPECT_FALSE(ApplyEnabled());
    // kPair would now sit in slots 0, 2 and 3 with a stack of two. Slot 0 was just filled and slot
    // 2 is the earlier of the others, so slot 3 is emptied.
    DyeInto(0, kPair);
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{kPair, kRed, kPair, 0})) << "the earliest keep it";
    // Blue replaces the pair's dye in slot 2. Two reds and a blue remain, which passes because
    // only a mix made of a single repeated colour is refused.
    DyeInto(2, kBlue);
    EXPECT_EQ(Warning(), "1") << "red and blue";
    EXPECT_TRUE(ApplyEnabled());

    SentText();
    InWorld([&] { CtlBtnPress(FrameGetChild(m_dialog, GM_DYE_APPLY)); });
    std::vector<NetPeerMsg> sent;
    // Other messages may be among those sent, so only the apply request, id 106, is kept. It must
    // occur exactly once.
    InWorld([&] {
        for (NetPeerMsg& msg : m_world->Sent())
            if (msg.id == 106)
                sent.push_back(std::move(msg));
    });
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].values.size(), 2u);
    EXPECT_EQ(sent[0].values[0].value, kCoat);
    // The second value is a byte block of 4-byte item ids: 12 bytes for three dyes. The empty slot
    // 3 is left out instead of being sent as 0.
    std::vector<uint32_t> dyes(sent[0].values[1].bytes.size() / 4);
    memcpy(dyes.data(), sent[0].values[1].bytes.data(), dyes.size() * 4);
    EXPECT_EQ(dyes, (std::vector<uint32_t>{kPair, kRed, kBlue})) << "the dyes in slot order";
    // Applying destroys the dialog, so the helpers must not be used after this point.
    InWorld([&] { EXPECT_FALSE(FrameIsValid(m_dialog)); });
}

// The dialog starts acceptable and must fall back to the warning for a missing item, which also
// disables Apply.
TEST_F(GmDyeDialog, TheItemLeavingItsBagClearsThePreview) {
    Open(kRed, kCoat);
    EXPECT_TRUE(ApplyEnabled());
    InWorld([&] { m_world->Send({333, {kInv, kCoat}}); });  // out of its bag
    Tick(16);
    EXPECT_EQ(Warning(), "56451");
    EXPECT_FALSE(ApplyEnabled());
}

TEST_F(GmDyeDialog, AnItemTypeWithoutAnEquipmentSlotIsDressedWithoutAView) {
    Open(kRed, 0);
    // Created after Open, so the line searched for below has to come from the drop.
    CLogCapture log;
    Drop(GM_DYE_PREVIEW, GM_DYE_DRAG_ITEM, kOdd);
    EXPECT_EQ(Warning(), "1") << "accepted, as any item of the inventory";
    bool logged = false;
    for (const auto& line : log.Drain())
        logged |= line.second.find(u"no equipment slot") != std::u16string::npos;
    EXPECT_TRUE(logged);
}

// The game view as far as its message table goes: the inventory's dye
// request (a dye used on an item) reaches it as a UI message.
uint32_t GmDyeViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Registration happens on create, before the test broadcasts its request; the create message
    // then still goes on to the handlers below.
    if (hdr->msgId == FRAME_MSG_CREATE)
        GmViewRegisterMessages(hdr->frameId);
    uint32_t result = 0;
    // A true return means the message was handled and the result is final; the rest gets the
    // default treatment.
    if (GmViewMsgProc(hdr, p1, p2, &result))
        return result;
    return FrameDefProc(hdr, p1, p2);
}

constexpr uint32_t kUiInvDyeRequest = FRAME_MSG_GAME + 0x19a;  // {dye, item to dye}
constexpr uint32_t kCoatEquipSlot = 5;

// Adds a game view to the fixture, so the dialog is opened by the view's message handling instead
// of by Open.
class GmDyeOnTheView : public GmDyeDialog {
protected:
    void SetUp() override {
        GmDyeDialog::SetUp();
        // Starts from the default host and replaces only the sound call, so no sound is played.
        // The view code is given a pointer to this member, and TearDown must withdraw it before
        // the fixture goes away.
        m_host = GmViewMsgGetDefaultHost();
        m_host.playSound = [](uint32_t) {};
        InWorld([&] {
            // The view restores and stores dialog placements as preferences.
            PrefSetLocalPath(u"/nonexistent/vh-gm-dye-view/Prefs.ini");
            PrefStartup();
            GmViewMsgSetHost(&m_host);
            GmViewInitState();
            GmViewMsgReset();
            m_view = FrameCreate(0, 0, 6, GmDyeViewProc, 0, u"View");
        });
    }
    // Undoes SetUp from the view outwards: the view is destroyed while its host is still set, then
    // host, shown dialogs, view state and preferences are reset, as they outlive a single test.
    // The world goes last.
    void TearDown() override {
        InWorld([&] {
            FrameDestroy(m_view);
            GmViewMsgSetHost(nullptr);
            GmViewResetShown();
            GmViewInitState();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        GmDyeDialog::TearDown();
    }
    // Reads what the preview is wearing; the items and dyes arrays are indexed by equipment slot.
    GmDollState Doll() {
        GmDollState state{};
        InWorld([&] {
            FrameSendMsg(FrameGetChild(m_dialog, GM_DYE_PREVIEW), DOLL_MSG_GET_STATE, 0,
                         reinterpret_cast<uintptr_t>(&state));
        });
        return state;
    }
    GmViewMsgHost m_host{};
    FrameId m_view = 0;
};

TEST_F(GmDyeOnTheView, TheInventorysDyeRequestOpensTheDialogThatPreviewsAndApplies) {
    InWorld([&] {
        const GmDyeCreate request{kRed, kCoat};
        FrameBroadcastMsg(kUiInvDyeRequest, reinterpret_cast<uintptr_t>(&request), 0);
        // The test does not create the dialog, so it looks it up in the view's dialog table, which
        // gives 0 for a dialog that is not open.
        m_dialog = DialogGetFrame(m_view, GM_DLG_DYE);
    });
    Tick(16);
    ASSERT_NE(m_dialog, 0u) << "the dye request opens the dye dialog";
    EXPECT_EQ(Slots(), (std::vector<uint32_t>{kRed, 0, 0, 0}));
    EXPECT_EQ(Warning(), "1");

    GmDollState state = Doll();
    EXPECT_EQ(state.items[kCoatEquipSlot], kCoat) << "the character wears the coat";
    EXPECT_EQ(state.dyes[kCoatEquipSlot], 0x2u) << "in the red of the first dye";
    DyeInto(1, kBlue);
    state = Doll();
    EXPECT_EQ(state.items[kCoatEquipSlot], kCoat);
    // The preview gets the whole mix: slot 0 gives 2 and slot 1 gives 3, hence 0x23.
    EXPECT_EQ(state.dyes[kCoatEquipSlot], 0x23u) << "red then blue, the first code highest";

    SentText();
    InWorld([&] { CtlBtnPress(FrameGetChild(m_dialog, GM_DYE_APPLY)); });
    std::vector<NetPeerMsg> sent;
    InWorld([&] {
        for (NetPeerMsg& msg : m_world->Sent())
            if (msg.id == 106)
                sent.push_back(std::move(msg));
    });
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].values.size(), 2u);
    EXPECT_EQ(sent[0].values[0].value, kCoat);
    std::vector<uint32_t> dyes(sent[0].values[1].bytes.size() / 4);
    memcpy(dyes.data(), sent[0].values[1].bytes.data(), dyes.size() * 4);
    EXPECT_EQ(dyes, (std::vector<uint32_t>{kRed, kBlue})) << "the dyes in slot order";
    // Checked through the view's table rather than the old frame id, so the view must also have
    // forgotten the dialog.
    InWorld([&] { EXPECT_EQ(DialogGetFrame(m_view, GM_DLG_DYE), 0u) << "Apply closes it"; });
}

}  // namespace
