// Store item tiles, the start page lists and the category list (see
// StoreItemList.h).
#include "Vh/Ui/Store/StoreItemList.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/SmoothDamp.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Store/StoreControls.h"
#include "Vh/Ui/Store/StoreFile.h"
#include "Vh/Ui/Store/StoreMsg.h"
#include "Vh/Ui/Store/StoreShopCart.h"

#include <algorithm>
#include <iterator>

namespace {

// Marks a tile without an item and fills the unused slots of a featured set.
constexpr uint32_t kItemListNone = STORE_NO_ITEM;

// The start page's lists.
constexpr uint32_t kItemListFull[] = {68, 64, 65, 0, 1, 2,  3,  4,  5,  31, 32, 33, 34, 35,
                                      36, 66, 7,  8, 9, 10, 11, 12, 67, 14, 16, 17, 18};
struct ItemListFeaturedSet {
    uint32_t bit;  // 0: the set when no bit is set
    uint32_t items[6];
};
// Searched from the top, the first set whose bit is on wins, so the order is the priority. The set
// with bit 0 matches at once and has to stay last, or the sets after it could not be reached.
const ItemListFeaturedSet kItemListFeatured[] = {
    {STORE_PROMO_SALE_49_53, {88, 49, 50, 51, 52, 53}},
    {STORE_PROMO_SALE_71_80_99, {71, 80, 99, kItemListNone, kItemListNone, kItemListNone}},
    {STORE_PROMO_SALE_19_61, {19, 61, 88, 90, 58, 49}},
    {0x4000, {59, 58, 88, 90, 61, 19}},
    {0x10000, {19, 88, 89, 90, 61, 58}},
    {0, {61, 58, 49, 88, 90, 19}},
};

struct ItemListRank {
    uint8_t item;
    uint8_t rank;
};
// Lower ranks come first in the category list. Ranks may repeat (59 and 61 share 32), and the
// highest here is 66, so items without an entry sort behind all of these with kItemListNoRank.
constexpr ItemListRank kItemListRanks[] = {
    {17, 20}, {19, 30}, {50, 44}, {51, 41}, {52, 42}, {53, 40}, {55, 46}, {56, 21}, {58, 33},
    {59, 32}, {60, 35}, {61, 32}, {62, 31}, {63, 45}, {69, 56}, {70, 57}, {72, 60}, {73, 61},
    {75, 53}, {76, 52}, {78, 58}, {79, 59}, {81, 63}, {82, 64}, {83, 65}, {85, 53}, {86, 54},
    {88, 36}, {89, 37}, {90, 38}, {91, 51}, {92, 62}, {94, 66}, {95, 55}, {97, 50}, {98, 54},
};
constexpr uint32_t kItemListNoRank = 99;

// The broadcast passes the address of the local pointer, and whoever holds the cart writes it
// there before the call returns. It stays null when nobody answers, so callers must test it; they
// borrow the cart and do not free it.
CShopCart* ItemListCart() {
    CShopCart* cart = nullptr;
    FrameBroadcastMsg(STORE_MSG_GET_CART, 0, reinterpret_cast<uintptr_t>(&cart));
    return cart;
}

float ItemListHalfFont() {
    return FrameGetDefaultFontHeight() / 2;
}

// An art picture of the store's icon.
void ItemListSetIcon(FrameId picture) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(STORE_ICON_ART, path);
    HGrMaterial material = StoreCreateArtMaterial(path, false);
    // Without a material the picture frame simply stays without an image.
    if (!material)
        return;
    const float natural[2] = {16, 16};
    const float texSize[2] = {1, 1};
    const float texOrigin[2] = {0, 0};
    CtlImgSetImage(picture, material, natural, texSize, texOrigin);
    HandleClose(HandleFrom(material));
}

FrameId ItemListCreateIcon(FrameId parent, uint32_t code) {
    const FrameId icon = FrameCreate(parent, 0x300, code, CtlImgProc, 0, nullptr);
    if (icon) {
        ItemListSetIcon(icon);
        // The 16 by 16 is repeated in both layouts and in the heights that the tile and the header
        // ask for; change them together.
        const float size[2] = {16, 16};
        FrameSetSize(icon, size);
    }
    return icon;
}

// Places a child by margin flags at a fixed size (0: measured).
void ItemListPlace(FrameId parent, uint32_t code, uint32_t flags, float margins[4], float width = 0,
                   float height = 0) {
    const FrameId child = FrameGetChild(parent, code);
    // A missing child takes no room: the margins stay as they were for the children placed after
    // it.
    if (!child)
        return;
    // Only a size above 0 sets its mask bit; with neither bit set the child's own measure decides,
    // as for the name texts.
    FrameMarginsParams params{};
    if (width > 0) {
        params.inputMask |= FrameMarginsParams::INPUT_WIDTH_EXACT;
        params.width = width;
    }
    if (height > 0) {
        params.inputMask |= FrameMarginsParams::INPUT_HEIGHT_EXACT;
        params.height = height;
    }
    FrameMarginsPlace(child, flags, margins, &params);
}

// ---------------------------------------------------------------------------
// Item tile

class CStoreItemTile : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        *result = 0;
        // The instance pointer lies behind hdr->param. A message that comes while there is none is
        // left unhandled, because the cases below all read self.
        if (!hdr->param || !*hdr->param)
            return false;
        auto* self = Ptr<CStoreItemTile>(*hdr);
        switch (hdr->msgId) {
            case STORE_TILE_MSG_GET_ITEM:
                if (auto* item = reinterpret_cast<uint32_t*>(p2))
                    *item = self->m_item;
                return true;
            // The direct message and the broadcast both carry the item in p1, so a single
            // STORE_MSG_ITEM_SHOW_DETAILS puts the ring on the matching tile and takes it off the
            // others.
            case STORE_TILE_MSG_SELECT:
            case STORE_MSG_ITEM_SHOW_DETAILS:
                self->Select(hdr->styles, p1);
                return true;
            case STORE_TILE_MSG_GET_PICTURE:
                if (auto* file = reinterpret_cast<uint32_t*>(p2))
                    *file = self->m_pictureFile;
                return true;
            case STORE_MSG_FILE_READY:
                // The message goes out for each file that turns ready, whichever tile wanted it,
                // so the id has to be compared. A tile without an item has file 0, which is never
                // announced.
                if (uint32_t(p1) == self->PictureFile())
                    self->SetPicture();
                return true;
            default:
                return false;
        }
    }

    void OnFrameCreate(uintptr_t p1) override {
        // p1 points at the word that holds the item, not at the item itself. A missing or out of
        // range number becomes kItemListNone, so the other methods need only test for that value
        // before they look up the row.
        const uintptr_t item = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : kItemListNone;
        m_item = item < STORE_ITEMS ? uint32_t(item) : kItemListNone;
        const uint32_t styles = FrameTestStyles(m_frameId, ~0u);
        if (const FrameId picture = FrameCreate(m_frameId, 0x300, STORE_TILE_CHILD_PICTURE,
                                                CtlImgProc, 0, u"ImgItem")) {
            FramePushClass(picture, StoreHoverProc, 0);
            FrameSetMouseFlags(picture, FRAME_MOUSE_HOVER, 0);
        }
        if (m_item != kItemListNone) {
            if (const FrameId name =
                    FrameCreate(m_frameId, 0x4300, STORE_TILE_CHILD_NAME, CtlTextProc,
                                reinterpret_cast<uintptr_t>(
                                    TextEncodeId(ConstStoreGetData(m_item)->listNameTextId)),
                                nullptr))
                FrameSetTextStyle(name, 1);
        }
        if (!(styles & STORE_TILE_STYLE_COMPACT))
            ItemListCreateIcon(m_frameId, STORE_TILE_CHILD_ICON);
        FrameSetMouseFlags(m_frameId, FRAME_MOUSE_LEFT, 0);
        FrameRegisterMsg(m_frameId, STORE_MSG_FILE_READY);
        FrameRegisterMsg(m_frameId, STORE_MSG_ITEM_SHOW_DETAILS);
        // Asked for after the registration above, because the call itself may broadcast
        // STORE_MSG_FILE_READY. A file that was ready before is not announced again, hence the
        // test of the result. If the file is not there yet the tile does not ask again; the
        // message from a later request made elsewhere brings the picture.
        if (PictureFile() && StoreFileIsReady(PictureFile()))
            SetPicture();
    }

    void OnFrameMouseDown(uintptr_t p1) override {
        const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
        if (!mouse || mouse->button != 0 || m_item == kItemListNone)
            return;
        // The category first: a list of the other category slides in before
        // the details show the item.
        FrameBroadcastMsg(STORE_MSG_SET_CATEGORY, ConstStoreGetData(m_item)->category, 0);
        // The pressed tile gets its own ring through this broadcast as well, not by a direct call
        // of Select.
        FrameBroadcastMsg(STORE_MSG_ITEM_SHOW_DETAILS, m_item, 0);
        StorePlayClickSound();
    }

    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        // The free area left for children. The insets and the placements with a TAKE flag use it
        // up step by step, so the order of the calls below decides where each child lands.
        float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
        const float size = PictureSize(FrameTestStyles(m_frameId, ~0u));
        // Compact tiles stack the picture over the name, both centred, with half a font height
        // above each. They have neither icon nor ring, so nothing further down applies to them.
        if (FrameTestStyles(m_frameId, ~0u) & STORE_TILE_STYLE_COMPACT) {
            FrameMarginsInset(ItemListHalfFont(), FRAME_MARGINS_TOP, margins);
            ItemListPlace(m_frameId, STORE_TILE_CHILD_PICTURE,
                          FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE,
                          margins, size, size);
            FrameMarginsInset(ItemListHalfFont(), FRAME_MARGINS_TOP, margins);
            ItemListPlace(m_frameId, STORE_TILE_CHILD_NAME,
                          FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE, margins);
            return;
        }
        // The ring covers the whole tile and takes nothing from the margins, so showing it does
        // not move the other children.
        if (const FrameId selection = FrameGetChild(m_frameId, STORE_TILE_CHILD_SELECTION)) {
            const float offset[2] = {0, 0};
            const float extent[2] = {layout->clientWidth, layout->clientHeight};
            FrameSetRect(selection, offset, extent);
        }
        // The icon in a strip along the bottom, the picture above it at the
        // left, the name beside the picture.
        ItemListPlace(m_frameId, STORE_TILE_CHILD_ICON,
                      FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM,
                      margins, 16, 16);
        FrameMarginsInset(ItemListHalfFont(), FRAME_MARGINS_LEFT, margins);
        ItemListPlace(m_frameId, STORE_TILE_CHILD_PICTURE,
                      FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, margins,
                      size, size);
        FrameMarginsInset(ItemListHalfFont(), FRAME_MARGINS_LEFT, margins);
        ItemListPlace(m_frameId, STORE_TILE_CHILD_NAME, FRAME_MARGINS_CENTRE | FRAME_MARGINS_LEFT,
                      margins);
    }

    // With a half font height of 8, a picture of 128 and a name of 90 by 14, a compact tile is 128
    // + 16 = 144 wide and 128 + 14 + 24 = 166 high. The wide form is 128 + 16 + 8 = 152 high and
    // fills the available width, unless 128 + 90 + 24 = 242 is more. The sums must follow the
    // insets in OnFrameLayout.
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        const uint32_t styles = FrameTestStyles(m_frameId, ~0u);
        const float picture = PictureSize(styles);
        float name[2] = {0, 0};
        // A tile without an item has no name child and keeps the size 0 by 0 for it.
        if (const FrameId text = FrameGetChild(m_frameId, STORE_TILE_CHILD_NAME)) {
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            FrameCalcSize(text, available, name);
        }
        const float h = ItemListHalfFont();
        if (styles & STORE_TILE_STYLE_COMPACT) {
            calc->outSize[0] = std::max(picture, name[0]) + 2 * h;
            calc->outSize[1] = picture + name[1] + 3 * h;
        } else {
            calc->outSize[0] = std::max(calc->availableWidth, picture + name[0] + 3 * h);
            calc->outSize[1] = picture + 16 + h;
        }
    }

private:
    static float PictureSize(uint32_t styles) {
        return styles & STORE_TILE_STYLE_LARGE ? 200.0f : 128.0f;
    }

    // The first of the row's pictures, or 0 without an item, which callers take as nothing to
    // load.
    uint32_t PictureFile() const {
        return m_item == kItemListNone ? 0 : ConstStoreGetData(m_item)->fileIds[0];
    }

    void SetPicture() {
        const FrameId picture = FrameGetChild(m_frameId, STORE_TILE_CHILD_PICTURE);
        if (!picture)
            return;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(PictureFile(), path);
        m_pictureFile = PictureFile();
        HGrMaterial material = StoreCreateArtMaterial(path, false);
        if (!material)
            return;
        const ConstStoreRow* row = ConstStoreGetData(m_item);
        // The part of the 256 by 256 texture that is shown, cut from the origin: 230 by 230 for
        // item 54, 185 by 256 for the items and kinds below, else all of it.
        float w = 256;
        float h = 256;
        if (m_item == 54) {
            w = h = 230;
        } else if ((m_item >= 37 && m_item <= 42) || row->detailsKind == 1 ||
                   row->detailsKind == 3) {
            w = 185;
        }
        const float natural[2] = {w, h};
        // The same part as a fraction of the texture: 185 / 256 is about 0.72. Natural size and
        // fraction come from the same w and h, so the cut does not stretch the picture.
        const float texSize[2] = {w / 256, h / 256};
        const float texOrigin[2] = {0, 0};
        CtlImgSetImage(picture, material, natural, texSize, texOrigin);
        // This function created the material, so it closes its handle once the picture control has
        // been given the image.
        HandleClose(HandleFrom(material));
    }

    void Select(uint32_t styles, uintptr_t item) {
        if (styles & STORE_TILE_STYLE_COMPACT)
            return;
        const FrameId selection = FrameGetChild(m_frameId, STORE_TILE_CHILD_SELECTION);
        if (item == m_item && m_item != kItemListNone) {
            // Selecting the item again keeps the ring it has, so there is no second child with the
            // same code.
            if (!selection) {
                if (const FrameId ring = FrameCreate(m_frameId, 0x1380, STORE_TILE_CHILD_SELECTION,
                                                     UiCtlAnimSelectionProc, 0, nullptr))
                    FrameSetLayer(ring, 1);
                // The new ring has no rectangle until OnFrameLayout gives it the tile's, so a
                // layout has to be asked for here.
                FrameInvalidateLayout(m_frameId);
            }
        } else if (selection) {
            FrameDestroy(selection);
        }
        FrameContentClear(m_frameId);
    }

    uint32_t m_item = kItemListNone;
    uint32_t m_pictureFile = 0;  // the file the picture was last made of
};

// ---------------------------------------------------------------------------
// Category header

class CStoreCategoryHeader : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                             uint32_t* result) {
        *result = 0;
        if (hdr->msgId != STORE_CATEGORY_HEADER_MSG_SET || !hdr->param || !*hdr->param)
            return false;
        const FrameId title = FrameGetChild(hdr->frameId, 0);
        if (!title)
            return true;
        // STORE_CATEGORY_NONE fades the title out while the list slides away; a category fades it
        // in with its new text once the list is refilled. Larger values change nothing but still
        // count as handled.
        if (p1 == STORE_CATEGORY_NONE) {
            FrameFadeOpacity(title, 1, 0, STORE_CATEGORY_TITLE_FADE_SECONDS,
                             FRAME_FADE_FROM_SOURCE);
        } else if (p1 < STORE_CATEGORY_NONE) {
            FrameFadeOpacity(title, 0, 1, STORE_CATEGORY_TITLE_FADE_SECONDS,
                             FRAME_FADE_FROM_SOURCE);
            // Category 0 has its own text; any other value that gets here shows the second one.
            CtlTextSetText(title,
                           TextEncodeId(p1 == 0 ? STORE_TEXT_CATEGORY_0 : STORE_TEXT_CATEGORY_1));
        }
        return true;
    }

    void OnFrameCreate(uintptr_t /*p1*/) override {
        if (const FrameId title = FrameCreate(m_frameId, 0x300, 0, CtlTextProc, 0, nullptr)) {
            FrameSetTextStyle(title, 8);
            // Starts invisible, as there is no text until the first category is set, which fades
            // the title in from 0.
            FrameSetOpacity(title, 0);
        }
        ItemListCreateIcon(m_frameId, 1);
    }

    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
        FrameMarginsInset(ItemListHalfFont(), FRAME_MARGINS_LEFT, margins);
        ItemListPlace(m_frameId, 0,
                      FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, margins);
        // The title has already taken its width on the left, so the icon is centred in what
        // remains, not in the whole header.
        FrameMarginsInset(ItemListHalfFont(), FRAME_MARGINS_RIGHT, margins);
        ItemListPlace(m_frameId, 1, FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE, margins, 16, 16);
    }

    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        float size[2] = {0, 0};
        if (const FrameId title = FrameGetChild(m_frameId, 0)) {
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            FrameCalcSize(title, available, size);
        }
        calc->outSize[0] = calc->availableWidth;
        // The taller of title and icon plus half a font height: with a half font height of 8, a
        // title of 20 gives 28 and one of 12 gives 16 + 8 = 24.
        calc->outSize[1] = std::max(size[1], 16.0f) + ItemListHalfFont();
    }
};

// ---------------------------------------------------------------------------
// Category list

uint32_t ItemListCategorySort(FrameId a, FrameId b) {
    return StoreCategoryRank(StoreTileItem(b)) < StoreCategoryRank(StoreTileItem(a)) ? 1 : 0;
}

// Swaps categories out of sight. ChangeCategory stores the new category and sets the spring's
// target to 0; OnFramePrepare moves the view by the spring and, once it is out, calls Refill and
// sets the target back to 1. Cart, account and region messages refill the list in place without a
// slide.
class CStoreCategoryList : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        *result = 0;
        if (!hdr->param || !*hdr->param)
            return false;
        auto* self = Ptr<CStoreCategoryList>(*hdr);
        switch (hdr->msgId) {
            case STORE_CATEGORY_LIST_MSG_GET_SLIDE:
                if (auto* slide = reinterpret_cast<float*>(p2)) {
                    slide[0] = self->m_spring.current;
                    slide[1] = self->m_spring.target;
                }
                return true;
            case STORE_MSG_CATEGORY_CHANGED:
                self->ChangeCategory(uint32_t(p1));
                return true;
            case STORE_MSG_ITEM_SHOW_DETAILS:
                // Only remembered here. Tiles that exist get the broadcast themselves; those built
                // during a slide are told by OnFramePrepare.
                self->m_selected = uint32_t(p1);
                return true;
            case STORE_MSG_ADD_TO_CART:
            case STORE_MSG_REMOVE_TO_CART:
            case STORE_MSG_UPDATE_TO_CART:
            case UI_MSG_ACCOUNT_COUNTS:
                // The category stays the same and only the offered items may differ, so the user's
                // scroll position is kept; a new region starts again at the top.
                self->Refill(true);
                return true;
            case STORE_MSG_CART_REGION_CHANGED:
                self->Refill(false);
                return true;
            default:
                return false;
        }
    }

    void OnFrameCreate(uintptr_t /*p1*/) override {
        const FrameId view = FrameCreate(m_frameId, 0x20300, STORE_CATEGORY_LIST_CHILD_VIEW,
                                         UiCtlViewProc, 0, nullptr);
        if (view) {
            CtlViewSetHeader(view, CtlViewChild{0x300, StoreCategoryHeaderProc, 0});
            CtlViewSetPage(view, CtlViewChild{0x300, CtlFrameListProc, 0});
            // The list sorts its tiles by StoreCategoryRank, so the order in which Refill adds
            // them is not the order shown.
            if (const FrameId list = CtlViewGetPage(view))
                CtlFrameListSetSortProc(list, ItemListCategorySort);
        }
        for (uint32_t msg :
             {uint32_t(FRAME_MSG_PREPARE), uint32_t(UI_MSG_ACCOUNT_COUNTS),
              uint32_t(STORE_MSG_ADD_TO_CART), uint32_t(STORE_MSG_CATEGORY_CHANGED),
              uint32_t(STORE_MSG_ITEM_SHOW_DETAILS), uint32_t(STORE_MSG_REMOVE_TO_CART),
              uint32_t(STORE_MSG_UPDATE_TO_CART), uint32_t(STORE_MSG_CART_REGION_CHANGED)})
            FrameRegisterMsg(m_frameId, msg);
    }

    void OnFramePrepare(uintptr_t p1) override {
        const float elapsed = p1 ? *reinterpret_cast<const float*>(p1) : 0;
        const float target = m_spring.target;
        m_spring.Update(elapsed);
        // The spring nears its target without landing on it exactly, so below 0.01 counts as out
        // of view. This also holds on the first prepare, as the spring starts at rest at 0: that
        // is how the list first comes in.
        if (target == 0 && m_spring.current < 0.01f) {
            m_spring.target = 1;
            Refill(false);
            // The tiles were just created and have missed the broadcast that chose the item, so
            // each is told now. Refill uses the item number as the child code, so trying all the
            // numbers finds every tile in the list.
            if (const FrameId list = List())
                for (uint32_t code = 0; code < STORE_ITEMS; ++code)
                    if (const FrameId tile = FrameGetChild(list, code))
                        FrameSendMsg(tile, STORE_TILE_MSG_SELECT, m_selected, 0);
        }
        if (const FrameId view = FrameGetChild(m_frameId, STORE_CATEGORY_LIST_CHILD_VIEW)) {
            float screen[2];
            // The slide covers the full screen height: on a screen 800 high, a spring at 1 puts
            // the view at 0, at 0.25 at 600 and at 0 at 800.
            FrameGetScreenExtent(screen);
            float frame[4];
            float client[4];
            float clip[4];
            FrameGetRects(m_frameId, frame, client, clip);
            // Slides up out of view and back down (y grows upward).
            const float offset[2] = {STORE_CATEGORY_LIST_X,
                                     screen[1] - screen[1] * m_spring.current};
            // Kept at 1 or more, because a frame narrower than the left offset would otherwise
            // give a negative width.
            const float size[2] = {std::max(client[2] - client[0] - STORE_CATEGORY_LIST_X, 1.0f),
                                   std::max(client[3] - client[1], 1.0f)};
            FrameSetRect(view, offset, size);
        }
    }

private:
    static constexpr float STORE_CATEGORY_LIST_X = 10;

    FrameId List() const {
        const FrameId view = FrameGetChild(m_frameId, STORE_CATEGORY_LIST_CHILD_VIEW);
        return view ? CtlViewGetPage(view) : 0;
    }

    // A repeated category does nothing, so it starts no slide.
    void ChangeCategory(uint32_t category) {
        if (category == m_category)
            return;
        m_category = category;
        // With the target already 0 the list is on its way out or has not come in yet. Storing the
        // category is enough then, since the refill at the end of the slide takes the latest one.
        if (m_spring.target != 0) {
            m_spring.target = 0;
            if (const FrameId view = FrameGetChild(m_frameId, STORE_CATEGORY_LIST_CHILD_VIEW))
                if (const FrameId header = CtlViewGetHeader(view))
                    FrameSendMsg(header, STORE_CATEGORY_HEADER_MSG_SET, STORE_CATEGORY_NONE, 0);
        }
    }

    void Refill(bool keepScroll) {
        // Covers both no category chosen yet and a number beyond the category table; the list then
        // stays as it is.
        if (m_category >= STORE_CATEGORY_NONE || m_category >= ConstStoreGetCategoryCount())
            return;
        const FrameId view = FrameGetChild(m_frameId, STORE_CATEGORY_LIST_CHILD_VIEW);
        const FrameId list = List();
        if (!view || !list)
            return;
        // Read before the list is emptied and the view is put back to 0, so that it can be
        // restored at the end.
        CtlViewScrollState scroll{};
        CtlViewGetVertScroll(view, &scroll);
        CtlFrameListClear(list);
        CtlViewSetVertScrollPos(view, 0);
        const CShopCart* cart = ItemListCart();
        const ConstStoreCategory* run = ConstStoreGetCategory(m_category);
        // The run includes its last position. Without a cart the loop adds nothing, and the list,
        // already cleared, stays empty.
        for (uint32_t position = run->first; cart && position <= run->last; ++position) {
            const ConstStoreRow* row = ConstStoreGetSortedData(position);
            // The item number goes in twice: as the child code, by which tiles are found again,
            // and as the parameter that the tile's OnFrameCreate reads.
            if (cart->IsOffered(row->id))
                CtlFrameListAddItem(list, 0x300, row->id, StoreItemTileProc, row->id);
        }
        if (const FrameId header = CtlViewGetHeader(view))
            FrameSendMsg(header, STORE_CATEGORY_HEADER_MSG_SET, m_category, 0);
        // Restored only after the tiles are back, since an empty list has nothing to scroll.
        if (keepScroll)
            CtlViewSetVertScrollPos(view, scroll.pos);
    }

    // 1 is the list in place, 0 is out of view. Starting with both position and target at 0 makes
    // the first OnFramePrepare bring the list in.
    CSmoothDamp m_spring{STORE_CATEGORY_SLIDE_SECONDS, 0, 0, 0};
    uint32_t m_category = STORE_CATEGORY_NONE;
    // The start value is no item's number, so no tile shows a ring until details are first asked
    // for.
    uint32_t m_selected = uint32_t(-1);
};

}  // namespace

uint32_t StoreItemTileProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CStoreItemTile>(hdr, p1, p2);
}

uint32_t StoreCategoryHeaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CStoreCategoryHeader>(hdr, p1, p2);
}

uint32_t StoreCategoryListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CStoreCategoryList>(hdr, p1, p2);
}

uint32_t StoreTileItem(FrameId tile) {
    // Stays kItemListNone when the frame does not answer, so such a frame gets the rank
    // kItemListNoRank in the sort.
    uint32_t item = kItemListNone;
    FrameSendMsg(tile, STORE_TILE_MSG_GET_ITEM, 0, reinterpret_cast<uintptr_t>(&item));
    return item;
}

uint32_t StoreCategoryRank(uint32_t item) {
    for (const ItemListRank& rank : kItemListRanks)
        if (rank.item == item)
            return rank.rank;
    return kItemListNoRank;
}

// Returns a pointer into a constant table, which the caller must not free. With bits 0x4000 and
// 0x10000 both on, and no sale bit from the entries before them, the list of 0x4000 is taken
// because it comes first.
const uint32_t* StoreStartListItems(uint32_t list, uint32_t promotionBits, uint32_t* count) {
    // Past this check, any value but STORE_START_LIST_FULL is treated as the featured list.
    ASSERT_TEXT(list == STORE_START_LIST_FULL || list == STORE_START_LIST_FEATURED,
                "itemCurrent && itemTerm");
    if (list == STORE_START_LIST_FULL) {
        *count = uint32_t(std::size(kItemListFull));
        return kItemListFull;
    }
    for (const ItemListFeaturedSet& set : kItemListFeatured) {
        if (!set.bit || (promotionBits & set.bit)) {
            *count = uint32_t(std::size(set.items));
            return set.items;
        }
    }
    *count = 0;
    // Reached only if the table has no set with bit 0.
    return nullptr;
}

// Shows the chosen list in the section's frame list. The old tiles are cleared before the cart is
// tested, so without a cart the section ends up empty instead of showing outdated items.
void StoreFillStartList(FrameId section, uint32_t list) {
    const FrameId frameList = FrameGetChild(section, STORE_START_LIST_CHILD);
    const CShopCart* cart = ItemListCart();
    if (frameList)
        CtlFrameListClear(frameList);
    uint32_t count = 0;
    const uint32_t* items = StoreStartListItems(list, cart ? cart->m_promotionBits : 0, &count);
    if (!frameList || !cart)
        return;
    const uint32_t styles = list == STORE_START_LIST_FULL ? 0x6300 : 0x2300;
    const uint32_t region = StoreGetRegion();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t item = items[i];
        // Numbers outside the item table are dropped before they are used to look up a row.
        if (item >= STORE_ITEMS)
            continue;
        // Both must hold: the row fits the current region and the cart offers the item. The
        // section may therefore show fewer tiles than the table lists.
        if (!StoreRowFitsRegion(ConstStoreGetData(item), region) || !cart->IsOffered(item))
            continue;
        // As in the category list, the item is both the child code and the tile's creation
        // parameter.
        CtlFrameListAddItem(frameList, styles, item, StoreItemTileProc, item);
    }
}
