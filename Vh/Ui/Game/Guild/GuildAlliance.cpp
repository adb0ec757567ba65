// The alliance page: the alliance's guilds by state, the leader's emblem,
// the buttons on the selected guild and the received alliance invitations.
// See Vh/Ui/Game/Guild/Guild.h.
//
// Invariants: a guild sits in at most one category, the one of its state;
// the page's selection is the guild selected in one category's list (0
// none); while a transaction of the page is open every button is disabled;
// travel is offered only to a guild whose hall the server named (a missing
// GUID disables the button instead of failing).
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Guild/Guild.h"
#include "Vh/Ui/Game/Guild/GuildContext.h"
#include "Vh/Ui/Game/Guild/GuildTransaction.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiTabard.h"

namespace {

// The GA_TEXT_ values are text ids. Button captions and the Yes and No texts go through
// TextEncodeId; the count, faction, title and date texts take parameters and go through
// TextEncodeFormat.
constexpr uint32_t GA_TEXT_REMOVE = 507;
constexpr uint32_t GA_TEXT_LEAVE = 565;
constexpr uint32_t GA_TEXT_LEAVE_HALL = 512;
constexpr uint32_t GA_TEXT_CANCEL = 509;
constexpr uint32_t GA_TEXT_TRAVEL = 508;
constexpr uint32_t GA_TEXT_COUNT = 33692;
constexpr uint32_t GA_TEXT_FACTION = 34456;
constexpr uint32_t GA_TEXT_TITLE = 510;
constexpr uint32_t GA_TEXT_INVITED_ON = 31678;
constexpr uint32_t GA_TEXT_JOINED_ON = 566;
constexpr uint32_t GA_TEXT_YES = 25;
constexpr uint32_t GA_TEXT_NO = 26;
constexpr uint32_t GA_CONFIRM_STYLES = 0x254030;
// The own guild must have at least this level before the invited category offers its invite edit:
// 19 is refused, 20 is accepted.
constexpr uint32_t GA_EMBLEM_LEVEL = 20;
// The player's rank in the own guild must equal this for the Leave button to be shown.
constexpr uint32_t GA_LEADER_RANK = 5;
// Also the value preset before GuildCliGetFaction is called, so an output the call leaves
// untouched reads as no faction.
constexpr uint32_t GA_NO_FACTION = GUILD_DEFAULT_FACTION;
constexpr uint32_t GA_DOUBLE_CLICK = 0x1;
constexpr uint32_t GA_COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t GA_COLOR_NORMAL = 0xFFF0F0F0;
// Sizes before scaling: OnFrameLayout of the page multiplies them by FrameGetPixelSize.
constexpr float GA_BUTTON_WIDTH = 150, GA_BUTTON_HEIGHT = 24, GA_GAP = 4;
constexpr float GA_TABARD_SIZE = 64;
// Must agree with the height of the invites row in GA_FORM_INVITES_ROWS: the form places the
// invitations, while the page's layout uses this value to keep the guild list above them.
constexpr float GA_INVITES_HEIGHT = 136;

// The list's and the categories' own messages.
enum : uint32_t {
    // One id can serve several levels: add, remove and select-first go from the page to the list
    // and from the list on to a category, and refresh is what a category sends to an entry it
    // already holds. The pointers in p1 and p2 may be to locals of the sender, so a handler must
    // finish with them before it returns.
    GA_MSG_ADD = FRAME_MSG_EX + 8,  // p1 const GuildAllianceEntry*
    GA_MSG_REMOVE,                  // p1 guild id; category: p2 bool* removed
    GA_MSG_CLEAR,
    GA_MSG_LEADER,        // list: p1 flag
    GA_MSG_SELECT_FIRST,  // p2 uint32_t* guild id
    GA_MSG_EMPTY,         // category: p2 bool*
    GA_MSG_HOLDS,         // category: p1 guild id, p2 bool*
    GA_MSG_REFRESH,       // category: p1 const GuildAllianceEntry*
    GA_MSG_SELECTED,      // list: p1 guild id, p2 the category frame
    GA_MSG_ACTIVATE,      // list: a double-click on an entry
};

// {state, header text}
uint32_t GaHeaderText(uint32_t state) {
    // A state that is neither pending nor member gets the leading guild's header, so a category
    // created without a state still has a text.
    switch (state) {
        case GUILD_ALLIANCE_PENDING:
            return 506;
        case GUILD_ALLIANCE_MEMBER:
            return 505;
        default:
            return 504;
    }
}

bool GaIsLeaderFlag() {
    // An observer counts as no leader even when the alliance's leader flag is set. The list uses
    // the result to decide whether the invited category stays while empty.
    return !MissionCliIsObserver() && GuildCliIsAllianceLeader();
}

uint32_t GaOwnFaction() {
    // The call fills both values, but the points are dropped here.
    uint32_t faction = GA_NO_FACTION, points = 0;
    GuildCliGetFaction(GuildCliGetPlayerGuildId(), &faction, &points);
    return faction;
}

// The selected guild's hall: the alliance entry's GUID (the own guild's key
// when the alliance has no entry of its own); null when the server named
// none.
const uint8_t* GaHallGuid(uint32_t guildId) {
    // The result is the client's own pointer, not a copy, so look it up again for each use instead
    // of keeping it.
    const uint8_t* guid = GuildCliAllianceGetKey(guildId);
    if (!guid && guildId == GuildCliGetPlayerGuildId())
        guid = GuildCliGetHallLocation();
    if (!guid)
        return nullptr;
    // One nonzero byte is enough for a usable key; a key made up of zeros counts as no hall named.
    for (uint32_t i = 0; i < GUILD_KEY_BYTES; ++i)
        if (guid[i])
            return guid;
    return nullptr;
}

void GaPlace(FrameId child, float x, float y, float width, float height) {
    const float offset[2] = {x, y};
    const float size[2] = {width, height};
    FrameSetRect(child, offset, size);
}

// The alliance list above a frame of it (0 when none).
FrameId GaListOf(FrameId frame) {
    // The walk starts at the parent and compares the frame class, so it does not depend on how
    // many view and list frames lie between an entry or a category and the alliance list.
    for (FrameId f = FrameGetParent(frame); f; f = FrameGetParent(f))
        if (FrameHasClass(f, GuildAllianceListProc))
            return f;
    return 0;
}

// The create parameter behind FRAME_MSG_CREATE's p1.
template <class T>
const T* GaCreateParam(uintptr_t p1) {
    // p1 points to a word that holds the pointer given at creation, hence the two steps. Callers
    // here often pass the address of a local, so read the value during OnFrameCreate and do not
    // keep the pointer.
    return p1 ? reinterpret_cast<const T*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
}

// ---------------------------------------------------------------------------
// The entry of one guild

constexpr uint32_t GA_ENTRY_FORM_SIZE[2] = {380, 40};
// Columns are child code, x, y, width, height, edges, then width and height again. Here y counts
// down from the top, unlike the coordinates in OnFrameLayout. The tabard ends at 2 + 36 = 38 and
// the texts start at 42; the title ends at 272, before the faction text at 276; the date ends at
// 42 + 334 = 376, level with the faction text.
constexpr uint32_t GA_ENTRY_FORM_ROWS[5][8] = {
    {GUILD_ALLIANCE_ENTRY_TABARD, 2, 2, 36, 36, FRAME_FORM_LEFT | FRAME_FORM_TOP, 36, 36},
    {GUILD_ALLIANCE_ENTRY_TITLE, 42, 2, 230, 18,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 230, 18},
    {GUILD_ALLIANCE_ENTRY_FACTION, 276, 2, 100, 18, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 100, 18},
    {GUILD_ALLIANCE_ENTRY_DATE, 42, 20, 334, 18,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 334, 18},
    {GUILD_ALLIANCE_ENTRY_SELECTION, 0, 0, 380, 40,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 380, 40},
};

// One guild's row in a category's list. It keeps no more than the guild id and reads name, tag,
// points and emblem from the guild client whenever it fills its texts. A click merely asks the
// surrounding list for the selection; the look changes when the list answers with its select or
// deselect message.
class CGuildAllianceMember : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        const auto* entry = GaCreateParam<GuildAllianceEntry>(p1);
        ASSERT_TEXT(entry, "msg.createParam");
        if (const FrameId selection = FrameCreate(m_frameId, 0, GUILD_ALLIANCE_ENTRY_SELECTION,
                                                  GmCtlSelectionProc, 0, u"Selection"))
            FrameSetLayer(selection, -1);  // behind the texts
        // Starts hidden; UpdateTabard shows it once the guild has an emblem.
        if (const FrameId tabard =
                FrameCreate(m_frameId, 0, GUILD_ALLIANCE_ENTRY_TABARD, UiTabardProc, 0, u"Tabard"))
            FrameShow(tabard, false);
        if (const FrameId faction = FrameCreate(m_frameId, 0x80000, GUILD_ALLIANCE_ENTRY_FACTION,
                                                CtlTextProc, 0, u"TxtFaction"))
            FrameSetTextStyle(faction, 2);
        if (const FrameId title = FrameCreate(m_frameId, 0x80000, GUILD_ALLIANCE_ENTRY_TITLE,
                                              CtlTextProc, 0, u"TxtTitle")) {
            FrameSetTextStyle(title, 7);
            CtlTextSetColor(title, GA_COLOR_NORMAL);
        }
        if (const FrameId date = FrameCreate(m_frameId, 0x80000, GUILD_ALLIANCE_ENTRY_DATE,
                                             CtlTextProc, 0, u"TxtJoinDate"))
            FrameSetTextStyle(date, 2);
        FrameRegisterForm(m_frameId, u"GuildAllianceMember", GA_ENTRY_FORM_SIZE, 5,
                          GA_ENTRY_FORM_ROWS);
        // The emblem and the faction points may arrive after the row exists, so the row listens
        // for the guild descriptions itself.
        for (const uint32_t n : {GUILD_UI_DESCRIBED, GUILD_UI_DESCRIBED_FULL})
            FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + n);
        // Comes last because Set looks up the children created above and skips those it can't
        // find.
        if (entry)
            Set(*entry);
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        // Without an instance behind the header there is nothing to act on. Returning false leaves
        // the message unhandled here; true with a result of 0 ends it.
        if (!hdr->param || !*hdr->param)
            return false;
        auto* member = Ptr<CGuildAllianceMember>(*hdr);
        switch (hdr->msgId) {
            case GA_MSG_REFRESH:
                if (const auto* entry = reinterpret_cast<const GuildAllianceEntry*>(p1))
                    member->Set(*entry);
                break;
            case CTL_FRAME_LIST_ITEM_MSG_SELECT:
            case CTL_FRAME_LIST_ITEM_MSG_DESELECT:
                member->Select(hdr->msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT);
                break;
            case FRAME_MSG_GAME + GUILD_UI_DESCRIBED:
            case FRAME_MSG_GAME + GUILD_UI_DESCRIBED_FULL: {
                const auto* described = reinterpret_cast<const GuildUiGuild*>(p1);
                // The message is not addressed to one row: a description of another guild reaches
                // this handler too and must be left alone.
                if (!described || described->guildId != member->m_guildId)
                    return false;
                member->UpdateFaction();
                member->UpdateTabard();
                break;
            }
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    void OnFrameMouseFocus(uintptr_t p1) override {
        // p1 is passed on unchanged as the highlight state, so the same code serves the mouse
        // entering and leaving.
        if (const FrameId select = FrameGetChild(m_frameId, GUILD_ALLIANCE_ENTRY_SELECTION))
            FrameSendMsg(select, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1, 0);
    }

    void OnFrameMouseDown(uintptr_t p1) override {
        const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
        // Button 0 alone selects; other buttons have no effect on the row.
        if (!mouse || mouse->button != 0)
            return;
        // The notification below runs foreign code that may destroy this frame and the object with
        // it. After it, the local id is used instead of the member, and validity is checked before
        // going on.
        const FrameId frameId = m_frameId;
        FrameNotifyParent(frameId, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST, 0, 0);
        // The selection request went out first, so by the time the page handles the activation its
        // buttons can already match the guild that was double-clicked.
        if (FrameIsValid(frameId) && (mouse->flags & GA_DOUBLE_CLICK))
            if (const FrameId list = GaListOf(frameId))
                FrameSendMsg(list, GA_MSG_ACTIVATE, 0, 0);
    }

private:
    // Serves both the first fill and a later refresh, so it must set or hide whatever an earlier
    // entry may have left in the row.
    void Set(const GuildAllianceEntry& entry) {
        m_guildId = entry.guildId;
        UpdateFaction();
        if (const FrameId date = FrameGetChild(m_frameId, GUILD_ALLIANCE_ENTRY_DATE)) {
            // A value of 0 means there is no date to show, and the text is hidden instead of
            // showing the start of the calendar.
            FrameShow(date, entry.value != 0);
            if (entry.value) {
                TextBuffer when;
                TextConcatBuf(&when, ConstTimeFormatDate(OsTimeFromDayMinute(entry.value)));
                // The same value is the invitation's date for a pending guild and the joining date
                // for the others; the entry's state picks the wording.
                const uint32_t text =
                    entry.rank == GUILD_ALLIANCE_PENDING ? GA_TEXT_INVITED_ON : GA_TEXT_JOINED_ON;
                CtlTextSetText(date,
                               TextEncodeFormat(text, {TextCoded(TEXT_PARAM_CODED1, when.Ptr())}));
            }
        }
        UpdateTabard();
        const char16_t* name = GuildCliGetName(m_guildId);
        const char16_t* tag = GuildCliGetTag(m_guildId);
        // A missing name or tag is logged but does not stop the row: the title is set with an
        // empty string in its place, so no text of an earlier entry remains.
        if (!name || !tag)
            LogMsg(LOG_ERROR, "Guild alliance: guild %u has no name or tag", m_guildId);
        if (const FrameId title = FrameGetChild(m_frameId, GUILD_ALLIANCE_ENTRY_TITLE))
            CtlTextSetText(
                title,
                TextEncodeFormat(GA_TEXT_TITLE, {TextStr(TEXT_PARAM_STR1, name ? name : u""),
                                                 TextStr(TEXT_PARAM_STR1 + 1, tag ? tag : u"")}));
    }
    void UpdateFaction() {
        uint32_t faction = GA_NO_FACTION, points = 0;
        // Only the points reach the text; the faction is fetched because the call returns both
        // together.
        GuildCliGetFaction(m_guildId, &faction, &points);
        if (const FrameId text = FrameGetChild(m_frameId, GUILD_ALLIANCE_ENTRY_FACTION))
            CtlTextSetText(text,
                           TextEncodeFormat(GA_TEXT_FACTION, {TextNum(TEXT_PARAM_NUM1, points)}));
    }
    void UpdateTabard() {
        const FrameId tabard = FrameGetChild(m_frameId, GUILD_ALLIANCE_ENTRY_TABARD);
        if (!tabard)
            return;
        // Without an emblem the tabard is hidden, so an emblem shown earlier does not linger. With
        // one, the picture is set before the frame is shown.
        const uint32_t* emblem = GuildCliGetEmblem(m_guildId);
        if (emblem) {
            const UiTabardSource source{0, emblem};
            FrameSendMsg(tabard, UI_TABARD_MSG_SHOW, reinterpret_cast<uintptr_t>(&source), 0);
        }
        FrameShow(tabard, emblem != nullptr);
    }
    void Select(bool on) {
        if (const FrameId title = FrameGetChild(m_frameId, GUILD_ALLIANCE_ENTRY_TITLE))
            CtlTextSetColor(title, on ? GA_COLOR_SELECTED : GA_COLOR_NORMAL);
        if (const FrameId select = FrameGetChild(m_frameId, GUILD_ALLIANCE_ENTRY_SELECTION))
            FrameSendMsg(select, GM_CTL_SELECTION_MSG_PRESSED, on, 0);
    }

    // Set by Set and compared with the guild of each description message; 0 until the first entry
    // arrives.
    uint32_t m_guildId = 0;
};

// ---------------------------------------------------------------------------
// The category of one state

uint32_t GaEntrySort(FrameId a, FrameId b) {
    // An entry's child code is its guild id, which gives access to the name. A result of 1 means a
    // belongs after b: "Bears" against "Ants" gives 1, the reverse gives 0. Equal or missing names
    // give 0 both ways, so neither is moved past the other.
    const char16_t* na = GuildCliGetName(FrameGetChildCode(a));
    const char16_t* nb = GuildCliGetName(FrameGetChildCode(b));
    if (!na || !nb)
        return 0;
    return StrCmp(na, nb, GUILD_NAME_CHARS) > 0 ? 1 : 0;
}

// The guilds of one state under a header that can be collapsed. The alliance list creates it with
// the state as its child code and fills it by messages; selections in its own list travel back up
// through GaListOf. The category for invited guilds also carries an information text and the edit
// for inviting a guild, which follow the player's and the own guild's standing.
class CGuildAllianceCategory : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        const auto* state = GaCreateParam<uint32_t>(p1);
        ASSERT_TEXT(state, "msg.createParam");
        m_state = state ? *state : GUILD_ALLIANCE_LEADER;
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // The header expects an array of words as its create parameter, with the encoded name as
        // the first word.
        const uintptr_t nameWords[1] = {
            reinterpret_cast<uintptr_t>(TextEncodeId(GaHeaderText(m_state)))};
        FrameCreate(m_frameId, 0x300, GUILD_CATEGORY_HEADER, UiCtlGroupHeaderProc,
                    reinterpret_cast<uintptr_t>(nameWords), u"Header");
        if (const FrameId list = FrameCreate(m_frameId, 0x200, GUILD_CATEGORY_LIST,
                                             CtlFrameListProc, 0, u"ListGuilds")) {
            // The selection class is pushed on top of the plain frame list; the list that holds
            // the categories has none, as categories are not selectable.
            FramePushClass(list, CtlFrameListSelectProc, 0);
            FrameSetMouseFlags(list, 0, ~0u);
            // Set before the first entry is added, so entries are ordered from the start.
            CtlFrameListSetSortProc(list, GaEntrySort);
        }
        UpdateHeader();
        UpdateInvite();
        // Other categories have no information text or invite edit, so they have no need of these
        // messages.
        if (m_state == GUILD_ALLIANCE_PENDING)
            for (const uint32_t n :
                 {GUILD_UI_ALLIANCE_ENTRY, GUILD_UI_RANK, GUILD_UI_FACTION, GUILD_UI_LEVEL})
                FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + n);
        // The collapsed states live in the shared guild context, one bit for each state, so they
        // outlast this frame. The bit is applied after the children exist, as both the header and
        // the contents must be brought to the closed state.
        if (GuildUiContextGet()->m_collapsedAllianceCategories & (1u << m_state)) {
            if (const FrameId header = FrameGetChild(m_frameId, GUILD_CATEGORY_HEADER))
                FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, 0, 0);
            GuildCategoryShowContents(m_frameId, false);
        }
    }
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        if (notify->childCode == GUILD_CATEGORY_HEADER &&
            notify->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
            // A set bit means collapsed, so opening clears it and closing sets it. UpdateInvite
            // reads the same bit to hide what it creates later.
            uint32_t& bits = GuildUiContextGet()->m_collapsedAllianceCategories;
            if (notify->notifyData)
                bits &= ~(1u << m_state);
            else
                bits |= 1u << m_state;
            GuildCategoryShowContents(m_frameId, notify->notifyData != 0);
            return;
        }
        // The category passes its own frame along so that the list can spare it when it clears the
        // selection in the others.
        if (notify->childCode == GUILD_CATEGORY_LIST &&
            notify->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED)
            if (const FrameId list = GaListOf(m_frameId))
                FrameSendMsg(list, GA_MSG_SELECTED, notify->notifyData, m_frameId);
    }
    void OnFrameLayout(uintptr_t p1) override {
        GuildCategoryLayout(m_frameId, reinterpret_cast<const FrameMsgLayout*>(p1));
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        GuildCategoryCalcSize(m_frameId, reinterpret_cast<const FrameMsgCalcSize*>(p1));
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* category = Ptr<CGuildAllianceCategory>(*hdr);
        // Answers a question by writing through p2; the sender owns the variable and reads it when
        // FrameSendMsg returns.
        const auto out = [p2](bool value) {
            ASSERT_TEXT(p2, "out");
            *reinterpret_cast<bool*>(p2) = value;
        };
        switch (hdr->msgId) {
            case FRAME_MSG_GAME + GUILD_UI_ALLIANCE_ENTRY: {
                const auto* entry = reinterpret_cast<const GuildAllianceEntry*>(p1);
                // The invite edit depends on the own guild alone, so changes of other guilds'
                // entries are left unhandled.
                if (!entry || entry->guildId != GuildCliGetPlayerGuildId())
                    return false;
                category->UpdateInvite();
                break;
            }
            case FRAME_MSG_GAME + GUILD_UI_RANK:
            case FRAME_MSG_GAME + GUILD_UI_FACTION:
            case FRAME_MSG_GAME + GUILD_UI_LEVEL:
                category->UpdateInvite();
                break;
            case GA_MSG_ADD:
                if (const auto* entry = reinterpret_cast<const GuildAllianceEntry*>(p1))
                    category->Add(*entry);
                break;
            case GA_MSG_REFRESH:
                if (const auto* entry = reinterpret_cast<const GuildAllianceEntry*>(p1))
                    category->Refresh(*entry);
                break;
            case GA_MSG_REMOVE:
                // The answer tells the list whether the guild was here, so it knows whether to go
                // on to the next category.
                out(category->Remove(uint32_t(p1)));
                break;
            case GA_MSG_EMPTY:
                out(category->m_count == 0);
                break;
            case GA_MSG_HOLDS:
                out(category->Holds(uint32_t(p1)));
                break;
            case GA_MSG_SELECT_FIRST: {
                ASSERT_TEXT(p2, "out");
                // Stays 0 when the find message yields no item, and 0 is then the answer for an
                // empty category.
                uint32_t first = 0;
                if (const FrameId list = category->List()) {
                    const CtlFrameListFind find{CTL_FRAME_LIST_FIRST, 0, nullptr, &first};
                    FrameSendMsg(list, CTL_FRAME_LIST_MSG_FIND_ITEM,
                                 reinterpret_cast<uintptr_t>(&find), 0);
                    // Selecting the item through the list control, and not just returning its id,
                    // is what makes the row show itself as selected.
                    if (first)
                        CtlFrameListSelectItem(list, first);
                }
                if (p2)
                    *reinterpret_cast<uint32_t*>(p2) = first;
                break;
            }
            default:
                return false;
        }
        *result = 0;
        return true;
    }

private:
    FrameId List() const {
        return FrameGetChild(m_frameId, GUILD_CATEGORY_LIST);
    }
    // An item's id in the list is the guild id, so the lookup needs no table of its own.
    bool Holds(uint32_t guildId) const {
        const FrameId list = List();
        return list && CtlFrameListGetItemFrameId(list, guildId);
    }
    void Add(const GuildAllianceEntry& entry) {
        const FrameId list = List();
        if (!list)
            return;
        // A guild already held is updated in place: the row is refilled, then sorted again because
        // its name may have changed, and the count stays. Adding guild 7 twice thus leaves m_count
        // at 1.
        if (const FrameId held = CtlFrameListGetItemFrameId(list, entry.guildId)) {
            FrameSendMsg(held, GA_MSG_REFRESH, reinterpret_cast<uintptr_t>(&entry), 0);
            CtlFrameListSortItem(list, entry.guildId);
            return;
        }
        if (!CtlFrameListAddItem(list, 0, entry.guildId, GuildAllianceMemberProc,
                                 reinterpret_cast<uintptr_t>(&entry)))
            return;
        // Counted after the item was really created; a failed add must not change the header's
        // number.
        ++m_count;
        UpdateHeader();
    }
    void Refresh(const GuildAllianceEntry& entry) {
        // Add already tells a held guild from a new one. A refresh for a guild not held here
        // therefore adds it.
        Add(entry);
    }
    bool Remove(uint32_t guildId) {
        if (!Holds(guildId))
            return false;
        CtlFrameListRemoveItem(List(), guildId);
        ASSERT_TEXT(m_count, "m_count");
        // The count is unsigned; lowering it from 0 would wrap to a huge number in the header.
        if (m_count)
            --m_count;
        UpdateHeader();
        return true;
    }
    // Rebuilds the name from the state and the current count, so it has to follow each change of
    // m_count.
    void UpdateHeader() {
        const FrameId header = FrameGetChild(m_frameId, GUILD_CATEGORY_HEADER);
        if (!header)
            return;
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME,
                     reinterpret_cast<uintptr_t>(GuildAllianceHeaderText(m_state, m_count)), 0);
    }
    // The information text and the alliance invite edit of the invited
    // guilds' category.
    void UpdateInvite() {
        // Safe to call as often as the facts change: it compares what should exist with what does
        // and creates or destroys just the difference.
        if (m_state != GUILD_ALLIANCE_PENDING)
            return;
        const bool observer = MissionCliIsObserver();
        const bool leader = GuildCliIsAllianceLeader();
        const uint32_t level = GuildCliGetLevel(GuildCliGetPlayerGuildId());
        const bool faction = GaOwnFaction() != GA_NO_FACTION;
        FrameId info = FrameGetChild(m_frameId, GUILD_CATEGORY_INFO);
        // An observer gets neither the text nor the edit.
        if (observer) {
            if (info)
                FrameDestroy(info);
        } else {
            if (!info)
                info = FrameCreate(m_frameId, 0x300, GUILD_CATEGORY_INFO, CtlTextMlProc, 0,
                                   u"TxtInfo");
            // The first condition that holds picks the text. A leader at level 19 gets 33165
            // whatever the faction; at level 20 it is 514 with a faction and 33162 without. A
            // player whose guild does not lead gets 33164 in any case.
            const uint32_t text = !leader                   ? 33164
                                  : level < GA_EMBLEM_LEVEL ? 33165
                                  : faction                 ? 514
                                                            : 33162;
            if (info)
                CtlTextMlSetText(info, TextEncodeId(text));
        }
        // True in exactly the case that chose text 514 above; keep the two conditions in step.
        const bool allowed = !observer && leader && level >= GA_EMBLEM_LEVEL && faction;
        const FrameId edit = FrameGetChild(m_frameId, GUILD_CATEGORY_INVITE);
        // An existing edit is left as it is while inviting stays allowed, so a message arriving
        // during typing does not replace it.
        if (allowed && !edit) {
            const uint32_t kind = GUILD_INVITE_ALLIANCE;
            FrameCreate(m_frameId, 0x300, GUILD_CATEGORY_INVITE, GuildInviteEditProc,
                        reinterpret_cast<uintptr_t>(&kind), u"Invite");
        } else if (!allowed && edit) {
            FrameDestroy(edit);
        }
        // A text or edit created above would otherwise be visible under a collapsed header.
        if (GuildUiContextGet()->m_collapsedAllianceCategories & (1u << m_state))
            GuildCategoryShowContents(m_frameId, false);
        // Children may have come or gone and the text may have a new length, so the heights have
        // to be worked out again.
        FrameRequestLayout(m_frameId);
    }

    // Fixed at creation. It picks the header text and is also the bit number in the context's
    // collapsed states.
    uint32_t m_state = 0;
    // Number of items in the list, kept by Add and Remove; it decides the header text and whether
    // the list may drop the category.
    uint32_t m_count = 0;
};

// ---------------------------------------------------------------------------
// The list of the categories

// The leading guild first, then the members, then the invited.
uint32_t GaCategorySort(FrameId a, FrameId b) {
    // Same convention as GaEntrySort, 1 meaning that a belongs after b. The child code is the
    // state, and the lower state goes behind.
    return FrameGetChildCode(a) < FrameGetChildCode(b) ? 1 : 0;
}

// Holds the categories and routes the page's messages to the right one. Categories are created
// when their first guild arrives and removed when the last one leaves, except that the invited
// category stays for an alliance leader. Since each category has its own list control, this class
// also keeps the selection unique across them and reports changes to the page.
class CGuildAllianceList : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        const CtlViewChild page{0, CtlFrameListProc, 0};
        if (const FrameId view = FrameCreate(m_frameId, 0x20000, 0, UiCtlViewProc,
                                             reinterpret_cast<uintptr_t>(&page), u"View")) {
            FramePushClass(view, UiCtlBackgroundProc, 0);
            // Set while the list is still empty, so categories take their place by state and not
            // by the order in which guilds arrive.
            if (const FrameId list = CtlViewGetPage(view))
                CtlFrameListSetSortProc(list, GaCategorySort);
        }
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (const FrameId view = FrameGetChild(m_frameId, 0))
            GaPlace(view, 0, 0, layout->clientWidth, layout->clientHeight);
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* list = Ptr<CGuildAllianceList>(*hdr);
        switch (hdr->msgId) {
            case GA_MSG_ADD:
                if (const auto* entry = reinterpret_cast<const GuildAllianceEntry*>(p1))
                    list->Add(*entry);
                break;
            case GA_MSG_REMOVE:
                list->Remove(uint32_t(p1));
                break;
            case GA_MSG_CLEAR:
                list->Clear();
                break;
            case GA_MSG_LEADER:
                list->SetLeader(p1 != 0);
                break;
            case GA_MSG_SELECT_FIRST:
                ASSERT_TEXT(p2, "out");
                if (p2)
                    *reinterpret_cast<uint32_t*>(p2) = list->SelectFirst();
                break;
            case GA_MSG_SELECTED:
                list->Selected(uint32_t(p1), FrameId(p2));
                break;
            case GA_MSG_ACTIVATE:
                // The list does not know what activating means; the page decides which button it
                // stands for.
                FrameNotifyParent(hdr->frameId, GUILD_ALLIANCE_NOTIFY_ACTIVATE, 0, 0);
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

private:
    // The categories are children of the view's page, not of this frame, and there is no page when
    // the view could not be created.
    FrameId Categories() const {
        const FrameId view = FrameGetChild(m_frameId, 0);
        return view ? CtlViewGetPage(view) : 0;
    }
    // Finds the category by its state and creates it on request. The address of the parameter is
    // handed over as create data, which works because the category copies the state in
    // OnFrameCreate.
    FrameId Category(uint32_t state, bool create) {
        const FrameId list = Categories();
        if (!list)
            return 0;
        FrameId frame = CtlFrameListGetItemFrameId(list, state);
        if (!frame && create)
            frame = CtlFrameListAddItem(list, 0, state, GuildAllianceCategoryProc,
                                        reinterpret_cast<uintptr_t>(&state));
        return frame;
    }
    static bool Ask(FrameId category, uint32_t msgId, uint32_t guildId) {
        // Starts as false, so a frame that does not handle the message counts as a no.
        bool answer = false;
        FrameSendMsg(category, msgId, guildId, reinterpret_cast<uintptr_t>(&answer));
        return answer;
    }
    void Add(const GuildAllianceEntry& entry) {
        // Guild 0 means none elsewhere on the page, and the state becomes a child code and a bit
        // number, so bad values are stopped here before a category is created for them.
        if (!entry.guildId || entry.rank < GUILD_ALLIANCE_PENDING ||
            entry.rank > GUILD_ALLIANCE_LEADER) {
            LogMsg(LOG_ERROR, "Guild alliance: entry of guild %u in state %u left out",
                   entry.guildId, entry.rank);
            return;
        }
        // A guild whose state changed leaves its old category first.
        const FrameId list = Categories();
        for (FrameId f = list ? FrameGetFirstChild(list) : 0; f; f = FrameGetNextSibling(f))
            if (FrameGetChildCode(f) != entry.rank && Ask(f, GA_MSG_HOLDS, entry.guildId)) {
                // Remove also drops the selection when this guild was the selected one and tells
                // the page, so a selected guild that changes state ends up unselected. It may
                // destroy the category f points to as well, which is why the loop stops at once.
                Remove(entry.guildId);
                break;
            }
        if (const FrameId category = Category(entry.rank, true))
            FrameSendMsg(category, GA_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
    }
    void Remove(uint32_t guildId) {
        const FrameId list = Categories();
        if (!list)
            return;
        // Asks one category after another until one reports that it removed the guild. The walk
        // ends there, because the frame may be gone and its sibling must not be read.
        for (FrameId frame = FrameGetFirstChild(list); frame; frame = FrameGetNextSibling(frame)) {
            if (!Ask(frame, GA_MSG_REMOVE, guildId))
                continue;
            // Read now because the frame may be removed below.
            const uint32_t state = FrameGetChildCode(frame);
            if (guildId == m_selected) {
                m_selected = 0;
                FrameNotifyParent(m_frameId, GUILD_ALLIANCE_NOTIFY_SELECT, 0, 0);
            }
            // The invited category holds the edit for new invitations, so an alliance leader keeps
            // it even with no guild in it.
            const bool kept = state == GUILD_ALLIANCE_PENDING && m_leader;
            if (!kept && Ask(frame, GA_MSG_EMPTY, 0))
                CtlFrameListRemoveItem(list, state);
            return;
        }
    }
    void Clear() {
        // The page is not notified: it resets its own selection before it sends the clear message.
        m_selected = 0;
        if (const FrameId list = Categories())
            CtlFrameListClear(list);
        // Clearing removes the invited category too, and a leader needs it back at once for the
        // invite edit.
        if (m_leader)
            Category(GUILD_ALLIANCE_PENDING, true);
    }
    void SetLeader(bool leader) {
        // Stored first because Remove and Clear consult it later to decide whether the invited
        // category may go.
        m_leader = leader;
        const FrameId category = Category(GUILD_ALLIANCE_PENDING, leader);
        // Losing the leadership removes the category only while it is empty; if it still lists
        // invited guilds it stays until Remove takes out the last one.
        if (!leader && category && Ask(category, GA_MSG_EMPTY, 0))
            CtlFrameListRemoveItem(Categories(), GUILD_ALLIANCE_PENDING);
    }
    // Takes the first shown category that has a guild. With no such category it returns 0 and
    // leaves m_selected as it is.
    uint32_t SelectFirst() {
        const FrameId list = Categories();
        for (FrameId f = list ? FrameGetFirstChild(list) : 0; f; f = FrameGetNextSibling(f)) {
            if (!FrameIsShown(f) || Ask(f, GA_MSG_EMPTY, 0))
                continue;
            uint32_t first = 0;
            FrameSendMsg(f, GA_MSG_SELECT_FIRST, 0, reinterpret_cast<uintptr_t>(&first));
            m_selected = first;
            return first;
        }
        return 0;
    }
    // One category's list selected a guild: the others let go of theirs.
    void Selected(uint32_t guildId, FrameId from) {
        // The category that reported the selection is skipped, since clearing it as well would
        // undo the click. The page hears of the new guild after the others have let go.
        const FrameId list = Categories();
        for (FrameId f = list ? FrameGetFirstChild(list) : 0; f; f = FrameGetNextSibling(f))
            if (f != from)
                if (const FrameId entries = FrameGetChild(f, GUILD_CATEGORY_LIST))
                    CtlFrameListClearSelection(entries);
        m_selected = guildId;
        FrameNotifyParent(m_frameId, GUILD_ALLIANCE_NOTIFY_SELECT, guildId, 0);
    }

    // The list's copy of the page's selection, kept so that Remove can tell when the selected
    // guild disappears.
    uint32_t m_selected = 0;
    // The last value of GaIsLeaderFlag that the page sent; the list does not ask the client
    // itself.
    bool m_leader = false;
};

// ---------------------------------------------------------------------------
// The page

constexpr uint32_t GA_FORM_SIZE[2] = {404, 396};
constexpr uint32_t GA_FORM_ROWS[1][8] = {
    {GUILD_ALLIANCE_TABARD, 0, 0, 64, 64, FRAME_FORM_LEFT | FRAME_FORM_TOP, 64, 64},
};
// Used in place of GA_FORM_ROWS while invitations are shown. The block starts at 260 and is 136
// high, 396 in all, which is the form's height, so it sits on the bottom edge. The guild list and
// the buttons are in neither form; OnFrameLayout places them.
constexpr uint32_t GA_FORM_INVITES_ROWS[2][8] = {
    {GUILD_ALLIANCE_TABARD, 0, 0, 64, 64, FRAME_FORM_LEFT | FRAME_FORM_TOP, 64, 64},
    {GUILD_ALLIANCE_INVITES, 0, 260, 404, 136,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 404, 136},
};

// The buttons in the order they stack.
constexpr uint32_t GA_BUTTON_ORDER[] = {GUILD_ALLIANCE_TRAVEL, GUILD_ALLIANCE_LEAVE_HALL,
                                        GUILD_ALLIANCE_LEAVE, GUILD_ALLIANCE_REMOVE,
                                        GUILD_ALLIANCE_CANCEL};

// Each message registered here has its case in OnOwnMessage of the page; extend both together.
constexpr uint32_t GA_MESSAGES[] = {
    GUILD_UI_ALLIANCE_ENTRY, GUILD_UI_ALLIANCE_REMOVED, GUILD_UI_ALLIANCE_CLEARED,
    GUILD_UI_RANK,           GUILD_UI_DESCRIBED,        GUILD_UI_DESCRIBED_FULL,
    GUILD_UI_INVITE,         GUILD_UI_INVITE_REMOVED,   GUILD_UI_RESULT,
};

// The page itself. Client messages update the list and the buttons, and the list reports its
// selection back through OnFrameNotify. Removing, leaving and cancelling go from a button to
// Confirm, from the box's Yes to Start, and remain open until the result message with the same
// transaction id arrives. Travelling and leaving the hall are broadcast without a question.
class CGuildAlliance : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        const FrameId page = m_frameId;
        FrameCreate(page, 0x100, GUILD_ALLIANCE_LIST, GuildAllianceListProc, 0, u"Guilds");
        if (const FrameId tabard =
                FrameCreate(page, 0x6100, GUILD_ALLIANCE_TABARD, UiTabardProc, 0, u"Tabard"))
            FrameSetLayer(tabard, -1);
        const auto button = [page](uint32_t code, uint32_t text, const char16_t* name) {
            FrameCreate(page, 0x40100, code, UiCtlBtnProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(text)), name);
        };
        button(GUILD_ALLIANCE_CANCEL, GA_TEXT_CANCEL, u"BtnCancelInvite");
        button(GUILD_ALLIANCE_REMOVE, GA_TEXT_REMOVE, u"BtnRemove");
        button(GUILD_ALLIANCE_LEAVE, GA_TEXT_LEAVE, u"BtnLeave");
        // These two buttons exist only where the game allows the action. Later code looks each one
        // up and takes a missing frame as not offered.
        if (GuildCanLeaveHall())
            button(GUILD_ALLIANCE_LEAVE_HALL, GA_TEXT_LEAVE_HALL, u"BtnLeaveHall");
        if (GuildCanTravelWorld())
            button(GUILD_ALLIANCE_TRAVEL, GA_TEXT_TRAVEL, u"BtnTravel");
        FrameRegisterForm(page, u"GuildAlliance", GA_FORM_SIZE, 1, GA_FORM_ROWS);
        // Guilds are added before the leader flag is sent, and the list sorts the categories, so
        // the order of enumeration does not matter.
        for (const GuildAllianceEntry* e = GuildCliAllianceEnum(nullptr); e;
             e = GuildCliAllianceEnum(e))
            ToList(GA_MSG_ADD, reinterpret_cast<uintptr_t>(e));
        ToList(GA_MSG_LEADER, GaIsLeaderFlag() ? 1 : 0);
        UpdateButtons();
        UpdateInvites();
        uint32_t first = 0;
        ToList(GA_MSG_SELECT_FIRST, 0, reinterpret_cast<uintptr_t>(&first));
        // Selecting the first guild may already have reached OnFrameNotify and set the member.
        // Then the values agree and the buttons need no second update.
        if (first != m_selectedGuildId) {
            m_selectedGuildId = first;
            UpdateButtons();
        }
        UpdateTabard();
        // Registered last, so the page starts to listen once its children and its first contents
        // are in place.
        for (const uint32_t n : GA_MESSAGES)
            FrameRegisterMsg(page, FRAME_MSG_GAME + n);
    }

    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float w = layout->clientWidth, h = layout->clientHeight;
        const float px = FrameGetPixelSize();
        // Buttons stacked down the right edge from the top, the list below
        // them and the tabard (frame coordinates grow upwards).
        float top = h;
        // Each shown button takes 24 plus a gap of 4. At pixel size 1 in a 404 by 396 page the
        // first button lies at x 254 and y 372, the second at y 344, and top ends at 340.
        for (const uint32_t code : GA_BUTTON_ORDER) {
            const FrameId button = FrameGetChild(m_frameId, code);
            // A missing or hidden button takes no room, so the ones below it move up.
            if (!button || !FrameIsShown(button))
                continue;
            const float bw = GA_BUTTON_WIDTH * px, bh = GA_BUTTON_HEIGHT * px;
            // In a page narrower than a button, the button starts at 0 and shrinks to the page's
            // width instead of reaching past the left edge.
            GaPlace(button, w - bw > 0 ? w - bw : 0, top - bh, bw < w ? bw : w, bh);
            top -= bh + GA_GAP * px;
        }
        // The list starts below whichever reaches lower, tabard or buttons. At height 396 the
        // tabard with its gap ends at 328, lower than two buttons at 340 but higher than three at
        // 312.
        const float tabardBottom = h - (GA_TABARD_SIZE + GA_GAP) * px;
        if (const FrameId tabard = FrameGetChild(m_frameId, GUILD_ALLIANCE_TABARD);
            tabard && FrameIsShown(tabard) && tabardBottom < top)
            top = tabardBottom;
        // Room for the received invitations. At pixel size 1 it is 140, so a list whose top is 328
        // is 188 high with invitations and 328 without.
        const float bottom = FrameGetChild(m_frameId, GUILD_ALLIANCE_INVITES)
                                 ? (GA_INVITES_HEIGHT + GA_GAP) * px
                                 : 0;
        // In a very low page the list gets height 0 instead of a negative one.
        if (top < bottom)
            top = bottom;
        if (const FrameId list = FrameGetChild(m_frameId, GUILD_ALLIANCE_LIST))
            GaPlace(list, 0, bottom, w, top - bottom);
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        switch (notify->childCode) {
            case GUILD_ALLIANCE_LIST:
                if (notify->notifyId == GUILD_ALLIANCE_NOTIFY_SELECT) {
                    // The list also reports a selection the page already knows; nothing is redone
                    // for it.
                    if (uint32_t(notify->notifyData) != m_selectedGuildId) {
                        m_selectedGuildId = uint32_t(notify->notifyData);
                        UpdateButtons();
                    }
                } else if (notify->notifyId == GUILD_ALLIANCE_NOTIFY_ACTIVATE) {
                    // A double-click stands for the first of these two buttons that is shown. If
                    // that one is disabled nothing happens, and the loop still stops, so the other
                    // is not pressed in its place.
                    for (const uint32_t code : {GUILD_ALLIANCE_LEAVE_HALL, GUILD_ALLIANCE_TRAVEL}) {
                        const FrameId button = FrameGetChild(m_frameId, code);
                        if (button && FrameIsShown(button)) {
                            if (FrameIsEnabled(button))
                                CtlBtnPress(button);
                            break;
                        }
                    }
                }
                return;
            case GUILD_ALLIANCE_REMOVE:
            case GUILD_ALLIANCE_LEAVE:
            case GUILD_ALLIANCE_CANCEL:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Confirm(notify->childCode == GUILD_ALLIANCE_REMOVE
                                ? GUILD_TRANSACTION_REMOVE_GUILD
                            : notify->childCode == GUILD_ALLIANCE_LEAVE
                                ? GUILD_TRANSACTION_LEAVE_ALLIANCE
                                : GUILD_TRANSACTION_CANCEL_ALLIANCE);
                return;
            case GUILD_ALLIANCE_LEAVE_HALL:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    FrameBroadcastMsg(UI_MSG_TRAVEL_RETURN, 0, 0);
                return;
            case GUILD_ALLIANCE_TRAVEL:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Travel();
                return;
            case GUILD_ALLIANCE_CONFIRM:
                // Button 6 of the box is the one Confirm labels with the Yes text. Any other
                // notification from the box starts nothing.
                if (notify->notifyId == DLG_MSG_NOTIFY_BTN_6)
                    Start(m_confirmType);
                return;
            default:
                return;
        }
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        // The first test also protects the subtraction below: a smaller id would wrap round to a
        // large unsigned number.
        if (hdr->msgId < FRAME_MSG_GAME || !hdr->param || !*hdr->param)
            return false;
        auto* page = Ptr<CGuildAlliance>(*hdr);
        switch (hdr->msgId - FRAME_MSG_GAME) {
            case GUILD_UI_ALLIANCE_ENTRY: {
                const auto* entry = reinterpret_cast<const GuildAllianceEntry*>(p1);
                ASSERT_TEXT(entry, "msg.data");
                if (!entry)
                    break;
                // The list comes first, because moving the guild to another category can change
                // the selection that the checks below compare with.
                page->ToList(GA_MSG_ADD, p1);
                // Whether the own guild leads may have changed with its entry, and with it whether
                // the invited category stays while empty.
                if (entry->guildId == GuildCliGetPlayerGuildId())
                    page->ToList(GA_MSG_LEADER, GaIsLeaderFlag() ? 1 : 0);
                // The selected guild's state may have changed with it.
                if (entry->guildId == GuildCliGetPlayerGuildId() ||
                    entry->guildId == page->m_selectedGuildId)
                    page->UpdateButtons();
                if (entry->rank == GUILD_ALLIANCE_LEADER)
                    page->UpdateTabard();
                break;
            }
            case GUILD_UI_ALLIANCE_REMOVED:
                // The first word is the guild id. If that guild was selected, the list notifies
                // the page, so the buttons need no update here.
                if (const auto* words = reinterpret_cast<const uint32_t*>(p1))
                    page->ToList(GA_MSG_REMOVE, words[0]);
                break;
            case GUILD_UI_ALLIANCE_CLEARED:
                // Must be reset here, since the list's Clear drops its selection without a
                // notification.
                page->m_selectedGuildId = 0;
                page->ToList(GA_MSG_CLEAR, 0);
                page->UpdateButtons();
                break;
            case GUILD_UI_RANK:
                page->ToList(GA_MSG_LEADER, GaIsLeaderFlag() ? 1 : 0);
                page->UpdateButtons();
                break;
            case GUILD_UI_DESCRIBED:
            case GUILD_UI_DESCRIBED_FULL:
                if (const auto* described = reinterpret_cast<const GuildUiGuild*>(p1))
                    if (described->guildId == GuildCliGetAllianceLeader())
                        page->UpdateTabard();
                break;
            case GUILD_UI_INVITE:
                if (const auto* invite = reinterpret_cast<const GuildInvite*>(p1))
                    if (invite->kind == GUILD_INVITE_ALLIANCE &&
                        GuildCliGetInviteCount(GUILD_INVITE_ALLIANCE) == 1)
                        page->UpdateInvites();
                break;
            case GUILD_UI_INVITE_REMOVED:
                // The counterpart: the block goes when the last invitation is removed.
                if (GuildCliGetInviteCount(GUILD_INVITE_ALLIANCE) == 0)
                    page->UpdateInvites();
                break;
            case GUILD_UI_RESULT:
                if (const auto* words = reinterpret_cast<const uint32_t*>(p1))
                    if (page->m_transactionId && words[0] == page->m_transactionId) {
                        page->m_transactionId = 0;
                        page->UpdateButtons();
                    }
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

private:
    void ToList(uint32_t msgId, uintptr_t p1, uintptr_t p2 = 0) {
        if (const FrameId list = FrameGetChild(m_frameId, GUILD_ALLIANCE_LIST))
            FrameSendMsg(list, msgId, p1, p2);
    }

    // Gathers the facts, lets GuildAllianceGetButtons decide and applies the answer. Call it after
    // each change of the selection, the transaction, the rank or the selected guild's state.
    void UpdateButtons() {
        const uint32_t s = m_selectedGuildId;
        const GuildAllianceFacts facts{s,
                                       s != 0 && s == GuildCliGetPlayerGuildId(),
                                       s ? GuildCliAllianceGetRank(s) : 0,
                                       s ? GuildCliGetLevel(s) : 0,
                                       GuildCliGetPlayerRank(),
                                       GuildCliIsAllianceLeader(),
                                       m_transactionId != 0,
                                       FrameGetChild(m_frameId, GUILD_ALLIANCE_LEAVE_HALL) != 0,
                                       s != 0 && GaHallGuid(s) != nullptr};
        // The own guild with no entry of its own leads its one-guild alliance.
        GuildAllianceFacts f = facts;
        // Without this the own guild would have state 0 and its Leave button could be enabled; as
        // leader it is shown but disabled.
        if (f.own && !f.state)
            f.state = GUILD_ALLIANCE_LEADER;
        const GuildAllianceButtons buttons = GuildAllianceGetButtons(f);
        const struct {
            uint32_t code;
            GuildAllianceButton state;
        } rows[] = {{GUILD_ALLIANCE_REMOVE, buttons.remove},
                    {GUILD_ALLIANCE_LEAVE, buttons.leave},
                    {GUILD_ALLIANCE_LEAVE_HALL, buttons.leaveHall},
                    {GUILD_ALLIANCE_CANCEL, buttons.cancel},
                    {GUILD_ALLIANCE_TRAVEL, buttons.travel}};
        // The Leave Hall and Travel buttons may not exist, and their rows are then skipped.
        for (const auto& row : rows)
            if (const FrameId button = FrameGetChild(m_frameId, row.code)) {
                FrameShow(button, row.state.shown);
                FrameEnable(button, row.state.enabled);
            }
        // Hidden buttons give up their place in the stack, so the positions and the list's height
        // must be worked out again.
        FrameRequestLayout(m_frameId);
    }

    // Brings the invitation block in line with the count. It acts on a count without a block and
    // on a block without a count, and returns early otherwise.
    void UpdateInvites() {
        const uint32_t count = GuildCliGetInviteCount(GUILD_INVITE_ALLIANCE);
        const FrameId list = FrameGetChild(m_frameId, GUILD_ALLIANCE_INVITES);
        if (count && !list) {
            const uint32_t kind = GUILD_INVITE_ALLIANCE;
            FrameCreate(m_frameId, 0, GUILD_ALLIANCE_INVITES, GuildInvitationListProc,
                        reinterpret_cast<uintptr_t>(&kind), u"InviteList");
            // The new form replaces the plain one, as it also places the invitations.
            FrameRegisterForm(m_frameId, u"GuildAlliance-IncomingInvites", GA_FORM_SIZE, 2,
                              GA_FORM_INVITES_ROWS);
        } else if (!count && list) {
            FrameDestroy(list);
            // The child must be gone before the plain form, which has no row for it, is applied
            // again.
            FrameApplyForm(m_frameId, u"GuildAlliance");
        } else {
            return;
        }
        FrameRequestLayout(m_frameId);
    }

    void UpdateTabard() {
        const FrameId tabard = FrameGetChild(m_frameId, GUILD_ALLIANCE_TABARD);
        if (!tabard)
            return;
        const uint32_t leader = GuildCliGetAllianceLeader();
        // With no leader known or no emblem for it, the tabard is hidden, which also lets the list
        // use its room at the next layout.
        const uint32_t* emblem = leader ? GuildCliGetEmblem(leader) : nullptr;
        if (emblem) {
            const UiTabardSource source{0, emblem};
            FrameSendMsg(tabard, UI_TABARD_MSG_SHOW, reinterpret_cast<uintptr_t>(&source), 0);
        }
        FrameShow(tabard, emblem != nullptr);
    }

    void Travel() {
        ASSERT_TEXT(m_selectedGuildId, "m_selectedGuildId");
        // The button is disabled without a GUID; one gone since is logged.
        const uint8_t* guid = m_selectedGuildId ? GaHallGuid(m_selectedGuildId) : nullptr;
        if (!guid) {
            LogMsg(LOG_ERROR, "Guild alliance: no hall named for guild %u", m_selectedGuildId);
            // Recomputes the hall fact, which disables the Travel button now that the key is gone.
            UpdateButtons();
            return;
        }
        FrameBroadcastMsg(UI_MSG_TRAVEL_DISTRICT, reinterpret_cast<uintptr_t>(guid), 0);
    }

    // Asks before a transaction is started; the box answers through OnFrameNotify.
    void Confirm(uint32_t type) {
        ASSERT_TEXT(m_selectedGuildId, "m_selectedGuildId");
        ASSERT_TEXT(!m_transactionId, "!m_transactionId");
        if (!m_selectedGuildId || m_transactionId)
            return;
        // At most one question is open: a second click replaces the first box, which has the same
        // child code.
        if (const FrameId open = FrameGetChild(m_frameId, GUILD_ALLIANCE_CONFIRM))
            FrameDestroy(open);
        const char16_t* name = GuildCliGetName(m_selectedGuildId);
        const char16_t* question = nullptr;
        if (type == GUILD_TRANSACTION_LEAVE_ALLIANCE) {
            question = TextEncodeId(597);
        } else {
            // Both texts name the guild. Without a known name the text is encoded without its
            // parameter, so the question still appears.
            const uint32_t text = type == GUILD_TRANSACTION_REMOVE_GUILD ? 612 : 1850;
            question = name ? TextEncodeFormat(text, {TextStr(TEXT_PARAM_STR1, name)})
                            : TextEncodeId(text);
        }
        // The answer comes in a later notification that carries no type, so the type is remembered
        // here.
        m_confirmType = type;
        const FrameId box =
            FrameCreate(m_frameId, GA_CONFIRM_STYLES, GUILD_ALLIANCE_CONFIRM, UiDlgMsgProc,
                        reinterpret_cast<uintptr_t>(question), nullptr);
        if (!box || !FrameIsValid(box))
            return;
        FramePushClass(box, UiCtlDlgProc, 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeId(GA_TEXT_YES)), 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeId(GA_TEXT_NO)), 0);
    }

    void Start(uint32_t type) {
        ASSERT_TEXT(!m_transactionId, "!m_transactionId");
        const uint32_t s = m_selectedGuildId;
        // Checked again although Confirm did so, because time passes while the box is open: the
        // guild may have been removed or the selection cleared.
        if (!s || m_transactionId)
            return;
        const char16_t* name = GuildCliGetName(s);
        // Beginning a transaction may lead to this page being destroyed. The local copy allows the
        // check below before any member is written.
        const FrameId frameId = m_frameId;
        uint32_t id = 0;
        switch (type) {
            case GUILD_TRANSACTION_REMOVE_GUILD:
                // The target is given by id here; leaving needs no target, and its last argument
                // is the name of the leading guild.
                id = GuildTransactionBegin(type, {nullptr, s}, name);
                break;
            case GUILD_TRANSACTION_LEAVE_ALLIANCE:
                id = GuildTransactionBegin(type, {}, GuildCliGetName(GuildCliGetAllianceLeader()));
                break;
            case GUILD_TRANSACTION_CANCEL_ALLIANCE:
                // The invitation is withdrawn by the guild's name.
                if (!name || !name[0]) {
                    LogMsg(LOG_ERROR, "Guild alliance: guild %u has no name to withdraw", s);
                    return;
                }
                id = GuildTransactionBegin(type, {name, 0}, name);
                break;
            default:
                ASSERT_TEXT(false, "No valid case for switch variable 'transaction'");
                return;
        }
        if (!FrameIsValid(frameId))
            return;
        // From now on every button of the page is disabled until the result with this id arrives.
        // An id of 0 counts as no transaction, so the buttons stay usable.
        m_transactionId = id;
        UpdateButtons();
    }

    // Guild selected in the list, 0 for none; the buttons and the transactions act on it.
    uint32_t m_selectedGuildId = 0;
    // Id of the open transaction, 0 for none; cleared by the result message that carries it.
    uint32_t m_transactionId = 0;
    // Type asked about in the confirmation box; meaningful from Confirm until the box is answered.
    uint32_t m_confirmType = 0;
};

}  // namespace

uint32_t GuildAllianceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildAlliance>(hdr, p1, p2);
}
// Its address doubles as the class mark that GaListOf searches for among the parents.
uint32_t GuildAllianceListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildAllianceList>(hdr, p1, p2);
}
uint32_t GuildAllianceCategoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildAllianceCategory>(hdr, p1, p2);
}
uint32_t GuildAllianceMemberProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildAllianceMember>(hdr, p1, p2);
}

// Works on the given facts alone and touches no frame. Shown follows from the selected guild and
// the player's role; enabled also needs a selection and no open transaction. For a leader who
// selects an invited guild, Cancel is shown and enabled, Remove is hidden, and Travel is shown but
// disabled.
GuildAllianceButtons GuildAllianceGetButtons(const GuildAllianceFacts& f) {
    // Each enabled flag below includes this, which is how an open transaction blocks the whole
    // page.
    const bool free = f.selected != 0 && !f.pending;
    const bool pendingGuild = f.state == GUILD_ALLIANCE_PENDING;
    GuildAllianceButtons b{};
    b.remove.shown = f.leader && !f.own && !pendingGuild;
    b.remove.enabled = free && b.remove.shown;
    b.leave.shown = f.own && f.rank == GA_LEADER_RANK;
    // The leading guild sees the button but can't use it.
    b.leave.enabled = free && b.leave.shown && f.state != GUILD_ALLIANCE_LEADER;
    b.leaveHall.shown = f.own && f.leaveHall;
    b.leaveHall.enabled = free && b.leaveHall.shown;
    b.cancel.shown = f.leader && pendingGuild;
    b.cancel.enabled = free && b.cancel.shown;
    // For the own guild, Leave Hall takes the place of Travel when that button exists, so the two
    // are not shown together. With nothing selected Travel is shown but disabled.
    const bool travelTarget = !f.own || !f.leaveHall;
    b.travel.shown = travelTarget;
    // Besides a free page, travel needs a guild at hall level that is past the invitation stage
    // and whose hall key is known.
    b.travel.enabled =
        free && travelTarget && f.level >= GUILD_HALL_LEVEL && !pendingGuild && f.guid;
    return b;
}

const char16_t* GuildAllianceHeaderText(uint32_t state, uint32_t count) {
    const char16_t* text = TextEncodeId(GaHeaderText(state));
    // The number is added from two guilds on; a count of 0 or 1 gives the plain state name.
    if (count <= 1)
        return text;
    // The encoded name is copied into a local buffer that lives until the outer text is built,
    // since it goes in there as a coded parameter.
    TextBuffer name;
    TextConcatBuf(&name, text);
    return TextEncodeFormat(
        GA_TEXT_COUNT, {TextCoded(TEXT_PARAM_CODED1, name.Ptr()), TextNum(TEXT_PARAM_NUM1, count)});
}
