// The guild window, its navigation page and the received-invitations page.
// See Vh/Ui/Game/Guild/Guild.h.
#include "Vh/Ui/Game/Guild/Guild.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Guild/GuildContext.h"
#include "Vh/Ui/Game/Guild/GuildTransaction.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiGame.h"

namespace {

// Builds the guild dialog and two of the pages it can show. The outer frame holds a single body
// child, the navigation page or, for a player whose guild id is 0, the received invitations, and
// it replaces that child when the guild client reports a change. The navigation page reads name,
// level and status from the guild client when it is created and again on guild messages, so it
// caches no guild data itself. The open tab is kept in the shared guild context, which lets a
// rebuilt body return to it. World and mission type are asked through the replaceable s_host
// table.
constexpr uint32_t GUILD_TEXT_NAME = 510;
constexpr uint32_t GUILD_TEXT_TRAVEL = 511;
constexpr uint32_t GUILD_TEXT_LEAVE_HALL = 512;
constexpr uint32_t GUILD_TEXT_STATUS = 31242;
constexpr uint32_t GUILD_TEXT_NUMBER = 4;
constexpr uint32_t GUILD_TEXT_CREATE_TITLE = 526;
constexpr uint32_t GUILD_TEXT_CREATE = 527;
// Doubles as the start value in UpdateStatus: if the alliance query leaves it untouched, the
// status line shows the "none" text.
constexpr uint32_t GUILD_FACTION_NONE = 4;
constexpr uint32_t GUILD_TITLE_COLOR = 0xFFFFEAB8;
constexpr uint32_t GUILD_TITLE_STYLE = 8;

// {page code, tab text}.
constexpr uint32_t GUILD_PAGE_TABS[GUILD_PAGES] = {535, 536, 534, 533};

uint32_t HostWorld() {
    return MissionCliGetWorld();
}
uint32_t HostMissionType() {
    return MissionCliGetMissionType();
}
uint32_t HostGold() {
    return ItemCliGetGold();
}
void HostErrorBox(FrameId parent, uint32_t childCode, const char16_t* coded) {
    UiErrorCreateBox(parent, childCode, coded, false, false);
}
constexpr GuildWindowHost GUILD_REAL_HOST = {HostWorld, HostMissionType, HostGold, HostErrorBox};
// Read at each call, so a replaced host takes effect from the next query; frames already built are
// not refreshed by the change.
GuildWindowHost s_host = GUILD_REAL_HOST;

// An id of 0 counts as having no guild; BuildBody and GuildInviteIncomingProc branch on that.
uint32_t OwnGuild() {
    return GuildCliGetPlayerGuildId();
}

// The navigation's own layout where the archive has no "GuildNav" form: the
// name and travel button on top, the status line under them, the pages below.
constexpr uint32_t GN_FORM_SIZE[2] = {420, 480};
// Each row starts with the child code, then x, y, width and height inside GN_FORM_SIZE. The pages
// end at 76 + 396 = 472 of 480 and the travel button at 300 + 112 = 412 of 420, leaving an 8 unit
// margin. Only the pages are tied to both top and bottom.
constexpr uint32_t GN_FORM_ROWS[4][8] = {
    {GUILD_NAV_NAME, 8, 8, 280, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 280, 20},
    {GUILD_NAV_TRAVEL, 300, 6, 112, 24, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 112, 24},
    {GUILD_NAV_STATUS, 8, 34, 404, 36, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 404,
     36},
    {GUILD_NAV_PAGES, 8, 76, 404, 396,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 404, 396},
};

// Received invitations, with and without a guild.
constexpr uint32_t GI_FORM_SIZE[2] = {404, 360};
constexpr uint32_t GI_FORM_GUILDED[1][8] = {
    {GUILD_INCOMING_GUEST, 0, 0, 404, 360,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 404, 360},
};
// The two lists stack without a gap: the member list ends at 88 + 136 = 224, where the guest list
// starts, and that one ends at 360, the form's height. A change to one height has to be carried
// through the rows below it.
constexpr uint32_t GI_FORM_UNGUILDED[4][8] = {
    {GUILD_INCOMING_TITLE, 8, 8, 388, 20, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 388,
     20},
    {GUILD_INCOMING_TEXT, 8, 32, 388, 48, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 388,
     48},
    {GUILD_INCOMING_MEMBER, 0, 88, 404, 136, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP,
     404, 136},
    {GUILD_INCOMING_GUEST, 0, 224, 404, 136,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 404, 136},
};

// The guild UI messages the navigation page follows.
constexpr uint32_t GN_MESSAGES[] = {
    GUILD_UI_ALLIANCE_ENTRY, GUILD_UI_ALLIANCE_REMOVED, GUILD_UI_DESCRIBED_FULL, GUILD_UI_DESCRIBED,
    GUILD_UI_INFO_B,         GUILD_UI_FACTION,          GUILD_UI_INFO_C,         GUILD_UI_INFO_A,
    GUILD_UI_LEVEL,          GUILD_UI_NOTICE,
};

// The update methods find their child frames by code and skip a child that is absent, so they may
// run at any time after creation.
class CGuildNav : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        const FrameId page = m_frameId;
        if (const FrameId name =
                FrameCreate(page, 0x84000, GUILD_NAV_NAME, UiCtlLabelProc, 0, u"TxtGuild"))
            (void)name;
        if (const FrameId status =
                FrameCreate(page, 0, GUILD_NAV_STATUS, CtlTextMlProc, 0, u"TxtStatus"))
            FrameSetMouseFlags(status, 0, ~0u);
        // The caption is chosen once, at creation; Travel tests the same condition again when the
        // button is clicked.
        const char16_t* caption =
            TextEncodeId(GuildCanLeaveHall() ? GUILD_TEXT_LEAVE_HALL : GUILD_TEXT_TRAVEL);
        FrameCreate(page, 0x40000, GUILD_NAV_TRAVEL, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(caption), u"BtnTravel");
        if (const FrameId pages =
                FrameCreate(page, 0, GUILD_NAV_PAGES, UiCtlPageProc, 0, u"Pages")) {
            for (uint32_t code = 0; code < GUILD_PAGES; ++code) {
                // The last branch takes the remaining code, GUILD_PAGE_ALLIANCE; a new page code
                // needs its own case here as well as a text in GUILD_PAGE_TABS.
                const FrameProcFn proc = code == GUILD_PAGE_INVITES  ? GuildInviteIncomingProc
                                         : code == GUILD_PAGE_STATUS ? GuildStatusProc
                                         : code == GUILD_PAGE_ROSTER ? GuildRosterProc
                                                                     : GuildAllianceProc;
                const CtlPageItem item{
                    reinterpret_cast<uintptr_t>(TextEncodeId(GUILD_PAGE_TABS[code])), 0, code, proc,
                    0};
                CtlPageAddPage(pages, item);
            }
            // Selected after the loop because the page must have been added first. The stored
            // value is not checked here; OnFrameNotify stores only codes below GUILD_PAGES.
            CtlPageSelect(pages, GuildUiContextGet()->m_lastPage);
        }
        // Each id registered here has a case in OnOwnMessage, which takes FRAME_MSG_GAME off
        // again; the list and the switch have to change together.
        for (const uint32_t n : GN_MESSAGES)
            FrameRegisterMsg(page, FRAME_MSG_GAME + n);
        FrameRegisterForm(page, u"GuildNav", GN_FORM_SIZE, 4, GN_FORM_ROWS);
        // The first fill comes after the children are created, since each update looks its child
        // up by code.
        UpdateTravel(GuildCliGetLevel(OwnGuild()));
        SetName();
        UpdateStatus();
        const char16_t* name = GuildCliGetName(OwnGuild());
        const char16_t* tag = GuildCliGetTag(OwnGuild());
        LogMsg(LOG_DEBUG, u"Guild window: guild %s [%s]", name ? name : u"", tag ? tag : u"");
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        // The range test keeps the subtraction below from wrapping, and the pointer tests reject a
        // frame with no instance before Ptr uses it.
        if (hdr->msgId < FRAME_MSG_GAME || !hdr->param || !*hdr->param)
            return false;
        auto* nav = Ptr<CGuildNav>(*hdr);
        *result = 0;
        switch (hdr->msgId - FRAME_MSG_GAME) {
            case GUILD_UI_LEVEL:
                // p1 points to {guild id, level}. The level is taken from the message itself, and
                // one for another guild is consumed without effect.
                if (const auto* words = reinterpret_cast<const uint32_t*>(p1))
                    if (words[0] == OwnGuild())
                        nav->UpdateTravel(words[1]);
                return true;
            case GUILD_UI_NOTICE:
                nav->UpdateTravel(GuildCliGetLevel(OwnGuild()));
                nav->SetName();
                nav->UpdateStatus();
                return true;
            case GUILD_UI_ALLIANCE_ENTRY:
            case GUILD_UI_ALLIANCE_REMOVED:
            case GUILD_UI_DESCRIBED_FULL:
            case GUILD_UI_DESCRIBED:
            case GUILD_UI_INFO_A:
            case GUILD_UI_INFO_B:
            case GUILD_UI_INFO_C:
            case GUILD_UI_FACTION:
                nav->UpdateStatus();
                return true;
            default:
                return false;
        }
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify || notify->notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        // The travel button and the page control both report a click, so the child code tells them
        // apart. For the pages the notify data is the page code, and the range check keeps
        // anything else out of the shared context.
        if (notify->childCode == GUILD_NAV_TRAVEL)
            Travel();
        else if (notify->childCode == GUILD_NAV_PAGES && notify->notifyData < GUILD_PAGES)
            GuildUiContextGet()->m_lastPage = uint32_t(notify->notifyData);
    }

private:
    void SetName() {
        const uint32_t guild = OwnGuild();
        const char16_t* name = GuildCliGetName(guild);
        const char16_t* tag = GuildCliGetTag(guild);
        if (const FrameId text = FrameGetChild(m_frameId, GUILD_NAV_NAME))
            CtlTextSetText(text, TextEncodeFormat(GUILD_TEXT_NAME,
                                                  {TextStr(TEXT_PARAM_STR1, name ? name : u""),
                                                   TextStr(TEXT_PARAM_STR1 + 1, tag ? tag : u"")}));
    }

    // Sets visibility only: in a world with travel, level 39 hides the button and level 40 shows
    // it. Whether it is enabled is left as Travel set it.
    void UpdateTravel(uint32_t level) {
        if (const FrameId button = FrameGetChild(m_frameId, GUILD_NAV_TRAVEL))
            FrameShow(button, GuildCanTravelWorld() && level >= GUILD_HALL_LEVEL);
    }

    // The line is built in two steps: the third guild value and the faction are first encoded into
    // local buffers, then nested as coded parameters in the status text. The buffers must
    // therefore live until TextEncodeFormat has run.
    void UpdateStatus() {
        const uint32_t guild = OwnGuild();
        uint32_t faction = GUILD_FACTION_NONE, points = 0;
        GuildCliAllianceGetFaction(&faction, &points);
        const uint32_t c = GuildCliGetInfoC(guild);
        TextBuffer cText, factionText;
        // Zero is shown as the "none" text instead of a number: 7 gives the number 7, 0 gives text
        // GUILD_TEXT_NONE.
        if (c)
            TextEncodeFormatBuf(&cText, GUILD_TEXT_NUMBER, {TextNum(TEXT_PARAM_NUM1, c)});
        else
            TextEncodeIdBuf(&cText, GUILD_TEXT_NONE);
        // The sentinel is caught here so that it is not looked up as a real faction.
        TextEncodeIdBuf(&factionText, faction == GUILD_FACTION_NONE
                                          ? GUILD_TEXT_NONE
                                          : ConstCharGetFactionTextId(faction));
        const char16_t* coded = TextEncodeFormat(
            GUILD_TEXT_STATUS, {TextNum(TEXT_PARAM_NUM1, GuildCliGetInfoA(guild)),
                                TextNum(TEXT_PARAM_NUM1 + 1, points),
                                TextNum(TEXT_PARAM_NUM1 + 2, GuildCliGetInfoB(guild)),
                                TextCoded(TEXT_PARAM_CODED1 + 1, cText.Ptr()),
                                TextCoded(TEXT_PARAM_CODED1 + 2, factionText.Ptr())});
        if (const FrameId status = FrameGetChild(m_frameId, GUILD_NAV_STATUS))
            CtlTextMlSetText(status, coded);
    }

    void Travel() {
        // In a hall that can be left the click asks for the return; anywhere else it asks for
        // travel to the hall, and nothing is broadcast while the client has no hall location.
        if (!GuildCanLeaveHall()) {
            // The hall's 16-byte key goes out as the travel target.
            if (const uint8_t* hall = GuildCliGetHallLocation())
                FrameBroadcastMsg(UI_MSG_TRAVEL_DISTRICT, reinterpret_cast<uintptr_t>(hall), 0);
        } else {
            FrameBroadcastMsg(UI_MSG_TRAVEL_RETURN, 0, 0);
        }
        // Disabled after the click so that a second one cannot repeat the request. Nothing in this
        // class enables it again; a rebuilt body brings a new button.
        if (const FrameId button = FrameGetChild(m_frameId, GUILD_NAV_TRAVEL))
            FrameEnable(button, false);
    }
};

class CGuildFrame : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        // The manager comes before the body, so it already exists when the pages are created.
        GuildTransactionMgrCreate();
        for (const uint32_t n :
             {GUILD_UI_JOINED, GUILD_UI_LEFT, GUILD_UI_SERVER_QUERIED, GUILD_UI_RESULT})
            FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + n);
        BuildBody();
    }

    void OnFrameDestroy() override {
        GuildTransactionMgrDestroy();
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (hdr->msgId < FRAME_MSG_GAME || !hdr->param || !*hdr->param)
            return false;
        switch (hdr->msgId - FRAME_MSG_GAME) {
            case GUILD_UI_JOINED:
            case GUILD_UI_LEFT:
            case GUILD_UI_SERVER_QUERIED:
                *result = 0;
                Ptr<CGuildFrame>(*hdr)->BuildBody();
                return true;
            case GUILD_UI_RESULT:
                *result = 0;
                // p1 points to two words, handed on as a pair to the open transactions. A null p1
                // is ignored, yet the message still counts as handled.
                if (const auto* words = reinterpret_cast<const uint32_t*>(p1))
                    GuildTransactionOnResult({words[0], words[1]});
                return true;
            default:
                return false;
        }
    }

private:
    // The old body goes first because the new one reuses child code 0. The ready test comes after
    // that, so a client that is not ready leaves the dialog empty instead of showing a stale page.
    void BuildBody() {
        if (const FrameId body = FrameGetChild(m_frameId, 0))
            FrameDestroy(body);
        if (!GuildCliGetServerQueried())
            return;
        FrameCreate(m_frameId, 0x80, 0, OwnGuild() ? GuildNavProc : GuildInviteIncomingProc, 0,
                    nullptr);
        FrameRequestLayout(m_frameId);
    }
};

}  // namespace

// Decides both the caption and the action of the travel button. Mission type 4 with the guild's
// flag clear gives true; with the flag set the player is treated as being outside the hall. The
// flag is read only when the mission type matches.
bool GuildCanLeaveHall() {
    return s_host.missionType() == GUILD_HALL_MISSION_TYPE && !GuildCliGetFlag2(OwnGuild());
}

bool GuildCanTravelWorld() {
    return s_host.world() != GUILD_NO_TRAVEL_WORLD;
}

uint32_t GuildFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildFrame>(hdr, p1, p2);
}

uint32_t GuildNavProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildNav>(hdr, p1, p2);
}

// Keeps no instance: everything is built on the create message, and the rest goes to the default
// procedure. It serves both as a tab of the navigation page and as the whole body for a player
// without a guild, and the guild id at creation decides which form is used.
uint32_t GuildInviteIncomingProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    const FrameId page = hdr->frameId;
    // Static because the lists receive the address of the kind, which stays valid however long
    // they keep it.
    static const uint32_t kGuest = GUILD_INVITE_GUEST, kMember = GUILD_INVITE_MEMBER;
    FrameCreate(page, 0, GUILD_INCOMING_GUEST, GuildInvitationListProc,
                reinterpret_cast<uintptr_t>(&kGuest), u"InviteGuest");
    // With a guild, the guest list is the only child, so the one-row form is registered and the
    // create-guild texts and member invitations are left out.
    if (OwnGuild()) {
        FrameRegisterForm(page, u"GuildInviteIncoming-Guilded", GI_FORM_SIZE, 1, GI_FORM_GUILDED);
        return FrameDefProc(hdr, p1, p2);
    }
    if (const FrameId title =
            FrameCreate(page, 0x80000, GUILD_INCOMING_TITLE, CtlTextProc, 0, u"TxtCreateTitle")) {
        CtlTextSetText(title, TextEncodeId(GUILD_TEXT_CREATE_TITLE));
        FrameSetTextStyle(title, GUILD_TITLE_STYLE);
        CtlTextSetColor(title, GUILD_TITLE_COLOR);
    }
    if (const FrameId text =
            FrameCreate(page, 0, GUILD_INCOMING_TEXT, CtlTextProc, 0, u"TxtCreate"))
        CtlTextSetText(text, TextEncodeId(GUILD_TEXT_CREATE));
    FrameCreate(page, 0, GUILD_INCOMING_MEMBER, GuildInvitationListProc,
                reinterpret_cast<uintptr_t>(&kMember), u"InviteMember");
    FrameRegisterForm(page, u"GuildInviteIncoming-Unguilded", GI_FORM_SIZE, 4, GI_FORM_UNGUILDED);
    return FrameDefProc(hdr, p1, p2);
}

// The table is copied, so the caller's struct need not outlive the call. Its world and missionType
// functions are called without a null check and must be set. Null brings back the real clients.
void GuildWindowSetHost(const GuildWindowHost* host) {
    s_host = host ? *host : GUILD_REAL_HOST;
}

// Refers to the live table, so its contents change with the next GuildWindowSetHost; a caller that
// wants to restore the present host later must copy it first.
const GuildWindowHost& GuildWindowGetHost() {
    return s_host;
}
