// The promotion banner and the promotion choice (see StoreBanner.h).
// Invariants: the banner's kind is fixed at creation; a kind outside
// 0..22 shows the fills only and places nothing.
#include "Vh/Ui/Store/StoreBanner.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Store/StoreCatalog.h"
#include "Vh/Ui/Store/StoreControls.h"

#include <algorithm>
#include <iterator>

namespace {

// Builds, measures and places the promotion banner with its picture, side fills, labels and Buy
// button, and maps promotion bits to a banner kind and to an item. The kind, read once at
// creation, selects the texts and art through StoreBannerKindOf and the text column through
// StoreBannerColumnOf. On layout CBanner first measures its labels and button, passes the sizes to
// StoreBannerPlace, then positions the children from the result. A click on the banner is reported
// to the parent with the kind, and other code can ask for the kind by message through
// StoreBannerGetKind.
constexpr int32_t kSubStyle = 7;
constexpr int32_t kStrongStyle = 9;
constexpr uint32_t kTextStyles = 0x4300;
constexpr uint32_t kTextLayoutFlags = 16;
constexpr uint32_t kButtonLayer = 1;

// Text ids and looks of one kind. An id of 0 means the label is not created. The gold and strong
// flags affect the sub line only, as the headline is created white and in the strong style
// whatever they say.
struct BannerText {
    uint32_t headline;
    uint32_t sub;
    bool gold;
    bool strong;
    bool button;
};

// Indexed directly by kind, so rows must stay in order and a new kind needs its row at the
// matching position.
constexpr BannerText kBannerTexts[STORE_BANNER_KINDS] = {
    {0, 0, false, false, false},          // 0
    {0, 0, false, false, false},          // 1
    {78769, 78771, false, false, false},  // 2
    {80948, 80949, false, false, true},   // 3
    {78770, 78772, false, false, true},   // 4
    {0, 88095, false, true, false},       // 5
    {0, 88928, false, false, false},      // 6
    {0, 89037, false, false, false},      // 7
    {0, 90035, false, false, false},      // 8
    {0, 92286, false, false, false},      // 9
    {0, 92295, false, false, false},      // 10
    {93367, 92304, false, true, false},   // 11
    {0, 93056, false, false, false},      // 12
    {0, 94066, false, false, false},      // 13
    {0, 94706, true, false, false},       // 14
    {0, 94706, true, false, false},       // 15
    {0, 94706, true, false, false},       // 16
    {94703, 94699, true, false, false},   // 17
    {94704, 94699, true, false, false},   // 18
    {94705, 94699, true, false, false},   // 19
    {0, 96305, false, false, false},      // 20
    {0, 97690, false, false, false},      // 21
    {0, 97841, false, false, false},      // 22
};

// Promotion bit → banner kind, and → the item a banner click opens, each
// in the order the bits are tried.
constexpr uint32_t kKindOfBit[][2] = {
    {0x2, 1},      {0x4, 2},     {0x8, 5},      {0x20, 8},     {0x40, 9},
    {0x40000, 21}, {0x80, 10},   {0x80000, 22}, {0x100, 11},   {0x200, 12},
    {0x400, 13},   {0x4000, 17}, {0x8000, 18},  {0x10000, 19}, {0x20000, 20},
};
// The order here differs from that of the kinds, and the first match wins. With bits 0x28 the kind
// comes from 0x8 and is 5, while the item comes from 0x20 and is 74.
constexpr uint32_t kItemOfBit[][2] = {
    {0x20, 74},    {0x8, 61},   {0x40, 77},  {0x40000, 96}, {0x80, 80},
    {0x80000, 99}, {0x200, 84}, {0x400, 88}, {0x20000, 93},
};
// Used when none of the listed bits is set; bit 0x400 leads to the same kind.
constexpr uint32_t kDefaultKind = 13;

// Creates an image child that takes no mouse input, so clicks are left to the banner. With art 0,
// or when the material can't be created, the frame still exists but has no image set.
FrameId BannerImage(FrameId parent, uint32_t code, int32_t layer, uint32_t art, float natural) {
    const FrameId image = FrameCreate(parent, 0x300, code, CtlImgProc, 0, nullptr);
    if (!image)
        return 0;
    FrameSetMouseFlags(image, 0, ~0u);
    FrameSetLayer(image, layer);
    if (art) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(art, path);
        if (HGrMaterial material = StoreCreateArtMaterial(path, false)) {
            // Fills use a square natural size, while the picture pairs its own width with the
            // banner height.
            const float naturalSize[2] = {
                natural, natural == STORE_BANNER_FILL ? STORE_BANNER_FILL : STORE_BANNER_HEIGHT};
            const float texSize[2] = {1, 1};
            const float texOrigin[2] = {0, 0};
            CtlImgSetImage(image, material, naturalSize, texSize, texOrigin);
            // The material handle made here is released once the image has been given it.
            HandleClose(HandleFrom(material));
        }
    }
    return image;
}

// Creates a text child on layer 1, above the picture on layer 0 and the fills on layer -1. It
// ignores the mouse, so a click on the words still belongs to the banner.
FrameId BannerLabel(FrameId parent, uint32_t code, uint32_t text, int32_t style, uint32_t color) {
    const FrameId id = FrameCreate(parent, kTextStyles, code, CtlTextProc,
                                   reinterpret_cast<uintptr_t>(TextEncodeId(text)), nullptr);
    if (!id)
        return 0;
    FrameSetMouseFlags(id, 0, ~0u);
    FrameSetLayer(id, 1);
    FrameSetTextStyle(id, style);
    CtlTextSetColor(id, color);
    CtlTextSetLayoutFlags(id, kTextLayoutFlags);
    return id;
}

// Frame 0 stands for the root here. Layout and size calculation both start from this width, so
// they arrive at the same picture size.
float RootWidth() {
    float size[2] = {0, 0};
    FrameGetPlacement(0, nullptr, size, nullptr, nullptr);
    return size[0];
}

// The picture's size on a root of width W: its natural size, narrowed with
// the root.
void PictureSize(float rootWidth, float* w, float* hp) {
    *w = std::max(std::min(STORE_BANNER_WIDTH, rootWidth), 1.0f);
    *hp = *w * STORE_BANNER_HEIGHT / STORE_BANNER_WIDTH;
}

}  // namespace

// An unknown kind yields no texts, no button and art 0, so the caller creates only an empty
// picture and the fills.
StoreBannerKind StoreBannerKindOf(uint32_t kind) {
    if (kind >= STORE_BANNER_KINDS)
        return {0, 0, STORE_BANNER_WHITE, kSubStyle, false, 0};
    const BannerText& text = kBannerTexts[kind];
    // Kind 11 shares kind 6's picture; kind 4 has none of its own.
    const uint32_t art = kind == 4 ? 0 : STORE_BANNER_ART_FIRST + (kind == 11 ? 6 : kind);
    return {text.headline,
            text.sub,
            text.gold ? STORE_BANNER_GOLD : STORE_BANNER_WHITE,
            text.strong ? kStrongStyle : kSubStyle,
            text.button,
            art};
}

// The values are, in order, the text column's width, the gap between the column and the picture's
// right edge, and the fraction of the picture's height where the sub line ends. For kind 6 and a
// picture 1000 wide they are 350, 25 and 0.37, which puts the column at 625 to 975. Kinds without
// a column get zeros.
StoreBannerColumn StoreBannerColumnOf(uint32_t kind, float w) {
    switch (kind) {
        case 2:
            return {0.375f * w, 0.95f * w - 0.375f * w, 0.85f};
        case 3:
        case 4:
            return {0.33333f * w - 0.05f * w, 0.05f * w, 0.6f};
        case 5:
            return {0.6f * w, 0.4f * w, 0.6f};
        case 6:
            return {0.35f * w, 0.375f * w - 0.35f * w, 0.37f};
        case 7:
            return {0.35f * w, 0.375f * w - 0.35f * w, 0.47f};
        case 11:
            return {0.75f * w, 0.59f * w - 0.75f * w, 0.45f};
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
            return {0.4f * w, 0.425f * w - 0.4f * w, 0.47f};
        case 8:
        case 9:
        case 10:
        case 12:
        case 13:
        case 20:
        case 21:
        case 22:
            return {0.35f * w, 0.375f * w - 0.35f * w, 0.5f};
        default:
            return {0, 0, 0};
    }
}

// Positions are measured from the banner's top left corner with y growing downward; CBanner::Place
// converts them. The heights and the button width must have been measured already, because the
// headline is stacked on the sub line and the button on the headline.
StoreBannerPlacement StoreBannerPlace(uint32_t kind, float rootWidth, float w, float hp,
                                      float subHeight, float headlineHeight, float fontHeight,
                                      float buttonWidth) {
    StoreBannerPlacement place{};
    // The picture is centred and each fill takes one side: a root of 1600 and a picture of 1000
    // leave 300 left and right. When the picture is as wide as the root, both are 0.
    place.pictureX = (rootWidth - w) / 2;
    place.fillWidth = place.pictureX;
    if (kind <= 1)
        return place;
    const StoreBannerColumn column = StoreBannerColumnOf(kind, w);
    place.column = column.c;
    place.subX = place.pictureX + w - column.c - column.m;
    // The text block is built upward from the bottom of the sub line. For kind 6 with a picture
    // height of 400, a sub line of 28, a headline of 30 and a font height of 16, the sub line
    // starts at 148 - 28 = 120, the headline at 120 - 30 - 16 + 10 = 84 and the button at 84 - 32
    // = 52.
    place.subY = column.v * hp - subHeight;
    place.headlineX = place.subX;
    place.headlineY = place.subY - headlineHeight - fontHeight + 10;
    // Centres the button on the text column. For kind 3 with a picture 1000 wide, the column runs
    // from about 667 to 950, so a button 120 wide starts about 748 from the picture's left edge.
    place.buttonX = place.pictureX + w - column.m - (buttonWidth + column.c) / 2;
    place.buttonY = place.headlineY - 2 * fontHeight;
    return place;
}

// The first row whose bit is set wins, so the table order is the priority: 0xA contains 0x2 and
// 0x8 and gives kind 1.
uint32_t StorePromotionKind(uint32_t promotionBits) {
    for (const auto& row : kKindOfBit)
        if (promotionBits & row[0])
            return row[1];
    return kDefaultKind;
}

// Some bits that have a kind have no item, 0x4000 for one; alone they give STORE_NO_ITEM.
uint32_t StorePromotionItem(uint32_t promotionBits) {
    for (const auto& row : kItemOfBit)
        if (promotionBits & row[0])
            return row[1];
    return STORE_NO_ITEM;
}

namespace IUi::Store {

class CBanner : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t /*p1*/, uintptr_t p2,
                             uint32_t* result) {
        *result = 0;
        // hdr->param points at the slot holding the instance. An empty slot means there is no
        // object to ask, so the message is reported as not handled.
        if (hdr->msgId != STORE_BANNER_MSG_GET_KIND || !hdr->param || !*hdr->param)
            return false;
        if (auto* kind = reinterpret_cast<uint32_t*>(p2))
            *kind = Ptr<CBanner>(*hdr)->m_kind;
        return true;
    }

    void OnFrameCreate(uintptr_t p1) override {
        // The creation parameter points at the kind; a null pointer means kind 0. The range check
        // is made at full pointer width, before narrowing, so a large value can't wrap round to a
        // valid kind. Invalid ones are stored as STORE_BANNER_KINDS.
        const uintptr_t kind = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
        m_kind = kind < STORE_BANNER_KINDS ? uint32_t(kind) : STORE_BANNER_KINDS;
        const StoreBannerKind look = StoreBannerKindOf(m_kind);
        BannerImage(m_frameId, STORE_BANNER_CHILD_PICTURE, 0, look.art, STORE_BANNER_WIDTH);
        BannerImage(m_frameId, STORE_BANNER_CHILD_FILL_LEFT, -1, STORE_BANNER_FILL_ART,
                    STORE_BANNER_FILL);
        BannerImage(m_frameId, STORE_BANNER_CHILD_FILL_RIGHT, -1, STORE_BANNER_FILL_ART,
                    STORE_BANNER_FILL);
        if (look.headline)
            BannerLabel(m_frameId, STORE_BANNER_CHILD_HEADLINE, look.headline, kStrongStyle,
                        STORE_BANNER_WHITE);
        if (look.sub)
            BannerLabel(m_frameId, STORE_BANNER_CHILD_SUB, look.sub, look.subStyle, look.subColor);
        if (look.button) {
            if (const FrameId button = FrameCreate(m_frameId, 0x300, STORE_BANNER_CHILD_BUY,
                                                   StoreBuyButtonProc, 0, nullptr)) {
                FrameSetLayer(button, 1);
                // The left button is taken from the Buy button, which has no click handler of its
                // own; the press is handled by the banner in OnFrameMouseDown.
                FrameSetMouseFlags(button, 0, FRAME_MOUSE_LEFT);
            }
        }
        FrameSetMouseFlags(m_frameId, FRAME_MOUSE_LEFT, 0);
    }

    void OnFrameMouseDown(uintptr_t p1) override {
        const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
        if (!mouse || mouse->button != 0)
            return;
        StorePlayClickSound();
        // The banner opens nothing itself. It passes its kind up and leaves the reaction to the
        // parent.
        FrameNotifyParent(m_frameId, FRAME_NOTIFY_EX, m_kind, 0);
    }

    void OnFrameLayout(uintptr_t p1) override {
        // Must be set before the first Place call, which needs the height to turn y round.
        m_height = reinterpret_cast<const FrameMsgLayout*>(p1)->clientHeight;
        const float rootWidth = RootWidth();
        float w = 0, hp = 0;
        PictureSize(rootWidth, &w, &hp);
        const float font = FrameGetDefaultFontHeight();
        StoreBannerColumn column = StoreBannerColumnOf(m_kind, w);
        // Kinds without a column have width 0, so the measuring width is kept at 1 or more.
        const float available[2] = {std::max(column.c, 1.0f), hp};
        // Sizes start at 0 and stay so for children this kind doesn't have, which lets the
        // placement run the same way for all kinds.
        float sub[2] = {0, 0}, headline[2] = {0, 0}, button[2] = {0, 0};
        if (const FrameId id = Child(STORE_BANNER_CHILD_SUB))
            FrameCalcSize(id, available, sub);
        if (const FrameId id = Child(STORE_BANNER_CHILD_HEADLINE))
            FrameCalcSize(id, available, headline);
        if (const FrameId id = Child(STORE_BANNER_CHILD_BUY))
            FrameCalcSize(id, available, button);
        const StoreBannerPlacement place =
            StoreBannerPlace(m_kind, rootWidth, w, hp, sub[1], headline[1], font, button[0]);
        Place(STORE_BANNER_CHILD_PICTURE, place.pictureX, 0, w, hp);
        Place(STORE_BANNER_CHILD_FILL_LEFT, 0, 0, place.fillWidth, hp);
        Place(STORE_BANNER_CHILD_FILL_RIGHT, place.pictureX + w, 0, place.fillWidth, hp);
        Place(STORE_BANNER_CHILD_SUB, place.subX, place.subY, column.c, sub[1]);
        Place(STORE_BANNER_CHILD_HEADLINE, place.headlineX, place.headlineY, column.c, headline[1]);
        Place(STORE_BANNER_CHILD_BUY, place.buttonX, place.buttonY, button[0], button[1]);
    }

    // Asks for the full root width, not just the picture's, because the fills cover the rest. The
    // height follows the picture as it narrows with the root.
    void OnFrameCalcSize(uintptr_t p1) override {
        auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
        float w = 0, hp = 0;
        const float rootWidth = RootWidth();
        PictureSize(rootWidth, &w, &hp);
        calc->outSize[0] = rootWidth;
        calc->outSize[1] = hp;
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // Places a child by its top left corner, measured down from the
    // banner's top (frame y grows upward).
    void Place(uint32_t code, float x, float top, float width, float height) const {
        // Kinds differ in which labels and buttons they have, so a missing child is simply
        // skipped.
        const FrameId child = Child(code);
        if (!child)
            return;
        const float size[2] = {std::max(width, 1.0f), std::max(height, 1.0f)};
        // Turns a distance from the top into an offset from the bottom: in a banner 400 high, a
        // child 28 high at top 120 gets 400 - 120 - 28 = 252.
        const float offset[2] = {x, m_height - top - size[1]};
        FrameSetRect(child, offset, size);
    }

    // STORE_BANNER_KINDS here marks an invalid kind; the lookups answer it with empty values.
    uint32_t m_kind = 0;
    float m_height = 0;
};

// A Buy button made of a text child and sliced art drawn around it. It sizes itself from the label
// and swaps its art while the mouse is over it.
class CBuyButton : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t /*p1*/) override {
        // The label has child code 0, the code by which layout and size calculation find it again.
        if (const FrameId label =
                FrameCreate(m_frameId, 0x300, 0, CtlTextProc,
                            reinterpret_cast<uintptr_t>(TextEncodeId(STORE_TEXT_BUY)), nullptr))
            FrameSetMouseFlags(label, 0, ~0u);
        FrameSetMouseFlags(m_frameId, FRAME_MOUSE_HOVER, 0);
    }

    void OnFrameDraw(uintptr_t p1) override {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // Under the label, reaching past the button (not the focus layer,
        // which shows only while the button holds the keyboard focus).
        if (!draw || !FrameContentIsRebuilding(m_frameId, kButtonLayer))
            return;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(m_hover ? STORE_BUY_BUTTON_HOVER_ART : STORE_BUY_BUTTON_ART, path);
        const float* r = draw->frame;
        // The art extends beyond the frame by 9 left, 12 below, 25 right and 22 above, as y grows
        // upward. A frame of 100 by 30 gets art of 134 by 64.
        const float rect[4] = {r[0] - 9, r[1] - 12, r[2] + 25, r[3] + 22};
        const float insets[4] = {16.6667f, 12, 34.3333f, 12};
        const float dims[2] = {128, 64};
        FrameContentAddArtSliced(m_frameId, rect, insets, path, dims, 0, 0, kButtonLayer, nullptr);
    }

    void OnFrameMouseFocus(uintptr_t p1) override {
        m_hover = p1 != 0;
        // OnFrameDraw adds art only while the layer is being rebuilt, so the content is cleared to
        // have the other picture drawn.
        FrameContentClear(m_frameId);
    }

    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const FrameId label = FrameGetChild(m_frameId, 0);
        if (!label)
            return;
        float size[2] = {0, 0};
        const float available[2] = {layout->clientWidth, layout->clientHeight};
        FrameCalcSize(label, available, size);
        // Centres the label: 60 by 20 in a client area of 120 by 40 lands at 30, 10.
        const float offset[2] = {(layout->clientWidth - size[0]) / 2,
                                 (layout->clientHeight - size[1]) / 2};
        FrameSetRect(label, offset, size);
    }

    void OnFrameCalcSize(uintptr_t p1) override {
        auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
        float size[2] = {0, 0};
        if (const FrameId label = FrameGetChild(m_frameId, 0)) {
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            FrameCalcSize(label, available, size);
        }
        const float font = FrameGetDefaultFontHeight();
        // The minimum applies to the text width before the font height is added as padding. Since
        // layout centres the label, half a font height remains on each side of a label at least
        // that wide.
        calc->outSize[0] = std::max(size[0], STORE_BUY_BUTTON_MIN_WIDTH) + font;
        calc->outSize[1] = size[1] + font;
    }

private:
    bool m_hover = false;
};

}  // namespace IUi::Store

uint32_t StoreBannerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<IUi::Store::CBanner>(hdr, p1, p2);
}

uint32_t StoreBannerGetKind(FrameId banner) {
    // Preset to the invalid kind, so a banner that doesn't answer gives STORE_BANNER_KINDS and not
    // a real kind.
    uint32_t kind = STORE_BANNER_KINDS;
    FrameSendMsg(banner, STORE_BANNER_MSG_GET_KIND, 0, reinterpret_cast<uintptr_t>(&kind));
    return kind;
}

uint32_t StoreBuyButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<IUi::Store::CBuyButton>(hdr, p1, p2);
}
