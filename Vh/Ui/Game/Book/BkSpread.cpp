// The book bodies. See BkSpread.h.
#include "Vh/Ui/Game/Book/BkSpread.h"

#include "Base/Os/Clock.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Book/BkArt.h"
#include "Vh/Ui/Game/Book/BkBook.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "Vh/Ui/Game/Book/BkToc.h"
#include "Vh/Ui/Game/Book/BkTurn.h"
#include "Vh/Ui/UiApi.h"

#include <algorithm>
#include <cmath>

namespace {

// Runs an open book as two overlapping spreads driven by one page-turn model. Mouse and tick
// messages on the body feed the model; each tick yields a mask of slots to refresh, after which
// both spreads are sent the fold, their flat flag and the direction. A spread turns its page
// number into child frames, and the fold into rectangles and shadow bands. Notifications climb the
// other way and are renumbered at each level. Slot index, spread child code and mask bit must stay
// the same number, since the body uses one for another.
constexpr float BOOK_HALF = BK_TURN_WIDTH / 2;
constexpr float BK_SHADOW_WIDTH = 128.0f;
constexpr uint32_t BOOK_CURSOR_ART = 134684;
constexpr uint32_t BOOK_CURSOR_HOT_SPOT[2] = {7, 14};
// Notifications of a spread to its book.
constexpr uint32_t SPREAD_NOTIFY_USE = 7;
constexpr uint32_t SPREAD_NOTIFY_PUT_IN = 10;
constexpr uint32_t SPREAD_NOTIFY_TAKE_OUT = 11;
constexpr uint32_t SPREAD_NOTIFY_TOC_PUT_IN = 13;
constexpr uint32_t SPREAD_NOTIFY_TOC_OPEN = 14;
// The picture and text pages' own notifications.
constexpr uint32_t PAGE_NOTIFY_PUT_IN = 7;
// The page and spread numbers overlap: 7 from a page is a put-in, while 7 from a spread is a use.
// They must be translated on the way up, not passed on.
constexpr uint32_t PAGE_NOTIFY_USE = 8;
constexpr uint32_t PAGE_NOTIFY_TAKE_OUT = 9;

// Gives a child the full book height at a whole-number x, so 0.5 becomes 1; the width is not
// rounded, and a negative one becomes 0. A null frame is ignored, which lets callers pass a lookup
// result directly.
void PlaceChild(FrameId frame, float x, float width) {
    if (!frame)
        return;
    const float at[2] = {std::round(x), 0};
    const float size[2] = {std::max(width, 0.0f), BK_TURN_HEIGHT};
    FrameSetRect(frame, at, size);
}

// Holds a picture and text pair, a pair of contents pages, or neither when its slot is empty. The
// two shadow bands stay through all of these and are just hidden.
class CBkSpread : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void Drop(uint32_t code) {
        if (const FrameId frame = Child(code))
            FrameDestroy(frame);
    }
    void SetPage(int32_t page);
    void Place(const BkSpreadPlace& place);
    void PlaceShadows(const BkSpreadPlace& place);

    // Starts flat with no turn, so a page set before the first placement lies open side by side.
    // Kept so that SetPage can place new children where the turn currently is.
    BkSpreadPlace m_place{0, 1, BK_TURN_NONE};
};

bool CBkSpread::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    if (hdr->msgId == BK_SPREAD_MSG_SET_PAGE) {
        // The narrowing cast restores a negative page that was widened to uintptr_t for the
        // message.
        Ptr<CBkSpread>(*hdr)->SetPage(int32_t(p1));
    } else if (hdr->msgId == BK_SPREAD_MSG_PLACE && p1) {
        Ptr<CBkSpread>(*hdr)->Place(*reinterpret_cast<const BkSpreadPlace*>(p1));
    } else {
        return false;
    }
    *result = 0;
    return true;
}

void CBkSpread::OnFrameCreate(uintptr_t) {
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    const FrameProcFn bands[2] = {BkShadowProc, BkShadowAltProc};
    // The second band's code is the first's plus one, which BK_SPREAD_CHILD_SHADOW_ALT has to
    // match for PlaceShadows to find it.
    for (uint32_t i = 0; i < 2; ++i)
        if (const FrameId band =
                FrameCreate(m_frameId, 0, BK_SPREAD_CHILD_SHADOW + i, bands[i], 0, nullptr)) {
            FrameShow(band, false);
            FrameSetLayer(band, 1);
        }
}

// Shadows belong to a fold, so a flat page or a book at rest hides both.
void CBkSpread::PlaceShadows(const BkSpreadPlace& place) {
    const FrameId first = Child(BK_SPREAD_CHILD_SHADOW), second = Child(BK_SPREAD_CHILD_SHADOW_ALT);
    if (place.flat || place.direction == BK_TURN_NONE) {
        FrameShowOptional(first, false);
        FrameShowOptional(second, false);
        return;
    }
    const BkSpreadShadowPlace shadows = BkSpreadShadows(place.fold, place.direction);
    // The two bands have different procs, so on a backward turn the frames trade sides instead of
    // being recreated.
    const FrameId bandA = shadows.swapped ? second : first;
    const FrameId bandB = shadows.swapped ? first : second;
    const float* rects[2] = {shadows.a, shadows.b};
    const FrameId bands[2] = {bandA, bandB};
    for (uint32_t i = 0; i < 2; ++i) {
        if (!bands[i])
            continue;
        FrameSendMsg(bands[i], BK_SHADOW_MSG_SET_MIRROR, shadows.mirror, 0);
        PlaceChild(bands[i], rects[i][0], rects[i][1] - rects[i][0]);
        // The mirror setting and width may have changed, so the old content is dropped to be drawn
        // again.
        FrameContentClear(bands[i]);
        FrameSetOpacity(bands[i], shadows.opacity);
        FrameShow(bands[i], shadows.shown);
    }
}

// Replaces the children to suit the page: a negative index leaves none, the contents index gives
// two lists, and another index gives a picture and a text frame. Children of the right kind are
// reused and just told the new page or range.
void CBkSpread::SetPage(int32_t page) {
    if (page < 0) {
        for (const uint32_t code : {BK_SPREAD_CHILD_PICTURE, BK_SPREAD_CHILD_TEXT,
                                    BK_SPREAD_CHILD_TOC_LEFT, BK_SPREAD_CHILD_TOC_RIGHT})
            Drop(code);
        return;
    }
    if (page == int32_t(BK_PAGE_INDEX_TOC)) {
        // These must go first: Place turns to the contents pair when neither a picture nor a text
        // frame exists, so a leftover would keep the lists from being placed.
        Drop(BK_SPREAD_CHILD_PICTURE);
        Drop(BK_SPREAD_CHILD_TEXT);
        const uint32_t count = BkContextGet()->bookDef.pageCount;
        const BkTocRange ranges[2] = {BkTocLeftRange(count), BkTocRightRange(count)};
        const uint32_t codes[2] = {BK_SPREAD_CHILD_TOC_LEFT, BK_SPREAD_CHILD_TOC_RIGHT};
        for (int side = 0; side < 2; ++side) {
            FrameId toc = Child(codes[side]);
            if (!toc)
                toc = FrameCreate(m_frameId, 0, codes[side], BkTocPageProc, 0, nullptr);
            if (toc)
                FrameSendMsg(toc, BK_TOC_PAGE_MSG_SET_RANGE,
                             reinterpret_cast<uintptr_t>(&ranges[side]), 0);
        }
    } else {
        // A contents page left here would stay where it was, since Place stops looking for it once
        // a picture or text frame exists.
        Drop(BK_SPREAD_CHILD_TOC_LEFT);
        Drop(BK_SPREAD_CHILD_TOC_RIGHT);
        const FrameProcFn procs[2] = {BkPicturePageProc, BkTextPageProc};
        const uint32_t codes[2] = {BK_SPREAD_CHILD_PICTURE, BK_SPREAD_CHILD_TEXT};
        // Both sides get the same number: one book page is a picture on the left and its text on
        // the right.
        for (int side = 0; side < 2; ++side) {
            FrameId frame = Child(codes[side]);
            if (!frame)
                frame = FrameCreate(m_frameId, 0, codes[side], procs[side], 0, nullptr);
            if (frame)
                FrameSendMsg(frame, BK_BOOK_PAGE_MSG_SET_PAGE, uint32_t(page), 0);
        }
    }
    // Children made above have no rectangle yet; the remembered place puts them right even in the
    // middle of a turn.
    Place(m_place);
    FrameInvalidateLayout(m_frameId);
}

// Lays out whichever pair of children exists, in one of three states: flat across the book, hidden
// when no turn is running, or squeezed beside the fold.
void CBkSpread::Place(const BkSpreadPlace& place) {
    m_place = place;
    PlaceShadows(place);
    FrameId left = Child(BK_SPREAD_CHILD_PICTURE), right = Child(BK_SPREAD_CHILD_TEXT);
    if (!left && !right) {
        left = Child(BK_SPREAD_CHILD_TOC_LEFT);
        right = Child(BK_SPREAD_CHILD_TOC_RIGHT);
    }
    auto show = [](FrameId frame, bool shown) {
        if (frame)
            FrameShow(frame, shown);
    };
    if (place.flat) {
        PlaceChild(left, 0.5f, BOOK_HALF);
        PlaceChild(right, BOOK_HALF, BOOK_HALF);
        show(left, true);
        show(right, true);
        return;
    }
    if (place.direction == BK_TURN_NONE) {
        show(left, false);
        show(right, false);
        return;
    }
    // The page turned in is folded: its two halves share the width the
    // fold leaves on its side.
    const bool forward = place.direction == BK_TURN_FORWARD;
    // Forward with the fold 200 short of the right edge gives w = 100, with the halves starting at
    // the fold and at fold + 100. Backward with the fold at 200 also gives w = 100, starting at 0
    // and 100 before the half-unit shift and rounding.
    const float w = forward ? (BK_TURN_WIDTH - place.fold) / 2 : place.fold / 2;
    const float x = forward ? place.fold : 0;
    PlaceChild(left, x + 0.5f, w);
    PlaceChild(right, x + w, w);
    // Slivers are hidden: a backward fold at 16 gives w = 8 and no page, one at 18 gives 9 and
    // shows it. BkSpreadShadows uses the same limit, so page and shadow appear together.
    show(left, w > 8);
    show(right, w > 8);
}

// Translates child notifications into the spread's own numbers and drops the rest. Use and
// take-out carry no data; for a take-out the body adds the page from its slot.
void CBkSpread::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    const uint32_t code = notify->childCode;
    if (code == BK_SPREAD_CHILD_PICTURE || code == BK_SPREAD_CHILD_TEXT) {
        if (notify->notifyId == PAGE_NOTIFY_PUT_IN)
            FrameNotifyParent(m_frameId, SPREAD_NOTIFY_PUT_IN, notify->notifyData, 0);
        else if (notify->notifyId == PAGE_NOTIFY_USE)
            FrameNotifyParent(m_frameId, SPREAD_NOTIFY_USE, 0, 0);
        else if (notify->notifyId == PAGE_NOTIFY_TAKE_OUT)
            FrameNotifyParent(m_frameId, SPREAD_NOTIFY_TAKE_OUT, 0, 0);
    } else if (code == BK_SPREAD_CHILD_TOC_LEFT || code == BK_SPREAD_CHILD_TOC_RIGHT) {
        if (notify->notifyId == BK_TOC_NOTIFY_STATE)
            FrameNotifyParent(m_frameId, SPREAD_NOTIFY_TOC_PUT_IN, notify->notifyData, 0);
        else if (notify->notifyId == BK_TOC_NOTIFY_TITLE)
            FrameNotifyParent(m_frameId, SPREAD_NOTIFY_TOC_OPEN, notify->notifyData, 0);
    }
}

void CBkSpread::OnFrameCalcSize(uintptr_t p1) {
    if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1); calc && calc->outSize) {
        calc->outSize[0] = BK_TURN_WIDTH;
        calc->outSize[1] = BK_TURN_HEIGHT;
    }
}

// The callback CBkTurn is given for its sounds; it gets a file id and needs no context, hence the
// null beside it in m_turn.
void TurnSound(uint32_t file, void*) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    UiPlaySound(path, 0);
}

// Owns the turn model and connects it to input, the two spreads and the buttons. Page numbers are
// read from its slots, so the spreads are never asked what they show.
class CBkBookBody : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameTick(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameMouseMove(uintptr_t p1) override;
    void OnFrameMouseUp(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void Tick(float dt);
    void Refresh(uint32_t slots);

    CBkTurn m_turn{TurnSound, nullptr};
};

bool CBkBookBody::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                               uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* self = Ptr<CBkBookBody>(*hdr);
    CBkTurn& turn = self->m_turn;
    switch (hdr->msgId) {
        case BK_BODY_MSG_OPEN:
            // The order counts: the model gets its page first, 3 then refreshes both slots (bits 0
            // and 1), and the zero-length tick places the spreads at once instead of with the next
            // tick message.
            turn.SetPage(BkContextGet()->bookDef.pageCount, int32_t(BK_PAGE_INDEX_TOC));
            self->Refresh(3);
            self->Tick(0);
            break;
        case BK_BODY_MSG_CHANGED:
            // No tick follows here, so until the next tick message the spreads keep their last
            // place.
            turn.SetPage(BkContextGet()->bookDef.pageCount, -1);
            self->Refresh(3);
            break;
        case BK_BODY_MSG_ITEMS:
            // Resends unchanged page numbers, so existing child frames get the message again.
            self->Refresh(3);
            break;
        case BK_BOOK_MSG_GET_TURN:
            // The caller must provide room for three values. A null pointer is still answered,
            // with nothing written.
            if (auto* out = reinterpret_cast<int32_t*>(p2)) {
                out[0] = turn.m_pageFront;
                out[1] = turn.m_pageTarget;
                out[2] = turn.m_pageTurn;
            }
            break;
        default:
            return false;
    }
    (void)p1;
    *result = 0;
    return true;
}

void CBkBookBody::OnFrameCreate(uintptr_t) {
    const FrameId self = m_frameId;
    // These layers hold just until the first tick, which sets them from the flat flags.
    for (const uint32_t code : {BK_BOOK_CHILD_SPREAD_A, BK_BOOK_CHILD_SPREAD_B})
        if (const FrameId spread = FrameCreate(self, 0, code, BkSpreadProc, 0, nullptr))
            FrameSetLayer(spread, code == BK_BOOK_CHILD_SPREAD_A ? 0 : -1);
    // Each row is a child code followed by its button style.
    const uint32_t buttons[2][2] = {{BK_BOOK_CHILD_CLOSE, BK_BUTTON_STYLE_CLOSE},
                                    {BK_BOOK_CHILD_CONTENTS, BK_BUTTON_STYLE_TOC}};
    for (const auto& button : buttons)
        if (const FrameId frame = FrameCreate(self, button[1], button[0], BkButtonProc, 0, nullptr))
            FrameSetLayer(frame, 1);
    // The turn advances in OnFrameTick, so it depends on this registration.
    FrameRegisterMsg(self, FRAME_MSG_TICK);
    char16_t cursor[FILE_ID_PATH_CHARS];
    FileIdToPath(BOOK_CURSOR_ART, cursor);
    FrameSetCursorArt(self, cursor, BOOK_CURSOR_HOT_SPOT);
    BkArtLoad(0);
}

// Bit n stands for slot n: 1 refreshes the first spread, 2 the second and 3 both.
void CBkBookBody::Refresh(uint32_t slots) {
    for (uint32_t slot = 0; slot < 2; ++slot)
        if (slots & (1u << slot))
            if (const FrameId spread = Child(slot))
                FrameSendMsg(spread, BK_SPREAD_MSG_SET_PAGE, uintptr_t(m_turn.m_slots[slot].page),
                             0);
}

void CBkBookBody::Tick(float dt) {
    // Without a valid book the turn stands still and no places are sent.
    if (BkContextGet()->book >= ITEM_BOOKS)
        return;
    // Pages come before places, so children created for a new page are there to receive the
    // placement below.
    Refresh(m_turn.Tick(dt));
    for (uint32_t slot = 0; slot < 2; ++slot) {
        const FrameId spread = Child(slot);
        if (!spread)
            continue;
        const BkTurnSlot& s = m_turn.m_slots[slot];
        // The flat spread goes one layer below the turning one. The slots can swap roles, so this
        // is set again at each tick.
        FrameSetLayer(spread, s.flat ? -1 : 0);
        // Fold and direction are shared by both spreads, and just the flat flag differs. The
        // spread copies this local while handling the message.
        const BkSpreadPlace place{m_turn.m_fold, s.flat, m_turn.m_direction};
        FrameSendMsg(spread, BK_SPREAD_MSG_PLACE, reinterpret_cast<uintptr_t>(&place), 0);
    }
}

void CBkBookBody::OnFrameTick(uintptr_t p1) {
    if (const auto* tick = reinterpret_cast<const FrameMsgTick*>(p1))
        Tick(tick->elapsed);
}

void CBkBookBody::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (mouse && mouse->button == 0)
        m_turn.Grab(mouse->x, mouse->y, ExeTimeGetMs());
}

void CBkBookBody::OnFrameMouseMove(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    // Here the field is a mask of held buttons, so bit 0 is the button that down and up call 0.
    if (mouse && (mouse->buttons & 1u))
        m_turn.Follow(mouse->x);
}

void CBkBookBody::OnFrameMouseUp(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (mouse && mouse->button == 0)
        m_turn.Release(mouse->x, mouse->y, ExeTimeGetMs());
}

// Button presses and contents titles act on the turn model or ask the parent to close; item
// actions from a spread go to the parent under the body's own numbers.
void CBkBookBody::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    const uint32_t code = notify->childCode;
    if (code == BK_BOOK_CHILD_CLOSE) {
        if (notify->notifyId == 7)
            FrameNotifyParent(m_frameId, BK_BODY_NOTIFY_CLOSE, 0, 0);
        return;
    }
    if (code == BK_BOOK_CHILD_CONTENTS) {
        // Just starts the jump in the model; the spreads follow through later ticks.
        if (notify->notifyId == 7)
            m_turn.JumpTo(BK_PAGE_INDEX_TOC);
        return;
    }
    if (code != BK_BOOK_CHILD_SPREAD_A && code != BK_BOOK_CHILD_SPREAD_B)
        return;
    switch (notify->notifyId) {
        case SPREAD_NOTIFY_USE:
            FrameNotifyParent(m_frameId, BK_BODY_NOTIFY_USE, 0, 0);
            break;
        case SPREAD_NOTIFY_PUT_IN:
        case SPREAD_NOTIFY_TOC_PUT_IN:
            FrameNotifyParent(m_frameId, BK_BODY_NOTIFY_PUT_IN, notify->notifyData, 0);
            break;
        case SPREAD_NOTIFY_TAKE_OUT:
            // The child code serves as the slot index, so a take-out from the second spread while
            // it holds page 4 reports 4.
            FrameNotifyParent(m_frameId, BK_BODY_NOTIFY_TAKE_OUT,
                              uintptr_t(m_turn.m_slots[code].page), 0);
            break;
        case SPREAD_NOTIFY_TOC_OPEN:
            m_turn.JumpTo(uint32_t(notify->notifyData));
            break;
        default:
            break;
    }
}

// Both spreads cover the whole book, because each one arranges its halves inside itself.
void CBkBookBody::OnFrameLayout(uintptr_t) {
    for (const uint32_t code : {BK_BOOK_CHILD_SPREAD_A, BK_BOOK_CHILD_SPREAD_B})
        PlaceChild(Child(code), 0, BK_TURN_WIDTH);
    // At 64 wide, the contents button spans -58 to 6 and so hangs over the left edge of the book.
    const float close[2] = {506, 380}, toc[2] = {-58, 380};
    const float button[2] = {64, 64};
    if (const FrameId frame = Child(BK_BOOK_CHILD_CLOSE))
        FrameSetRect(frame, close, button);
    if (const FrameId frame = Child(BK_BOOK_CHILD_CONTENTS))
        FrameSetRect(frame, toc, button);
}

void CBkBookBody::OnFrameCalcSize(uintptr_t p1) {
    if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1); calc && calc->outSize) {
        calc->outSize[0] = BK_TURN_WIDTH;
        calc->outSize[1] = BK_TURN_HEIGHT;
    }
}

}  // namespace

uint32_t BkBookProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkBookBody>(hdr, p1, p2);
}

// Computes the two bands on either side of the line where the folded page's halves meet. The width
// w must follow the same formula as Place, or the shadows leave that line. Backward with the fold
// at 200: w = 100, the line is at 100 and the bands cover 0 to 100 and 100 to 200.
BkSpreadShadowPlace BkSpreadShadows(float fold, uint32_t direction) {
    const bool forward = direction == BK_TURN_FORWARD;
    const float w = forward ? (BK_TURN_WIDTH - fold) / 2 : fold / 2;
    const float boundary = forward ? fold + w : w;
    // Capped at half the folded page, so a band does not reach beyond it.
    const float band = std::min(w, BK_SHADOW_WIDTH);
    const float a = fold - 20, b = fold + 20;
    float opacity = 1;
    // Fades the bands near either edge of the book. With the fold 60 short of the right edge, b is
    // 40 short of it and the opacity is 40 / 64 = 0.625.
    if (b > BK_TURN_WIDTH - 64)
        opacity = (BK_TURN_WIDTH - b) / 64;
    else if (a < 64)
        opacity = a / 64;
    // Needed at the extremes: a fold at 10 makes a = -10, which would give a negative opacity.
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    return BkSpreadShadowPlace{w > 8,
                               opacity,
                               {boundary - band, boundary},
                               {boundary, boundary + band},
                               forward ? 1u : 0u,
                               !forward};
}

uint32_t BkSpreadProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkSpread>(hdr, p1, p2);
}
