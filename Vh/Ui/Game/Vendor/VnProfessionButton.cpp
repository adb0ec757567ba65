// The profession filter button and the cost text (see VnProfessionButton.h).
#include "Vh/Ui/Game/Vendor/VnProfessionButton.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/UiTip.h"

namespace {

// The state of one button, reached through the frame's user word. It is allocated on
// FRAME_MSG_CREATE and freed on FRAME_MSG_DESTROY, which also sets the word back to 0.
struct VnProfessionButton {
    uint32_t profession;
};

// Background image by profession 0..11.
constexpr uint32_t VN_PROFESSION_IMAGE[VN_PROFESSION_NONE + 1] = {20, 0,  2,  10, 8,  4,
                                                                  6,  12, 14, 18, 16, 20};
constexpr uint32_t VN_PROFESSION_TIP_PLACEMENT = 8;
constexpr uint32_t VN_PROFESSION_TIP_ALIGNMENT = 1;
constexpr uint32_t VN_COST_GOLD_FLAG = 1;
constexpr const char16_t* VN_COST_WARNING_ON = u"<c=@Warning>";
constexpr const char16_t* VN_COST_WARNING_OFF = u"</c>";

// The three lists are shared by all buttons of this procedure, not owned by a frame. They are
// filled on FRAME_MSG_PROC_INITIALIZE and closed on FRAME_MSG_PROC_SHUTDOWN, and drawing tests
// each for null before using it.
HFrameImageList s_backgroundImageList = nullptr;
HFrameImageList s_checkImageList = nullptr;
HFrameImageList s_highlightImageList = nullptr;

// Cuts an art file into 32 x 32 cells. whole is the size of the sheet and count the number of
// cells used: the 256 x 128 background sheet has room for 8 x 4 = 32, of which 22 are taken.
HFrameImageList VnProfessionArt(uint32_t fileId, uint32_t format, uint32_t texOp, uint32_t flags,
                                const Coord2u& whole, uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameImageListCreateFromArt(
        format, texOp, flags,
        Coord2u{uint32_t(VN_PROFESSION_BUTTON_SIZE), uint32_t(VN_PROFESSION_BUTTON_SIZE)}, whole,
        path, count);
}

// Accepts a list that was never made, and leaves the variable null so that a second close does
// nothing and drawing skips the list.
void VnProfessionClose(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

// Changes the profession with all that depends on it. The range is checked before the store
// because the value later indexes the image table. An unchanged value is not filtered out: the tip
// and the content are redone each time.
void VnProfessionSet(FrameId frameId, VnProfessionButton* button, uint32_t profession) {
    ASSERT_TEXT(profession <= VN_PROFESSION_NONE,
                "No valid case for switch variable 'm_profession'");
    button->profession = profession;
    // The tip window keeps its own copy of the coded text.
    const char16_t* name = TextEncodeId(ConstCharGetProfessionName(profession));
    // The size is in bytes and counts the terminator: a coded text of 5 characters gives (5 + 1) *
    // 2 = 12.
    FrameSetTip(frameId, 0, UiTipTextProc, name, uint32_t((StrLen(name) + 1) * sizeof(char16_t)));
    // The drawn content still shows the former profession's image, so it is dropped to have the
    // layers built again.
    FrameContentClear(frameId);
}

// Adds the layers that the button's current state calls for. The check mark and the highlight each
// need their state to hold and their layer to be under rebuild; the background is added without
// asking about its layer.
void VnProfessionDraw(FrameId frameId, const VnProfessionButton& button,
                      const FrameMsgDrawElement& element) {
    const float* rect = element.rect;
    if (s_backgroundImageList)
        FrameContentAddImage(frameId, rect, s_backgroundImageList,
                             VnProfessionButtonImage(button.profession, CtlBtnGetPushed(frameId)),
                             VN_PROFESSION_LAYER_BACKGROUND, nullptr);
    if (s_checkImageList && CtlBtnGetChecked(frameId) &&
        FrameContentIsRebuilding(frameId, VN_PROFESSION_LAYER_CHECK))
        FrameContentAddImage(frameId, rect, s_checkImageList, 0, VN_PROFESSION_LAYER_CHECK,
                             nullptr);
    if (s_highlightImageList && FrameHasMouseFocus(frameId) &&
        FrameContentIsRebuilding(frameId, VN_PROFESSION_LAYER_HIGHLIGHT))
        FrameContentAddImage(frameId, rect, s_highlightImageList, 0, VN_PROFESSION_LAYER_HIGHLIGHT,
                             nullptr);
}

// Appends a part of the cost, enclosed in the warning colour when asked.
void VnCostPart(TextBuffer* text, const char16_t* coded, bool warn) {
    // The opening and closing tags hang on the same flag, so an opened colour is closed again
    // before the next part of the cost is appended.
    if (warn)
        TextAppendFormatBuf(text, VN_COST_TEXT_LITERAL,
                            {TextStr(TEXT_PARAM_STR1, VN_COST_WARNING_ON)});
    TextConcatBuf(text, coded);
    if (warn)
        TextAppendFormatBuf(text, VN_COST_TEXT_LITERAL,
                            {TextStr(TEXT_PARAM_STR1, VN_COST_WARNING_OFF)});
}

}  // namespace

// The table holds the even index of each profession's pair of images, and the pushed image follows
// it. Profession 3 gives 10, or 11 while pushed; professions 0 and 11 share the pair 20 and 21.
// The highest result, 21, is the last of the 22 images.
uint32_t VnProfessionButtonImage(uint32_t profession, bool pushed) {
    ASSERT_TEXT(profession <= VN_PROFESSION_NONE,
                "No valid case for switch variable 'm_profession'");
    return VN_PROFESSION_IMAGE[profession] + (pushed ? 1 : 0);
}

// Works out what can be paid whether or not warnings are wanted; the flag affects only the colour
// tags, never the result. The text is appended to, so whatever the buffer already holds stays in
// front.
bool VnFormatCost(TextBuffer* text, uint32_t gold, uint32_t skillPoints, bool warnings) {
    ASSERT_TEXT(text, "text");
    // Having exactly the price is enough, and a price of 0 can always be paid.
    const bool goldOk = ItemCliGetGold() >= gold;
    // Stays true when there is no skill-point price, so the result then depends on the gold alone.
    bool pointsOk = true;
    if (skillPoints) {
        pointsOk = CharCliGetStat(VN_COST_STAT_SKILL_POINTS) >= skillPoints;
        // The part is built in its own buffer so that the warning tags can go around it. With a
        // price of 2 points, 1 unspent and warnings on, the text gets the opening tag, the points
        // text and the closing tag.
        TextBuffer part;
        TextEncodeFormatBuf(&part, VN_COST_TEXT_SKILL_POINTS,
                            {TextNum(TEXT_PARAM_NUM1, skillPoints)});
        VnCostPart(text, part.Ptr(), warnings && !pointsOk);
        // Appended outside the warning tags, so the separator keeps the normal colour even when
        // the points fall short.
        TextAppendIdBuf(text, VN_COST_TEXT_SEPARATOR);
    }
    // The gold text lives in a scratch buffer that the appends below reuse.
    TextBuffer goldText;
    TextConcatBuf(&goldText, ItemCliFormatGold(gold, VN_COST_GOLD_FLAG));
    VnCostPart(text, goldText.Ptr(), warnings && !goldOk);
    return goldOk && pointsOk;
}

uint32_t VnProfessionButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The user word is read only if the header carries one. The class and procedure messages below
    // do not use button, so null does no harm there.
    auto* button = reinterpret_cast<VnProfessionButton*>(hdr->param ? *hdr->param : 0);
    switch (hdr->msgId) {
        // Names CtlBtnProc as the base, which supplies the pushed and checked states that drawing
        // asks for.
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE:
            s_backgroundImageList = VnProfessionArt(VN_PROFESSION_ART_BACKGROUNDS, 0, 7, 18,
                                                    Coord2u{256, 128}, VN_PROFESSION_IMAGES);
            s_checkImageList =
                VnProfessionArt(VN_PROFESSION_ART_CHECK, 17, 7, 18, Coord2u{32, 32}, 1);
            s_highlightImageList =
                VnProfessionArt(VN_PROFESSION_ART_HIGHLIGHT, 21, 14, 0x100000, Coord2u{32, 32}, 1);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            VnProfessionClose(&s_backgroundImageList);
            VnProfessionClose(&s_checkImageList);
            VnProfessionClose(&s_highlightImageList);
            return 0;
        // Leaves by break instead of returning, so that FrameDefProc handles the creation too.
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(hdr->param, "hdr.param");
            ASSERT_TEXT(!button, "!obj");
            button = static_cast<VnProfessionButton*>(
                MemAlloc(sizeof(VnProfessionButton), 0, __FILE__, __LINE__));
            button->profession = VN_PROFESSION_NONE;
            *hdr->param = reinterpret_cast<uintptr_t>(button);
            const float offset[2] = {0, 0};
            FrameSetTipPlacement(hdr->frameId, VN_PROFESSION_TIP_PLACEMENT,
                                 VN_PROFESSION_TIP_ALIGNMENT, offset);
            break;
        }
        // The word is cleared along with the free, because the message goes on to FrameDefProc and
        // must not carry a dangling pointer. A frame without state passes straight through.
        case FRAME_MSG_DESTROY:
            if (button) {
                MemFree(button);
                *hdr->param = 0;
            }
            break;
        case VN_PROFESSION_BUTTON_MSG_GET:
            ASSERT_TEXT(button, "obj");
            ASSERT_TEXT(p2, "profession");
            *reinterpret_cast<uint32_t*>(p2) = button->profession;
            return 0;
        // The profession comes in p1, cut to 32 bits; VnProfessionSet asserts its range.
        case VN_PROFESSION_BUTTON_MSG_SET:
            ASSERT_TEXT(button, "obj");
            VnProfessionSet(hdr->frameId, button, uint32_t(p1));
            return 0;
        case FRAME_MSG_DRAW_ELEMENT: {
            // The art replaces the button's face and box.
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (button && element && element->element == FRAME_ELEMENT_BACKGROUND)
                VnProfessionDraw(hdr->frameId, *button, *element);
            // Returned for every element, not just the background, so no drawing request reaches
            // FrameDefProc.
            return 0;
        }
        // The size is fixed and ignores the space available. The message may come without a place
        // for the result, which is then left alone.
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = VN_PROFESSION_BUTTON_SIZE;
                calc->outSize[1] = VN_PROFESSION_BUTTON_SIZE;
            }
            return 0;
        // With no margins on any side, nothing is taken from the 32 x 32 area the art is made for.
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 0, 0};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
