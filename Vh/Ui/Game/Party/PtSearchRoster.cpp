// The party search dialog's heroes and henchmen pages. See
// Vh/Ui/Game/Party/PtSearch.h.
#include "Vh/Ui/Game/Party/PtSearch.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/GmAgentLabel.h"

#include <algorithm>

namespace {

// Builds two selectable lists, one of heroes from the pool and one of flagged agents, and marks
// the rows whose member is already in the party. Both list procs offer a message to PsrCommon
// first, then handle creation and game messages themselves. Rows are keyed by hero number or agent
// id, so a game message finds its row by the id it carries. Party state travels down to a row as
// PSR_MSG_IN_PARTY, and the row keeps it with its selected state in PsrMember. Presses travel up
// as notifications from row to list to the page's parent. The list has to exist before anything
// can be marked, so creation fills it, marks it, and then registers for changes.
constexpr uint32_t PSR_VIEW_STYLES = 0x20000;
constexpr uint32_t PSR_PAGE_STYLES = 0x1c000;
constexpr uint32_t PSR_TEXT_STYLES = 0x80000;
constexpr uint32_t PSR_TEXT_MEMBER = 1222;
constexpr uint32_t PSR_TEXT_MARKER = 57760;
constexpr uint32_t PSR_MSG_DESELECT = FRAME_MSG_EX;
constexpr uint32_t PSR_MSG_SELECT = FRAME_MSG_EX + 1;
constexpr uint32_t PSR_MSG_IN_PARTY = FRAME_MSG_EX + 3;
constexpr uint32_t PSR_CHILD_HIGHLIGHT = 2;
constexpr uint32_t PSR_HERO_PROFESSIONS = 10;
constexpr float PSR_ROW_HEIGHT = 24;

// Name and marker colours by [selected][in party].
constexpr uint32_t PSR_NAME_COLORS[2][2] = {{0xFFF0F0F0, 0xFFA0A0A0}, {0xFFFFEAB8, 0xFFB4B4B4}};
// Indexed by selected alone, since the marker is shown only while the member is in the party.
constexpr uint32_t PSR_MARKER_COLORS[2] = {0xFFA0A0A0, 0xFFB4B4B4};

// State of one row. The row's frame parameter holds the pointer, from FRAME_MSG_CREATE until
// FRAME_MSG_DESTROY deletes it.
struct PsrMember {
    FrameId frameId;
    // PT_SEARCH_MEMBER_* bits; a new row starts with none set.
    uint32_t flags;
};

// Derives the whole look of the row from its two flag bits, so it has to run after every flag
// change. A child that does not exist is skipped. A row both selected and in the party takes
// PSR_NAME_COLORS[1][1], 0xFFB4B4B4, and the marker colour at [1].
void PsrRecolour(const PsrMember& m) {
    // Storing the masked bit in a bool reduces it to 0 or 1, which makes it usable as a table
    // index whatever the bit's position.
    const bool selected = m.flags & PT_SEARCH_MEMBER_SELECTED;
    const bool inParty = m.flags & PT_SEARCH_MEMBER_IN_PARTY;
    if (const FrameId name = FrameGetChild(m.frameId, PT_SEARCH_MEMBER_CHILD_NAME))
        CtlTextSetColor(name, PSR_NAME_COLORS[selected][inParty]);
    if (const FrameId marker = FrameGetChild(m.frameId, PT_SEARCH_MEMBER_CHILD_MARKER))
        CtlTextSetColor(marker, PSR_MARKER_COLORS[selected]);
    if (const FrameId highlight = FrameGetChild(m.frameId, PSR_CHILD_HIGHLIGHT))
        FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_PRESSED, selected, 0);
}

// Composes profession label and name as parameters of one coded text. A hero that is not in the
// pool gets text 3 in place of the whole line.
const char16_t* PsrHeroLine(uint32_t hero) {
    const CharHeroData* data = CharCliHeroPoolFind(hero);
    if (!data)
        return TextEncodeId(3);
    // The buffer holds the label while the format call below reads it through Ptr().
    TextBuffer professions;
    TextConcatBuf(&professions,
                  GmAgentLabelProfessions(data->values[0], data->values[1], data->level));
    // A name stored with the hero wins and goes in as a plain string; an empty one falls back to
    // the constant table's name, which is a text id and so goes in as coded text.
    if (data->name[0])
        return TextEncodeFormat(PSR_TEXT_MEMBER, {TextCoded(TEXT_PARAM_CODED1, professions.Ptr()),
                                                  TextStr(TEXT_PARAM_STR1 + 1, data->name)});
    return TextEncodeFormat(
        PSR_TEXT_MEMBER,
        {TextCoded(TEXT_PARAM_CODED1, professions.Ptr()),
         TextCoded(TEXT_PARAM_CODED1 + 1, TextEncodeId(ConstHeroGetClientData(hero)->nameTextId))});
}

// Same line format as for heroes, but read from the live agent. For an agent that is not valid,
// only the second parameter is filled, with text 3, and the profession parameter is left out.
const char16_t* PsrHenchmanLine(uint32_t agent) {
    // A henchman the client has no character of yet shows its name alone.
    if (!AgentIsValid(agent))
        return TextEncodeFormat(PSR_TEXT_MEMBER,
                                {TextCoded(TEXT_PARAM_CODED1 + 1, TextEncodeId(3))});
    TextBuffer professions;
    TextConcatBuf(&professions, GmAgentLabelProfessions(CharCliAgentGetPrimaryProfession(agent),
                                                        CharCliAgentGetSecondaryProfession(agent),
                                                        CharCliAgentGetLevel(agent)));
    const char16_t* name = CharCliAgentGetName(agent);
    TextBuffer nameCopy;
    // A null or empty name is replaced by text 3, so the second parameter has text either way.
    TextConcatBuf(&nameCopy, name && name[0] ? name : TextEncodeId(3));
    return TextEncodeFormat(PSR_TEXT_MEMBER, {TextCoded(TEXT_PARAM_CODED1, professions.Ptr()),
                                              TextCoded(TEXT_PARAM_CODED1 + 1, nameCopy.Ptr())});
}

// Frame proc shared by both kinds of row. The hero argument matters only at creation, where it
// decides which function turns the key into the line; afterwards the two kinds behave alike.
uint32_t PsrMemberProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, bool hero) {
    // Holds no row state yet when FRAME_MSG_CREATE arrives; that case assigns m itself.
    auto* m = reinterpret_cast<PsrMember*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(p1, "msg.createParam");
            // p1 is the address of the word holding the key, not the key itself, hence the
            // dereference. The key is a hero number or an agent id.
            const uint32_t key = uint32_t(*reinterpret_cast<const uintptr_t*>(p1));
            m = new PsrMember{self, 0};
            *hdr->param = reinterpret_cast<uintptr_t>(m);
            FrameCreate(self, PSR_TEXT_STYLES, PT_SEARCH_MEMBER_CHILD_NAME, CtlTextProc,
                        reinterpret_cast<uintptr_t>(hero ? PsrHeroLine(key) : PsrHenchmanLine(key)),
                        nullptr);
            // The marker starts hidden to agree with the cleared in-party flag; PSR_MSG_IN_PARTY
            // shows it later.
            if (const FrameId marker = FrameCreate(
                    self, PSR_TEXT_STYLES, PT_SEARCH_MEMBER_CHILD_MARKER, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(PSR_TEXT_MARKER)), nullptr))
                FrameShow(marker, false);
            FrameCreate(self, 0, PSR_CHILD_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
            // The row reacts to presses itself in FRAME_MSG_MOUSE_DOWN, so the mouse flags of the
            // two texts lying over it are changed here.
            for (uint32_t code : {PT_SEARCH_MEMBER_CHILD_NAME, PT_SEARCH_MEMBER_CHILD_MARKER})
                if (const FrameId child = FrameGetChild(self, code))
                    FrameSetMouseFlags(child, 0, ~0u);
            // With both flags clear this gives the name 0xFFF0F0F0 and the marker 0xFFA0A0A0.
            PsrRecolour(*m);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // The pointer is zeroed after the delete so that a later message finds no stale row,
            // and the break lets FrameDefProc see the message too.
            delete m;
            *hdr->param = 0;
            break;
        case PSR_MSG_DESELECT:
        case PSR_MSG_SELECT:
            if (m) {
                // Clears the selected bit, then sets it again only for PSR_MSG_SELECT. The
                // in-party bit passes through untouched.
                m->flags = (m->flags & ~PT_SEARCH_MEMBER_SELECTED) |
                           (hdr->msgId == PSR_MSG_SELECT ? PT_SEARCH_MEMBER_SELECTED : 0);
                PsrRecolour(*m);
            }
            return 0;
        case PSR_MSG_IN_PARTY:
            if (m) {
                m->flags =
                    (m->flags & ~PT_SEARCH_MEMBER_IN_PARTY) | (p1 ? PT_SEARCH_MEMBER_IN_PARTY : 0);
                // Layout is invalidated only when the marker's visibility really changes. It is
                // needed then because a hidden marker is left out of the layout, which affects the
                // name placed after it.
                if (const FrameId marker = FrameGetChild(self, PT_SEARCH_MEMBER_CHILD_MARKER);
                    marker && FrameIsShown(marker) != (p1 != 0)) {
                    FrameShow(marker, p1 != 0);
                    FrameInvalidateLayout(self);
                }
                PsrRecolour(*m);
            }
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (p1) {
                const auto& mouse = *reinterpret_cast<const FrameMsgMouse*>(p1);
                // Only a press of button 0 inside the row counts. Bit 0 of the mouse flags turns
                // notification 8 into 9, and PsrCommon passes a 9 on to the page's parent as 7.
                if (mouse.button == 0 && mouse.inside)
                    FrameNotifyParent(self, (mouse.flags & 1) ? 9 : 8, 0, 0);
            }
            return 0;
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                float r[4] = {0, 0, layout.clientWidth, layout.clientHeight};
                // r shrinks in steps. In a row 24 high the highlight spans 2 to 22; the second
                // inset then leaves 4 to 20 for the texts, with 4 at either side.
                FrameMarginsInset(2, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, r);
                if (const FrameId highlight = FrameGetChild(self, PSR_CHILD_HIGHLIGHT)) {
                    // Placing the highlight with a copy leaves r whole for the texts, whatever
                    // placement does to its margins.
                    float all[4] = {r[0], r[1], r[2], r[3]};
                    FrameMarginsPlace(highlight, 0x60, all, nullptr);
                }
                FrameMarginsInset(2, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, r);
                FrameMarginsInset(4, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, r);
                // The marker goes before the name because both are placed with the same r. While
                // hidden it is skipped and claims no room.
                if (const FrameId marker = FrameGetChild(self, PT_SEARCH_MEMBER_CHILD_MARKER);
                    marker && FrameIsShown(marker))
                    FrameMarginsPlace(marker, 0x8a, r, nullptr);
                if (const FrameId name = FrameGetChild(self, PT_SEARCH_MEMBER_CHILD_NAME))
                    FrameMarginsPlace(name, 0x62, r, nullptr);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (p1) {
                const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
                // A row takes all the width offered and a fixed height, so the length of its text
                // does not affect the list's layout.
                calc.outSize[0] = calc.availableWidth;
                calc.outSize[1] = PSR_ROW_HEIGHT;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// CtlFrameListAddItem is given a plain frame proc, so the kind of row is bound here by a wrapper
// and not passed as data.
uint32_t PtSearchHeroProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return PsrMemberProc(hdr, p1, p2, true);
}

uint32_t PtSearchHenchmanProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return PsrMemberProc(hdr, p1, p2, false);
}

// The list is the page inside the scrolling view, not a direct child of the roster. Returns 0
// while there is no view, and callers have to allow for that.
FrameId PsrList(FrameId roster) {
    const FrameId view = FrameGetChild(roster, PT_SEARCH_ROSTER_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// Does nothing when the list is 0 or has no row for the key. Callers can therefore pass PsrList's
// result unchecked, and ids that have no row here.
void PsrMark(FrameId list, uint32_t key, bool inParty) {
    if (const FrameId entry = list ? CtlFrameListGetItemFrameId(list, key) : 0)
        FrameSendMsg(entry, PSR_MSG_IN_PARTY, inParty, 0);
}

// Walks the list with code as both result and cursor: each search starts after the key found last.
// Marking neither adds nor removes rows, so the cursor stays good.
void PsrMarkAll(FrameId list, bool inParty) {
    uint32_t code = 0;
    for (bool more = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &code); more;
         more = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, nullptr, &code))
        PsrMark(list, code, inParty);
}

// Full resync: clearing every row first is what takes the mark off heroes that are no longer
// active, since the loop below only sets marks.
void PsrMarkHeroes(FrameId list) {
    PsrMarkAll(list, false);
    unsigned index = 0;
    while (const CharHeroActive* active = CharCliHeroEnumActive(&index))
        PsrMark(list, active->hero, true);
}

// Resync for henchmen, clearing first for the same reason as PsrMarkHeroes. Party 0 is the party
// whose changes the list proc also follows.
void PsrMarkHenchmen(FrameId list) {
    PsrMarkAll(list, false);
    // Indexes run from 0 without gaps as far as this loop is concerned; the first null ends it.
    for (uint32_t n = 0;; ++n) {
        const PartyHenchman* henchman = PartyCliGetHenchman(0, n);
        if (!henchman)
            break;
        PsrMark(list, henchman->agentId, true);
    }
}

// Creates the view with a frame list as its page, then stacks the classes. The list comes into
// being with the view, so it can be looked up and given its selection class only after the view's
// creation.
void PsrCreateView(FrameId self) {
    const CtlViewChild page{PSR_PAGE_STYLES, CtlFrameListProc, 0};
    if (const FrameId view =
            FrameCreate(self, PSR_VIEW_STYLES, PT_SEARCH_ROSTER_CHILD_VIEW, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), nullptr))
        FramePushClass(view, UiCtlBackgroundProc, 0);
    if (const FrameId list = PsrList(self))
        FramePushClass(list, CtlFrameListSelectProc, 0);
}

// The list's shared messages: selection, notifications and layout.
bool PsrCommon(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
    // Returning true means the message is finished and the caller returns result, which stays 0
    // here; false hands it on to the page's own switch.
    const FrameId self = hdr->frameId;
    *result = 0;
    switch (hdr->msgId) {
        // The answer goes through p2, and 0 stands for no selection or no list.
        case PT_SEARCH_LIST_MSG_GET_SELECTION: {
            ASSERT_TEXT(p2, "selection");
            uint32_t code = 0;
            const FrameId list = PsrList(self);
            *reinterpret_cast<uint32_t*>(p2) =
                list && CtlFrameListGetSelection(list, &code) ? code : 0;
            return true;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Notifications from other children are swallowed here and do not reach FrameDefProc.
            if (!notify || notify->childCode != PT_SEARCH_ROSTER_CHILD_VIEW)
                return true;
            // The parent gets notification 8 for both events: with the row's key on selection,
            // with 0 on deselection. A row's own notification arrives wrapped in an ITEM one, and
            // only an inner id of 9 is passed on, as 7.
            if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED)
                FrameNotifyParent(self, 8, notify->notifyData, 0);
            else if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED)
                FrameNotifyParent(self, 8, 0, 0);
            else if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && notify->notifyData &&
                     reinterpret_cast<const FrameMsgNotify*>(notify->notifyData)->notifyId == 9)
                FrameNotifyParent(self, 7, 0, 0);
            return true;
        }
        case FRAME_MSG_LAYOUT:
            if (const FrameId view = FrameGetChild(self, PT_SEARCH_ROSTER_CHILD_VIEW); view && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                float m[4] = {0, 0, layout.clientWidth, layout.clientHeight};
                FrameMarginsPlace(view, 0x60, m, nullptr);
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

// Page of heroes. The pool supplies the rows, and the active heroes supply the marks.
uint32_t PtSearchHeroListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId self = hdr->frameId;
    uint32_t result = 0;
    if (PsrCommon(hdr, p1, p2, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            PsrCreateView(self);
            const FrameId list = PsrList(self);
            if (!list)
                return 0;
            // Grouped by primary profession.
            for (uint32_t profession = 1; profession <= PSR_HERO_PROFESSIONS; ++profession) {
                // The enumeration restarts for each profession, so the pool is walked ten times
                // and heroes of one profession keep their pool order. A hero whose values[0] lies
                // outside 1 to 10 gets no row in this pass.
                unsigned index = 0;
                while (const CharHeroData* hero = CharCliHeroEnumPool(&index))
                    if (hero->values[0] == profession)
                        CtlFrameListAddItem(list, 0, hero->hero, PtSearchHeroProc, hero->hero);
            }
            // Has to follow the filling, because marking an id without a row has no effect.
            PsrMarkHeroes(list);
            for (uint32_t msg :
                 {CHAR_UI_HERO_ACTIVATED, CHAR_UI_HERO_ADDED, CHAR_UI_HERO_DEACTIVATED})
                FrameRegisterMsg(self, FRAME_MSG_GAME + msg);
            FrameRegisterMsg(self, FRAME_MSG_GAME + PARTY_UI_OWN_PARTY);
            return 0;
        }
        case FRAME_MSG_GAME + CHAR_UI_HERO_ACTIVATED:
        case FRAME_MSG_GAME + CHAR_UI_HERO_DEACTIVATED:
            // One handler serves both messages: activation sets the mark of that one hero and
            // deactivation clears it.
            if (p1)
                PsrMark(PsrList(self), reinterpret_cast<const CharHeroActive*>(p1)->hero,
                        hdr->msgId == FRAME_MSG_GAME + CHAR_UI_HERO_ACTIVATED);
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_HERO_ADDED:
            // A hero that joins the pool while the page is open goes to the end.
            if (const FrameId list = PsrList(self); list && p1) {
                const uint32_t hero = reinterpret_cast<const CharHeroData*>(p1)->hero;
                // Checking for an existing row keeps the hero number unique as a key. The new row
                // starts unmarked until a later activation or resync.
                if (!CtlFrameListGetItemFrameId(list, hero))
                    CtlFrameListAddItem(list, 0, hero, PtSearchHeroProc, hero);
            }
            return 0;
        // This message is not read for details; all marks are rebuilt from the active heroes.
        case FRAME_MSG_GAME + PARTY_UI_OWN_PARTY:
            if (const FrameId list = PsrList(self))
                PsrMarkHeroes(list);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Page of henchmen, keyed by agent id. Unlike the hero page it also drops rows, as flagged agents
// can go away while it is open.
uint32_t PtSearchHenchmanListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId self = hdr->frameId;
    uint32_t result = 0;
    if (PsrCommon(hdr, p1, p2, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            PsrCreateView(self);
            const FrameId list = PsrList(self);
            if (!list)
                return 0;
            // The enumeration keeps its place in index and ends by returning agent 0, which is why
            // 0 cannot be a row key.
            uint32_t index = 0;
            for (uint32_t agent = CharCliFlaggedAgentEnum(&index); agent;
                 agent = CharCliFlaggedAgentEnum(&index))
                if (!CtlFrameListGetItemFrameId(list, agent))
                    CtlFrameListAddItem(list, 0, agent, PtSearchHenchmanProc, agent);
            PsrMarkHenchmen(list);
            for (uint32_t msg :
                 {uint32_t(CHAR_UI_FLAGGED_ADDED), uint32_t(CHAR_UI_FLAGGED_REMOVED)})
                FrameRegisterMsg(self, FRAME_MSG_GAME + msg);
            // These four change only the marks, while the two flagged-agent messages above change
            // the rows.
            for (uint32_t msg : {PARTY_UI_OWN_PARTY, PARTY_UI_HENCHMAN_ADDED,
                                 PARTY_UI_HENCHMAN_REMOVED, PARTY_UI_HENCHMEN_CLEARED})
                FrameRegisterMsg(self, FRAME_MSG_GAME + msg);
            return 0;
        }
        case FRAME_MSG_GAME + CHAR_UI_FLAGGED_ADDED:
            if (const FrameId list = PsrList(self); list && p1) {
                const uint32_t agent = reinterpret_cast<const CharUiAgent*>(p1)->agent;
                // Refuses agent 0 and an agent that already has a row, so a repeated message adds
                // nothing.
                if (agent && !CtlFrameListGetItemFrameId(list, agent))
                    CtlFrameListAddItem(list, 0, agent, PtSearchHenchmanProc, agent);
            }
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_FLAGGED_REMOVED:
            if (const FrameId list = PsrList(self); list && p1) {
                const uint32_t agent = reinterpret_cast<const CharUiAgent*>(p1)->agent;
                // A removal for an agent without a row is ignored.
                if (CtlFrameListGetItemFrameId(list, agent))
                    CtlFrameListRemoveItem(list, agent);
            }
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_OWN_PARTY:
            if (const FrameId list = PsrList(self))
                PsrMarkHenchmen(list);
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_HENCHMAN_ADDED:
            // Changes in other parties are ignored; only party 0 affects the marks.
            if (const auto* msg = reinterpret_cast<const PartyUiHenchman*>(p1);
                msg && msg->partyId == 0 && msg->henchman)
                PsrMark(PsrList(self), msg->henchman->agentId, true);
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_HENCHMAN_REMOVED:
            // The message is read as two words, the party id and then the agent id. For {0, 57}
            // the row of agent 57 loses its mark; for {2, 57} nothing happens.
            if (p1 && reinterpret_cast<const uint32_t*>(p1)[0] == 0)
                PsrMark(PsrList(self), reinterpret_cast<const uint32_t*>(p1)[1], false);
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_HENCHMEN_CLEARED:
            // Here the first word is the party id, and for party 0 one sweep clears all marks.
            if (const FrameId list = PsrList(self);
                list && p1 && *reinterpret_cast<const uint32_t*>(p1) == 0)
                PsrMarkAll(list, false);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
