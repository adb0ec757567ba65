// The party search dialog and its description control. See
// Vh/Ui/Game/Party/PtSearch.h.
#include "Vh/Ui/Game/Party/PtSearch.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/Cli/PartySearch.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/Game/Party/PtFormation.h"
#include "Vh/Ui/Game/Party/PtInvite.h"
#include "Vh/Ui/Game/Party/PtUtil.h"

#include <algorithm>
#include <iterator>

namespace {

// Runs the party search dialog and the edit-and-type control inside it. PtSearchProc owns a
// PsDialog per dialog frame and turns frame messages into calls. Clicks go through PsAction to the
// party and character clients. News from those clients comes back as registered game messages,
// which recompute buttons, header and tabs from client state instead of from what was clicked. The
// three list pages report their selection through the page control, and that selection decides the
// buttons shown. PsCreate must finish building the pages before the first update, because the
// updates look their target frames up by child code.
constexpr uint32_t PS_BTN_STYLES = 0x40100;
constexpr uint32_t PS_CHECK_STYLES = 0x10100;
constexpr uint32_t PS_MISSION_KIND_GUILD_HALL = 4;
constexpr uint32_t PS_MISSION_FLAG_NO_HEROES = 0x4000000;
// Party type used when the drop list has no selection and when the dialog has no description
// control to ask.
constexpr uint32_t PS_DEFAULT_TYPE = 1;
constexpr uint32_t PS_NO_LIST = 0xffffffff;
// Lower bound for a button's width in PsLayout. A narrower button is widened to it, unless the row
// has less room left than that.
constexpr float PS_BUTTON_MIN_WIDTH = 100;
constexpr float PS_DESCRIPTION_WIDTH = 400;

// One push button to create: its child code, by which PsLayout, PsAction and PsApplyButtons find
// it again, and the text id of its label.
struct PsButton {
    uint32_t code;
    uint32_t text;
};
// The order here is only the order of creation. Where a button stands in the row is set by the two
// code lists at the end of PsLayout.
constexpr PsButton PS_BUTTONS[] = {{0, 1219}, {2, 57765}, {1, 57768}, {3, 1220},  {4, 40},
                                   {5, 1210}, {6, 1209},  {7, 1211},  {8, 39926}, {9, 77606}};
// Tab labels indexed by list number, so they must stay in step with the procs array in PsCreate
// and the DEFAULTS table in PsPageNotify: parties, heroes, henchmen.
constexpr uint32_t PS_TABS[PT_SEARCH_LISTS] = {52140, 52139, 52138};

// --- The description control -------------------------------------------------------

constexpr uint32_t PSD_MSG_GET_TEXT = FRAME_MSG_EX;        // p1 max chars, p2 char16_t*
// These requests answer through a pointer in p2. When the child frame they read is missing they
// leave the target as it was, so a sender has to initialise it first, as PsAdvertise and PsAction
// do.
constexpr uint32_t PSD_MSG_GET_LENGTH = FRAME_MSG_EX + 1;  // p2 uint32_t*
constexpr uint32_t PSD_MSG_GET_TYPE = FRAME_MSG_EX + 2;    // p2 uint32_t*

// Turns a party type into its row in the type drop list by walking the display order until the
// type turns up. The walk ends at the first value outside the range of types, so
// PtUtilGetPartyTypeByOrder must give such a value past its last entry. An unknown type gives the
// null index, which means no selection.
uint32_t PsdOrderIndex(uint32_t type) {
    for (uint32_t n = 0;; ++n) {
        const uint32_t at = PtUtilGetPartyTypeByOrder(n);
        if (at >= PT_PARTY_TYPES)
            return CTL_DROPLIST_INDEX_NULL;
        if (at == type)
            return n;
    }
}

// Brings both controls in line with the party client. With a listing of its own, the party's type
// is always selected and its text is shown, or blanked on reset. Without one, a plain reload keeps
// what the user has typed and only fills in a missing type, while a reset clears the text and goes
// back to the default type.
void PsdReload(FrameId self, bool reset) {
    const FrameId edit = FrameGetChild(self, PT_SEARCH_DESCRIPTION_CHILD_EDIT);
    const FrameId types = FrameGetChild(self, PT_SEARCH_DESCRIPTION_CHILD_TYPE);
    if (!edit || !types)
        return;
    if (const uint32_t own = PartyCliSearchGetOwnId()) {
        const PartySearchEntry* party = PartyCliSearchGetParty(own);
        // The client knows an own id but has no entry for it: both controls keep their content.
        if (!party)
            return;
        // One element longer than the name field and zeroed, so the copy is terminated even when
        // the name fills the whole field.
        char16_t text[PARTY_SEARCH_NAME_CHARS + 1] = {};
        if (!reset)
            std::copy(party->name, party->name + PARTY_SEARCH_NAME_CHARS, text);
        CtlEditSetText(edit, text);
        CtlDropListSelect(types, PsdOrderIndex(PtSearchPartyType(*party)));
        return;
    }
    if (reset) {
        CtlEditSetText(edit, u"");
        CtlDropListSelect(types, PsdOrderIndex(PS_DEFAULT_TYPE));
    } else if (CtlDropListGetSelection(types) == CTL_DROPLIST_INDEX_NULL) {
        CtlDropListSelect(types, PsdOrderIndex(PS_DEFAULT_TYPE));
    }
}

}  // namespace

// Keeps no state of its own: text and type live in the two child controls and are read back on
// request. To its parent it reports 7 when Enter is pressed in the edit field and 8 when another
// type is picked.
uint32_t PtSearchDescriptionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (const FrameId edit = FrameCreate(self, 0x20000, PT_SEARCH_DESCRIPTION_CHILD_EDIT,
                                                 GmCtlEditProc, 0, nullptr)) {
                FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, PT_SEARCH_DESCRIPTION_CHARS, 0);
                FrameSendMsg(edit, CTL_EDIT_MSG_SET_HINT,
                             reinterpret_cast<uintptr_t>(TextEncodeId(57316)), 0);
            }
            // Adds the types in the same walk that PsdOrderIndex makes, so row n here is the index
            // it returns for that type. The type itself goes along as item data, since the row
            // number and the type value may differ. A change to one loop needs the same change in
            // the other.
            if (const FrameId types = FrameCreate(self, 0x2300, PT_SEARCH_DESCRIPTION_CHILD_TYPE,
                                                  UiCtlDropListProc, 0, nullptr))
                for (uint32_t n = 0;; ++n) {
                    const uint32_t type = PtUtilGetPartyTypeByOrder(n);
                    if (type >= PT_PARTY_TYPES)
                        break;
                    CtlDropListAddItem(types, TextEncodeId(PtUtilGetPartyTypeTextId(type)), type);
                }
            // Comes after both children are created, because PsdReload does nothing while either
            // is missing.
            PsdReload(self, false);
            return 0;
        }
        // p1 is the size of the target buffer in characters. PsAdvertise passes the full length of
        // its array, including the extra element for the terminator.
        case PSD_MSG_GET_TEXT:
            ASSERT_TEXT(p2, "description");
            if (const FrameId edit = FrameGetChild(self, PT_SEARCH_DESCRIPTION_CHILD_EDIT))
                CtlEditGetText(edit, reinterpret_cast<char16_t*>(p2), uint32_t(p1));
            return 0;
        case PSD_MSG_GET_LENGTH:
            ASSERT_TEXT(p2, "length");
            if (const FrameId edit = FrameGetChild(self, PT_SEARCH_DESCRIPTION_CHILD_EDIT))
                *reinterpret_cast<uint32_t*>(p2) = CtlEditGetTextLength(edit);
            return 0;
        case PSD_MSG_GET_TYPE:
            ASSERT_TEXT(p2, "mode");
            if (const FrameId types = FrameGetChild(self, PT_SEARCH_DESCRIPTION_CHILD_TYPE)) {
                // An empty selection is reported as the default type, so a sender never receives
                // the null index as a type.
                const uint32_t at = CtlDropListGetSelection(types);
                *reinterpret_cast<uint32_t*>(p2) = at == CTL_DROPLIST_INDEX_NULL
                                                       ? PS_DEFAULT_TYPE
                                                       : CtlDropListGetItemData(types, at);
            }
            return 0;
        case PT_SEARCH_DESCRIPTION_MSG_RELOAD:
            PsdReload(self, p1 != 0);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!notify)
                return 0;
            // The control notifies with a row index. It is turned into the party type through the
            // item data before it goes to the parent.
            if (notify->childCode == PT_SEARCH_DESCRIPTION_CHILD_TYPE &&
                notify->notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
                FrameNotifyParent(
                    self, 8,
                    CtlDropListGetItemData(FrameGetChild(self, PT_SEARCH_DESCRIPTION_CHILD_TYPE),
                                           uint32_t(notify->notifyData)),
                    0);
            else if (notify->childCode == PT_SEARCH_DESCRIPTION_CHILD_EDIT &&
                     notify->notifyId == CTL_EDIT_NOTIFY_ENTER)
                FrameNotifyParent(self, 7, 0, 0);
            return 0;
        }
        // Both children are placed in the same margins m, the type list first and the edit field
        // after it, so the order of the two calls is part of the layout.
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                float m[4] = {0, 0, layout.clientWidth, layout.clientHeight};
                if (const FrameId types = FrameGetChild(self, PT_SEARCH_DESCRIPTION_CHILD_TYPE))
                    FrameMarginsPlace(types, 0x86, m, nullptr);
                if (const FrameId edit = FrameGetChild(self, PT_SEARCH_DESCRIPTION_CHILD_EDIT))
                    FrameMarginsPlace(edit, 0x62, m, nullptr);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (p1) {
                const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
                float m[4] = {0, 0, calc.availableWidth, calc.availableHeight};
                float used[2] = {0, 0};
                if (const FrameId types = FrameGetChild(self, PT_SEARCH_DESCRIPTION_CHILD_TYPE))
                    FrameMarginsMeasure(types, 0x86, m, used, nullptr);
                if (const FrameId edit = FrameGetChild(self, PT_SEARCH_DESCRIPTION_CHILD_EDIT))
                    FrameMarginsMeasure(edit, 0x86, m, used, nullptr);
                calc.outSize[0] = used[0];
                calc.outSize[1] = used[1];
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// --- The dialog -----------------------------------------------------------------------

namespace {

// State of one dialog, owned by its frame through *hdr->param. selection holds one id per list, 0
// for none: a search id, a hero or an agent id depending on the list. activeList is the open page
// and indexes selection. partySize is the own party's size as last sent to the lists.
struct PsDialog {
    FrameId frameId;
    uint32_t selection[PT_SEARCH_LISTS];
    uint32_t activeList;
    uint32_t partySize;
};

// The list shown last; it lives in the game UI context, or here while
// there is none (a dialog opened outside a game).
uint32_t s_psTabWithoutContext = PT_SEARCH_LIST_PARTIES;
// Returns a reference so that PsSetActiveList can assign through it. Call it anew each time
// instead of keeping the reference, because the variable behind it depends on whether a game
// context exists at that moment.
uint32_t& PsLastTab() {
    return GmContextExists() ? GmContextGet()->partySearchTab : s_psTabWithoutContext;
}

FrameId PsPages(FrameId self) {
    return FrameGetChild(self, PT_SEARCH_CHILD_PAGES);
}

// Gives 0 when the page control or the page is missing; callers test for that and skip the
// message.
FrameId PsListFrame(FrameId self, uint32_t list) {
    const FrameId tabs = PsPages(self);
    return tabs ? CtlPageGetPageFrame(tabs, list) : 0;
}

// Applies two bit masks in which bit n stands for the button PT_SEARCH_BUTTON_CHILD[n]. With shown
// 33 and enabled 32, buttons 0 and 5 are visible and only 5 can be pressed. Buttons outside the
// enabled mask are disabled even when hidden.
void PsApplyButtons(FrameId self, uint32_t shown, uint32_t enabled) {
    bool changed = false;
    for (uint32_t bit = 0; bit < PT_SEARCH_BUTTONS; ++bit) {
        const FrameId button = FrameGetChild(self, PT_SEARCH_BUTTON_CHILD[bit]);
        if (!button)
            continue;
        FrameEnable(button, (enabled >> bit & 1) != 0);
        const bool show = (shown >> bit & 1) != 0;
        // Only a change of visibility asks for a new layout, since hidden buttons take no room in
        // the row while enabling one moves nothing.
        if (show != FrameIsShown(button)) {
            FrameShow(button, show);
            changed = true;
        }
    }
    if (changed)
        FrameInvalidateLayout(self);
}

void PsUpdatePartyButtons(const PsDialog& d) {
    uint32_t shown = 0, disabled = 0;
    PtSearchPartyButtons(d.selection[PT_SEARCH_LIST_PARTIES], &shown, &disabled);
    // Turns the disabled mask into an enabled one limited to visible buttons: shown 6 with
    // disabled 2 gives enabled 4.
    PsApplyButtons(d.frameId, shown, shown & ~disabled);
}

// Recomputes the buttons from the active list, its selection and the client state. It remembers
// nothing between calls, so it can be run after any event that might matter.
void PsUpdateButtons(const PsDialog& d) {
    switch (d.activeList) {
        case PT_SEARCH_LIST_PARTIES:
            PsUpdatePartyButtons(d);
            break;
        case PT_SEARCH_LIST_HEROES: {
            const uint32_t hero = d.selection[PT_SEARCH_LIST_HEROES];
            // A selected hero shows both the add and the remove button (33 is bits 0 and 5) but
            // enables one of them: remove (32) when the hero has an agent, otherwise add (1). No
            // selection, or a hero no longer in the pool, hides every button in the mask.
            const CharHeroData* data = hero ? CharCliHeroPoolFind(hero) : nullptr;
            if (data)
                PsApplyButtons(d.frameId, 33, data->agent ? 32 : 1);
            else
                PsApplyButtons(d.frameId, 0, 0);
            break;
        }
        case PT_SEARCH_LIST_HENCHMEN: {
            const uint32_t agent = d.selection[PT_SEARCH_LIST_HENCHMEN];
            uint32_t index = 0;
            // Only the party leader gets henchman buttons. 34 is bits 1 and 5; remove (32) is
            // enabled when the agent is already in the own party, add (2) when it is not.
            if (PartyCliIsFlag7Set() && agent)
                PsApplyButtons(d.frameId, 34, PartyCliFindHenchman(0, agent, &index) ? 32 : 2);
            else
                PsApplyButtons(d.frameId, 0, 0);
            break;
        }
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'm_activeList'");
            break;
    }
}

// The own party's leader's coded name; null without an own party.
const char16_t* PsLeaderName() {
    return PartyCliGetPlayer(0, 0) ? PtUtilGetLeaderName(0) : nullptr;
}

// Compares first and calls the setter only on a real change, so the many events that lead here
// cost nothing when the state is the same.
void PsInviteState(const PsDialog& d) {
    const FrameId invite = FrameGetChild(d.frameId, PT_SEARCH_CHILD_INVITE);
    const bool can = PtFormationCanInvite();
    if (invite && can != PtInviteGetEnabled(invite))
        PtInviteSetEnabled(invite, can, false);
}

// Updates everything above the pages that depends on leadership or on the own listing: the
// advertise check, the description control and the header line. The check mirrors whether the
// client holds an own listing, and both it and the description are visible only to a leader in a
// mission that allows parties.
void PsUpdateHeader(const PsDialog& d) {
    const FrameId self = d.frameId;
    const bool leader = PartyCliIsFlag7Set();
    const bool allowed = PtSearchMissionAllowsParties() && leader;
    const uint32_t own = PartyCliSearchGetOwnId();
    const PartySearchEntry* ownParty = own ? PartyCliSearchGetParty(own) : nullptr;
    if (const FrameId check = FrameGetChild(self, PT_SEARCH_CHILD_ADVERTISE)) {
        CtlBtnSetChecked(check, ownParty != nullptr);
        FrameShow(check, allowed);
    }
    if (const FrameId description = FrameGetChild(self, PT_SEARCH_CHILD_DESCRIPTION)) {
        // Must be sent before the FrameShow below, because it reads the visibility from before the
        // change. A description about to appear is reset (p1 is 1); one already visible, or one
        // staying hidden, is only reloaded (p1 is 0).
        FrameSendMsg(description, PT_SEARCH_DESCRIPTION_MSG_RELOAD,
                     !FrameIsShown(description) && allowed, 0);
        FrameShow(description, allowed);
    }
    const char16_t* text = nullptr;
    switch (d.activeList) {
        case PT_SEARCH_LIST_PARTIES:
            // A leader sees the general text. A member of a listed party sees a line with the
            // leader's name, in a variant with the description when there is one. Anyone else sees
            // a line about the leader, if the name is known.
            if (leader) {
                text = TextEncodeId(52135);
            } else if (ownParty) {
                char16_t description[PARTY_SEARCH_NAME_CHARS + 1] = {};
                std::copy(ownParty->name, ownParty->name + PARTY_SEARCH_NAME_CHARS, description);
                char16_t leaderName[PARTY_SEARCH_TEXT_CHARS + 1] = {};
                std::copy(ownParty->text, ownParty->text + PARTY_SEARCH_TEXT_CHARS, leaderName);
                // The names in a listing are plain strings and go in through TextStr, while
                // PsLeaderName gives an already coded text, which needs TextCoded.
                text = TextEncodeFormat(description[0] ? 57317 : 57764,
                                        {TextStr(TEXT_PARAM_STR1, leaderName),
                                         TextStr(TEXT_PARAM_STR1 + 1, description)});
            } else {
                const char16_t* leaderName = PsLeaderName();
                text = leaderName && leaderName[0]
                           ? TextEncodeFormat(57318, {TextCoded(TEXT_PARAM_CODED1, leaderName)})
                           : TextEncodeId(57318);
            }
            break;
        case PT_SEARCH_LIST_HEROES:
            text = TextEncodeId(57769);
            break;
        default: {
            const char16_t* leaderName = PsLeaderName();
            text = leader || !leaderName || !leaderName[0]
                       ? TextEncodeId(leader ? 57766 : 57767)
                       : TextEncodeFormat(57767, {TextCoded(TEXT_PARAM_CODED1, leaderName)});
            break;
        }
    }
    if (const FrameId header = FrameGetChild(self, PT_SEARCH_CHILD_HEADER))
        CtlTextSetText(header, text);
    // The check and the description may just have been shown or hidden, and PsLayout gives them a
    // row only when visible.
    FrameInvalidateLayout(self);
}

// Makes a list the active one and refreshes all that depends on it. Running it twice for the same
// list gives the same result. It also overwrites the remembered tab, so the next dialog opens on
// this list even when it was only a fallback.
void PsSetActiveList(PsDialog& d, uint32_t list) {
    if (list >= PT_SEARCH_LISTS)
        return;
    const FrameId listFrame = PsListFrame(d.frameId, list);
    // Reads the page's own selection before the buttons are computed; otherwise they would be
    // based on the id stored when the list last reported.
    if (listFrame)
        FrameSendMsg(listFrame, PT_SEARCH_LIST_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&d.selection[list]));
    PsLastTab() = list;
    d.activeList = list;
    PsUpdateButtons(d);
    PsUpdateHeader(d);
    PsInviteState(d);
}

// Sends the size to all three lists, not just the open one, so a page is up to date when the user
// switches to it.
void PsUpdatePartySize(PsDialog& d) {
    d.partySize = PtUtilGetPartySize(0);
    for (uint32_t list : {PT_SEARCH_LIST_PARTIES, PT_SEARCH_LIST_HENCHMEN, PT_SEARCH_LIST_HEROES})
        if (const FrameId frame = PsListFrame(d.frameId, list))
            FrameSendMsg(frame, PT_SEARCH_LIST_MSG_PARTY_SIZE, d.partySize, 0);
}

// Called at creation and when the preference changes. The check mark is taken from the preference
// and the party list is told to filter again.
void PsUpdateLanguageFilter(const PsDialog& d) {
    if (const FrameId check = FrameGetChild(d.frameId, PT_SEARCH_CHILD_ALL_LANGUAGES)) {
        FrameShow(check, PtUtilTerritoryHasLanguages());
        CtlBtnSetChecked(check, PrefGetFlag(PT_SEARCH_PREF_ALL_LANGUAGES) != 0);
    }
    if (const FrameId parties = PsListFrame(d.frameId, PT_SEARCH_LIST_PARTIES))
        FrameSendMsg(parties, PT_SEARCH_LIST_MSG_REFILTER, 0, 0);
    FrameInvalidateLayout(d.frameId);
}

// True when the hero pool has at least one entry and the mission does not forbid heroes. A missing
// mission row counts as no ban.
bool PsHasHeroes() {
    unsigned index = 0;
    const ConstMission* row = PtGetMissionRow();
    return !(row && (row->flags & PS_MISSION_FLAG_NO_HEROES)) && CharCliHeroEnumPool(&index);
}

bool PsHasHenchmen() {
    uint32_t index = 0;
    return CharCliFlaggedAgentEnum(&index) != 0;
}

void PsEnableTab(FrameId pages, uint32_t list, bool enable) {
    FrameSendMsg(pages, enable ? CTL_PAGE_MSG_ENABLE_PAGE : CTL_PAGE_MSG_DISABLE_PAGE, list, 0);
}

// Enables or disables a list's tab after its supply of heroes or henchmen has changed, and leaves
// the page if it was open and is now empty.
void PsUpdateRosterPage(PsDialog& d, uint32_t list, bool has) {
    const FrameId pages = PsPages(d.frameId);
    if (!pages)
        return;
    // Has to come before the search below. PtSearchFirstEnabledList starts with the list itself
    // and would return it again while its tab is still enabled.
    PsEnableTab(pages, list, has);
    if (!has && d.activeList == list) {
        const uint32_t opened = PtSearchFirstEnabledList(pages, list);
        const FrameId tabs = pages;
        CtlPageSelect(tabs, opened);
        // Called directly, so the dialog's state follows the switch whether or not the page
        // control reports a selection made by code.
        PsSetActiveList(d, opened);
    }
}

// Publishes the text and type from the description control as the party's listing. If a listing
// exists with the same text, it sends only the new type, or nothing when the type is the same too.
// joinSearchId names the party to join along with the new listing; 0 means none.
void PsAdvertise(const PsDialog& d, uint32_t joinSearchId) {
    const FrameId description = FrameGetChild(d.frameId, PT_SEARCH_CHILD_DESCRIPTION);
    char16_t text[PT_SEARCH_DESCRIPTION_CHARS + 1] = {};
    uint32_t type = PS_DEFAULT_TYPE;
    if (description) {
        FrameSendMsg(description, PSD_MSG_GET_TEXT, PT_SEARCH_DESCRIPTION_CHARS + 1,
                     reinterpret_cast<uintptr_t>(text));
        FrameSendMsg(description, PSD_MSG_GET_TYPE, 0, reinterpret_cast<uintptr_t>(&type));
    }
    const uint32_t own = PartyCliSearchGetOwnId();
    if (const PartySearchEntry* party = own ? PartyCliSearchGetParty(own) : nullptr) {
        char16_t current[PARTY_SEARCH_NAME_CHARS + 1] = {};
        std::copy(party->name, party->name + PARTY_SEARCH_NAME_CHARS, current);
        if (StrCmp(current, text) == 0) {
            // Only the type changed: the change goes alone.
            if (PtSearchPartyType(*party) != type)
                PartyCliSearchSend174(type);
            return;
        }
    }
    PartyCliSearchAdvertise(type, text, joinSearchId);
}

// Precondition: the parties list is active and has a selection. Null is still possible, when the
// listing has gone from the client since it was selected, and callers then do nothing.
const PartySearchEntry* PsSelectedParty(const PsDialog& d) {
    ASSERT_TEXT(d.activeList == PT_SEARCH_LIST_PARTIES, "m_activeList == LIST_PARTIES");
    const uint32_t sel = d.selection[PT_SEARCH_LIST_PARTIES];
    ASSERT_TEXT(sel, "searchId");
    return PartyCliSearchGetParty(sel);
}

// A list's notification through the page control: 7 activates the
// selection (the list's default button), 8 carries its new selection.
void PsPageNotify(PsDialog& d, const CtlPageNotifyRecord& record) {
    const uint32_t list = record.pageCode;
    if (list >= PT_SEARCH_LISTS)
        return;
    if (record.notifyId == 8) {
        // Stored for a list in the background as well, but only the active list's selection
        // affects the buttons.
        const uint32_t selection = uint32_t(record.p1);
        if (selection != d.selection[list]) {
            d.selection[list] = selection;
            if (d.activeList == list)
                PsUpdateButtons(d);
        }
        return;
    }
    // An activation counts only from the open page, because the buttons it would press belong to
    // that page.
    if (record.notifyId != 7 || list != d.activeList)
        return;
    static constexpr uint32_t DEFAULTS[PT_SEARCH_LISTS][2] = {
        {PT_SEARCH_CHILD_JOIN, PT_SEARCH_CHILD_ACCEPT},
        {PT_SEARCH_CHILD_ADD_HERO, PT_SEARCH_CHILD_REMOVE},
        {PT_SEARCH_CHILD_ADD_HENCHMAN, PT_SEARCH_CHILD_REMOVE}};
    // Presses the first candidate that is visible and enabled, so a double-click obeys the same
    // conditions as a click on the button. For a hero who already has an agent, add is disabled
    // and remove is pressed. The return keeps one activation to one press.
    for (const uint32_t code : DEFAULTS[list])
        if (const FrameId button = FrameGetChild(d.frameId, code);
            button && FrameIsShown(button) && FrameIsEnabled(button)) {
            FrameSendMsg(button, CTLBTN_MSG_PRESS, 0, 0);
            return;
        }
}

// Handles the notifications of the dialog's children. Push buttons act on 7, check boxes on their
// checked and unchecked codes. The actions send requests and leave the buttons alone; those are
// refreshed when the client's messages reach PtSearchProc.
void PsAction(PsDialog& d, const FrameMsgNotify& n) {
    const FrameId self = d.frameId;
    const uint32_t partySel = d.selection[PT_SEARCH_LIST_PARTIES];
    switch (n.childCode) {
        case PT_SEARCH_CHILD_ACCEPT:
            // Accepting sends the same request call as joining with an own listing does, aimed at
            // the party that asked.
            if (n.notifyId == 7 && PsSelectedParty(d))
                PartyCliSearchRequest(partySel);
            return;
        case PT_SEARCH_CHILD_ADD_HERO:
            if (n.notifyId == 7) {
                ASSERT_TEXT(d.activeList == PT_SEARCH_LIST_HEROES, "m_activeList == LIST_HEROES");
                ASSERT_TEXT(d.selection[PT_SEARCH_LIST_HEROES], "hero");
                CharCliHeroAdd(d.selection[PT_SEARCH_LIST_HEROES]);
            }
            return;
        case PT_SEARCH_CHILD_ADD_HENCHMAN:
            if (n.notifyId == 7) {
                ASSERT_TEXT(d.activeList == PT_SEARCH_LIST_HENCHMEN,
                            "m_activeList == LIST_HENCHMEN");
                ASSERT_TEXT(d.selection[PT_SEARCH_LIST_HENCHMEN], "agentId");
                PartyCliInviteAgent(d.selection[PT_SEARCH_LIST_HENCHMEN]);
            }
            return;
        case PT_SEARCH_CHILD_DECLINE:
        case PT_SEARCH_CHILD_CANCEL:
            // Declining a received request and cancelling a sent one are the same call on the
            // selected search id.
            if (n.notifyId == 7 && PsSelectedParty(d))
                PartyCliSearchCancel(partySel);
            return;
        case PT_SEARCH_CHILD_CLOSE:
            if (n.notifyId == 7)
                FrameClose(self);
            return;
        case PT_SEARCH_CHILD_JOIN:
            if (n.notifyId == 7) {
                ASSERT_TEXT(partySel, "selectionId");
                // A request needs an own listing. Without one, the party is listed first and the
                // target's id goes with the listing.
                if (PartyCliSearchGetOwnId())
                    PartyCliSearchRequest(partySel);
                else
                    PsAdvertise(d, partySel);
            }
            return;
        case PT_SEARCH_CHILD_REMOVE:
            if (n.notifyId == 7) {
                const uint32_t sel = d.activeList < PT_SEARCH_LISTS ? d.selection[d.activeList] : 0;
                ASSERT_TEXT(sel, "selectionId");
                if (d.activeList == PT_SEARCH_LIST_HEROES)
                    CharCliHeroKick(sel);
                else if (d.activeList == PT_SEARCH_LIST_HENCHMEN)
                    PartyCliInviteAgent(sel);  // the henchman request toggles: a member leaves
            }
            return;
        case PT_SEARCH_CHILD_WHISPER:
        case PT_SEARCH_CHILD_VOTE:
            if (n.notifyId == 7)
                if (const PartySearchEntry* party = PsSelectedParty(d)) {
                    // A local copy with a terminator. It lives only until the broadcast returns,
                    // so a receiver that wants the name later must copy it.
                    char16_t leader[PARTY_SEARCH_TEXT_CHARS + 1] = {};
                    std::copy(party->text, party->text + PARTY_SEARCH_TEXT_CHARS, leader);
                    if (n.childCode == PT_SEARCH_CHILD_WHISPER) {
                        FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_CHAT_WHISPER_TO,
                                          reinterpret_cast<uintptr_t>(leader), 0);
                    } else {
                        const uintptr_t vote[2] = {0, reinterpret_cast<uintptr_t>(leader)};
                        FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_VOTE_OPEN,
                                          reinterpret_cast<uintptr_t>(vote), 0);
                    }
                }
            return;
        case PT_SEARCH_CHILD_ALL_LANGUAGES:
            // Writes just the preference. Refiltering the list is done under PREF_MSG_FLAG, which
            // also covers changes made elsewhere.
            if (n.notifyId == CTLBTN_NOTIFY_CHECKED || n.notifyId == CTLBTN_NOTIFY_UNCHECKED)
                PrefSetFlag(PT_SEARCH_PREF_ALL_LANGUAGES, n.notifyId == CTLBTN_NOTIFY_CHECKED);
            return;
        case PT_SEARCH_CHILD_ADVERTISE:
            if (n.notifyId == CTLBTN_NOTIFY_CHECKED)
                PsAdvertise(d, 0);
            else if (n.notifyId == CTLBTN_NOTIFY_UNCHECKED)
                PartyCliSearchWithdraw();
            return;
        case PT_SEARCH_CHILD_DESCRIPTION:
            if (n.notifyId == 7) {
                // Enter in the text field publishes the listing even when the box was clear, so
                // the box is ticked to match.
                if (const FrameId check = FrameGetChild(self, PT_SEARCH_CHILD_ADVERTISE))
                    CtlBtnSetChecked(check, true);
                PsAdvertise(d, 0);
            } else if (n.notifyId == 8) {
                // Picking a type publishes only if there is already a listing or some text;
                // browsing the types with an empty field sends nothing. length starts at 0 because
                // the control leaves it alone when it has no edit field.
                uint32_t length = 0;
                FrameSendMsg(n.childFrameId, PSD_MSG_GET_LENGTH, 0,
                             reinterpret_cast<uintptr_t>(&length));
                if (PartyCliSearchGetOwnId() || length)
                    PsAdvertise(d, 0);
            }
            return;
        case PT_SEARCH_CHILD_PAGES:
            if (n.notifyId == CTL_PAGE_NOTIFY_SELECTED) {
                PsSetActiveList(d, uint32_t(n.notifyData));
            } else if (n.notifyId == CTL_PAGE_NOTIFY_PAGE_NOTIFY && n.notifyData) {
                const auto& record = *reinterpret_cast<const CtlPageNotifyRecord*>(n.notifyData);
                PsPageNotify(d, record);
            }
            return;
        default:
            return;
    }
}

}  // namespace

namespace {

// Declared ahead because PsCreate puts it into the page table before its definition.
uint32_t PsNoPartiesProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Builds the children, opens a page and only then registers for game messages, so that their
// handlers find a finished dialog.
void PsCreate(PsDialog& d) {
    const FrameId self = d.frameId;
    ASSERT_TEXT(PsLastTab() < PT_SEARCH_LISTS, "context->partySearchTab < LISTS");
    FrameCreate(self, 0x100, PT_SEARCH_CHILD_HEADER, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(52135)), nullptr);
    FrameCreate(self, PS_CHECK_STYLES, PT_SEARCH_CHILD_ALL_LANGUAGES, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(57829)), nullptr);
    FrameCreate(self, PS_CHECK_STYLES, PT_SEARCH_CHILD_ADVERTISE, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(53637)), nullptr);
    FrameCreate(self, 0x100, PT_SEARCH_CHILD_INVITE, PtInviteProc, 0, nullptr);
    FrameCreate(self, 0x100, PT_SEARCH_CHILD_DESCRIPTION, PtSearchDescriptionProc, 0, nullptr);
    for (const PsButton& button : PS_BUTTONS)
        if (const FrameId frame =
                FrameCreate(self, PS_BTN_STYLES, button.code, UiCtlBtnProc,
                            reinterpret_cast<uintptr_t>(TextEncodeId(button.text)), nullptr))
            if (button.code != PT_SEARCH_CHILD_CLOSE)
                FrameShow(frame, false);
    const FrameId pages = FrameCreate(self, 0, PT_SEARCH_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
    // If creating the children has destroyed the dialog, FRAME_MSG_DESTROY has deleted d, so
    // nothing further may use it. The test uses the local copy of the frame id for that reason.
    if (!pages || !FrameIsValid(self))
        return;
    const bool parties = PtSearchMissionAllowsParties();
    const FrameProcFn procs[PT_SEARCH_LISTS] = {parties ? PtSearchPartyListProc : PsNoPartiesProc,
                                                PtSearchHeroListProc, PtSearchHenchmanListProc};
    // The list number is given as the page code. PsListFrame finds the page by it and PsPageNotify
    // gets it back as record.pageCode.
    for (uint32_t list = 0; list < PT_SEARCH_LISTS; ++list)
        CtlPageAddPage(pages, CtlPageItem{reinterpret_cast<uintptr_t>(TextEncodeId(PS_TABS[list])),
                                          0, list, procs[list], 0});
    PsEnableTab(pages, PT_SEARCH_LIST_PARTIES, parties);
    PsEnableTab(pages, PT_SEARCH_LIST_HEROES, PsHasHeroes());
    PsEnableTab(pages, PT_SEARCH_LIST_HENCHMEN, PsHasHenchmen());
    // The tabs must be enabled or disabled before this search. The remembered tab may be empty
    // this time, in which case the next enabled one is opened.
    const uint32_t opened = PtSearchFirstEnabledList(pages, PsLastTab());
    const FrameId tabs = pages;
    CtlPageSelect(tabs, opened);
    PsSetActiveList(d, opened);
    PsUpdatePartySize(d);
    PsUpdateLanguageFilter(d);
    PtRegisterPartyMsgs(self);
    for (uint32_t msg :
         {PT_UI_SEARCH_IS_OPEN, uint32_t(CHAR_UI_FLAGGED_ADDED), uint32_t(CHAR_UI_FLAGGED_REMOVED),
          uint32_t(CHAR_UI_HERO_ADDED), uint32_t(PARTY_UI_OWN_PARTY), uint32_t(PARTY_UI_RESULT),
          uint32_t(PARTY_UI_LEADER), uint32_t(PARTY_UI_SEARCH_OWN), uint32_t(PARTY_UI_SEARCH_ASKED),
          uint32_t(PARTY_UI_SEARCH_REQUEST_ENDED), uint32_t(PARTY_UI_SEARCH_SENT),
          uint32_t(PARTY_UI_SEARCH_CHANGED)})
        FrameRegisterMsg(self, FRAME_MSG_GAME + msg);
    FrameRegisterMsg(self, PREF_MSG_FLAG);
    // Sent after registration, so a receiver that answers by asking PT_UI_SEARCH_IS_OPEN already
    // gets a reply.
    FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_SEARCH_OPENED, 0, 0);
}

float PsFontHeight(FrameId self) {
    return FrameTextGetFont(self, FRAME_TEXT_STYLE_DEFAULT).height;
}

// Places the children from the outside in, each step taking its strip off the margins m, and gives
// the pages what remains. In m the top edge is m[3], so y grows upwards. Hidden children are
// skipped and take no room.
void PsLayout(FrameId self, float width, float height) {
    float m[4] = {0, 0, std::max(width, 0.0f), std::max(height, 0.0f)};
    const float font = PsFontHeight(self);
    const auto shown = [self](uint32_t code) {
        const FrameId child = FrameGetChild(self, code);
        return child && FrameIsShown(child) ? child : FrameId(0);
    };
    if (const FrameId header = shown(PT_SEARCH_CHILD_HEADER))
        FrameMarginsPlace(header, 0x130, m, nullptr);
    FrameMarginsInset(font, FRAME_MARGINS_TOP, m);
    if (const FrameId check = shown(PT_SEARCH_CHILD_ADVERTISE)) {
        float checkSize[2] = {0, 0}, descriptionSize[2] = {0, 0};
        FrameCalcNaturalSize(check, checkSize);
        const FrameId description = shown(PT_SEARCH_CHILD_DESCRIPTION);
        if (description)
            FrameCalcNaturalSize(description, descriptionSize);
        // The check and the description share one row as high as the taller of them: heights 20
        // and 28 reserve 28. The max on the next line keeps the row from reaching below the area
        // in a very small dialog.
        const float row = std::max(checkSize[1], descriptionSize[1]);
        float line[4] = {m[0], std::max(m[3] - row, m[1]), m[2], m[3]};
        FrameMarginsPlace(check, 0x86, line, nullptr);
        if (description) {
            FrameMarginsParams params{};
            params.inputMask = FrameMarginsParams::INPUT_WIDTH_MAX;
            params.width = PS_DESCRIPTION_WIDTH;
            FrameMarginsPlace(description, 0x8a, line, &params);
        }
        FrameMarginsInset(row, FRAME_MARGINS_TOP, m);
    }
    if (const FrameId invite = shown(PT_SEARCH_CHILD_INVITE)) {
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MAX;
        params.width = PS_DESCRIPTION_WIDTH;
        FrameMarginsPlace(invite, 0x114, m, &params);
    }
    if (const FrameId check = shown(PT_SEARCH_CHILD_ALL_LANGUAGES)) {
        FrameMarginsPlace(check, 0x114, m, nullptr);
        FrameMarginsInset(font, FRAME_MARGINS_TOP, m);
    }
    // The button row: whisper and vote from the left, the rest from the right.
    float row[4] = {m[0], m[1], m[2], m[3]};
    float rowHeight = 0;
    const auto place = [&](uint32_t code, uint32_t side) {
        const FrameId button = shown(code);
        if (!button)
            return;
        float size[2] = {0, 0};
        FrameCalcNaturalSize(button, size);
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_EXACT;
        // At least the minimum width but never more than the row has: a natural width of 60
        // becomes 100, or 80 when only 80 is left.
        params.width = std::min(std::max(size[0], PS_BUTTON_MIN_WIDTH), row[2] - row[0]);
        FrameMarginsPlace(button, 0x81 | side, row, &params);
        rowHeight = std::max(rowHeight, size[1]);
    };
    for (uint32_t code : {PT_SEARCH_CHILD_WHISPER, PT_SEARCH_CHILD_VOTE})
        place(code, FRAME_MARGINS_LEFT);
    // Placed from the right edge inwards, so close stands outermost. This order decides the
    // positions of the buttons that happen to be visible together.
    for (uint32_t code :
         {PT_SEARCH_CHILD_CLOSE, PT_SEARCH_CHILD_REMOVE, PT_SEARCH_CHILD_ADD_HENCHMAN,
          PT_SEARCH_CHILD_ADD_HERO, PT_SEARCH_CHILD_JOIN, PT_SEARCH_CHILD_CANCEL,
          PT_SEARCH_CHILD_DECLINE, PT_SEARCH_CHILD_ACCEPT})
        place(code, FRAME_MARGINS_RIGHT);
    // Only now is the height of the row known. The pages must come after this, or they would cover
    // the buttons.
    FrameMarginsInset(rowHeight, FRAME_MARGINS_BOTTOM, m);
    if (const FrameId pages = shown(PT_SEARCH_CHILD_PAGES))
        FrameMarginsPlace(pages, 0x60, m, nullptr);
}

// The parties page where the mission has no parties: an empty frame under a
// disabled tab.
uint32_t PsNoPartiesProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

// Result codes after which the advertise check and the description are set back to what the client
// holds, since the controls may show a state the client does not have.
bool PsPartyResultResyncs(uint32_t code) {
    return code == 63 || code == 73;
}

}  // namespace

// False without a mission row, in a guild hall, and where the party or level maximum is 1. It
// decides whether the parties tab is enabled and whether a leader can advertise.
bool PtSearchMissionAllowsParties() {
    const ConstMission* row = PtGetMissionRow();
    return row && row->kind[0] != PS_MISSION_KIND_GUILD_HALL && row->maxParty != 1 &&
           row->maxLevel != 1;
}

// Tries the given list first and then the others in a circle: from 1 the order is 1, 2, 0. An
// invalid number starts at the parties list. If no tab is enabled, the starting list is returned,
// so the result is always a valid index.
uint32_t PtSearchFirstEnabledList(FrameId pages, uint32_t list) {
    if (list >= PT_SEARCH_LISTS)
        list = PT_SEARCH_LIST_PARTIES;
    for (uint32_t n = 0; n < PT_SEARCH_LISTS; ++n) {
        const uint32_t at = (list + n) % PT_SEARCH_LISTS;
        if (CtlPageIsPageEnabled(pages, at))
            return at;
    }
    return list;
}

// Works out which buttons a listing gets, as two masks. Both stay 0 for no selection or an unknown
// listing. Joining, accepting, declining and cancelling are for leaders only; other members get
// whisper and vote.
void PtSearchPartyButtons(uint32_t searchId, uint32_t* shown, uint32_t* disabled) {
    *shown = *disabled = 0;
    const PartySearchEntry* party = searchId ? PartyCliSearchGetParty(searchId) : nullptr;
    if (!party)
        return;
    const bool leader = PartyCliIsFlag7Set();
    // The own listing offers whisper alone, disabled for the leader, who would be writing to
    // himself.
    if (searchId == PartyCliSearchGetOwnId()) {
        *shown = PT_SEARCH_MASK_WHISPER;
        *disabled = leader ? PT_SEARCH_MASK_WHISPER : 0;
        return;
    }
    *shown = PT_SEARCH_MASK_WHISPER | PT_SEARCH_MASK_VOTE;
    if (int32_t(party->f2) != MissionCliGetDistrictInstance())
        *disabled |= PT_SEARCH_MASK_VOTE;
    if (!leader)
        return;
    const bool out = PartyCliSearchHasSent(searchId);
    const bool in = PartyCliSearchHasReceived(searchId);
    // With a request in both directions, neither side has anything left to send, so only whisper
    // and vote remain.
    if (out && in)
        return;
    if (out) {
        *shown |= PT_SEARCH_MASK_CANCEL;
        return;
    }
    *shown |= in ? PT_SEARCH_MASK_ACCEPT_DECLINE : PT_SEARCH_MASK_JOIN;
    // The merged party may just fill the limit: with a maximum of 8, 5 and 3 pass, while 5 and 4
    // disable join or accept. Decline stays enabled, as refusing needs no room.
    if (PtUtilGetMaxPartySize() < PtUtilGetPartySize(0) + PtSearchPartyMembers(*party))
        *disabled |= in ? PT_SEARCH_MASK_ACCEPT : PT_SEARCH_MASK_JOIN;
}

// The PsDialog hangs on *hdr->param from create to destroy and is null outside that time, which is
// why the handlers test d. Frame messages go on to FrameDefProc after their own work; the game
// messages end here with 0.
uint32_t PtSearchProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* d = reinterpret_cast<PsDialog*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!d, "!*hdr.param");
            // The pointer is stored before PsCreate runs, so that notifications the new children
            // send during creation already find the dialog.
            d = new PsDialog{self, {0, 0, 0}, PT_SEARCH_LIST_PARTIES, 0};
            *hdr->param = reinterpret_cast<uintptr_t>(d);
            PsCreate(*d);
            break;
        case FRAME_MSG_DESTROY:
            // Announced while the state still exists; it is deleted only after the broadcast has
            // returned.
            FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_SEARCH_CLOSED, 0, 0);
            delete d;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (d && p1)
                PsAction(*d, *reinterpret_cast<const FrameMsgNotify*>(p1));
            break;
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                PsLayout(self, layout.clientWidth, layout.clientHeight);
            }
            break;
        case FRAME_MSG_GAME + PT_UI_SEARCH_IS_OPEN:
            // Answers a broadcast question by writing 1. With no dialog open nobody writes, so the
            // asker has to preset the value.
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = 1;
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_FLAGGED_ADDED:
        case FRAME_MSG_GAME + CHAR_UI_FLAGGED_REMOVED:
            if (d)
                PsUpdateRosterPage(*d, PT_SEARCH_LIST_HENCHMEN, PsHasHenchmen());
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_HERO_ADDED:
            if (d)
                PsUpdateRosterPage(*d, PT_SEARCH_LIST_HEROES, PsHasHeroes());
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_OWN_PARTY:
            if (d) {
                PsUpdateButtons(*d);
                PsInviteState(*d);
            }
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_RESULT:
            // Other result codes are ignored. The reload is sent without a reset, so typed text
            // survives when there is no own listing.
            if (d && p1 && PsPartyResultResyncs(reinterpret_cast<const PartyUiResult*>(p1)->code)) {
                if (const FrameId check = FrameGetChild(self, PT_SEARCH_CHILD_ADVERTISE))
                    CtlBtnSetChecked(check, PartyCliSearchGetOwnId() != 0);
                if (const FrameId description = FrameGetChild(self, PT_SEARCH_CHILD_DESCRIPTION))
                    FrameSendMsg(description, PT_SEARCH_DESCRIPTION_MSG_RELOAD, 0, 0);
            }
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_LEADER:
            // Leadership affects all three: which buttons show, the header and description, and
            // whether inviting is possible.
            if (d) {
                PsUpdateButtons(*d);
                PsUpdateHeader(*d);
                PsInviteState(*d);
            }
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_SEARCH_OWN:
            if (d) {
                PsUpdateButtons(*d);
                PsUpdateHeader(*d);
            }
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_SEARCH_CHANGED:
            if (d && p1 && reinterpret_cast<const PartyUiSearchChange*>(p1)->entry) {
                const uint32_t searchId =
                    reinterpret_cast<const PartyUiSearchChange*>(p1)->entry->searchId;
                // A changed listing matters in two independent ways: as the selected one it may
                // change the buttons, for instance through its member count, and as the own one it
                // changes the header.
                if (d->activeList == PT_SEARCH_LIST_PARTIES &&
                    searchId == d->selection[PT_SEARCH_LIST_PARTIES])
                    PsUpdatePartyButtons(*d);
                if (searchId == PartyCliSearchGetOwnId())
                    PsUpdateHeader(*d);
            }
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_SEARCH_ASKED:
        case FRAME_MSG_GAME + PARTY_UI_SEARCH_REQUEST_ENDED:
        case FRAME_MSG_GAME + PARTY_UI_SEARCH_SENT:
            // Here p1 points at a search id. Only the selected listing's buttons depend on the
            // requests sent and received, and they matter only while the parties page is open.
            if (d && p1 && d->activeList == PT_SEARCH_LIST_PARTIES &&
                *reinterpret_cast<const uint32_t*>(p1) == d->selection[PT_SEARCH_LIST_PARTIES])
                PsUpdatePartyButtons(*d);
            return 0;
        case PREF_MSG_FLAG:
            if (d && p1 &&
                reinterpret_cast<const PrefMsgValue*>(p1)->pref == PT_SEARCH_PREF_ALL_LANGUAGES)
                PsUpdateLanguageFilter(*d);
            return 0;
        default:
            // Catches the party change messages registered by PtRegisterPartyMsgs that have no
            // case of their own above.
            if (d && PtUtilIsPartyChangeMsg(hdr->msgId)) {
                // Only the own party's changes (index 0) matter here.
                if (!p1 || *reinterpret_cast<const uint32_t*>(p1) == 0) {
                    // A new party size can turn join or accept on or off, so the buttons are
                    // recomputed along with it. A message without a party id is treated as one
                    // about the own party.
                    PsUpdatePartySize(*d);
                    PsUpdateButtons(*d);
                    PsInviteState(*d);
                }
                return 0;
            }
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
