// The gold display and its coins (see GmGold.h).
#include "Vh/Ui/Game/GmGold.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlDragModel.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/GmGoldEdit.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>

namespace {

// The player's gold; none before the item client holds the inventory.
uint32_t GoldCarried() {
    // Zero before the inventory exists has visible effects: a coin cannot be dragged, and an
    // affordability display with any price above 0 takes the short colour until a gold message
    // recolours it.
    return ItemCliHasInventory() ? ItemCliGetGold() : 0;
}
uint32_t GoldStored() {
    return ItemCliHasInventory() ? ItemCliGetGoldStorage() : 0;
}

// These two ids are case labels in both procedures below, so they must stay compile-time constants
// and differ from every other case there.
constexpr uint32_t GOLD_UI_CARRIED = FRAME_MSG_GAME + ITEM_UI_GOLD;          // 0x100000ec
constexpr uint32_t GOLD_UI_STORAGE = FRAME_MSG_GAME + ITEM_UI_GOLD_STORAGE;  // 0x100000ed
constexpr uint32_t GOLD_TEXT_STYLES = 0xa8300;
constexpr uint32_t GOLD_TEXT_LAYOUT_FLAGS = 16;
constexpr uint32_t GOLD_COIN_LAYER = 5;
constexpr uint32_t GOLD_IMAGE_FORMAT = 17;
constexpr uint32_t GOLD_IMAGE_TEX_OP = 7;
constexpr uint32_t GOLD_CURSOR_HOT_SPOT[2] = {7, 14};
constexpr uint32_t GOLD_DRAG_CURSOR_ACCEPT = 9075;
constexpr uint32_t GOLD_DRAG_CURSOR_REFUSE = 8957;
constexpr uint32_t GOLD_DRAG_CURSOR_REFUSE_IMAGE = 89820;
// Private query behind GmGoldGetAmount: p2 points to a uint32_t that GmGoldProc fills with the
// record's amount.
constexpr uint32_t GOLD_MSG_INSPECT = FRAME_MSG_EX + 100;

// State of one display, allocated by GoldCreate, kept in the frame's parameter slot and deleted on
// FRAME_MSG_DESTROY. The amount is the whole sum before it is split into platinum and gold.
struct GoldRecord {
    uint32_t amount = 0;
    FrameId frameId = 0;
};

// State of one coin. A non-null dragModel marks a drag in progress and blocks a second one;
// imageList is the coin's own duplicate handle, closed with the coin.
struct GoldCoinRecord {
    HGrModel dragModel = nullptr;
    FrameId frameId = 0;
    uint32_t image = 0;
    HFrameImageList imageList = nullptr;
};

// A child that does not exist counts as hidden, so layout and measuring need no separate check for
// it.
bool GoldShown(FrameId display, uint32_t child) {
    const FrameId frame = FrameGetChild(display, child);
    return frame && FrameIsShown(frame);
}

void GoldSetNumber(FrameId display, uint32_t child, uint32_t number) {
    if (const FrameId text = FrameGetChild(display, child))
        CtlTextSetText(text, TextEncodeFormat(GOLD_TEXT_NUMBER, {TextNum(1, number)}));
}

void GoldShowChild(FrameId display, uint32_t child, bool show) {
    if (const FrameId frame = FrameGetChild(display, child))
        FrameShow(frame, show);
}

// Compares the amount with the gold available now, so it must run again when either side changes.
// Having exactly enough counts as affordable: amount 500 with 500 available keeps the text colour,
// with 499 it takes the short colour. Without an affordability style the colour from
// GoldCreateText stays.
void GoldRecolor(const GoldRecord& record, uint32_t styles) {
    uint32_t available = 0;
    if (styles & GOLD_STYLE_AFFORD_WITH_STORAGE) {
        // Both are at most a few million; the sum cannot wrap in 64 bits.
        const uint64_t sum = uint64_t(GoldCarried()) + GoldStored();
        // Clamping before the cast matters: a sum just above UINT32_MAX would otherwise be cut to
        // a tiny number and make an affordable price look too high.
        available = uint32_t(std::min<uint64_t>(sum, UINT32_MAX));
    } else if (styles & GOLD_STYLE_AFFORD) {
        available = GoldCarried();
    } else {
        return;
    }
    const uint32_t color = available < record.amount ? GOLD_COLOR_SHORT : GOLD_COLOR_TEXT;
    // The label child exists only with GOLD_STYLE_SINGLE; missing children are skipped.
    for (uint32_t child : {GOLD_CHILD_TEXT_PLATINUM, GOLD_CHILD_TEXT_GOLD, GOLD_CHILD_LABEL})
        if (const FrameId text = FrameGetChild(record.frameId, child))
            CtlTextSetColor(text, color);
}

// Creation, GOLD_MSG_SET_AMOUNT and the gold UI messages all change the amount through here, which
// keeps the record, the texts, their visibility and the colour in step.
void GoldSetAmount(GoldRecord* record, uint32_t styles, uint32_t amount) {
    record->amount = amount;
    const FrameId display = record->frameId;
    // The single style does not split the amount: 12345 appears as 12345 beside the gold coin, and
    // the platinum pair is hidden.
    if (styles & GOLD_STYLE_SINGLE) {
        GoldShowChild(display, GOLD_CHILD_TEXT_PLATINUM, false);
        GoldShowChild(display, GOLD_CHILD_COIN_PLATINUM, false);
        GoldShowChild(display, GOLD_CHILD_TEXT_GOLD, true);
        GoldShowChild(display, GOLD_CHILD_COIN_GOLD, true);
        GoldSetNumber(display, GOLD_CHILD_TEXT_GOLD, amount);
    } else {
        // One platinum is 1000 gold. 999 hides the platinum pair unless GOLD_STYLE_SHOW_PLATINUM
        // is set; 1000 shows 1 and 0; 12345 shows 12 and 345.
        const bool platinum = amount / 1000 || (styles & GOLD_STYLE_SHOW_PLATINUM);
        GoldShowChild(display, GOLD_CHILD_TEXT_PLATINUM, platinum);
        GoldShowChild(display, GOLD_CHILD_COIN_PLATINUM, platinum);
        GoldShowChild(display, GOLD_CHILD_TEXT_GOLD, true);
        GoldShowChild(display, GOLD_CHILD_COIN_GOLD, true);
        GoldSetNumber(display, GOLD_CHILD_TEXT_GOLD, amount % 1000);
        GoldSetNumber(display, GOLD_CHILD_TEXT_PLATINUM, amount / 1000);
    }
    // Has to follow the store into record->amount above, because the comparison reads the amount
    // from the record.
    GoldRecolor(*record, styles);
    // Both the visible children and the text widths may have changed, and GoldLayout derives each
    // position from them.
    FrameInvalidateLayout(display);
}

FrameId GoldCreateText(FrameId display, uint32_t child) {
    const FrameId text = FrameCreate(display, GOLD_TEXT_STYLES, child, CtlTextProc, 0, nullptr);
    if (text) {
        CtlTextSetLayoutFlags(text, GOLD_TEXT_LAYOUT_FLAGS);
        CtlTextSetColor(text, GOLD_COLOR_TEXT);
    }
    return text;
}

void GoldCreateCoin(FrameId display, uint32_t child, uint32_t image, uint32_t coinStyles,
                    HFrameImageList list, uint32_t tipText) {
    // This struct lives on the stack. GmGoldCoinProc takes what it needs during FRAME_MSG_CREATE,
    // copying the image index and duplicating the list handle, and must not keep the pointer.
    const GmGoldCoinCreate create{list, image};
    const FrameId coin = FrameCreate(display, coinStyles, child, GmGoldCoinProc,
                                     reinterpret_cast<uintptr_t>(&create), nullptr);
    if (!coin)
        return;
    const char16_t* tip = TextEncodeId(tipText);
    // The size is in bytes and includes the terminator: a tip of 3 characters gives (3 + 1) * 2 =
    // 8.
    FrameSetTip(coin, 0, UiTipTextProc, tip,
                uint32_t((std::char_traits<char16_t>::length(tip) + 1) * sizeof(char16_t)));
}

GoldRecord* GoldCreate(const FrameMsgHdr* hdr) {
    const uint32_t styles = hdr->styles;
    // The two affordability styles exclude each other; with both set, GoldRecolor would take the
    // branch that includes storage.
    ASSERT_TEXT(!((styles & GOLD_STYLE_AFFORD) && (styles & GOLD_STYLE_AFFORD_WITH_STORAGE)),
                "!(showAffordability && showAffordabilityWithAccount)");
    auto* record = new GoldRecord;
    record->frameId = hdr->frameId;
    FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    GoldCreateText(hdr->frameId, GOLD_CHILD_TEXT_PLATINUM);
    GoldCreateText(hdr->frameId, GOLD_CHILD_TEXT_GOLD);
    if (styles & GOLD_STYLE_SINGLE) {
        if (const FrameId label = GoldCreateText(hdr->frameId, GOLD_CHILD_LABEL))
            CtlTextSetText(label, TextEncodeId(GOLD_TEXT_LABEL));
    }
    // Coin styles of 0 make GmGoldCoinProc disable the coin. If a display has both the carried and
    // the storage style, carried wins here, in the starting amount below and in the handling of
    // the gold messages; keep the three in agreement.
    uint32_t coinStyles = 0;
    if (!(styles & GOLD_STYLE_NO_DRAG)) {
        if (styles & GOLD_STYLE_CARRIED)
            coinStyles = GOLD_COIN_STYLE_CARRIED;
        else if (styles & GOLD_STYLE_STORAGE)
            coinStyles = GOLD_COIN_STYLE_STORAGE;
    }
    HFrameImageList list = GmGoldCreateCoinList();
    GoldCreateCoin(hdr->frameId, GOLD_CHILD_COIN_PLATINUM, GOLD_COIN_IMAGE_PLATINUM, coinStyles,
                   list, GOLD_TEXT_TIP_PLATINUM);
    GoldCreateCoin(hdr->frameId, GOLD_CHILD_COIN_GOLD, GOLD_COIN_IMAGE_GOLD, coinStyles, list,
                   GOLD_TEXT_TIP_GOLD);
    // Each coin has duplicated the handle by now, so the display gives up its own reference and
    // the list lives as long as the coins.
    if (list)
        HandleClose(HandleFrom(list));
    // A display needs the messages of each pile it shows or compares with, so
    // GOLD_STYLE_AFFORD_WITH_STORAGE registers both. With none of these styles the amount changes
    // only through GOLD_MSG_SET_AMOUNT.
    if (styles & (GOLD_STYLE_CARRIED | GOLD_STYLE_AFFORD | GOLD_STYLE_AFFORD_WITH_STORAGE))
        FrameRegisterMsg(hdr->frameId, GOLD_UI_CARRIED);
    if (styles & (GOLD_STYLE_STORAGE | GOLD_STYLE_AFFORD_WITH_STORAGE))
        FrameRegisterMsg(hdr->frameId, GOLD_UI_STORAGE);
    uint32_t amount = 0;
    if (styles & GOLD_STYLE_CARRIED)
        amount = GoldCarried();
    else if (styles & GOLD_STYLE_STORAGE)
        amount = GoldStored();
    // Comes after the children are created, since it finds them by child id and skips those that
    // are missing. It also sets their first visibility.
    GoldSetAmount(record, styles, amount);
    return record;
}

// A text's natural width (negative counts as 0) and height within height c.
void GoldTextSize(FrameId display, uint32_t child, float c, float size[2]) {
    // Zeroed first so that a missing child, such as the label outside the single style, takes no
    // room.
    size[0] = size[1] = 0;
    const FrameId text = FrameGetChild(display, child);
    if (!text)
        return;
    // The huge width keeps the line from being limited, so the result is the width the text wants
    // rather than the width the display has.
    const float available[2] = {1e6f, c};
    FrameCalcSize(text, available, size);
    size[0] = std::max(size[0], 0.0f);
}

void GoldPlace(FrameId display, uint32_t child, float x, float y, float w, float h) {
    if (const FrameId frame = FrameGetChild(display, child)) {
        const float offset[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(frame, offset, size);
    }
}

// Places the visible children in one row, reading platinum text, coin, gap, gold text, coin,
// label, packed against the left or the right edge. GoldCalcSize adds up the same widths, so a
// change of spacing must be made in both.
void GoldLayout(const GoldRecord& record, uint32_t styles, const FrameMsgLayout& layout) {
    const FrameId d = record.frameId;
    // Coins are squares of side c: they shrink with a low display but do not grow beyond
    // GOLD_COIN_SIZE.
    const float c = std::min(layout.clientHeight, GOLD_COIN_SIZE);
    // Taken from the child's visibility, so the choice made in GoldSetAmount is not repeated here.
    const bool platinum = GoldShown(d, GOLD_CHILD_TEXT_PLATINUM);
    const bool label = styles & GOLD_STYLE_SINGLE;
    float pt[2], gt[2], lt[2];
    GoldTextSize(d, GOLD_CHILD_TEXT_PLATINUM, c, pt);
    GoldTextSize(d, GOLD_CHILD_TEXT_GOLD, c, gt);
    GoldTextSize(d, GOLD_CHILD_LABEL, c, lt);
    // Texts sit one unit below the coins.
    constexpr float TEXT_Y = -1, COIN_Y = 0;
    if (styles & GOLD_STYLE_LAYOUT_LEFT) {
        float x = 0;
        if (platinum) {
            GoldPlace(d, GOLD_CHILD_TEXT_PLATINUM, x, TEXT_Y, pt[0], c);
            x += pt[0];
            GoldPlace(d, GOLD_CHILD_COIN_PLATINUM, x, COIN_Y, c, c);
            x += c + GOLD_COIN_GAP;
        }
        GoldPlace(d, GOLD_CHILD_TEXT_GOLD, x, TEXT_Y, gt[0], c);
        x += gt[0];
        GoldPlace(d, GOLD_CHILD_COIN_GOLD, x, COIN_Y, c, c);
        if (label) {
            x += c;
            GoldPlace(d, GOLD_CHILD_LABEL, x, TEXT_Y, lt[0], c);
        }
        return;
    }
    // Right-aligned, the row is built backwards: x moves left by a child's width before that child
    // is placed. With width 200, c = 20, a gold text of 30 and no label, the coin lands at 180 and
    // the text at 150. In a display that is too narrow x goes negative, so the leftmost children
    // run over the edge first.
    float x = layout.clientWidth;
    if (label) {
        x -= lt[0];
        GoldPlace(d, GOLD_CHILD_LABEL, x, TEXT_Y, lt[0], c);
    }
    x -= c;
    GoldPlace(d, GOLD_CHILD_COIN_GOLD, x, COIN_Y, c, c);
    x -= gt[0];
    GoldPlace(d, GOLD_CHILD_TEXT_GOLD, x, TEXT_Y, gt[0], c);
    if (platinum) {
        // Steps over the gap and the coin together, leaving the gap between the platinum coin and
        // the gold text.
        x -= c + GOLD_COIN_GAP;
        GoldPlace(d, GOLD_CHILD_COIN_PLATINUM, x, COIN_Y, c, c);
        x -= pt[0];
        GoldPlace(d, GOLD_CHILD_TEXT_PLATINUM, x, TEXT_Y, pt[0], c);
    }
}

// Sums the widths GoldLayout uses for the children now shown. With c = 20, a gold text of 30 and a
// platinum text of 10 the width is 50 + 30 plus GOLD_COIN_GAP.
void GoldCalcSize(const GoldRecord& record, uint32_t styles, const FrameMsgCalcSize& calc) {
    const FrameId d = record.frameId;
    const float c = std::min(calc.availableHeight, GOLD_COIN_SIZE);
    // Starting at c makes the row at least as high as a coin; a taller text raises it.
    float width = 0, height = c;
    float size[2];
    if (GoldShown(d, GOLD_CHILD_TEXT_GOLD)) {
        GoldTextSize(d, GOLD_CHILD_TEXT_GOLD, c, size);
        width += c + size[0];
        height = std::max(height, size[1]);
        if (styles & GOLD_STYLE_SINGLE) {
            GoldTextSize(d, GOLD_CHILD_LABEL, c, size);
            width += size[0];
            height = std::max(height, size[1]);
        }
    }
    if (GoldShown(d, GOLD_CHILD_TEXT_PLATINUM)) {
        GoldTextSize(d, GOLD_CHILD_TEXT_PLATINUM, c, size);
        width += c + GOLD_COIN_GAP + size[0];
        height = std::max(height, size[1]);
    }
    calc.outSize[0] = width;
    calc.outSize[1] = height;
}

// ---------------------------------------------------------------------------
// Coins

bool CoinCanDrag(uint32_t styles) {
    return styles & (GOLD_COIN_STYLE_CARRIED | GOLD_COIN_STYLE_STORAGE);
}

// The gold in the pile this coin stands for. 0 means there is nothing to drag, which gives the
// arrow cursor and keeps FRAME_MSG_MOUSE_DOWN from starting a drag.
uint32_t CoinSource(uint32_t styles) {
    if (styles & GOLD_COIN_STYLE_CARRIED)
        return GoldCarried();
    if (styles & GOLD_COIN_STYLE_STORAGE)
        return GoldStored();
    return 0;
}

// Runs at creation, after each gold message and after a drag, because the pile may have become
// empty or been filled in between.
void CoinUpdateCursor(const GoldCoinRecord& coin, uint32_t styles) {
    if (!CoinCanDrag(styles))
        return;
    if (CoinSource(styles)) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(GOLD_COIN_CURSOR_ART, path);
        FrameSetCursorArt(coin.frameId, path, GOLD_CURSOR_HOT_SPOT);
    } else {
        FrameSetCursor(coin.frameId, FRAME_CURSOR_ARROW);
    }
}

// The caller has checked that the coin can be dragged, that its pile is not empty and that no drag
// is running. The model must exist before the drag frame, which receives it as its create
// parameter.
void CoinBeginDrag(GoldCoinRecord* coin, uint32_t styles, const FrameMsgMouse& mouse) {
    ASSERT_TEXT(!coin->dragModel, "!m_dragModel");
    Coord2f texDims{}, texPos{};
    HGrMaterial material =
        coin->imageList ? FrameImageListGetImage(coin->imageList, coin->image, &texDims, &texPos)
                        : nullptr;
    // The coin hangs from the pointer where it was grabbed.
    float size[2] = {GOLD_COIN_SIZE, GOLD_COIN_SIZE};
    FrameGetPlacement(coin->frameId, nullptr, size, nullptr, nullptr);
    // The dragged coin has full size even if the display shrank its coin, so the grab point is
    // scaled up. On a coin shown at half size kx is 2, and a grab at x = 5 becomes gx = 10. A size
    // of 0 falls back to 1 instead of dividing by zero.
    const float kx = size[0] > 0 ? GOLD_COIN_SIZE / size[0] : 1;
    const float ky = size[1] > 0 ? GOLD_COIN_SIZE / size[1] : 1;
    const float gx = mouse.x * kx, gy = mouse.y * ky;
    // The pointer is the origin of this rectangle, so the grabbed point lies at (0, 0) and the hot
    // spot below is zero.
    const float rect[4] = {-gx, -gy, GOLD_COIN_SIZE - gx, GOLD_COIN_SIZE - gy};
    const float tp[2] = {texPos.x, texPos.y};
    const float te[2] = {texPos.x + texDims.x, texPos.y + texDims.y};
    if (material) {
        coin->dragModel = FrameModelCreateQuad(rect, tp, te, material);
        // The model's transform is set under an identity world matrix, so whatever was on the
        // stack cannot shift the coin; the pop restores it.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(coin->dragModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        HandleClose(HandleFrom(material));
    } else {
        // No art page: an empty drag model still carries the drag.
        coin->dragModel = FrameModelCreateOutline(rect, 0, 0);
    }
    const float hotSpot[2] = {0, 0};
    // The parameter is the address of the record's field, not of a local. The coin keeps ownership
    // of the model and closes it in CoinDragEnd.
    if (const FrameId drag = FrameCreateDragFrame(
            0, CtlDragModelProc, reinterpret_cast<uintptr_t>(&coin->dragModel), hotSpot, nullptr)) {
        // Only the size is to change, so the current offset is read and passed back unchanged.
        float offset[2] = {0, 0};
        FrameGetPlacement(drag, offset, nullptr, nullptr, nullptr);
        const float dragSize[2] = {GOLD_COIN_SIZE, GOLD_COIN_SIZE};
        FrameSetRect(drag, offset, dragSize);
    }
    // Tests carried first, as CoinSource does, so the code names the pile that was checked for
    // gold.
    const uint32_t code = styles & GOLD_COIN_STYLE_CARRIED ? GOLD_DRAG_CARRIED : GOLD_DRAG_STORAGE;
    FrameBeginDrag(coin->frameId, mouse.button, 0, code, nullptr, 0);
}

void CoinDragFeedback(const GoldCoinRecord& coin, const FrameMsgDrag& drag) {
    static constexpr uint32_t HOT_SPOT[2] = {0, 0};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(drag.result ? GOLD_DRAG_CURSOR_ACCEPT : GOLD_DRAG_CURSOR_REFUSE, path);
    FrameSetCursorArt(coin.frameId, path, HOT_SPOT);
    // The refusing cursor is made in two steps: the base art is set above, then this second image
    // is applied to it.
    if (!drag.result) {
        FileIdToPath(GOLD_DRAG_CURSOR_REFUSE_IMAGE, path);
        FrameUpdateCursorArt(coin.frameId, path);
    }
}

// Undoes CoinBeginDrag. The drag frame goes before the model it was given, and the field is
// cleared so that the next mouse press can start a drag.
void CoinDragEnd(GoldCoinRecord* coin, uint32_t styles, uintptr_t dragMsg) {
    FrameClearCursor(coin->frameId);
    // Chooses the cursor afresh after clearing the drag cursor, since the pile may have run empty
    // during the drag.
    CoinUpdateCursor(*coin, styles);
    FrameDestroyDragFrame();
    ASSERT_TEXT(coin->dragModel, "m_dragModel");
    HandleClose(HandleFrom(coin->dragModel));
    coin->dragModel = nullptr;
    // Sent last, when the coin is back in its resting state. The drag message is passed on as a
    // pointer, and GmGoldProc forwards it to the display's own parent.
    FrameNotifyParent(coin->frameId, GOLD_NOTIFY_DRAG_END, dragMsg, 0);
}

}  // namespace

// The caller owns the returned handle and has to close it; GoldCreate also allows for null.
HFrameImageList GmGoldCreateCoinList() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(GOLD_COIN_ART, path);
    return FrameImageListCreateFromArt(GOLD_IMAGE_FORMAT, GOLD_IMAGE_TEX_OP, 0, Coord2u{32, 32},
                                       Coord2u{64, 32}, path, 2);
}

// Deposit and withdrawal pass the two piles in the same order, carried then stored; the edit style
// alone gives the direction. Without an inventory both limits are 0.
uint32_t GmGoldMaxDeposit() {
    return ItemCliHasInventory() ? GmGoldEditStyleMax(GOLD_EDIT_STYLE_TO_STORAGE, ItemCliGetGold(),
                                                      ItemCliGetGoldStorage())
                                 : 0;
}

uint32_t GmGoldMaxWithdraw() {
    return ItemCliHasInventory() ? GmGoldEditStyleMax(GOLD_EDIT_STYLE_FROM_STORAGE,
                                                      ItemCliGetGold(), ItemCliGetGoldStorage())
                                 : 0;
}

uint32_t GmGoldGetAmount(FrameId display) {
    // Stays 0 if the display has no record to answer with.
    uint32_t amount = 0;
    FrameSendMsg(display, GOLD_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&amount));
    return amount;
}

uint32_t GmGoldProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<GoldRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!record, "!obj");
            *hdr->param = reinterpret_cast<uintptr_t>(GoldCreate(hdr));
            return 0;
        // Clearing the slot makes later messages find no record, which the cases below test for.
        case FRAME_MSG_DESTROY:
            delete record;
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_LAYOUT:
            if (record && p1)
                GoldLayout(*record, hdr->styles, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (record && p1)
                GoldCalcSize(*record, hdr->styles, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        // Only the end of a coin's drag goes further up; other child notifications stop here.
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify &&
                (notify->childCode == GOLD_CHILD_COIN_GOLD ||
                 notify->childCode == GOLD_CHILD_COIN_PLATINUM) &&
                notify->notifyId == GOLD_NOTIFY_DRAG_END)
                FrameNotifyParent(hdr->frameId, GOLD_NOTIFY_DRAG_END, notify->notifyData, 0);
            return 0;
        }
        case GOLD_MSG_SET_AMOUNT:
            if (record)
                GoldSetAmount(record, hdr->styles, uint32_t(p1));
            return 0;
        case GOLD_UI_CARRIED:
        case GOLD_UI_STORAGE: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (!record || !words)
                return 0;
            // Decides whether the message carries this display's own amount. A price of 500 with
            // GOLD_STYLE_AFFORD keeps its 500 when the carried gold changes and is merely
            // recoloured. With both pile styles a storage message does not replace the carried
            // amount.
            const bool follows =
                hdr->msgId == GOLD_UI_CARRIED
                    ? (hdr->styles & GOLD_STYLE_CARRIED)
                    : (hdr->styles & GOLD_STYLE_STORAGE) && !(hdr->styles & GOLD_STYLE_CARRIED);
            if (follows)
                GoldSetAmount(record, hdr->styles, words[1]);
            else
                GoldRecolor(*record, hdr->styles);
            return 0;
        }
        case GOLD_MSG_INSPECT:
            if (record && p2)
                *reinterpret_cast<uint32_t*>(p2) = record->amount;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmGoldCoinProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* coin = reinterpret_cast<GoldCoinRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!coin, "!obj");
            // p1 points to a slot that holds the create parameter. Without one the coin has no
            // image list and draws nothing, but still works as a frame.
            const auto* create = reinterpret_cast<const GmGoldCoinCreate*>(
                p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            coin = new GoldCoinRecord;
            coin->frameId = hdr->frameId;
            if (create) {
                coin->image = create->image;
                if (create->imageList)
                    coin->imageList =
                        HandleAs<HFrameImageList>(HandleDuplicate(HandleFrom(create->imageList)));
            }
            *hdr->param = reinterpret_cast<uintptr_t>(coin);
            // Returns before registering, so a disabled coin gets neither gold messages nor a drag
            // cursor.
            if (!CoinCanDrag(hdr->styles)) {
                FrameEnable(hdr->frameId, false);
                return 0;
            }
            // Both messages are registered whichever pile the coin stands for; CoinUpdateCursor
            // reads the right pile itself, so the other message merely repeats the choice.
            FrameRegisterMsg(hdr->frameId, GOLD_UI_CARRIED);
            FrameRegisterMsg(hdr->frameId, GOLD_UI_STORAGE);
            CoinUpdateCursor(*coin, hdr->styles);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (coin) {
                if (coin->dragModel)
                    HandleClose(HandleFrom(coin->dragModel));
                if (coin->imageList)
                    HandleClose(HandleFrom(coin->imageList));
                delete coin;
                *hdr->param = 0;
            }
            return 0;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // The shift binds tighter than the mask: layer 5 is bit value 32, and the coin is
            // added only when that layer is to be redrawn.
            if (coin && coin->imageList && draw && (draw->invalidLayers & 1u << GOLD_COIN_LAYER)) {
                float size[2] = {0, 0};
                FrameGetPlacement(hdr->frameId, nullptr, size, nullptr, nullptr);
                // Fills the whole frame, so the picture scales with the side c that GoldLayout
                // gave it.
                const float rect[4] = {0, 0, size[0], size[1]};
                FrameContentAddImage(hdr->frameId, rect, coin->imageList, coin->image,
                                     GOLD_COIN_LAYER, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Button 0 alone starts a drag, and a press during a running drag is ignored, which
            // keeps the assertion in CoinBeginDrag true.
            if (coin && mouse && mouse->button == 0 && CoinCanDrag(hdr->styles) &&
                CoinSource(hdr->styles) && !coin->dragModel)
                CoinBeginDrag(coin, hdr->styles, *mouse);
            return 0;
        }
        case FRAME_MSG_DRAG_MOVE:
            if (coin && p1)
                CoinDragFeedback(*coin, *reinterpret_cast<const FrameMsgDrag*>(p1));
            return 0;
        case FRAME_MSG_DRAG_END:
            // An end without a drag model is ignored, as CoinDragEnd asserts that there is one to
            // close.
            if (coin && coin->dragModel)
                CoinDragEnd(coin, hdr->styles, p1);
            return 0;
        case GOLD_UI_CARRIED:
        case GOLD_UI_STORAGE:
            if (coin)
                CoinUpdateCursor(*coin, hdr->styles);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
