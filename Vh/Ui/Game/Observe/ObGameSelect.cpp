// The observer game selection and its games list (see ObGameSelect.h).
#include "Vh/Ui/Game/Observe/ObGameSelect.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstObserve.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Observe/ObAutoObserve.h"
#include "Vh/Ui/Game/Observe/ObGameList.h"
#include "Vh/Ui/Game/Observe/Observe.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiMissionImage.h"
#include "Vh/Ui/UiTabard.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

// Builds the dialog for choosing a running game to observe, as nested frames: the dialog holds a
// games list, the list holds categories and a card, and a category holds rows. Data goes down as
// messages: when the list of games changes, the dialog compares listed keys with the client's
// games and sends removals, then additions. Selection goes up: a row asks its category's list
// control, the category tells the games list, and that clears the other categories, fills the card
// and notifies the dialog. The game key is the shared identity, 0 meaning none; games are looked
// up by key again, not kept as pointers.
constexpr uint32_t OB_TEXT_CAPTION = 831;
constexpr uint32_t OB_TEXT_NO_GAMES = 832;
constexpr uint32_t OB_TEXT_CLOSE = 40;
constexpr uint32_t OB_TEXT_OBSERVE = 827;
constexpr uint32_t OB_TEXT_EVENT_CATEGORY = 2663;
constexpr uint32_t OB_TEXT_UNNAMED_EVENT = 2670;
constexpr uint32_t OB_TEXT_UNKNOWN_CATEGORY = 100298;
constexpr uint32_t OB_TEXT_TITLE = 835;
constexpr uint32_t OB_TEXT_NO_OPPONENT = 834;
constexpr uint32_t OB_TEXT_NO_TITLE = 3;

constexpr uint32_t OB_COLOR_NORMAL = 0xFFF0F0F0;
constexpr uint32_t OB_COLOR_SELECTED = 0xFFFFEAB8;
constexpr float OB_BUTTON_MIN_WIDTH = 120.0f;
constexpr float OB_GAP = 8.0f;

constexpr uint32_t OB_SELECT_TIMER_REFRESH = 0;
// Set when an observe request is sent and cleared by the reply; while it is set, the observe
// button is disabled and further requests are dropped.
constexpr uint32_t OB_SELECT_FLAG_PENDING = 0x1;
constexpr uint32_t OB_SELECT_STYLES_BUTTON = 0x40100;
constexpr uint32_t OB_SELECT_STYLES_VIEW = 0x20000;

// A row's and a category's messages, and what they tell the list.
enum ObPrivateMsg : uint32_t {
    // These two reuse the frame list control's own item message values, so its selection messages
    // reach a row without translation.
    OB_ENTRY_MSG_DESELECT = CTL_FRAME_LIST_ITEM_MSG_DESELECT,
    OB_ENTRY_MSG_SELECT = CTL_FRAME_LIST_ITEM_MSG_SELECT,
    // The entries from here on count up from this base, so inserting one shifts the values after
    // it. They must stay distinct from the list messages of the header, which share handlers with
    // some of them.
    OB_CATEGORY_MSG_CLEAR_SELECTION = FRAME_MSG_EX + 32,
    OB_CATEGORY_MSG_ADD,           // p1 const MissionCliObservable*
    OB_CATEGORY_MSG_GET_KEYS,      // p1 mode, p2 TArray<uint32_t>*
    OB_CATEGORY_MSG_IS_EMPTY,      // p2 bool*
    OB_CATEGORY_MSG_GET_SELECTED,  // p2 uint32_t*
    OB_CATEGORY_MSG_REMOVE,        // p1 key
    OB_CATEGORY_MSG_SELECT_FIRST,  // p2 uint32_t*
    OB_LIST_MSG_ROW_SELECTED,      // p1 key, p2 the category's frame
    OB_LIST_MSG_ROW_ACTIVATED,
    OB_LIST_MSG_CATEGORY_TOGGLED,
    OB_SELECT_MSG_GET_SELECTED,  // p2 uint32_t*
};

constexpr uint32_t OB_ENTRY_ICON_ART = 158156;  // 256 x 128: 24 x 24 images
// Covers image indices 0 to 30; 30 is the highest index that ObGameEntryIcon returns.
constexpr uint32_t OB_ENTRY_ICON_COUNT = 31;
constexpr float OB_ENTRY_ICON_SIZE = 24.0f;
constexpr int32_t OB_ENTRY_SELECT_LAYER = -2;
constexpr uint32_t OB_MISSION_TYPE_SERIES = 12;

// One image list shared by the rows. It exists between the row class's initialize and shutdown
// messages; while it is null, rows are created without an icon.
HFrameImageList s_obEntryImageList = nullptr;

// The mission's row as the row icon reads it; its series position is its
// place among the missions of the series type in id order.
ObMissionIconRow ObMissionIconRowOf(uint32_t missionId) {
    // Kind 0 and position 0 stand for a mission that is out of range or has no row, so the icon
    // rule can still run on the result.
    ObMissionIconRow icon{0, missionId, 0};
    const ConstMission* row = missionId < MISSIONS ? ConstMissionGetClientData(missionId) : nullptr;
    if (!row)
        return icon;
    icon.kind = row->kind[1];
    if (icon.kind != OB_MISSION_TYPE_SERIES)
        return icon;
    // Counts the series missions up to and including this one, so the first gets position 1, not
    // 0. The scan runs from id 0 for each row created. With series missions at ids 10, 14 and 20,
    // mission 14 gets position 2.
    for (uint32_t id = 0; id <= missionId; ++id)
        if (const ConstMission* other = ConstMissionGetClientData(id);
            other && other->kind[1] == OB_MISSION_TYPE_SERIES)
            ++icon.seriesPosition;
    return icon;
}

template <class T>
const T* ObCreateParam(uintptr_t p1) {
    // The create message's p1 points to a word that holds the creator's parameter, so it takes one
    // dereference to reach the typed pointer. A null p1 gives null, and so does a null parameter.
    return p1 ? reinterpret_cast<const T*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
}

// Walks up from the parent to the nearest frame of the games list class. Rows and categories use
// it to send messages past the view and list frames between them; 0 means there is no such
// ancestor.
FrameId ObListOf(FrameId frame) {
    for (FrameId f = FrameGetParent(frame); f; f = FrameGetParent(f))
        if (FrameHasClass(f, ObGameListProc))
            return f;
    return 0;
}

FrameId ObCategoryPage(FrameId list) {
    // Child 0 is the scrolling view made in CObGameList::OnFrameCreate. Its page is the frame list
    // whose items are the categories.
    const FrameId view = FrameGetChild(list, 0);
    return view ? CtlViewGetPage(view) : 0;
}

template <class Fn>
void ObForEachCategory(FrameId list, Fn&& fn) {
    const FrameId page = ObCategoryPage(list);
    if (!page)
        return;
    FrameId next = 0;
    for (FrameId category = FrameGetFirstChild(page); category; category = next) {
        // The sibling is fetched before the callback runs because the callback may remove the
        // category, as CObGameList::Remove does with one that became empty.
        next = FrameGetNextSibling(category);
        fn(category);
    }
}

// Height the child wants at the given width. A missing or hidden child counts as 0, which is how a
// collapsed list or an empty card takes no room in the layouts below.
float ObNaturalHeight(FrameId child, float width) {
    if (!child || !FrameIsShown(child))
        return 0;
    float size[2] = {width, 0};
    FrameCalcNaturalSize(child, size);
    return size[1];
}

void ObPlace(FrameId child, float x, float y, float w, float h) {
    if (!child)
        return;
    const float at[2] = {x, y};
    // Sizes are clamped at 0, so a caller may pass the remainder of a subtraction that went
    // negative in a small window.
    const float size[2] = {std::max(0.0f, w), std::max(0.0f, h)};
    FrameSetRect(child, at, size);
}

// Children stacked from the top edge down, each across the whole width.
void ObStackLayout(FrameId frameId, float width, float height) {
    // y grows upwards from the bottom edge, so the stack starts at the full height and subtracts.
    // In a frame 100 high, children of 20 and 30 are placed at y 80 and y 50.
    float y = height;
    for (FrameId child = FrameGetFirstChild(frameId); child; child = FrameGetNextSibling(child)) {
        if (!FrameIsShown(child))
            continue;
        const float h = ObNaturalHeight(child, width);
        ObPlace(child, 0, y - h, width, h);
        y -= h;
    }
}

void ObStackCalcSize(FrameId frameId, const FrameMsgCalcSize* calc) {
    // Must add up the same heights that ObStackLayout hands out; a child counted in one but not in
    // the other would leave a gap or be cut off.
    float total = 0;
    for (FrameId child = FrameGetFirstChild(frameId); child; child = FrameGetNextSibling(child))
        total += ObNaturalHeight(child, calc->availableWidth);
    calc->outSize[0] = calc->availableWidth;
    calc->outSize[1] = total;
}

// ---------------------------------------------------------------------------
// The row of one game

class CObGameEntry : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t, uintptr_t, uint32_t* result) {
        // The header's param points to the slot holding the instance. Without an instance there is
        // nothing to act on, so the message is reported as not handled.
        if (!hdr->param || !*hdr->param)
            return false;
        if (hdr->msgId != OB_ENTRY_MSG_DESELECT && hdr->msgId != OB_ENTRY_MSG_SELECT)
            return false;
        Ptr<CObGameEntry>(*hdr)->Select(hdr->msgId == OB_ENTRY_MSG_SELECT);
        *result = 0;
        return true;
    }

    // Creates the row's children from the game passed at creation. Nothing of the game is stored
    // in the row; later lookups go through the frame's child code, which is the game key.
    void OnFrameCreate(uintptr_t p1) override {
        const auto* game = ObCreateParam<MissionCliObservable>(p1);
        ASSERT_TEXT(game, "msg.createParam");
        if (!game)
            return;
        const uint32_t eventId = ObGameEventId(*game);
        // Event 0 means no event, and ids above 24 have no name line on the row; both get the
        // plain layout with the title alone.
        const bool special = eventId >= 1 && eventId <= OB_EVENT_SPECIAL_LAST;
        const uint32_t icon = ObGameEntryIcon(eventId, ObMissionIconRowOf(ObGameMissionId(*game)));
        // Without this child, IconWidth returns 0 and the texts start at the left edge.
        if (icon != OB_ICON_NONE && s_obEntryImageList) {
            const CtlImageListImage image{s_obEntryImageList, icon};
            FrameCreate(m_frameId, 0, OB_ENTRY_CHILD_ICON, CtlImageListProc,
                        reinterpret_cast<uintptr_t>(&image), u"Icon");
        }
        if (const FrameId select =
                FrameCreate(m_frameId, 0, OB_ENTRY_CHILD_SELECT, GmCtlSelectionProc, 0, u"Select"))
            FrameSetLayer(select, OB_ENTRY_SELECT_LAYER);
        if (special)
            if (const FrameId event = FrameCreate(
                    m_frameId, 0xa0000, OB_ENTRY_CHILD_EVENT, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(ConstObserveGetGuideTextId(eventId))),
                    u"TxtEvent"))
                FrameSetTextStyle(event, 7);
        // The buffers must outlive the title's encoding below, which takes pointers into them.
        TextBuffer names[2];
        for (uint32_t t = 0; t < 2; ++t) {
            // A game with one team gets the "no opponent" text as its second name; a team without
            // a name gets it as well.
            const char16_t* name = t < game->teamCount ? game->teams[t].name : nullptr;
            if (name)
                TextEncodeFormatBuf(&names[t], UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, name)});
            else
                TextEncodeIdBuf(&names[t], OB_TEXT_NO_OPPONENT);
        }
        // With no teams at all a separate text is used, and the two names prepared above go
        // unused.
        const char16_t* title =
            game->teamCount == 0
                ? TextEncodeId(OB_TEXT_NO_TITLE)
                : TextEncodeFormat(OB_TEXT_TITLE,
                                   {TextCoded(TEXT_PARAM_CODED1, names[0].Ptr()),
                                    TextCoded(TEXT_PARAM_CODED1 + 1, names[1].Ptr())});
        if (const FrameId text =
                FrameCreate(m_frameId, special ? 0xa0000 : 0x20000, OB_ENTRY_CHILD_TITLE,
                            CtlTextProc, reinterpret_cast<uintptr_t>(title), u"TxtTitle"))
            CtlTextSetColor(text, OB_COLOR_NORMAL);
        FrameApplyForm(m_frameId, special ? u"ObGameEntry-SpecialEvent" : u"ObGameEntry");
    }
    // Only button 0 selects. The row does not mark itself: it asks the list control, which answers
    // with the select and deselect messages handled in OnOwnMessage.
    void OnFrameMouseDown(uintptr_t p1) override {
        const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
        if (!mouse || mouse->button != 0)
            return;
        // Kept in a local because the notice below can lead to this row being destroyed. After it,
        // m_frameId may no longer be read, and the double click goes on only if the frame still
        // exists.
        const FrameId frameId = m_frameId;
        FrameNotifyParent(frameId, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST, 0, 0);
        if (FrameIsValid(frameId) && (mouse->flags & FRAME_MOUSE_DOUBLE))
            if (const FrameId list = ObListOf(frameId))
                FrameSendMsg(list, OB_LIST_MSG_ROW_ACTIVATED, 0, 0);
    }
    void OnFrameMouseFocus(uintptr_t p1) override {
        if (const FrameId select = FrameGetChild(m_frameId, OB_ENTRY_CHILD_SELECT))
            FrameSendMsg(select, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1, 0);
    }
    // The selection frame covers the whole row, with the texts sharing the width left of the icon.
    // The event line sits at the top and the title takes the rest.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float h = layout->clientHeight;
        ObPlace(FrameGetChild(m_frameId, OB_ENTRY_CHILD_SELECT), 0, 0, layout->clientWidth, h);
        // The icon at the left, centred on the row's height; the texts beside it.
        const float left = IconWidth();
        // The icon is square, so in a row 40 high it is placed at y 8, from (40 - 24) / 2.
        if (const FrameId icon = FrameGetChild(m_frameId, OB_ENTRY_CHILD_ICON))
            ObPlace(icon, 0, (h - OB_ENTRY_ICON_SIZE) / 2, OB_ENTRY_ICON_SIZE, OB_ENTRY_ICON_SIZE);
        const float w = layout->clientWidth - left;
        const FrameId event = FrameGetChild(m_frameId, OB_ENTRY_CHILD_EVENT);
        const float eventH = ObNaturalHeight(event, w);
        ObPlace(event, left, h - eventH, w, eventH);
        ObPlace(FrameGetChild(m_frameId, OB_ENTRY_CHILD_TITLE), left, 0, w, h - eventH);
    }
    // The texts are measured at the width they get in OnFrameLayout, so that wrapped lines are
    // counted alike in both.
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        const float w = calc->availableWidth - IconWidth();
        calc->outSize[0] = calc->availableWidth;
        // IconWidth doubles as the icon's height here, since the image is square. A row with an
        // icon is thus at least 24 high even when its texts are shorter.
        calc->outSize[1] = std::max(
            IconWidth(), ObNaturalHeight(FrameGetChild(m_frameId, OB_ENTRY_CHILD_EVENT), w) +
                             ObNaturalHeight(FrameGetChild(m_frameId, OB_ENTRY_CHILD_TITLE), w));
    }

private:
    float IconWidth() const {
        return FrameGetChild(m_frameId, OB_ENTRY_CHILD_ICON) ? OB_ENTRY_ICON_SIZE : 0;
    }
    // Changes the title colour and the selection frame together. It keeps no flag of its own;
    // which row is selected is the list control's knowledge.
    void Select(bool on) {
        if (const FrameId title = FrameGetChild(m_frameId, OB_ENTRY_CHILD_TITLE))
            CtlTextSetColor(title, on ? OB_COLOR_SELECTED : OB_COLOR_NORMAL);
        if (const FrameId select = FrameGetChild(m_frameId, OB_ENTRY_CHILD_SELECT))
            FrameSendMsg(select, GM_CTL_SELECTION_MSG_PRESSED, on, 0);
    }
};

// Handles the two messages that concern the class as a whole, which carry no row instance, and
// leaves the rest to the instance handler. The image list has to be in place before the first row
// is created.
uint32_t ObGameEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_obEntryImageList, "!s_imageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(OB_ENTRY_ICON_ART, path);
            s_obEntryImageList = FrameImageListCreateFromArt(
                19, 7, 0, Coord2u{24, 24}, Coord2u{256, 128}, path, OB_ENTRY_ICON_COUNT);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_obEntryImageList)
                HandleClose(HandleFrom(s_obEntryImageList));
            // Cleared so that a later initialize passes the assertion above and no row picks up a
            // closed handle.
            s_obEntryImageList = nullptr;
            return 0;
        default:
            return UiCtlInstanceProc<CObGameEntry>(hdr, p1, p2);
    }
}

// Games in ascending elapsed minutes: the one started last first.
uint32_t ObGameSort(FrameId a, FrameId b) {
    // A row's child code is its game key, so the sort reads the client's current data rather than
    // a copy made when the row was created.
    const MissionCliObservable* lhs = MissionCliObserveFindGame(FrameGetChildCode(a));
    const MissionCliObservable* rhs = MissionCliObserveFindGame(FrameGetChildCode(b));
    // The dialog removes rows of vanished games before it adds or sorts.
    if (!lhs || !rhs)
        return 0;
    // 1 means that a belongs after b: 12 minutes against 5 gives 1, while 5 against 12 and equal
    // times give 0.
    return ObGameMinutes(*lhs) > ObGameMinutes(*rhs) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// One display category

struct ObCategoryCreate {
    uint32_t displayCategory;
    const char16_t* name;  // coded
};

// One collapsible category: a header above a frame list of game rows. Whether it is open is held
// by the list frame being shown or hidden, and a preference flag carries that over to the next
// creation.
class CObGameCategory : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override {
        const auto* create = ObCreateParam<ObCategoryCreate>(p1);
        ASSERT_TEXT(create, "msg.createParam");
        if (!create)
            return;
        m_category = create->displayCategory;
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // The header takes its creation parameter as an array of words, here with the coded name
        // as its one entry.
        const uintptr_t nameWords[1] = {reinterpret_cast<uintptr_t>(create->name)};
        const FrameId header =
            FrameCreate(m_frameId, 0x300, OB_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc,
                        reinterpret_cast<uintptr_t>(nameWords), u"Header");
        const FrameId list =
            FrameCreate(m_frameId, 0x300, OB_CATEGORY_CHILD_LIST, CtlFrameListProc, 0, nullptr);
        if (list) {
            // The extra class adds selection to the plain frame list. The selection queries,
            // clears and notices used in this class depend on it.
            FramePushClass(list, CtlFrameListSelectProc, 0);
            FrameSetMouseFlags(list, 0, ~0u);
            CtlFrameListSetSortProc(list, ObGameSort);
        }
        // Flag 0 means the category has no stored state and starts open. Category 7, for example,
        // is kept under flag 34, while category 12 gets flag 0.
        const uint32_t flag = ObGameCategoryPrefFlag(m_category);
        const bool open = !flag || !PrefGetFlag(flag);
        // The header and the list are set from the same value, because the header's open state
        // alone does not show or hide the rows.
        if (header)
            FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, open, 0);
        if (list)
            FrameShow(list, open);
    }
    // Two notices matter: the header being opened or closed, and a row being selected. The first
    // changes the stored and visible state here; the second is passed to the games list, which
    // knows the other categories.
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        if (notify->childCode == OB_CATEGORY_CHILD_HEADER &&
            notify->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
            const bool open = notify->notifyData != 0;
            // The flag stores "collapsed", so the value is the inverse of open. Categories without
            // a flag still open and close but are not remembered.
            if (const uint32_t flag = ObGameCategoryPrefFlag(m_category))
                PrefSetFlag(flag, open ? 0 : 1);
            if (const FrameId list = List())
                FrameShow(list, open);
            // The category's own height changes with the list, so the parent has to place its
            // neighbours again too.
            FrameRequestLayout(m_frameId);
            FrameRequestLayout(FrameGetParent(m_frameId));
            // Sent after the list is shown or hidden, since the dialog answers by asking for the
            // keys of collapsed categories, and Open reads the list's visibility.
            if (const FrameId gameList = ObListOf(m_frameId))
                FrameSendMsg(gameList, OB_LIST_MSG_CATEGORY_TOGGLED, 0, 0);
            return;
        }
        // The category's own frame goes along so that the games list can clear the selection in
        // the other categories and leave this one alone.
        if (notify->childCode == OB_CATEGORY_CHILD_LIST &&
            notify->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED)
            if (const FrameId gameList = ObListOf(m_frameId))
                FrameSendMsg(gameList, OB_LIST_MSG_ROW_SELECTED, notify->notifyData, m_frameId);
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        ObStackLayout(m_frameId, layout->clientWidth, layout->clientHeight);
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        ObStackCalcSize(m_frameId, reinterpret_cast<const FrameMsgCalcSize*>(p1));
    }

    FrameId List() const {
        return FrameGetChild(m_frameId, OB_CATEGORY_CHILD_LIST);
    }
    // A missing list counts as closed.
    bool Open() const {
        const FrameId list = List();
        return list && FrameIsShown(list);
    }
    // Returns the selected row's game key. The selection starts zeroed, so a missing list, an
    // unanswered message or no selected row gives 0.
    uint32_t Selected() const {
        CtlFrameListSelection selection{};
        if (const FrameId list = List())
            FrameSendMsg(list, CTL_FRAME_LIST_MSG_GET_SELECTION, 0,
                         reinterpret_cast<uintptr_t>(&selection));
        return selection.hasSelection ? selection.selectedCode : 0;
    }

    // Set from the creation parameter; it picks the preference flag when the header is toggled.
    uint32_t m_category = OB_CATEGORY_NONE;
};

bool CObGameCategory::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                   uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    // The messages below come from the games list, which addresses a category by its frame and
    // reads results through p2.
    auto* category = Ptr<CObGameCategory>(*hdr);
    const FrameId list = category->List();
    switch (hdr->msgId) {
        case OB_CATEGORY_MSG_CLEAR_SELECTION:
            if (list)
                FrameSendMsg(list, CTL_FRAME_LIST_MSG_CLEAR_SELECTION, 0, 0);
            break;
        case OB_CATEGORY_MSG_ADD:
            if (list && p1)
                CtlFrameListAddItem(list, 0,
                                    reinterpret_cast<const MissionCliObservable*>(p1)->gameKey,
                                    ObGameEntryProc, p1);
            break;
        // Appends the row keys when the category's state matches the mode in p1: an open category
        // adds nothing for the collapsed mode. The array is not cleared, so one array can collect
        // the keys of several categories.
        case OB_CATEGORY_MSG_GET_KEYS: {
            auto* keys = reinterpret_cast<TArray<uint32_t>*>(p2);
            ASSERT_TEXT(keys, "gameKeys");
            const bool open = category->Open();
            const bool wanted = p1 == OB_LIST_KEYS_ALL || (p1 == OB_LIST_KEYS_COLLAPSED && !open) ||
                                (p1 == OB_LIST_KEYS_EXPANDED && open);
            if (keys && list && wanted)
                for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextSibling(row))
                    keys->Add(FrameGetChildCode(row));
            break;
        }
        // A category whose list could not be created also answers "empty", which lets
        // CObGameList::Remove drop it.
        case OB_CATEGORY_MSG_IS_EMPTY: {
            auto* empty = reinterpret_cast<bool*>(p2);
            ASSERT_TEXT(empty, "isEmpty");
            if (empty)
                *empty = !list || !FrameGetFirstChild(list);
            break;
        }
        case OB_CATEGORY_MSG_GET_SELECTED: {
            auto* key = reinterpret_cast<uint32_t*>(p2);
            ASSERT_TEXT(key, "selectedGameKey");
            if (key)
                *key = category->Selected();
            break;
        }
        case OB_CATEGORY_MSG_REMOVE:
            // The games list sends this to its categories without knowing which one holds the key,
            // so a missing row is normal and is tested for first.
            if (list && CtlFrameListGetItemFrameId(list, uint32_t(p1)))
                CtlFrameListRemoveItem(list, uint32_t(p1));
            break;
        // Selects the first row and reports its key; 0 tells the caller that there was none and to
        // try the next category. Selecting can raise the list's own notice, which travels back up
        // to the games list while it is still waiting here.
        case OB_CATEGORY_MSG_SELECT_FIRST: {
            uint32_t first = 0;
            if (list && CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &first) &&
                first)
                CtlFrameListSelectItem(list, first);
            if (auto* out = reinterpret_cast<uint32_t*>(p2))
                *out = first;
            break;
        }
        default:
            return false;
    }
    *result = 0;
    return true;
}

uint32_t ObGameCategoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CObGameCategory>(hdr, p1, p2);
}

bool ObCategoryEmpty(FrameId category) {
    // Stays true if the message is not handled, so a frame that cannot answer is treated as empty.
    bool empty = true;
    FrameSendMsg(category, OB_CATEGORY_MSG_IS_EMPTY, 0, reinterpret_cast<uintptr_t>(&empty));
    return empty;
}

// Reads the name back from the header, as the category keeps no copy. Without a header or a name
// the result is an empty string, which still compares in the sort below.
std::u16string ObCategoryName(FrameId category) {
    TArray<char16_t> name;
    if (const FrameId header = FrameGetChild(category, OB_CATEGORY_CHILD_HEADER))
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_GET_NAME, 0,
                     reinterpret_cast<uintptr_t>(&name));
    // The pointer form of the constructor reads up to the terminating zero, so a name array with
    // content must include one.
    return name.Count() ? std::u16string(name.Ptr()) : std::u16string();
}

// Ascending display category; equal categories by name.
uint32_t ObGameCategorySort(FrameId a, FrameId b) {
    // For a category frame the child code is its display category, which doubles as its sort
    // order: special events (0) come first and unknown categories (13) last.
    const uint32_t ca = FrameGetChildCode(a);
    const uint32_t cb = FrameGetChildCode(b);
    if (ca != cb)
        return ca > cb ? 1 : 0;
    return StrCmp(ObCategoryName(a).c_str(), ObCategoryName(b).c_str()) > 0 ? 1 : 0;
}

// The name of a display category, from the game that creates its row.
const char16_t* ObGameCategoryName(uint32_t displayCategory, const MissionCliObservable& game) {
    switch (displayCategory) {
        case OB_CATEGORY_EVENT:
            return TextEncodeId(OB_TEXT_EVENT_CATEGORY);
        // These are named after the event itself, so the name comes from the particular game that
        // caused the category to be created.
        case OB_CATEGORY_NO_EVENT:
        case OB_CATEGORY_NO_EVENT + 1:
        case OB_CATEGORY_LATER_EVENT: {
            const uint32_t eventId = ObGameEventId(game);
            const uint32_t text = ConstObserveGetGuideTextId(eventId);
            // TEXTSTRS serves as the "no text" value here. An event without a guide text gets a
            // generic name containing its number.
            return text != TEXTSTRS ? TextEncodeId(text)
                                    : TextEncodeFormat(OB_TEXT_UNNAMED_EVENT,
                                                       {TextNum(TEXT_PARAM_NUM1, eventId)});
        }
        case OB_CATEGORY_UNKNOWN:
            return TextEncodeId(OB_TEXT_UNKNOWN_CATEGORY);
        // The text is looked up by the game's own category, not by the display category that was
        // switched on: the two numberings differ, as game category 1 is shown as 7.
        default:
            return TextEncodeId(ConstObserveGetCategoryTextId(ObGameCategory(game)));
    }
}

// ---------------------------------------------------------------------------
// The card of the selected game

constexpr uint32_t OB_CARD_MSG_SHOW = FRAME_MSG_EX + 1;  // p1 game key, 0: none
constexpr uint32_t OB_CARD_TIMER = 0;
constexpr uint32_t OB_TEXT_VERSUS = 833;
constexpr uint32_t OB_TEXT_RUNNING = 829;
// Passed to the tabard when the slot has no team, or when the team has neither a colour value nor
// its flag set.
constexpr uint32_t OB_TEAM_COLOR_NONE = 7;

struct ObCardChild {
    uint32_t code;
    const char16_t* name;
};
// Drives creation, measuring and layout alike. Its order is the order of the texts from top to
// bottom, so moving an entry moves its line on the card.
constexpr ObCardChild OB_CARD_TEXTS[] = {{OB_CARD_CHILD_TEAM_1, u"TxtTeam1"},
                                         {OB_CARD_CHILD_VERSUS, u"TxtVersus"},
                                         {OB_CARD_CHILD_TEAM_2, u"TxtTeam2"},
                                         {OB_CARD_CHILD_MISSION, u"TxtMission"},
                                         {OB_CARD_CHILD_TIME, u"TxtTime"}};

// Shows the details of the selected game and counts its running time onwards. Its children are
// made once and reused: Show refills them for another key or hides them for none, and a timer
// updates the time line in between.
class CObGameCard : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* card = Ptr<CObGameCard>(*hdr);
        if (hdr->msgId == OB_CARD_MSG_SHOW) {
            card->Show(uint32_t(p1));
        } else if (hdr->msgId == FRAME_MSG_TIMER) {
            const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
            // Timers with another code are left unhandled so that they are not swallowed here.
            if (!timer || timer->code != OB_CARD_TIMER)
                return false;
            card->Check();
        } else {
            return false;
        }
        *result = 0;
        return true;
    }

    // Creates the children without content, apart from the versus text, which is the same for any
    // game. The others are filled by Show.
    void OnFrameCreate(uintptr_t) override {
        for (const ObCardChild& child : OB_CARD_TEXTS) {
            const bool versus = child.code == OB_CARD_CHILD_VERSUS;
            const char16_t* text = versus ? TextEncodeId(OB_TEXT_VERSUS) : nullptr;
            const FrameId frame =
                FrameCreate(m_frameId, versus ? 0xa4000 : 0xa0000, child.code, CtlTextProc,
                            reinterpret_cast<uintptr_t>(text), child.name);
            if (frame && (child.code == OB_CARD_CHILD_TEAM_1 || child.code == OB_CARD_CHILD_TEAM_2))
                FrameSetTextStyle(frame, 8);
            if (frame && child.code == OB_CARD_CHILD_MISSION)
                FrameSetTextStyle(frame, 7);
        }
        if (const FrameId tabard =
                FrameCreate(m_frameId, 0, OB_CARD_CHILD_TABARD_1, UiTabardProc, 0, u"TabardTeam1"))
            FrameSetLayer(tabard, -2);
        if (const FrameId tabard =
                FrameCreate(m_frameId, 0, OB_CARD_CHILD_TABARD_2, UiTabardProc, 0, u"TabardTeam2"))
            FrameSetLayer(tabard, -1);
        FrameCreate(m_frameId, 0, OB_CARD_CHILD_PICTURE, UiMissionImageProc, 0, u"ImgMission");
        FrameApplyForm(m_frameId, u"ObGameCard");
        // Hidden children measure 0, so until a game is shown the card takes no height in the
        // games list.
        ShowChildren(false);
    }
    void OnFrameLayout(uintptr_t p1) override {
        // The texts down the left, the tabards and the picture at the right.
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float h = layout->clientHeight;
        // The right-hand block is limited by both dimensions. On a card of 300 x 100 its side is
        // min(50, 100) = 50, leaving 250 for the texts; the tabards are 25 x 25 side by side at
        // the top, and the picture gets 50 x 75 below them.
        const float side = std::min(h / 2, layout->clientWidth / 3);
        const float textW = layout->clientWidth - side;
        float y = h;
        for (const ObCardChild& child : OB_CARD_TEXTS) {
            const FrameId frame = FrameGetChild(m_frameId, child.code);
            const float rowH = ObNaturalHeight(frame, textW);
            ObPlace(frame, 0, y - rowH, textW, rowH);
            y -= rowH;
        }
        ObPlace(FrameGetChild(m_frameId, OB_CARD_CHILD_TABARD_1), textW, h - side / 2, side / 2,
                side / 2);
        ObPlace(FrameGetChild(m_frameId, OB_CARD_CHILD_TABARD_2), textW + side / 2, h - side / 2,
                side / 2, side / 2);
        ObPlace(FrameGetChild(m_frameId, OB_CARD_CHILD_PICTURE), textW, 0, side, h - side / 2);
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        float total = 0;
        for (const ObCardChild& child : OB_CARD_TEXTS)
            total += ObNaturalHeight(FrameGetChild(m_frameId, child.code), calc->availableWidth);
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = total;
    }

private:
    // Switches the children rather than the card frame itself, whose visibility belongs to
    // CObGameList::OnFrameLayout.
    void ShowChildren(bool show) {
        for (FrameId child = FrameGetFirstChild(m_frameId); child;
             child = FrameGetNextSibling(child))
            FrameShow(child, show);
    }
    // Fills the card for a game key. Key 0 and a key the client no longer knows both empty it and
    // stop its timer.
    void Show(uint32_t key) {
        const MissionCliObservable* game = key ? MissionCliObserveFindGame(key) : nullptr;
        if (!game) {
            ShowChildren(false);
            FrameKillTimer(m_frameId, OB_CARD_TIMER);
            return;
        }
        ShowChildren(true);
        // The clock starts from the game's elapsed minutes as last reported and the local time
        // now. From here it runs on locally, so it has to be set before the time is written.
        m_clock = {ObGameMinutes(*game), TimeGetMs()};
        WriteTime();
        // Ends the interval begun for the previously shown game, so the first check comes a full
        // 30 s after this one appeared.
        FrameKillTimer(m_frameId, OB_CARD_TIMER);
        FrameSetTimer(m_frameId, OB_CARD_TIMER, OB_CARD_TIMER_SECONDS);
        for (uint32_t t = 0; t < 2; ++t) {
            const uint32_t textCode = t ? OB_CARD_CHILD_TEAM_2 : OB_CARD_CHILD_TEAM_1;
            const uint32_t tabardCode = t ? OB_CARD_CHILD_TABARD_2 : OB_CARD_CHILD_TABARD_1;
            // Starts as "no colour, no emblem", which is what an absent team's tabard is sent; the
            // previous game's tabard is replaced that way.
            UiTabardSource tabard{OB_TEAM_COLOR_NONE, nullptr};
            if (const FrameId text = FrameGetChild(m_frameId, textCode)) {
                if (t < game->teamCount) {
                    const MissionCliObserveTeam& team = game->teams[t];
                    CtlTextSetText(text, TextEncodeFormat(UI_TEXT_LITERAL,
                                                          {TextStr(TEXT_PARAM_STR1, team.name)}));
                    // Colour value 0 means the team has no colour, so its name keeps the normal
                    // text colour.
                    CtlTextSetColor(text, team.value ? ConstColorGetTeamColorLight(team.value)
                                                     : OB_COLOR_NORMAL);
                    // The condition groups as (flag0 || value) ? value : none. A team with the
                    // flag set and value 0 therefore passes colour 0, and without either it passes
                    // 7.
                    tabard.teamColorId = team.flag0 || team.value ? team.value : OB_TEAM_COLOR_NONE;
                    tabard.emblem = team.flag0 ? team.values : nullptr;
                } else {
                    CtlTextSetText(text, TextEncodeId(OB_TEXT_NO_OPPONENT));
                    CtlTextSetColor(text, OB_COLOR_NORMAL);
                }
            }
            if (const FrameId frame = FrameGetChild(m_frameId, tabardCode))
                FrameSendMsg(frame, UI_TABARD_MSG_SHOW, reinterpret_cast<uintptr_t>(&tabard), 0);
        }
        const uint32_t mission = ObGameMissionId(*game);
        // The id is tested against the table size before the lookup. Without a row the name is
        // cleared and the picture is sent MISSIONS in place of an id, so the last game's mission
        // does not stay on the card.
        const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
        if (const FrameId text = FrameGetChild(m_frameId, OB_CARD_CHILD_MISSION))
            CtlTextSetText(text, row ? TextEncodeId(row->nameTextId) : nullptr);
        if (const FrameId picture = FrameGetChild(m_frameId, OB_CARD_CHILD_PICTURE))
            FrameSendMsg(picture, UI_MISSION_IMAGE_MSG_SET, row ? mission : MISSIONS, 0);
    }
    // Runs at each timer message. The text is rewritten only when the minutes changed, but the
    // timer is set again in either case, or the checks would depend on a minute having passed.
    void Check() {
        if (ObGameCardAdvance(&m_clock, TimeGetMs()))
            WriteTime();
        FrameSetTimer(m_frameId, OB_CARD_TIMER, OB_CARD_TIMER_SECONDS);
    }
    void WriteTime() {
        if (const FrameId text = FrameGetChild(m_frameId, OB_CARD_CHILD_TIME))
            CtlTextSetText(
                text, TextEncodeFormat(OB_TEXT_RUNNING,
                                       {TextCoded(TEXT_PARAM_CODED1,
                                                  ConstTimeFormatElapsed(m_clock.minutes * 60))}));
    }

    // Local continuation of the game's running time; meaningful only after Show has set it for a
    // game.
    ObCardClock m_clock{};
};

uint32_t ObGameCardProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CObGameCard>(hdr, p1, p2);
}

// ---------------------------------------------------------------------------
// The list

class CObGameList : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t) override {
        // The view's page is itself a frame list, and its items are the categories. Both page and
        // view use child code 0, which ObCategoryPage relies on.
        const CtlViewChild page{0, CtlFrameListProc, 0};
        const FrameId view = FrameCreate(m_frameId, OB_SELECT_STYLES_VIEW, 0, UiCtlViewProc,
                                         reinterpret_cast<uintptr_t>(&page), nullptr);
        if (view)
            FramePushClass(view, UiCtlBackgroundProc, 0);
        if (const FrameId list = view ? CtlViewGetPage(view) : 0)
            CtlFrameListSetSortProc(list, ObGameCategorySort);
        FrameCreate(m_frameId, 0x300, OB_LIST_CHILD_CARD, ObGameCardProc, 0, u"ObGameCard");
    }
    // The card across the bottom, unless it would take more than half.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float w = layout->clientWidth;
        const float h = layout->clientHeight;
        float cardH = 0;
        if (const FrameId card = FrameGetChild(m_frameId, OB_LIST_CHILD_CARD)) {
            // The height is an output, measured at the full width.
            float size[2] = {w, 0};
            FrameCalcNaturalSize(card, size);
            // In a list 400 high, a card of 200 is shown and one of 201 is hidden. A hidden card
            // leaves cardH at 0, so the view gets the whole height.
            const bool fits = h / 2 >= size[1];
            FrameShow(card, fits);
            if (fits) {
                cardH = size[1];
                ObPlace(card, 0, 0, w, cardH);
            }
        }
        ObPlace(FrameGetChild(m_frameId, 0), 0, cardH, w, h - cardH);
    }
    // Key 0 empties the card; the card looks the game up itself.
    void ShowCard(uint32_t key) {
        if (const FrameId card = FrameGetChild(m_frameId, OB_LIST_CHILD_CARD))
            FrameSendMsg(card, OB_CARD_MSG_SHOW, key, 0);
    }
    // Takes whatever room is offered, because its content scrolls inside the view.
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = calc->availableHeight;
    }

    // Makes key the one selection of the whole list. Each category has its own selection, so the
    // others have to be cleared by hand; category 0 matches no frame and clears them all. With
    // notify false the caller reports the key to the dialog itself.
    void Select(FrameId category, uint32_t key, bool notify) {
        m_selectedGameKey = key;
        ObForEachCategory(m_frameId, [&](FrameId other) {
            if (other != category)
                FrameSendMsg(other, OB_CATEGORY_MSG_CLEAR_SELECTION, 0, 0);
        });
        ShowCard(key);
        if (notify)
            FrameNotifyParent(m_frameId, OB_LIST_NOTIFY_SELECTED, key, 0);
    }
    // Puts a game under its display category, creating the category on first use. It does not test
    // whether the game is already listed; CObGameSelect::Refresh filters that beforehand.
    void Add(const MissionCliObservable& game) {
        const FrameId page = ObCategoryPage(m_frameId);
        if (!page)
            return;
        const uint32_t display = ObGameCategoryOf(ObGameCategory(game), ObGameEventId(game));
        // Categories are keyed by display category, so games of different events share one: events
        // 30 and 40 both land in category 12, which keeps the name of the first.
        FrameId category = CtlFrameListGetItemFrameId(page, display);
        if (!category) {
            // Name and creation record live on this stack frame, so they are valid during the
            // creation call alone.
            TextBuffer name;
            TextConcatBuf(&name, ObGameCategoryName(display, game));
            const ObCategoryCreate create{display, name.Ptr()};
            category = CtlFrameListAddItem(page, 0, display, ObGameCategoryProc,
                                           reinterpret_cast<uintptr_t>(&create));
        }
        if (category)
            FrameSendMsg(category, OB_CATEGORY_MSG_ADD, reinterpret_cast<uintptr_t>(&game), 0);
    }
    // Removes the row wherever it is, along with categories left empty. The message goes to each
    // category because the list keeps no record of which one holds a key.
    void Remove(uint32_t key) {
        const FrameId page = ObCategoryPage(m_frameId);
        ObForEachCategory(m_frameId, [&](FrameId category) {
            FrameSendMsg(category, OB_CATEGORY_MSG_REMOVE, key, 0);
            if (ObCategoryEmpty(category))
                CtlFrameListRemoveItem(page, FrameGetChildCode(category));
        });
        // Runs after the removal, when the selected game itself has gone. Keys other than the
        // selected one leave selection and card untouched.
        if (key && key == m_selectedGameKey) {
            // Cleared before the parent is told, so whatever the notice sets off already finds the
            // list without a selection.
            m_selectedGameKey = 0;
            ObForEachCategory(m_frameId, [](FrameId category) {
                FrameSendMsg(category, OB_CATEGORY_MSG_CLEAR_SELECTION, 0, 0);
            });
            ShowCard(0);
            FrameNotifyParent(m_frameId, OB_LIST_NOTIFY_SELECTED, 0, 0);
        }
    }
    // Goes through the categories in page order until one reports a key, selects it and returns
    // it, or returns 0 when there is none. An empty category leaves the key at 0, and the loop
    // moves on.
    uint32_t SelectFirst() {
        uint32_t key = 0;
        FrameId chosen = 0;
        const FrameId page = ObCategoryPage(m_frameId);
        for (FrameId category = page ? FrameGetFirstChild(page) : 0; category && !key;
             category = FrameGetNextSibling(category)) {
            if (!FrameIsShown(category))
                continue;
            FrameSendMsg(category, OB_CATEGORY_MSG_SELECT_FIRST, 0,
                         reinterpret_cast<uintptr_t>(&key));
            chosen = category;
        }
        // The category's selection notice arrives while m_selecting is set:
        // the caller selects, not the notice.
        Select(key ? chosen : 0, key, false);
        return key;
    }

    // Key of the selected row, or 0 for none; Remove compares against it to see whether the
    // selection has vanished.
    uint32_t m_selectedGameKey = 0;
    // Set around SelectFirst so that the row notice it provokes is ignored; otherwise the dialog
    // would be notified as if the user had clicked.
    bool m_selecting = false;
};

bool CObGameList::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                               uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* list = Ptr<CObGameList>(*hdr);
    switch (hdr->msgId) {
        case OB_LIST_MSG_ADD:
            if (p1)
                list->Add(*reinterpret_cast<const MissionCliObservable*>(p1));
            break;
        // Drops the categories with their rows and empties the card. Unlike Remove, it does not
        // notify the parent.
        case OB_LIST_MSG_CLEAR:
            if (const FrameId page = ObCategoryPage(list->m_frameId))
                CtlFrameListClear(page);
            list->m_selectedGameKey = 0;
            list->ShowCard(0);
            break;
        case OB_LIST_MSG_GET_KEYS:
            ASSERT_TEXT(p2, "gameKeys");
            // p1 and p2 are passed through unchanged: the categories judge the mode and append to
            // the caller's one array.
            ObForEachCategory(list->m_frameId, [&](FrameId category) {
                FrameSendMsg(category, OB_CATEGORY_MSG_GET_KEYS, p1, p2);
            });
            break;
        case OB_LIST_MSG_REMOVE:
            list->Remove(uint32_t(p1));
            break;
        // The key is returned through p2 instead of a notice, so the sender has to take it over
        // itself, as CObGameSelect::Refresh does.
        case OB_LIST_MSG_SELECT_FIRST: {
            list->m_selecting = true;
            const uint32_t key = list->SelectFirst();
            list->m_selecting = false;
            if (auto* out = reinterpret_cast<uint32_t*>(p2))
                *out = key;
            break;
        }
        case OB_LIST_MSG_ROW_SELECTED:
            if (!list->m_selecting)
                list->Select(FrameId(p2), uint32_t(p1), true);
            break;
        // Carries no key. The double-clicked row asked to be selected before sending this, so the
        // dialog observes the selection it already knows.
        case OB_LIST_MSG_ROW_ACTIVATED:
            FrameNotifyParent(list->m_frameId, OB_LIST_NOTIFY_ACTIVATED, 0, 0);
            break;
        case OB_LIST_MSG_CATEGORY_TOGGLED:
            FrameNotifyParent(list->m_frameId, OB_LIST_NOTIFY_TOGGLED, 0, 0);
            break;
        default:
            return false;
    }
    *result = 0;
    return true;
}

// ---------------------------------------------------------------------------
// The dialog

class CObGameSelect : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t) override {
        FrameCreate(m_frameId, 0x100, OB_SELECT_CHILD_CAPTION, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(OB_TEXT_CAPTION)), nullptr);
        const CtlViewChild noGames{0, CtlTextProc,
                                   reinterpret_cast<uintptr_t>(TextEncodeId(OB_TEXT_NO_GAMES))};
        if (const FrameId view =
                FrameCreate(m_frameId, OB_SELECT_STYLES_VIEW, OB_SELECT_CHILD_NO_GAMES,
                            UiCtlViewProc, reinterpret_cast<uintptr_t>(&noGames), nullptr))
            FramePushClass(view, UiCtlBackgroundProc, 0);
        FrameCreate(m_frameId, 0x100, OB_SELECT_CHILD_AUTO, ObAutoObserveProc, 0, nullptr);
        // Hidden until the first Refresh has shown whether there are games; until then the "no
        // games" view stands in the same place.
        if (const FrameId list =
                FrameCreate(m_frameId, 0, OB_SELECT_CHILD_LIST, ObGameListProc, 0, nullptr))
            FrameShow(list, false);
        for (const auto& [code, text] : {std::pair{OB_SELECT_CHILD_CLOSE, OB_TEXT_CLOSE},
                                         std::pair{OB_SELECT_CHILD_OBSERVE, OB_TEXT_OBSERVE}})
            if (const FrameId button =
                    FrameCreate(m_frameId, OB_SELECT_STYLES_BUTTON, code, UiCtlBtnProc, 0, nullptr))
                CtlBtnSetText(button, TextEncodeId(text));
        // Both registrations come before the request at the end of this method, since the client
        // may answer it at once and the notice would otherwise be missed.
        FrameRegisterMsg(m_frameId, OB_UI_MSG_OBSERVE_REPLY);
        FrameRegisterMsg(m_frameId, MISSION_UI_OBSERVE_LIST);
        m_selectedGameKey = 0;
        // Nothing is selected yet, so this disables the button.
        UpdateObserveButton();
        FrameSetTimer(m_frameId, OB_SELECT_TIMER_REFRESH, OB_SELECT_REFRESH_SECONDS);
        MissionCliObserveRefresh();
    }
    // Sorts the notices by the child that sent them. The list can report three things: a toggled
    // category, a double-clicked row and a new selection, which may be key 0 when the selected
    // game disappeared.
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        switch (notify->childCode) {
            case OB_SELECT_CHILD_LIST:
                if (notify->notifyId == OB_LIST_NOTIFY_TOGGLED)
                    SyncRotation(true);
                else if (notify->notifyId == OB_LIST_NOTIFY_ACTIVATED)
                    Observe();
                else if (notify->notifyId == OB_LIST_NOTIFY_SELECTED)
                    Select(uint32_t(notify->notifyData));
                return;
            case OB_SELECT_CHILD_AUTO:
                if (notify->notifyId == OB_AUTO_NOTIFY_ELAPSED)
                    AutoObserve();
                return;
            case OB_SELECT_CHILD_CLOSE:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    FrameClose(m_frameId);
                return;
            case OB_SELECT_CHILD_OBSERVE:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Observe();
                return;
            default:
                return;
        }
    }
    // Caption and auto-observe control are stacked from the top, the buttons stand at the bottom
    // right, and the list gets what lies between.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float w = layout->clientWidth;
        float top = layout->clientHeight;
        const FrameId caption = FrameGetChild(m_frameId, OB_SELECT_CHILD_CAPTION);
        const float captionH = ObNaturalHeight(caption, w);
        ObPlace(caption, 0, top - captionH, w, captionH);
        // The gap is added only below a child that takes height, so a hidden one leaves no double
        // spacing.
        top -= captionH + (captionH ? OB_GAP : 0);
        const FrameId autoObserve = FrameGetChild(m_frameId, OB_SELECT_CHILD_AUTO);
        const float autoH = ObNaturalHeight(autoObserve, w);
        ObPlace(autoObserve, 0, top - autoH, w, autoH);
        top -= autoH + (autoH ? OB_GAP : 0);
        // Buttons are placed from the right edge inwards: in a width of 400, two buttons of
        // minimum width stand at x 280 (close) and x 160 (observe).
        float right = w;
        float buttonsH = 0;
        for (const uint32_t code : {OB_SELECT_CHILD_CLOSE, OB_SELECT_CHILD_OBSERVE}) {
            const FrameId button = FrameGetChild(m_frameId, code);
            if (!button)
                continue;
            float size[2] = {0, 0};
            FrameCalcNaturalSize(button, size);
            const float bw = std::max(size[0], OB_BUTTON_MIN_WIDTH);
            ObPlace(button, right - bw, 0, bw, size[1]);
            right -= bw;
            buttonsH = std::max(buttonsH, size[1]);
        }
        const float bottom = buttonsH ? buttonsH + OB_GAP : 0;
        // Both get the same rectangle; Refresh shows one and hides the other.
        for (const uint32_t code : {OB_SELECT_CHILD_LIST, OB_SELECT_CHILD_NO_GAMES})
            ObPlace(FrameGetChild(m_frameId, code), 0, bottom, w, top - bottom);
    }

    // Records the key for the dialog and updates the button. It sends nothing to the list, so it
    // can be called from the list's own notices without a loop.
    void Select(uint32_t key) {
        if (key == m_selectedGameKey)
            return;
        m_selectedGameKey = key;
        UpdateObserveButton();
    }
    // Sends the observe request for the selected game. Without a selection, or with a request
    // still unanswered, it does nothing, so double clicks and the countdown cannot stack up
    // requests.
    void Observe() {
        if (!m_selectedGameKey || (m_flags & OB_SELECT_FLAG_PENDING))
            return;
        // Set before the request goes out: a reply that came back during the call would clear the
        // flag, and setting it afterwards would leave it stuck.
        m_flags |= OB_SELECT_FLAG_PENDING;
        UpdateObserveButton();
        MissionCliObserveGame(m_selectedGameKey);
    }
    // Hands the rotation the keys of the collapsed categories, plus those of the expanded ones
    // after a full refresh. A toggle passes null instead of an expanded list, which is distinct
    // from passing an empty one.
    void SyncRotation(bool collapsedOnly) {
        const FrameId list = FrameGetChild(m_frameId, OB_SELECT_CHILD_LIST);
        if (!list)
            return;
        TArray<uint32_t> collapsed;
        FrameSendMsg(list, OB_LIST_MSG_GET_KEYS, OB_LIST_KEYS_COLLAPSED,
                     reinterpret_cast<uintptr_t>(&collapsed));
        TArray<uint32_t> expanded;
        if (!collapsedOnly)
            FrameSendMsg(list, OB_LIST_MSG_GET_KEYS, OB_LIST_KEYS_EXPANDED,
                         reinterpret_cast<uintptr_t>(&expanded));
        ObAutoObserveSync(ObAutoObserveGet(), collapsed, collapsedOnly ? nullptr : &expanded);
    }
    // The countdown ran out: watch the next game of the rotation, or count
    // down again when it has none the server still offers.
    void AutoObserve() {
        const uint32_t key = ObAutoObserveNext(ObAutoObserveGet());
        // The rotation outlives the dialog and may hold a key whose game has ended, so it is
        // looked up before use.
        if (key && MissionCliObserveFindGame(key)) {
            // Must come first, because Observe reads the selected key.
            Select(key);
            Observe();
            return;
        }
        if (const FrameId control = FrameGetChild(m_frameId, OB_SELECT_CHILD_AUTO))
            FrameSendMsg(control, OB_AUTO_MSG_RESTART, 0, 0);
    }
    // To be called after a change to the selected key or the pending flag; the button is enabled
    // only with a key and no request under way.
    void UpdateObserveButton() {
        if (const FrameId button = FrameGetChild(m_frameId, OB_SELECT_CHILD_OBSERVE))
            FrameEnable(button, m_selectedGameKey && !(m_flags & OB_SELECT_FLAG_PENDING));
    }
    void Refresh();

    // Holds OB_SELECT_FLAG_PENDING.
    uint32_t m_flags = 0;
    // The dialog's own copy of the selection, used by Observe; 0 for none. The list keeps another,
    // and its notices bring changes over to this one.
    uint32_t m_selectedGameKey = 0;
};

// Brings the rows in line with the client's games by difference instead of rebuilding, so that
// rows still valid keep their frames and selection. The order is fixed: remove, add, update the
// rotation, then select.
void CObGameSelect::Refresh() {
    const FrameId list = FrameGetChild(m_frameId, OB_SELECT_CHILD_LIST);
    if (!list)
        return;
    TArray<uint32_t> listed;
    FrameSendMsg(list, OB_LIST_MSG_GET_KEYS, OB_LIST_KEYS_ALL,
                 reinterpret_cast<uintptr_t>(&listed));
    // Sorted so that equal keys are neighbours in the removal loop and the binary search further
    // down is valid.
    std::sort(listed.Ptr(), listed.Ptr() + listed.Count());
    TArray<const MissionCliObservable*> games;
    const uint32_t count = MissionCliObserveGetCount();
    // Null entries are skipped, so the array can be shorter than the count.
    for (uint32_t n = 0; n < count; ++n)
        if (const MissionCliObservable* game = MissionCliObserveGetGame(n))
            games.Add(game);
    std::sort(games.Ptr(), games.Ptr() + games.Count(),
              [](const MissionCliObservable* a, const MissionCliObservable* b) {
                  return a->gameKey < b->gameKey;
              });
    // Starting at 0 also skips key 0, which stands for "no game". With listed keys 4, 4 and 9,
    // each of 4 and 9 is checked once.
    uint32_t previous = 0;
    // Vanished games go before new ones are added, because adding can sort rows, and ObGameSort
    // needs the games of the rows it compares. Removing the selected game comes back as a notice
    // that sets this dialog's key to 0.
    for (const uint32_t key : listed) {
        if (key == previous)
            continue;
        previous = key;
        if (!MissionCliObserveFindGame(key))
            FrameSendMsg(list, OB_LIST_MSG_REMOVE, key, 0);
    }
    // The keys listed before the removals still serve here, since a removed key has no game in
    // this array.
    for (const MissionCliObservable* game : games)
        if (!std::binary_search(listed.Ptr(), listed.Ptr() + listed.Count(), game->gameKey))
            FrameSendMsg(list, OB_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(game), 0);
    // Done once rows are final, as the keys are read back from the list.
    SyncRotation(false);
    // Reached on the first fill and after the selected game vanished; a selection that still
    // stands is left alone. An empty list gives key 0, and Select then has nothing to change.
    if (!m_selectedGameKey) {
        uint32_t key = 0;
        FrameSendMsg(list, OB_LIST_MSG_SELECT_FIRST, 0, reinterpret_cast<uintptr_t>(&key));
        Select(key);
    }
    // Taken from the client's count rather than from the rows, so it also covers a list that was
    // already up to date.
    const bool any = count != 0;
    FrameShow(list, any);
    if (const FrameId none = FrameGetChild(m_frameId, OB_SELECT_CHILD_NO_GAMES))
        FrameShow(none, !any);
    FrameRequestLayout(m_frameId);
}

bool CObGameSelect::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                 uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* dialog = Ptr<CObGameSelect>(*hdr);
    switch (hdr->msgId) {
        case OB_UI_MSG_OBSERVE_REPLY:
            // A reply of either outcome ends the wait; its parameters are not read here.
            dialog->m_flags &= ~OB_SELECT_FLAG_PENDING;
            dialog->UpdateObserveButton();
            break;
        case MISSION_UI_OBSERVE_LIST:
            dialog->Refresh();
            break;
        case OB_SELECT_MSG_GET_SELECTED:
            if (auto* out = reinterpret_cast<uint32_t*>(p2))
                *out = dialog->m_selectedGameKey;
            break;
        // The timer is set again after each refresh request, which keeps the list polling for as
        // long as the dialog exists.
        case FRAME_MSG_TIMER: {
            const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
            if (!timer || timer->code != OB_SELECT_TIMER_REFRESH)
                return false;
            // Copied first because the dialog may be gone after the refresh, and then reading
            // dialog->m_frameId would touch freed memory.
            const FrameId frameId = dialog->m_frameId;
            MissionCliObserveRefresh();
            // The refresh above may answer at once through the dialog.
            if (FrameIsValid(frameId))
                FrameSetTimer(frameId, OB_SELECT_TIMER_REFRESH, OB_SELECT_REFRESH_SECONDS);
            break;
        }
        default:
            return false;
    }
    *result = 0;
    return true;
}

}  // namespace

// This and the next three functions are where the record's neutrally named fields get their
// meaning; the rest of the code reads them through these. The id is not range-checked, so callers
// compare it with MISSIONS before a lookup.
uint32_t ObGameMissionId(const MissionCliObservable& game) {
    return game.valueA;
}
// Elapsed minutes as last received; the card adds local time on top, while the row sort uses the
// plain value.
uint32_t ObGameMinutes(const MissionCliObservable& game) {
    return game.valueB;
}
uint32_t ObGameCategory(const MissionCliObservable& game) {
    return game.byteC;
}
// 0 means the game belongs to no event.
uint32_t ObGameEventId(const MissionCliObservable& game) {
    return game.byteD;
}

uint32_t ObGameListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CObGameList>(hdr, p1, p2);
}

uint32_t ObGameSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CObGameSelect>(hdr, p1, p2);
}

// Gives the category's frame, or 0 when no listed game has needed that category or the list has no
// page yet.
FrameId ObGameListGetCategory(FrameId list, uint32_t displayCategory) {
    const FrameId page = ObCategoryPage(list);
    return page ? CtlFrameListGetItemFrameId(page, displayCategory) : 0;
}

// Searches the categories for the row, since the key alone does not tell where it is; 0 if it is
// not listed. Rows in collapsed categories are found too, as collapsing only hides them.
FrameId ObGameListGetEntry(FrameId list, uint32_t gameKey) {
    FrameId found = 0;
    ObForEachCategory(list, [&](FrameId category) {
        if (!found)
            if (const FrameId rows = FrameGetChild(category, OB_CATEGORY_CHILD_LIST))
                found = CtlFrameListGetItemFrameId(rows, gameKey);
    });
    return found;
}

uint32_t ObGameSelectGetSelected(FrameId dialog) {
    // Stays 0 if the frame does not answer, so a caller sees the same result as for a dialog
    // without a selection.
    uint32_t key = 0;
    FrameSendMsg(dialog, OB_SELECT_MSG_GET_SELECTED, 0, reinterpret_cast<uintptr_t>(&key));
    return key;
}
