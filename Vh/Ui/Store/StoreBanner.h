// The store's promotion banner and the choice of promotion:
// - StoreBannerProc (create parameter the promotion kind, 0..22): the
//   kind's picture centred at the top (child 0) between two side fills
//   (children 2 and 3, layer -1) that reach the root frame's edges; for
//   most kinds a headline (4) and a sub text (5) in a column at the kind's
//   place on the picture, and for some a buy button (1, StoreBuyButtonProc).
//   A left press anywhere on the banner plays the click sound and notifies
//   the parent FRAME_NOTIFY_EX with p1 the kind, whatever the kind.
//   Its calculated size is the root's width by the picture's height.
// - StoreBuyButtonProc: the banner's buy button, a label (child 0) on the
//   button art (the hover art while the mouse is over it).
// - StoreBannerKindOf / StoreBannerPlace: the kind's texts and the text
//   column's geometry, used by the banner's layout and by tests.
// - StorePromotionKind / StorePromotionItem: the banner kind and the item
//   its click opens, each from the first of the account's promotion bits in
//   its own order (the two can come from different bits).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t STORE_BANNER_KINDS = 23;
// Children of the banner.
constexpr uint32_t STORE_BANNER_CHILD_PICTURE = 0;
constexpr uint32_t STORE_BANNER_CHILD_BUY = 1;
constexpr uint32_t STORE_BANNER_CHILD_FILL_LEFT = 2;
constexpr uint32_t STORE_BANNER_CHILD_FILL_RIGHT = 3;
constexpr uint32_t STORE_BANNER_CHILD_HEADLINE = 4;
constexpr uint32_t STORE_BANNER_CHILD_SUB = 5;
// p2 a uint32_t* receiving the banner's kind (STORE_BANNER_KINDS for a
// kind beyond the table).
constexpr uint32_t STORE_BANNER_MSG_GET_KIND = FRAME_MSG_EX;
// The picture's natural size, the fills' size.
constexpr float STORE_BANNER_WIDTH = 1024;
constexpr float STORE_BANNER_HEIGHT = 256;
constexpr float STORE_BANNER_FILL = 64;
// Art: a picture per kind (STORE_BANNER_ART_FIRST + kind; kind 11 shows
// kind 6's, kind 4 has none and shows the fills only), the common fill and
// the buy button's two looks.
constexpr uint32_t STORE_BANNER_ART_FIRST = 219530;
constexpr uint32_t STORE_BANNER_FILL_ART = 219553;
constexpr uint32_t STORE_BUY_BUTTON_ART = 219554;
constexpr uint32_t STORE_BUY_BUTTON_HOVER_ART = 219555;
constexpr uint32_t STORE_TEXT_BUY = 80950;
constexpr uint32_t STORE_BANNER_GOLD = 0xffffba00;
constexpr uint32_t STORE_BANNER_WHITE = 0xffffffff;
constexpr float STORE_BUY_BUTTON_MIN_WIDTH = 120;

// What a kind shows: text ids (0: none), the sub text's colour and text
// style, whether it has a buy button and the art of its picture (0: none).
struct StoreBannerKind {
    uint32_t headline;
    uint32_t sub;
    uint32_t subColor;
    int32_t subStyle;
    bool button;
    uint32_t art;
};
// Kinds beyond the table show nothing but the fills.
StoreBannerKind StoreBannerKindOf(uint32_t kind);

// The text column of a kind on a picture of width w: its width c, the
// distance m of its right edge from the picture's right edge (negative for
// a column reaching past it) and the fraction v of the picture height at
// which the sub text ends. All 0 for kinds without texts.
struct StoreBannerColumn {
    float c;
    float m;
    float v;
};
StoreBannerColumn StoreBannerColumnOf(uint32_t kind, float w);

// The banner's layout in the banner's frame, measured from its top left:
// the picture's left edge and the fills' width, the sub text, headline and
// buy button corners. Inputs: the kind, the root's width W, the picture's
// measured size w x hp, the measured heights of sub text and headline, the
// font height and the buy button's width.
struct StoreBannerPlacement {
    float pictureX;
    float fillWidth;
    float column;
    float subX, subY;
    float headlineX, headlineY;
    float buttonX, buttonY;
};
StoreBannerPlacement StoreBannerPlace(uint32_t kind, float rootWidth, float w, float hp,
                                      float subHeight, float headlineHeight, float fontHeight,
                                      float buttonWidth);

// The promotion bits of the account (CShopCart::m_promotion) → the banner
// kind (13 without any of its bits) and the item a click on it opens
// (STORE_NO_ITEM without any of its bits: the click does nothing).
uint32_t StorePromotionKind(uint32_t promotionBits);
uint32_t StorePromotionItem(uint32_t promotionBits);

uint32_t StoreBannerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreBannerGetKind(FrameId banner);
uint32_t StoreBuyButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
