// The book window's art, buttons, shadow bands and text styles. See BkArt.h.
#include "Vh/Ui/Game/Book/BkArt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// Loads the open book's materials into one shared manager and supplies the frame procedures that
// draw the book's bands, buttons, scroll bars and texts. BkArtLoad has to run before
// BkArtGetMaterial; it fills entries just for art whose mask names the book type, and a borrower
// gets a duplicated handle that it closes after drawing. The button and scroll bar images live
// apart from the manager, in file-wide lists counted by procedure start and stop. Messages a
// procedure does not answer itself go on to its control base through FrameDefProc, and several
// draw cases do so too after adding their own content.
struct BkArtRow {
    // The size is just what BkArtGetSize reports; loading and drawing here do not read it.
    uint32_t width;
    uint32_t height;
    // Bit n set means book type n uses the art: 0x3 serves types 0 and 1, 0x8 serves type 3 alone.
    uint32_t typeMask;
    uint32_t fileId;
};
// Callers index this table by constant, so the order is fixed: rows 8 and 9 are the shadows and
// row 10 the corner. All three carry mask 0x1, which limits them to book type 0.
constexpr BkArtRow BK_ART_ROWS[BK_ART_FILES] = {
    {256, 512, 0x2, 332762}, {128, 512, 0x2, 329763}, {64, 64, 0x2, 335309},
    {256, 512, 0x1, 329742}, {256, 512, 0x1, 329744}, {128, 128, 0x1, 329765},
    {256, 512, 0x3, 329746}, {512, 512, 0x8, 329768}, {128, 512, 0x1, 332766},
    {128, 512, 0x1, 332768}, {64, 64, 0x1, 332770},
};
constexpr uint32_t BK_ART_TEXTURE_FLAGS = 0x30;
constexpr uint32_t BK_ART_TEX_OP = 7;
constexpr uint32_t BK_ART_TEX_FLAGS = 402;
constexpr uint32_t BK_ART_MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t BK_CORNER_LAYER = 1;
// Serves as both width and height of the corner. The offsets 60 and 4 in BkArtCornerRect add up to
// it, so they have to change together.
constexpr float BK_CORNER_SIZE = 64.0f;

// One exists at a time, from BkArtLoad to BkArtFree. The type is kept beside the materials because
// BkArtGetMaterial checks each request against it.
struct BkArtManager {
    uint32_t bookType;
    // Indexed like BK_ART_ROWS. An entry for art the book type does not use stays null.
    HGrMaterial materials[BK_ART_FILES];
};
// Null means that no art is loaded, which is what BkArtIsLoaded tests.
BkArtManager* s_artManager = nullptr;

// The buttons' image lists, alive while a button procedure is in use.
HFrameImageList s_imgListClose = nullptr;
// Counts running button procedures, not frames; one count covers all three lists.
uint32_t s_imgListUsers = 0;
HFrameImageList s_imgListToc = nullptr;
HFrameImageList s_imgList = nullptr;
HFrameImageList s_btnImage = nullptr;
// The same kind of count for s_btnImage, raised and lowered by BkScrollProc alone.
uint32_t s_btnImageUsers = 0;

// The image size is one cell and the whole size is the sheet it is cut from. Three 64 x 36 cells
// need 108 of a 128 high sheet, and 32 x 32 cells in 256 x 64 give 16 places, of which 15 are
// used.
HFrameImageList BkImageList(uint32_t art, Coord2u image, Coord2u whole, uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(0, 7, 18, image, whole, path, count);
}

// Takes the variable's address so that it can null it; the asserts at the next first start rely on
// that.
void BkImageListFree(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

// The frame's rect in its own coordinates.
void BkOwnRect(const FrameMsgDraw& draw, float rect[4]) {
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = draw.clientWidth;
    rect[3] = draw.clientHeight;
}

// Disabled and pushed count as one condition because both show the same image.
bool BkButtonDown(FrameId frameId) {
    return !FrameIsEnabled(frameId) || CtlBtnGetPushed(frameId);
}

// ---------------------------------------------------------------------------
// Shadow bands: one mirror flag per procedure.

bool s_shadowMirror[2] = {false, false};
// Rises only on a real flag change, so setting the same flag twice counts once.
uint32_t s_shadowRedraws = 0;

// Both shadow procedures run through here; the index picks the art and the mirror flag, so the two
// bands flip independently.
uint32_t BkShadowCommon(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t which) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // This test has to come first: the type check below reads s_artManager, which is null
            // while no art is loaded.
            if (!draw || !BkArtIsLoaded())
                break;
            const uint32_t art = which ? BK_ART_SHADOW_ALT : BK_ART_SHADOW;
            // A book type without shadows is a normal case and draws no band. Asking
            // BkArtGetMaterial for such art would trip its assert.
            if (!BkArtUsedBy(art, s_artManager->bookType))
                break;
            HGrMaterial material = BkArtGetMaterial(art);
            if (!material)
                break;
            float rect[4];
            BkOwnRect(*draw, rect);
            const bool mirror = s_shadowMirror[which];
            // Mirroring starts the texture at 1 and runs it by -1, so the horizontal coordinate
            // goes from 1 to 0 across the same rectangle.
            const float texPos[2] = {mirror ? 1.0f : 0.0f, 0};
            const float texDims[2] = {mirror ? -1.0f : 1.0f, 1};
            FrameContentAddMaterialQuad(hdr->frameId, rect, material, texPos, texDims, 0, nullptr);
            // Releases the duplicate BkArtGetMaterial handed out; the manager's own handle stays
            // open.
            HandleClose(HandleFrom(material));
            break;
        }
        case BK_SHADOW_MSG_SET_MIRROR: {
            const bool mirror = p1 != 0;
            // Content is cleared only when the flag differs, so repeated messages during a page
            // turn cost no redraw.
            if (mirror != s_shadowMirror[which]) {
                s_shadowMirror[which] = mirror;
                ++s_shadowRedraws;
                FrameContentClear(hdr->frameId);
            }
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The text procedures: a text control with the book's style.
uint32_t BkTextStyled(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, FrameProcFn base,
                      int32_t style, bool noMouse) {
    // Naming the base here is what later lets FrameDefProc reach the plain or the marked-up text
    // control.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = base;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The style is set before the message goes on, so it is already in place when the base
        // control handles its own creation.
        FrameSetTextStyle(hdr->frameId, style);
        if (noMouse)
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    }
    return FrameDefProc(hdr, p1, p2);
}

// What both buttons share: the base's look and margins are left out; the
// drawing follows the enabled state and the mouse focus.
bool BkButtonCommon(const FrameMsgHdr* hdr, uintptr_t p1, uint32_t* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlBtnProc;
            *result = 0;
            return true;
        case FRAME_MSG_PROC_INITIALIZE:
            // Both button procedures share the lists: the first to start
            // loads them, the last to stop frees them.
            if (s_imgListUsers++ > 0) {
                *result = 0;
                return true;
            }
            // A count of zero must mean empty lists. A list still set here would be overwritten
            // and its handle lost.
            ASSERT_TEXT(!s_imgListClose, "!s_imgListClose");
            ASSERT_TEXT(!s_imgListToc, "!s_imgListToc");
            ASSERT_TEXT(!s_imgList, "!s_imgList");
            s_imgListClose = BkImageList(329767, Coord2u{64, 36}, Coord2u{64, 128}, 3);
            s_imgListToc = BkImageList(332772, Coord2u{64, 36}, Coord2u{64, 128}, 3);
            // Fifteen images make five rows of three, the layout BkStateButtonImage computes its
            // index from.
            s_imgList = BkImageList(329741, Coord2u{32, 32}, Coord2u{256, 64}, 15);
            *result = 0;
            return true;
        case FRAME_MSG_PROC_SHUTDOWN:
            ASSERT_TEXT(s_imgListUsers > 0, "a shutdown follows its initialisation");
            // While another button procedure is still running the lists must survive, since its
            // draws use the same handles.
            if (--s_imgListUsers > 0) {
                *result = 0;
                return true;
            }
            BkImageListFree(&s_imgListClose);
            BkImageListFree(&s_imgListToc);
            BkImageListFree(&s_imgList);
            *result = 0;
            return true;
        case FRAME_MSG_DRAW_ELEMENT:
        case FRAME_MSG_GET_MARGINS:
            *result = 0;
            return true;
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_FOCUS:
            // The chosen image depends on these two states, so the old content has to go.
            // Returning false still lets the control base see the message.
            FrameContentClear(hdr->frameId);
            return false;
        default:
            return false;
    }
}

// Draws one scroll bar part straight from its file. The thumb takes the sliced form, the track the
// plain one; both go into the rectangle and layer the bar supplies.
void BkScrollArt(FrameId frameId, const FrameMsgDrawElement& element, uint32_t art, bool thirds) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    const float dims[2] = {BK_SCROLL_SIZE, BK_SCROLL_SIZE}, texPos[2] = {0, 0};
    if (thirds)
        FrameContentAddArtSlicedThirds(frameId, element.rect, path, dims, 7, 0, element.layer,
                                       nullptr);
    else
        FrameContentAddArt(frameId, element.rect, path, dims, texPos, dims, 7, 0, element.layer,
                           nullptr);
}

// Per-frame data, allocated on create and reached through the frame's param word.
struct BkStateButton {
    uint32_t state;
    uint32_t row;
};

}  // namespace

// ---------------------------------------------------------------------------
// Art manager

void BkArtLoad(uint32_t bookType) {
    // Drops the previous book's set first, so loading again neither leaks its materials nor mixes
    // two book types.
    BkArtFree();
    // Zeroed memory matters: entries skipped below stay null, and BkArtFree tells by that which
    // ones to close.
    auto* manager = static_cast<BkArtManager*>(
        MemAlloc(sizeof(BkArtManager), MEM_FLAG_ZERO, __FILE__, __LINE__));
    manager->bookType = bookType;
    for (uint32_t file = 0; file < BK_ART_FILES; ++file) {
        if (!BkArtUsedBy(file, bookType))
            continue;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(BK_ART_ROWS[file].fileId, path);
        HGrTexture texture = GrTextureLoad(path, BK_ART_TEXTURE_FLAGS);
        const uint32_t op = BK_ART_TEX_OP, flags = BK_ART_TEX_FLAGS;
        manager->materials[file] =
            GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, BK_ART_MATERIAL_FLAGS, 0);
        // Ends this function's own hold on the texture; the manager keeps just the material.
        if (texture)
            HandleClose(HandleFrom(texture));
    }
    // Published last, so BkArtIsLoaded stays false until the whole set is filled.
    s_artManager = manager;
}

// Does nothing when no set is loaded, which lets BkArtLoad call it unconditionally.
void BkArtFree() {
    if (!s_artManager)
        return;
    for (HGrMaterial material : s_artManager->materials)
        if (material)
            HandleClose(HandleFrom(material));
    MemFree(s_artManager);
    // Without this reset BkArtIsLoaded would report a freed manager.
    s_artManager = nullptr;
}

bool BkArtIsLoaded() {
    return s_artManager != nullptr;
}

bool BkArtUsedBy(uint32_t file, uint32_t bookType) {
    // The bounds come first because a file past the table would read outside it and a shift by 32
    // or more is undefined. For file 6, mask 0x3, type 1 gives 0x3 >> 1 = 1 and passes, while type
    // 2 gives 0.
    return file < BK_ART_FILES && bookType < 32 && (BK_ART_ROWS[file].typeMask >> bookType) & 1;
}

// Callers test BkArtIsLoaded and BkArtUsedBy beforehand; a failure of either is treated as a
// programming error, unlike a null result.
HGrMaterial BkArtGetMaterial(uint32_t file) {
    ASSERT_TEXT(s_artManager, "s_artManager");
    ASSERT_TEXT(file < BK_ART_FILES, "file < arrsize(m_materials)");
    // The art must belong to the open book's type; its texture may still be
    // missing from the archive (null: the caller draws nothing).
    ASSERT_TEXT(BkArtUsedBy(file, s_artManager->bookType), "m_materials[file]");
    HGrMaterial material = s_artManager->materials[file];
    // Duplicated so that a caller closing its handle does not end the manager's.
    return material ? HandleAs<HGrMaterial>(HandleDuplicate(HandleFrom(material))) : nullptr;
}

BkArtSize BkArtGetSize(uint32_t file) {
    ASSERT_TEXT(file < BK_ART_FILES, "file < ART_FILES");
    return {BK_ART_ROWS[file].width, BK_ART_ROWS[file].height};
}

// For a page rect {0, 0, 300, 400} the plain corner is {236, 2, 300, 66}. The mirrored one is {60,
// 2, -4, 66}: its x values run from right to left, which is how the quad carries the mirroring.
void BkArtCornerRect(bool mirrored, const float pageRect[4], float quad[4]) {
    quad[1] = pageRect[1] + 2;
    quad[3] = pageRect[1] + 2 + BK_CORNER_SIZE;
    if (mirrored) {
        quad[0] = pageRect[0] + 60;
        quad[2] = pageRect[0] - 4;
    } else {
        quad[0] = pageRect[2] - BK_CORNER_SIZE;
        quad[2] = pageRect[2];
    }
}

void BkArtDrawCorner(FrameId frameId, bool mirrored, const float pageRect[4]) {
    HGrMaterial material = BkArtGetMaterial(BK_ART_CORNER);
    if (!material)
        return;
    float quad[4];
    BkArtCornerRect(mirrored, pageRect, quad);
    // A mirrored corner runs its texture from right to left.
    const float rect[4] = {mirrored ? quad[2] : quad[0], quad[1], mirrored ? quad[0] : quad[2],
                           quad[3]};
    const float texPos[2] = {mirrored ? 1.0f : 0.0f, 0};
    const float texDims[2] = {mirrored ? -1.0f : 1.0f, 1};
    FrameContentAddMaterialQuad(frameId, rect, material, texPos, texDims, BK_CORNER_LAYER, nullptr);
    HandleClose(HandleFrom(material));
}

// ---------------------------------------------------------------------------
// Buttons

uint32_t BkButtonImage(bool disabledOrPushed, bool focus) {
    // The order is the rule: a button that is down shows image 2 even while it has the mouse
    // focus.
    return disabledOrPushed ? 2 : focus ? 1 : 0;
}

int32_t BkStateButtonImage(uint32_t state, uint32_t row, bool disabledOrPushed, bool focus) {
    // This state means the button follows its live condition. States 0 to 2 pin the image whatever
    // the mouse does.
    if (state == BK_STATE_FOLLOWS)
        state = BkButtonImage(disabledOrPushed, focus);
    // Widened to 64 bits so that a huge row cannot wrap into range: row 0x55555556 times 3 would
    // come out as 2 in 32 bits.
    const uint64_t index = uint64_t(state) + uint64_t(row) * 3;
    // Row 4 with state 2 gives 14, the last image. BK_ROW_NONE gives at least 15 and so draws
    // nothing.
    return index > 14 ? -1 : int32_t(index);
}

uint32_t BkButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    uint32_t result = 0;
    if (BkButtonCommon(hdr, p1, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // The close style decides alone; a button without it gets the contents image.
            HFrameImageList list = FrameTestStyles(hdr->frameId, BK_BUTTON_STYLE_CLOSE)
                                       ? s_imgListClose
                                       : s_imgListToc;
            // Content is added only when layer 0 is being redrawn, since the image goes into that
            // layer.
            if (draw && (draw->invalidLayers & 1) && list) {
                float rect[4];
                BkOwnRect(*draw, rect);
                FrameContentAddImage(
                    hdr->frameId, rect, list,
                    BkButtonImage(BkButtonDown(hdr->frameId), FrameGetMouseFocus() == hdr->frameId),
                    0, nullptr);
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                // Matches one 64 x 36 cell of the image lists. Returning here keeps the base from
                // computing its own size.
                calc->outSize[0] = 64;
                calc->outSize[1] = 36;
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t BkStateButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    uint32_t result = 0;
    if (BkButtonCommon(hdr, p1, &result))
        return result;
    // Null before create and after destroy, so the cases that read the state test it.
    auto* button = hdr->param ? reinterpret_cast<BkStateButton*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(hdr->param && !*hdr->param, "the class entry's param word is free");
            button =
                static_cast<BkStateButton*>(MemAlloc(sizeof(BkStateButton), 0, __FILE__, __LINE__));
            *button = BkStateButton{BK_STATE_FOLLOWS, BK_ROW_NONE};
            *hdr->param = reinterpret_cast<uintptr_t>(button);
            break;
        case FRAME_MSG_DESTROY:
            MemFree(button);
            // Clears the word so that messages arriving after the free find no button instead of a
            // dangling pointer.
            if (hdr->param)
                *hdr->param = 0;
            break;
        case BK_STATE_BUTTON_MSG_SET_STATE:
        case BK_STATE_BUTTON_MSG_SET_ROW:
            if (button) {
                (hdr->msgId == BK_STATE_BUTTON_MSG_SET_STATE ? button->state : button->row) =
                    uint32_t(p1);
                FrameContentClear(hdr->frameId);
            }
            return 0;
        case BK_STATE_BUTTON_MSG_GET:
            if (button && p2) {
                // The caller's buffer must hold two words: state first, then row.
                reinterpret_cast<uint32_t*>(p2)[0] = button->state;
                reinterpret_cast<uint32_t*>(p2)[1] = button->row;
            }
            return 0;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (!button || !draw || !(draw->invalidLayers & 1) || !s_imgList)
                break;
            const int32_t image =
                BkStateButtonImage(button->state, button->row, BkButtonDown(hdr->frameId),
                                   FrameGetMouseFocus() == hdr->frameId);
            if (image < 0)
                break;
            // Reaches past the frame on every side: at the 22 x 22 size it runs from -5 to 28 each
            // way.
            const float rect[4] = {-5, -5, draw->clientWidth + 6, draw->clientHeight + 6};
            FrameContentAddImage(hdr->frameId, rect, s_imgList, uint32_t(image), 0, nullptr);
            break;
        }
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                // Smaller than the 32 x 32 image, so the size in layout stays tighter than what is
                // drawn.
                calc->outSize[0] = 22;
                calc->outSize[1] = 22;
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t BkShadowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return BkShadowCommon(hdr, p1, p2, 0);
}

uint32_t BkShadowAltProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return BkShadowCommon(hdr, p1, p2, 1);
}

uint32_t BkShadowRedrawCount() {
    return s_shadowRedraws;
}

// ---------------------------------------------------------------------------
// Scrolling view and scroll bar

int32_t BkScrollArrowImage(uint32_t drawElement, uint32_t pressedElement) {
    // The list holds back and forward at rest as 0 and 1, then the same pair pressed as 2 and 3. A
    // forward arrow is drawn with 1 while the back arrow is the pressed one.
    if (drawElement == CTL_SCROLL_DRAW_FORWARD)
        return pressedElement == CTL_SCROLL_ELEMENT_FORWARD ? 3 : 1;
    if (drawElement == CTL_SCROLL_DRAW_BACK)
        return pressedElement == CTL_SCROLL_ELEMENT_BACK ? 2 : 0;
    return -1;
}

uint32_t BkViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlViewProc;
            return 0;
        case CTL_VIEW_MSG_QUERY_BAR_PROC:
            // The view asks which procedure its bars should use; this answer is what puts the
            // book's look on them.
            if (p2)
                *reinterpret_cast<FrameProcFn*>(p2) = BkScrollProc;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t BkScrollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlScrollProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE:
            // The first start loads the arrows and later ones just count, so all bars share one
            // list.
            if (s_btnImageUsers++ == 0) {
                ASSERT_TEXT(!s_btnImage, "!s_btnImage");
                s_btnImage = BkImageList(329770, Coord2u{16, 16}, Coord2u{64, 16}, 4);
            }
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            ASSERT_TEXT(s_btnImageUsers > 0, "a shutdown follows its initialisation");
            if (--s_btnImageUsers == 0)
                BkImageListFree(&s_btnImage);
            return 0;
        case CTL_SCROLL_MSG_QUERY_SIZES:
            if (auto* sizes = reinterpret_cast<CtlScrollSizes*>(p1))
                *sizes = {BK_SCROLL_SIZE, BK_SCROLL_SIZE};
            return 0;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (!element)
                break;
            if (element->element == CTL_SCROLL_DRAW_TRACK) {
                BkScrollArt(hdr->frameId, *element, BK_SCROLL_ART_TRACK, false);
                return 0;
            }
            if (element->element == CTL_SCROLL_DRAW_THUMB) {
                BkScrollArt(hdr->frameId, *element, BK_SCROLL_ART_THUMB, true);
                return 0;
            }
            // Any other element falls through to the base. This filter also keeps the -1 of
            // BkScrollArrowImage from reaching the unsigned cast below.
            if (element->element != CTL_SCROLL_DRAW_FORWARD &&
                element->element != CTL_SCROLL_DRAW_BACK)
                break;
            const int32_t image =
                BkScrollArrowImage(element->element, CtlScrollGetElement(hdr->frameId));
            // Without the list the arrow stays blank; the message still counts as answered, so the
            // base does not draw its own arrow.
            if (s_btnImage)
                FrameContentAddImage(hdr->frameId, element->rect, s_btnImage, uint32_t(image),
                                     element->layer, nullptr);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t BkTitleTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return BkTextStyled(hdr, p1, p2, CtlTextProc, 13, false);
}

uint32_t BkHeaderTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return BkTextStyled(hdr, p1, p2, CtlTextProc, 14, false);
}

uint32_t BkTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return BkTextStyled(hdr, p1, p2, CtlTextProc, 12, false);
}

uint32_t BkMarkupTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return BkTextStyled(hdr, p1, p2, CtlTextMlProc, 12, true);
}
