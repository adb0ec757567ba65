// The deck builder over the scripted game connection: opened from its key
// in the game view, its attribute list raises an attribute at the peer and
// its header follows the character client, and its slot descriptions follow
// the skill bar the peer sends.
#include "tests/TestUtil/Ui/GmCharWorldHarness.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Trade/Cli/TradeCli.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/Attributes/Attributes.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmDeckBuilder.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmLeast.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewFrame.h"
#include "Vh/Ui/Game/GmViewInput.h"
#include "Vh/Ui/Game/GmViewMsg.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Narrow.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The character's agent id. Message 89 ties it to player 7, and the later messages and the
// attribute query use it.
constexpr uint32_t kGmDbConnAgent = 5;

// Stands in for the game view. It registers the view's messages while the frame is being created,
// and the create message then still passes on to the handler. GmViewMsgProc returns whether it
// took a message and gives the answer through result; the rest gets the default treatment.
uint32_t GmDbConnViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        GmViewRegisterMessages(hdr->frameId);
    uint32_t result = 0;
    if (GmViewMsgProc(hdr, p1, p2, &result))
        return result;
    return FrameDefProc(hdr, p1, p2);
}

// Surrounds the harness's world with what the deck builder dialog needs: the trade and cinematic
// clients, a view frame and a view host. The test talks to the dialog through its key, frame
// messages and scripted peer messages.
class GmDeckBuilderConn : public CGmCharWorldHarness<> {
protected:
    GmDeckBuilderConn() : CGmCharWorldHarness(u"/nonexistent/vh-deck-builder-conn/Prefs.ini") {}
    void BeforeWorld() override {
        // Starts from the default host and replaces just the sound call, so opening the dialog
        // plays nothing.
        m_host = GmViewMsgGetDefaultHost();
        m_host.playSound = [](uint32_t) {};
    }
    void EnterWorld() override {
        // Must match the first field of message 89 in the test, which makes agent 5 the player's
        // own character.
        m_world->Mission().playerId = 7;
        m_world->Mission().map = MISSION_MAP_OUTPOST;
        TradeCliInstall();
        TradeCliReset();
        CinematicCliInstall();
        // The view code gets the address of the member, so m_host has to stay in place until
        // LeaveWorld takes it back.
        GmViewMsgSetHost(&m_host);
        GmViewInitState();
        GmViewMsgReset();
        m_view = FrameCreate(0, 0, 6, GmDbConnViewProc, 0, u"View");
        FrameCreate(m_view, 0, GM_VIEW_CODE_TARGET, GmLeastProc, 0, nullptr);
        EXPECT_NE(m_world->CreateControlled(), nullptr);
    }
    void LeaveWorld() override {
        // The view goes first, while the host and the clients it was created with are still there.
        FrameDestroy(m_view);
        GmViewMsgSetHost(nullptr);
        GmViewResetShown();
        GmViewInitState();
        CinematicCliUninstall();
        TradeCliReset();
        TradeCliUninstall();
    }
    void Key() {
        // The key is read from the dialog's own row, so the test holds if the default binding
        // changes. The same key opens and closes the dialog, and the tick lets the frames catch
        // up.
        InWorld([&] { GmViewKeyDown(m_view, GmViewGetDialogRow(GM_DLG_DECK_BUILDER).key, 0); });
        Tick(16);
    }

    GmViewMsgHost m_host{};
    FrameId m_view = 0;
};

// An attribute of the profession that is not its primary one.
uint32_t GmDbConnAttrib(uint32_t profession) {
    uint32_t cursor = 0;
    // The cursor carries the position between calls, and an id of CHAR_ATTRIBS or more ends the
    // walk. A profession with nothing but primary attributes yields CHAR_ATTRIBS, which the test
    // asserts against.
    for (uint32_t id; (id = ConstAttribGetNext(profession, &cursor)) < CHAR_ATTRIBS;)
        if (!ConstAttribIsPrimary(id))
            return id;
    return CHAR_ATTRIBS;
}

TEST_F(GmDeckBuilderConn, ItsAttributeListRaisesAtThePeerAndTheDescriptionsFollowTheBar) {
    // Gives the header a readable pattern, so 10 points left of 30 come out as "10 of 30".
    StringFiles().PutStrings({{8, u"%str1%"}, {DECK_BUILDER_TEXT_ATTRIBS, u"%num1% of %num2%"}});
    const uint32_t attrib = GmDbConnAttrib(2);
    ASSERT_LT(attrib, CHAR_ATTRIBS);
    uint32_t skill = 0;
    // Stops at the first skill of profession 2. The search starts at 1 because 0 means no skill,
    // both here and in the bar below.
    for (uint32_t s = 1; s < SKILLS && !skill; ++s)
        if (ConstSkillGetData(s)->profession == 2)
            skill = s;
    ASSERT_NE(skill, 0u);
    // The character: profession 2, 10 of 30 attribute points unspent, rank
    // 3 in one attribute, the skill on slot 0 of its bar.
    Send({89, {7u, kGmDbConnAgent, 0u, 0u, 0u, 0u, std::u16string(u"Mira")}});
    Send({183, {kGmDbConnAgent, 2u, 0u, 0u}});
    Send({55, {kGmDbConnAgent, 10u, 30u}});
    Send({59, {kGmDbConnAgent, attrib, 3u, 3u}});
    Send({220, {skill, 1u}});
    // The bar has eight slots; a 0 leaves a slot empty.
    std::vector<uint32_t> bar(8, 0);
    bar[0] = skill;
    Send({218,
          {kGmDbConnAgent, NetPeerWordArray(bar), NetPeerWordArray(std::vector<uint32_t>(8, 0)),
           1u}});
    InWorld([&] {
        // Set before the dialog opens, so it comes up with the attribute section open and its list
        // shown.
        PrefSetFlag(DECK_BUILDER_PREF_ATTRIBS_OPEN, 1);
        PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 0);
        // Discards what was sent so far, so that the check for a single message after the press
        // counts the raise request alone.
        m_world->Sent();
    });
    Key();
    FrameId dialog = 0;
    InWorld([&] { dialog = DialogGetFrame(m_view, GM_DLG_DECK_BUILDER); });
    ASSERT_NE(dialog, 0u) << "its key opens the deck builder";
    // Finds the header frame again on each call and asks it for its name, so it reads what is
    // displayed at that moment. An empty array reads as an empty string.
    const auto header = [&] {
        TArray<char16_t> name;
        InWorld([&] {
            const FrameId section = FrameGetChild(dialog, DECK_BUILDER_CHILD_ATTRIBS);
            FrameSendMsg(FrameGetChild(section, DECK_BUILDER_ATTRIBS_CHILD_HEADER),
                         UI_CTL_GROUP_HEADER_MSG_GET_NAME, 0, reinterpret_cast<uintptr_t>(&name));
        });
        return Narrow(name.Count() ? name.Ptr() : u"");
    };
    EXPECT_EQ(header(), "10 of 30");
    // Raising the attribute in the deck builder's list asks the peer.
    InWorld([&] {
        const FrameId section = FrameGetChild(dialog, DECK_BUILDER_CHILD_ATTRIBS);
        const FrameId list = FrameGetChild(section, DECK_BUILDER_ATTRIBS_CHILD_LIST);
        ASSERT_TRUE(FrameIsShown(list));
        // The rows of the list's page are found by attribute id, so the lookup does not depend on
        // their order.
        const FrameId row = CtlFrameListGetItemFrameId(
            CtlViewGetPage(FrameGetChild(list, ATTRIB_LIST_CHILD_VIEW)), attrib);
        ASSERT_NE(row, 0u) << "the list shows the character's attribute";
        // Presses the real button inside the row's increase control, so the request takes the same
        // path as a player's click.
        FrameSendMsg(FrameGetChild(FrameGetChild(row, ATTRIB_ITEM_CHILD_INC), ATTRIB_BTN_CHILD),
                     CTLBTN_MSG_PRESS, 0, 0);
        const std::vector<NetPeerMsg> sent = m_world->Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 15u) << "the raise request";
    });
    Tick(16);
    uint32_t avail = 0;
    InWorld([&] { avail = CharCliAgentGetAttribPointsAvail(kGmDbConnAgent); });
    // The cost of the rank is left open: the test asks the client for the remaining points and
    // builds the expected header from that. With 6 left it would be "6 of 30".
    EXPECT_LT(avail, 10u);
    EXPECT_EQ(header(), std::to_string(avail) + " of 30") << "the header follows the spent points";
    // The descriptions: slot 0 shows the skill until the peer empties the bar.
    const auto row = [&] {
        TArray<char16_t> coded;
        InWorld([&] {
            const FrameId rows =
                DeckBuilderSkillRows(FrameGetChild(dialog, DECK_BUILDER_CHILD_SKILLS));
            CtlTextMlGetCodedText(FrameGetChild(rows, DECK_BUILDER_ROWS_CHILD_TEXT_FIRST), &coded);
        });
        return CodedToText(coded.Ptr());
    };
    // 58889 is the text of a filled slot, and the parenthesis opens its arguments; an empty slot
    // shows 58888.
    EXPECT_NE(row().find("58889("), std::string::npos) << row();
    // The same bar message with eight zeros. The dialog stays open, so its row has to follow the
    // change without being reopened.
    Send({218,
          {kGmDbConnAgent, NetPeerWordArray(std::vector<uint32_t>(8, 0)),
           NetPeerWordArray(std::vector<uint32_t>(8, 0)), 1u}});
    Tick(16);
    EXPECT_NE(row().find("58888"), std::string::npos) << row();
    // The key again closes it.
    Key();
    InWorld([&] { EXPECT_EQ(DialogGetFrame(m_view, GM_DLG_DECK_BUILDER), 0u); });
}

}  // namespace
