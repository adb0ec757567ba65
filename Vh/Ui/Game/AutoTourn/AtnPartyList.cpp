// The instance view's party list: the categories of party rows under a
// column header, or a text when the instance has no parties. See AtnInt.h.
#include "Vh/Ui/Game/AutoTourn/AtnInt.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/UiTip.h"

#include <utility>

namespace {

// Refresh shows one of these two texts when the instance has no parties: this one if the list mode
// is 0, the next one for other modes.
constexpr uint32_t ATN_PARTIES_TEXT_EMPTY_PLAIN = 61758;
constexpr uint32_t ATN_PARTIES_TEXT_EMPTY = 61759;
constexpr uint32_t ATN_PARTIES_STYLES_VIEW = 0x20000;
// The captions below take the codes 1 to 5, so the divider gets 0, which none of them uses.
// OnFrameLayout finds the children again by these codes.
constexpr uint32_t ATN_HEADER_CHILD_DIVIDER = 0;
constexpr uint32_t ATN_HEADER_CHILD_NAME = 2;
constexpr float ATN_HEADER_INSET = 4.0f;
constexpr float ATN_HEADER_GAP = 2.0f;

struct AtnHeaderCaption {
    uint32_t code;
    uint32_t styles;
    uint32_t textId;
    uint32_t tipId;  // 0: none
};
// A textId of 0 creates the caption without a text. The name caption starts that way, and without
// a tip, because both depend on the tournament type and arrive with ATN_HEADER_MSG_SET_TYPE.
constexpr AtnHeaderCaption kAtnHeaderCaptions[] = {
    {1, 0x84000, 59851, 61752}, {ATN_HEADER_CHILD_NAME, 0x82000, 0, 0},
    {3, 0x84000, 59853, 61751}, {4, 0x84000, 59852, 61753},
    {5, 0x84000, 61754, 61755},
};

void AtnHeaderSetTip(FrameId caption, uint32_t tipId) {
    if (!caption)
        return;
    FrameSetMouseFlags(caption, FRAME_MOUSE_HOVER, 0);
    const char16_t* tip = TextEncodeId(tipId);
    uint32_t units = 0;
    // The tip is handed over as a block of bytes, so its length is counted here and the terminator
    // is added to the size. A tip of 5 units gives (5 + 1) * 2 = 12 bytes.
    while (tip[units])
        ++units;
    FrameSetTip(caption, 0x1000, UiTipTextProc, tip, (units + 1) * sizeof(char16_t));
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(caption, 10, 3, offset);
}

// ---------------------------------------------------------------------------
// The column header

class CAtnPartyHeader : public CUiCtlInstance {
public:
    // p1 is the tournament type: 1 picks one pair of name text and tip, other values pick the
    // second pair. The message counts as handled even if the name caption is missing.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (!hdr->param || !*hdr->param || hdr->msgId != ATN_HEADER_MSG_SET_TYPE)
            return false;
        const FrameId name = FrameGetChild(hdr->frameId, ATN_HEADER_CHILD_NAME);
        if (name) {
            CtlTextSetText(name, TextEncodeId(p1 == 1 ? 59849 : 59850));
            AtnHeaderSetTip(name, p1 == 1 ? 61749 : 61750);
        }
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t) override {
        for (const AtnHeaderCaption& caption : kAtnHeaderCaptions) {
            const char16_t* text = caption.textId ? TextEncodeId(caption.textId) : nullptr;
            const FrameId frame = FrameCreate(m_frameId, caption.styles, caption.code, CtlTextProc,
                                              reinterpret_cast<uintptr_t>(text), nullptr);
            // A caption that could not be created is skipped and the others still appear.
            // OnFrameLayout copes with the gap, as AtnPlace ignores a missing child.
            if (!frame)
                continue;
            FrameSetTextStyle(frame, 3);
            if (caption.tipId)
                AtnHeaderSetTip(frame, caption.tipId);
        }
        FrameCreate(m_frameId, 0, ATN_HEADER_CHILD_DIVIDER, UiCtlDividerProc, 0, nullptr);
    }
    // y grows upwards, so the divider lies along the bottom edge and the captions take the height
    // above it. Caption 1 has a fixed width at the left, 5, 4 and 3 have fixed widths at the
    // right, and the name gets what remains.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float w = layout->clientWidth;
        const FrameId divider = FrameGetChild(m_frameId, ATN_HEADER_CHILD_DIVIDER);
        const float dividerH = AtnNaturalHeight(divider, w);
        AtnPlace(divider, 0, 0, w, dividerH);
        const float h = layout->clientHeight - dividerH;
        float left = ATN_HEADER_INSET;
        float right = w - ATN_HEADER_INSET;
        AtnPlace(FrameGetChild(m_frameId, 1), left, dividerH, 40, h);
        left += 40 + ATN_HEADER_GAP;
        // Works from the right edge inwards, so this order is the order on screen from right to
        // left. With w = 400, caption 5 covers 296 to 396, caption 4 covers 214 to 294 and caption
        // 3 covers 132 to 212.
        for (const auto& [code, width] :
             {std::pair{5u, 100.0f}, std::pair{4u, 80.0f}, std::pair{3u, 80.0f}}) {
            AtnPlace(FrameGetChild(m_frameId, code), right - width, dividerH, width, h);
            right -= width + ATN_HEADER_GAP;
        }
        // With w = 400 this covers 46 to 130. In a very narrow header right - left turns negative,
        // and AtnPlace makes the width 0.
        AtnPlace(FrameGetChild(m_frameId, ATN_HEADER_CHILD_NAME), left, dividerH, right - left, h);
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = calc->availableWidth;
        // The 6 units on top of the font height must also hold the divider, whose height
        // OnFrameLayout takes away from the captions.
        calc->outSize[1] = AtnFontHeight() + 6;
    }
};

// ---------------------------------------------------------------------------
// The list

class CAtnPartyList : public CUiCtlInstance {
public:
    // SET and SET_FILTER store what the next REFRESH reads, so REFRESH has to come last. While
    // param holds no instance the message is left unhandled.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* list = Ptr<CAtnPartyList>(*hdr);
        switch (hdr->msgId) {
            case ATN_PARTIES_MSG_REFRESH:
                list->Refresh();
                break;
            case ATN_PARTIES_MSG_SET:
                // p1 points to two words, the tournament id and then the instance id. Null changes
                // nothing but still counts as handled.
                if (p1) {
                    const auto* words = reinterpret_cast<const uint32_t*>(p1);
                    list->Set(words[0], words[1]);
                }
                break;
            case ATN_PARTIES_MSG_SET_FILTER:
                list->m_filter = uint32_t(p1);
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t) override {
        const CtlViewChild page{0, CtlFrameListProc, 0};
        if (const FrameId view =
                FrameCreate(m_frameId, ATN_PARTIES_STYLES_VIEW, ATN_PARTIES_CHILD_VIEW,
                            UiCtlViewProc, reinterpret_cast<uintptr_t>(&page), nullptr)) {
            FramePushClass(view, UiCtlBackgroundProc, 0);
            // The header is set on the view, outside the page that CtlFrameListClear empties, so
            // it outlives a change of rows. It stays hidden until Refresh finds something to put
            // under it.
            CtlViewSetHeader(view, CtlViewChild{0, AtnPartyHeaderProc, 0});
            CtlViewShowHeader(view, false);
        }
        const CtlViewChild empty{0, CtlTextProc, 0};
        if (const FrameId view =
                FrameCreate(m_frameId, ATN_PARTIES_STYLES_VIEW, ATN_PARTIES_CHILD_EMPTY,
                            UiCtlViewProc, reinterpret_cast<uintptr_t>(&empty), nullptr)) {
            FramePushClass(view, UiCtlBackgroundProc, 0);
            FrameShow(view, false);
        }
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        // Both children get the whole client area, because Refresh shows one and hides the other.
        for (uint32_t code : {ATN_PARTIES_CHILD_VIEW, ATN_PARTIES_CHILD_EMPTY})
            AtnPlace(FrameGetChild(m_frameId, code), 0, 0, layout->clientWidth,
                     layout->clientHeight);
    }

private:
    // The page of the party view is the frame list that holds one item per category. The result is
    // 0 if the view is missing, which the callers test.
    FrameId Categories() const {
        const FrameId view = FrameGetChild(m_frameId, ATN_PARTIES_CHILD_VIEW);
        return view ? CtlViewGetPage(view) : 0;
    }
    // Switches to another instance. The old rows go at once, since they belong to the previous
    // instance; new ones come with the next Refresh. The header learns the type here, so if the
    // tournament is not found the name caption keeps what it had.
    void Set(uint32_t tournId, uint32_t instanceId) {
        m_tournId = tournId;
        m_instanceId = instanceId;
        if (const FrameId categories = Categories())
            CtlFrameListClear(categories);
        const AtnTournament* tourn = AtnTournamentGet(m_tournId);
        const FrameId view = FrameGetChild(m_frameId, ATN_PARTIES_CHILD_VIEW);
        if (tourn && view)
            if (const FrameId header = CtlViewGetHeader(view))
                FrameSendMsg(header, ATN_HEADER_MSG_SET_TYPE, tourn->type, 0);
    }
    // The category value doubles as the code of its item in the frame list. The first row of a
    // category creates that item and tells it the list mode; later rows find it by code. If the
    // item cannot be created, the row is dropped.
    void AddRow(const AtnRow& row) {
        const FrameId categories = Categories();
        if (!categories)
            return;
        FrameId category = CtlFrameListGetItemFrameId(categories, row.category);
        if (!category) {
            category = CtlFrameListAddItem(categories, 0, row.category, AtnPartyCategoryProc, 0);
            if (!category)
                return;
            // This array and the record below are locals passed by address, so the receiver has to
            // take what it needs during the send.
            const uint32_t set[2] = {row.category, m_listMode};
            FrameSendMsg(category, ATN_CATEGORY_MSG_SET, reinterpret_cast<uintptr_t>(set), 0);
        }
        const AtnRowRecord record{row.category, row.listMode, row.shade,
                                  AtnPartyGet(m_tournId, m_instanceId, row.party)};
        FrameSendMsg(category, ATN_CATEGORY_MSG_ADD_ROW, reinterpret_cast<uintptr_t>(&record), 0);
    }
    void Refresh() {
        // Clearing comes before the tournament is looked up, so an unknown tournament leaves no
        // old rows behind.
        const FrameId categories = Categories();
        if (categories)
            CtlFrameListClear(categories);
        const AtnTournament* tourn = AtnTournamentGet(m_tournId);
        if (!tourn)
            return;
        const uint32_t count = AtnPartyCount(m_tournId, m_instanceId);
        // Has to be set before AddRow, which passes m_listMode to new categories, and before the
        // empty text is chosen.
        m_listMode = AtnListMode(*tourn);
        const FrameId view = FrameGetChild(m_frameId, ATN_PARTIES_CHILD_VIEW);
        if (view)
            CtlViewShowHeader(view, count && m_listMode);
        if (count) {
            TArray<AtnRow> rows;
            AtnFillRows(m_tournId, m_instanceId, m_listMode, m_filter, &rows);
            for (const AtnRow& row : rows)
                AddRow(row);
        }
        const FrameId empty = FrameGetChild(m_frameId, ATN_PARTIES_CHILD_EMPTY);
        // The number of parties decides here, not the number of rows. If the filter leaves no rows
        // of an instance that has parties, the party view still shows and the text does not.
        FrameShowOptional(view, count != 0);
        FrameShowOptional(empty, count == 0);
        if (!count && empty)
            if (const FrameId text = CtlViewGetPage(empty))
                CtlTextSetText(text, TextEncodeId(m_listMode == 0 ? ATN_PARTIES_TEXT_EMPTY_PLAIN
                                                                  : ATN_PARTIES_TEXT_EMPTY));
        FrameRequestLayout(m_frameId);
    }

    uint32_t m_instanceId = 0;
    uint32_t m_listMode = ATN_LIST_MODE_NONE;
    uint32_t m_filter = ATN_PARTIES_INITIAL_FILTER;
    uint32_t m_tournId = 0;
};

}  // namespace

// The party list gives this procedure to its view as the header.
uint32_t AtnPartyHeaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CAtnPartyHeader>(hdr, p1, p2);
}

uint32_t AtnPartyListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CAtnPartyList>(hdr, p1, p2);
}
