// A skill list's menu button and the face of its button and entries. See
// GmCtlSkList.h.
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/UiTip.h"

#include <iterator>

namespace {

constexpr uint32_t SKMENU_DROP_STYLES = 640;
// GmCtlSkListMenuIconImage has no case for this index, so drawing it would assert and yield no
// image. SkMenuSetMode replaces it before the first button update.
constexpr uint32_t SKMENU_FIRST_ICON = 17;  // before a mode is set (never drawn)
constexpr uint32_t SKMENU_FIRST_TEXT = 100298;

// Rows are in the order in which SkMenuFill adds them to the menu. Lookup goes by the first field,
// the value, so the rows need not be sorted by it: value 4 is the second row and has icon index 8,
// which draws from image 24.
constexpr GmCtlSkListMenuChoice kSkMenuSort[] = {
    {0, 5, 901, 57811},    {4, 8, 57816, 57817}, {6, 10, 57825, 57826}, {2, 7, 57814, 57815},
    {7, 11, 57827, 57828}, {5, 9, 57823, 57824}, {3, 2, 59867, 59868},  {1, 6, 57812, 57813},
};
constexpr GmCtlSkListMenuChoice kSkMenuView[] = {
    {2, 14, 57751, 57752},
    {1, 13, 57755, 57756},
    {0, 12, 57753, 57754},
};
// SkMenuSetMode is called with value 0 for this table, so a menu entering this mode starts on the
// second row, icon index 16, and not on the first one listed.
constexpr GmCtlSkListMenuChoice kSkMenuSealed[] = {
    {1, 15, 89070, 89071},
    {0, 16, 89072, 89073},
};

// The three image lists are shared by all frames that use GmCtlSkListMenuFaceProc. They are filled
// at its PROC_INITIALIZE, closed at its PROC_SHUTDOWN, and null outside that span.
HFrameImageList s_skMenuBackground = nullptr;
HFrameImageList s_skMenuIcons = nullptr;
HFrameImageList s_skMenuHighlight = nullptr;

// State of one menu frame, allocated at FRAME_MSG_CREATE, reached through the frame's param and
// deleted at FRAME_MSG_DESTROY. The current choice is a copy of a table row, so the button can be
// refreshed after an enable change without another search.
struct SkMenuObject {
    FrameId frameId = 0;
    uint32_t mode = GM_CTL_SK_LIST_MENU_NONE;
    GmCtlSkListMenuChoice current{0, SKMENU_FIRST_ICON, SKMENU_FIRST_TEXT, SKMENU_FIRST_TEXT};
};

SkMenuObject* SkMenuGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<SkMenuObject*>(*hdr->param);
}

FrameId SkMenuDrop(FrameId menu) {
    return FrameGetChild(menu, GM_CTL_SK_LIST_MENU_CHILD_DROP);
}

// Returns null when the value is not in the mode's table. A mode without a table gives a count of
// 0, so the loop never touches the null pointer.
const GmCtlSkListMenuChoice* SkMenuFind(uint32_t mode, uint32_t value) {
    uint32_t count = 0;
    const GmCtlSkListMenuChoice* choices = GmCtlSkListMenuChoices(mode, &count);
    for (uint32_t i = 0; i < count; ++i)
        if (choices[i].value == value)
            return &choices[i];
    return nullptr;
}

// Brings the drop menu's button in line with obj.current: first the icon, then the tip. The drop
// menu is tested again after the first message because the code does not count on a frame
// outliving a message sent to it.
void SkMenuUpdateButton(const SkMenuObject& obj) {
    const FrameId drop = SkMenuDrop(obj.frameId);
    if (!drop)
        return;
    FrameSendMsg(drop, UI_CTL_DROP_MENU_MSG_SET_BUTTON_FACE, obj.current.iconIndex, 0);
    if (!FrameIsValid(drop))
        return;
    FrameId button = 0;
    FrameSendMsg(drop, UI_CTL_DROP_MENU_MSG_GET_BUTTON, 0, reinterpret_cast<uintptr_t>(&button));
    ASSERT_TEXT(button, "buttonFrameId");
    if (!button)
        return;
    // The enabled state is read from the drop menu and not from the menu frame, so
    // FRAME_MSG_ENABLE has to reach the drop menu before this runs.
    const uint32_t tip =
        FrameIsEnabled(drop) ? obj.current.tipTextId : GM_CTL_SK_LIST_MENU_TEXT_DISABLED_TIP;
    TextBuffer coded;
    TextEncodeIdBuf(&coded, tip);
    // The tip takes its data size in bytes, so a count of 10 characters is passed as 20.
    FrameSetTip(button, 0, UiTipTextProc, coded.Ptr(), uint32_t(coded.Count() * sizeof(char16_t)));
}

// Switches the table if the mode differs, then selects a value in it. Repeating the same mode
// skips the refill and just moves the selection, which is the cheap path when a list reports a new
// sort order. The parent is not notified here; that happens only for a choice made in the menu.
void SkMenuSetMode(SkMenuObject* obj, uint32_t mode, uint32_t value) {
    if (mode != obj->mode) {
        // Stored before the refill message, because SkMenuNotify and SkMenuFill read obj->mode to
        // pick the table. In the other order a fill would use the old mode's rows, or none at all
        // from GM_CTL_SK_LIST_MENU_NONE.
        obj->mode = mode;
        if (const FrameId drop = SkMenuDrop(obj->frameId))
            FrameSendMsg(drop, UI_CTL_DROP_MENU_MSG_REFILL, 0, 0);
        if (!FrameIsValid(obj->frameId))
            return;
    }
    const GmCtlSkListMenuChoice* choice = SkMenuFind(mode, value);
    ASSERT_TEXT(choice, mode == GM_CTL_SK_LIST_MENU_SORT
                            ? "No valid case for switch variable 'sortMethod'"
                            : "No valid case for switch variable 'viewMode'");
    // A value missing from the table leaves the current choice and the button as they were.
    if (!choice)
        return;
    obj->current = *choice;
    SkMenuUpdateButton(*obj);
}

// Answers the drop menu's fill notification with one entry for each row of the current mode's
// table.
void SkMenuFill(const SkMenuObject& obj) {
    uint32_t count = 0;
    const GmCtlSkListMenuChoice* choices = GmCtlSkListMenuChoices(obj.mode, &count);
    for (uint32_t i = 0; i < count; ++i) {
        // Looked up again on every pass, since adding the previous entry may have cost the menu
        // its child; the fill then stops early.
        const FrameId drop = SkMenuDrop(obj.frameId);
        if (!drop)
            return;
        // The icon index travels to the entry's face as its create parameter, in a one-element
        // array. This array and the label are locals of the pass, so the pointers in the entry
        // hold good only until FrameSendMsg returns.
        const uintptr_t face[1] = {choices[i].iconIndex};
        TextBuffer label;
        TextEncodeIdBuf(&label, choices[i].labelTextId);
        const UiCtlDropMenuEntry entry{
            choices[i].value,
            {nullptr, GmCtlSkListMenuFaceProc, reinterpret_cast<uintptr_t>(face), label.Ptr()}};
        FrameSendMsg(drop, UI_CTL_DROP_MENU_MSG_ADD_ENTRY, reinterpret_cast<uintptr_t>(&entry), 0);
    }
}

// Handles the two notifications that matter from the drop menu: a request for entries and a choice
// by the user. Other children are ignored, and so is everything before a mode is set, because
// there is no table to serve it from.
void SkMenuNotify(SkMenuObject* obj, const FrameMsgNotify& notify) {
    if (notify.childCode != GM_CTL_SK_LIST_MENU_CHILD_DROP || obj->mode == GM_CTL_SK_LIST_MENU_NONE)
        return;
    if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_FILL) {
        SkMenuFill(*obj);
    } else if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN) {
        const uint32_t value = uint32_t(notify.notifyData);
        // The value is checked against the current mode's table, so a value that is not in it
        // changes nothing and is not passed on to the parent.
        const GmCtlSkListMenuChoice* choice = SkMenuFind(obj->mode, value);
        if (!choice)
            return;
        obj->current = *choice;
        SkMenuUpdateButton(*obj);
        // Sorting has a notification of its own, while the view and sealed modes share
        // GM_CTL_SK_LIST_MENU_NOTIFY_CHOICE. Value 1 exists in both of those tables, so a parent
        // has to know which mode it set to read the value correctly.
        if (FrameIsValid(obj->frameId))
            FrameNotifyParent(obj->frameId,
                              obj->mode == GM_CTL_SK_LIST_MENU_SORT
                                  ? GM_CTL_SK_LIST_MENU_NOTIFY_SORT
                                  : GM_CTL_SK_LIST_MENU_NOTIFY_CHOICE,
                              value, 0);
    }
}

HFrameImageList SkMenuLoadList(uint32_t art, const Coord2u& image, const Coord2u& page,
                               uint32_t count, uint32_t format, uint32_t texOp, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(format, texOp, flags, image, page, path, count);
}

// Skips a list that was never loaded and resets the pointer, so that the null asserts at the next
// PROC_INITIALIZE hold.
void SkMenuCloseList(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

// Maps one toggle button element to a list and an image in it, then adds that image to the frame.
// Highlight and face elements have their own lists, and any other element is drawn as background.
void SkMenuDrawElement(const FrameMsgHdr* hdr, const FrameMsgDrawElement& element) {
    const bool enabled = FrameIsEnabled(hdr->frameId);
    HFrameImageList list = nullptr;
    uint32_t image = ~0u;
    if (element.element == UI_CTL_TOGGLE_BTN_ELEMENT_HIGHLIGHT) {
        list = s_skMenuHighlight;
        image = 0;
    } else if (element.element == UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN ||
               element.element == UI_CTL_TOGGLE_BTN_ELEMENT_FACE) {
        list = s_skMenuIcons;
        image = GmCtlSkListMenuIconImage(element.element, element.param, enabled);
    } else {
        list = s_skMenuBackground;
        // Background images are 0 for disabled, 1 for normal and 2 for pressed. Disabled is tested
        // first, so a disabled button never shows the pressed background.
        image = !enabled ? 0 : element.element == UI_CTL_TOGGLE_BTN_ELEMENT_BACK_DOWN ? 2 : 1;
    }
    // An image of ~0u comes from an icon index without a case; nothing is drawn for it and
    // outModel is left untouched.
    if (!list || image == ~0u)
        return;
    HGrModel model = nullptr;
    FrameContentAddImage(hdr->frameId, element.rect, list, image, element.layer, &model);
    if (element.outModel)
        *reinterpret_cast<HGrModel*>(element.outModel) = model;
}

}  // namespace

// Returns a constant table that the caller must not free. The count is written in every case, 0
// for a mode without a table, so a caller can loop on it without testing the pointer. The count
// pointer itself must not be null.
const GmCtlSkListMenuChoice* GmCtlSkListMenuChoices(uint32_t mode, uint32_t* count) {
    switch (mode) {
        case GM_CTL_SK_LIST_MENU_SORT:
            *count = uint32_t(std::size(kSkMenuSort));
            return kSkMenuSort;
        case GM_CTL_SK_LIST_MENU_VIEW:
            *count = uint32_t(std::size(kSkMenuView));
            return kSkMenuView;
        case GM_CTL_SK_LIST_MENU_SEALED:
            *count = uint32_t(std::size(kSkMenuSealed));
            return kSkMenuSealed;
        default:
            *count = 0;
            return nullptr;
    }
}

// Each icon has two neighbouring images, normal at an even base and pressed at base + 1. Index 5
// has base 18, so it draws 18 normally and 19 when pressed. The bases do not follow the indices in
// one formula (12, 13 and 14 give 4, 2 and 0), hence the switch.
uint32_t GmCtlSkListMenuIconImage(uint32_t element, uint32_t iconIndex, bool enabled) {
    uint32_t base = 0;
    switch (iconIndex) {
        case 2:
            base = 12;
            break;
        case 5:
            base = 18;
            break;
        case 6:
            base = 20;
            break;
        case 7:
            base = 22;
            break;
        case 8:
            base = 24;
            break;
        case 9:
            base = 26;
            break;
        case 10:
            base = 28;
            break;
        case 11:
            base = 30;
            break;
        case 12:
            base = 4;
            break;
        case 13:
            base = 2;
            break;
        case 14:
            base = 0;
            break;
        case 15:
            base = 34;
            break;
        case 16:
            base = 32;
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'skillMenuIconIndex'");
            return ~0u;
    }
    // A disabled face shows the normal image of every index, dimmed by the
    // half opacity the face procedure gives its frame.
    if (!enabled)
        return base;
    return element == UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN ? base + 1 : base;
}

uint32_t GmCtlSkListMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SkMenuObject* obj = SkMenuGet(hdr);
    const FrameId menu = hdr->frameId;
    // Handled ahead of the null test below, since there is no object yet at this point.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_TEXT(!obj, "!obj");
        if (obj)
            return 0;
        obj = new SkMenuObject;
        // The object is complete and stored in the param before the child is created, so that a
        // notification from the child during its creation finds it.
        obj->frameId = menu;
        *hdr->param = reinterpret_cast<uintptr_t>(obj);
        // The button gets the same face procedure that SkMenuFill gives the entries, so both draw
        // a choice's icon alike.
        const UiCtlDropMenuCreate create{GmCtlSkListMenuFaceProc, 0};
        FrameCreate(menu, SKMENU_DROP_STYLES, GM_CTL_SK_LIST_MENU_CHILD_DROP, UiCtlDropMenuProc,
                    reinterpret_cast<uintptr_t>(&create), nullptr);
        return 0;
    }
    if (!obj)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete obj;
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_ENABLE:
            // The child is switched first because SkMenuUpdateButton asks it whether it is enabled
            // when choosing the tip. Without a mode there is no real choice to show, so the update
            // is skipped.
            if (const FrameId drop = SkMenuDrop(menu))
                FrameEnable(drop, p1 != 0);
            if (FrameIsValid(menu) && obj->mode != GM_CTL_SK_LIST_MENU_NONE)
                SkMenuUpdateButton(*obj);
            break;
        case FRAME_MSG_NOTIFY:
            SkMenuNotify(obj, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            // The menu is exactly as large as its drop menu. Without that child, outSize is left
            // as the caller set it.
            if (const FrameId drop = SkMenuDrop(menu)) {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                const float available[2] = {calc->availableWidth, calc->availableHeight};
                FrameCalcSize(drop, available, calc->outSize);
            }
            return 0;
        case GM_CTL_SK_LIST_MENU_MSG_SORT:
            SkMenuSetMode(obj, GM_CTL_SK_LIST_MENU_SORT, uint32_t(p1));
            return 0;
        case GM_CTL_SK_LIST_MENU_MSG_VIEW:
            SkMenuSetMode(obj, GM_CTL_SK_LIST_MENU_VIEW, uint32_t(p1));
            return 0;
        // This message carries no value: p1 is ignored and the selection is put on value 0.
        case GM_CTL_SK_LIST_MENU_MSG_SEALED:
            SkMenuSetMode(obj, GM_CTL_SK_LIST_MENU_SEALED, 0);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Face of the button and the entries, built on UiCtlToggleBtnProc. It replaces the drawing and the
// size, and leaves the messages it does not answer to the base.
uint32_t GmCtlSkListMenuFaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlToggleBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE:
            ASSERT_TEXT(!s_skMenuBackground, "!sm_backgroundImageList");
            ASSERT_TEXT(!s_skMenuIcons, "!sm_iconImageList");
            ASSERT_TEXT(!s_skMenuHighlight, "!sm_highlightImageList");
            s_skMenuBackground = SkMenuLoadList(GM_CTL_SK_LIST_MENU_ART_BACKGROUND, Coord2u{24, 24},
                                                Coord2u{64, 64}, 3, 19, 7, 18);
            // The count of 36 covers the highest image that GmCtlSkListMenuIconImage can return:
            // base 34 for index 15, plus 1 when pressed, is 35. A new icon needs the count raised
            // along with its case.
            s_skMenuIcons = SkMenuLoadList(GM_CTL_SK_LIST_MENU_ART_ICONS, Coord2u{24, 24},
                                           Coord2u{256, 128}, 36, 19, 7, 18);
            s_skMenuHighlight = SkMenuLoadList(GM_CTL_SK_LIST_MENU_ART_HIGHLIGHT, Coord2u{32, 32},
                                               Coord2u{32, 32}, 1, 21, 14, 0x100000);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            ASSERT_TEXT(s_skMenuBackground, "sm_backgroundImageList");
            ASSERT_TEXT(s_skMenuIcons, "sm_iconImageList");
            ASSERT_TEXT(s_skMenuHighlight, "sm_highlightImageList");
            SkMenuCloseList(&s_skMenuBackground);
            SkMenuCloseList(&s_skMenuIcons);
            SkMenuCloseList(&s_skMenuHighlight);
            return 0;
        case FRAME_MSG_ENABLE:
            if (hdr->frameId) {
                // The images depend on the enabled state, so the old content is dropped and drawn
                // anew. The message then goes on to the base as well.
                FrameContentClear(hdr->frameId);
                FrameSetOpacity(hdr->frameId, p1 ? 1.0f : 0.5f);
            }
            break;
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // A fixed square, whatever space the caller offers.
            calc->outSize[0] = calc->outSize[1] = GM_CTL_SK_LIST_MENU_SIDE;
            return 0;
        }
        case FRAME_MSG_DRAW_ELEMENT:
            if (p1)
                SkMenuDrawElement(hdr, *reinterpret_cast<const FrameMsgDrawElement*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
