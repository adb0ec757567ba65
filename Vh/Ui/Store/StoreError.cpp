// The order summary and the error panel (see StoreError.h).
#include "Vh/Ui/Store/StoreError.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Store/StoreControls.h"

#include <cmath>

namespace {

constexpr uint32_t kSummaryChildStyles = 0x300;
constexpr uint32_t kSummaryPriceStyles = 768;
constexpr uint32_t kSummaryLabelStyles = 0x8300;
constexpr float kSummaryRowGap = 8;

HFrameImageList s_storeErrorIcons;

// Rows 2..4 (the middle three) are shown only with an amount above 0.
bool SummaryRowAlwaysShown(uint32_t row) {
    // row counts from 0 here, so with five rows the ones that depend on their amount are 1, 2 and
    // 3.
    return row == 0 || row == STORE_SUMMARY_ROWS - 1;
}

// Keeps no copy of the order. The amounts go straight on to the price text children, and the
// layout finds labels and amounts by child code.
class CStoreOrderSummary : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        layout->BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_START, true);
        // Rows run from top to bottom, and the child codes come from the two tables because they
        // do not follow that order. Row 0 is label 7 with price text 2, row 2 is label 5 with
        // price text 0.
        for (uint32_t row = 0; row < STORE_SUMMARY_ROWS; ++row) {
            layout->BeginRow(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_START, true);
            layout->AddChild(STORE_SUMMARY_LABEL[row], Ui::CLayout::PLACE_START,
                             Ui::CLayout::PLACE_CENTER, true);
            layout->AddSpace(kSummaryRowGap, Ui::CLayout::PLACE_START, Ui::CLayout::PLACE_CENTER);
            // Placed at the far end of the row, so the amounts line up on one side whatever the
            // length of the labels.
            layout->AddChild(STORE_SUMMARY_AMOUNT[row], Ui::CLayout::PLACE_END,
                             Ui::CLayout::PLACE_CENTER, true);
            layout->End();
            layout->AddSpace(kSummaryRowGap, Ui::CLayout::PLACE_START, Ui::CLayout::PLACE_START);
        }
        layout->End();
    }

    // Handles only STORE_SUMMARY_MSG_SET and leaves result alone for anything else. A null record
    // or a refused currency counts as handled, and the rows keep what they showed before.
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                   uint32_t* result) override {
        if (hdr->msgId != STORE_SUMMARY_MSG_SET)
            return false;
        *result = 0;
        const auto* record = reinterpret_cast<const StoreOrderRecord*>(p1);
        if (!record)
            return true;
        // currency is used as an index into price.amount below, so it has to be checked before the
        // loop.
        if (record->currency >= STORE_CURRENCIES) {
            LogMsg(LOG_ERROR, "Store: order summary refused: currency slot %u out of range",
                   record->currency);
            return true;
        }
        for (uint32_t row = 0; row < STORE_SUMMARY_ROWS; ++row) {
            const float amount = record->amounts[row];
            StorePrice price{};
            price.currency = record->currency;
            // Only the slot of the record's currency is filled. A NaN or infinite amount becomes
            // 0, which also hides the row if it is one of the middle three.
            price.amount[record->currency] = std::isfinite(amount) ? amount : 0;
            const FrameId text = FrameGetChild(m_frameId, STORE_SUMMARY_AMOUNT[row]);
            if (text)
                FrameSendMsg(text, STORE_PRICE_MSG_SET, reinterpret_cast<uintptr_t>(&price), 0);
            // Amounts 20, 0, 5, 0, 15 show rows 0, 2 and 4. A negative amount hides a middle row
            // just as 0 does.
            const bool shown = SummaryRowAlwaysShown(row) || price.amount[record->currency] > 0;
            FrameShowOptional(text, shown);
            FrameShowOptional(FrameGetChild(m_frameId, STORE_SUMMARY_LABEL[row]), shown);
        }
        // Rows may have appeared or vanished, so the column must be arranged again.
        FrameRequestLayout(m_frameId);
        return true;
    }
};

// The icon and its text side by side. The panel stores no flag: STORE_ERROR_MSG_SET_ICON directly
// swaps the icon's image within the shared list.
class CStoreErrorPanel : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        layout->BeginRow(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_CENTER, true);
        layout->AddChild(STORE_ERROR_CHILD_ICON, Ui::CLayout::PLACE_START,
                         Ui::CLayout::PLACE_CENTER, true);
        layout->AddSpace(kSummaryRowGap, Ui::CLayout::PLACE_START, Ui::CLayout::PLACE_CENTER);
        // The text fills the width left over by the icon and the gap.
        layout->AddChild(STORE_ERROR_CHILD_TEXT, Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_CENTER,
                         true);
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                   uint32_t* result) override {
        if (hdr->msgId != STORE_ERROR_MSG_SET_ICON)
            return false;
        *result = 0;
        if (const FrameId icon = FrameGetChild(m_frameId, STORE_ERROR_CHILD_ICON))
            CtlImageListSetImage(icon, s_storeErrorIcons,
                                 p1 ? STORE_ERROR_IMAGE_FLAGGED : STORE_ERROR_IMAGE_PLAIN);
        return true;
    }
};

}  // namespace

// The instance handles each message first. On create the children are then added, the price texts
// with a null parameter, so they stay empty until the first record arrives.
uint32_t StoreOrderSummaryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<CStoreOrderSummary>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId) {
        for (uint32_t row = 0; row < STORE_SUMMARY_ROWS; ++row) {
            FrameCreate(hdr->frameId, kSummaryPriceStyles, STORE_SUMMARY_AMOUNT[row],
                        StorePriceTextProc, 0, nullptr);
            FrameCreate(hdr->frameId, kSummaryLabelStyles, STORE_SUMMARY_LABEL[row], CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(STORE_SUMMARY_TEXT[row])),
                        nullptr);
        }
    }
    return result;
}

uint32_t StoreErrorPanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // These two messages concern the procedure as a whole and not one panel, so they are answered
    // here and never reach the instance code.
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(STORE_ERROR_ART, path);
            s_storeErrorIcons =
                FrameImageListCreateFromArt(2, 7, 18, Coord2u{32, 32}, Coord2u{64, 64}, path, 4);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_storeErrorIcons)
                HandleClose(HandleFrom(s_storeErrorIcons));
            // Clears the handle so that no closed list stays behind in the static.
            s_storeErrorIcons = HFrameImageList{};
            return 0;
        default:
            break;
    }
    const uint32_t result = CtlInstanceProc<CStoreErrorPanel>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->frameId) {
        // The record is on the stack, so its address is valid only within this block.
        const CtlImageListImage image{s_storeErrorIcons, STORE_ERROR_IMAGE_PLAIN};
        FrameCreate(hdr->frameId, kSummaryChildStyles, STORE_ERROR_CHILD_ICON, CtlImageListProc,
                    reinterpret_cast<uintptr_t>(&image), nullptr);
        FrameCreate(hdr->frameId, kSummaryPriceStyles, STORE_ERROR_CHILD_TEXT, CtlTextProc,
                    reinterpret_cast<uintptr_t>(
                        TextEncodeId(uint32_t(*reinterpret_cast<const uintptr_t*>(p1)))),
                    nullptr);
    }
    return result;
}
