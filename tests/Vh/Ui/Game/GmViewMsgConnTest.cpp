// The game view's reactions end to end: server messages from the scripted
// game peer go through the product's character, trade and cinematic clients
// to a game view that registers by the table, and change its HUD and its
// camera requests. Only the camera's calls and the sounds are recorded in
// place of the camera and the sound system. The clients run on the frame
// harness's game thread in a property context of their own.
#include "tests/TestUtil/Ui/GmCharWorldHarness.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstObserve.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Party/Cli/PartyCliInt.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Trade/Cli/TradeCli.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/Attributes/Attributes.h"
#include "Vh/Ui/Game/Book/BkSpread.h"
#include "Vh/Ui/Game/Controls/GmCtlColorPick.h"
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"
#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmAgentDialogue.h"
#include "Vh/Ui/Game/GmAgentDoll.h"
#include "Vh/Ui/Game/GmAgentStatus.h"
#include "Vh/Ui/Game/GmDeckBuilder.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/GmGoldEdit.h"
#include "Vh/Ui/Game/GmItemSplit.h"
#include "Vh/Ui/Game/GmLeast.h"
#include "Vh/Ui/Game/GmMatch.h"
#include "Vh/Ui/Game/GmMobile.h"
#include "Vh/Ui/Game/GmNpc.h"
#include "Vh/Ui/Game/GmPerf.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/Game/GmSkillCapture.h"
#include "Vh/Ui/Game/GmSkillPlace.h"
#include "Vh/Ui/Game/GmSkillTome.h"
#include "Vh/Ui/Game/GmTrade.h"
#include "Vh/Ui/Game/GmTradeCart.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewFrame.h"
#include "Vh/Ui/Game/GmViewInput.h"
#include "Vh/Ui/Game/GmViewMsg.h"
#include "Vh/Ui/Game/GmWeaponBar.h"
#include "Vh/Ui/Game/GmWeaponSlot.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/InvSalvage.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/Game/Inventory/InvUpgrade.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "Vh/Ui/Game/Observe/ObAutoObserve.h"
#include "Vh/Ui/Game/Observe/ObGameList.h"
#include "Vh/Ui/Game/Observe/ObGameSelect.h"
#include "Vh/Ui/Game/Party/PtEntry.h"
#include "Vh/Ui/Game/Party/PtFormation.h"
#include "Vh/Ui/Game/Party/PtFrame.h"
#include "Vh/Ui/Game/Party/PtInvite.h"
#include "Vh/Ui/Game/Party/PtRoster.h"
#include "Vh/Ui/Game/Party/PtSearch.h"
#include "Vh/Ui/Game/Party/PtUtil.h"
#include "Vh/Ui/Game/PvpItem/PvpItem.h"
#include "Vh/Ui/Game/PvpItem/PvpItemInt.h"
#include "Vh/Ui/Game/PvpItem/PvpItemList.h"
#include "Vh/Ui/Game/Vendor/Vendor.h"
#include "Vh/Ui/Game/Vendor/VnAcctNameSet.h"
#include "Vh/Ui/Game/Vendor/VnBuy.h"
#include "Vh/Ui/Game/Vendor/VnCollect.h"
#include "Vh/Ui/Game/Vendor/VnCraft.h"
#include "Vh/Ui/Game/Vendor/VnCustomize.h"
#include "Vh/Ui/Game/Vendor/VnElementCache.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnGuildAddService.h"
#include "Vh/Ui/Game/Vendor/VnGuildFaction.h"
#include "Vh/Ui/Game/Vendor/VnGuildRegister.h"
#include "Vh/Ui/Game/Vendor/VnGuildTabard.h"
#include "Vh/Ui/Game/Vendor/VnLearnSkill.h"
#include "Vh/Ui/Game/Vendor/VnPlayerInventory.h"
#include "Vh/Ui/Game/Vendor/VnSell.h"
#include "Vh/Ui/Game/Vendor/VnTradeBuy.h"
#include "Vh/Ui/Game/Vendor/VnTradeSell.h"
#include "Vh/Ui/Game/Vendor/VnUnlockHero.h"
#include "Vh/Ui/Game/Vendor/VnUnlockItem.h"
#include "Vh/Ui/Game/Vendor/VnUnlockSkill.h"
#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiFrameQueue.h"
#include "Vh/Ui/UiGameWindows.h"
#include "Vh/Ui/UiNameCreator.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Frame/EditType.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Sound/SndCallLog.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_gmVmConnLog;

struct GmVmConnChat {
    uint32_t channel;
    std::string text;
    explicit GmVmConnChat(const CommUiChannelText& msg)
        : channel(msg.channel), text(CodedToText(msg.text)) {}
};
std::ostream& operator<<(std::ostream& out, const GmVmConnChat& chat) {
    return out << chat.channel << " " << chat.text;
}

uint32_t GmVmConnViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        GmViewRegisterMessages(hdr->frameId);
    // The trade window's notifications go where the game view sends them.
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1 &&
        reinterpret_cast<const FrameMsgNotify*>(p1)->childCode ==
            GM_DLG_FIRST_CODE + GM_DLG_TRADE) {
        GmViewNotify(hdr->frameId, *reinterpret_cast<const FrameMsgNotify*>(p1));
        return 0;
    }
    // So do the party window's and its question's.
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const uint32_t code = reinterpret_cast<const FrameMsgNotify*>(p1)->childCode;
        if (code == GM_VIEW_CODE_PARTY || code == GM_DLG_FIRST_CODE + GM_DLG_PARTY_CONTEXT_MENU) {
            GmViewNotify(hdr->frameId, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        }
    }
    uint32_t result = 0;
    if (GmViewMsgProc(hdr, p1, p2, &result))
        return result;
    return FrameDefProc(hdr, p1, p2);
}

class GmViewMsgConn : public CGmCharWorldHarness<> {
protected:
    GmViewMsgConn() : CGmCharWorldHarness(u"/nonexistent/vh-gm-view-msg-conn/Prefs.ini") {}
    void BeforeWorld() override {
        s_gmVmConnLog.clear();
        m_host = GmViewMsgGetDefaultHost();
        m_host.camShake = [](float strength, float) {
            s_gmVmConnLog.push_back("shake " + std::to_string(int(strength * 10.0f)));
        };
        m_host.camSetMode = [](uint32_t mode, uint32_t on) {
            s_gmVmConnLog.push_back("camMode " + std::to_string(mode) + " " + std::to_string(on));
        };
        m_host.playSound = [](uint32_t) {};
    }
    void EnterWorld() override {
        m_world->Mission().playerId = 7;
        m_world->Mission().map = MISSION_MAP_OUTPOST;
        TradeCliInstall();
        TradeCliReset();
        CinematicCliInstall();
        GmViewMsgSetHost(&m_host);
        GmViewInitState();
        GmViewMsgReset();
        m_view = FrameCreate(0, 0, 6, GmVmConnViewProc, 0, u"View");
        FrameCreate(m_view, 0, GM_VIEW_CODE_TARGET, GmLeastProc, 0, nullptr);
        FrameCreate(m_view, 0, GM_VIEW_CODE_TRADE_BUTTON, GmLeastProc, 0, nullptr);
        EXPECT_NE(m_world->CreateControlled(), nullptr);
    }
    void LeaveWorld() override {
        FrameDestroy(m_view);
        GmViewMsgSetHost(nullptr);
        GmViewResetShown();
        GmViewInitState();
        CinematicCliUninstall();
        TradeCliReset();
        TradeCliUninstall();
    }
    bool Shown(uint32_t code) {
        bool shown = false;
        Run([&] {
            const FrameId child = FrameGetChild(m_view, code);
            shown = child && FrameIsShown(child);
        });
        return shown;
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_view, code); });
        return child;
    }
    FrameId Dialog(uint32_t dialog) {
        FrameId frame = 0;
        Run([&] { frame = DialogGetFrame(m_view, dialog); });
        return frame;
    }
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        out.swap(s_gmVmConnLog);
        return out;
    }

    GmViewMsgHost m_host{};
    FrameId m_view = 0;
};

TEST_F(GmViewMsgConn, ServerMessagesChangeTheHudAndTheCamera) {
    // A notice on the error channel: the error line.
    std::u16string coded;
    Run([&] { coded = TextEncodeId(70000); });
    Send({93, {coded}});
    Send({94, {0u, 7u}});
    EXPECT_NE(Child(GM_VIEW_CODE_ERROR_LINE), 0u);

    // A camera shake.
    Send({69, {AgentMsgBits(1.5f), AgentMsgBits(2.0f)}});
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"shake 15"});

    // A cinematic starts: the camera's cinematic request, the HUD hidden.
    ASSERT_TRUE(Shown(GM_VIEW_CODE_TARGET));
    Send({257, {1u}});
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"camMode 0 1"});
    EXPECT_FALSE(Shown(GM_VIEW_CODE_TARGET));
    // Replaced by another: the first ends, the HUD comes back for a moment.
    Send({257, {1u}});
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"camMode 0 0", "camMode 0 1"}));

    // A trade request from a player without an agent shows nothing; from
    // player 2, whose character is near, it opens the trade window.
    Send({5, {99u}});
    EXPECT_EQ(Dialog(GM_DLG_TRADE), 0u);
    InWorld([] { TradeCliReset(); });
    Send({89, {2u, 22u, 0u, 0u, 0u, 0u, std::u16string(u"P2")}});
    InWorld([this] { m_world->CreateChar(22, CHAR_CLASS_PLAYER_BASE + 2); });
    Send({5, {2u}});
    EXPECT_NE(Dialog(GM_DLG_TRADE), 0u);

    // The vendor of a dialog opens its window.
    Send({196, {5u}});
    Send({195, {1u, 0u}});
    EXPECT_NE(Dialog(GM_DLG_VENDOR), 0u);
}

// Talking to a non-player character: the server's dialogue text opens the
// dialogue window with an answer button per link, and the chosen answer
// goes back as message 59, once.
TEST_F(GmViewMsgConn, TalkingToACharacterOpensTheDialogueAndTheAnswerGoesBack) {
    StringFiles().PutStrings({{8, u"%str1%"}, {61240, u"Well met. <a=5>Tell me more</a>"}});
    std::u16string coded;
    Run([&] { coded = TextEncodeId(61240); });
    Send({128, {coded}});
    Send({129, {30u}});
    const FrameId dialog = Dialog(GM_DLG_NPC_INTERACT);
    ASSERT_NE(dialog, 0u);
    Tick(16);
    Tick(16);
    FrameId button = 0;
    Run([&] {
        const FrameId body = GmNpcDialogGetBody(dialog);
        button = FrameGetChild(body, GM_NPC_BODY_CHILD_LINK);
    });
    ASSERT_NE(button, 0u);
    InWorld([&] { m_world->Sent(); });
    for (int click = 0; click < 2; ++click)
        InWorld([&] {
            FrameMsgMouse mouse{};
            mouse.inside = 1;
            FrameSendTop(FrameGet(button), FRAME_MSG_MOUSE_DOWN,
                         reinterpret_cast<uintptr_t>(&mouse), 0);
            FrameSendTop(FrameGet(button), FRAME_MSG_MOUSE_UP, reinterpret_cast<uintptr_t>(&mouse),
                         0);
        });
    std::vector<std::pair<uint32_t, uint32_t>> answers;
    InWorld([&] {
        for (const NetPeerMsg& msg : m_world->Sent())
            answers.emplace_back(msg.id, msg.values.empty() ? 0 : msg.values[0].value);
    });
    EXPECT_EQ(answers, (std::vector<std::pair<uint32_t, uint32_t>>{{59, 5}}));
    // Its close key closes it.
    InWorld([&] { FrameClose(dialog); });
    Tick(16);
    EXPECT_EQ(Dialog(GM_DLG_NPC_INTERACT), 0u);
}

// Lines spoken by characters near the player wait in the dialogue queue as
// bubbles and show one after another.
TEST_F(GmViewMsgConn, SpokenLinesBecomeBubblesOneAfterAnother) {
    StringFiles().PutStrings({{61241, u"The river is high today."}, {61242, u"Elder"}});
    FrameId queue = 0;
    Run([&] {
        static constexpr UiFrameQueueCreate kQueue = {3, 0};
        queue = FrameCreate(m_view, 0, GM_VIEW_CODE_NPC_DIALOGUE_2, UiFrameQueueProc,
                            reinterpret_cast<uintptr_t>(&kQueue), u"NpcDialogue2");
    });
    std::u16string name, text;
    Run([&] {
        name = TextEncodeId(61242);
        text = TextEncodeId(61241);
    });
    Send({158, {30u, name, 0u, text}});
    Send({158, {31u, name, 0u, text}});
    Tick(16);
    std::vector<std::pair<uint32_t, bool>> bubbles;
    Run([&] {
        for (FrameId child = FrameGetFirstChild(queue); child; child = FrameGetNextSibling(child)) {
            GmAgentDialogueState state{};
            EXPECT_TRUE(GmAgentDialogueGetState(child, &state));
            bubbles.emplace_back(state.agent, FrameIsShown(child));
        }
        FrameDestroy(queue);
    });
    EXPECT_EQ(bubbles, (std::vector<std::pair<uint32_t, bool>>{{30, true}, {31, false}}));
}

// Talking to a merchant: each service the server offers becomes a tab of
// the vendor window (pages that record their service stand in for the
// service pages); a page's close request, a new interaction and the
// window's close each end the frame.
std::vector<uint32_t> s_gmVmConnPages;
uint32_t GmVmConnPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        s_gmVmConnPages.push_back(
            reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<uintptr_t*>(p1))->kind);
    return FrameDefProc(hdr, p1, p2);
}

TEST_F(GmViewMsgConn, TalkingToAMerchantOpensTheVendorWithATabPerService) {
    s_gmVmConnPages.clear();
    // Restored however the test ends.
    struct PageSeam {
        PageSeam() {
            for (uint32_t kind : {CHAR_TRANSACTION_BUY, CHAR_TRANSACTION_SELL})
                VnFrameSetPageProc(kind, GmVmConnPageProc);
        }
        ~PageSeam() {
            for (uint32_t kind : {CHAR_TRANSACTION_BUY, CHAR_TRANSACTION_SELL})
                VnFrameSetPageProc(kind, nullptr);
        }
    } seam;
    auto pages = [&](FrameId vendor) {
        uint32_t count = 0;
        Run([&] {
            const FrameId control = FrameGetChild(vendor, VN_FRAME_CHILD_PAGES);
            while (control && CtlPageGetPageFrame(control, count))
                ++count;
        });
        return count;
    };
    Send({196, {5u}});
    Send({195, {uint32_t(CHAR_TRANSACTION_BUY), 0u}});
    Send({195, {uint32_t(CHAR_TRANSACTION_SELL), 0u}});
    const FrameId first = Dialog(GM_DLG_VENDOR);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(pages(first), 2u);
    EXPECT_EQ(s_gmVmConnPages, (std::vector<uint32_t>{1, 11}));
    // A new interaction replaces the frame.
    Send({196, {5u}});
    Send({195, {uint32_t(CHAR_TRANSACTION_SELL), 0u}});
    const FrameId second = Dialog(GM_DLG_VENDOR);
    ASSERT_NE(second, 0u);
    bool firstLives = true;
    Run([&] { firstLives = FrameIsValid(first); });
    EXPECT_FALSE(firstLives);
    EXPECT_EQ(pages(second), 1u);
    // Its page asks to close it.
    InWorld([&] {
        const FrameId page = CtlPageGetPageFrame(FrameGetChild(second, VN_FRAME_CHILD_PAGES), 0);
        FrameNotifyParent(page, VN_PAGE_NOTIFY_CLOSE, 0, 0);
    });
    EXPECT_EQ(Dialog(GM_DLG_VENDOR), 0u);
    // The window's close closes it too.
    Send({196, {5u}});
    Send({195, {uint32_t(CHAR_TRANSACTION_BUY), 0u}});
    const FrameId third = Dialog(GM_DLG_VENDOR);
    ASSERT_NE(third, 0u);
    InWorld([&] { FrameClose(third); });
    Tick(16);
    EXPECT_EQ(Dialog(GM_DLG_VENDOR), 0u);
}

// A merchant of the scripted peer with the product's buy and sell pages:
// the player buys a stock item and sells one of the own items; the
// server's answers reach the pages.
TEST_F(GmViewMsgConn, AtAMerchantThePlayerBuysAndSells) {
    constexpr uint32_t kInv = 1, kBackpack = 10, kStockSword = 41, kOwnGem = 42;
    using std::string_literals::operator""s;
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        m_world->Send({324, {kInv, 0u}});
        m_world->Send({350, {50u, 7050u, uint32_t(ITEM_TYPE_BAG), 0u, 0u, 0u, 0u, 0u, 0u}});
        m_world->Send({319, {kInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBackpack, 4u, 50u}});
        m_world->Send({350, {kStockSword, 7041u, 2u, 0u, 0u, 0u, 0u, 0u, 100u}});
        m_world->Send({350, {kOwnGem, 7042u, 11u, 0u, 0u, 0u, 0u, 0u, 30u}});
        for (uint32_t item : {50u, kStockSword, kOwnGem})
            m_world->Send({352, {item, 0u, 1u, std::u16string(), 0u}});
        m_world->Send({318, {kInv, kOwnGem, kBackpack, 0u}});
        m_world->Send({320, {kInv, 1000u}});
        PrefSetFlag(PREF_FLAG_VENDOR_SHOW_BAG0, 1);
        m_world->Sent();
    });
    std::unique_ptr<CSndCallLog> sounds;
    Run([&] { sounds = std::make_unique<CSndCallLog>(); });
    // Closed, the sounds' log and the item client gone, however the test ends.
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[this, &sounds] {
        InWorld([&] {
            if (const FrameId vendor = DialogGetFrame(m_view, GM_DLG_VENDOR))
                FrameDestroy(vendor);
            ItemCliReset();
            ItemCliUninstall();
            sounds.reset();
        });
    }};
    Send({196, {5u}});
    Send({132, {NetPeerWordArray({0, kStockSword})}});
    Send({197, {uint32_t(CHAR_TRANSACTION_BUY), u"wares"s}});
    Send({195, {uint32_t(CHAR_TRANSACTION_SELL), 0u}});
    const FrameId vendor = Dialog(GM_DLG_VENDOR);
    ASSERT_NE(vendor, 0u);
    auto page = [&](uint32_t code) {
        return CtlPageGetPageFrame(FrameGetChild(vendor, VN_FRAME_CHILD_PAGES), code);
    };
    // Buy: the stock's first item is selected at 2 x 100. The player clicks
    // the quantity spinner's up arrow twice and the peer reads 3 pieces for
    // 600.
    InWorld([&] {
        const FrameId buy = page(0);
        ASSERT_NE(buy, 0u);
        EXPECT_EQ(VnItemGetItemId(FrameGetChild(buy, VN_BUY_CHILD_DETAIL)), kStockSword);
        const FrameId quantity =
            FrameGetChild(FrameGetChild(buy, VN_BUY_CHILD_DETAIL), VN_BUY_ITEM_CHILD_QUANTITY);
        for (int click = 0; click < 2; ++click)
            FrameNotifyParent(FrameGetChild(quantity, VN_QUANTITY_CHILD_SPINNER),
                              CTL_SCROLL_NOTIFY_LINE_BACK, 0, 0);
    });
    Tick(16);
    InWorld([&] {
        EXPECT_EQ(VnQuantityGetValue(FrameGetChild(FrameGetChild(page(0), VN_BUY_CHILD_DETAIL),
                                                   VN_BUY_ITEM_CHILD_QUANTITY)),
                  3u);
        CtlBtnPress(FrameGetChild(page(0), VN_BUY_CHILD_BUY));
        EXPECT_EQ(m_world->Sent(),
                  (std::vector<NetPeerMsg>{
                      {77,
                       {uint32_t(CHAR_TRANSACTION_BUY), 600u, NetPeerWordArray({}), std::string(),
                        0u, NetPeerWordArray({kStockSword}), std::string(1, char(3))}}}));
    });
    // The peer's success plays the purchase sound.
    Send({204, {uint32_t(CHAR_TRANSACTION_BUY)}});
    InWorld([&] {
        std::vector<std::string> plays;
        for (std::string& line : sounds->Take())
            if (line.rfind("Play", 0) == 0)
                plays.push_back(line.substr(0, line.find(" flags")));
        EXPECT_EQ(plays, std::vector<std::string>{"Play #" + std::to_string(VN_BUY_SOUND_DONE)});
        CtlBtnPress(FrameGetChild(page(0), VN_BUY_CHILD_BUY));
        EXPECT_EQ(m_world->Sent().size(), 1u);
    });
    // The peer refuses the next one: the error box.
    Send({198, {uint32_t(CHAR_TRANSACTION_BUY), 5u}});
    InWorld([&] { EXPECT_NE(FrameGetChild(page(0), VN_BUY_CHILD_ERROR), 0u); });
    // Sell: the own gem, the whole (single) piece at its value.
    InWorld([&] {
        const FrameId sell = page(1);
        ASSERT_NE(sell, 0u);
        EXPECT_EQ(VnItemGetItemId(FrameGetChild(sell, VN_SELL_CHILD_DETAIL)), kOwnGem);
        CtlBtnPress(FrameGetChild(sell, VN_SELL_CHILD_SELL));
        EXPECT_EQ(
            m_world->Sent(),
            (std::vector<NetPeerMsg>{{74,
                                      {uint32_t(CHAR_TRANSACTION_SELL), 0u,
                                       NetPeerWordArray({kOwnGem}), 30u, NetPeerWordArray({})}}}));
    });
    // The server takes the gem: it leaves the list and the detail.
    Send({349, {0u, kOwnGem}});
    InWorld([&] {
        EXPECT_EQ(VnItemGetItemId(FrameGetChild(page(1), VN_SELL_CHILD_DETAIL)), 0u);
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page(1), VN_SELL_CHILD_SELL)));
    });
}

// A trader of the scripted peer with the product's trader pages: the list
// shows the server's prices; the player asks for a quote and buys at it,
// then asks for a quote of an own item and sells at it; leaving the vendor
// cancels a quote still held.
TEST_F(GmViewMsgConn, AtATraderThePlayerTradesAtQuotedPrices) {
    constexpr uint32_t kInv = 1, kBackpack = 10, kStockRune = 41, kOwnDye = 42;
    using std::string_literals::operator""s;
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        m_world->Send({324, {kInv, 0u}});
        m_world->Send({350, {50u, 7050u, uint32_t(ITEM_TYPE_BAG), 0u, 0u, 0u, 0u, 0u, 0u}});
        m_world->Send({319, {kInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBackpack, 4u, 50u}});
        m_world->Send({350, {kStockRune, 7041u, 31u, 0u, 0u, 0u, 0u, 0u, 10u}});
        m_world->Send({350, {kOwnDye, 7042u, 31u, 0u, 0u, 0u, 0u, 0x80000u, 10u}});
        m_world->Send({352, {50u, 0u, 1u, std::u16string(), 0u}});
        m_world->Send({352, {kStockRune, 0u, 1u, std::u16string(), 0u}});
        m_world->Send({352, {kOwnDye, 0u, 20u, std::u16string(), 0u}});
        m_world->Send({318, {kInv, kOwnDye, kBackpack, 0u}});
        m_world->Send({320, {kInv, 1000u}});
        PrefSetFlag(PREF_FLAG_VENDOR_SHOW_BAG0, 1);
        m_world->Sent();
    });
    std::unique_ptr<CSndCallLog> sounds;
    Run([&] { sounds = std::make_unique<CSndCallLog>(); });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[this, &sounds] {
        InWorld([&] {
            if (const FrameId vendor = DialogGetFrame(m_view, GM_DLG_VENDOR))
                FrameDestroy(vendor);
            ItemCliReset();
            ItemCliUninstall();
            sounds.reset();
        });
    }};
    auto plays = [&] {
        std::vector<std::string> out;
        InWorld([&] {
            for (std::string& line : sounds->Take())
                if (line.rfind("Play", 0) == 0)
                    out.push_back(line.substr(0, line.find(" flags")));
        });
        return out;
    };
    // The trader offers both services: kind 31, lots of 10.
    Send({196, {5u}});
    Send({205, {uint32_t(CHAR_TRANSACTION_TRADE_BUY), 31u, 10u, 0u}});
    Send({205, {uint32_t(CHAR_TRANSACTION_TRADE_SELL), 31u, 10u, 0u}});
    const FrameId vendor = Dialog(GM_DLG_VENDOR);
    ASSERT_NE(vendor, 0u);
    auto page = [&](uint32_t code) {
        return CtlPageGetPageFrame(FrameGetChild(vendor, VN_FRAME_CHILD_PAGES), code);
    };
    auto press = [&](uint32_t code, uint32_t child) {
        InWorld([&] { CtlBtnPress(FrameGetChild(page(code), child)); });
    };
    // The sell page asked for the estimate of the own dye at once.
    InWorld([&] {
        EXPECT_EQ(
            m_world->Sent(),
            (std::vector<NetPeerMsg>{{76,
                                      {uint32_t(CHAR_TRANSACTION_TRADE_SELL), 1u, 0u,
                                       NetPeerWordArray({kOwnDye}), 0u, NetPeerWordArray({})}}}));
    });
    // Buy: the price list, the quote, the purchase at the quoted price.
    Send({132, {NetPeerWordArray({kStockRune})}});
    Send({216, {NetPeerWordArray({150})}});
    Send({134, {uint32_t(CHAR_TRANSACTION_TRADE_BUY)}});
    InWorld([&] {
        const FrameId list = CtlViewGetPage(FrameGetChild(page(0), VN_TRADE_BUY_CHILD_LIST));
        const FrameId row = CtlFrameListGetItemFrameId(list, kStockRune);
        ASSERT_NE(row, 0u);
        EXPECT_EQ(GmGoldGetAmount(FrameGetChild(row, VN_TRADE_ITEM_CHILD_GOLD)), 150u);
    });
    press(0, VN_TRADE_BUY_CHILD_REQUEST_QUOTE);
    Send({247, {kStockRune, 160u}});
    press(0, VN_TRADE_BUY_CHILD_BUY);
    InWorld([&] {
        EXPECT_EQ(m_world->Sent(),
                  (std::vector<NetPeerMsg>{
                      {76,
                       {uint32_t(CHAR_TRANSACTION_TRADE_BUY), 0u, 0u, NetPeerWordArray({}), 0u,
                        NetPeerWordArray({kStockRune})}},
                      {74,
                       {uint32_t(CHAR_TRANSACTION_TRADE_BUY), 160u, NetPeerWordArray({}), 0u,
                        NetPeerWordArray({kStockRune})}}}));
    });
    Send({204, {uint32_t(CHAR_TRANSACTION_TRADE_BUY)}});
    EXPECT_EQ(plays(), std::vector<std::string>{"Play #" + std::to_string(VN_TRADE_SOUND_DONE)});
    // Sell: the estimate shows, then the quote and the sale of one lot.
    Send({132, {NetPeerWordArray({kOwnDye})}});
    Send({216, {NetPeerWordArray({40})}});
    Send({134, {uint32_t(CHAR_TRANSACTION_TRADE_SELL)}});
    InWorld([&] {
        FrameId row = 0;
        FrameSendMsg(FrameGetChild(page(1), VN_TRADE_SELL_CHILD_INVENTORY), VN_INV_MSG_GET_ROW,
                     kOwnDye, reinterpret_cast<uintptr_t>(&row));
        ASSERT_NE(row, 0u);
        EXPECT_EQ(GmGoldGetAmount(FrameGetChild(row, VN_TRADE_ITEM_CHILD_GOLD)), 40u);
    });
    press(1, VN_TRADE_SELL_CHILD_REQUEST_QUOTE);
    Send({247, {kOwnDye, 45u}});
    press(1, VN_TRADE_SELL_CHILD_SELL);
    InWorld([&] {
        EXPECT_EQ(
            m_world->Sent(),
            (std::vector<NetPeerMsg>{{76,
                                      {uint32_t(CHAR_TRANSACTION_TRADE_SELL), 0u, 0u,
                                       NetPeerWordArray({kOwnDye}), 0u, NetPeerWordArray({})}},
                                     {74,
                                      {uint32_t(CHAR_TRANSACTION_TRADE_SELL), 0u,
                                       NetPeerWordArray({kOwnDye}), 45u, NetPeerWordArray({})}}}));
    });
    Send({313, {kOwnDye, 10u}});
    Send({204, {uint32_t(CHAR_TRANSACTION_TRADE_SELL)}});
    EXPECT_EQ(plays(), std::vector<std::string>{"Play #" + std::to_string(VN_TRADE_SOUND_DONE)});
    // A quote held when the vendor closes is cancelled.
    press(1, VN_TRADE_SELL_CHILD_REQUEST_QUOTE);
    Send({247, {kOwnDye, 45u}});
    InWorld([&] {
        m_world->Sent();
        FrameDestroy(vendor);
        EXPECT_EQ(m_world->Sent(),
                  (std::vector<NetPeerMsg>{{75, {uint32_t(CHAR_TRANSACTION_TRADE_SELL)}}}));
    });
}

// The game view's weapon set bar with the scripted peer: a click on a slot
// and the view's next-set key each ask the server for the set (message 50);
// the bar's current set moves only with the server's answer (the item
// client's current set, message 328), which marks the slot.
TEST_F(GmViewMsgConn, TheWeaponSetBarSwitchesSetsWithTheServer) {
    constexpr uint32_t kInv = 1;
    // The input host's defaults but for the camera, the walk controller and
    // the cinematic, which this world does not run.
    GmViewInputHost input = GmViewInputGetDefaultHost();
    input.camGetMode = [](uint32_t) { return 0u; };
    input.walkKeyDown = [](uint32_t, bool* handled) { *handled = false; };
    input.cinematicRunning = [] { return false; };
    FrameId bar = 0;
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        GmViewInputSetHost(&input);
        for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
            PrefSetFlag(WEAPON_BAR_PREF_FIRST + set, set != 1);
        m_world->Send({324, {kInv, 0u}});
        bar = FrameCreate(m_view, 0, GM_VIEW_CODE_WEAPON_BAR, GmWeaponBarProc, 0, u"WeaponBar");
        m_world->Sent();
    });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[&] {
        InWorld([&] {
            FrameDestroy(bar);
            GmViewInputSetHost(nullptr);
            ItemCliReset();
            ItemCliUninstall();
        });
    }};
    ASSERT_NE(bar, 0u);
    auto marked = [&] {
        std::vector<uint32_t> sets;
        InWorld([&] {
            for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
                const FrameId slot = FrameGetChild(bar, GmWeaponSlotChildCode(set));
                WeaponSlotState state{};
                if (slot && GmWeaponSlotGetState(slot, &state) && state.active)
                    sets.push_back(set);
            }
        });
        return sets;
    };
    auto current = [&] {
        uint32_t set = 0, pending = 0;
        InWorld([&] { GmWeaponBarGetSets(bar, &set, &pending); });
        return set;
    };
    ASSERT_EQ(marked(), std::vector<uint32_t>{0});

    // A click on set 2's slot.
    InWorld([&] {
        FrameMsgMouse mouse{};
        mouse.inside = 1;
        FrameSendTop(FrameGet(FrameGetChild(bar, GmWeaponSlotChildCode(2))), FRAME_MSG_MOUSE_DOWN,
                     reinterpret_cast<uintptr_t>(&mouse), 0);
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{50, {2u}}}));
    });
    EXPECT_EQ(current(), 0u) << "the set in hand until the server answers";
    Send({328, {kInv, 2u}});
    EXPECT_EQ(current(), 2u);
    EXPECT_EQ(marked(), std::vector<uint32_t>{2});

    // The next-set key (134) skips set 1, which is off, and wraps to 0.
    InWorld([&] {
        GmViewKeyDown(m_view, 134, 0);
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{50, {3u}}}));
    });
    Send({328, {kInv, 3u}});
    EXPECT_EQ(marked(), std::vector<uint32_t>{3});
    InWorld([&] {
        GmViewKeyDown(m_view, 134, 0);
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{50, {0u}}}));
    });
    Send({328, {kInv, 0u}});
    EXPECT_EQ(current(), 0u);
    EXPECT_EQ(marked(), std::vector<uint32_t>{0});
}

// A trade with a second player whom the scripted peer plays: the peer's
// invitation opens the prompt, View opens the panel (and the inventory),
// the player drags a single item and a stack (through the split dialog)
// into the cart and offers gold, the peer offers its side, both accept,
// the peer carries the trade out and the summary lines reach the chat.
// Every trade request reaches the peer once and in order.
TEST_F(GmViewMsgConn, APlayerTradesItemsAndGoldWithAnother) {
    constexpr uint32_t kInv = 1, kBackpack = 10, kSword = 41, kArrows = 43, kShield = 44;
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        m_world->Send({324, {kInv, 0u}});
        m_world->Send({350, {50u, 7050u, uint32_t(ITEM_TYPE_BAG), 0u, 0u, 0u, 0u, 0u, 0u}});
        m_world->Send({319, {kInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBackpack, 4u, 50u}});
        for (uint32_t item : {kSword, kArrows, kShield}) {
            const uint32_t flags = item == kArrows ? TRADE_ITEM_FLAG_STACK : 0u;
            m_world->Send({350, {item, 7000u + item, 2u, 0u, 0u, 0u, 0u, flags, 10u}});
            m_world->Send({352, {item, 0u, item == kArrows ? 20u : 1u, std::u16string(), 0u}});
        }
        m_world->Send({318, {kInv, kSword, kBackpack, 0u}});
        m_world->Send({318, {kInv, kArrows, kBackpack, 1u}});
        m_world->Send({320, {kInv, 1000u}});
        m_world->Sent();
    });
    std::unique_ptr<CBroadcastRecorder> chat;
    std::unique_ptr<CSndCallLog> sounds;
    Run([&] {
        chat = std::make_unique<CBroadcastRecorder>();
        chat->Typed<CommUiChannelText, GmVmConnChat>(COMM_UI_CHANNEL_TEXT);
        sounds = std::make_unique<CSndCallLog>();
    });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[&] {
        InWorld([&] {
            if (const FrameId trade = DialogGetFrame(m_view, GM_DLG_TRADE))
                FrameDestroy(trade);
            ItemCliReset();
            ItemCliUninstall();
            chat.reset();
            sounds.reset();
        });
    }};
    std::vector<std::string> peer;  // the trade requests the peer read
    auto answer = [&](uint32_t status) {
        InWorld([&] {
            for (const NetPeerMsg& msg : m_world->Sent())
                if (msg.id <= 7)
                    peer.push_back(NetPeerDescribe(msg));
            m_world->Send({1, {status}});
        });
    };
    // The second player, near; the peer invites the player.
    Send({89, {2u, 22u, 0u, 0u, 0u, 0u, std::u16string(u"P2")}});
    InWorld([this] { m_world->CreateChar(22, CHAR_CLASS_PLAYER_BASE + 2); });
    Send({0, {2u}});
    const FrameId trade = Dialog(GM_DLG_TRADE);
    ASSERT_NE(trade, 0u);
    InWorld([&] {
        EXPECT_EQ(FrameGetChild(trade, TRADE_CHILD_CART_PLAYER), 0u) << "the prompt first";
        CtlBtnPress(FrameGetChild(trade, TRADE_CHILD_BTN_VIEW));
    });
    EXPECT_NE(Dialog(GM_DLG_INVENTORY), 0u) << "the inventory comes with the panel";
    auto drop = [&](uint32_t slot, uint32_t item) {
        InWorld([&] {
            const FrameId list =
                FrameGetChild(FrameGetChild(trade, TRADE_CHILD_CART_PLAYER), TRADE_CART_CHILD_LIST);
            uint32_t result = TRADE_CART_DROP_ACCEPT;
            const FrameMsgDrag drag{
                0, 0, TRADE_CART_DRAG_ITEM, &item, reinterpret_cast<uintptr_t>(&result), 0, 0};
            FrameSendTop(FrameGet(CtlFrameListGetItemFrameId(list, slot)), FRAME_MSG_DROP,
                         reinterpret_cast<uintptr_t>(&drag), 0);
        });
    };
    drop(0, kSword);
    answer(TRADE_STATUS_DONE);
    // The stack asks how many: all of them.
    drop(1, kArrows);
    InWorld([&] {
        const FrameId split =
            FrameGetChild(FrameGetChild(trade, TRADE_CHILD_CART_PLAYER), TRADE_CART_CHILD_SPLIT);
        ASSERT_NE(split, 0u);
        CtlBtnPress(FrameGetChild(split, ITEM_SPLIT_CHILD_MAX));
        CtlBtnPress(FrameGetChild(split, ITEM_SPLIT_CHILD_OK));
    });
    answer(TRADE_STATUS_DONE);
    InWorld([&] {
        FrameSendMsg(FrameGetChild(trade, TRADE_CHILD_GOLD_EDIT_PLAYER), GOLD_EDIT_MSG_SET_VALUE,
                     250, 0);
        CtlBtnPress(FrameGetChild(trade, TRADE_CHILD_BTN_MODIFY));
    });
    answer(TRADE_STATUS_DONE);
    // The peer's side: a shield and 1,200 gold, then its own submit.
    Send({4, {kShield, 1u}});
    Send({3, {1200u}});
    Send({6, {}});
    InWorld([&] { CtlBtnPress(FrameGetChild(trade, TRADE_CHILD_BTN_ACCEPT)); });
    answer(TRADE_STATUS_DONE);
    InWorld([&] { chat->TakeText(); });
    // Both accepted: the peer carries the trade out.
    Send({1, {uint32_t(TRADE_STATUS_NOTICE)}});
    Send({9, {}});
    EXPECT_EQ(peer, (std::vector<std::string>{"msg 0 { 2 }", "msg 2 { 41 1 }", "msg 2 { 43 20 }",
                                              "msg 3 { 250 }", "msg 7 { }"}));
    EXPECT_EQ(Dialog(GM_DLG_TRADE), 0u);
    InWorld([&] {
        const std::string name = CodedToText(CharCliPlayerGetCodedName(2));
        const std::string given = CodedToText(ItemCliGetName(kSword, 1, 0)) + " + 9 + " +
                                  CodedToText(ItemCliGetName(kArrows, 0x403, 20)) + " + 9 + " +
                                  CodedToText(ItemCliFormatGold(250, 0));
        const std::string received = CodedToText(ItemCliGetName(kShield, 1, 0)) + " + 9 + " +
                                     CodedToText(ItemCliFormatGold(1200, 0));
        std::vector<std::string> lines;
        for (size_t i = 0; i < chat->Calls().size(); ++i)
            if (chat->Calls()[i].n == COMM_UI_CHANNEL_TEXT)
                lines.push_back(chat->Payload<GmVmConnChat>(i).text);
        EXPECT_EQ(lines, (std::vector<std::string>{"1100(10=[" + name + "],11=[" + received + "])",
                                                   "1101(10=[" + name + "],11=[" + given + "])"}));
        std::vector<std::string> plays;
        for (std::string& line : sounds->Take())
            if (line.rfind("Play", 0) == 0)
                plays.push_back(line.substr(0, line.find(" flags")));
        EXPECT_EQ(plays, std::vector<std::string>{"Play #" + std::to_string(TRADE_SOUND_DONE)});
    });
}

// A registrar and a guild hall of the scripted peer with the product's
// account and guild pages: the player types the own name to make it the
// account name, registers a guild with a valid name and tag, and buys a
// guild service; each request carries its fields and each completion is
// written to the chat (the account name, the service) or closes the window
// (the account name, the registration).
TEST_F(GmViewMsgConn, AtARegistrarAndAGuildHallThePlayerUsesTheAccountAndGuildServices) {
    constexpr uint32_t kInv = 1, kFee = 1000;
    using std::string_literals::operator""s;
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        m_world->Send({324, {kInv, 0u}});
        m_world->Send({320, {kInv, 30000u}});
        m_world->Send({89, {7u, 5u, 0u, 0u, 0u, 0u, u"Ada Stone"s}});
        m_world->Sent();
    });
    std::unique_ptr<CBroadcastRecorder> ui;
    Run([&] {
        ui = std::make_unique<CBroadcastRecorder>();
        ui->Typed<CommUiChannelText, GmVmConnChat>(COMM_UI_CHANNEL_TEXT);
    });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[this, &ui] {
        InWorld([&] {
            if (const FrameId vendor = DialogGetFrame(m_view, GM_DLG_VENDOR))
                FrameDestroy(vendor);
            ItemCliReset();
            ItemCliUninstall();
            ui.reset();
        });
    }};
    auto chat = [&] {
        std::vector<std::string> out;
        InWorld([&] {
            for (std::string& line : ui->TakeText())
                if (line.rfind("0x7f ", 0) == 0)
                    out.push_back(line.substr(5));
        });
        return out;
    };
    auto page = [&](uint32_t code) {
        return CtlPageGetPageFrame(
            FrameGetChild(DialogGetFrame(m_view, GM_DLG_VENDOR), VN_FRAME_CHILD_PAGES), code);
    };
    auto press = [&](uint32_t code, uint32_t child) {
        InWorld([&] { CtlBtnPress(FrameGetChild(page(code), child)); });
    };
    // The registrar offers the account name and the guild registration.
    Send({196, {5u}});
    Send({195, {uint32_t(CHAR_TRANSACTION_ACCT_NAME_SET), 0u}});
    Send({195, {uint32_t(CHAR_TRANSACTION_GUILD_REGISTER), kFee}});
    ASSERT_NE(Dialog(GM_DLG_VENDOR), 0u);
    // The account name: the own name, confirmed by typing it.
    press(0, VN_ACCT_NAME_SET_CHILD_SET);
    InWorld([&] {
        const FrameId confirm = FrameGetChild(page(0), VN_ACCT_NAME_SET_CHILD_CONFIRM);
        ASSERT_NE(confirm, 0u);
        TestUtilEditType(FrameGetChild(confirm, VN_ACCT_NAME_SET_CONFIRM_CHILD_EDIT), u"Ada Stone");
        CtlBtnPress(FrameGetChild(confirm, VN_ACCT_NAME_SET_CONFIRM_CHILD_OK));
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{78, {0u, u"Ada Stone"s}}}));
    });
    chat();
    Send({204, {uint32_t(CHAR_TRANSACTION_ACCT_NAME_SET)}});
    EXPECT_EQ(chat(), (std::vector<std::string>{"10 58769(7=\"Ada Stone\")"}));
    EXPECT_EQ(Dialog(GM_DLG_VENDOR), 0u) << "the completion closes the window";
    // The registration: a refused name first, then the registration that
    // closes the window.
    Send({196, {5u}});
    Send({195, {uint32_t(CHAR_TRANSACTION_GUILD_REGISTER), kFee}});
    ASSERT_NE(Dialog(GM_DLG_VENDOR), 0u);
    InWorld([&] {
        const FrameId form = CtlViewGetPage(FrameGetChild(page(0), VN_GUILD_REGISTER_CHILD_FORM));
        TestUtilEditType(FrameGetChild(FrameGetChild(form, VN_GUILD_REGISTER_FORM_CHILD_NAME),
                                       UI_NAME_CREATOR_CHILD_EDIT),
                         u"Iron Oaks");
        TestUtilEditType(FrameGetChild(FrameGetChild(form, VN_GUILD_REGISTER_FORM_CHILD_TAG),
                                       UI_NAME_CREATOR_CHILD_EDIT),
                         u"IRON");
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(page(0), VN_GUILD_REGISTER_CHILD_REGISTER)));
    });
    const NetPeerMsg registration{54, {kFee, u"Iron Oaks"s, u"IRON"s}};
    press(0, VN_GUILD_REGISTER_CHILD_REGISTER);
    InWorld([&] { EXPECT_EQ(m_world->Sent(), std::vector<NetPeerMsg>{registration}); });
    Send({198, {uint32_t(CHAR_TRANSACTION_GUILD_REGISTER), 14u}});
    InWorld([&] { EXPECT_NE(FrameGetChild(page(0), VN_GUILD_REGISTER_CHILD_ERROR), 0u); });
    press(0, VN_GUILD_REGISTER_CHILD_REGISTER);
    InWorld([&] { EXPECT_EQ(m_world->Sent(), std::vector<NetPeerMsg>{registration}); });
    Send({204, {uint32_t(CHAR_TRANSACTION_GUILD_REGISTER)}});
    EXPECT_EQ(Dialog(GM_DLG_VENDOR), 0u);
    // The guild hall: services 1 and 6 offered, 1 owned; the player buys 6.
    Send({196, {5u}});
    Send({200, {uint32_t(CHAR_TRANSACTION_GUILD_ADD_SERVICE), 0x42u, 0x2u}});
    ASSERT_NE(Dialog(GM_DLG_VENDOR), 0u);
    InWorld([&] {
        CtlFrameListSelectItem(CtlViewGetPage(FrameGetChild(page(0), VN_GUILD_SERVICE_CHILD_LIST)),
                               6);
        CtlBtnPress(FrameGetChild(page(0), VN_GUILD_SERVICE_CHILD_BUY));
        EXPECT_EQ(m_world->Sent(),
                  (std::vector<NetPeerMsg>{{52, {25000u, 6u, NetPeerWordArray({})}}}));
    });
    chat();
    Send({204, {uint32_t(CHAR_TRANSACTION_GUILD_ADD_SERVICE)}});
    EXPECT_EQ(chat(), (std::vector<std::string>{"10 1834(10=[996])"}));
    InWorld([&] {
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page(0), VN_GUILD_SERVICE_CHILD_BUY)))
            << "now owned";
    });
}

// The faction vendor on the game connection: a guild member with 6000
// points of side 0 opens the faction page (in the non-player interaction
// row), types the own name, donates 5000 points and sees the page refresh
// once the server reports the points left.
TEST_F(GmViewMsgConn, AtTheFactionVendorAGuildMemberDonatesAfterTypingTheName) {
    using std::string_literals::operator""s;
    StringFiles().PutStrings({{2729, u"%str1%"}});
    const std::string key(GUILD_KEY_BYTES, char(7));
    std::vector<uint32_t> stats(15, 0u);
    stats[1] = 6000;
    InWorld([&] {
        GuildCliInstall();
        m_world->Send({89, {7u, 5u, 0u, 0u, 0u, 0u, u"Ada Stone"s}});
        m_world->Send(
            {288,
             {7u, key, u"Iron Oaks"s, u"IRON"s, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 100u, 0u}});
        m_world->Send({280, {7u, key, 5u}});
        m_world->Send({233, NetPeerValues(stats.begin(), stats.end())});
        m_world->Sent();
    });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[this] {
        InWorld([&] {
            if (const FrameId vendor = DialogGetFrame(m_view, GM_DLG_NPC_INTERACT_VENDOR))
                FrameDestroy(vendor);
            GuildCliShutdown();
            GuildCliUninstall();
        });
    }};
    Send({196, {5u}});
    Send({201, {uint32_t(CHAR_TRANSACTION_GUILD_ADJUST_FACTION), 0u}});
    ASSERT_NE(Dialog(GM_DLG_NPC_INTERACT_VENDOR), 0u) << "the faction page's own row";
    EXPECT_EQ(Dialog(GM_DLG_VENDOR), 0u);
    for (int n = 0; n < 4; ++n)
        Tick(16);  // the player's name is decoded
    auto page = [&] {
        return CtlPageGetPageFrame(
            FrameGetChild(DialogGetFrame(m_view, GM_DLG_NPC_INTERACT_VENDOR), VN_FRAME_CHILD_PAGES),
            0);
    };
    auto status = [&] {
        std::string text;
        InWorld([&] {
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(FrameGetChild(page(), VN_GUILD_FACTION_CHILD_STATUS), &coded);
            coded.Add(0);
            text = CodedToText(coded.Ptr());
        });
        return text;
    };
    EXPECT_EQ(status(), "1011(1=100,2=6000,3=5000,7=\"Ada Stone\",8=\"Iron Oaks\")");
    InWorld([&] {
        const FrameId donate = FrameGetChild(page(), VN_GUILD_FACTION_CHILD_DONATE);
        EXPECT_FALSE(FrameIsEnabled(donate)) << "the name is not typed yet";
        TestUtilEditType(FrameGetChild(FrameGetChild(page(), VN_GUILD_FACTION_CHILD_CONFIRM),
                                       VN_GUILD_FACTION_CONFIRM_CHILD_EDIT),
                         u"Ada Stone");
        ASSERT_TRUE(FrameIsEnabled(donate));
        CtlBtnPress(donate);
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{53, {0u, 0u, 5000u}}}));
    });
    Send({204, {uint32_t(CHAR_TRANSACTION_GUILD_ADJUST_FACTION)}});
    stats[1] = 1000;
    Send({233, NetPeerValues(stats.begin(), stats.end())});
    Send({290, {7u, 0u, 5100u}});
    ASSERT_NE(Dialog(GM_DLG_NPC_INTERACT_VENDOR), 0u) << "the page stays open";
    EXPECT_EQ(status(), "1014(1=5100,2=1000,3=5000,7=\"Ada Stone\",8=\"Iron Oaks\")");
    InWorld(
        [&] { EXPECT_FALSE(FrameIsShown(FrameGetChild(page(), VN_GUILD_FACTION_CHILD_DONATE))); });
}

// The tabard vendor on the game connection: the leader of a guild with a
// tabard opens the editor in the big vendor window and sees the guild's
// tabard on the own character; Accept stays disabled until the design
// changes. The player steps the pattern, picks a background colour and sees
// each change on the character, buys the design for the service's price, and
// the completion closes the window.
TEST_F(GmViewMsgConn, AtTheTabardVendorAGuildLeaderDesignsAndBuysATabardSeenOnTheCharacter) {
    using std::string_literals::operator""s;
    constexpr uint32_t kInv = 1, kPrice = 2000;
    const std::string key(GUILD_KEY_BYTES, char(7));
    InWorld([&] {
        GuildCliInstall();
        ItemCliInstall();
        ItemCliReset();
        m_world->Send({324, {kInv, 0u}});
        m_world->Send({320, {kInv, 5000u}});
        // Level 20: the guild has its tabard {background 0x21, pattern colour
        // 0x65, emblem colour 0x43, pattern 7, variant 8, emblem 9, flags 1}.
        m_world->Send({288,
                       {7u, key, u"Iron Oaks"s, u"IRON"s, 20u, 0x21u, 0x65u, 0x43u, 7u, 8u, 9u, 1u,
                        0u, 100u, 0u}});
        m_world->Send({280, {7u, key, 5u}});
        m_world->Sent();
    });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[this] {
        InWorld([&] {
            if (const FrameId vendor = DialogGetFrame(m_view, GM_DLG_VENDOR))
                FrameDestroy(vendor);
            ItemCliReset();
            ItemCliUninstall();
            GuildCliShutdown();
            GuildCliUninstall();
        });
    }};
    Send({196, {5u}});
    Send({195, {uint32_t(CHAR_TRANSACTION_GUILD_TABARD), kPrice}});
    ASSERT_NE(Dialog(GM_DLG_VENDOR), 0u);
    auto page = [&] {
        return CtlPageGetPageFrame(
            FrameGetChild(DialogGetFrame(m_view, GM_DLG_VENDOR), VN_FRAME_CHILD_PAGES), 0);
    };
    // What the character doll shows: the tabard record it hands to the
    // character's composite.
    auto shown = [&] {
        std::vector<uint32_t> record;
        InWorld([&] {
            GmDollState doll{};
            const FrameId agentDoll = FrameGetChild(page(), VN_GUILD_TABARD_CHILD_DOLL);
            if (GmDollGetState(FrameGetChild(agentDoll, AGENT_DOLL_CHILD_DOLL), &doll) &&
                doll.hasDisplayRecord)
                record.assign(doll.displayRecord, doll.displayRecord + 7);
        });
        return record;
    };
    auto accept = [&] {
        bool enabled = false;
        InWorld(
            [&] { enabled = FrameIsEnabled(FrameGetChild(page(), VN_GUILD_TABARD_CHILD_ACCEPT)); });
        return enabled;
    };
    EXPECT_EQ(shown(), (std::vector<uint32_t>{0x21, 0x65, 0x43, 7, 8, 9, 1}));
    EXPECT_FALSE(accept()) << "the guild's own design";
    InWorld([&] {
        const FrameId pattern = FrameGetChild(page(), VN_GUILD_TABARD_CHILD_PATTERN);
        CtlBtnPress(FrameGetChild(pattern, VN_GUILD_TABARD_PATTERN_CHILD_RIGHT_LARGE));
    });
    EXPECT_EQ(shown(), (std::vector<uint32_t>{0x21, 0x65, 0x43, 8, 8, 9, 1}));
    InWorld([&] {
        const FrameId color = FrameGetChild(page(), VN_GUILD_TABARD_CHILD_COLOR);
        CtlBtnPress(FrameGetChild(color, VN_GUILD_TABARD_COLOR_CHILD_BACKGROUND));
        // The grid's swatch 12 picked by the player.
        CtlBtnPress(FrameGetChild(FrameGetChild(color, VN_GUILD_TABARD_COLOR_CHILD_GRID), 12));
    });
    const std::vector<uint32_t> design{0xC1, 0x65, 0x43, 8, 8, 9, 1};
    EXPECT_EQ(shown(), design);
    ASSERT_TRUE(accept());
    InWorld([&] {
        CtlBtnPress(FrameGetChild(page(), VN_GUILD_TABARD_CHILD_ACCEPT));
        NetPeerValues values{kPrice};
        for (const uint32_t word : design)
            values.push_back(word);
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{56, values}}));
    });
    Send({204, {uint32_t(CHAR_TRANSACTION_GUILD_TABARD)}});
    EXPECT_EQ(Dialog(GM_DLG_VENDOR), 0u) << "the completion closes the window";
}

}  // namespace

namespace {

// The party window's road on the party client and the game connection: in
// an outpost the own party's arrival opens the window with its formation
// panel; the player types a name into the invite field and presses Enter,
// and the invitation reaches the peer; once the invitee has joined, the
// peer moves the player into a game map, where the window (opened with the
// party key) shows the roster with each player's health bar.
ConstMission s_gmVmConnPartyRow{};

TEST_F(GmViewMsgConn, APartyFormedInAnOutpostShowsItsRosterInTheGameMap) {
    InWorld([] {
        PropObjectDestroy<PartyClient::Context>(PartyClient::GetContext());
        PropSet(PROP_SLOT_PARTY, nullptr);
        PartyCliInstall();
        s_gmVmConnPartyRow = {};
        s_gmVmConnPartyRow.maxParty = 8;
        s_gmVmConnPartyRow.maxLevel = 8;
        PtSetMissionRowSource([](uint32_t) -> const ConstMission* { return &s_gmVmConnPartyRow; });
    });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[this] {
        InWorld([&] {
            GmViewShowPartyWindow(m_view, false);
            PtSetMissionRowSource(nullptr);
            PartyCliUninstall();
            PropObjectDestroy<PartyClient::Context>(PartyClient::GetContext());
            PropSet(PROP_SLOT_PARTY, nullptr);
        });
    }};
    // The peer: party 3 of the local player (7), who leads it.
    const auto sendParty = [this](const std::vector<uint32_t>& players) {
        Send({466, {3u}});
        for (uint32_t player : players)
            Send({459, {3u, player, 1u}});
        Send({467, {3u}});
        Send({434, {3u, 1u}});
    };
    ASSERT_EQ(Child(GM_VIEW_CODE_PARTY), 0u);
    sendParty({7});
    const FrameId window = Child(GM_VIEW_CODE_PARTY);
    ASSERT_NE(window, 0u) << "the own party's arrival in an outpost opens the window";
    FrameId edit = 0;
    Run([&] {
        EXPECT_EQ(FrameGetChild(window, PT_FRAME_CHILD_VIEW), 0u);
        const FrameId formation = FrameGetChild(window, PT_FRAME_CHILD_FORMATION);
        ASSERT_NE(formation, 0u) << "the formation panel";
        const FrameId field = FrameGetChild(FrameGetChild(formation, PT_FORMATION_CHILD_LIST),
                                            PT_FORMATION_LIST_CHILD_INVITE);
        ASSERT_NE(field, 0u);
        EXPECT_TRUE(FrameIsShown(field)) << "the invite field";
        edit = FrameGetChild(field, PT_INVITE_CHILD_EDIT);
        // The player clicks into the field.
        FrameSetKeyFocus(edit);
    });
    ASSERT_NE(edit, 0u);
    InWorld([this] { m_world->Sent(); });
    // Each letter as a keyboard gives it: the key goes down, its character, up.
    for (const char letter : std::string("Mira")) {
        const std::string key =
            std::to_string(OS_KEY_A + uint32_t(std::toupper(uint8_t(letter)) - 'A'));
        std::string step = "keydown ";
        step += key;
        step += "; char ";
        step += letter;
        step += "; keyup ";
        step += key;
        Script(step);
    }
    // Enter: the key as the event pump hands it to the frames, but inside the
    // world, whose party client acts on it (the harness pumps its records
    // in its own property context).
    InWorld([] {
        FrameKeyDown(OS_KEY_ENTER, 0, 0);
        FrameKeyUp(OS_KEY_ENTER, 0);
    });
    std::vector<NetPeerMsg> sent;
    InWorld([&] { sent = m_world->Sent(); });
    EXPECT_EQ(sent, (std::vector<NetPeerMsg>{{161, {std::u16string(u"Mira")}}}))
        << "the invitation by the name as typed";

    // Mira (player 2) joins; the peer moves the party into a game map: a new
    // map builds a new game view, and the server sends the party again.
    Send({89, {2u, 22u, 0u, 0u, 0u, 0u, std::u16string(u"Mira")}});
    Send({459, {3u, 2u, 1u}});
    InWorld([&] {
        GmViewShowPartyWindow(m_view, false);
        FrameDestroy(m_view);
        m_world->Mission().map = MISSION_MAP_GAME;
        GmViewInitState();
        GmViewMsgReset();
        m_view = FrameCreate(0, 0, 6, GmVmConnViewProc, 0, u"View");
    });
    sendParty({7, 2});
    EXPECT_EQ(Child(GM_VIEW_CODE_PARTY), 0u) << "a game map opens the window on the key only";
    InWorld([&] { GmViewTogglePartyWindow(m_view); });
    Settle();
    const FrameId roster = Child(GM_VIEW_CODE_PARTY);
    ASSERT_NE(roster, 0u);
    Run([&] {
        EXPECT_EQ(FrameGetChild(roster, PT_FRAME_CHILD_FORMATION), 0u);
        const FrameId view = FrameGetChild(roster, PT_FRAME_CHILD_VIEW);
        ASSERT_NE(view, 0u) << "the roster's view";
        const FrameId players = FrameGetChild(CtlViewGetPage(view), PT_ROSTER_CHILD_PLAYERS);
        ASSERT_NE(players, 0u);
        for (uint32_t player : {7u, 2u}) {
            SCOPED_TRACE(player);
            const FrameId bar =
                FrameGetChild(CtlFrameListGetItemFrameId(players, player), PT_PLAYER_CHILD_BAR);
            ASSERT_NE(bar, 0u);
            const FrameId health = FrameGetChild(bar, AGENT_STATUS_CHILD_HEALTH);
            ASSERT_NE(health, 0u) << "the health bar";
            EXPECT_TRUE(FrameIsShown(health));
        }
    });
}

// Entering a match: the mission client takes the teams and their parties
// from the server; when the map's opening cinematic ends, the game view
// introduces the teams, the rated one first, with their guilds' names,
// and the introduction goes after its cards.
TEST_F(GmViewMsgConn, AMatchIntroducesItsTeamsAfterTheOpeningCinematic) {
    constexpr uint32_t kMission = 300;
    InWorld([] {
        MissionCliInstall();
        MissionCliContext* context = MissionCliGetContext();
        context->map = MISSION_MAP_GAME;
        context->m_missionId = kMission;
        context->m_playerId = 7;
        ConstMission row = *ConstMissionGetClientData(kMission);
        row.kind[1] = 3;
        ConstMissionSetTestRow(kMission, &row);
    });
    // Team 10 of party 1 without a rating, team 20 of party 2 rated 1500
    // (rank 3) with a second party 3.
    const struct {
        uint32_t party, token, rating, rank;
        const char16_t* guild;
        const char16_t* tag;
    } teams[] = {{1, 10, 0, 0, u"Red Banner", u"RB"},
                 {2, 20, 1500, 3, u"Blue Crest", u"BC"},
                 {3, 20, 0, 0, u"Blue Reserve", u"BR"}};
    for (const auto& team : teams) {
        Send({429,
              {team.party, team.token, uint32_t(TEAM_PARTY_FLAG_GUILD), 2u, 1u,
               std::u16string(u"Party")}});
        Send({430,
              {team.party, 1u, 2u, 3u, 4u, 5u, 6u, 7u, team.rating, team.rank,
               std::u16string(team.guild), std::u16string(team.tag)}});
    }
    EXPECT_EQ(Child(0), 0u) << "nothing before the cinematic ends";

    Send({257, {0u}});
    Send({254, {}});
    InWorld([] {
        CinematicCamera camera{};
        CinematicCliUpdate(0.1f, &camera);
    });
    const FrameId display = Child(0);
    ASSERT_NE(display, 0u);
    std::vector<std::string> cards;
    Run([&] {
        for (FrameId card = FrameGetFirstChild(display); card; card = FrameGetNextSibling(card)) {
            std::u16string name;
            FrameSendMsg(FrameGetChild(card, GM_MATCH_CHILD_NAME), CTLTEXT_MSG_GET_CODED, 0,
                         reinterpret_cast<uintptr_t>(&name));
            cards.push_back(std::to_string(FrameGetChildCode(card)) + " " +
                            CodedToText(name.c_str()));
        }
    });
    // A guild team's name is the guild's with its tag (text 2654).
    EXPECT_EQ(cards, (std::vector<std::string>{R"(20 2654(7="Blue Crest",8="BC"))",
                                               R"(10 2654(7="Red Banner",8="RB"))"}));

    // Shown after 2 s, gone with the cards after fade-in, hold and fade-out.
    auto opacity = [&](uint32_t token) {
        float value = -1;
        Run([&] {
            const FrameId card = FrameIsValid(display) ? FrameGetChild(display, token) : 0;
            value = card ? FrameGetOpacity(card) : -1;
        });
        return value;
    };
    for (int i = 0; i < 25; ++i)
        Tick(100);
    EXPECT_GT(opacity(20), 0.0f);
    EXPECT_GT(opacity(10), 0.0f);
    for (int i = 0; i < 120; ++i)
        Tick(100);
    Tick(16);
    EXPECT_EQ(Child(0), 0u);

    InWorld([this] {
        MsnTeamClear(MissionCliGetContext()->teams);
        ConstMissionSetTestRow(kMission, nullptr);
        MissionCliUninstall();
        m_world->Mission().Reinstall();
    });
}

// A customizer of the scripted peer with the product's customizer page: the
// player's customizable sword is offered at the service's price, the
// request carries the whole sword and the price, the peer's success plays
// the sound and its engraving greys the sword out.
TEST_F(GmViewMsgConn, AtACustomizerThePlayerCustomizesAnItem) {
    constexpr uint32_t kInv = 1, kBackpack = 10, kSword = 41, kPrice = 250;
    using std::string_literals::operator""s;
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        m_world->Send({324, {kInv, 0u}});
        m_world->Send({350, {50u, 7050u, uint32_t(ITEM_TYPE_BAG), 0u, 0u, 0u, 0u, 0u, 0u}});
        m_world->Send({319, {kInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBackpack, 4u, 50u}});
        m_world->Send(
            {350, {kSword, 7041u, 2u, 0u, 0u, 0u, 0u, VN_CUSTOMIZE_ITEM_FLAG_LISTED, 100u}});
        for (uint32_t item : {50u, kSword})
            m_world->Send({352, {item, 0u, 1u, std::u16string(), 0u}});
        m_world->Send({318, {kInv, kSword, kBackpack, 0u}});
        m_world->Send({320, {kInv, 1000u}});
        m_world->Sent();
    });
    std::unique_ptr<CSndCallLog> sounds;
    Run([&] { sounds = std::make_unique<CSndCallLog>(); });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[this, &sounds] {
        InWorld([&] {
            if (const FrameId vendor = DialogGetFrame(m_view, GM_DLG_VENDOR))
                FrameDestroy(vendor);
            ItemCliReset();
            ItemCliUninstall();
            sounds.reset();
        });
    }};
    Send({196, {5u}});
    Send({195, {uint32_t(CHAR_TRANSACTION_CUSTOMIZE), kPrice}});
    const FrameId vendor = Dialog(GM_DLG_VENDOR);
    ASSERT_NE(vendor, 0u);
    FrameId page = 0;
    Run([&] { page = CtlPageGetPageFrame(FrameGetChild(vendor, VN_FRAME_CHILD_PAGES), 0); });
    ASSERT_NE(page, 0u);
    InWorld([&] {
        EXPECT_EQ(VnItemGetItemId(FrameGetChild(page, VN_CUSTOMIZE_CHILD_DETAIL)), kSword);
        CtlBtnPress(FrameGetChild(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE));
        EXPECT_EQ(
            m_world->Sent(),
            (std::vector<NetPeerMsg>{{74,
                                      {uint32_t(CHAR_TRANSACTION_CUSTOMIZE), kPrice,
                                       NetPeerWordArray({kSword}), 0u, NetPeerWordArray({})}}}));
    });
    Send({204, {uint32_t(CHAR_TRANSACTION_CUSTOMIZE)}});
    Send({314, {kSword, u"Ann"s}});
    InWorld([&] {
        std::vector<std::string> plays;
        for (std::string& line : sounds->Take())
            if (line.rfind("Play", 0) == 0)
                plays.push_back(line.substr(0, line.find(" flags")));
        EXPECT_EQ(plays,
                  std::vector<std::string>{"Play #" + std::to_string(VN_CUSTOMIZE_SOUND_DONE)});
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE)));
    });
}

// At the scripted peer's crafter, collector and skill trainer: the offers
// come as service records (the crafter's item list, the collector's trophy
// and rewards, the trainer's skills), the player crafts from the material
// stacks in the backpack, exchanges trophies for a reward and learns a
// skill; each request is the one the pages send, and the peer's answers
// reach the pages.
TEST_F(GmViewMsgConn, AtACrafterCollectorAndTrainerThePlayerCraftsExchangesAndLearns) {
    constexpr uint32_t kInv = 1, kBackpack = 10, kFormula = 9, kHelm = 60, kTrophy = 30,
                       kReward = 61;
    static const ConstFormulaMaterial materials[] = {{38, 15, {0, 0}}};
    static const ConstFormula formula{0, 10, 0, 1, materials};
    const ConstFormula* before = ConstItemSetFormula(kFormula, &formula);
    uint32_t skill = 1;
    while (skill < SKILLS && (ConstSkillGetData(skill)->flags &
                              (CONST_SKILL_FLAG_REPEATABLE | CONST_SKILL_FLAG_PAIRED_FORM)))
        ++skill;
    using std::string_literals::operator""s;
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        SkillListContext::Reset();
        m_world->Send({324, {kInv, 0u}});
        m_world->Send({350, {50u, 7050u, uint32_t(ITEM_TYPE_BAG), 0u, 0u, 0u, 0u, 0u, 0u}});
        m_world->Send({319, {kInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBackpack, 8u, 50u}});
        // The helm: formula 9, two runs an item, stackable.
        m_world->Send({350, {kHelm, 7060u, 2u, 0u, 0u, kFormula + 1, 2u, 0x80000u, 10u}});
        m_world->Send({350, {kReward, 7061u, 2u, 0u, 0u, 0u, 0u, 0u, 10u}});
        for (uint32_t item : {50u, kHelm, kReward})
            m_world->Send({352, {item, 0u, 1u, std::u16string(), 0u}});
        // Materials of element 38: stacks of 20 and 50.
        for (auto [item, quantity] : {std::pair{21u, 20u}, std::pair{22u, 50u}}) {
            m_world->Send({350, {item, 7000 + item, VN_ELEMENT_ITEM_TYPE, 0u, 0u, 0u, 0u, 0u, 1u}});
            m_world->Send(
                {352, {item, 0u, quantity, std::u16string(), 1u, (592u << 20) | (38u << 8)}});
            m_world->Send({318, {kInv, item, kBackpack, item - 21}});
        }
        // The trophy sample (3 of definition 900) and the player's stack of 4.
        for (auto [item, quantity] : {std::pair{kTrophy, 3u}, std::pair{31u, 4u}}) {
            m_world->Send({350, {item, 7000 + item, 11u, 0u, 0u, 0u, 0u, 0u, 1u}});
            m_world->Send({352, {item, 900u, quantity, std::u16string(), 0u}});
        }
        m_world->Send({318, {kInv, 31u, kBackpack, 2u}});
        m_world->Send({320, {kInv, 1000u}});
        std::vector<uint32_t> stats(CHAR_STATS, 0);
        stats[13] = 1;
        stats[14] = 4;
        m_world->Send({233, NetPeerValues(stats.begin(), stats.end())});
        m_world->Sent();
    });
    std::unique_ptr<CSndCallLog> sounds;
    Run([&] { sounds = std::make_unique<CSndCallLog>(); });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[this, &sounds, before] {
        InWorld([&] {
            if (const FrameId vendor = DialogGetFrame(m_view, GM_DLG_VENDOR))
                FrameDestroy(vendor);
            SkillListContext::Reset();
            ItemCliReset();
            ItemCliUninstall();
            sounds.reset();
        });
        ConstItemSetFormula(kFormula, before);
    }};
    auto plays = [&] {
        std::vector<std::string> out;
        InWorld([&] {
            for (std::string& line : sounds->Take())
                if (line.rfind("Play", 0) == 0)
                    out.push_back(line.substr(0, line.find(" flags")));
        });
        return out;
    };
    Send({196, {5u}});
    Send({199, {uint32_t(CHAR_TRANSACTION_CRAFT), 0u, NetPeerWordArray({kHelm})}});
    Send({132, {NetPeerWordArray({kTrophy, kReward})}});
    Send({197, {uint32_t(CHAR_TRANSACTION_COLLECT), u"trophies"s}});
    Send({132, {NetPeerWordArray({skill | 0x80000000u})}});
    Send({203, {uint32_t(CHAR_TRANSACTION_LEARN_SKILL)}});
    const FrameId vendor = Dialog(GM_DLG_VENDOR);
    ASSERT_NE(vendor, 0u);
    auto page = [&](uint32_t code) {
        return CtlPageGetPageFrame(FrameGetChild(vendor, VN_FRAME_CHILD_PAGES), code);
    };

    // Crafting: the helm needs 30 of element 38; 20 are short, so the stacks
    // of 20 and 50 go whole, with 10 gold.
    InWorld([&] {
        ASSERT_NE(page(0), 0u);
        EXPECT_EQ(VnItemGetItemId(FrameGetChild(page(0), VN_CRAFT_CHILD_DETAIL)), kHelm);
        CtlBtnPress(FrameGetChild(page(0), VN_CRAFT_CHILD_CRAFT));
        EXPECT_EQ(
            m_world->Sent(),
            (std::vector<NetPeerMsg>{{77,
                                      {uint32_t(CHAR_TRANSACTION_CRAFT), 10u,
                                       NetPeerWordArray({21, 22}), std::string("\x14\x32"), 0u,
                                       NetPeerWordArray({kHelm}), std::string(1, char(1))}}}));
    });
    Send({204, {uint32_t(CHAR_TRANSACTION_CRAFT)}});
    EXPECT_EQ(plays(), std::vector<std::string>{"Play #" + std::to_string(VN_CRAFT_SOUND_DONE)});
    // The peer takes the materials: the helm cannot be crafted again.
    Send({349, {0u, 21u}});
    Send({349, {0u, 22u}});
    InWorld([&] { EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page(0), VN_CRAFT_CHILD_CRAFT))); });

    // Exchanging: 3 of the stack of 4 for the reward.
    InWorld([&] {
        ASSERT_NE(page(1), 0u);
        EXPECT_EQ(VnItemGetItemId(FrameGetChild(page(1), VN_COLLECT_CHILD_DETAIL)), kReward);
        CtlBtnPress(FrameGetChild(page(1), VN_COLLECT_CHILD_EXCHANGE));
        EXPECT_EQ(
            m_world->Sent(),
            (std::vector<NetPeerMsg>{{77,
                                      {uint32_t(CHAR_TRANSACTION_COLLECT), 0u,
                                       NetPeerWordArray({31}), std::string(1, char(3)), 0u,
                                       NetPeerWordArray({kReward}), std::string(1, char(1))}}}));
    });
    Send({204, {uint32_t(CHAR_TRANSACTION_COLLECT)}});
    EXPECT_EQ(plays(), std::vector<std::string>{"Play #" + std::to_string(VN_COLLECT_SOUND_DONE)});
    // The peer leaves 1 of the stack: 2 missing, no exchange.
    Send({313, {31u, 1u}});
    InWorld([&] {
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page(1), VN_COLLECT_CHILD_EXCHANGE)));
        EXPECT_TRUE(FrameIsShown(FrameGetChild(page(1), VN_COLLECT_CHILD_MISSING)));
    });

    // Learning: the marked skill for 80 gold (3 bought) as a dialogue answer;
    // the peer's new skill comes back known with the sound.
    InWorld([&] {
        const FrameId trainer = page(2);
        ASSERT_NE(trainer, 0u);
        const FrameId list = FrameGetChild(trainer, VN_LEARN_SKILL_CHILD_LIST);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SELECT_SKILL, skill, 0);
        GmCtlSkListEntryData selection{};
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&selection));
        EXPECT_EQ(selection.skillId, skill);
        EXPECT_EQ(selection.entryFlags, VN_LEARN_SKILL_ENTRY_MARKED);
        FrameNotifyParent(list, GM_CTL_SK_LIST_NOTIFY_SELECTED,
                          reinterpret_cast<uintptr_t>(&selection), 0);
        EXPECT_EQ(VnLearnSkillGetPrice(), 80u);
        CtlBtnPress(FrameGetChild(trainer, VN_LEARN_SKILL_CHILD_ACCEPT));
        EXPECT_EQ(m_world->Sent(),
                  (std::vector<NetPeerMsg>{{59, {VN_LEARN_SKILL_ANSWER | skill}}}));
    });
    Send({220, {skill, 1u}});
    EXPECT_EQ(plays(),
              std::vector<std::string>{"Play #" + std::to_string(VN_LEARN_SKILL_SOUND_DONE)});
    InWorld([&] {
        const FrameId list = FrameGetChild(page(2), VN_LEARN_SKILL_CHILD_LIST);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SELECT_SKILL, skill, 0);
        GmCtlSkListEntryData selection{};
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&selection));
        EXPECT_EQ(selection.entryFlags, VN_LEARN_SKILL_ENTRY_KNOWN);
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page(2), VN_LEARN_SKILL_CHILD_ACCEPT)));
    });
}

// An unlock vendor of the scripted peer with the product's three unlock
// pages: with reward points the player unlocks a hero, then filters the
// upgrade components by a weapon kind and unlocks one, then picks a
// profession and unlocks one of its skills; each list follows the server's
// answers (the unlocked hero, the replaced component, the skill listed again
// as unlocked).
TEST_F(GmViewMsgConn, AtAnUnlockVendorThePlayerUnlocksWithRewardPoints) {
    constexpr uint32_t kInv = 1, kRune = 61, kRuneUnlocked = 62, kPoints = 11;
    // A hero the vendors offer and a plain skill of the tables.
    uint32_t hero = 0, skill = 0;
    for (uint32_t id = 1; id < HEROES && !hero; ++id) {
        const ConstHero* row = ConstHeroGetClientData(id);
        if (row->id == id && row->unlockPrice && row->unlockPrice < 5000)
            hero = id;
    }
    for (uint32_t id = 1; id < SKILLS && !skill; ++id) {
        const ConstSkill* row = ConstSkillGetData(id);
        if (row->id == id && row->pairedSkill >= SKILLS &&
            !(row->flags & VN_UNLOCK_SKILL_FLAG_ELITE))
            skill = id;
    }
    ASSERT_TRUE(hero && skill);
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        AccountCliInstall();
        AccountCliReset();
        m_world->Send({324, {kInv, 0u}});
        m_world->Send({238, {kPoints, 5000u}});
        m_world->Sent();
    });
    Tick(16);
    // Closed, the item and account clients gone, however the test ends.
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[this] {
        InWorld([&] {
            if (const FrameId vendor = DialogGetFrame(m_view, GM_DLG_VENDOR))
                FrameDestroy(vendor);
            AccountCliReset();
            AccountCliUninstall();
            ItemCliReset();
            ItemCliUninstall();
        });
    }};
    Send({196, {5u}});
    for (const uint32_t service : {CHAR_TRANSACTION_UNLOCK_HERO, CHAR_TRANSACTION_UNLOCK_ITEM,
                                   CHAR_TRANSACTION_UNLOCK_SKILL})
        Send({195, {service, 0u}});
    const FrameId vendor = Dialog(GM_DLG_VENDOR);
    ASSERT_NE(vendor, 0u);
    auto page = [&](uint32_t code) {
        return CtlPageGetPageFrame(FrameGetChild(vendor, VN_FRAME_CHILD_PAGES), code);
    };
    // Heroes: the peer offers one; the player selects and unlocks it.
    Send({120, {1u, 1u, hero, 2u, 0u, 0u, 0u}});
    InWorld([&] {
        const FrameId heroes = page(0);
        ASSERT_NE(heroes, 0u);
        const FrameId list = FrameGetChild(heroes, VN_UNLOCK_HERO_CHILD_LIST);
        const FrameId entries = CtlViewGetPage(FrameGetChild(list, VN_UNLOCK_HERO_LIST_CHILD_VIEW));
        CtlFrameListSelectItem(entries, hero);
        CtlBtnPress(FrameGetChild(heroes, VN_UNLOCK_HERO_CHILD_UNLOCK));
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{59, {hero | VN_UNLOCK_HERO_ANSWER}}}));
    });
    Send({204, {uint32_t(CHAR_TRANSACTION_UNLOCK_HERO)}});
    InWorld([&] {
        const FrameId entries = CtlViewGetPage(FrameGetChild(
            FrameGetChild(page(0), VN_UNLOCK_HERO_CHILD_LIST), VN_UNLOCK_HERO_LIST_CHILD_VIEW));
        std::u16string coded;
        FrameSendMsg(FrameGetChild(CtlFrameListGetItemFrameId(entries, hero),
                                   VN_UNLOCK_HERO_ENTRY_CHILD_PRICE),
                     CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
        EXPECT_EQ(CodedToText(coded.c_str()), "1076");
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page(0), VN_UNLOCK_HERO_CHILD_UNLOCK)));
    });
    // Components: the player filters by axes (type 2); the peer offers a
    // rune of the axe kind; the player unlocks it; the peer replaces it by
    // its unlocked form, which keeps the selection.
    InWorld([&] { CtlBtnPress(FrameGetChild(page(1), 11)); });
    InWorld([&] {
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{59, {2u | VN_UNLOCK_ITEM_ANSWER}}}));
        for (const uint32_t id : {kRune, kRuneUnlocked}) {
            m_world->Send(
                {350, {id, 7000u + id, uint32_t(ITEM_TYPE_UPGRADE), 0u, 0u, 0u, 0u, 0u, 10u}});
            m_world->Send({352,
                           {id, 0u, 1u, std::u16string(), 2u, (603u << 20) | (2u << 8),
                            (614u << 20) | (id == kRune ? 1000u : 0u)}});
        }
        m_world->Send({132, {NetPeerWordArray({kRune})}});
        m_world->Send({133, {uint32_t(CHAR_TRANSACTION_UNLOCK_ITEM)}});
        const FrameId groups = CtlViewGetPage(FrameGetChild(page(1), VN_UNLOCK_ITEM_CHILD_LIST));
        const FrameId group = CtlFrameListGetItemFrameId(groups, 0);
        ASSERT_NE(group, 0u);
        CtlFrameListSelectItem(FrameGetChild(group, VN_UNLOCK_ITEM_GROUP_CHILD_LIST), kRune);
        CtlBtnPress(FrameGetChild(page(1), VN_UNLOCK_ITEM_CHILD_UNLOCK));
        EXPECT_EQ(
            m_world->Sent(),
            (std::vector<NetPeerMsg>{{74,
                                      {uint32_t(CHAR_TRANSACTION_UNLOCK_ITEM), 0u,
                                       NetPeerWordArray({}), 0u, NetPeerWordArray({kRune})}}}));
    });
    Send({204, {uint32_t(CHAR_TRANSACTION_UNLOCK_ITEM)}});
    Send({206, {kRune, kRuneUnlocked}});
    InWorld([&] {
        const FrameId detail = FrameGetChild(page(1), VN_UNLOCK_ITEM_CHILD_DETAIL);
        EXPECT_EQ(VnItemGetItemId(detail), kRuneUnlocked);
        EXPECT_TRUE(FrameIsShown(FrameGetChild(detail, VN_UNLOCK_ITEM_ENTRY_CHILD_TAG)));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page(1), VN_UNLOCK_ITEM_CHILD_UNLOCK)));
    });
    // Skills: the player picks profession 2; the peer lists one locked
    // skill; the player unlocks it and the account's news lists it again as
    // unlocked.
    InWorld([&] { CtlBtnPress(FrameGetChild(page(2), 9)); });
    InWorld([&] {
        EXPECT_EQ(m_world->Sent(),
                  (std::vector<NetPeerMsg>{{59, {VnUnlockSkillProfessionAnswer(2)}}}));
        m_world->Send({216, {NetPeerWordArray({skill})}});
        m_world->Send({225, {uint32_t(CHAR_TRANSACTION_UNLOCK_SKILL)}});
        const FrameId list = FrameGetChild(page(2), VN_UNLOCK_SKILL_CHILD_LIST);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SELECT_SKILL, skill, 0);
        CtlBtnPress(FrameGetChild(page(2), VN_UNLOCK_SKILL_CHILD_UNLOCK));
        EXPECT_EQ(m_world->Sent(),
                  (std::vector<NetPeerMsg>{{59, {VN_UNLOCK_SKILL_ANSWER + skill}}}));
    });
    Send({204, {uint32_t(CHAR_TRANSACTION_UNLOCK_SKILL)}});
    Send({28, {skill, 0u}});
    InWorld([&] {
        const FrameId list = FrameGetChild(page(2), VN_UNLOCK_SKILL_CHILD_LIST);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SELECT_SKILL, skill, 0);
        GmCtlSkListEntryData selection{};
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&selection));
        EXPECT_EQ(selection.skillId, skill);
        EXPECT_EQ(selection.entryFlags, VN_UNLOCK_SKILL_ENTRY_UNLOCKED);
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page(2), VN_UNLOCK_SKILL_CHILD_UNLOCK)));
    });
}

TEST_F(GmViewMsgConn, TheSkillPlaceDialogAnswersTheServerOnce) {
    // The server shows a skill: the place dialog; a pick and Equip answer
    // the slot.
    auto pick = [&](FrameId dialog, uint32_t hotKey) {
        InWorld([&] {
            const uint32_t code = GM_SKILL_PLACE_CHILD_SLOT + hotKey;
            const FrameMsgNotify n{FrameGetChild(dialog, code), code, FRAME_NOTIFY_MOUSE_DOWN, 0,
                                   0};
            FrameSendTop(FrameGet(dialog), FRAME_MSG_NOTIFY, reinterpret_cast<uintptr_t>(&n), 0);
        });
    };
    Send({130, {5u, 12u}});
    FrameId dialog = Dialog(GM_DLG_SKILL_PLACE);
    ASSERT_NE(dialog, 0u);
    pick(dialog, 3);
    InWorld([&] {
        CtlBtnPress(FrameGetChild(dialog, GM_SKILL_PLACE_CHILD_EQUIP));
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{60, {3u}}}));
    });
    Tick(16);
    EXPECT_EQ(Dialog(GM_DLG_SKILL_PLACE), 0u);

    // Shown again and closed with its close box: -1, once.
    Send({130, {5u, 12u}});
    dialog = Dialog(GM_DLG_SKILL_PLACE);
    ASSERT_NE(dialog, 0u);
    InWorld([&] { FrameClose(dialog); });
    Tick(16);
    InWorld([&] {
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{60, {GM_SKILL_PLACE_NONE}}}));
    });
    EXPECT_EQ(Dialog(GM_DLG_SKILL_PLACE), 0u);
}

TEST_F(GmViewMsgConn, TheSkillCaptureDialogAnswersTheServerOnce) {
    // The offers: bosses by 216, skills by 215, shown by 212. Skill 12 is
    // the character's already.
    Send({220, {12u, 1u}});
    auto offer = [&](std::vector<uint32_t> bosses, std::vector<uint32_t> skills) {
        if (!bosses.empty())
            Send({216, {NetPeerWordArray(bosses)}});
        Send({215, {NetPeerWordArray(skills)}});
        Send({212, {}});
        return Dialog(GM_DLG_SKILL_CAPTURE);
    };
    auto capture = [&](FrameId dialog) {
        bool on = false;
        InWorld(
            [&] { on = FrameIsEnabled(FrameGetChild(dialog, GM_SKILL_CAPTURE_CHILD_CAPTURE)); });
        return on;
    };
    auto select = [&](FrameId dialog, uint32_t skill) {
        InWorld([&] {
            FrameSendMsg(FrameGetChild(dialog, GM_SKILL_CAPTURE_CHILD_SKILLS),
                         GM_CTL_SK_LIST_MSG_SELECT_SKILL, skill, 0);
        });
        Tick(16);
    };
    auto sent = [&] {
        std::vector<NetPeerMsg> out;
        InWorld([&] { out = m_world->Sent(); });
        return out;
    };

    // A known skill is never capturable; learning the selected one while the
    // dialog is open disables Capture again; Cancel answers 90.
    FrameId dialog = offer({5u}, {12u, 13u});
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(capture(dialog));
    select(dialog, 12);
    EXPECT_FALSE(capture(dialog));
    select(dialog, 13);
    EXPECT_TRUE(capture(dialog));
    Send({220, {13u, 1u}});
    Tick(16);
    EXPECT_FALSE(capture(dialog)) << "marked as known";
    InWorld([&] { CtlBtnPress(FrameGetChild(dialog, GM_SKILL_CAPTURE_CHILD_CANCEL)); });
    Tick(16);
    EXPECT_EQ(sent(), (std::vector<NetPeerMsg>{{90, {}}}));
    EXPECT_EQ(Dialog(GM_DLG_SKILL_CAPTURE), 0u);

    // Capture answers 91 with the skill, and nothing after it.
    dialog = offer({5u}, {14u});
    select(dialog, 14);
    InWorld([&] { CtlBtnPress(FrameGetChild(dialog, GM_SKILL_CAPTURE_CHILD_CAPTURE)); });
    Tick(16);
    EXPECT_EQ(sent(), (std::vector<NetPeerMsg>{{91, {14u}}}));
    EXPECT_EQ(Dialog(GM_DLG_SKILL_CAPTURE), 0u);

    // An offer without a boss still opens (the server's data); its close box
    // answers 90 once; the end of an offer closes it without an answer.
    {
        CLogCapture log;
        dialog = offer({}, {12u});
        ASSERT_NE(dialog, 0u);
        EXPECT_TRUE(log.Contains(u"without a boss"));
    }
    InWorld([&] { FrameClose(dialog); });
    Tick(16);
    EXPECT_EQ(sent(), (std::vector<NetPeerMsg>{{90, {}}}));
    EXPECT_EQ(Dialog(GM_DLG_SKILL_CAPTURE), 0u);
    dialog = offer({5u}, {15u});
    Send({213, {}});
    Tick(16);
    EXPECT_EQ(Dialog(GM_DLG_SKILL_CAPTURE), 0u);
    EXPECT_TRUE(sent().empty());
}

TEST(GmSkillCapture, StateTextByWhatTheOfferHolds) {
    EXPECT_EQ(GmSkillCaptureStateText(0, 0), GM_SKILL_CAPTURE_TEXT_NONE);
    EXPECT_EQ(GmSkillCaptureStateText(2, 2), GM_SKILL_CAPTURE_TEXT_ALL_KNOWN);
    EXPECT_EQ(GmSkillCaptureStateText(2, 1), GM_SKILL_CAPTURE_TEXT_CHOOSE);
}

TEST_F(GmViewMsgConn, TheSkillTomeDialogOpensOnTheServersMessageAndLearns) {
    constexpr uint32_t kTome = 60;
    // A normal skill of profession 2, unlocked on the account (the account
    // server's own connection is not part of this world).
    uint32_t skill = 0;
    for (uint32_t s = 1; s < SKILLS && !skill; ++s)
        if (GmSkillTomeLists(s, 2, false))
            skill = s;
    ASSERT_NE(skill, 0u);
    // The world's own account client (its property context).
    auto unlocks = [] { return const_cast<CBitArray*>(AccountCliGetSkillUnlockSet()); };
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        m_world->Send({350, {kTome, 7060u, 2u, 0u, 0u, 0u, 0u, 0u, 1u}});
        m_world->Send({352, {kTome, 0u, 1u, std::u16string(), 0u}});
        unlocks()->SetBit(skill, true);
        m_world->Sent();
    });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[&] {
        InWorld([&] {
            if (const FrameId tome = DialogGetFrame(m_view, GM_DLG_SKILL_TOME))
                FrameDestroy(tome);
            unlocks()->SetBit(skill, false);
            ItemCliReset();
            ItemCliUninstall();
        });
    }};
    Send({340, {kTome, 2u, 0u}});
    const FrameId dialog = Dialog(GM_DLG_SKILL_TOME);
    ASSERT_NE(dialog, 0u);
    InWorld([&] {
        const FrameId list = FrameGetChild(dialog, GM_SKILL_TOME_CHILD_SKILLS);
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SELECT_SKILL, skill, 0);
    });
    Tick(16);
    InWorld([&] {
        CtlBtnPress(FrameGetChild(dialog, GM_SKILL_TOME_CHILD_LEARN));
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{109, {kTome, skill}}}));
    });
    Tick(16);
    EXPECT_EQ(Dialog(GM_DLG_SKILL_TOME), 0u);
}

// The ids of what the client sent, in order.
std::vector<uint32_t> GmVmConnSentIds(const std::vector<NetPeerMsg>& sent) {
    std::vector<uint32_t> ids;
    for (const NetPeerMsg& msg : sent)
        ids.push_back(msg.id);
    return ids;
}

// A salvage at the scripted peer: the kit applied to an item goes out (119;
// the kit dropped on the bow's bag slot sends it itself, the others stand in
// for the slot, since through the slot a crafted item is asked about first
// instead), the server's salvage notice opens the
// salvage window on the game view with the item's components, and the
// player's answer goes back: a component (123 with its entry), the materials
// of an item with components only after the confirmation (122), those of an
// item without components at once, or the cancel (120) when the window is
// closed or the confirmation refused and the window then closed. After the
// materials of a stack the window waits, disabled, until the kit goes.
TEST_F(GmViewMsgConn, ASalvageSendsTheStartThenThePlayersChoice) {
    constexpr uint32_t kInv = 1, kBackpack = 10, kKit = 60, kAxe = 61, kRune = 62, kGem = 63,
                       kPlain = 64, kBow = 65, kCraftFormula = 12;
    FrameId bag = 0;
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        m_world->Send({324, {kInv, 0u}});
        m_world->Send({350, {50u, 7050u, uint32_t(ITEM_TYPE_BAG), 0u, 0u, 0u, 0u, 0u, 0u}});
        m_world->Send({319, {kInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBackpack, 8u, 50u}});
        for (uint32_t item : {kKit, kAxe, kRune, kGem, kPlain, kBow}) {
            const uint32_t formulaWord = item == kAxe || item == kPlain ? kCraftFormula + 1 : 0;
            // The bow takes a kit without a crafting formula.
            const uint32_t flags = item == kBow ? 0x10000u : 0u;
            m_world->Send({350, {item, 7000u + item, 2u, 0u, 0u, formulaWord, 0u, flags, 10u}});
        }
        m_world->Send({352, {kKit, 0u, 1u, std::u16string(), 1u, (606u << 20) | (2u << 8)}});
        for (uint32_t item : {50u, kAxe, kRune, kGem, kPlain, kBow})
            m_world->Send({352, {item, 0u, 1u, std::u16string(), 0u}});
        for (uint32_t item : {kKit, kAxe, kPlain, kBow})
            m_world->Send({318, {kInv, item, kBackpack, item - kKit}});
        m_world->Sent();
        bag = FrameCreate(0, INV_BAG_STYLE_OWN_FRAME, 7, InvBagProc, 0, u"Bag");
    });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[&] {
        InWorld([&] {
            if (const FrameId salvage = DialogGetFrame(m_view, GM_DLG_SALVAGE))
                FrameDestroy(salvage);
            if (FrameIsValid(bag))
                FrameDestroy(bag);
            ItemCliReset();
            ItemCliUninstall();
        });
    }};
    // The kit dropped on an item's bag slot (the bag slot is the item's id
    // less the kit's).
    auto dropKit = [&](uint32_t item) {
        const FrameId slot = FrameGetChild(bag, item - kKit + INV_BAG_CHILD_FIRST_SLOT);
        uint32_t effect = 0;
        const FrameMsgDrag drop{0, 0, INV_DRAG_SALVAGE, &kKit, reinterpret_cast<uintptr_t>(&effect),
                                0, 0};
        FrameSendTop(FrameGet(slot), FRAME_MSG_DROP, reinterpret_cast<uintptr_t>(&drop), 0);
    };
    enum Act { SALVAGE, CHOOSE_SECOND, MATERIALS_YES, MATERIALS_NO_THEN_CLOSE, CLOSE };
    struct Case {
        const char* what;
        uint32_t item;
        std::vector<uint32_t> components;
        Act act;
        std::vector<NetPeerMsg> answer;
    };
    const Case cases[] = {
        {"the first component, through the item slot", kBow, {kRune, kGem}, SALVAGE, {{123, {0u}}}},
        {"the first component", kAxe, {kRune, kGem}, SALVAGE, {{123, {0u}}}},
        {"the second component", kAxe, {kRune, kGem}, CHOOSE_SECOND, {{123, {1u}}}},
        {"materials, confirmed", kAxe, {kRune, kGem}, MATERIALS_YES, {{122, {}}}},
        {"materials refused, then closed", kAxe, {kRune}, MATERIALS_NO_THEN_CLOSE, {{120, {}}}},
        {"materials of an item without components", kPlain, {}, SALVAGE, {{122, {}}}},
        {"closed", kAxe, {kRune}, CLOSE, {{120, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InWorld([&] {
            if (c.item == kBow) {
                dropKit(kBow);
            } else {
                ItemCliRequest119(kKit, kInv, c.item);
            }
            EXPECT_EQ(GmVmConnSentIds(m_world->Sent()), std::vector<uint32_t>{119});
        });
        Send({355, {c.item, kKit, NetPeerWordArray(c.components)}});
        const FrameId window = Dialog(GM_DLG_SALVAGE);
        ASSERT_NE(window, 0u);
        InWorld([&] {
            const FrameId list = FrameGetChild(window, INV_SALVAGE_CHILD_LIST);
            const FrameId salvage = FrameGetChild(window, INV_SALVAGE_CHILD_SALVAGE);
            // One entry per component, and the materials entry.
            for (uint32_t code = 0; code < 3; ++code)
                EXPECT_EQ(CtlFrameListGetItemFrameId(list, code) != 0, code < c.components.size())
                    << code;
            EXPECT_EQ(CtlFrameListGetItemFrameId(list, INV_SALVAGE_CHOICE_MATERIALS) != 0,
                      c.item != kBow)
                << "materials only for an item with a crafting formula";
            switch (c.act) {
                case SALVAGE:
                    CtlBtnPress(salvage);
                    break;
                case CHOOSE_SECOND:
                    CtlFrameListSelectItem(list, 1);
                    CtlBtnPress(salvage);
                    break;
                case MATERIALS_YES:
                case MATERIALS_NO_THEN_CLOSE: {
                    CtlFrameListSelectItem(list, INV_SALVAGE_CHOICE_MATERIALS);
                    CtlBtnPress(salvage);
                    const FrameId box = FrameGetChild(window, INV_SALVAGE_CHILD_CONFIRM);
                    ASSERT_NE(box, 0u) << "the item has components: the player is asked";
                    EXPECT_TRUE(m_world->Sent().empty()) << "nothing before the answer";
                    const bool yes = c.act == MATERIALS_YES;
                    FrameNotifyParent(box, yes ? 12 : 10, 0, 0);
                    if (!yes) {
                        ASSERT_EQ(DialogGetFrame(m_view, GM_DLG_SALVAGE), window);
                        EXPECT_TRUE(FrameIsEnabled(window));
                        FrameClose(window);
                    }
                    break;
                }
                case CLOSE:
                    FrameClose(window);
                    break;
            }
            EXPECT_EQ(m_world->Sent(), c.answer);
            EXPECT_EQ(DialogGetFrame(m_view, GM_DLG_SALVAGE), 0u) << "one answer ends the window";
        });
    }
    // The materials of a stack: the window stays, disabled, until the kit goes.
    Send({313, {kPlain, 3u}});
    Send({355, {kPlain, kKit, NetPeerWordArray({})}});
    const FrameId stack = Dialog(GM_DLG_SALVAGE);
    ASSERT_NE(stack, 0u);
    InWorld([&] {
        CtlBtnPress(FrameGetChild(stack, INV_SALVAGE_CHILD_SALVAGE));
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{122, {}}}));
        ASSERT_EQ(DialogGetFrame(m_view, GM_DLG_SALVAGE), stack);
        EXPECT_FALSE(FrameIsEnabled(stack));
    });
    Send({333, {kInv, kKit}});
    EXPECT_EQ(Dialog(GM_DLG_SALVAGE), 0u) << "the kit went";
    // Through the slot, the kit named by the notice is the one the slot
    // stored: a crafted item is asked about, and no window opens.
    InWorld([&] {
        m_world->Send({318, {kInv, kKit, kBackpack, 0u}});
        dropKit(kAxe);
        EXPECT_EQ(GmVmConnSentIds(m_world->Sent()), std::vector<uint32_t>{119});
    });
    Send({355, {kAxe, kKit, NetPeerWordArray({kRune})}});
    InWorld([&] {
        EXPECT_EQ(DialogGetFrame(m_view, GM_DLG_SALVAGE), 0u);
        const FrameId question = FrameGetChild(m_view, 110);  // the game view's question
        ASSERT_NE(question, 0u);
        EXPECT_EQ(FrameGetUserData(question), kAxe);
        FrameDestroy(question);
    });
}

// The upgrade confirmation: confirming sends the accept (130) alone, the
// cancel button and closing the window send the cancel (129).
TEST_F(GmViewMsgConn, AnUpgradeConfirmationSendsOneAnswer) {
    constexpr uint32_t kInv = 1, kSword = 41, kOld = 42, kNew = 43;
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        m_world->Send({324, {kInv, 0u}});
        for (uint32_t item : {kSword, kOld, kNew}) {
            m_world->Send({350, {item, 7000u + item, 2u, 0u, 0u, 0u, 0u, 0u, 10u}});
            m_world->Send({352, {item, 0u, 1u, std::u16string(), 0u}});
        }
        m_world->Sent();
    });
    struct Case {
        const char* what;
        std::function<void(FrameId)> act;
        uint32_t answer;
    };
    const Case cases[] = {
        {"confirm", [](FrameId w) { CtlBtnPress(FrameGetChild(w, INV_UPGRADE_CHILD_CONFIRM)); },
         130},
        {"cancel", [](FrameId w) { CtlBtnPress(FrameGetChild(w, INV_UPGRADE_CHILD_CANCEL)); }, 129},
        {"close", [](FrameId w) { FrameClose(w); }, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InWorld([&] {
            const InvUpgradeCreate record{kNew, 0, kSword, kOld};
            const FrameId window = FrameCreate(m_view, 0x30, 500, InvUpgradeProc,
                                               reinterpret_cast<uintptr_t>(&record), nullptr);
            ASSERT_NE(window, 0u);
            c.act(window);
            EXPECT_FALSE(FrameIsValid(window));
            EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{c.answer, {}}}));
        });
    }
    InWorld([] {
        ItemCliReset();
        ItemCliUninstall();
    });
}

// An upgrade list for an item of type 2 at the scripted peer: after the "no
// upgrade" entry the rows that apply to type 2 and to the general kinds 37,
// 38 and 40, nothing else; each row locked (greyed, not selectable) until the
// account unlocks it, which moves it to the front, where it can be chosen.
TEST_F(GmViewMsgConn, APvpUpgradeListShowsWhatFitsAndUnlockedRowsFirst) {
    constexpr uint32_t kProfession = 1, kAgent = 5;
    std::vector<uint32_t> expected;
    for (uint32_t row = 1; row < ITEM_PVP_UNLOCK_COUNT; ++row) {
        const ConstPvpUnlock* u = ConstItemPvpGetUnlock(row);
        const uint32_t c = u->itemType;
        if (u->fileId && !(u->unlockFlags & 1) &&
            (u->profession == CHAR_PROFESSIONS || u->profession == kProfession) &&
            (c == 2 || c == 37 || c == 38 || c == 40))
            expected.push_back(row);
    }
    ASSERT_GE(expected.size(), 2u) << "the constant table has rows to list";
    // The rows' pictures look for their files in the default archive.
    CUiModelArchive archive(CUiModelArchive::IO_KEEP);
    FrameId list = 0;
    InWorld([&] {
        AccountCliInstall();
        AccountCliReset();
        const PvpItemListCreate create{kAgent, PVP_ITEM_KIND_ALL, 1};
        list = FrameCreate(m_view, 0, 600, PvpItemListProc, reinterpret_cast<uintptr_t>(&create),
                           nullptr);
        const PvpItemListFilter filter{kAgent, 1, 2, kProfession, 0};
        FrameSendMsg(list, PVP_ITEM_LIST_MSG_SET_FILTER, reinterpret_cast<uintptr_t>(&filter), 0);
    });
    ASSERT_NE(list, 0u);
    auto codes = [&] {
        std::vector<uint32_t> out(ITEM_PVP_UNLOCK_COUNT + 1);
        InWorld([&] {
            out.resize(PvpItemListGetCodes(list, out.data(), uint32_t(out.size()), false));
        });
        return out;
    };
    auto select = [&](uint32_t code) {
        int32_t selected = -2;
        InWorld([&] {
            FrameSendMsg(list, PVP_ITEM_LIST_MSG_SELECT, code, 0);
            FrameSendMsg(list, PVP_ITEM_LIST_MSG_GET_SELECTED, 0,
                         reinterpret_cast<uintptr_t>(&selected));
        });
        return selected;
    };
    std::vector<uint32_t> listed = codes();
    ASSERT_GT(listed.size(), 1u);
    EXPECT_EQ(listed[0], 0u) << "no upgrade first";
    std::vector<uint32_t> rows(listed.begin() + 1, listed.end());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected);

    const uint32_t last = listed.back();
    InWorld([&] { EXPECT_FALSE(FrameIsEnabled(PvpItemListGetEntry(list, last))) << "greyed"; });
    EXPECT_EQ(select(last), -1) << "a locked upgrade is never chosen";
    EXPECT_EQ(select(0), 0);

    InWorld([&] { m_world->Send({25, {last, 0u, 0u}}); });  // unlocked, announced
    listed = codes();
    ASSERT_GT(listed.size(), 1u);
    EXPECT_EQ(listed[1], last) << "unlocked rows come first";
    InWorld([&] { EXPECT_TRUE(FrameIsEnabled(PvpItemListGetEntry(list, last))); });
    EXPECT_EQ(select(last), int32_t(last));

    InWorld([&] {
        FrameDestroy(list);
        AccountCliReset();
        AccountCliUninstall();
    });
}

// A PvP item created at the scripted peer on the helm page: the dialog asks
// for the equipment list (133); its answer picks the specified item
// kind and its upgrade of the third kind, which goes out packed first (count
// 1); a colour chosen on the page is the colour of every page and of the
// request; with the equip box unchecked the item goes to the bags (slot 9,
// mode 255); checked, a normal item worn in the slot is replaced only after
// the confirmation.
TEST_F(GmViewMsgConn, APvpItemIsCreatedWithItsUpgradeColourAndPlace) {
    constexpr uint32_t kAgent = 5, kPlayer = 7, kInv = 1, kEquipBag = 11;
    // A page, profession, item row and upgrade of the third kind that the
    // constant table holds together (a colour shown: not the helm page of
    // professions 6 and 9).
    uint32_t kPage = 0, kProfession = 0, row = 0, unlock = 0;
    for (uint32_t page = 0; page < PVP_ITEM_PAGES && !unlock; ++page)
        for (uint32_t prof = 1; prof < CHAR_PROFESSIONS && !unlock; ++prof) {
            if (page == 3 && (prof == 6 || prof == 9))
                continue;
            for (uint32_t r = 1; r < ITEM_PVP_ITEM_COUNT && !unlock; ++r) {
                if (!PvpItemRowListed(r, page, PvpItemPageSlot(page), prof))
                    continue;
                for (uint32_t u = 1; u < ITEM_PVP_UNLOCK_COUNT && !unlock; ++u)
                    if (PvpItemUnlockListed(u, PVP_ITEM_UPGRADE_KIND[2], prof,
                                            ConstItemPvpGetItem(r)->itemType)) {
                        kPage = page, kProfession = prof, row = r, unlock = u;
                    }
            }
        }
    ASSERT_NE(unlock, 0u) << "the constant table has an item and an upgrade of the third kind";
    CUiModelArchive archive(CUiModelArchive::IO_KEEP);
    FrameId dialog = 0;
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        AccountCliInstall();
        AccountCliReset();
        m_world->Send({183, {kAgent, kProfession, 0u, 0u}});
        m_world->Send(
            {89, {kPlayer, kAgent, 0u, 0u, CHAR_SUMMARY_FLAG_PVP, 0u, std::u16string(u"Me")}});
        m_world->Send({324, {kInv, 0u}});
        m_world->Send(
            {319, {kInv, uint32_t(ITEM_BAG_TYPE_EQUIPPED), 0u, kEquipBag, ITEM_EQUIP_SLOTS, 0u}});
        m_world->Send({26, {unlock, 0u}});
        m_world->Send({27, {}});
        m_world->Sent();
        dialog = FrameCreate(m_view, 0x20, 700, PvpItemCreateProc, 0, nullptr);
        ASSERT_NE(dialog, 0u);
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{133, {kInv}}}));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, PVP_ITEM_CREATE_CHILD_CREATE)))
            << "not before the equipment list";
        m_world->Send({348, {kInv, 1u, PvpItemPageSlot(kPage), row, 1u, unlock, 0u, 0u, 0u}});
    });
    InWorld([&] {
        const FrameId pages = FrameGetChild(dialog, PVP_ITEM_CREATE_CHILD_PAGES);
        EXPECT_EQ(CtlPageGetCurrent(pages), 3u) << "nothing worn: the first armour page";
        CtlBtnPress(FrameGetChild(pages, ~kPage));  // the player opens the page by its tab
        ASSERT_EQ(CtlPageGetCurrent(pages), kPage);
        const FrameId page = CtlPageGetPageFrame(pages, kPage);
        PvpItemChoice choice{};
        FrameSendMsg(page, PVP_ITEM_PAGE_MSG_GET_CHOICE, 0, reinterpret_cast<uintptr_t>(&choice));
        EXPECT_EQ(choice.itemIndex, row);
        EXPECT_EQ(std::vector<uint32_t>(choice.upgrade, choice.upgrade + 3),
                  (std::vector<uint32_t>{0, 0, unlock}));
        // The player picks the third colour on this page.
        const FrameId picker = FrameGetChild(page, PVP_ITEM_PAGE_CHILD_COLORS);
        FrameSendMsg(picker, GM_CTL_COLOR_PICK_MSG_SELECT, 2, 0);
        FrameNotifyParent(picker, GM_CTL_COLOR_PICK_NOTIFY_PICKED, 2, 0);
        for (uint32_t other = 0; other < PVP_ITEM_PAGES; ++other) {
            int32_t selected = -1;
            FrameSendMsg(
                FrameGetChild(CtlPageGetPageFrame(pages, other), PVP_ITEM_PAGE_CHILD_COLORS),
                GM_CTL_COLOR_PICK_MSG_GET_SELECTION, 0, reinterpret_cast<uintptr_t>(&selected));
            EXPECT_EQ(selected, 2) << "page " << other;
        }
        const FrameId equip = FrameGetChild(dialog, PVP_ITEM_CREATE_CHILD_EQUIP);
        ASSERT_TRUE(FrameIsShown(equip)) << "the player's own item";
        CtlBtnSetChecked(equip, false);
        const FrameId create = FrameGetChild(dialog, PVP_ITEM_CREATE_CHILD_CREATE);
        ASSERT_TRUE(FrameIsEnabled(create));
        CtlBtnPress(create);
        // The upgrades go out as 16-bit indices.
        const std::string packed{char(unlock & 0xff), char(unlock >> 8)};
        EXPECT_EQ(m_world->Sent(),
                  (std::vector<NetPeerMsg>{{134,
                                            {kInv, row, packed, s_pvpColors[2], PVP_ITEM_SLOT_NONE,
                                             PVP_ITEM_MODE_BAGS}}}));
        EXPECT_FALSE(FrameIsEnabled(create)) << "until the next equipment list";
    });
    // A normal item worn in the slot: with the box checked the player is
    // asked first, and the confirmed request equips the new item (mode 0).
    constexpr uint32_t kWorn = 45;
    InWorld([&] {
        m_world->Send({350, {kWorn, 7045u, 2u, 0u, 0u, 0u, 0u, 0u, 7u}});
        m_world->Send({352, {kWorn, 0u, 1u, std::u16string(), 0u}});
        m_world->Send({318, {kInv, kWorn, kEquipBag, PvpItemPageSlot(kPage)}});
        m_world->Send({348, {kInv, 1u, PvpItemPageSlot(kPage), row, 1u, unlock, 0u, 0u, 0u}});
        m_world->Sent();
        const FrameId equip = FrameGetChild(dialog, PVP_ITEM_CREATE_CHILD_EQUIP);
        ASSERT_TRUE(FrameIsShown(equip));
        CtlBtnSetChecked(equip, true);
        CtlBtnPress(FrameGetChild(dialog, PVP_ITEM_CREATE_CHILD_CREATE));
        const FrameId box = FrameGetChild(dialog, PVP_ITEM_CREATE_CHILD_CONFIRM);
        ASSERT_NE(box, 0u) << "asked before the worn item is replaced";
        EXPECT_TRUE(m_world->Sent().empty());
        FrameNotifyParent(box, 12, 0, 0);
        const std::string packed{char(unlock & 0xff), char(unlock >> 8)};
        EXPECT_EQ(m_world->Sent(),
                  (std::vector<NetPeerMsg>{
                      {134, {kInv, row, packed, s_pvpColors[2], PvpItemPageSlot(kPage), 0u}}}));
        FrameDestroy(dialog);
        AccountCliReset();
        AccountCliUninstall();
        ItemCliReset();
        ItemCliUninstall();
    });
}

// The attributes window on the peer's data: the character's statistics
// (points earned with faction 0 outside world 2), the factions' maxima and
// two titles; the attributes key (138) opens the window on the faction tab
// with all four factions in their order, and its titles tab lists the
// titles with the finished one first.
TEST_F(GmViewMsgConn, TheAttributesKeyOpensTheCharactersFactionsAndTitles) {
    const uint32_t lastPage = AttribGetLastPage();
    // Statistics: 1 and 2 are faction 0's spendable and earned points, 11
    // faction 2's spendable ones.
    Send({233, {0u, 120u, 150u, 0u, 0u, 0u, 0u, 0u, 0u, 3u, 0u, 60u, 0u, 0u, 0u}});
    Send({234, {5000u}});
    Send({236, {10000u}});
    for (uint32_t tier = 0; tier < 3; ++tier)
        Send({243, {tier, 0u, 1u, std::u16string()}});
    // Title 4 half way to its next tier, title 6 finished.
    Send({246, {4u, 0u, 50u, 1u, 0u, 0u, 2u, 100u, 0u, 0u, std::u16string(), std::u16string()}});
    Send({246,
          {6u, 0u, 700u, 2u, 500u, 0u, 3u, 0xffffffffu, 0u, 0u, std::u16string(),
           std::u16string()}});
    InWorld([&] {
        AttribSetLastPage(ATTRIB_PAGE_NONE);
        GmViewKeyDown(m_view, 138, 0);
    });
    Settle();
    const FrameId window = Dialog(GM_DLG_ATTRIBUTES);
    ASSERT_NE(window, 0u) << "the key opens the window";
    InWorld([&] {
        ASSERT_NE(FrameGetName(window), nullptr);
        EXPECT_EQ(std::u16string(FrameGetName(window)), u"Attributes");
        const FrameId pages = FrameGetChild(window, ATTRIB_CHILD_PAGES);
        ASSERT_EQ(CtlPageGetCurrent(pages), ATTRIB_PAGE_FACTION);
        const FrameId factions = CtlViewGetPage(
            FrameGetChild(CtlPageGetPageFrame(pages, ATTRIB_PAGE_FACTION), ATTRIB_PAGE_CHILD_VIEW));
        std::vector<uint32_t> order;
        uint32_t code = 0;
        for (bool more = CtlFrameListFindItem(factions, CTL_FRAME_LIST_FIRST, 0, nullptr, &code);
             more;
             more = CtlFrameListFindItem(factions, CTL_FRAME_LIST_AFTER, code, nullptr, &code))
            if (CtlFrameListIsItemShown(factions, code))
                order.push_back(code);
        EXPECT_EQ(order, (std::vector<uint32_t>{2, 0, 1, 3}));
        const auto bar = [&](uint32_t faction) {
            return FrameGetChild(CtlFrameListGetItemFrameId(factions, faction),
                                 ATTRIB_FACTION_CHILD_BAR);
        };
        EXPECT_EQ(CtlProgressGetValue(bar(0)), 120u);
        EXPECT_EQ(CtlProgressGetMax(bar(0)), 5000u);
        EXPECT_EQ(CtlProgressGetValue(bar(2)), 60u);
        EXPECT_EQ(CtlProgressGetMax(bar(2)), 10000u);

        CtlPageSelect(pages, ATTRIB_PAGE_TITLES);
        const FrameId titles = CtlViewGetPage(
            FrameGetChild(CtlPageGetPageFrame(pages, ATTRIB_PAGE_TITLES), ATTRIB_PAGE_CHILD_VIEW));
        order.clear();
        for (bool more = CtlFrameListFindItem(titles, CTL_FRAME_LIST_FIRST, 0, nullptr, &code);
             more; more = CtlFrameListFindItem(titles, CTL_FRAME_LIST_AFTER, code, nullptr, &code))
            order.push_back(code);
        EXPECT_EQ(order, (std::vector<uint32_t>{6, 4})) << "the finished title first";
        const FrameId half =
            FrameGetChild(CtlFrameListGetItemFrameId(titles, 4), ATTRIB_TITLE_CHILD_BAR);
        EXPECT_EQ(CtlProgressGetValue(half), 50u);
        EXPECT_EQ(CtlProgressGetMax(half), 100u);
    });
    // The key again closes it; the tab shown is remembered.
    InWorld([&] { GmViewKeyDown(m_view, 138, 0); });
    Settle();
    EXPECT_EQ(Dialog(GM_DLG_ATTRIBUTES), 0u);
    InWorld([&] {
        EXPECT_EQ(AttribGetLastPage(), ATTRIB_PAGE_TITLES);
        AttribSetLastPage(lastPage);
    });
}

// The party search on the peer's listings: in an outpost where the player
// leads party 3, the peer advertises two parties of type 1 and one of type
// 2; the party search key (191) opens "PartySearch" on the parties tab with
// each listing in its type's category, the first one selected with its
// buttons; the peer's withdrawal of a listing takes its row away.
TEST_F(GmViewMsgConn, ThePartySearchKeyListsThePeersAdvertisedParties) {
    // A territory without district languages: no listing is filtered.
    const uint32_t territory = GcApiGetTerritory();
    InWorld([] {
        GcApiSetTerritory(0);
        PropObjectDestroy<PartyClient::Context>(PartyClient::GetContext());
        PropSet(PROP_SLOT_PARTY, nullptr);
        PartyCliInstall();
        s_gmVmConnPartyRow = *ConstMissionGetClientData(1);
        s_gmVmConnPartyRow.kind[0] = 0;
        s_gmVmConnPartyRow.maxParty = 8;
        s_gmVmConnPartyRow.maxLevel = 8;
        PtSetMissionRowSource([](uint32_t) -> const ConstMission* { return &s_gmVmConnPartyRow; });
    });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[this, territory] {
        InWorld([&] {
            if (const FrameId dialog = DialogGetFrame(m_view, GM_DLG_PARTY_SEARCH))
                FrameDestroy(dialog);
            PtSetMissionRowSource(nullptr);
            PartyCliUninstall();
            PropObjectDestroy<PartyClient::Context>(PartyClient::GetContext());
            PropSet(PROP_SLOT_PARTY, nullptr);
            GcApiSetTerritory(int32_t(territory));
        });
    }};
    Send({466, {3u}});
    Send({459, {3u, 7u, 1u}});
    Send({467, {3u}});
    Send({434, {3u, 1u}});
    // Listings: search id, district, language, members, second count, party
    // type, flags, description, leader, professions and level, order key.
    const auto listing = [this](uint32_t searchId, uint32_t type, uint32_t key,
                                const char16_t* description, const char16_t* leader) {
        Send({478,
              {searchId, 0u, 0u, 2u, 0u, type, 0u, std::u16string(description),
               std::u16string(leader), 1u, 2u, 20u, key}});
    };
    listing(21, 1, 5, u"vanquish run", u"Ayla");
    listing(22, 1, 2, u"", u"Brom");
    listing(23, 2, 1, u"elite area", u"Cato");
    InWorld([&] { GmViewKeyDown(m_view, 191, 0); });
    Settle();
    const FrameId dialog = Dialog(GM_DLG_PARTY_SEARCH);
    ASSERT_NE(dialog, 0u) << "the key opens the dialog";
    const auto rows = [&](uint32_t type) {
        std::vector<uint32_t> out;
        Run([&] {
            const FrameId pages = FrameGetChild(dialog, PT_SEARCH_CHILD_PAGES);
            const FrameId list = CtlPageGetPageFrame(pages, PT_SEARCH_LIST_PARTIES);
            const FrameId categories =
                CtlViewGetPage(FrameGetChild(list, PT_SEARCH_LIST_CHILD_VIEW));
            if (!CtlFrameListIsItemShown(categories, type))
                return;
            const FrameId entries = FrameGetChild(CtlFrameListGetItemFrameId(categories, type),
                                                  PT_SEARCH_CATEGORY_CHILD_LIST);
            uint32_t code = 0;
            for (bool more = CtlFrameListFindItem(entries, CTL_FRAME_LIST_FIRST, 0, nullptr, &code);
                 more;
                 more = CtlFrameListFindItem(entries, CTL_FRAME_LIST_AFTER, code, nullptr, &code))
                if (CtlFrameListIsItemShown(entries, code))
                    out.push_back(code);
        });
        return out;
    };
    Run([&] {
        ASSERT_NE(FrameGetName(dialog), nullptr);
        EXPECT_EQ(std::u16string(FrameGetName(dialog)), u"PartySearch");
        EXPECT_EQ(CtlPageGetCurrent(FrameGetChild(dialog, PT_SEARCH_CHILD_PAGES)),
                  PT_SEARCH_LIST_PARTIES);
        // The first listing (by type order) is selected: whisper, vote and
        // request to join for the leader.
        for (uint32_t code : {PT_SEARCH_CHILD_JOIN, PT_SEARCH_CHILD_WHISPER, PT_SEARCH_CHILD_VOTE})
            EXPECT_TRUE(FrameIsShown(FrameGetChild(dialog, code))) << code;
    });
    EXPECT_EQ(rows(1), (std::vector<uint32_t>{22, 21})) << "by the server's order key";
    EXPECT_EQ(rows(2), std::vector<uint32_t>{23});
    // The leader asks to join listing 22: without an own listing the request
    // advertises the party and asks in one message.
    InWorld([&] {
        m_world->Sent();
        FrameSendMsg(FrameGetChild(dialog, PT_SEARCH_CHILD_JOIN), CTLBTN_MSG_PRESS, 0, 0);
        const std::vector<NetPeerMsg> sent = m_world->Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 170u);
    });
    Send({480, {23u}});
    EXPECT_TRUE(rows(2).empty()) << "withdrawn by the peer";
}

// An item dragged from one slot of the open bag to another: the bag view
// asks the game view to move it, and the move reaches the peer.
TEST_F(GmViewMsgConn, AnItemDraggedToAnotherBagSlotMovesThereAtThePeer) {
    constexpr uint32_t kInv = 1, kBackpack = 10, kSword = 41;
    FrameId bag = 0;
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        m_world->Send({324, {kInv, 0u}});
        m_world->Send({350, {50u, 7050u, uint32_t(ITEM_TYPE_BAG), 0u, 0u, 0u, 0u, 0u, 0u}});
        m_world->Send({319, {kInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBackpack, 20u, 50u}});
        m_world->Send({350, {kSword, 7000u + kSword, 2u, 0u, 0u, 0u, 0u, 0u, 10u}});
        m_world->Send({352, {kSword, 0u, 1u, std::u16string(), 0u}});
        m_world->Send({318, {kInv, kSword, kBackpack, 0u}});
        m_world->Sent();
        bag = FrameCreate(0, INV_BAG_STYLE_OWN_FRAME, 7, InvBagProc, 0, u"Bag");
        const float offset[2] = {100, 100}, size[2] = {211, 206};
        FrameSetRect(bag, offset, size);
        FrameLayoutPass();
    });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[&] {
        InWorld([&] {
            if (FrameIsValid(bag))
                FrameDestroy(bag);
            ItemCliReset();
            ItemCliUninstall();
        });
    }};
    // Slot 0 (top-left) to slot 3 of the same row, by the pointer.
    auto pointer = [&](uint32_t msg, float x, float y) {
        InWorld([&] {
            float extent[2] = {1, 1};
            FrameGetScreenExtent(extent);
            FrameMousePointer(FRAME_INPUT_GAMEPAD_CURSOR, msg, x / extent[0], y / extent[1], false);
        });
    };
    pointer(FRAME_MSG_MOUSE_DOWN, 120, 280);
    pointer(FRAME_MSG_MOUSE_MOVE, 130, 280);
    pointer(FRAME_MSG_MOUSE_MOVE, 240, 280);
    pointer(FRAME_MSG_MOUSE_UP, 240, 280);
    std::vector<std::string> sent;
    InWorld([&] {
        for (const NetPeerMsg& msg : m_world->Sent())
            sent.push_back(NetPeerDescribe(msg));
    });
    EXPECT_EQ(sent, (std::vector<std::string>{"msg 114 { 41 10 3 }"}));
    // The server's answer moves it in the view.
    InWorld([&] {
        m_world->Send({333, {kInv, kSword}});
        m_world->Send({318, {kInv, kSword, kBackpack, 3u}});
        InvSlotState state{};
        ASSERT_TRUE(InvSlotGetState(FrameGetChild(bag, 3 + INV_BAG_CHILD_FIRST_SLOT), &state));
        EXPECT_EQ(state.itemId, kSword);
        ASSERT_TRUE(InvSlotGetState(FrameGetChild(bag, INV_BAG_CHILD_FIRST_SLOT), &state));
        EXPECT_EQ(state.itemId, 0u);
    });
}

// Key 139 opens the "Inventory" window with the player's backpack from the
// peer (the stored bag, by default the first); an item dragged to another
// slot of it moves there at the peer.
TEST_F(GmViewMsgConn, TheInventoryKeyOpensTheBagsAndADragMovesAnItem) {
    constexpr uint32_t kInv = 1, kBackpack = 10, kSword = 41;
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        m_world->Send({324, {kInv, 0u}});
        m_world->Send({350, {50u, 7050u, uint32_t(ITEM_TYPE_BAG), 0u, 0u, 0u, 0u, 0u, 0u}});
        m_world->Send({319, {kInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBackpack, 20u, 50u}});
        m_world->Send({350, {kSword, 7000u + kSword, 2u, 0u, 0u, 0u, 0u, 0u, 10u}});
        m_world->Send({352, {kSword, 0u, 1u, std::u16string(), 0u}});
        m_world->Send({318, {kInv, kSword, kBackpack, 0u}});
        m_world->Sent();
        const float at[2] = {0, 0}, size[2] = {1024, 768};
        FrameSetRect(m_view, at, size);
        GmViewKeyDown(m_view, 139, 0);
        FrameLayoutPass();
    });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[&] {
        InWorld([&] {
            if (const FrameId window = DialogGetFrame(m_view, GM_DLG_INVENTORY))
                FrameDestroy(window);
            ItemCliReset();
            ItemCliUninstall();
        });
    }};
    const FrameId window = Dialog(GM_DLG_INVENTORY);
    ASSERT_NE(window, 0u);
    // The centre of a slot of the open backpack, in window units.
    auto centre = [&](uint32_t slot, float out[2]) {
        InWorld([&] {
            const FrameId bag = FrameGetChild(window, 0);
            ASSERT_NE(bag, 0u) << "the backpack is open";
            float frame[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(FrameGetChild(bag, slot + INV_BAG_CHILD_FIRST_SLOT), frame, client, clip);
            float extent[2] = {1, 1};
            FrameGetScreenExtent(extent);
            out[0] = (frame[0] + frame[2]) / 2 / extent[0];
            out[1] = (frame[1] + frame[3]) / 2 / extent[1];
        });
    };
    float from[2] = {}, to[2] = {};
    centre(0, from);
    centre(7, to);
    ASSERT_GT(to[1], 0.0f);
    InWorld([&] {
        FrameMousePointer(FRAME_INPUT_GAMEPAD_CURSOR, FRAME_MSG_MOUSE_DOWN, from[0], from[1],
                          false);
        FrameMousePointer(FRAME_INPUT_GAMEPAD_CURSOR, FRAME_MSG_MOUSE_MOVE, from[0] + 0.01f,
                          from[1], false);
        FrameMousePointer(FRAME_INPUT_GAMEPAD_CURSOR, FRAME_MSG_MOUSE_MOVE, to[0], to[1], false);
        FrameMousePointer(FRAME_INPUT_GAMEPAD_CURSOR, FRAME_MSG_MOUSE_UP, to[0], to[1], false);
    });
    std::vector<std::string> sent;
    InWorld([&] {
        for (const NetPeerMsg& msg : m_world->Sent())
            sent.push_back(NetPeerDescribe(msg));
    });
    EXPECT_EQ(sent, (std::vector<std::string>{"msg 114 { 41 10 7 }"}));
}

TEST_F(GmViewMsgConn, TheDeckBuilderOpensFromItsKeyAndChangesTheBuild) {
    // The character: profession 2 with professions 3 and 6 open to it, one
    // skill of its own and an empty bar.
    uint32_t skill = 0;
    for (uint32_t s = 1; s < SKILLS && !skill; ++s)
        if (ConstSkillGetData(s)->profession == 2)
            skill = s;
    ASSERT_NE(skill, 0u);
    Send({89, {7u, 5u, 0u, 0u, 0u, 0u, std::u16string(u"Mira")}});
    Send({183, {5u, 2u, 0u, 0u}});
    Send({182, {5u, (1u << 3) | (1u << 6)}});
    Send({220, {skill, 1u}});
    Send({218,
          {5u, NetPeerWordArray(std::vector<uint32_t>(8, 0)),
           NetPeerWordArray(std::vector<uint32_t>(8, 0)), 1u}});
    InWorld([&] {
        PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 1);
        m_world->Sent();
        GmViewKeyDown(m_view, GmViewGetDialogRow(GM_DLG_DECK_BUILDER).key, 0);
    });
    Tick(16);
    const FrameId dialog = Dialog(GM_DLG_DECK_BUILDER);
    ASSERT_NE(dialog, 0u) << "its key opens the deck builder";
    InWorld([&] {
        // The secondary profession: entries none, 3 and 6; 6 is asked for.
        const FrameId list = FrameGetChild(dialog, DECK_BUILDER_CHILD_SECONDARY);
        ASSERT_EQ(CtlDropListGetCount(list), 3u);
        EXPECT_TRUE(FrameIsEnabled(list));
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, 2, 0);
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{65, {5u, 6u}}}));
        // The skill list holds the character's skill; dropped on slot 3 of
        // the deck builder's bar it is asked for there.
        const FrameId skills = FrameGetChild(dialog, DECK_BUILDER_CHILD_SKILLS);
        uint32_t copies = 0;
        FrameSendMsg(FrameGetChild(skills, DECK_BUILDER_SKILLS_CHILD_LIST),
                     GM_CTL_SK_LIST_MSG_GET_COPY_COUNT, skill,
                     reinterpret_cast<uintptr_t>(&copies));
        EXPECT_EQ(copies, 1u);
        const FrameId slot = FrameGetChild(FrameGetChild(skills, DECK_BUILDER_SKILLS_CHILD_BAR), 3);
        ASSERT_NE(slot, 0u);
        SkillDragData data{skill, 5u, CHAR_SKILL_HOTKEYS};
        uint32_t result = 0;
        FrameMsgDrag drag{};
        drag.value = MOUSE_OP_DRAG_SKILL;
        drag.data = &data;
        drag.result = reinterpret_cast<uintptr_t>(&result);
        FrameSendTop(FrameGet(slot), FRAME_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag), 0);
        ASSERT_EQ(result, SKILL_DROP_ACCEPT);
        FrameSendTop(FrameGet(slot), FRAME_MSG_DROP, reinterpret_cast<uintptr_t>(&drag), 0);
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{92, {5u, 3u, skill, 0u}}}));
    });
    // The key again closes it.
    InWorld([&] { GmViewKeyDown(m_view, GmViewGetDialogRow(GM_DLG_DECK_BUILDER).key, 0); });
    Tick(16);
    EXPECT_EQ(Dialog(GM_DLG_DECK_BUILDER), 0u);
}

// The world's clock and the frames' time moved on together, in the world's
// context (the observer windows read the mission client there).
void GmVmConnAdvance(uint32_t ms) {
    TimeAdvance(ms);
    uint32_t stop = 0;
    EventTickCheck check{};
    EventInfo time{0, EVENT_TIME, sizeof(ms), &stop, nullptr};
    FrameOnTime(&time, &ms);
    EventInfo frame{0, EVENT_FRAME, sizeof(ms), &stop, &check};
    FrameOnFrame(&frame, &ms);
}

// Watching a game: the dialog asks the peer for its observable games and
// lists them by category, the game started last first; the player picks
// one and Observe asks the peer to watch it, once until the reply. A new
// list without the selected game selects the first game left.
TEST_F(GmViewMsgConn, ObserveSelectListsThePeersGamesAndObserveSendsTheRequest) {
    InWorld([&] {
        MissionCliInstall();
        m_world->Sent();
    });
    // Key, minutes, game category, event id; two named teams each.
    const auto game = [this](uint32_t key, uint32_t minutes, uint32_t category, uint32_t event) {
        NetPeerValues values{key, 100u, minutes, category, event, 0u, 2u};
        for (const char16_t* name : {u"Red", u"Blue"})
            for (const NetPeerValue& value :
                 NetPeerValues{0u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, std::u16string(name)})
                values.push_back(value);
        Send({413, values});
    };
    StringFiles().PutStrings({{ConstObserveGetGuideTextId(100), u"Harvest Games"},
                              {ConstObserveGetGuideTextId(101), u"Frost Games"}});
    FrameId dialog = 0;
    InWorld([&] {
        dialog = GmViewShowDialog(m_view, GM_DLG_OBSERVE_SELECT, true, 0);
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{143, {}}})) << "the list is asked for";
    });
    ASSERT_NE(dialog, 0u);
    game(70, 30, 1, 0);
    game(71, 5, 0, 100);
    game(72, 10, 1, 0);
    game(73, 7, 0, 101);
    Send({414, {}});
    Tick(16);
    const auto list = [&] { return FrameGetChild(dialog, OB_SELECT_CHILD_LIST); };
    const auto observe = [&] { return FrameGetChild(dialog, OB_SELECT_CHILD_OBSERVE); };
    InWorld([&] {
        EXPECT_TRUE(FrameIsShown(list()));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(dialog, OB_SELECT_CHILD_NO_GAMES)));
        // Game category 1 is display category 7, the event games 12.
        std::vector<uint32_t> rows;
        for (const uint32_t category : {7u, 12u}) {
            const FrameId frame = ObGameListGetCategory(list(), category);
            ASSERT_NE(frame, 0u) << category;
            const FrameId entries = FrameGetChild(frame, OB_CATEGORY_CHILD_LIST);
            for (FrameId row = FrameGetFirstChild(entries); row; row = FrameGetNextSibling(row))
                rows.push_back(FrameGetChildCode(row));
        }
        EXPECT_EQ(rows, (std::vector<uint32_t>{72, 70, 71, 73}));
        // Events 100 and 101 share one category, named after the first.
        TArray<char16_t> name;
        FrameSendMsg(FrameGetChild(ObGameListGetCategory(list(), 12), OB_CATEGORY_CHILD_HEADER),
                     UI_CTL_GROUP_HEADER_MSG_GET_NAME, 0, reinterpret_cast<uintptr_t>(&name));
        EXPECT_EQ(std::u16string(name.Ptr()), u"Harvest Games");
        EXPECT_EQ(ObGameSelectGetSelected(dialog), 72u) << "the first game of the first category";
        EXPECT_TRUE(FrameIsEnabled(observe()));
        std::u16string title;
        FrameSendMsg(FrameGetChild(ObGameListGetEntry(list(), 70), OB_ENTRY_CHILD_TITLE),
                     CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&title));
        EXPECT_EQ(CodedToText(title.c_str()), R"(835(10=[8(7="Red")],11=[8(7="Blue")]))");

        // The player presses the event game's row, then Observe, twice.
        FrameMsgMouse mouse{};
        mouse.inside = 1;
        FrameSendTop(FrameGet(ObGameListGetEntry(list(), 71)), FRAME_MSG_MOUSE_DOWN,
                     reinterpret_cast<uintptr_t>(&mouse), 0);
        EXPECT_EQ(ObGameSelectGetSelected(dialog), 71u);
        CtlBtnPress(observe());
        CtlBtnPress(observe());
        EXPECT_EQ(m_world->Sent(), (std::vector<NetPeerMsg>{{142, {71u}}}));
        EXPECT_FALSE(FrameIsEnabled(observe())) << "pending until the reply";
        FrameBroadcastMsg(OB_UI_MSG_OBSERVE_REPLY, 0, 0);
        EXPECT_TRUE(FrameIsEnabled(observe()));
    });
    // The next list drops the selected game (and its category).
    game(70, 31, 1, 0);
    game(72, 11, 1, 0);
    Send({414, {}});
    const auto runningTime = [&] {
        std::u16string coded;
        const FrameId card = FrameGetChild(list(), OB_LIST_CHILD_CARD);
        FrameSendMsg(FrameGetChild(card, OB_CARD_CHILD_TIME), CTLTEXT_MSG_GET_CODED, 0,
                     reinterpret_cast<uintptr_t>(&coded));
        return CodedToText(coded.c_str());
    };
    const auto elapsed = [](uint32_t minutes) {
        return CodedToText(TextEncodeFormat(
            829, {TextCoded(TEXT_PARAM_CODED1, ConstTimeFormatElapsed(minutes * 60))}));
    };
    InWorld([&] {
        EXPECT_EQ(ObGameListGetCategory(list(), 12), 0u);
        EXPECT_EQ(ObGameSelectGetSelected(dialog), 72u);
        EXPECT_TRUE(FrameIsEnabled(observe()));
        // The card shows the selected game's running time, moved on by
        // whole minutes at its 30-second checks.
        EXPECT_EQ(runningTime(), elapsed(11));
        GmVmConnAdvance(30000);
        EXPECT_EQ(runningTime(), elapsed(11)) << "half a minute is no minute";
        GmVmConnAdvance(30000);
        EXPECT_EQ(runningTime(), elapsed(12));
        EXPECT_NE(elapsed(11), elapsed(12));
        // Collapsing a category keeps its games from auto-observe at once
        // and is remembered.
        CtlBtnPress(
            FrameGetChild(FrameGetChild(ObGameListGetCategory(list(), 7), OB_CATEGORY_CHILD_HEADER),
                          UI_CTL_GROUP_HEADER_CHILD_EXPAND));
        const TArray<uint32_t>& collapsed = ObAutoObserveGet()->collapsed;
        EXPECT_EQ(std::vector<uint32_t>(collapsed.begin(), collapsed.end()),
                  (std::vector<uint32_t>{70, 72}));
        EXPECT_EQ(PrefGetFlag(ObGameCategoryPrefFlag(7)), 1u);
        GmViewShowDialog(m_view, GM_DLG_OBSERVE_SELECT, false, 0);
        MissionCliUninstall();
        m_world->Mission().Reinstall();
        *ObAutoObserveGet() = ObAutoObserveRotation{};
    });
}

// The dialog asks again every 15 s (a request within 15 s is answered from
// the last list), and with auto-observe on it watches a game by itself
// when its countdown runs out; with only the game it watched last left,
// it picks nothing and counts down again.
TEST_F(GmViewMsgConn, ObserveSelectRefreshesEveryFifteenSecondsAndAutoObserves) {
    InWorld([&] {
        MissionCliInstall();
        *ObAutoObserveGet() = ObAutoObserveRotation{};
        PrefSetFlag(OB_PREF_FLAG_AUTO_OBSERVE, 1);
        TimeAdvance(1000);
        m_world->Sent();
    });
    const auto seconds = [this](uint32_t ms) { InWorld([ms] { GmVmConnAdvance(ms); }); };
    const auto sent = [this] {
        std::vector<NetPeerMsg> out;
        InWorld([&] { out = m_world->Sent(); });
        std::sort(out.begin(), out.end(),
                  [](const NetPeerMsg& a, const NetPeerMsg& b) { return a.id < b.id; });
        return out;
    };
    FrameId dialog = 0;
    InWorld([&] { dialog = GmViewShowDialog(m_view, GM_DLG_OBSERVE_SELECT, true, 0); });
    EXPECT_EQ(sent(), (std::vector<NetPeerMsg>{{143, {}}}));
    Send({413, {80u, 100u, 3u, 1u, 0u, 0u, 0u}});
    Send({414, {}});
    // Closed and opened again within 15 s: no request, the last list shown.
    InWorld([&] {
        GmViewShowDialog(m_view, GM_DLG_OBSERVE_SELECT, false, 0);
        dialog = GmViewShowDialog(m_view, GM_DLG_OBSERVE_SELECT, true, 0);
        EXPECT_NE(ObGameListGetEntry(FrameGetChild(dialog, OB_SELECT_CHILD_LIST), 80), 0u);
    });
    EXPECT_EQ(sent(), std::vector<NetPeerMsg>{});
    // 15 s on: the list is asked for again and the countdown picks game 80.
    seconds(15000);
    EXPECT_EQ(sent(), (std::vector<NetPeerMsg>{{142, {80u}}, {143, {}}}));
    InWorld([] { FrameBroadcastMsg(OB_UI_MSG_OBSERVE_REPLY, 0, 0); });
    // Counting down again only once switched off and on; game 80 was the
    // last one picked, so nothing is requested and the countdown restarts.
    InWorld([&] {
        const FrameId check =
            FrameGetChild(FrameGetChild(dialog, OB_SELECT_CHILD_AUTO), OB_AUTO_CHILD_CHECK);
        CtlBtnPress(check);
        CtlBtnPress(check);
        EXPECT_EQ(PrefGetFlag(OB_PREF_FLAG_AUTO_OBSERVE), 1u);
    });
    seconds(15000);
    EXPECT_EQ(sent(), (std::vector<NetPeerMsg>{{143, {}}}));
    InWorld([&] {
        EXPECT_NE(
            FrameGetChild(FrameGetChild(dialog, OB_SELECT_CHILD_AUTO), OB_AUTO_CHILD_COUNTDOWN),
            0u);
        GmViewShowDialog(m_view, GM_DLG_OBSERVE_SELECT, false, 0);
        MissionCliUninstall();
        m_world->Mission().Reinstall();
        *ObAutoObserveGet() = ObAutoObserveRotation{};
    });
}

}  // namespace

namespace {

std::vector<std::string> s_gmVmConnCamera;

// The camera's calls of the game view's input, recorded; everything else
// as the product has it.
GmViewInputHost GmVmConnCameraHost() {
    GmViewInputHost host = GmViewInputGetDefaultHost();
    host.camSetMode = [](uint32_t mode, uint32_t on) {
        s_gmVmConnCamera.push_back("camMode " + std::to_string(mode) + " " + std::to_string(on));
    };
    host.camRotate = [](uint32_t buttons, float x, float y) {
        s_gmVmConnCamera.push_back("rotate " + std::to_string(buttons) + " " +
                                   std::string(x > 0.0f   ? "+"
                                               : x < 0.0f ? "-"
                                                          : "0") +
                                   " " +
                                   std::string(y > 0.0f   ? "+"
                                               : y < 0.0f ? "-"
                                                          : "0"));
    };
    return host;
}

// A book of the table's page-turning kind with pages; ITEM_BOOKS when none.
uint32_t VmConnTurningBook() {
    for (uint32_t book = 0; book < ITEM_BOOKS; ++book) {
        const ConstBook* row = ConstItemGetBook(book);
        if (row->index < ITEM_BOOKS && row->kind[0] == 0 && row->pagesBegin &&
            row->pagesEnd != row->pagesBegin)
            return book;
    }
    return ITEM_BOOKS;
}

// The player uses a book item: the peer's open message shows the book
// window on the game screen with its contents spread, and its close
// message takes the window away.
TEST_F(GmViewMsgConn, TheServerOpensABookAtItsContentsAndClosesIt) {
    constexpr uint32_t kInv = 1, kBackpack = 10, kBookItem = 60;
    const uint32_t book = VmConnTurningBook();
    ASSERT_LT(book, ITEM_BOOKS);
    CUiModelArchive archive(CUiModelArchive::IO_KEEP);
    InWorld([&] {
        ItemCliInstall();
        ItemCliReset();
        m_world->Send({324, {kInv, 0u}});
        m_world->Send({319, {kInv, uint32_t(ITEM_BAG_TYPE_BASIC), 0u, kBackpack, 4u, 0u}});
        m_world->Send({350, {kBookItem, 7030u, uint32_t(ITEM_TYPE_BOOK), 0u, 0u, 0u, 0u, 0u, 7u}});
        m_world->Send({352, {kBookItem, 0u, 1u, std::u16string(), 1u, (647u << 20) | book}});
        m_world->Send({318, {kInv, kBookItem, kBackpack, 0u}});
    });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } down{[this] {
        InWorld([&] {
            if (const FrameId window = FrameGetChild(m_view, GM_VIEW_CODE_BOOK))
                FrameDestroy(window);
            ItemCliReset();
            ItemCliUninstall();
        });
    }};
    Send({311, {kBookItem, 0u}});
    Tick(16);
    const FrameId window = Child(GM_VIEW_CODE_BOOK);
    ASSERT_NE(window, 0u);
    InWorld([&] {
        EXPECT_TRUE(FrameIsShown(window));
        const FrameId body = FrameGetChild(window, 0);
        ASSERT_TRUE(body && FrameHasClass(body, BkBookProc));
        int32_t turn[3] = {-2, -2, -2};
        FrameSendMsg(body, BK_BOOK_MSG_GET_TURN, 0, reinterpret_cast<uintptr_t>(turn));
        EXPECT_EQ(turn[0], 0) << "the contents spread";
        bool contents = false;
        for (uint32_t spread = 0; spread < 2; ++spread) {
            const FrameId frame = FrameGetChild(body, spread);
            const FrameId left = frame ? FrameGetChild(frame, BK_SPREAD_CHILD_TOC_LEFT) : 0;
            contents = contents || (left && FrameIsShown(left) &&
                                    FrameGetChild(frame, BK_SPREAD_CHILD_TOC_RIGHT));
        }
        EXPECT_TRUE(contents);
    });
    Send({310, {0u}});
    Tick(16);
    EXPECT_EQ(Child(GM_VIEW_CODE_BOOK), 0u);
}

}  // namespace

// The touch layout end to end: the game server switches its "MobileHUD"
// feature on with a settings message, and the game view entered after it
// shows the touch controls instead of the desktop HUD; a finger held and
// dragged over the world turns the camera. With the "perf" switch the
// performance line and its "Sounds" graph are over the HUD.
TEST_F(GmViewMsgConn, TheServersMobileHudFeatureGivesTheTouchLayoutAndPerfItsLine) {
    StringFiles().PutStrings({{GM_PERF_TEXT, u"T %num1% F %num2% M %num3%"}});
    s_gmVmConnCamera.clear();
    const GmViewInputHost camera = GmVmConnCameraHost();
    InWorld([&] {
        // As the client's start wires the mission client and the features.
        MissionCliInstall();
        ClientFeatureSetConfigProc(&MissionCliConfigIsSet);
        UiSetClientSettingFlags(CLIENT_SETTING_PERF);
        ChatEditInitialize();
        GmViewInputSetHost(&camera);
        m_world->Sent();
        EXPECT_FALSE(ClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD));
    });
    Send({389, {std::u16string(u"MobileHUD"), 1u}});

    FrameId parent = 0, game = 0;
    InWorld([&] {
        EXPECT_TRUE(ClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD));
        parent = CreateParent(u"P", 0, 0, 1024, 768);
        game = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, CONTROL_GAME_VIEW, GmViewProc, 0,
                           u"GameView");
    });
    Tick(16);
    InWorld([&] {
        EXPECT_TRUE(GmViewIsMobileLayout());
        const FrameId cluster = FrameGetChild(game, GM_VIEW_CODE_MOBILE_ACTIONS);
        EXPECT_TRUE(FrameHasClass(cluster, GmMobileActionClusterProc));
        for (uint32_t slot = 0; cluster && slot < GM_MOBILE_CLUSTER_SLOTS; ++slot)
            EXPECT_EQ(GmSkSlotGetAgent(FrameGetChild(cluster, slot)), CharCliAgentGetControlled())
                << "the slots show the server's controlled character";
        EXPECT_TRUE(FrameHasClass(FrameGetChild(game, GM_VIEW_CODE_MOBILE_WEAPONS),
                                  GmMobileWeaponClusterProc));
        const FrameId group = FrameGetChild(game, GM_VIEW_CODE_MOBILE_START_MENU);
        EXPECT_TRUE(FrameHasClass(group, GmMobileMenuButtonProc));
        for (uint32_t desktop :
             {GM_VIEW_CODE_SKILL_BAR, GM_VIEW_CODE_WEAPON_BAR, GM_VIEW_CODE_START_MENU})
            EXPECT_EQ(FrameGetChild(game, desktop), 0u) << desktop;
        // The performance line over the HUD, with its graph. (Its text comes
        // from an event timer of the interface's context, which the world's
        // context here does not run; the game view's own tests read it.)
        const FrameId line = FrameGetChild(game, GM_VIEW_CODE_PERF);
        EXPECT_TRUE(line && FrameIsShown(line));
        EXPECT_EQ(FrameGetLayer(line), 9);
        EXPECT_TRUE(GmPerfHasGraph());
    });

    // Held still past the hold time, then dragged to the right: the swipe
    // camera mode and a turn to the right.
    s_gmVmConnCamera.clear();
    Touch(OS_MSG_TOUCH_DOWN, 1, 600, 300);
    Settle();
    for (int i = 0; i < 10; ++i)
        InWorld([] { GmVmConnAdvance(50); });
    Touch(OS_MSG_TOUCH_MOVE, 1, 640, 300);
    Touch(OS_MSG_TOUCH_UP, 1, 640, 300);
    Settle();
    std::vector<std::string> calls;
    InWorld([&] { calls.swap(s_gmVmConnCamera); });
    EXPECT_NE(std::find(calls.begin(), calls.end(), "camMode 5 1"), calls.end())
        << ::testing::PrintToString(calls);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "rotate 4 + 0"), calls.end())
        << ::testing::PrintToString(calls);

    // The menu group unfolds; its first entry opens its window in the touch
    // menu.
    InWorld([&] {
        const FrameId group = FrameGetChild(game, GM_VIEW_CODE_MOBILE_START_MENU);
        EXPECT_EQ(FrameGetChild(game, GM_VIEW_CODE_MOBILE_MENU), 0u);
        CtlBtnPress(FrameGetChild(group, 0));
        CtlBtnPress(FrameGetChild(group, 1));
    });
    Tick(16);
    InWorld([&] {
        const FrameId menu = FrameGetChild(game, GM_VIEW_CODE_MOBILE_MENU);
        EXPECT_TRUE(FrameHasClass(menu, GmMobileMenuProc));
        EXPECT_TRUE(menu && FrameIsShown(menu));
    });
    InWorld([&] {
        FrameDestroy(parent);
        EXPECT_FALSE(GmPerfHasGraph()) << "leaving takes the graph";
        GmViewInputSetHost(nullptr);
        GmViewSetMobileLayout(false);
        UiSetClientSettingFlags(0);
        ChatEditReset();
        ClientFeatureSetConfigProc(nullptr);
        MissionCliUninstall();
        m_world->Mission().Reinstall();
    });
}
