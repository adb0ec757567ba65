// The party search dialog's parties page: categories by party type and
// their listing entries. See Vh/Ui/Game/Party/PtSearch.h.
#include "Vh/Ui/Game/Party/PtSearch.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Chat/ChatFilter.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Lang/Lang.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/Cli/PartySearch.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/GmAgentLabel.h"
#include "Vh/Ui/Game/Party/PtUtil.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint32_t PSL_VIEW_STYLES = 0x20000;
constexpr uint32_t PSL_PAGE_STYLES = 0x4000;
constexpr uint32_t PSL_ENTRIES_STYLES = 0x4200;
constexpr uint32_t PSL_GROUP_STYLES = 0x300;
// One past the last party type, so it can never match a category. PslCategoryOf returns null for
// it, and the loops over the types stop before it.
constexpr uint32_t PSL_NO_CATEGORY = PT_PARTY_TYPES;
constexpr uint32_t PSL_TEXT_CATEGORY = 57884;
constexpr uint32_t PSL_TEXT_CATEGORY_FILTERED = 57885;
// Indexed by party type. The flags do not rise with the type (type 0 uses 39, type 4 uses 38), so
// look them up here instead of computing them. A set flag means the category is collapsed.
constexpr uint32_t PSL_CATEGORY_PREF_FLAGS[PT_PARTY_TYPES] = {39, 40, 41, 42, 38};
constexpr uint32_t PSL_UI_CHAT_FILTER = 0x13f;
// Join-request marks, combined as bits: IN for a request received from the listing's party, OUT
// for one sent to it. Both can be set at once, giving 3.
constexpr uint32_t PSL_MARK_IN = 0x1;
constexpr uint32_t PSL_MARK_OUT = 0x2;
constexpr uint32_t PSL_TERRITORY_TWO = 2;
// A row's fixed height. PslEntryLayout insets it by 2 at top and bottom for the highlight (20
// left) and by 2 more for the texts (16 left), so a change here changes the room for the text.
constexpr float PSL_ROW_HEIGHT = 24;
constexpr uint32_t PSL_NOTIFY_DOUBLE = 9;     // an entry's double press
constexpr uint32_t PSL_NOTIFY_ACTIVATE = 10;  // a category's: an entry was activated

// Colours: [selected][own].
constexpr uint32_t PSL_COLORS[2][2] = {{0xFFF0F0F0, 0xFFA0A0A0}, {0xFFFFEAB8, 0xFFB4B4B4}};
// Member-count texts: [room class][column].
constexpr uint32_t PSL_MEMBER_TEXTS[3][3] = {
    {52271, 57787, 57788}, {52272, 57789, 57790}, {52273, 57791, 57792}};

// Reads the marks from the party client at each call and keeps no copy. The sorting, the filter
// and the entry's icon therefore agree as long as the entry is refreshed and re-sorted after a
// change, which PslMarksChanged does.
uint32_t PslMarks(uint32_t searchId) {
    return (PartyCliSearchHasReceived(searchId) ? PSL_MARK_IN : 0) |
           (PartyCliSearchHasSent(searchId) ? PSL_MARK_OUT : 0);
}

// The request class: both marks first, then outgoing, incoming, none.
uint32_t PslClass(uint32_t searchId) {
    // Lower classes sort nearer the top, because PtSearchPartyGoesAfter compares these numbers
    // directly. Changing a return value reorders the lists.
    switch (PslMarks(searchId)) {
        case PSL_MARK_IN | PSL_MARK_OUT:
            return 0;
        case PSL_MARK_OUT:
            return 1;
        case PSL_MARK_IN:
            return 2;
        default:
            return 3;
    }
}

// --- An entry ---------------------------------------------------------------------

struct PslEntry {
    FrameId frameId;
    uint32_t searchId;
    uint32_t flags;  // bit 0 selected
    // Set from PT_SEARCH_PARTY_STYLE_TIP at creation and fixed afterwards. It selects the child
    // set, the text variants and the stacked layout.
    bool tip;
};

// Picks the setter by child code, because the leader and status lines are created with CtlTextProc
// and the rest with CtlTextMlProc. Keep this test in step with PslEntryCreate. A child the entry
// does not have is skipped, so rows and tooltips can share the callers.
void PslSetText(FrameId frameId, uint32_t code, const char16_t* coded) {
    if (const FrameId child = FrameGetChild(frameId, code)) {
        if (code == PT_SEARCH_PARTY_CHILD_LEADER || code == PT_SEARCH_PARTY_CHILD_STATUS)
            CtlTextSetText(child, coded);
        else
            CtlTextMlSetText(child, coded);
    }
}

// Builds the member-count line from the room class and f5. With f5 zero, column 0 is used for rows
// and tooltips alike. Otherwise a tooltip takes column 1 and a row column 2: an exactly full party
// (class 1) with f5 = 2 shows text 57790 in a row.
void PslMembers(const PslEntry& e, const PartySearchEntry& party) {
    const uint32_t room = PtSearchPartyRoomClass(e.searchId);
    const uint32_t k = party.f5;
    const uint32_t column = k == 0 ? 0 : e.tip ? 1 : 2;
    const char16_t* text = TextEncodeFormat(
        PSL_MEMBER_TEXTS[room][column],
        {TextNum(TEXT_PARAM_NUM1, PtSearchPartyMembers(party)),
         TextNum(TEXT_PARAM_NUM1 + 1, PtUtilGetMaxPartySize()), TextNum(TEXT_PARAM_NUM1 + 2, k)});
    // The tooltip wraps the finished count in a second text, so the count goes in as a coded
    // parameter.
    if (e.tip)
        text = TextEncodeFormat(57778, {TextCoded(TEXT_PARAM_CODED1, text)});
    PslSetText(e.frameId, PT_SEARCH_PARTY_CHILD_MEMBERS, text);
}

// Writes the description line, or hides it when there is nothing to show. It runs on a refresh and
// again when the chat filter setting changes, and filters a fresh copy of the listing's text each
// time, so a lowered level brings words back.
void PslDescription(const PslEntry& e, const PartySearchEntry& party) {
    const FrameId line = FrameGetChild(e.frameId, PT_SEARCH_PARTY_CHILD_DESCRIPTION);
    if (!line)
        return;
    const bool own = e.searchId == PartyCliSearchGetOwnId();
    const bool flag = party.f7 & 1;
    // The server's text, bounded by its field and filtered at the player's level.
    char16_t text[PARTY_SEARCH_NAME_CHARS + 1] = {};
    // Copies the whole fixed-size field and terminates it in the extra element, so the field
    // itself need not contain a terminator.
    std::copy(party.name, party.name + PARTY_SEARCH_NAME_CHARS, text);
    text[PARTY_SEARCH_NAME_CHARS] = 0;
    ChatFilterText(text, PrefGetChatFilterLevel());
    // Decided after filtering. Bit 0 of f7 keeps the line visible even when the text is empty, and
    // the outer text then stands alone.
    const bool shown = text[0] || flag;
    // Layout and measuring skip hidden children, so a change of visibility needs a new layout. An
    // unchanged state avoids that work.
    if (shown != FrameIsShown(line)) {
        FrameShow(line, shown);
        FrameInvalidateLayout(e.frameId);
    }
    if (!shown)
        return;
    // Without the f7 bit the description is wrapped in the plain text 8. With it, the own listing
    // gets 64898 and another party's listing 64056, or 64057 while PartyCliIsFlag7Set holds.
    const uint32_t outer = !flag ? 8 : own ? 64898 : 64056 + (PartyCliIsFlag7Set() ? 1 : 0);
    // Stays empty when there is no description. The count test below then encodes the outer text
    // without a parameter.
    TextBuffer d;
    if (text[0])
        TextEncodeFormatBuf(&d, e.tip ? 57775 : 57736, {TextStr(TEXT_PARAM_STR1, text)});
    PslSetText(e.frameId, PT_SEARCH_PARTY_CHILD_DESCRIPTION,
               d.Count() ? TextEncodeFormat(outer, {TextCoded(TEXT_PARAM_CODED1, d.Ptr())})
                         : TextEncodeId(outer));
}

// Rewrites the children of a row or tooltip from the client's current listing. withTip is false
// when just the selection changed: the listing's data is the same then, so the tooltip need not be
// set again.
void PslRefresh(PslEntry& e, bool withTip) {
    const PartySearchEntry* party = PartyCliSearchGetParty(e.searchId);
    if (!party)
        return;  // gone from the client; its removal message follows
    const bool own = e.searchId == PartyCliSearchGetOwnId();
    if (!e.tip) {
        // Indexed by the selected bit, then by ownership. An unselected own listing gets
        // 0xFFA0A0A0, a selected listing of another party 0xFFFFEAB8.
        const uint32_t color = PSL_COLORS[e.flags & 1][own ? 1 : 0];
        for (uint32_t code : {PT_SEARCH_PARTY_CHILD_LEADER, PT_SEARCH_PARTY_CHILD_MEMBERS,
                              PT_SEARCH_PARTY_CHILD_DISTRICT, PT_SEARCH_PARTY_CHILD_DESCRIPTION})
            if (const FrameId child = FrameGetChild(e.frameId, code)) {
                if (code == PT_SEARCH_PARTY_CHILD_LEADER)
                    CtlTextSetColor(child, color);
                else
                    CtlTextMlSetColor(child, color);
            }
        if (const FrameId highlight = FrameGetChild(e.frameId, PT_SEARCH_PARTY_CHILD_HIGHLIGHT))
            FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_PRESSED, e.flags & 1, 0);
    }
    PslMembers(e, *party);
    PslDescription(e, *party);
    // The district number and the language must both match, since the same number can occur under
    // another language. The own listing is left out on purpose and gets the general district text
    // even though it is here.
    const bool sameDistrict = !own && int32_t(party->f2) == MissionCliGetDistrictInstance() &&
                              PtSearchPartyLanguage(*party) == MissionCliGetDistrictLanguage();
    const bool territoryTwo = GcApiGetTerritory() == PSL_TERRITORY_TWO;
    const uint32_t districtText =
        sameDistrict ? (territoryTwo ? 57762 : 52270) : (territoryTwo ? 57761 : 52269);
    const char16_t* district = TextEncodeFormat(
        districtText,
        {TextCoded(TEXT_PARAM_CODED1,
                   TextEncodeId(e.tip ? LangGetNameTextId(PtSearchPartyLanguage(*party))
                                      : LangGetAltNameTextId(PtSearchPartyLanguage(*party)))),
         TextNum(TEXT_PARAM_NUM1, party->f2)});
    if (e.tip)
        district = TextEncodeFormat(57776, {TextCoded(TEXT_PARAM_CODED1, district)});
    PslSetText(e.frameId, PT_SEARCH_PARTY_CHILD_DISTRICT, district);
    const uint32_t marks = PslMarks(e.searchId);
    // Rows have this icon and tooltips do not, because PslEntryCreate makes it for rows alone. The
    // null check covers the tooltip.
    if (const FrameId icon = FrameGetChild(e.frameId, PT_SEARCH_PARTY_CHILD_MARK))
        FrameShow(icon, marks != 0);
    // One element longer than the field and zeroed first, so the copy stays terminated even when
    // the field is full.
    char16_t leader[PARTY_SEARCH_TEXT_CHARS + 1] = {};
    std::copy(party->text, party->text + PARTY_SEARCH_TEXT_CHARS, leader);
    TextBuffer professions;
    TextConcatBuf(&professions, GmAgentLabelProfessions(party->f10, party->f11, party->f12));
    PslSetText(e.frameId, PT_SEARCH_PARTY_CHILD_LEADER,
               TextEncodeFormat(1222, {TextCoded(TEXT_PARAM_CODED1, professions.Ptr()),
                                       TextStr(TEXT_PARAM_STR1 + 1, leader)}));
    // The tooltip spells the marks out in a status line: 57772 for both, 57770 for incoming, 57771
    // for outgoing. The line is hidden when there are none, so it takes no space in the stacked
    // layout.
    if (e.tip) {
        if (const FrameId status = FrameGetChild(e.frameId, PT_SEARCH_PARTY_CHILD_STATUS)) {
            FrameShow(status, marks != 0);
            if (marks)
                CtlTextSetText(status,
                               TextEncodeFormat(marks == (PSL_MARK_IN | PSL_MARK_OUT) ? 57772
                                                : marks == PSL_MARK_IN                ? 57770
                                                                                      : 57771,
                                                {TextStr(TEXT_PARAM_STR1, leader)}));
        }
    } else if (withTip) {
        const uint32_t searchId = e.searchId;
        // The tooltip is another PtSearchPartyProc frame with the tip style, created from the same
        // search id. This branch is for rows, so a tooltip does not set a tooltip of its own.
        FrameSetTip(e.frameId, PT_SEARCH_PARTY_STYLE_TIP, PtSearchPartyProc, &searchId,
                    sizeof(searchId));
    }
}

// Creates the children first and fills them through PslRefresh afterwards, because the setters
// skip children that do not exist yet. Rows get the mark and the highlight, tooltips the status
// line.
void PslEntryCreate(PslEntry& e) {
    const FrameId self = e.frameId;
    if (!e.tip) {
        if (const FrameId mark =
                FrameCreate(self, 0, PT_SEARCH_PARTY_CHILD_MARK, CtlTextProc, 0, nullptr))
            FrameShow(mark, false);
        FrameCreate(self, 0, PT_SEARCH_PARTY_CHILD_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
    }
    FrameCreate(self, 0x80300, PT_SEARCH_PARTY_CHILD_LEADER, CtlTextProc, 0, nullptr);
    if (e.tip)
        FrameCreate(self, 0x300, PT_SEARCH_PARTY_CHILD_STATUS, CtlTextProc, 0, nullptr);
    FrameCreate(self, 0x2300, PT_SEARCH_PARTY_CHILD_MEMBERS, CtlTextMlProc, 0, nullptr);
    FrameCreate(self, 0x2300, PT_SEARCH_PARTY_CHILD_DISTRICT, CtlTextMlProc, 0, nullptr);
    FrameCreate(self, e.tip ? 0x300 : 0x2300, PT_SEARCH_PARTY_CHILD_DESCRIPTION, CtlTextMlProc, 0,
                nullptr);
    // The row handles presses itself in FRAME_MSG_MOUSE_DOWN, so the text children give up their
    // mouse flags. The loop relies on the child codes from leader to description being
    // consecutive. Rows lack the status child, which the null check skips.
    for (uint32_t code = PT_SEARCH_PARTY_CHILD_LEADER; code <= PT_SEARCH_PARTY_CHILD_DESCRIPTION;
         ++code)
        if (const FrameId child = FrameGetChild(self, code))
            FrameSetMouseFlags(child, 0, ~0u);
    PslRefresh(e, true);
    if (e.tip)
        FramePushClass(self, UiCtlTipProc, 0);
    // Asks for the chat filter message so that PslDescription runs again under the new level.
    FrameRegisterMsg(self, FRAME_MSG_GAME + PSL_UI_CHAT_FILTER);
}

// A tooltip stacks its visible lines in child-code order, while a row sets its children side by
// side in fixed columns. The column widths must match PSL_COLUMNS, or the texts no longer stand
// under their headings.
void PslEntryLayout(const PslEntry& e, float width, float height) {
    const FrameId self = e.frameId;
    float m[4] = {0, 0, width, height};
    if (e.tip) {
        for (uint32_t code = PT_SEARCH_PARTY_CHILD_LEADER;
             code <= PT_SEARCH_PARTY_CHILD_DESCRIPTION; ++code)
            if (const FrameId child = FrameGetChild(self, code); child && FrameIsShown(child))
                FrameMarginsPlace(child, 0x130, m, nullptr);
        return;
    }
    FrameMarginsInset(2, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, m);
    if (const FrameId highlight = FrameGetChild(self, PT_SEARCH_PARTY_CHILD_HIGHLIGHT)) {
        // The highlight is placed with a copy, so m stays whole for the columns that lie on top of
        // the same area.
        float all[4] = {m[0], m[1], m[2], m[3]};
        FrameMarginsPlace(highlight, 0x60, all, nullptr);
    }
    FrameMarginsInset(2, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, m);
    FrameMarginsInset(4, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, m);
    // Cuts one cell off the left of m, clipped at the right edge, then moves on by the width and a
    // gap of 2. The move also happens for a hidden child, so a row without a mark keeps its leader
    // name in line with the others.
    const auto column = [&](uint32_t code, float w) {
        float cell[4] = {m[0], m[1], std::min(m[0] + w, m[2]), m[3]};
        if (const FrameId child = FrameGetChild(self, code); child && FrameIsShown(child))
            FrameMarginsPlace(child, 0x62, cell, nullptr);
        FrameMarginsInset(w + 2, FRAME_MARGINS_LEFT, m);
    };
    // In a row 400 wide the content runs from 4 to 396: mark 4 to 36, leader 38 to 238, members
    // 240 to 290, district 292 to 352, and the description takes 354 to 396.
    column(PT_SEARCH_PARTY_CHILD_MARK, 32);
    column(PT_SEARCH_PARTY_CHILD_LEADER, 200);
    column(PT_SEARCH_PARTY_CHILD_MEMBERS, 50);
    column(PT_SEARCH_PARTY_CHILD_DISTRICT, 60);
    if (const FrameId child = FrameGetChild(self, PT_SEARCH_PARTY_CHILD_DESCRIPTION);
        child && FrameIsShown(child))
        FrameMarginsPlace(child, 0x62, m, nullptr);
}

// --- A category -------------------------------------------------------------------

struct PslCategory {
    FrameId frameId;
    uint32_t type;
    // Counts the listings held, hidden ones included.
    uint32_t countTotal;
    // Counts the entries the language filter lets through, so it must stay equal to the number of
    // shown items and at most countTotal. Zero makes PslShowCategory hide the whole category.
    uint32_t countUnfiltered;
};

FrameId PslEntries(FrameId category) {
    return FrameGetChild(category, PT_SEARCH_CATEGORY_CHILD_LIST);
}

// Must run after a change to either count. With 3 of 5 listings let through the header names both
// numbers, and with 5 of 5 it uses the shorter text with a single number.
void PslCategoryText(const PslCategory& c) {
    const FrameId header = FrameGetChild(c.frameId, PT_SEARCH_CATEGORY_CHILD_HEADER);
    if (!header)
        return;
    const TextParam name =
        TextCoded(TEXT_PARAM_CODED1, TextEncodeId(PtUtilGetPartyTypeTextId(c.type)));
    const char16_t* text =
        c.countUnfiltered < c.countTotal
            ? TextEncodeFormat(PSL_TEXT_CATEGORY_FILTERED,
                               {name, TextNum(TEXT_PARAM_NUM1, c.countUnfiltered),
                                TextNum(TEXT_PARAM_NUM1 + 1, c.countTotal)})
            : TextEncodeFormat(PSL_TEXT_CATEGORY, {name, TextNum(TEXT_PARAM_NUM1, c.countTotal)});
    FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME, reinterpret_cast<uintptr_t>(text), 0);
}

// Depends on the entry frames keeping their search id as user data, which PtSearchPartyProc sets
// on creation. A result of 1 means that a belongs after b.
uint32_t PslSortProc(FrameId a, FrameId b) {
    return PtSearchPartyGoesAfter(uint32_t(FrameGetUserData(a)), uint32_t(FrameGetUserData(b))) ? 1
                                                                                                : 0;
}

// Adds a listing unless this category already holds it, which keeps repeated messages from
// counting it twice. A filtered listing is added as well but hidden, so a later refilter can show
// it without building it again. The caller updates the category's own visibility.
void PslCategoryAdd(PslCategory& c, const PartySearchEntry& party) {
    const FrameId list = PslEntries(c.frameId);
    if (!list || CtlFrameListGetItemFrameId(list, party.searchId))
        return;
    const uint32_t searchId = party.searchId;
    // Passes the address of the local id. The entry copies the id while it is being created, so
    // the address is not needed after this call.
    const FrameId entry = CtlFrameListAddItem(list, 0, searchId, PtSearchPartyProc,
                                              reinterpret_cast<uintptr_t>(&searchId));
    ++c.countTotal;
    if (PtSearchPartyIsFiltered(searchId)) {
        if (entry)
            CtlFrameListShowItem(list, searchId, false);
    } else {
        ++c.countUnfiltered;
    }
    PslCategoryText(c);
}

// Returns false when the listing is not in this category, which PslRemove uses to try the next
// one.
bool PslCategoryRemove(PslCategory& c, uint32_t searchId) {
    const FrameId list = PslEntries(c.frameId);
    if (!list || !CtlFrameListGetItemFrameId(list, searchId))
        return false;
    // Read before the removal, because the item can no longer be asked afterwards and
    // countUnfiltered has to know whether it was included.
    const bool shown = CtlFrameListIsItemShown(list, searchId);
    CtlFrameListRemoveItem(list, searchId);
    ASSERT_TEXT(c.countTotal, "m_countTotal");
    --c.countTotal;
    if (shown) {
        ASSERT_TEXT(c.countUnfiltered, "m_countUnfiltered");
        --c.countUnfiltered;
    }
    PslCategoryText(c);
    return true;
}

// Applies the filter again to the whole category and counts the unfiltered listings from zero, so
// the result does not depend on the previous count. The caller then shows or hides the category.
void PslCategoryRefilter(PslCategory& c) {
    const FrameId list = PslEntries(c.frameId);
    if (!list)
        return;
    c.countUnfiltered = 0;
    uint32_t code = 0;
    for (bool more = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &code); more;
         more = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, nullptr, &code)) {
        const bool filtered = PtSearchPartyIsFiltered(code);
        // Equality means the item is in the wrong state: filtered but shown, or unfiltered but
        // hidden. Only those items are switched.
        if (filtered == CtlFrameListIsItemShown(list, code))
            CtlFrameListShowItem(list, code, !filtered);
        if (!filtered)
            ++c.countUnfiltered;
    }
    // Sorting waits until the walk is over. The walk finds the next item by its place after the
    // current one, so reordering on the way could skip or repeat entries.
    CtlFrameListSort(list);
    PslCategoryText(c);
}

// Sends a message to each entry frame of the category, including the hidden ones, so an entry is
// up to date when the filter lets it appear later.
void PslCategoryForEachEntry(FrameId category, uint32_t msg, uintptr_t p1) {
    const FrameId list = PslEntries(category);
    if (!list)
        return;
    uint32_t code = 0;
    for (bool more = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &code); more;
         more = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, nullptr, &code))
        if (const FrameId entry = CtlFrameListGetItemFrameId(list, code))
            FrameSendMsg(entry, msg, p1, 0);
}

// Messages an entry answers. The first two change the selected bit and redraw without touching the
// tooltip, MEMBERS rewrites just the count line, and REFRESH rebuilds the texts and the tooltip.
constexpr uint32_t PSL_ENTRY_MSG_DESELECT = FRAME_MSG_EX;
constexpr uint32_t PSL_ENTRY_MSG_SELECT = FRAME_MSG_EX + 1;
constexpr uint32_t PSL_ENTRY_MSG_MEMBERS = FRAME_MSG_EX + 2;
constexpr uint32_t PSL_ENTRY_MSG_REFRESH = FRAME_MSG_EX + 4;

// Handles one category: a header that opens and closes it, above the list of its entries.
// Selection changes and double presses in the list are passed up to PtSearchPartyListProc, which
// keeps the single selection across the categories.
uint32_t PtSearchPartyCategoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* c = reinterpret_cast<PslCategory*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The creation parameter holds the type itself, whereas an entry's holds a pointer to
            // its search id. The two procs therefore unpack it differently.
            const uint32_t type = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
            c = new PslCategory{self, type, 0, 0};
            *hdr->param = reinterpret_cast<uintptr_t>(c);
            // PslCategoryOf finds the category's object through this user data.
            FrameSetUserData(self, reinterpret_cast<uintptr_t>(c));
            const char16_t* name = TextEncodeId(PtUtilGetPartyTypeTextId(type));
            const uintptr_t nameWord = reinterpret_cast<uintptr_t>(name);
            FrameCreate(self, PSL_GROUP_STYLES, PT_SEARCH_CATEGORY_CHILD_HEADER,
                        UiCtlGroupHeaderProc, reinterpret_cast<uintptr_t>(&nameWord), nullptr);
            if (const FrameId list =
                    FrameCreate(self, PSL_ENTRIES_STYLES, PT_SEARCH_CATEGORY_CHILD_LIST,
                                CtlFrameListProc, 0, nullptr)) {
                FramePushClass(list, CtlFrameListSelectProc, 0);
                CtlFrameListSetSortProc(list, PslSortProc);
                // The preference stores the collapsed state, so it is inverted here and an unset
                // flag means open. Header and list get the same value, which keeps the arrow and
                // the contents in agreement.
                const bool open = !PrefGetFlag(PtSearchPartyCategoryPrefFlag(type));
                if (const FrameId header = FrameGetChild(self, PT_SEARCH_CATEGORY_CHILD_HEADER))
                    FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, open, 0);
                FrameShow(list, open);
            }
            PslCategoryText(*c);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // Cleared before the object is deleted, so a lookup through PslCategoryOf gets null
            // and not a dangling pointer.
            FrameSetUserData(self, 0);
            delete c;
            *hdr->param = 0;
            break;
        case PT_SEARCH_CATEGORY_MSG_GET_COUNTS:
            if (c && p2) {
                reinterpret_cast<uint32_t*>(p2)[0] = c->countUnfiltered;
                reinterpret_cast<uint32_t*>(p2)[1] = c->countTotal;
            }
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (c && notify && notify->childCode == PT_SEARCH_CATEGORY_CHILD_HEADER &&
                notify->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
                // Stores the inverse of the new state: closing sends 0 and sets the flag to 1. The
                // next dialog then opens the category collapsed.
                PrefSetFlag(PtSearchPartyCategoryPrefFlag(c->type), notify->notifyData ? 0 : 1);
                if (const FrameId list = PslEntries(self))
                    FrameShow(list, notify->notifyData != 0);
                // The category's height includes the list only while it is shown, so opening or
                // closing needs a new layout.
                FrameInvalidateLayout(self);
                return 0;
            }
            // The entry list's selection changes and double presses go up.
            if (!notify || notify->childCode != PT_SEARCH_CATEGORY_CHILD_LIST)
                return 0;
            // Passed on with the list's own code and data. One level up, the child code of the
            // notification tells which category it came from.
            if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED ||
                notify->notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED)
                FrameNotifyParent(self, notify->notifyId, notify->notifyData, 0);
            else if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && notify->notifyData &&
                     reinterpret_cast<const FrameMsgNotify*>(notify->notifyData)->notifyId ==
                         PSL_NOTIFY_DOUBLE)
                FrameNotifyParent(
                    self, PSL_NOTIFY_ACTIVATE,
                    reinterpret_cast<const FrameMsgNotify*>(notify->notifyData)->childCode, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                // Header and list share these margins. The header is placed first and the list
                // gets what remains, so the order matters.
                float m[4] = {0, 0, layout.clientWidth, layout.clientHeight};
                if (const FrameId header = FrameGetChild(self, PT_SEARCH_CATEGORY_CHILD_HEADER))
                    FrameMarginsPlace(header, 0x130, m, nullptr);
                if (const FrameId list = PslEntries(self); list && FrameIsShown(list))
                    FrameMarginsPlace(list, 0x60, m, nullptr);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (p1) {
                const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
                float m[4] = {0, 0, calc.availableWidth, calc.availableHeight};
                float used[2] = {0, 0};
                if (const FrameId header = FrameGetChild(self, PT_SEARCH_CATEGORY_CHILD_HEADER))
                    FrameMarginsMeasure(header, 0x130, m, used, nullptr);
                // A collapsed list adds nothing, leaving the category as tall as its header.
                if (const FrameId list = PslEntries(self); list && FrameIsShown(list))
                    FrameMarginsMeasure(list, 0x130, m, used, nullptr);
                calc.outSize[0] = used[0];
                calc.outSize[1] = used[1];
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// --- The column header row ----------------------------------------------------------

struct PslColumn {
    uint32_t code;
    uint32_t text;
    uint32_t styles;
    float width;  // 0: the rest
};
// Child codes start at 1 because the divider is child 0. The widths 200, 50 and 60 repeat those in
// PslEntryLayout and must change together with them.
constexpr PslColumn PSL_COLUMNS[] = {{1, 47766, 0x82000, 200},
                                     {2, 47767, 0x84000, 50},
                                     {3, 47768, 0x84000, 60},
                                     {4, 47769, 0x82000, 0}};
// Skips the mark column, which has no heading: 4 for the row's side inset, 32 for the mark and 2
// for the gap.
constexpr float PSL_HEADER_INDENT = 38;
constexpr float PSL_COLUMN_GAP = 2;

uint32_t PtSearchPartyHeaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetTextStyle(self, 3);
            FrameCreate(self, 0, 0, UiCtlDividerProc, 0, nullptr);
            for (const PslColumn& column : PSL_COLUMNS)
                FrameCreate(self, column.styles, column.code, CtlTextProc,
                            reinterpret_cast<uintptr_t>(TextEncodeId(column.text)), nullptr);
            return 0;
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                float m[4] = {0, 0, std::max(layout.clientWidth, 0.0f),
                              std::max(layout.clientHeight, 0.0f)};
                if (const FrameId divider = FrameGetChild(self, 0))
                    FrameMarginsPlace(divider, 0x121, m, nullptr);
                FrameMarginsInset(PSL_HEADER_INDENT, FRAME_MARGINS_LEFT, m);
                for (const PslColumn& column : PSL_COLUMNS) {
                    // A width of 0 lets the cell run to the right edge, so it suits the last
                    // column only. The others are clipped there when the dialog is narrow.
                    float cell[4] = {m[0], m[1],
                                     column.width ? std::min(m[0] + column.width, m[2]) : m[2],
                                     m[3]};
                    if (const FrameId text = FrameGetChild(self, column.code))
                        FrameMarginsPlace(text, 0x62, cell, nullptr);
                    FrameMarginsInset(column.width + PSL_COLUMN_GAP, FRAME_MARGINS_LEFT, m);
                }
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (p1) {
                const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc.outSize[0] = calc.availableWidth;
                calc.outSize[1] = FrameTextGetFont(self, FRAME_TEXT_STYLE_DEFAULT).height + 6;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// --- The list ---------------------------------------------------------------------

struct PslList {
    FrameId frameId;
    // Zero means that nothing is selected.
    uint32_t selectedSearchId;
    uint32_t selectedCategory;
};

// The view's page is itself a frame list, with one category per item and the party type as item
// code. Returns 0 while the view does not exist.
FrameId PslCategories(FrameId listFrame) {
    const FrameId view = FrameGetChild(listFrame, PT_SEARCH_LIST_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// Returns null for a type outside the table, so a listing with an unknown type is dropped by the
// callers instead of reaching a wrong frame.
PslCategory* PslCategoryOf(FrameId listFrame, uint32_t type) {
    const FrameId categories = PslCategories(listFrame);
    const FrameId frame =
        categories && type < PT_PARTY_TYPES ? CtlFrameListGetItemFrameId(categories, type) : 0;
    if (!frame)
        return nullptr;
    // A category keeps its object in its user data.
    return FrameHasClass(frame, PtSearchPartyCategoryProc)
               ? reinterpret_cast<PslCategory*>(FrameGetUserData(frame))
               : nullptr;
}

// Call it after anything that can change countUnfiltered. The functions working on a PslCategory
// do not reach the outer list and leave this step to their callers.
void PslShowCategory(FrameId listFrame, uint32_t type) {
    const FrameId categories = PslCategories(listFrame);
    if (const PslCategory* c = PslCategoryOf(listFrame, type))
        CtlFrameListShowItem(categories, type, c->countUnfiltered != 0);
}

void PslAdd(FrameId listFrame, const PartySearchEntry& party) {
    PslCategory* c = PslCategoryOf(listFrame, PtSearchPartyType(party));
    if (!c)
        return;  // a party type the dialog has no category for
    PslCategoryAdd(*c, party);
    PslShowCategory(listFrame, c->type);
}

// Searches the categories instead of asking the listing for its type. The listing may already be
// gone from the client, or its type may have changed since it was added.
uint32_t PslRemove(FrameId listFrame, uint32_t searchId) {
    for (uint32_t type = 0; type < PT_PARTY_TYPES; ++type)
        if (PslCategory* c = PslCategoryOf(listFrame, type); c && PslCategoryRemove(*c, searchId)) {
            PslShowCategory(listFrame, type);
            return type;
        }
    return PSL_NO_CATEGORY;
}

void PslRefilter(FrameId listFrame) {
    for (uint32_t type = 0; type < PT_PARTY_TYPES; ++type)
        if (PslCategory* c = PslCategoryOf(listFrame, type)) {
            PslCategoryRefilter(*c);
            PslShowCategory(listFrame, type);
        }
}

// A listing's marks changed: the entry re-sorts and its filter state follows.
void PslMarksChanged(FrameId listFrame, uint32_t searchId) {
    const PartySearchEntry* party = PartyCliSearchGetParty(searchId);
    if (!party)
        return;
    PslCategory* c = PslCategoryOf(listFrame, PtSearchPartyType(*party));
    const FrameId list = c ? PslEntries(c->frameId) : 0;
    const FrameId entry = list ? CtlFrameListGetItemFrameId(list, searchId) : 0;
    if (!entry)
        return;
    FrameSendMsg(entry, PSL_ENTRY_MSG_REFRESH, 0, 0);
    const bool filtered = PtSearchPartyIsFiltered(searchId);
    // As in PslCategoryRefilter, equality means the shown state is out of date. The count changes
    // only together with that state.
    if (filtered == CtlFrameListIsItemShown(list, searchId)) {
        CtlFrameListShowItem(list, searchId, !filtered);
        // Adding uint32_t(-1) subtracts one by unsigned wraparound, so 3 becomes 2. It cannot pass
        // below zero while the count matches the shown items, as this item was shown until now.
        c->countUnfiltered += filtered ? uint32_t(-1) : 1;
    }
    CtlFrameListSortItem(list, searchId);
    PslCategoryText(*c);
    PslShowCategory(listFrame, c->type);
}

// Keeps one selection across several category lists. Each list knows just its own, so choosing in
// another category has to clear the previous list here. A search id of 0 stands for no selection.
void PslSelect(PslList& l, uint32_t category, uint32_t searchId, bool notify) {
    if (l.selectedCategory != PSL_NO_CATEGORY && l.selectedCategory != category)
        if (const PslCategory* old = PslCategoryOf(l.frameId, l.selectedCategory))
            if (const FrameId list = PslEntries(old->frameId))
                CtlFrameListClearSelection(list);
    // Written after the old list was cleared. Should clearing raise a deselection, its handler may
    // reset these fields, and the new selection still wins.
    l.selectedCategory = searchId ? category : PSL_NO_CATEGORY;
    l.selectedSearchId = searchId;
    // Comes last, so a parent that answers by asking for the selection already gets the new one.
    if (notify)
        FrameNotifyParent(l.frameId, 8, searchId, 0);
}

// Builds the page in an order that matters: the categories first, since PslAdd drops a listing
// without one, then the listings, the sorting, the first selection and the message registration.
void PslListCreate(PslList& l) {
    const FrameId self = l.frameId;
    FrameCreate(self, 0, PT_SEARCH_LIST_CHILD_HEADER, PtSearchPartyHeaderProc, 0, nullptr);
    const CtlViewChild page{PSL_PAGE_STYLES, CtlFrameListProc, 0};
    if (const FrameId view =
            FrameCreate(self, PSL_VIEW_STYLES, PT_SEARCH_LIST_CHILD_VIEW, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), nullptr))
        FramePushClass(view, UiCtlBackgroundProc, 0);
    const FrameId categories = PslCategories(self);
    if (!categories)
        return;
    // PtUtilGetPartyTypeByOrder gives the display order. The loop ends at the first value outside
    // the type range, so that function has to return one after its last type.
    for (uint32_t n = 0;; ++n) {
        const uint32_t type = PtUtilGetPartyTypeByOrder(n);
        if (type >= PT_PARTY_TYPES)
            break;
        CtlFrameListAddItem(categories, 0, type, PtSearchPartyCategoryProc, type);
        // Starts hidden. PslAdd shows the category once it holds a listing that passes the filter.
        CtlFrameListShowItem(categories, type, false);
    }
    uint32_t cursor = 0;
    // PartyCliSearchEnum keeps its position in the cursor, which must start at 0 and stay
    // untouched between calls.
    while (const PartySearchEntry* party = PartyCliSearchEnum(&cursor))
        PslAdd(self, *party);
    for (uint32_t type = 0; type < PT_PARTY_TYPES; ++type)
        if (const PslCategory* c = PslCategoryOf(self, type))
            if (const FrameId list = PslEntries(c->frameId))
                CtlFrameListSort(list);
    // Selects the first shown entry of the lowest-numbered category that is visible. When the
    // filter hides everything, nothing is selected and the fields keep their empty values.
    for (uint32_t type = 0; type < PT_PARTY_TYPES; ++type) {
        const PslCategory* c = PslCategoryOf(self, type);
        const FrameId list = c ? PslEntries(c->frameId) : 0;
        uint32_t first = 0;
        if (list && CtlFrameListIsItemShown(categories, type) &&
            CtlFrameListFindShownItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &first) && first) {
            CtlFrameListSelectItem(list, first);
            // The list's selection and the page's fields are set side by side, without notifying
            // from here. The result can be read with PT_SEARCH_LIST_MSG_GET_SELECTION.
            PslSelect(l, type, first, false);
            break;
        }
    }
    // Each message registered here has a case in PtSearchPartyListProc. A new one needs both
    // places.
    for (uint32_t msg : {PARTY_UI_SEARCH_ADDED, PARTY_UI_SEARCH_OWN, PARTY_UI_SEARCH_ASKED,
                         PARTY_UI_SEARCH_REQUEST_ENDED, PARTY_UI_SEARCH_SENT,
                         PARTY_UI_SEARCH_REMOVED, PARTY_UI_SEARCH_CHANGED})
        FrameRegisterMsg(self, FRAME_MSG_GAME + msg);
}

}  // namespace

// These four accessors tie the numbered fields to their use, so the sorting, filter and text code
// need not repeat the numbers.
uint32_t PtSearchPartyType(const PartySearchEntry& entry) {
    return entry.f6;
}
uint32_t PtSearchPartyMembers(const PartySearchEntry& entry) {
    return entry.f4;
}
uint32_t PtSearchPartyLanguage(const PartySearchEntry& entry) {
    return entry.f3;
}
uint32_t PtSearchPartyOrderKey(const PartySearchEntry& entry) {
    return entry.f13;
}

uint32_t PtSearchPartyCategoryPrefFlag(uint32_t type) {
    ASSERT_TEXT(type < PT_PARTY_TYPES, "prefFlag != PREF_FLAGS");
    return PSL_CATEGORY_PREF_FLAGS[type];
}

bool PtSearchPartyIsFiltered(uint32_t searchId) {
    // Nothing is filtered where the territory has no languages, when the listing has a request in
    // either direction, or when the player asked for all languages.
    if (!PtUtilTerritoryHasLanguages() || PslMarks(searchId) ||
        PrefGetFlag(PT_SEARCH_PREF_ALL_LANGUAGES))
        return false;
    const PartySearchEntry* party = PartyCliSearchGetParty(searchId);
    // A listing the client no longer knows counts as unfiltered. It stays visible until its
    // removal message arrives.
    return party && PtSearchPartyLanguage(*party) != MissionCliGetDistrictLanguage();
}

// The request class decides first and the order key breaks ties: within one class, key 7 goes
// after key 5. Equal keys give false both ways, as a sort needs. With a listing missing, neither
// goes after the other within the class.
bool PtSearchPartyGoesAfter(uint32_t searchA, uint32_t searchB) {
    const uint32_t classA = PslClass(searchA), classB = PslClass(searchB);
    if (classA != classB)
        return classA > classB;
    const PartySearchEntry* a = PartyCliSearchGetParty(searchA);
    const PartySearchEntry* b = PartyCliSearchGetParty(searchB);
    if (!a || !b)
        return false;
    return PtSearchPartyOrderKey(*a) > PtSearchPartyOrderKey(*b);
}

// Adds the own party to the listing's members. With a limit of 8 and an own party of 3, a listing
// of 4 gives 0, one of 5 gives 1 and one of 6 gives 2.
uint32_t PtSearchPartyRoomClass(uint32_t searchId) {
    const PartySearchEntry* party = PartyCliSearchGetParty(searchId);
    // The own listing would count the own party twice, so it is treated as fitting. An unknown
    // listing gets the same answer.
    if (!party || searchId == PartyCliSearchGetOwnId())
        return 0;
    const uint32_t total = PtUtilGetPartySize(0) + PtSearchPartyMembers(*party);
    const uint32_t max = PtUtilGetMaxPartySize();
    return total < max ? 0 : total == max ? 1 : 2;
}

// Serves as both the row and its tooltip, told apart by the style given at creation. The row
// handles presses, the highlight and the tooltip's placement, and both draw their texts through
// PslRefresh.
uint32_t PtSearchPartyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* e = reinterpret_cast<PslEntry*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The creation parameter holds a pointer to the search id, so it takes two reads. The
            // id is copied into the entry and the pointer is not kept.
            ASSERT_TEXT(p1 && *reinterpret_cast<const uintptr_t*>(p1), "msg.createParam");
            const uint32_t searchId =
                *reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1));
            e = new PslEntry{self, searchId, 0,
                             FrameTestStyles(self, PT_SEARCH_PARTY_STYLE_TIP) != 0};
            *hdr->param = reinterpret_cast<uintptr_t>(e);
            // Set for PslSortProc, which knows entries just by their frames. It comes before the
            // children are built, so the frame can be compared from then on.
            FrameSetUserData(self, searchId);
            PslEntryCreate(*e);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete e;
            *hdr->param = 0;
            break;
        case PSL_ENTRY_MSG_DESELECT:
        case PSL_ENTRY_MSG_SELECT:
            if (e) {
                e->flags = hdr->msgId == PSL_ENTRY_MSG_SELECT ? 1 : 0;
                PslRefresh(*e, false);
            }
            return 0;
        // Used when the own party's size changes. Nothing else in the entry depends on it, so the
        // other texts and the tooltip are left alone.
        case PSL_ENTRY_MSG_MEMBERS:
            if (e)
                if (const PartySearchEntry* party = PartyCliSearchGetParty(e->searchId))
                    PslMembers(*e, *party);
            return 0;
        case PSL_ENTRY_MSG_REFRESH:
            if (e)
                PslRefresh(*e, true);
            return 0;
        case FRAME_MSG_PLACED:
            // The tooltip opens towards the screen's wider side.
            if (e && !e->tip) {
                float rect[4] = {}, extent[2] = {};
                FrameGetRects(self, rect, nullptr, nullptr);
                FrameGetScreenExtent(extent);
                // Compares the row's centre with the middle of the screen: a row from 100 to 500
                // on a screen 1024 wide has its centre at 300, below 512, and counts as left.
                const bool left = (rect[0] + rect[2]) / 2 <= extent[0] / 2;
                const float offset[2] = {0, 0};
                FrameSetTipPlacement(self, left ? 5 : 3, left ? 10 : 12, offset);
            }
            break;
        case FRAME_MSG_GAME + PSL_UI_CHAT_FILTER:
            if (e)
                if (const PartySearchEntry* party = PartyCliSearchGetParty(e->searchId))
                    PslDescription(*e, *party);
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (e && !e->tip && p1) {
                const auto& mouse = *reinterpret_cast<const FrameMsgMouse*>(p1);
                // Only the first button pressed inside the row counts. Bit 0 of the mouse flags
                // raises 9, which the category takes as PSL_NOTIFY_DOUBLE, and an ordinary press
                // raises 8.
                if (mouse.button == 0 && mouse.inside)
                    FrameNotifyParent(self, (mouse.flags & 1) ? 9 : 8, 0, 0);
            }
            return 0;
        case FRAME_MSG_LAYOUT:
            if (e && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                PslEntryLayout(*e, layout.clientWidth, layout.clientHeight);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (e && p1) {
                const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
                if (e->tip) {
                    // Caps the tooltip at 400 wide, so long descriptions wrap instead of
                    // stretching it. On narrower space the available width applies.
                    float m[4] = {0, 0, std::min(calc.availableWidth, 400.0f),
                                  calc.availableHeight};
                    float used[2] = {0, 0};
                    // Measures the same visible lines with the same placement flags as the tooltip
                    // branch of PslEntryLayout. Keep the two alike, or the tooltip's size will not
                    // fit its contents.
                    for (uint32_t code = PT_SEARCH_PARTY_CHILD_LEADER;
                         code <= PT_SEARCH_PARTY_CHILD_DESCRIPTION; ++code)
                        if (const FrameId child = FrameGetChild(self, code);
                            child && FrameIsShown(child))
                            FrameMarginsMeasure(child, 0x130, m, used, nullptr);
                    calc.outSize[0] = used[0];
                    calc.outSize[1] = used[1];
                } else {
                    calc.outSize[0] = calc.availableWidth;
                    calc.outSize[1] = PSL_ROW_HEIGHT;
                }
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Runs the parties page: it turns the party client's messages into changes of the categories and
// their entries, and the categories' notifications into one selection, which it reports to its
// parent.
uint32_t PtSearchPartyListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* l = reinterpret_cast<PslList*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            l = new PslList{self, 0, PSL_NO_CATEGORY};
            *hdr->param = reinterpret_cast<uintptr_t>(l);
            PslListCreate(*l);
            return 0;
        case FRAME_MSG_DESTROY:
            delete l;
            *hdr->param = 0;
            break;
        case PT_SEARCH_LIST_MSG_GET_SELECTION:
            ASSERT_TEXT(p2, "selection");
            if (l)
                *reinterpret_cast<uint32_t*>(p2) = l->selectedSearchId;
            return 0;
        case PT_SEARCH_LIST_MSG_PARTY_SIZE:
            // The room class of a listing depends on the own party's size, so the count lines are
            // rewritten across the categories. The size is read again from PtUtilGetPartySize, not
            // taken from p1.
            for (uint32_t type = 0; type < PT_PARTY_TYPES; ++type)
                if (const PslCategory* c = PslCategoryOf(self, type))
                    PslCategoryForEachEntry(c->frameId, PSL_ENTRY_MSG_MEMBERS, 0);
            return 0;
        case PT_SEARCH_LIST_MSG_REFILTER:
            PslRefilter(self);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!l || !notify || notify->childCode != PT_SEARCH_LIST_CHILD_VIEW)
                return 0;
            // The categories' list raises its items' notifications: a
            // category's selection (9 selected, 8 cleared) or activation.
            if (notify->notifyId != CTL_FRAME_LIST_NOTIFY_ITEM || !notify->notifyData)
                return 0;
            // Unwraps the category's notification from the list's item notification. Its child
            // code is the party type and, for a selection, its data is the search id.
            const auto& inner = *reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
            if (inner.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED)
                PslSelect(*l, inner.childCode, uint32_t(inner.notifyData), true);
            else if (inner.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED &&
                     l->selectedCategory == inner.childCode)
                PslSelect(*l, inner.childCode, 0, true);
            else if (inner.notifyId == PSL_NOTIFY_ACTIVATE)
                FrameNotifyParent(self, 7, 0, 0);
            return 0;
        }
        case FRAME_MSG_GAME + PARTY_UI_SEARCH_ADDED:
            // Here p1 points to the listing itself, while the removal and request messages point
            // to a search id.
            if (p1)
                PslAdd(self, *reinterpret_cast<const PartySearchEntry*>(p1));
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_SEARCH_OWN:
            // Whether a listing is the own one affects its colour, district text, description and
            // room class. Both the old and the new own entry have to change, so the entries are
            // refreshed together, then filtered and sorted again.
            for (uint32_t type = 0; type < PT_PARTY_TYPES; ++type)
                if (const PslCategory* c = PslCategoryOf(self, type))
                    PslCategoryForEachEntry(c->frameId, PSL_ENTRY_MSG_REFRESH, 0);
            PslRefilter(self);
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_SEARCH_REMOVED:
            if (p1) {
                const uint32_t searchId = *reinterpret_cast<const uint32_t*>(p1);
                PslRemove(self, searchId);
                // The selection would otherwise name a listing that no longer exists. The parent
                // is told with a search id of 0.
                if (l && l->selectedSearchId == searchId)
                    PslSelect(*l, PSL_NO_CATEGORY, 0, true);
            }
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_SEARCH_ASKED:
        case FRAME_MSG_GAME + PARTY_UI_SEARCH_SENT:
        case FRAME_MSG_GAME + PARTY_UI_SEARCH_REQUEST_ENDED:
            if (p1)
                PslMarksChanged(self, *reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_SEARCH_CHANGED:
            if (p1 && reinterpret_cast<const PartyUiSearchChange*>(p1)->entry) {
                const PartySearchEntry& party =
                    *reinterpret_cast<const PartyUiSearchChange*>(p1)->entry;
                // Looks for the entry in the category of the listing's new type. Finding it there
                // means the type is unchanged and a refresh is enough.
                PslCategory* c = PslCategoryOf(self, PtSearchPartyType(party));
                const FrameId list = c ? PslEntries(c->frameId) : 0;
                const FrameId entry = list ? CtlFrameListGetItemFrameId(list, party.searchId) : 0;
                if (entry) {
                    FrameSendMsg(entry, PSL_ENTRY_MSG_REFRESH, 0, 0);
                } else {
                    // A new party type: the entry moves to its category.
                    const bool selected = l && l->selectedSearchId == party.searchId;
                    // Removal comes first: PslCategoryAdd checks for duplicates in its own
                    // category only and would not notice the entry left in the old one. When the
                    // new type has no category, the listing is removed and not added again.
                    PslRemove(self, party.searchId);
                    PslAdd(self, party);
                    if (selected)
                        PslSelect(*l, PSL_NO_CATEGORY, 0, true);
                }
            }
            return 0;
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                // Negative client sizes are raised to 0, so the margins stay ordered. The header
                // takes its strip first and the view gets the rest.
                float m[4] = {0, 0, std::max(layout.clientWidth, 0.0f),
                              std::max(layout.clientHeight, 0.0f)};
                if (const FrameId header = FrameGetChild(self, PT_SEARCH_LIST_CHILD_HEADER))
                    FrameMarginsPlace(header, 0x130, m, nullptr);
                if (const FrameId view = FrameGetChild(self, PT_SEARCH_LIST_CHILD_VIEW))
                    FrameMarginsPlace(view, 0x60, m, nullptr);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
