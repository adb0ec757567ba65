// The instance view: one instance of one tournament with its detail, state
// header, instance drop list, filter menu and party list. See AtnInt.h.
#include "Vh/Ui/Game/AutoTourn/AtnInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint32_t ATN_VIEW_TEXT_BACK = 27;
constexpr uint32_t ATN_VIEW_TEXT_CLOSE = 40;
constexpr uint32_t ATN_VIEW_TEXT_INSTANCE_PLAIN = 63454;
constexpr uint32_t ATN_VIEW_TEXT_INSTANCE_JOINED = 63060;
constexpr uint32_t ATN_VIEW_TEXT_INSTANCE = 63059;
constexpr uint32_t ATN_VIEW_TEXT_STATE_OPEN = 59860;
constexpr uint32_t ATN_VIEW_TEXT_STATE_DAILY = 59858;
constexpr uint32_t ATN_VIEW_TEXT_STATE_ROUND = 73505;
constexpr uint32_t ATN_VIEW_TEXT_FILTER_ALL = 64053;
constexpr uint32_t ATN_VIEW_TEXT_FILTER_PAIRS = 64051;
constexpr uint32_t ATN_VIEW_STYLES_BUTTON = 0x40100;
constexpr float ATN_FILTER_FACE_SIZE = 24.0f;
constexpr uint32_t ATN_FILTER_ART_ICONS = 293024;       // 128 x 32: four 24 x 24 icons
constexpr uint32_t ATN_FILTER_ART_BACKGROUND = 293022;  // 64 x 64: three 24 x 24 faces
constexpr uint32_t ATN_FILTER_ART_HIGHLIGHT = 152636;   // 32 x 32

// Indexed by the ATN_FILTER_LIST_* values and shared by every filter face. AtnFilterFaceProc fills
// it when its class starts and empties it when the class ends. A null entry means there is no list
// to draw from.
HFrameImageList s_atnFilterLists[3] = {};

// Turns the art id into a path, then cuts `count` images of size `image` out of a page of size
// `page`. The caller owns the handle and has to close it.
HFrameImageList AtnFilterLoadList(uint32_t art, const Coord2u& image, const Coord2u& page,
                                  uint32_t count, uint32_t format, uint32_t texOp, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(format, texOp, flags, image, page, path, count);
}

// The view holds a tournament id and a 1-based instance id, both set from outside through
// ATN_VIEW_MSG_* messages. User input is not applied here: a button, list or filter choice goes to
// the parent as ATN_VIEW_NOTIFY_*, and the parent answers with messages that change the view.
// m_instanceCount and m_listMode cache what the drop list was last built from, so a tournament
// change rebuilds it only when one of them differs.
class CAtnInstanceView : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t) override {
        if (const FrameId header =
                FrameCreate(m_frameId, 0x80100, ATN_VIEW_CHILD_HEADER, CtlTextProc, 0, nullptr))
            FrameSetTextStyle(header, 8);
        FrameCreate(m_frameId, 0x100, ATN_VIEW_CHILD_INSTANCES, UiCtlDropListProc, 0, nullptr);
        // Names the proc that draws the menu's own button, the same one FillFilterMenu gives to
        // the entries.
        const UiCtlDropMenuCreate menu{AtnFilterFaceProc, 0};
        FrameCreate(m_frameId, 0x100, ATN_VIEW_CHILD_FILTER, UiCtlDropMenuProc,
                    reinterpret_cast<uintptr_t>(&menu), nullptr);
        for (const auto& [code, text] : {std::pair{ATN_VIEW_CHILD_BACK, ATN_VIEW_TEXT_BACK},
                                         std::pair{ATN_VIEW_CHILD_CLOSE, ATN_VIEW_TEXT_CLOSE}})
            if (const FrameId button =
                    FrameCreate(m_frameId, ATN_VIEW_STYLES_BUTTON, code, UiCtlBtnProc, 0, nullptr))
                CtlBtnSetText(button, TextEncodeId(text));
        FrameCreate(m_frameId, 0, ATN_VIEW_CHILD_PARTIES, AtnPartyListProc, 0, nullptr);
        FrameCreate(m_frameId, 0x100, ATN_VIEW_CHILD_DETAIL, AtnTournamentDetailProc, 0, nullptr);
        // No tournament is set yet and the instance count is 0, so this hides the filter until
        // SetTournament runs.
        UpdateFilterShown();
    }
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        switch (notify->childCode) {
            case ATN_VIEW_CHILD_BACK:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ATN_VIEW_NOTIFY_BACK, 0, 0);
                break;
            case ATN_VIEW_CHILD_CLOSE:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ATN_VIEW_NOTIFY_CLOSE, 0, 0);
                break;
            case ATN_VIEW_CHILD_INSTANCES:
                // Rows count from 0 and instances from 1, so row 2 is reported as instance 3. The
                // null index means no row is selected and must not be turned into an instance.
                if (notify->notifyId == CTL_DROPLIST_NOTIFY_SELECTION &&
                    uint32_t(notify->notifyData) != CTL_DROPLIST_INDEX_NULL)
                    FrameNotifyParent(m_frameId, ATN_VIEW_NOTIFY_INSTANCE,
                                      uint32_t(notify->notifyData) + 1, 0);
                break;
            case ATN_VIEW_CHILD_FILTER:
                // The menu asks for its entries when it needs them, and childFrameId is the frame
                // that receives them. A chosen entry comes back as its code, which is the filter
                // value itself, so it is passed on unchanged.
                if (notify->notifyId == UI_CTL_DROP_MENU_NOTIFY_FILL)
                    FillFilterMenu(notify->childFrameId);
                else if (notify->notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN)
                    FrameNotifyParent(m_frameId, ATN_VIEW_NOTIFY_FILTER, notify->notifyData, 0);
                break;
            default:
                break;
        }
    }
    void OnFrameLayout(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // A missing back button counts as hidden, which makes Vanished choose to close.
    bool BackShown() const {
        const FrameId back = Child(ATN_VIEW_CHILD_BACK);
        return back && FrameIsShown(back);
    }
    // The tournament vanished: back to the list, or close when there is no back.
    bool Vanished() {
        // Callers must return at once on true: the parent may switch pages or close the window
        // while it handles the notice, and this view can go with it.
        if (AtnTournamentGet(m_tournId))
            return false;
        FrameNotifyParent(m_frameId, BackShown() ? ATN_VIEW_NOTIFY_BACK : ATN_VIEW_NOTIFY_CLOSE, 0,
                          0);
        return true;
    }
    // Brings the party list, the detail and the state header up to date. An id of 0 means not set
    // yet, and then there is nothing to refresh.
    void Refresh() {
        if (!m_tournId || !m_instanceId || Vanished())
            return;
        // Copied to a local because the two messages below may end this frame; the validity check
        // after them must not read a member.
        const FrameId frameId = m_frameId;
        if (const FrameId parties = Child(ATN_VIEW_CHILD_PARTIES))
            FrameSendMsg(parties, ATN_PARTIES_MSG_REFRESH, 0, 0);
        if (const FrameId detail = Child(ATN_VIEW_CHILD_DETAIL))
            FrameSendMsg(detail, ATN_DETAIL_MSG_REFRESH, 0, 0);
        // Looked up only after the messages, since handling them may have removed the tournament
        // or the frame.
        const AtnTournament* tourn = AtnTournamentGet(m_tournId);
        if (!FrameIsValid(frameId) || !tourn)
            return;
        const char16_t* state = nullptr;
        // Periods 0 and 5 share one text and period 1 has its own. Any other value, 3 for example,
        // gets the round text with AtnRoundText filled in.
        if (tourn->period == 0 || tourn->period == 5)
            state = TextEncodeId(ATN_VIEW_TEXT_STATE_OPEN);
        else if (tourn->period == 1)
            state = TextEncodeId(ATN_VIEW_TEXT_STATE_DAILY);
        else
            state =
                TextEncodeFormat(ATN_VIEW_TEXT_STATE_ROUND, {TextCoded(10, AtnRoundText(*tourn))});
        if (const FrameId header = Child(ATN_VIEW_CHILD_HEADER))
            CtlTextSetText(header, state);
        // The header is placed at its natural width, which changes with the text.
        FrameRequestLayout(m_frameId);
    }
    // Compares the tournament with the cached count and mode to do the least work. With the mode
    // unchanged, going from 3 to 4 instances rebuilds the drop list, while staying at 3 refreshes
    // the detail alone.
    void TournamentChanged() {
        if (!m_tournId || Vanished())
            return;
        if (const FrameId detail = Child(ATN_VIEW_CHILD_DETAIL))
            FrameSendMsg(detail, ATN_DETAIL_MSG_REFRESH, 0, 0);
        const AtnTournament* tourn = AtnTournamentGet(m_tournId);
        if (!tourn)
            return;
        // Kept before the member is overwritten, as the comparison below needs the old count.
        const uint32_t formerCount = m_instanceCount;
        m_instanceCount = tourn->instanceCount;
        const uint32_t mode = AtnListMode(*tourn);
        if (mode == m_listMode) {
            if (formerCount != m_instanceCount)
                RebuildInstances();
            return;
        }
        // The mode decides both the row texts and whether the filter is offered, so both are
        // redone.
        m_listMode = mode;
        UpdateFilterShown();
        RebuildInstances();
    }
    // Has to come before SetInstance, which sends m_tournId on to the party list and selects a row
    // in the list built here. m_instanceId keeps its former value until then.
    void SetTournament(uint32_t tournId) {
        m_tournId = tournId;
        if (const FrameId detail = Child(ATN_VIEW_CHILD_DETAIL))
            FrameSendMsg(detail, ATN_DETAIL_MSG_SET, tournId, 0);
        const AtnTournament* tourn = AtnTournamentGet(tournId);
        // An unknown tournament counts as having no instances, which hides both the drop list and
        // the filter.
        m_instanceCount = tourn ? tourn->instanceCount : 0;
        m_listMode = tourn ? AtnListMode(*tourn) : ATN_LIST_MODE_NONE;
        RebuildInstances();
        UpdateFilterShown();
    }
    void SetInstance(uint32_t instance) {
        m_instanceId = instance;
        const FrameId instances = Child(ATN_VIEW_CHILD_INSTANCES);
        // Instance 3 selects row 2, provided the list has at least three rows. An instance beyond
        // the listed rows leaves the selection alone but still reaches the party list below.
        // Testing for 0 first keeps the subtraction from wrapping.
        if (instances && instance && instance - 1 < CtlDropListGetCount(instances))
            CtlDropListSelect(instances, instance - 1);
        // The party list takes both ids in one message, tournament first and instance second.
        const uint32_t set[2] = {m_tournId, m_instanceId};
        if (const FrameId parties = Child(ATN_VIEW_CHILD_PARTIES))
            FrameSendMsg(parties, ATN_PARTIES_MSG_SET, reinterpret_cast<uintptr_t>(set), 0);
    }
    // Stores the filter as the user's preference, then brings the menu button's face, its tip and
    // the party list in line with it. CAtnMain::View reads the same preference back to set up a
    // newly viewed tournament.
    void SetFilter(uint32_t filter) {
        PrefSetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT, filter);
        if (const FrameId menu = Child(ATN_VIEW_CHILD_FILTER)) {
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_SET_BUTTON_FACE, filter, 0);
            // The menu writes its button's id through this address; if it stays 0 there is no
            // button to give a tip.
            FrameId button = 0;
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_GET_BUTTON, 0,
                         reinterpret_cast<uintptr_t>(&button));
            if (button) {
                const uint32_t tipId = filter == 0 ? 64052 : filter == 1 ? 64054 : ATN_TEXT_NONE;
                const char16_t* tip = TextEncodeId(tipId);
                uint32_t units = 0;
                // The tip is passed with its size in bytes, terminator included: a text of 5 units
                // gives (5 + 1) * 2 = 12.
                while (tip[units])
                    ++units;
                FrameSetTip(button, 0, UiTipTextProc, tip, (units + 1) * sizeof(char16_t));
            }
        }
        if (const FrameId parties = Child(ATN_VIEW_CHILD_PARTIES))
            FrameSendMsg(parties, ATN_PARTIES_MSG_SET_FILTER, filter, 0);
    }
    // Refills the drop list from m_tournId, m_listMode and m_instanceCount, which must all be
    // current before the call, then selects the viewed instance again.
    void RebuildInstances() {
        const FrameId instances = Child(ATN_VIEW_CHILD_INSTANCES);
        if (!instances)
            return;
        const uint32_t joined = AtnJoinedInstance(m_tournId);
        CtlDropListClear(instances);
        FrameShow(instances, m_instanceCount != 0);
        // The count is the server's: the list offers ATN_MAX_INSTANCES at most.
        const uint32_t count = std::min(m_instanceCount, ATN_MAX_INSTANCES);
        for (uint32_t instance = 1; instance <= count; ++instance) {
            // In mode 0 each row gets the plain text. In the other modes the joined instance
            // stands out: with 3 instances and number 2 joined, row 1 gets the joined text and
            // rows 0 and 2 the ordinary one.
            uint32_t textId = ATN_VIEW_TEXT_INSTANCE_PLAIN;
            if (m_listMode != 0)
                textId =
                    instance == joined ? ATN_VIEW_TEXT_INSTANCE_JOINED : ATN_VIEW_TEXT_INSTANCE;
            // Adding in ascending order without gaps keeps row = instance - 1, which OnFrameNotify
            // and SetInstance rely on.
            CtlDropListAddItem(instances, TextEncodeFormat(textId, {TextNum(1, instance)}),
                               instance);
        }
        // Clearing the list lost its selection. It is restored only if the viewed instance still
        // has a row.
        if (m_instanceId && m_instanceId - 1 < CtlDropListGetCount(instances))
            CtlDropListSelect(instances, m_instanceId - 1);
        FrameRequestLayout(m_frameId);
    }
    // The filter needs a mode other than 0 and at least one instance. The new layout is needed
    // because a hidden filter gives up its space, and the drop list then moves to the right edge.
    void UpdateFilterShown() {
        FrameShowOptional(Child(ATN_VIEW_CHILD_FILTER), m_listMode != 0 && m_instanceCount != 0);
        FrameRequestLayout(m_frameId);
    }
    void FillFilterMenu(FrameId menu) {
        // Static because the entries pass the addresses of these words to the face proc. The order
        // follows the entries: kFaces[0] holds 1 for entry 1, and kFaces[1] holds 0 for entry 0.
        static constexpr uintptr_t kFaces[2][1] = {{1}, {0}};  // the faces' first words
        TextBuffer all, pairs;
        TextEncodeIdBuf(&all, ATN_VIEW_TEXT_FILTER_ALL);
        TextEncodeIdBuf(&pairs, ATN_VIEW_TEXT_FILTER_PAIRS);
        // The leading number is the entry's code, which returns with
        // UI_CTL_DROP_MENU_NOTIFY_CHOSEN and ends up in SetFilter. It has to match the value in
        // the entry's face, or the icon would show another filter.
        const UiCtlDropMenuEntry entries[] = {
            {1, {nullptr, AtnFilterFaceProc, reinterpret_cast<uintptr_t>(kFaces[0]), all.Ptr()}},
            {0, {nullptr, AtnFilterFaceProc, reinterpret_cast<uintptr_t>(kFaces[1]), pairs.Ptr()}},
        };
        for (const UiCtlDropMenuEntry& entry : entries)
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD_ENTRY, reinterpret_cast<uintptr_t>(&entry),
                         0);
    }

    // The tournament's own count, not cut to ATN_MAX_INSTANCES; RebuildInstances limits just the
    // rows it adds.
    uint32_t m_instanceCount = 0;
    // Counts from 1; 0 until the parent sets an instance.
    uint32_t m_instanceId = 0;
    // The AtnListMode result the drop list was last built for.
    uint32_t m_listMode = ATN_LIST_MODE_NONE;
    uint32_t m_tournId = 0;
};

// Handles the view's own messages. True means handled, with *result set to 0; false leaves *result
// untouched.
bool CAtnInstanceView::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t,
                                    uint32_t* result) {
    // hdr->param points to the slot with the object's pointer. While that slot is empty there is
    // no view to act on.
    if (!hdr->param || !*hdr->param)
        return false;
    auto* view = Ptr<CAtnInstanceView>(*hdr);
    switch (hdr->msgId) {
        case ATN_VIEW_MSG_SHOW_BACK:
            FrameShowOptional(view->Child(ATN_VIEW_CHILD_BACK), p1 != 0);
            FrameRequestLayout(view->m_frameId);
            break;
        case ATN_VIEW_MSG_REFRESH:
            view->Refresh();
            break;
        case ATN_VIEW_MSG_SET_INSTANCE:
            // Instance 0 is not accepted here. The sender has to resolve "the default one" to a
            // real instance first, as CAtnMain::View does through m_window.
            ASSERT_TEXT(p1, "instanceId");
            view->SetInstance(uint32_t(p1));
            break;
        case ATN_VIEW_MSG_SET_FILTER:
            view->SetFilter(uint32_t(p1));
            break;
        case ATN_VIEW_MSG_TOURN_CHANGED:
            view->TournamentChanged();
            break;
        case ATN_VIEW_MSG_SET_TOURN:
            view->SetTournament(uint32_t(p1));
            break;
        default:
            return false;
    }
    *result = 0;
    return true;
}

// Heights run upwards from 0 at the lower edge, so `top` starts at the client height and sinks as
// parts are placed. With height 600, a gap of 20, a detail of 100, a row of 30 and buttons of 30,
// the detail sits at 500, `top` goes to 480 and then 440, `bottom` is 50, and the party list gets
// the 390 between.
void CAtnInstanceView::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    const float w = layout->clientWidth;
    const float gap = AtnFontHeight();
    float top = layout->clientHeight;
    const FrameId detail = Child(ATN_VIEW_CHILD_DETAIL);
    const float detailH = AtnNaturalHeight(detail, w);
    AtnPlace(detail, 0, top - detailH, w, detailH);
    top -= detailH + gap;
    // One row: the header line at the left, the drop list and the filter
    // menu at the right, each at its natural size and vertically centred.
    float sizes[3][2];
    // Listed from right to left. sizes[] uses the same order, which is why the header's size is
    // sizes[2] further down.
    const uint32_t rowCodes[3] = {ATN_VIEW_CHILD_FILTER, ATN_VIEW_CHILD_INSTANCES,
                                  ATN_VIEW_CHILD_HEADER};
    float rowH = 0;
    // All three are measured before any is placed, since centring needs the height of the tallest.
    for (unsigned i = 0; i < 3; ++i) {
        AtnNaturalSize(Child(rowCodes[i]), sizes[i]);
        rowH = std::max(rowH, sizes[i][1]);
    }
    float right = w;
    for (unsigned i = 0; i < 2; ++i) {
        const FrameId child = Child(rowCodes[i]);
        if (!child || !FrameIsShown(child))
            continue;
        // A child 20 high in a row of 30 is raised by 5 from the row's lower edge.
        AtnPlace(child, right - sizes[i][0], top - rowH + (rowH - sizes[i][1]) / 2, sizes[i][0],
                 sizes[i][1]);
        // Only children that are shown take up width; hidden ones are skipped above, so no hole is
        // left in the row.
        right -= sizes[i][0];
    }
    // The header is cut to the width left over, so it can't run under the drop list: 400 wide with
    // a filter of 24 and a list of 120 leaves it 256 at most.
    AtnPlace(Child(ATN_VIEW_CHILD_HEADER), 0, top - rowH + (rowH - sizes[2][1]) / 2,
             std::min(sizes[2][0], right), sizes[2][1]);
    top -= rowH + gap / 2;
    float buttonsRight = w;
    float buttonsH = 0;
    // Close comes first and so takes the right corner, with back to its left. A hidden back button
    // changes nothing for close.
    for (const uint32_t code : {ATN_VIEW_CHILD_CLOSE, ATN_VIEW_CHILD_BACK}) {
        const FrameId button = Child(code);
        if (!button || !FrameIsShown(button))
            continue;
        float size[2];
        AtnNaturalSize(button, size);
        const float bw = std::max(size[0], ATN_BUTTON_MIN_WIDTH);
        AtnPlace(button, buttonsRight - bw, 0, bw, size[1]);
        buttonsRight -= bw;
        buttonsH = std::max(buttonsH, size[1]);
    }
    // Without any shown button just the gap remains below the party list.
    const float bottom = buttonsH + gap;
    AtnPlace(Child(ATN_VIEW_CHILD_PARTIES), 0, bottom, w, top - bottom);
}

}  // namespace

uint32_t AtnInstanceViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CAtnInstanceView>(hdr, p1, p2);
}

// Maps a toggle button element to a list and an image in it. The icons lie in pairs, up then down:
// state 1 uses images 0 and 1, state 0 uses 2 and 3. So state 0 pressed gives 2 + 1 = 3.
AtnFilterImage AtnFilterFaceImage(uint32_t element, uint32_t state) {
    switch (element) {
        case UI_CTL_TOGGLE_BTN_ELEMENT_BACK_DOWN:
            return {ATN_FILTER_LIST_BACKGROUND, 2};
        case UI_CTL_TOGGLE_BTN_ELEMENT_BACK:
            return {ATN_FILTER_LIST_BACKGROUND, 1};
        case UI_CTL_TOGGLE_BTN_ELEMENT_HIGHLIGHT:
            return {ATN_FILTER_LIST_HIGHLIGHT, 0};
        case UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN:
        case UI_CTL_TOGGLE_BTN_ELEMENT_FACE:
            // Only two filters have icons; other states leave the switch and get no image.
            if (state > 1)
                break;
            return {ATN_FILTER_LIST_ICONS,
                    (state == 0 ? 2u : 0u) +
                        (element == UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN ? 1u : 0u)};
        default:
            break;
    }
    // The list is a mere filler here, and callers must test for ATN_FILTER_NO_IMAGE before using
    // it.
    return {ATN_FILTER_LIST_ICONS, ATN_FILTER_NO_IMAGE};
}

// The filter menu's face: the game's toggle button at 24 x 24 with its own
// image lists, made when the class starts and closed when it ends.
uint32_t AtnFilterFaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        // Makes the toggle button the base class. This proc replaces size and element drawing and
        // leaves other messages to FrameDefProc.
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlToggleBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE:
            // A second start without a shutdown in between would overwrite the handles, and the
            // first lists could no longer be closed.
            ASSERT_TEXT(!s_atnFilterLists[0] && !s_atnFilterLists[1] && !s_atnFilterLists[2],
                        "the filter face's image lists are made once");
            s_atnFilterLists[ATN_FILTER_LIST_ICONS] =
                AtnFilterLoadList(ATN_FILTER_ART_ICONS, {24, 24}, {128, 32}, 4, 19, 7, 18);
            s_atnFilterLists[ATN_FILTER_LIST_BACKGROUND] =
                AtnFilterLoadList(ATN_FILTER_ART_BACKGROUND, {24, 24}, {64, 64}, 3, 19, 7, 18);
            s_atnFilterLists[ATN_FILTER_LIST_HIGHLIGHT] = AtnFilterLoadList(
                ATN_FILTER_ART_HIGHLIGHT, {32, 32}, {32, 32}, 1, 21, 14, 0x100000);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            // Entries are set back to null after closing, so that a later start passes the
            // assertion above and no closed handle is used for drawing.
            for (HFrameImageList& list : s_atnFilterLists) {
                if (list)
                    HandleClose(HandleFrom(list));
                list = nullptr;
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                // A fixed size that ignores the space on offer.
                calc->outSize[0] = ATN_FILTER_FACE_SIZE;
                calc->outSize[1] = ATN_FILTER_FACE_SIZE;
            }
            return 0;
        case FRAME_MSG_DRAW_ELEMENT:
            if (const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1)) {
                // element->param carries the toggle state, the filter value for this face.
                const AtnFilterImage image = AtnFilterFaceImage(element->element, element->param);
                // A list whose art is missing draws nothing.
                if (image.image == ATN_FILTER_NO_IMAGE || !s_atnFilterLists[image.list])
                    return 0;
                HGrModel model = nullptr;
                FrameContentAddImage(hdr->frameId, element->rect, s_atnFilterLists[image.list],
                                     image.image, element->layer, &model);
                // The caller may ask for the model that was made. When nothing is drawn, outModel
                // is not written.
                if (element->outModel)
                    *reinterpret_cast<HGrModel*>(element->outModel) = model;
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
