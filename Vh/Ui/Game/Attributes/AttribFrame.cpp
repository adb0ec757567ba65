// The attributes window, its experience panel and its account page. See
// Vh/Ui/Game/Attributes/Attributes.h.
#include "Vh/Ui/Game/Attributes/Attributes.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"
#include "Vh/Ui/Game/Controls/GmCtlBadgeList.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmAgentDoll.h"
#include "Vh/Ui/Game/GmCharStat.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <span>

namespace {

// Runs a window with a header for the shown agent, an experience panel and tabbed pages, in a
// desktop and a touch form. CAttribFrame creates the children by layout kind, and later code looks
// each child up, so absent ones are skipped. The experience panel and the account page are
// separate procedures that listen for their own messages and share the stack helpers for layout
// and measuring. The page last open is held in s_attribLastPage: it is read when the window is
// built, saved when the pages child is destroyed, and outlives the window.
constexpr uint32_t AF_CHILD_STYLES = 0x100;
constexpr uint32_t AF_TEXT_STYLES = 0x80100;
constexpr uint32_t AF_DOLL_STYLES = 0x2100;
constexpr uint32_t AF_STAT_STYLES = 0x300;
constexpr uint32_t AF_BAR_SKIN = 4;
constexpr uint32_t AF_STAT_EXPERIENCE = 0;
constexpr uint32_t AF_STAT_LEVEL = 9;
constexpr uint32_t AF_XP_TIP_LOW_LEVEL = 19;
constexpr float AF_DOLL_SIDE = 52;

constexpr uint32_t AF_TAB_DECK = 54206;
constexpr uint32_t AF_TAB_FACTION = 27539;
constexpr uint32_t AF_TAB_TITLES = 27540;
constexpr uint32_t AF_TAB_ACCOUNT = 61659;
constexpr uint32_t AF_TEXT_ACCOUNT = 59946;
constexpr uint32_t AF_TEXT_ACCOUNT_NAME = 59947;
constexpr uint32_t AF_TEXT_ACCOUNT_HEADER = 68600;
constexpr uint32_t AF_TEXT_ACCOUNT_STAT = 68598;
constexpr uint32_t AF_TEXT_ACCOUNT_STAT_TIP = 68599;

// The deck builder's panel modes in the touch layout, by child.
struct AfDeckPanel {
    uint32_t code;
    uint32_t mode;
};
constexpr AfDeckPanel AF_DECK_PANELS[] = {
    {ATTRIB_CHILD_DECK_SKILLS, 1}, {ATTRIB_CHILD_DECK_A, 8}, {ATTRIB_CHILD_DECK_B, 16}};
// Create record for the deck builder. The touch panels pass agent 0 with their own modes, while
// the deck page passes the controlled agent with mode 2.
struct AfDeckCreate {
    uint32_t agent;
    uint32_t mode;
};

// ATTRIB_PAGE_NONE means that no page was chosen yet, and AttribChoosePage then picks a default
// for the layout.
uint32_t s_attribLastPage = ATTRIB_PAGE_NONE;

// Placing a child shrinks the margins, so successive calls stack children in call order. A missing
// or hidden child leaves the margins untouched and its room goes to the next one.
void AfPlace(FrameId frameId, uint32_t code, uint32_t flags, float margins[4],
             FrameMarginsParams* params = nullptr) {
    if (const FrameId child = FrameGetChild(frameId, code); child && FrameIsShown(child))
        FrameMarginsPlace(child, flags, margins, params);
}

// A panel's children stacked in order, each placed by its margin flags;
// hidden ones take no room.
struct AfStackChild {
    uint32_t code;
    uint32_t flags;
};

// Shares one set of margins among all entries, so the order of the table is the order in which
// children take room.
void AfStackLayout(FrameId self, std::span<const AfStackChild> stack, uintptr_t p1) {
    if (!p1)
        return;
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    for (const AfStackChild& entry : stack)
        AfPlace(self, entry.code, entry.flags, margins);
}

// Walks the same table with the same flags and the same test for hidden children as AfStackLayout.
// If the two differed, the measured size would not fit the placement.
void AfStackCalcSize(FrameId self, std::span<const AfStackChild> stack, uintptr_t p1) {
    if (!p1)
        return;
    const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
    float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
    float used[2] = {0, 0};
    for (const AfStackChild& entry : stack)
        if (const FrameId child = FrameGetChild(self, entry.code); child && FrameIsShown(child))
            FrameMarginsMeasure(child, entry.flags, margins, used, nullptr);
    // The record is const, but outSize is a pointer in it, so the result reaches the sender.
    calc.outSize[0] = used[0];
    calc.outSize[1] = used[1];
}

// --- The experience panel ----------------------------------------------------------

class CAttribStatsTip : public CUiTip {
public:
    const char16_t* GetText() override {
        const uint32_t xp = CharCliGetStat(AF_STAT_EXPERIENCE);
        uint32_t start = 0, end = 0;
        // With a level from 1000 to 1500, 1200 points leave 300 to go. A value of 900 is raised to
        // 1000 and gives 500, and 1600 is lowered to 1500 and gives 0, so the unsigned subtraction
        // below can't wrap.
        CharCliGetLevelRange(xp, &start, &end);
        // The server's value may lie outside the level it gives for it: the
        // tip then counts from the level's edge.
        const uint32_t shown = std::clamp(xp, start, end);
        // Levels up to and including 19 use the low-level text; both texts receive the same
        // number.
        const uint32_t text = CharCliGetStat(AF_STAT_LEVEL) <= AF_XP_TIP_LOW_LEVEL
                                  ? ATTRIB_TEXT_XP_TIP_LOW
                                  : ATTRIB_TEXT_XP_TIP;
        return TextEncodeFormat(text, {TextNum(TEXT_PARAM_NUM1, end - shown)});
    }
    // The stat message covers all stats, so changes to others must not make this tip stale.
    bool IsStaleFor(uint32_t msgId, uintptr_t p1, uintptr_t /*p2*/) override {
        return msgId == FRAME_MSG_GAME + CHAR_UI_STAT && uint32_t(p1) == AF_STAT_EXPERIENCE;
    }
    void GetMessages(TArray<uint32_t>* msgIds) override {
        msgIds->Add(FRAME_MSG_GAME + CHAR_UI_STAT);
    }
};

CUiTip* AfStatsTipMake(const void* /*record*/) {
    return new CAttribStatsTip;
}

void AfUpdateBar(FrameId panel) {
    const FrameId bar = FrameGetChild(panel, ATTRIB_STATS_CHILD_BAR);
    if (!bar)
        return;
    const uint32_t xp = CharCliGetStat(AF_STAT_EXPERIENCE);
    uint32_t max = 0, value = 0;
    // When the points don't fit the level range, the bar keeps its previous maximum, value and
    // text rather than showing a wrong fraction.
    if (!AttribExperienceBar(xp, &max, &value))
        return;
    CtlProgressSetMax(bar, max);
    CtlProgressSetValue(bar, value);
    // The text carries the total experience, while the bar's fill shows progress within the level.
    // With 1200 points in a level from 1000 to 1500, the fill is 200 of 500 and the text gets
    // 1200.
    CtlProgressSetText(bar, TextEncodeFormat(ATTRIB_TEXT_XP, {TextNum(TEXT_PARAM_NUM1, xp)}));
}

// The order matters: the bar takes its room first, then the two stats share what is left. Layout
// and measuring both use this table.
constexpr AfStackChild AF_STATS_STACK[] = {{ATTRIB_STATS_CHILD_BAR, 289},
                                           {ATTRIB_STATS_CHILD_STAT_A, 133},
                                           {ATTRIB_STATS_CHILD_STAT_B, 137}};

uint32_t AttribStatsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (const FrameId bar = FrameCreate(self, AF_STAT_STYLES, ATTRIB_STATS_CHILD_BAR,
                                                UiCtlProgressProc, 0, nullptr)) {
                FrameSetMouseFlags(bar, 17, 0);
                FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, AF_BAR_SKIN, 0);
                // The tip is attached to the bar, not to the whole panel. Its record needs only
                // the factory, since the tip reads the stats itself.
                const UiTipCreate tip{AfStatsTipMake};
                FrameSetTip(bar, 0, UiTipProc, &tip, sizeof(tip));
                const float offset[2] = {0, 0};
                FrameSetTipPlacement(bar, 8, 1, offset);
            }
            // GmCharStatProc receives the number of the stat to show as its create parameter. This
            // panel sends these two children nothing afterwards.
            FrameCreate(self, AF_STAT_STYLES, ATTRIB_STATS_CHILD_STAT_A, GmCharStatProc,
                        AF_STAT_LEVEL, nullptr);
            FrameCreate(self, AF_STAT_STYLES, ATTRIB_STATS_CHILD_STAT_B, GmCharStatProc, 13,
                        nullptr);
            // Fills the bar from the current stats once it exists; the message registered next
            // only reports later changes.
            AfUpdateBar(self);
            FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_STAT);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            AfStackLayout(self, AF_STATS_STACK, p1);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            AfStackCalcSize(self, AF_STATS_STACK, p1);
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_STAT:
            // Other stats share this message and don't affect the bar.
            if (uint32_t(p1) == AF_STAT_EXPERIENCE)
                AfUpdateBar(self);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// --- The account page --------------------------------------------------------------

constexpr uint32_t AF_ACCOUNT_CHILD_NAME = 1;
constexpr uint32_t AF_ACCOUNT_CHILD_TEXT = 2;
constexpr uint32_t AF_ACCOUNT_CHILD_STATS = 4;
constexpr uint32_t AF_ACCOUNT_STATS_CHILD_HEADER = 0;
constexpr uint32_t AF_ACCOUNT_STATS_CHILD_VALUE = 1;
constexpr uint32_t AF_ACCOUNT_WORD = 5;  // values[5]: the record's seventh word

// Called with the current record at creation and with the message's record afterwards. A null
// record or a null name falls back to a literal, so the first character can be read without a
// further check.
void AfAccountName(FrameId page, const CharAcctNameData* account) {
    const FrameId line = FrameGetChild(page, AF_ACCOUNT_CHILD_NAME);
    if (!line)
        return;
    const char16_t* name = account && account->name ? account->name : u"";
    // The line shows only while the name has a first character. Hidden, it takes no room, because
    // the stack helpers skip hidden children, and its text isn't set.
    FrameShow(line, name[0] != 0);
    if (name[0])
        CtlTextMlSetText(line,
                         TextEncodeFormat(AF_TEXT_ACCOUNT_NAME, {TextStr(TEXT_PARAM_STR1, name)}));
}

// A null record shows 0, so the stat has a number even when no account data is at hand.
void AfAccountValue(FrameId stats, const CharAcctNameData* account) {
    if (const FrameId stat = FrameGetChild(stats, AF_ACCOUNT_STATS_CHILD_VALUE))
        FrameSendMsg(stat, UI_CTL_STAT_MSG_SET_NUMBER,
                     account ? account->values[AF_ACCOUNT_WORD] : 0, 0);
}

constexpr AfStackChild AF_ACCOUNT_STATS_STACK[] = {{AF_ACCOUNT_STATS_CHILD_HEADER, 0x130},
                                                   {AF_ACCOUNT_STATS_CHILD_VALUE, 0x130}};

uint32_t AttribAccountStatsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (const FrameId header = FrameCreate(
                    self, 0x4300, AF_ACCOUNT_STATS_CHILD_HEADER, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(AF_TEXT_ACCOUNT_HEADER)), nullptr))
                FrameSetTextStyle(header, 8);
            if (const FrameId stat = FrameCreate(self, 0x300, AF_ACCOUNT_STATS_CHILD_VALUE,
                                                 UiCtlStatProc, 0, nullptr)) {
                FrameSendMsg(stat, UI_CTL_STAT_MSG_SET_NAME,
                             reinterpret_cast<uintptr_t>(TextEncodeId(AF_TEXT_ACCOUNT_STAT)), 0);
                // The tip's data is the text itself, so its size is given in bytes and includes
                // the terminator: 10 characters make (10 + 1) * 2 = 22 bytes.
                const char16_t* tip = TextEncodeId(AF_TEXT_ACCOUNT_STAT_TIP);
                FrameSetTip(stat, 0, UiTipTextProc, tip,
                            uint32_t((StrLen(tip) + 1) * sizeof(char16_t)));
                const float offset[2] = {0, 0};
                FrameSetTipPlacement(stat, 12, 3, offset);
            }
            // At creation the record comes from the client's stored account data. Both messages
            // registered below bring the record in p1, which is why they share a handler.
            AfAccountValue(self, CharCliGetAccountInfo());
            FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_ACCOUNT_NAME);
            FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_ACCOUNT_VALUES);
            return 0;
        }
        case FRAME_MSG_GAME + CHAR_UI_ACCOUNT_NAME:
        case FRAME_MSG_GAME + CHAR_UI_ACCOUNT_VALUES:
            AfAccountValue(self, reinterpret_cast<const CharAcctNameData*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT:
            AfStackLayout(self, AF_ACCOUNT_STATS_STACK, p1);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            AfStackCalcSize(self, AF_ACCOUNT_STATS_STACK, p1);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// --- The window --------------------------------------------------------------------

class CAttribFrame : public CUiCtlInstance {
public:
    // Handles the window's registered game messages. True with a zero result means the message is
    // done, and false leaves it to the caller, also while the frame's slot holds no object yet.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                             uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* self = Ptr<CAttribFrame>(*hdr);
        switch (hdr->msgId) {
            case FRAME_MSG_GAME + ATTRIB_UI_PROFESSIONS:
                // The record begins with the agent whose professions changed; other agents don't
                // concern this window.
                if (p1 && *reinterpret_cast<const uint32_t*>(p1) == self->m_agentId)
                    self->UpdateProfessions();
                break;
            case FRAME_MSG_GAME + CHAR_UI_PLAYER_FLAGS:
                // The record names a player, while the window keeps an agent, so the player is
                // translated before comparing.
                if (p1 &&
                    CharCliPlayerGetAgent(reinterpret_cast<const CharUiPlayerFlags*>(p1)->player) ==
                        self->m_agentId)
                    if (const FrameId badges = FrameGetChild(self->m_frameId, ATTRIB_CHILD_BADGES))
                        FrameSendMsg(badges, GM_CTL_BADGE_MSG_SET_BITS,
                                     reinterpret_cast<const CharUiPlayerFlags*>(p1)->flags, 0);
                break;
            case FRAME_MSG_GAME + ATTRIB_UI_SHOW_AGENT:
                // Here p1 is the agent itself, not a pointer to a record as in the two cases
                // above.
                self->ShowAgent(uint32_t(p1));
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    // Builds the children, then selects a page, then fills in the agent. The touch form has three
    // deck panels and a deck page and no doll; the desktop form has the doll instead.
    void OnFrameCreate(uintptr_t /*p1*/) override {
        const FrameId self = m_frameId;
        const bool touch = GmViewIsMobileLayout();
        // Read once here for both the deck page and the ShowAgent call at the end.
        const uint32_t agent = CharCliAgentGetControlled();
        if (touch) {
            for (const AfDeckPanel& panel : AF_DECK_PANELS) {
                const AfDeckCreate create{0, panel.mode};
                FrameCreate(self, AF_CHILD_STYLES, panel.code, DeckBuilderProc,
                            reinterpret_cast<uintptr_t>(&create), nullptr);
            }
        }
        FrameCreate(self, AF_CHILD_STYLES, ATTRIB_CHILD_STATS, AttribStatsProc, 0, nullptr);
        if (!touch)
            if (const FrameId doll = FrameCreate(self, AF_DOLL_STYLES, ATTRIB_CHILD_DOLL,
                                                 GmAgentDollProc, 0, nullptr)) {
                const GmAgentDollFraming framing{0, 1};
                FrameSendMsg(doll, AGENT_DOLL_MSG_SET_FRAMING,
                             reinterpret_cast<uintptr_t>(&framing), 0);
                const GmDollCamera camera{0, 0, DOLL_PRESET_NONE};
                FrameSendMsg(doll, AGENT_DOLL_MSG_SET_CAMERA, reinterpret_cast<uintptr_t>(&camera),
                             0);
            }
        const FrameId pages =
            FrameCreate(self, AF_CHILD_STYLES, ATTRIB_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
        if (const FrameId line = FrameCreate(self, AF_TEXT_STYLES, ATTRIB_CHILD_PROFESSIONS,
                                             CtlTextProc, 0, nullptr))
            FrameSetTextStyle(line, 7);
        // The player's own name is only the starting text; ShowAgent replaces it once there is a
        // controlled agent.
        if (const FrameId name = FrameCreate(
                self, AF_TEXT_STYLES, ATTRIB_CHILD_NAME, CtlTextProc,
                reinterpret_cast<uintptr_t>(CharCliPlayerGetCodedName(MissionCliGetPlayerId())),
                nullptr))
            FrameSetTextStyle(name, 8);
        // The badges take their bits by address at creation and are updated by the player flags
        // message afterwards.
        const uint32_t badgeBits = CharCliPlayerGetFlags(MissionCliGetPlayerId());
        if (const FrameId badges =
                FrameCreate(self, AF_CHILD_STYLES, ATTRIB_CHILD_BADGES, GmCtlBadgeListProc,
                            reinterpret_cast<uintptr_t>(&badgeBits), nullptr))
            FrameSendMsg(badges, GM_CTL_BADGE_MSG_SET_TIP_PARAM, 1, 0);
        if (pages) {
            const auto add = [pages](uint32_t tab, uint32_t styles, uint32_t code, FrameProcFn proc,
                                     uintptr_t param) {
                CtlPageAddPage(pages, CtlPageItem{reinterpret_cast<uintptr_t>(TextEncodeId(tab)),
                                                  styles, code, proc, param});
            };
            // The page items hold the addresses of deck and account, so both records are locals of
            // this block and not of the lambda. They stay alive until after CtlPageSelect.
            const AfDeckCreate deck{agent, 2};
            if (touch)
                add(AF_TAB_DECK, 0, ATTRIB_PAGE_DECK, DeckBuilderProc,
                    reinterpret_cast<uintptr_t>(&deck));
            add(AF_TAB_FACTION, 0, ATTRIB_PAGE_FACTION, AttribFactionPageProc, 0);
            add(AF_TAB_TITLES, 0, ATTRIB_PAGE_TITLES, AttribTitlesProc, 0);
            const CtlViewChild account{0, AttribAccountPageProc, 0};
            add(AF_TAB_ACCOUNT, 0x20000, ATTRIB_PAGE_ACCOUNT, UiCtlViewProc,
                reinterpret_cast<uintptr_t>(&account));
            // The chosen page may differ from the stored one. If the deck page was stored in touch
            // form and the window opens on the desktop, the faction page is selected while the
            // stored value stays as it is until the pages child is destroyed.
            const uint32_t page = AttribChoosePage(s_attribLastPage, touch);
            if (s_attribLastPage == ATTRIB_PAGE_NONE)
                s_attribLastPage = page;
            CtlPageSelect(pages, page);
        }
        // Creating children and selecting a page run other procedures, and the frame may be gone
        // afterwards. The test uses the local copy of the id because members should not be touched
        // in that case.
        if (!FrameIsValid(self))
            return;
        // The shown agent is still 0 here, so this uses the controlled agent. ShowAgent then
        // stores that agent, and ignores it if it is 0.
        UpdateProfessions();
        ShowAgent(agent);
        FrameRegisterMsg(self, FRAME_MSG_GAME + ATTRIB_UI_PROFESSIONS);
        FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_PLAYER_FLAGS);
        FrameRegisterMsg(self, FRAME_MSG_GAME + ATTRIB_UI_SHOW_AGENT);
    }

    // Saves the open page as the pages child is being destroyed, while its current page can still
    // be asked for. The next window then opens on the same page.
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify && notify->childCode == ATTRIB_CHILD_PAGES &&
            notify->notifyId == FRAME_NOTIFY_DESTROY)
            s_attribLastPage = CtlPageGetCurrent(FrameGetChild(m_frameId, ATTRIB_CHILD_PAGES));
    }

    // Works from the top down with margins[3] as the falling top edge. The header is laid out in a
    // copy first, and its total height is then taken from the real margins before the panels below
    // are placed.
    void OnFrameLayout(uintptr_t p1) override {
        if (!p1)
            return;
        const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
        const FrameId self = m_frameId;
        const bool touch = GmViewIsMobileLayout();
        const float column = std::max(layout.clientWidth / 3, 50.0f);
        float margins[4] = {0, 0, std::max(layout.clientWidth, 0.0f),
                            std::max(layout.clientHeight, 0.0f)};
        if (touch) {
            // The skills panel is placed first, so all that follows, the header included, gets
            // only the room it leaves.
            AfPlace(self, ATTRIB_CHILD_DECK_SKILLS, 196, margins);
            FrameMarginsInset(8, FRAME_MARGINS_LEFT, margins);
        }
        // The header: the doll, then the name with its badges and the
        // professions beside it.
        float header[4] = {margins[0], margins[1], margins[2], margins[3]};
        float headerHeight = 0;
        if (const FrameId doll = FrameGetChild(self, ATTRIB_CHILD_DOLL)) {
            // The doll is placed in a copy of the header box, and the header is then moved right
            // by its 52 units, so the texts start at its own top edge and not below the doll.
            float box[4] = {header[0], header[1], header[2], header[3]};
            FrameMarginsParams params{};
            params.inputMask =
                FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
            params.width = params.height = AF_DOLL_SIDE;
            FrameMarginsPlace(doll, 0x94, box, &params);
            FrameMarginsInset(AF_DOLL_SIDE, FRAME_MARGINS_LEFT, header);
            headerHeight = AF_DOLL_SIDE;
        }
        FrameMarginsInset(10, FRAME_MARGINS_LEFT, header);
        FrameMarginsInset(8, FRAME_MARGINS_TOP, header);
        // In touch form the texts start no further left than a column and 16 units. At a width of
        // 900 the column is 300, so a smaller left edge is moved to 316 and a larger one stays.
        if (touch)
            FrameMarginsInset(std::max(0.0f, column + 16 - header[0]), FRAME_MARGINS_LEFT, header);
        const uint32_t textFlags = touch ? 274 : 276;
        float nameSize[2] = {0, 0};
        if (const FrameId name = FrameGetChild(self, ATTRIB_CHILD_NAME)) {
            FrameCalcNaturalSize(name, nameSize);
            if (const FrameId badges = FrameGetChild(self, ATTRIB_CHILD_BADGES)) {
                // The badges' line is worked out before the name is placed, because placing the
                // name lowers header[3]. It begins 2 units after the name and is held inside the
                // header: with a left edge of 62 and a name 100 wide, it starts at 164.
                const float low = std::max(header[3] - nameSize[1], header[1]);
                float line[4] = {std::min(header[0] + nameSize[0] + 2, header[2]), low, header[2],
                                 std::max(low + nameSize[1] + 2, low)};
                FrameMarginsPlace(badges, 0x60, line, nullptr);
            }
            FrameMarginsPlace(name, textFlags, header, nullptr);
        }
        FrameMarginsInset(6, FRAME_MARGINS_TOP, header);
        AfPlace(self, ATTRIB_CHILD_PROFESSIONS, textFlags, header);
        // The header is as tall as the larger of doll and texts. A name of 20 and professions of
        // 14 use 8 + 20 + 6 + 14 = 48, so beside the doll 52 counts, and without a doll 48.
        headerHeight = std::max(headerHeight, margins[3] - header[3]);
        FrameMarginsInset(headerHeight + 2, FRAME_MARGINS_TOP, margins);
        AfPlace(self, ATTRIB_CHILD_STATS, 304, margins);
        FrameMarginsInset(4, FRAME_MARGINS_TOP, margins);
        if (touch) {
            // The second deck panel goes above the first, unlike the order in AF_DECK_PANELS.
            AfPlace(self, ATTRIB_CHILD_DECK_B, 304, margins);
            FrameMarginsInset(4, FRAME_MARGINS_TOP, margins);
            AfPlace(self, ATTRIB_CHILD_DECK_A, 304, margins);
            FrameMarginsInset(4, FRAME_MARGINS_TOP, margins);
        }
        // Placed last, so the tabbed pages get whatever room the other parts left.
        AfPlace(self, ATTRIB_CHILD_PAGES, 96, margins);
    }

    // Agent 0 and the agent already shown are ignored, so repeated messages cost nothing. The doll
    // is absent in touch form, which the lookup allows for.
    void ShowAgent(uint32_t agent) {
        if (!agent || agent == m_agentId)
            return;
        // Must be stored before UpdateProfessions is called, since that reads the agent from here.
        m_agentId = agent;
        if (const FrameId doll = FrameGetChild(m_frameId, ATTRIB_CHILD_DOLL))
            FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, agent, 0);
        UpdateProfessions();
        if (const FrameId name = FrameGetChild(m_frameId, ATTRIB_CHILD_NAME))
            CtlTextSetText(name, CharCliAgentGetName(agent));
    }

    void UpdateProfessions() {
        const FrameId line = FrameGetChild(m_frameId, ATTRIB_CHILD_PROFESSIONS);
        // Until an agent has been shown, the controlled one stands in.
        const uint32_t agent = m_agentId ? m_agentId : CharCliAgentGetControlled();
        if (!line || !agent)
            return;
        const uint32_t primary = CharCliAgentGetPrimaryProfession(agent);
        const uint32_t secondary = CharCliAgentGetSecondaryProfession(agent);
        // Profession 0 means none, and numbers from CHAR_PROFESSIONS up are outside the range
        // whose names are looked up.
        const bool hasPrimary = primary && primary < CHAR_PROFESSIONS;
        const bool hasSecondary = secondary && secondary < CHAR_PROFESSIONS;
        // Two valid professions use the combined format, and a primary alone shows just its name.
        // A secondary without a valid primary does not change the line.
        if (hasPrimary && hasSecondary)
            CtlTextSetText(
                line,
                TextEncodeFormat(ATTRIB_TEXT_PROFESSIONS,
                                 {TextCoded(TEXT_PARAM_CODED1,
                                            TextEncodeId(ConstCharGetProfessionName(primary))),
                                  TextCoded(TEXT_PARAM_CODED1 + 1,
                                            TextEncodeId(ConstCharGetProfessionName(secondary)))}));
        else if (hasPrimary)
            CtlTextSetText(line, TextEncodeId(ConstCharGetProfessionName(primary)));
    }

    // The agent on show, 0 until ShowAgent accepts one. The message handlers compare against it to
    // ignore news about others.
    uint32_t m_agentId = 0;
};

}  // namespace

// Turns the stored page into one that exists in the layout. Nothing stored gives the deck page in
// touch form and the faction page otherwise. A stored deck page becomes the faction page on the
// desktop, where no deck tab is added; other pages are kept.
uint32_t AttribChoosePage(uint32_t stored, bool touch) {
    if (stored >= ATTRIB_PAGE_NONE)
        return touch ? ATTRIB_PAGE_DECK : ATTRIB_PAGE_FACTION;
    if (!touch && stored == ATTRIB_PAGE_DECK)
        return ATTRIB_PAGE_FACTION;
    return stored;
}

uint32_t AttribGetLastPage() {
    return s_attribLastPage;
}

void AttribSetLastPage(uint32_t page) {
    s_attribLastPage = page;
}

// Turns total experience into a bar within the current level. From 1000 to 1500, 1200 points give
// a maximum of 500 and a value of 200. The upper end is included, so 1500 gives a full bar. A
// false result tells the caller not to use the outputs.
bool AttribExperienceBar(uint32_t experience, uint32_t* max, uint32_t* value) {
    uint32_t start = 0, end = 0;
    CharCliGetLevelRange(experience, &start, &end);
    // The last level has no real end to measure against, so its bar is shown full as 1 of 1. The
    // outputs are written here even when the result is false.
    if (end == CHAR_LEVEL_LAST_END) {
        *max = *value = 1;
        return experience >= start;
    }
    if (experience < start || experience > end)
        return false;
    *max = end - start;
    *value = experience - start;
    return true;
}

// Only kind 0 has values. For other kinds the outputs are left untouched, so the caller must set
// them beforehand. The array is static, so the returned pointer stays good after the call.
void AttribGetPrefValues(uint32_t kind, const uint32_t** values, uint32_t* count) {
    static constexpr uint32_t VALUES[2] = {1, 0};
    if (kind != 0)
        return;
    *values = VALUES;
    *count = 2;
}

// Order from the top down: the general text, the name line and the stats block. When AfAccountName
// hides the name line, the stats block moves up.
constexpr AfStackChild AF_ACCOUNT_PAGE_STACK[] = {{AF_ACCOUNT_CHILD_TEXT, 0x130},
                                                  {AF_ACCOUNT_CHILD_NAME, 0x130},
                                                  {AF_ACCOUNT_CHILD_STATS, 0x130}};

uint32_t AttribAccountPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameCreate(self, 0x300, AF_ACCOUNT_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
            if (const FrameId text = FrameGetChild(self, AF_ACCOUNT_CHILD_TEXT))
                CtlTextMlSetText(text, TextEncodeId(AF_TEXT_ACCOUNT));
            FrameCreate(self, 0x300, AF_ACCOUNT_CHILD_NAME, CtlTextMlProc, 0, nullptr);
            FrameCreate(self, 0x300, AF_ACCOUNT_CHILD_STATS, AttribAccountStatsProc, 1, nullptr);
            // Runs after the name line is created, because it does nothing when that child is
            // missing.
            AfAccountName(self, CharCliGetAccountInfo());
            // Only the name message is needed here, as the stats block registers itself for both
            // account messages.
            FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_ACCOUNT_NAME);
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_ACCOUNT_NAME:
            AfAccountName(self, reinterpret_cast<const CharAcctNameData*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT:
            AfStackLayout(self, AF_ACCOUNT_PAGE_STACK, p1);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            AfStackCalcSize(self, AF_ACCOUNT_PAGE_STACK, p1);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// The window's entry point: the shared instance template runs CAttribFrame for this frame.
uint32_t AttribFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CAttribFrame>(hdr, p1, p2);
}
