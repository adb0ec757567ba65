// The item picture. See GmCtlItemImage.h.
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmTipItem.h"
#include "Vh/Ui/UiIcon.h"

namespace {

// Draws an item as a stack of layers (background, icon, overlay, marks and count digits) and keeps
// its tooltip in step with the item shown. Messages change the picture's record and most of them
// clear the content; the next draw works out a look from the flags, glyph, item and count, then
// refills the layers that are invalid. If the icon's file isn't there yet, the draw adds a loader
// child with a placeholder picture. The loader polls for the file, then fades out and notifies the
// picture, which clears its content and draws again with the icon.
constexpr uint32_t ITEMIMG_ART_OP = 7;
// The art cells' layer: modulated by the model's constant colour. No texture
// transform: each quad carries its cell's coordinates (with the transform
// flag and no transform set, every cell sampled one texel).
constexpr uint32_t ITEMIMG_ART_FLAGS = 2458 & ~GR_TEXFLAG_TRANSFORM;
constexpr uint32_t ITEMIMG_ICON_FLAGS = 410;
constexpr uint32_t ITEMIMG_ICON_MATERIAL_FLAGS = 0x20003e2;
constexpr uint32_t ITEMIMG_TIP_STYLES = 4096;
constexpr uint32_t ITEMIMG_TEXT_FLAGS = 255;
constexpr uint32_t ITEMIMG_FADED_ALPHA = 192;
constexpr uint32_t ITEMIMG_LOADER_STYLES = 128;
// Interval between two checks of the loader for the icon's file.
constexpr float ITEMIMG_LOADER_POLL = 0.1f;
constexpr float ITEMIMG_LOADER_FADE = 0.75f;
// Unit quads are scaled by the client height times this, so a height of 90 gives a scale of 100, a
// frame 73.4375 wide and an icon 81.25 wide.
constexpr float ITEMIMG_SCALE = 10.0f / 9.0f;
constexpr uint32_t ITEMIMG_WHITE = 0xffffffff;

// An art file and its grid.
struct ItemImgArt {
    uint32_t fileId;
    float width, height;
    float cellWidth, cellHeight;
    // Keeps texture filtering from picking up the neighbouring cell's edge.
    bool inset;  // half a texel off each side of a cell
};
constexpr ItemImgArt ITEMIMG_FRAME = {GM_CTL_ITEM_ART_FRAME, 128, 128, 52, 64, true};
constexpr ItemImgArt ITEMIMG_OVERLAY = {GM_CTL_ITEM_ART_OVERLAY, 128, 128, 52, 64, true};
constexpr ItemImgArt ITEMIMG_GLYPHS = {GM_CTL_ITEM_ART_GLYPHS, 128, 128, 24, 24, true};
constexpr ItemImgArt ITEMIMG_DIGITS = {GM_CTL_ITEM_ART_DIGITS, 128, 64, 20, 20, false};
constexpr ItemImgArt ITEMIMG_MARKER = {GM_CTL_ITEM_ART_MARKER, 32, 32, 32, 32, false};
// In the digits art: cells 0 to 9 are the digits themselves, so a digit's value is its cell. With
// 6 columns of 20, cell 11 starts at (100, 20).
constexpr uint32_t ITEMIMG_MARKER_A_CELL = 11;

// The quads in unit coordinates {x0, y0, x1, y1}.
constexpr float ITEMIMG_QUAD_FRAME[4] = {0, 0, 0.734375f, 1};
constexpr float ITEMIMG_QUAD_GLYPH[4] = {0.34375f, -0.03125f, 0.84375f, 0.46875f};
constexpr float ITEMIMG_QUAD_ICON[4] = {0, 0, 0.8125f, 1};
constexpr float ITEMIMG_QUAD_MARKER_A[4] = {0.4375f, 0.0625f, 0.75f, 0.375f};
constexpr float ITEMIMG_QUAD_MARKER_B[4] = {0.3125f, 0, 0.8125f, 0.5f};
// Left edges of up to four digits. They are 0.1875 apart but 0.3125 wide, so neighbouring quads
// overlap.
constexpr float ITEMIMG_DIGIT_X[4] = {0, 0.1875f, 0.375f, 0.5625f};
constexpr float ITEMIMG_DIGIT_WIDTH = 0.3125f;
constexpr float ITEMIMG_DIGIT_Y0 = 0.625f;
constexpr float ITEMIMG_DIGIT_Y1 = 0.9375f;

struct ItemImgRecord {
    FrameId frameId;
    uint32_t displayFlags;
    uint32_t glyph;
    uint32_t itemId;
    // The answer to FRAME_MSG_CALC_SIZE; 1 by 1 until GM_ITEM_IMAGE_MSG_SET_SIZE.
    float size[2];
    // Used only for the icon of a PvP item.
    uint32_t variant;
    // uint32_t(-1) means no override. 0 is a real override and shows no digits.
    uint32_t stackCountOverride;
    uint32_t type;
    uint32_t clampLoggedItem;  // the item whose count was last clamped and logged
    GmCtlItemImageLook look;   // the last draw's
};

struct ItemLoaderRecord {
    FrameId frameId;
    uint32_t itemId;
    uint32_t type;
};

void ItemImgArtPath(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]) {
    FileIdToPath(fileId, path);
}

// Cells are numbered row by row from 0. In the frame art 128 / 52 truncates to 2 columns, so cell
// 3 is column 1, row 1; with the inset it samples 51 by 63 texels from (52.5, 64.5).
void ItemImgAddCell(FrameId frame, const ItemImgArt& art, uint32_t cell, const float quad[4],
                    float scale, uint32_t layer, uint32_t color) {
    const auto columns = uint32_t(art.width / art.cellWidth);
    const float rect[4] = {quad[0] * scale, quad[1] * scale, quad[2] * scale, quad[3] * scale};
    const float dims[2] = {art.width, art.height};
    const float inset = art.inset ? 0.5f : 0.0f;
    const uint32_t row = cell / columns;
    const float pos[2] = {float(cell % columns) * art.cellWidth + inset,
                          float(row) * art.cellHeight + inset};
    const float size[2] = {art.cellWidth - 2 * inset, art.cellHeight - 2 * inset};
    char16_t path[FILE_ID_PATH_CHARS];
    ItemImgArtPath(art.fileId, path);
    HGrModel model = nullptr;
    // A model handle is requested only when there is a tint to apply. White needs none, and the
    // null pointer saves closing it.
    FrameContentAddArt(frame, rect, path, dims, pos, size, ITEMIMG_ART_OP, ITEMIMG_ART_FLAGS, layer,
                       color == ITEMIMG_WHITE ? nullptr : &model);
    if (model) {
        GrModelSetColor(model, color);
        HandleClose(HandleFrom(model));
    }
}

// The icon's texture (a new handle), or null when there is none yet.
HGrTexture ItemImgIconTexture(const ItemImgRecord& image) {
    // The blank art replaces the icon of whatever item is set. ItemImgDraw tests the same flag so
    // that no loader is started for it.
    if (image.displayFlags & GM_CTL_ITEM_FLAG_BLANK) {
        char16_t path[FILE_ID_PATH_CHARS];
        ItemImgArtPath(GM_CTL_ITEM_ART_BLANK, path);
        return GrTextureLoad(path, 0);
    }
    switch (image.type) {
        case GM_CTL_ITEM_TYPE_ITEM:
            return UiIconGetItem(image.itemId);
        case GM_CTL_ITEM_TYPE_PVP_ITEM:
            return UiIconGetPvpItem(image.itemId, image.variant);
        default:
            return UiIconGetUnlock(image.itemId);
    }
}

// Wraps the icon's texture in a one-layer material and adds it as a quad. The texture, model and
// material handles are each closed here once they have been used.
void ItemImgAddIcon(const ItemImgRecord& image, float scale, uint32_t alpha) {
    HGrTexture texture = ItemImgIconTexture(image);
    if (!texture)
        return;  // the loader's placeholder stands in
    const uint32_t op = ITEMIMG_ART_OP, layerFlags = ITEMIMG_ICON_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            ITEMIMG_ICON_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    HandleClose(HandleFrom(texture));
    if (!material)
        return;
    const float rect[4] = {ITEMIMG_QUAD_ICON[0] * scale, ITEMIMG_QUAD_ICON[1] * scale,
                           ITEMIMG_QUAD_ICON[2] * scale, ITEMIMG_QUAD_ICON[3] * scale};
    // The texture part has the same 0.8125 by 1 shape as the quad, so a square icon is cropped at
    // the side rather than squeezed.
    const float texPos[2] = {0, 0}, texDims[2] = {0.8125f, 1};
    HGrModel model = nullptr;
    FrameContentAddMaterialQuad(image.frameId, rect, material, texPos, texDims,
                                GM_CTL_ITEM_LAYER_ICON, &model);
    if (model) {
        GrModelSetAlpha(model, alpha);
        HandleClose(HandleFrom(model));
    }
    HandleClose(HandleFrom(material));
}

// The item's flags for its background colour (unlocks have none).
uint32_t ItemImgItemFlags(const ItemImgRecord& image) {
    switch (image.type) {
        case GM_CTL_ITEM_TYPE_ITEM: {
            // Data may be null; the item then has no flags and gets the white background.
            const ItemData* data = ItemCliGetData(image.itemId);
            return data ? data->flags : 0;
        }
        case GM_CTL_ITEM_TYPE_PVP_ITEM:
            return ConstItemPvpGetItem(image.itemId)->itemFlags;
        default:
            return 0;
    }
}

// Whether the picture still has an item to show: an item the item client
// has dropped draws like no item.
bool ItemImgHasItem(const ItemImgRecord& image) {
    // Id 0 means an empty picture for every type.
    if (!image.itemId)
        return false;
    // Only real items can vanish from the item client. PvP items and unlocks come from constant
    // tables, so their id is enough.
    return image.type != GM_CTL_ITEM_TYPE_ITEM || ItemCliValidate(image.itemId);
}

// The count to show: the override, else the server's quantity, clamped to
// four digits.
uint32_t ItemImgCount(ItemImgRecord* image) {
    if (image->stackCountOverride != uint32_t(-1))
        return image->stackCountOverride;
    if (image->type != GM_CTL_ITEM_TYPE_ITEM || !ItemImgHasItem(*image))
        return 0;
    const uint32_t quantity = ItemCliGetQuantity(image->itemId);
    if (quantity <= GM_CTL_ITEM_COUNT_SHOWN_MAX)
        return quantity;
    // This runs on draws, so without the check one oversized stack would fill the log. Only the
    // last item is remembered: switching to another oversized item and back logs again.
    if (image->clampLoggedItem != image->itemId) {
        image->clampLoggedItem = image->itemId;
        LogMsg(LOG_ERROR, "Item %u: stack count %u shown as %u", image->itemId, quantity,
               GM_CTL_ITEM_COUNT_SHOWN_MAX);
    }
    return GM_CTL_ITEM_COUNT_SHOWN_MAX;
}

void ItemImgCreateLoader(const ItemImgRecord& image) {
    // On the stack is enough: the loader copies the id and type while it handles its create
    // message.
    const GmCtlItemLoaderCreate create{image.itemId, image.type};
    const FrameId loader =
        FrameCreate(image.frameId, ITEMIMG_LOADER_STYLES, GM_CTL_ITEM_CHILD_LOADER,
                    GmCtlItemLoaderProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    if (!loader)
        return;
    // Puts the placeholder over the picture, so that its fade uncovers the icon drawn below.
    FrameSetLayer(loader, 1);
    FrameSetMouseFlags(loader, 0, ~0u);
}

// Refills only the invalid layers, but recomputes the look on every draw. Background and overlay
// are drawn for an empty picture too; the rest needs an item.
void ItemImgDraw(ItemImgRecord* image, const FrameMsgDraw& draw) {
    const bool hasItem = ItemImgHasItem(*image);
    const uint32_t itemFlags = hasItem ? ItemImgItemFlags(*image) : 0;
    // The preference is read only once the preferences are initialized; before that, backgrounds
    // stay white.
    const bool rarity = PrefIsInitialized() && PrefGetFlag(GM_CTL_ITEM_RARITY_PREF) != 0;
    // The quantity is fetched only when the count is to be shown; otherwise 0 yields no digits.
    const uint32_t count =
        hasItem && (image->displayFlags & GM_CTL_ITEM_FLAG_COUNT) ? ItemImgCount(image) : 0;
    const GmCtlItemImageLook look =
        GmCtlItemImageGetLook(image->displayFlags, image->glyph, hasItem, itemFlags, rarity, count);
    image->look = look;
    const float scale = draw.clientHeight * ITEMIMG_SCALE;
    const uint32_t layers = draw.invalidLayers;
    const FrameId frame = image->frameId;
    if (look.background && (layers & (1u << GM_CTL_ITEM_LAYER_BACKGROUND)))
        ItemImgAddCell(frame, ITEMIMG_FRAME, look.backgroundCell, ITEMIMG_QUAD_FRAME, scale,
                       GM_CTL_ITEM_LAYER_BACKGROUND, look.backgroundColor);
    if (layers & (1u << GM_CTL_ITEM_LAYER_OVERLAY))
        ItemImgAddCell(frame, ITEMIMG_OVERLAY, look.overlayCell, ITEMIMG_QUAD_FRAME, scale,
                       GM_CTL_ITEM_LAYER_OVERLAY, ITEMIMG_WHITE);
    // Also protects the end of this function: GmCtlItemImageIconAvailable asserts a non-zero item
    // id.
    if (!hasItem)
        return;
    if (look.icon && (layers & (1u << GM_CTL_ITEM_LAYER_ICON)))
        ItemImgAddIcon(*image, scale, look.iconAlpha);
    if (layers & (1u << GM_CTL_ITEM_LAYER_MARKS)) {
        if (look.marker == 2)
            ItemImgAddCell(frame, ITEMIMG_MARKER, 0, ITEMIMG_QUAD_MARKER_B, scale,
                           GM_CTL_ITEM_LAYER_MARKS, ITEMIMG_WHITE);
        else if (look.marker == 1)
            ItemImgAddCell(frame, ITEMIMG_DIGITS, ITEMIMG_MARKER_A_CELL, ITEMIMG_QUAD_MARKER_A,
                           scale, GM_CTL_ITEM_LAYER_MARKS, ITEMIMG_WHITE);
        // Cell 0 is a valid glyph, so "none" is -1 and the test must include 0.
        if (look.glyphCell >= 0)
            ItemImgAddCell(frame, ITEMIMG_GLYPHS, uint32_t(look.glyphCell), ITEMIMG_QUAD_GLYPH,
                           scale, GM_CTL_ITEM_LAYER_MARKS, ITEMIMG_WHITE);
    }
    if (layers & (1u << GM_CTL_ITEM_LAYER_DIGITS)) {
        // digits[0] is the leading digit and takes the leftmost place.
        for (uint32_t i = 0; i < look.digitCount; ++i) {
            const float quad[4] = {ITEMIMG_DIGIT_X[i], ITEMIMG_DIGIT_Y0,
                                   ITEMIMG_DIGIT_X[i] + ITEMIMG_DIGIT_WIDTH, ITEMIMG_DIGIT_Y1};
            ItemImgAddCell(frame, ITEMIMG_DIGITS, look.digits[i], quad, scale,
                           GM_CTL_ITEM_LAYER_DIGITS, ITEMIMG_WHITE);
        }
    }
    // The child check keeps it to one loader, since draws can repeat while the file is still
    // awaited or the old loader is fading.
    if (!(image->displayFlags & GM_CTL_ITEM_FLAG_BLANK) &&
        !GmCtlItemImageIconAvailable(image->itemId, image->type) &&
        !FrameGetChild(frame, GM_CTL_ITEM_CHILD_LOADER))
        ItemImgCreateLoader(*image);
}

// Called when the item or the count override changes, not when the flags do. Flags that affect the
// tooltip should therefore be set before the item.
void ItemImgUpdateTip(const ItemImgRecord& image) {
    // Leaves the present tooltip alone, neither setting nor clearing it, so a tooltip set from
    // outside survives.
    if (image.displayFlags & (GM_CTL_ITEM_FLAG_FADED | GM_CTL_ITEM_FLAG_KEEP_TIP))
        return;
    if (!ItemImgHasItem(image)) {
        FrameClearTip(image.frameId);
        return;
    }
    // An override of a real item needs the count tooltip, which is given the overriding number;
    // the others get only the id.
    const bool override = image.stackCountOverride != uint32_t(-1);
    if (image.type == GM_CTL_ITEM_TYPE_ITEM && override) {
        const GmTipItemCountCreate create{image.itemId, image.stackCountOverride,
                                          ITEMIMG_TEXT_FLAGS};
        FrameSetTip(image.frameId, ITEMIMG_TIP_STYLES, GmTipItemCountProc, &create, sizeof(create));
    } else {
        const GmTipItemCreate create{image.itemId, ITEMIMG_TEXT_FLAGS};
        FrameProcFn proc = image.type == GM_CTL_ITEM_TYPE_ITEM       ? GmTipItemProc
                           : image.type == GM_CTL_ITEM_TYPE_PVP_ITEM ? GmTipItemPvpProc
                                                                     : GmTipItemUnlockProc;
        FrameSetTip(image.frameId, ITEMIMG_TIP_STYLES, proc, &create, sizeof(create));
    }
    const float offset[2] = {0, 0};
    if (image.displayFlags & GM_CTL_ITEM_FLAG_TIP_ABOVE)
        FrameSetTipPlacement(image.frameId, 10, 5, offset);
    else
        FrameSetTipPlacement(image.frameId, 12, 3, offset);
}

// Replaces the item but keeps the flags, the glyph and the count override, which stay in force for
// the new item.
void ItemImgSetItem(ItemImgRecord* image, const GmCtlItemImageSetItem& set) {
    ASSERT_TEXT(set.type < GM_CTL_ITEM_TYPES, "type < GM_CTL_ITEM_TYPES");
    image->variant = set.variant;
    image->itemId = set.itemId;
    image->type = set.type;
    // A PvP row without a model file is treated as no item: the picture draws empty and loses its
    // tooltip. This comes before the tooltip update, which reads itemId.
    if (set.type == GM_CTL_ITEM_TYPE_PVP_ITEM && set.itemId &&
        !ConstItemPvpGetItem(set.itemId)->modelFileId)
        image->itemId = 0;
    FrameContentClear(image->frameId);
    // The old loader polls for the previous item. Once it is gone, the next draw can start one for
    // the new item if its file is missing.
    if (const FrameId loader = FrameGetChild(image->frameId, GM_CTL_ITEM_CHILD_LOADER))
        FrameDestroy(loader);
    ItemImgUpdateTip(*image);
}

void ItemImgCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    auto* image = new ItemImgRecord{};
    image->frameId = hdr->frameId;
    image->size[0] = image->size[1] = 1;
    // The record starts zeroed, and a zero here would count as an override.
    image->stackCountOverride = uint32_t(-1);
    // Before the first draw GM_ITEM_IMAGE_MSG_GET_LOOK returns this look, and 0 would name a
    // glyph.
    image->look.glyphCell = -1;
    *hdr->param = reinterpret_cast<uintptr_t>(image);
    const auto* create =
        p1 ? reinterpret_cast<const GmCtlItemImageCreate*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    // Without a create parameter the picture starts empty and waits for
    // GM_ITEM_IMAGE_MSG_SET_ITEM.
    if (!create)
        return;
    // Must precede ItemImgSetItem, whose tooltip update reads the flags.
    image->displayFlags = create->displayFlags;
    ItemImgSetItem(image, {create->variant, create->itemId, create->type});
}

void ItemImgLayout(const ItemImgRecord& image, const FrameMsgLayout& layout) {
    if (const FrameId loader = FrameGetChild(image.frameId, GM_CTL_ITEM_CHILD_LOADER)) {
        // The full client width and height at offset 0, so that the placeholder covers the whole
        // picture.
        float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
        FrameMarginsPlace(loader,
                          FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT |
                              FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP,
                          margins, nullptr);
    }
}

}  // namespace

// Maps a character code to a cell of the glyph art, or -1 if it has none. '1' to '9' and codes 96
// to 104 share cells 0 to 8, '0' and '_' share cell 9, and codes 32 to 43 take cells 10 to 21. So
// '5' (53) gives 4, 'a' (97) gives 1 and '+' (43) gives 21.
int32_t GmCtlItemImageGlyphCell(uint32_t code) {
    if (code >= '1' && code <= '9')
        return int32_t(code - 49);
    if (code >= 32 && code <= 43)
        return int32_t(code - 22);
    if (code == '0' || code == '_')
        return 9;
    if (code >= 96 && code <= 104)
        return int32_t(code - 96);
    return -1;
}

// The first matching flag wins, so the order of the tests is the priority: 0x10, then 0x400000,
// then 0x20000. Flags of 0x420000 give 0xffaf78ff.
uint32_t GmCtlItemImageRarityColor(uint32_t itemFlags) {
    if (itemFlags & 0x10)
        return (itemFlags & 0x10000000) ? 0xffed1c24 : 0xff00ff00;
    if (itemFlags & 0x400000)
        return 0xffaf78ff;
    if (itemFlags & 0x20000)
        return 0xffffd232;
    return ITEMIMG_WHITE;
}

// Depends on its arguments alone, so the same inputs give the same look and no frame is needed to
// compute one.
GmCtlItemImageLook GmCtlItemImageGetLook(uint32_t displayFlags, uint32_t glyph, bool hasItem,
                                         uint32_t itemFlags, bool rarity, uint32_t count) {
    GmCtlItemImageLook look{};
    look.glyphCell = -1;
    look.background = !(displayFlags & GM_CTL_ITEM_FLAG_NO_BACKGROUND);
    // Cell 2 wins over cell 3 here, while the overlay below looks at the cell 3 flag first. With
    // both flags set the background is cell 2 and the overlay cell 3.
    look.backgroundCell = (displayFlags & GM_CTL_ITEM_FLAG_CELL_2)   ? 2
                          : (displayFlags & GM_CTL_ITEM_FLAG_CELL_3) ? 3
                                                                     : 0;
    // The rarity tint applies only to the plain background; cells 2 and 3 keep their own colours.
    look.backgroundColor = hasItem && look.backgroundCell == 0 && rarity
                               ? GmCtlItemImageRarityColor(itemFlags)
                               : ITEMIMG_WHITE;
    look.overlayCell = (displayFlags & GM_CTL_ITEM_FLAG_CELL_3)      ? 3
                       : (displayFlags & GM_CTL_ITEM_FLAG_FADED)     ? 2
                       : (displayFlags & GM_CTL_ITEM_FLAG_OVERLAY_1) ? 1
                                                                     : 0;
    // An empty picture keeps the zeroed rest: no icon, marker or digits, and glyph cell -1.
    if (!hasItem)
        return look;
    look.icon = true;
    look.iconAlpha = (displayFlags & GM_CTL_ITEM_FLAG_FADED) ? ITEMIMG_FADED_ALPHA : 255;
    look.marker = (displayFlags & GM_CTL_ITEM_FLAG_MARKER_B)   ? 2
                  : (displayFlags & GM_CTL_ITEM_FLAG_MARKER_A) ? 1
                                                               : 0;
    if (glyph)
        look.glyphCell = GmCtlItemImageGlyphCell(glyph);
    if (displayFlags & GM_CTL_ITEM_FLAG_COUNT) {
        // The bound holds the number to the four digit places that can be drawn.
        ASSERT_TEXT(count <= GM_CTL_ITEM_COUNT_SHOWN_MAX, "num <= 9");
        // Counts of 0 and 1 show no number.
        const uint32_t digits = count >= 1000  ? 4
                                : count >= 100 ? 3
                                : count >= 10  ? 2
                                : count >= 2   ? 1
                                               : 0;
        uint32_t rest = count;
        // Fills from the last digit back to the first. 305 has three digits: 5 goes to digits[2],
        // 0 to digits[1] and 3 to digits[0].
        for (uint32_t i = digits; i-- > 0;) {
            look.digits[i] = rest % 10;
            rest /= 10;
        }
        look.digitCount = digits;
    }
    return look;
}

// Finds the file behind the icon for the given type and tells whether it exists. The draw uses it
// to decide on a loader, and the loader's timer to decide when to leave.
bool GmCtlItemImageIconAvailable(uint32_t itemId, uint32_t type) {
    ASSERT_TEXT(itemId && type < GM_CTL_ITEM_TYPES, "itemId && type < GM_CTL_ITEM_TYPES");
    uint32_t fileId = 0, flags = 0;
    switch (type) {
        case GM_CTL_ITEM_TYPE_ITEM: {
            // Validated first, as the item may have been dropped while a loader still polls for
            // it; the answer is then no.
            const ItemData* data = ItemCliValidate(itemId) ? ItemCliGetData(itemId) : nullptr;
            if (!data)
                return false;
            fileId = data->fileId;
            flags = data->flags;
            break;
        }
        case GM_CTL_ITEM_TYPE_PVP_ITEM: {
            const ConstPvpItem* row = ConstItemPvpGetItem(itemId);
            fileId = row->modelFileId;
            flags = row->itemFlags;
            break;
        }
        default: {
            const ConstPvpUnlock* row = ConstItemPvpGetUnlock(itemId);
            fileId = row->fileId;
            flags = row->unlockFlags;
            break;
        }
    }
    // For a composite the id names the composite, so the file to look for is its geometry. A
    // result of 0 counts as not available.
    if (fileId && (flags & ITEM_FLAG_COMPOSITE))
        fileId = CompositeGetGeometry(fileId);
    return fileId && FileExists(nullptr, fileId, 0);
}

uint32_t GmCtlItemImageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* image = reinterpret_cast<ItemImgRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ItemImgCreate(hdr, p1);
            break;
        case FRAME_MSG_DESTROY:
            delete image;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW:
            if (image && p1)
                ItemImgDraw(image, *reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case FRAME_MSG_LAYOUT:
            if (image && p1)
                ItemImgLayout(*image, *reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_CALC_SIZE:
            if (image && p1) {
                const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc.outSize[0] = image->size[0];
                calc.outSize[1] = image->size[1];
                return 0;
            }
            break;
        case FRAME_MSG_NOTIFY:
            if (image && p1) {
                const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
                // Sent by the loader once the icon's file exists. Clearing the content makes the
                // next draw add the icon that was skipped.
                if (notify.childCode == GM_CTL_ITEM_CHILD_LOADER &&
                    notify.notifyId == FRAME_NOTIFY_EX)
                    FrameContentClear(hdr->frameId);
            }
            break;
        case GM_ITEM_IMAGE_MSG_GET_ITEM:
            ASSERT_TEXT(image, "ptr");
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = image->itemId;
            return 0;
        case GM_ITEM_IMAGE_MSG_GET_COUNT:
            ASSERT_TEXT(image, "ptr");
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) =
                    image->stackCountOverride != uint32_t(-1) ? image->stackCountOverride
                    : ItemImgHasItem(*image) && image->type == GM_CTL_ITEM_TYPE_ITEM
                        ? ItemCliGetQuantity(image->itemId)
                        : 0;
            return 0;
        case GM_ITEM_IMAGE_MSG_SET_COUNT:
            ASSERT_TEXT(image, "ptr");
            // uint32_t(-1) removes the override and returns to the item's own quantity.
            image->stackCountOverride = uint32_t(p1);
            ASSERT_TEXT(image->stackCountOverride <= ITEM_STACK_SIZE_MAX ||
                            image->stackCountOverride == uint32_t(-1),
                        "m_stackCountOverride <= ITEM_STACK_SIZE_MAX || m_stackCountOverride == "
                        "(unsigned)-1");
            // Setting or removing an override switches between the count tooltip and the plain
            // item tooltip.
            ItemImgUpdateTip(*image);
            return 0;
        case GM_ITEM_IMAGE_MSG_SET_FLAGS:
            ASSERT_TEXT(image, "ptr");
            image->displayFlags = uint32_t(p1);
            FrameContentClear(hdr->frameId);
            return 0;
        case GM_ITEM_IMAGE_MSG_SET_GLYPH:
            ASSERT_TEXT(image, "ptr");
            image->glyph = uint32_t(p1);
            FrameContentClear(hdr->frameId);
            return 0;
        case GM_ITEM_IMAGE_MSG_SET_ITEM:
            ASSERT_TEXT(image && p1, "ptr");
            ItemImgSetItem(image, *reinterpret_cast<const GmCtlItemImageSetItem*>(p1));
            return 0;
        case GM_ITEM_IMAGE_MSG_SET_SIZE:
            ASSERT_TEXT(image && p1, "ptr");
            image->size[0] = reinterpret_cast<const float*>(p1)[0];
            image->size[1] = reinterpret_cast<const float*>(p1)[1];
            // The size is only reported through FRAME_MSG_CALC_SIZE, so a new layout is needed for
            // it to take effect.
            FrameRequestLayout(hdr->frameId);
            return 0;
        case GM_ITEM_IMAGE_MSG_GET_LOOK:
            ASSERT_TEXT(image, "ptr");
            // The look of the last draw: changes made since then show up only after the next one.
            if (p2)
                *reinterpret_cast<GmCtlItemImageLook*>(p2) = image->look;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmCtlItemLoaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* loader = reinterpret_cast<ItemLoaderRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!loader, "!*hdr.param");
            // Unlike the picture, the loader can't start empty: it needs an item to poll for.
            ASSERT_TEXT(p1 && *reinterpret_cast<const uintptr_t*>(p1), "createParam");
            const auto& create = *reinterpret_cast<const GmCtlItemLoaderCreate*>(
                *reinterpret_cast<const uintptr_t*>(p1));
            ASSERT_TEXT(create.itemId, "m_itemId");
            *hdr->param = reinterpret_cast<uintptr_t>(
                new ItemLoaderRecord{hdr->frameId, create.itemId, create.type});
            // Fires once; the timer handler starts it again for as long as the file is missing.
            FrameSetTimer(hdr->frameId, 0, ITEMIMG_LOADER_POLL);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete loader;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW:
            if (p1 && (reinterpret_cast<const FrameMsgDraw*>(p1)->invalidLayers & 1)) {
                const auto& draw = *reinterpret_cast<const FrameMsgDraw*>(p1);
                const float rect[4] = {0, 0, draw.clientWidth, draw.clientHeight};
                // Only a 56 by 56 part of the 64 by 64 placeholder art is shown, stretched over
                // the client area.
                const float dims[2] = {64, 64}, pos[2] = {0, 0}, size[2] = {56, 56};
                char16_t path[FILE_ID_PATH_CHARS];
                ItemImgArtPath(GM_CTL_ITEM_ART_PLACEHOLDER, path);
                FrameContentAddArt(hdr->frameId, rect, path, dims, pos, size, ITEMIMG_ART_OP,
                                   ITEMIMG_ICON_FLAGS, 0, nullptr);
            }
            break;
        case FRAME_MSG_TIMER:
            if (loader && p1 && reinterpret_cast<const FrameMsgTimer*>(p1)->code == 0) {
                // From here the timer isn't started again, so the parent is notified once.
                if (GmCtlItemImageIconAvailable(loader->itemId, loader->type)) {
                    // The loader destroys itself when the fade ends. Until then it remains the
                    // picture's child, which keeps the redraw it triggers from creating another.
                    FrameFadeOpacity(hdr->frameId, 1, 0, ITEMIMG_LOADER_FADE, FRAME_FADE_DESTROY);
                    FrameNotifyParent(hdr->frameId, FRAME_NOTIFY_EX, 0, 0);
                } else {
                    FrameSetTimer(hdr->frameId, 0, ITEMIMG_LOADER_POLL);
                }
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
