// The template manage dialog: a tab page per kind with the template browser,
// Delete (at once, without a question) and Rename (in a small panel inside
// the page, into the folder shown); each outcome goes to the chat.
//
// Invariants:
// - Delete and Rename act only on a template the store still knows; one it
//   forgot meanwhile (another window reloaded or deleted it) is reported as
//   a failure, never asserted on.
// - A rename never overwrites: a taken name fails in the store and both
//   templates stay.
// - Typed names go through the store's sanitising; the new name lies below
//   the kind's template folder.
#include "Vh/Ui/Game/Templates/TemplatesManage.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "Vh/Ui/Game/Templates/TemplatesList.h"
#include "Vh/Ui/Game/Templates/TemplatesLoad.h"

#include <algorithm>
#include <string>

// Three frame procedures are nested here. TemplatesManageProc fills its area with a page control
// and adds one page per kind; TemplatesManagePageProc runs each page on its own TmgPage;
// TemplatesRenameProc runs the rename panel, a child of the page, on a TmgPanel. Requests travel
// upwards as notifications: the panel asks its page for the folder and the kind, and a page's
// Close reaches the dialog through the page control. The state objects live from the create to the
// destroy message, and the selection is asked from the list whenever it is needed.
uint32_t TemplatesManageDeleteTextId(uint32_t storeError) {
    switch (storeError) {
        case ACCOUNT_TEMPLATE_ERROR_NONE:
            return TEMPLATES_MANAGE_TEXT_DELETED;
        case ACCOUNT_TEMPLATE_ERROR_FILE:
            return TEMPLATES_MANAGE_TEXT_DELETE_FILE;
        default:
            return TEMPLATES_MANAGE_TEXT_DELETE_OTHER;
    }
}

namespace {

constexpr uint32_t TMG_PAGES_STYLES = 0x80;
constexpr uint32_t TMG_BUTTON_STYLES = 0x40100;
constexpr uint32_t TMG_PANEL_STYLES = 0x30;
constexpr uint32_t TMG_PANEL_BUTTON_STYLES = 0x40300;
constexpr uint32_t TMG_PANEL_EDIT_STYLES = 0x20300;
constexpr uint32_t TMG_PANEL_DIALOG_FLAGS = 65;
constexpr uint32_t TMG_BUTTON_ROW = 0x89;
constexpr uint32_t TMG_BUTTON_LEFT = 0x85;
constexpr uint32_t TMG_BUTTON_ROW_NEXT = 0x189;
constexpr uint32_t TMG_LIST_PLACE = 0x60;
constexpr uint32_t TMG_PROMPT_PLACE = 0x85;
constexpr uint32_t TMG_NAME_PLACE = 0x121;
constexpr float TMG_BUTTON_MIN_WIDTH = 100;

// The frame's param slot holds the pointer to the state object. It gives null before the create
// message has stored one and after the destroy message has cleared the slot. T must be the type
// that the same procedure stored.
template <class T>
T* TmgObject(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? reinterpret_cast<T*>(*hdr->param) : nullptr;
}

// On creation p1 points to the word that was handed to FrameCreate or to the page item. The value
// is cut to 32 bits, which suits ids and kinds but not pointers. A null p1 gives 0: the first kind
// for a page, no template for a panel.
uint32_t TmgCreateParam(uintptr_t p1) {
    return p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
}

// Gives 0 if the frame could not be created, so callers test the result before they enable or show
// the button.
FrameId TmgButton(FrameId parent, uint32_t styles, uint32_t code, uint32_t text,
                  const char16_t* name) {
    const FrameId button = FrameCreate(parent, styles, code, UiCtlBtnProc, 0, name);
    if (button)
        CtlBtnSetText(button, TextEncodeId(text));
    return button;
}

// A missing button leaves margins untouched and so takes no room in the row. The same array is
// passed from call to call, which is how buttons line up one after the other.
void TmgPlaceButton(FrameId button, uint32_t flags, float margins[4]) {
    if (!button)
        return;
    FrameMarginsParams params{};
    params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
    params.width = TMG_BUTTON_MIN_WIDTH;
    TemplatesDialogPlace(button, flags, margins, &params);
}

// ---------------------------------------------------------------------------
// The rename panel

struct TmgPanel {
    FrameId frameId = 0;
    // Fixed when the panel opens: selecting something else in the list does not change which
    // template is renamed. The store may forget the id while the panel is open, so it is checked
    // before each use.
    uint32_t templateId = 0;
};

// The buffer has one place more than the box's limit, for the terminator. It starts zeroed, so a
// missing box reads as an empty name.
std::u16string TmgPanelName(const TmgPanel* panel) {
    char16_t name[TEMPLATES_LIST_PATH_CHARS + 1] = {};
    if (const FrameId box = FrameGetChild(panel->frameId, TEMPLATES_RENAME_CHILD_NAME))
        CtlEditGetText(box, name, TEMPLATES_LIST_PATH_CHARS + 1);
    return name;
}

void TmgPanelCreate(TmgPanel* panel) {
    const FrameId self = panel->frameId;
    FramePushClass(self, UiCtlDlgProc, TMG_PANEL_DIALOG_FLAGS);
    // The name is only for the title; if the store no longer knows the id the panel still opens,
    // and the rename itself reports the failure.
    const char16_t* name = AccountCliTemplateIsValid(panel->templateId)
                               ? AccountCliTemplateGetName(panel->templateId)
                               : u"";
    FrameSetTitle(self,
                  TextEncodeFormat(TEMPLATES_RENAME_TEXT_TITLE, {TextStr(TEXT_PARAM_STR1, name)}));
    TmgButton(self, TMG_PANEL_BUTTON_STYLES, TEMPLATES_RENAME_CHILD_CANCEL,
              TEMPLATES_LOAD_TEXT_CLOSE, u"Cancel");
    // Starts disabled because the name box is still empty; TmgPanelNotify enables it once there is
    // text.
    if (const FrameId rename =
            TmgButton(self, TMG_PANEL_BUTTON_STYLES, TEMPLATES_RENAME_CHILD_RENAME,
                      TEMPLATES_MANAGE_TEXT_RENAME, u"Rename"))
        FrameEnable(rename, false);
    if (const FrameId prompt =
            FrameCreate(self, 0, TEMPLATES_RENAME_CHILD_PROMPT, CtlTextProc, 0, u"Prompt"))
        CtlTextSetText(prompt, TextEncodeId(TEMPLATES_RENAME_TEXT_PROMPT));
    if (const FrameId box = FrameCreate(self, TMG_PANEL_EDIT_STYLES, TEMPLATES_RENAME_CHILD_NAME,
                                        UiCtlEditProc, 0, u"Name")) {
        // The same limit that TmgPanelName sizes its buffer by; the two must stay equal or a long
        // name would be cut when it is read.
        FrameSendMsg(box, CTL_EDIT_MSG_SET_MAX_CHARS, TEMPLATES_LIST_PATH_CHARS, 0);
        // Lets the user type the new name at once, without clicking into the box.
        FrameSetKeyFocus(box);
    }
}

// Collects the typed name, the folder and the kind, renames in the store, reports to the chat and
// closes the panel. The panel closes on failure too; an empty name is the one case that leaves it
// open.
void TmgPanelRename(TmgPanel* panel) {
    // Copied out so that the check at the end does not have to read panel, which is deleted
    // together with its frame.
    const FrameId self = panel->frameId;
    const std::u16string typed = TmgPanelName(panel);
    if (typed.empty())
        return;
    // A single backslash, which stays in place if the page has no list to answer the question
    // below.
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = u"\\";
    // The answer is written through the pointer while this call runs: the page passes it on to the
    // list. The message carries no length, so the buffer has the size of
    // TEMPLATES_LIST_PATH_CHARS.
    FrameNotifyParent(self, TEMPLATES_RENAME_NOTIFY_GET_PATH, 0, reinterpret_cast<uintptr_t>(path));
    // The two parts are joined without a separator, so the folder part has to bring any it needs.
    // An empty folder part leaves just the typed name.
    const std::u16string newName = std::u16string(TemplatesListStoreFilter(path)) + typed;
    // An invalid kind to begin with: if the page does not answer, it stays so and the chat line
    // below is skipped, because there would be no kind to name.
    uint32_t templateType = ACCOUNT_TEMPLATE_TYPES;
    FrameNotifyParent(self, TEMPLATES_RENAME_NOTIFY_GET_KIND, 0,
                      reinterpret_cast<uintptr_t>(&templateType));
    // Copied before the rename, because the chat line shows the old name next to the new one and
    // the store may answer with the new name afterwards.
    std::u16string oldName;
    // Starts as an error, so a template that is gone counts as a failure although the store's
    // rename is not called.
    uint32_t error = ACCOUNT_TEMPLATE_ERROR_FILE;
    bool renamed = false;
    if (AccountCliTemplateIsValid(panel->templateId)) {
        oldName = AccountCliTemplateGetName(panel->templateId);
        renamed = AccountCliTemplateRename(panel->templateId, newName.c_str(), &error);
    } else {
        LogMsg(LOG_ERROR, "Templates: template %u to rename is gone", panel->templateId);
    }
    if (templateType < ACCOUNT_TEMPLATE_TYPES) {
        // Kept in a local string, since the text parameters point into it until the line is
        // encoded.
        const std::u16string kindName = TemplatesGetTypeName(TEMPLATES_STORE_LOCAL, templateType);
        // The success line needs both a true result and no error; either one missing gives the
        // failure line, which shows just the old name.
        CommCliShowCodedText(CHAT_CHANNEL_SYSTEM,
                             renamed && error == ACCOUNT_TEMPLATE_ERROR_NONE
                                 ? TextEncodeFormat(TEMPLATES_MANAGE_TEXT_RENAMED,
                                                    {TextCoded(TEXT_PARAM_CODED1, kindName.c_str()),
                                                     TextStr(TEXT_PARAM_STR1, oldName.c_str()),
                                                     TextStr(TEXT_PARAM_STR1 + 1, newName.c_str())})
                                 : TextEncodeFormat(TEMPLATES_MANAGE_TEXT_RENAME_FAILED,
                                                    {TextCoded(TEXT_PARAM_CODED1, kindName.c_str()),
                                                     TextStr(TEXT_PARAM_STR1, oldName.c_str())}));
    }
    // The rename and the chat line run other code, so the frame is checked before it is destroyed.
    if (FrameIsValid(self))
        FrameDestroy(self);
}

// After Cancel or a rename the panel object may have been deleted, so these branches return
// without touching it again.
void TmgPanelNotify(TmgPanel* panel, const FrameMsgNotify& n) {
    switch (n.childCode) {
        case TEMPLATES_RENAME_CHILD_CANCEL:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameDestroy(panel->frameId);
            return;
        case TEMPLATES_RENAME_CHILD_RENAME:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                TmgPanelRename(panel);
            return;
        case TEMPLATES_RENAME_CHILD_NAME:
            // Checked at each change, so clearing the box disables Rename again.
            if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                if (const FrameId rename =
                        FrameGetChild(panel->frameId, TEMPLATES_RENAME_CHILD_RENAME))
                    FrameEnable(rename, !TmgPanelName(panel).empty());
            }
            return;
        default:
            return;
    }
}

void TmgPanelLayout(const TmgPanel* panel, float width, float height) {
    const FrameId self = panel->frameId;
    // The height of the default text is the unit for the gaps, so the spacing follows the font
    // size.
    const float font = FrameTextStyleGetHeight(self, FRAME_TEXT_STYLE_DEFAULT);
    float margins[4] = {0, 0, width, height};
    const FrameId cancel = FrameGetChild(self, TEMPLATES_RENAME_CHILD_CANCEL);
    const FrameId rename = FrameGetChild(self, TEMPLATES_RENAME_CHILD_RENAME);
    TmgPlaceButton(cancel, TMG_BUTTON_ROW, margins);
    // Leaves one text height between Cancel and Rename: with a font height of 14, Rename ends 14
    // units before Cancel begins.
    FrameMarginsInset(font, FRAME_MARGINS_RIGHT, margins);
    TmgPlaceButton(rename, TMG_BUTTON_ROW_NEXT, margins);
    FrameMarginsInset(font, FRAME_MARGINS_TOP, margins);
    // The buttons and the gap took width from the right; the prompt may use the full width again.
    // The vertical margins are kept as they are.
    margins[0] = 0;
    margins[2] = width;
    if (const FrameId prompt = FrameGetChild(self, TEMPLATES_RENAME_CHILD_PROMPT))
        TemplatesDialogPlace(prompt, TMG_PROMPT_PLACE, margins, nullptr);
    // Indents the name box by one text height from the left edge.
    FrameMarginsInset(font, FRAME_MARGINS_LEFT, margins);
    if (const FrameId box = FrameGetChild(self, TEMPLATES_RENAME_CHILD_NAME))
        TemplatesDialogPlace(box, TMG_NAME_PLACE, margins, nullptr);
}

// ---------------------------------------------------------------------------
// A page

struct TmgPage {
    FrameId frameId = 0;
    // Set from the page item's parameter. The value past the last kind stands for an invalid one.
    uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
    // The caption last given to Open, kept to answer TEMPLATES_LOAD_MSG_GET_OPEN_TEXT.
    uint32_t openText = TEMPLATES_LOAD_TEXT_OPEN;
};

FrameId TmgChild(const TmgPage* page, uint32_t code) {
    return FrameGetChild(page->frameId, code);
}

// Asks the list anew each time, so Delete and Rename act on what is selected at the press. Without
// a list the starting value is returned, and its id of 0 makes both do nothing.
TemplatesListSelection TmgSelection(const TmgPage* page) {
    TemplatesListSelection selection{0, 1};
    if (const FrameId list = TmgChild(page, TEMPLATES_MANAGE_CHILD_LIST))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_SELECTION,
                     reinterpret_cast<uintptr_t>(&selection), 0);
    return selection;
}

// Swaps Delete and Open, which share one place in the row, by whether a template or a folder is
// selected. It does nothing until all three buttons exist.
void TmgUpdateButtons(TmgPage* page) {
    const FrameId del = TmgChild(page, TEMPLATES_MANAGE_CHILD_DELETE);
    const FrameId open = TmgChild(page, TEMPLATES_MANAGE_CHILD_OPEN);
    const FrameId rename = TmgChild(page, TEMPLATES_MANAGE_CHILD_RENAME);
    if (!del || !open || !rename)
        return;
    const TemplatesListSelection selection = TmgSelection(page);
    if (!selection.isTemplate) {
        // A folder with an id can be opened; id 0 stands for the way back to the parent folder and
        // gets the other caption.
        page->openText = selection.id ? TEMPLATES_LOAD_TEXT_OPEN : TEMPLATES_LOAD_TEXT_OPEN_PARENT;
        CtlBtnSetText(open, TextEncodeId(page->openText));
        FrameShow(open, true);
        FrameShow(del, false);
    } else {
        FrameShow(open, false);
        FrameShow(del, true);
        FrameEnable(del, selection.id != 0);
    }
    FrameEnable(rename, selection.isTemplate != 0);
    // TmgPageLayout places whichever of Delete and Open is shown, so a swap needs a new layout.
    FrameRequestLayout(page->frameId);
}

void TmgDelete(TmgPage* page) {
    const TemplatesListSelection selection = TmgSelection(page);
    if (!selection.isTemplate || !selection.id)
        return;  // Delete is disabled then
    // The list can still show a template that the store has forgotten. This case is logged and no
    // chat line is sent, because the name and kind can no longer be asked for.
    if (!AccountCliTemplateIsValid(selection.id)) {
        LogMsg(LOG_ERROR, "Templates: template %u to delete is gone", selection.id);
        TmgUpdateButtons(page);
        return;
    }
    // Name and type are copied before the deletion, because the id is no longer known to the store
    // afterwards and the chat line needs both.
    const std::u16string name = AccountCliTemplateGetName(selection.id);
    const uint32_t templateType = AccountCliTemplateGetType(selection.id);
    uint32_t error = ACCOUNT_TEMPLATE_ERROR_NONE;
    // If the store returns false but leaves the error at none, the text would otherwise say the
    // template was deleted. With the invalid error, TemplatesManageDeleteTextId reaches its
    // default case and gives the general failure text.
    if (!AccountCliTemplateDelete(selection.id, &error) && error == ACCOUNT_TEMPLATE_ERROR_NONE)
        error = ACCOUNT_TEMPLATE_ERROR_INVALID;  // a failure without a reason is still one
    const std::u16string kindName = TemplatesGetTypeName(TEMPLATES_STORE_LOCAL, templateType);
    CommCliShowCodedText(CHAT_CHANNEL_SYSTEM,
                         TextEncodeFormat(TemplatesManageDeleteTextId(error),
                                          {TextCoded(TEXT_PARAM_CODED1, kindName.c_str()),
                                           TextStr(TEXT_PARAM_STR1, name.c_str())}));
    if (FrameIsValid(page->frameId))
        TmgUpdateButtons(page);
}

void TmgOpenRename(TmgPage* page) {
    const TemplatesListSelection selection = TmgSelection(page);
    if (!selection.isTemplate || !selection.id)
        return;
    // An open panel is closed first, so the page has at most one and its child code is free again.
    // A name already typed there is lost, and the new panel works on the template selected now.
    if (const FrameId old = TmgChild(page, TEMPLATES_MANAGE_CHILD_PANEL))
        FrameDestroy(old);
    // The id travels as the create parameter, which TemplatesRenameProc reads with TmgCreateParam.
    FrameCreate(page->frameId, TMG_PANEL_STYLES, TEMPLATES_MANAGE_CHILD_PANEL, TemplatesRenameProc,
                selection.id, u"RenamePanel");
    // The page's layout is what gives the panel its rectangle.
    FrameRequestLayout(page->frameId);
}

// Sets the state for an empty selection by hand: Delete shown but disabled, Open hidden, Rename
// disabled. TmgUpdateButtons takes over with the first selection notice from the list.
void TmgPageCreate(TmgPage* page) {
    const FrameId self = page->frameId;
    TmgButton(self, TMG_BUTTON_STYLES, TEMPLATES_MANAGE_CHILD_CLOSE, TEMPLATES_MANAGE_TEXT_CLOSE,
              u"Close");
    if (const FrameId del = TmgButton(self, TMG_BUTTON_STYLES, TEMPLATES_MANAGE_CHILD_DELETE,
                                      TEMPLATES_MANAGE_TEXT_DELETE, u"Delete"))
        FrameEnable(del, false);
    if (const FrameId open = TmgButton(self, TMG_BUTTON_STYLES, TEMPLATES_MANAGE_CHILD_OPEN,
                                       TEMPLATES_LOAD_TEXT_OPEN, u"Open"))
        FrameShow(open, false);
    TmgButton(self, TMG_BUTTON_STYLES, TEMPLATES_MANAGE_CHILD_REFRESH, TEMPLATES_LOAD_TEXT_REFRESH,
              u"Refresh");
    if (const FrameId rename = TmgButton(self, TMG_BUTTON_STYLES, TEMPLATES_MANAGE_CHILD_RENAME,
                                         TEMPLATES_MANAGE_TEXT_RENAME, u"Rename"))
        FrameEnable(rename, false);
    // Created after the buttons, so a selection notice sent while the list receives its kind
    // already finds all of them.
    if (const FrameId list =
            FrameCreate(self, 0, TEMPLATES_MANAGE_CHILD_LIST, TemplatesListProc, 0, u"List"))
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_KIND, page->kind, 0);
}

void TmgPageNotify(TmgPage* page, const FrameMsgNotify& n) {
    const FrameId list = TmgChild(page, TEMPLATES_MANAGE_CHILD_LIST);
    // Looked at in the button cases alone; the list and the panel send notification ids of their
    // own.
    const bool pressed = n.notifyId == CTLBTN_NOTIFY_CLICKED;
    switch (n.childCode) {
        case TEMPLATES_MANAGE_CHILD_CLOSE:
            // The page cannot close the dialog itself. This notice goes to the page control, which
            // hands it on wrapped in a record, and TemplatesManageProc then destroys the dialog.
            if (pressed)
                FrameNotifyParent(page->frameId, FRAME_NOTIFY_EX, 0, 0);
            return;
        case TEMPLATES_MANAGE_CHILD_DELETE:
            if (pressed)
                TmgDelete(page);
            return;
        case TEMPLATES_MANAGE_CHILD_OPEN:
            if (pressed) {
                FrameSendMsg(list, TEMPLATES_LIST_MSG_OPEN_SELECTED, 0, 0);
                // Opening a folder replaces the entries shown, so the buttons are matched to the
                // new selection.
                TmgUpdateButtons(page);
            }
            return;
        case TEMPLATES_MANAGE_CHILD_REFRESH:
            if (pressed)
                FrameSendMsg(list, TEMPLATES_LIST_MSG_RELOAD, 0, 0);
            return;
        case TEMPLATES_MANAGE_CHILD_RENAME:
            if (pressed)
                TmgOpenRename(page);
            return;
        case TEMPLATES_MANAGE_CHILD_LIST:
            // Other notices from the list are ignored; activating an entry does nothing here,
            // while in the load dialog it presses Load.
            if (n.notifyId == TEMPLATES_LIST_NOTIFY_DESELECTED ||
                n.notifyId == TEMPLATES_LIST_NOTIFY_SELECTED)
                TmgUpdateButtons(page);
            return;
        case TEMPLATES_MANAGE_CHILD_PANEL:
            // Both questions of the panel are answered by writing through the pointer in
            // notifyParam. That must be done before returning, as it points to local variables of
            // TmgPanelRename. Without a list the path stays what the panel put there.
            if (n.notifyId == TEMPLATES_RENAME_NOTIFY_GET_PATH && n.notifyParam && list)
                FrameSendMsg(list, TEMPLATES_LIST_MSG_GET_PATH, n.notifyParam, 0);
            else if (n.notifyId == TEMPLATES_RENAME_NOTIFY_GET_KIND && n.notifyParam)
                *reinterpret_cast<uint32_t*>(n.notifyParam) = page->kind;
            return;
        default:
            return;
    }
}

// The button row is placed first, the list gets the room above it, and an open panel is then laid
// over the list rather than taking room from it.
void TmgPageLayout(const TmgPage* page, float width, float height) {
    float margins[4] = {0, 0, width, height};
    const FrameId del = TmgChild(page, TEMPLATES_MANAGE_CHILD_DELETE);
    // Delete while it is shown, otherwise Open, so the hidden one takes no place in the row.
    const FrameId second =
        del && FrameIsShown(del) ? del : TmgChild(page, TEMPLATES_MANAGE_CHILD_OPEN);
    const FrameId close = TmgChild(page, TEMPLATES_MANAGE_CHILD_CLOSE);
    const FrameId rename = TmgChild(page, TEMPLATES_MANAGE_CHILD_RENAME);
    const FrameId refresh = TmgChild(page, TEMPLATES_MANAGE_CHILD_REFRESH);
    // The order of this list is the order in the row, since each button is placed in the margins
    // the one before has left.
    for (const FrameId button : {close, second, rename})
        TmgPlaceButton(button, TMG_BUTTON_ROW, margins);
    TmgPlaceButton(refresh, TMG_BUTTON_LEFT, margins);
    const float buttons =
        std::max({TemplatesDialogHeight(close, width), TemplatesDialogHeight(second, width),
                  TemplatesDialogHeight(rename, width)});
    // Gives the list the full width again after the buttons have used theirs.
    margins[0] = 0;
    margins[2] = width;
    // Two units lie between the buttons and the list; a row 24 high gives an inset of 26.
    FrameMarginsInset(buttons + 2, FRAME_MARGINS_BOTTOM, margins);
    if (const FrameId list = TmgChild(page, TEMPLATES_MANAGE_CHILD_LIST))
        TemplatesDialogPlace(list, TMG_LIST_PLACE, margins, nullptr);
    if (const FrameId panel = TmgChild(page, TEMPLATES_MANAGE_CHILD_PANEL)) {
        // Over the lower part of the list, across the page.
        float size[2] = {0, 0};
        TemplatesDialogMeasure(panel, width, size);
        // y grows upwards, so the panel stands directly above the button row, at the same height
        // where the list begins.
        const float at[2] = {0, buttons + 2};
        // The panel gets the height it asks for, up to the room above the buttons. With a row of
        // 24 and a page of 300, up to 274 are free and a panel of 90 keeps its 90; in a page of 80
        // it is cut to 54. Below 26 the inner limit gives 0 instead of a negative height.
        const float extent[2] = {width, std::min(size[1], std::max(0.0f, height - buttons - 2))};
        FrameSetRect(panel, at, extent);
    }
}

}  // namespace

// Creation and destruction are handled in a first switch, because the object comes and goes there;
// the second switch can then count on having one.
uint32_t TemplatesRenameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    TmgPanel* panel = TmgObject<TmgPanel>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            panel = new TmgPanel;
            *hdr->param = reinterpret_cast<uintptr_t>(panel);
            // The slot is filled and frameId set before the children are made, so a message that
            // arrives during TmgPanelCreate finds the object and its frame.
            panel->frameId = hdr->frameId;
            panel->templateId = TmgCreateParam(p1);
            TmgPanelCreate(panel);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            // The frame owns the object. The slot is cleared right after the deletion, so a later
            // message is given null and takes the default path.
            delete panel;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    // Messages can arrive before creation or after destruction, when there is no panel to work on.
    if (!panel)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            if (p1)
                TmgPanelNotify(panel, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            TmgPanelLayout(panel, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// Has the same life cycle as TemplatesRenameProc, with one TmgPage per page, so the pages share
// neither the kind nor the Open caption.
uint32_t TemplatesManagePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    TmgPage* page = TmgObject<TmgPage>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            page = new TmgPage;
            *hdr->param = reinterpret_cast<uintptr_t>(page);
            page->frameId = hdr->frameId;
            // Anything beyond the last kind is reduced to the one invalid value,
            // ACCOUNT_TEMPLATE_TYPES, which is then passed to the list as it is.
            page->kind = std::min(TmgCreateParam(p1), ACCOUNT_TEMPLATE_TYPES);
            TmgPageCreate(page);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            delete page;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    // Without a page object there is nothing to notify or lay out.
    if (!page)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            if (p1)
                TmgPageNotify(page, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            TmgPageLayout(page, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        // Answers with 1 even when p2 is null; the caption is then simply not written.
        case TEMPLATES_LOAD_MSG_GET_OPEN_TEXT:
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = page->openText;
            return 1;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// Keeps no object of its own: what it needs later it finds through the frame's children, and the
// pages hold the rest.
uint32_t TemplatesManageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Read at full width rather than with TmgCreateParam, because the word is a pointer to
            // the request and must not be cut to 32 bits.
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            const auto* request = reinterpret_cast<const TemplatesManageRequest*>(param);
            // The fallback for a missing request, an unknown kind and the value for any kind
            // alike, so the dialog opens with a valid page in each case.
            uint32_t pageCode = ACCOUNT_TEMPLATE_TYPE_SKILL;
            if (!request)
                LogMsg(LOG_ERROR, "Templates: manage dialog without a request; skills shown");
            else if (request->initialKind > ACCOUNT_TEMPLATE_TYPES)
                LogMsg(LOG_ERROR, "Templates: manage dialog for kind %u; skills shown",
                       request->initialKind);
            else if (request->initialKind < ACCOUNT_TEMPLATE_TYPES)
                pageCode = request->initialKind;  // "any kind" counts as skills
            const FrameId self = hdr->frameId;
            if (const FrameId pages =
                    FrameCreate(self, TMG_PAGES_STYLES, TEMPLATES_MANAGE_CHILD_PAGES, UiCtlPageProc,
                                0, u"Pages")) {
                // Indexed by kind, so the order of the captions has to follow the numbering of the
                // kinds.
                const uint32_t tabs[ACCOUNT_TEMPLATE_TYPES] = {TEMPLATES_MANAGE_TEXT_TAB_SKILL,
                                                               TEMPLATES_MANAGE_TEXT_TAB_EQUIP};
                for (uint32_t k = 0; k < ACCOUNT_TEMPLATE_TYPES; ++k) {
                    // k serves both as the page's code, by which a page is selected below, and as
                    // the create parameter from which the page takes its kind.
                    const CtlPageItem item{reinterpret_cast<uintptr_t>(TextEncodeId(tabs[k])), 0, k,
                                           TemplatesManagePageProc, k};
                    CtlPageAddPage(pages, item);
                }
                // Comes after the loop because the page to select must have been added first.
                CtlPageSelect(pages, pageCode);
            }
            const uint32_t size[2] = {TEMPLATES_MANAGE_WIDTH, TEMPLATES_MANAGE_HEIGHT};
            FrameSetDefSize(self, size);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            // notifyData is a CtlPageNotifyRecord just for this notification of the page control,
            // so sender, id and pointer are tested before the cast.
            if (n && n->childCode == TEMPLATES_MANAGE_CHILD_PAGES &&
                n->notifyId == CTL_PAGE_NOTIFY_PAGE_NOTIFY && n->notifyData) {
                const auto* record = reinterpret_cast<const CtlPageNotifyRecord*>(n->notifyData);
                if (record->notifyId == FRAME_NOTIFY_EX) {  // a page's Close
                    // Returns at once without the default handling, because the frame this message
                    // belongs to has just been destroyed.
                    FrameDestroy(hdr->frameId);
                    return 0;
                }
            }
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            // The page control takes the whole client area; what lies inside it is placed by each
            // page's own layout.
            if (const FrameId pages = FrameGetChild(hdr->frameId, TEMPLATES_MANAGE_CHILD_PAGES)) {
                const float at[2] = {0, 0};
                const float size[2] = {layout->clientWidth, layout->clientHeight};
                FrameSetRect(pages, at, size);
            }
            return FrameDefProc(hdr, p1, p2);
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
