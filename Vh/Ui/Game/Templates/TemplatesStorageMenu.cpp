// The template storage menu and the face of its button and entries. See
// TemplatesStorageMenu.h.
#include "Vh/Ui/Game/Templates/TemplatesStorageMenu.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/Game/Templates/Templates.h"
#include "Vh/Ui/Game/Templates/TemplatesCode.h"

namespace {

// Runs a drop-down menu that asks the game view for template dialogs, and paints its button and
// entry icons. The menu frame keeps a small state object with an agent and a template kind;
// changing either sends the drop child a refill message, and the child's fill notification makes
// the procedure add the entries again. A chosen entry becomes a broadcast request, and the same
// broadcasts come back as registered messages that start another refill with the dialog marked as
// opening or closing. The button procedure shares no state with the menu: it works from the
// element and icon it is given and three image lists.
constexpr TemplatesStorageEntryInfo kTsmEntries[TEMPLATES_STORAGE_ENTRIES] = {
    {4, 59953, {TEMPLATES_DIALOG_CODE_SKILL, TEMPLATES_DIALOG_CODE_EQUIP}},
    {1, 54455, {TEMPLATES_DIALOG_LOAD_SKILL, TEMPLATES_DIALOG_LOAD_EQUIP}},
    {3, 54456, {TEMPLATES_DIALOG_MANAGE, TEMPLATES_DIALOG_MANAGE}},
    {2, 54457, {TEMPLATES_DIALOG_SAVE_SKILL, TEMPLATES_DIALOG_SAVE_EQUIP}},
};
// Matches no real dialog in TsmIsOpen, so a refill started for another reason relies on the query
// alone.
constexpr uint32_t kTsmNoDialog = ~0u;

HFrameImageList s_tsmBackground = nullptr;
HFrameImageList s_tsmIcons = nullptr;
HFrameImageList s_tsmHighlight = nullptr;

// One per menu frame: made on create, held as a pointer in the frame's param word, deleted on
// destroy.
struct TsmMenu {
    FrameId frameId = 0;
    uint32_t agent = 0;
    // Until the owner sets a kind the menu offers managing alone, see TsmFill.
    uint32_t kind = TEMPLATES_STORAGE_MENU_KIND_NONE;
    // While a refill runs for a game view message: the dialog it opens or
    // closes (whether or not the view has acted on it yet).
    uint32_t opening = kTsmNoDialog;
    uint32_t closing = kTsmNoDialog;
};

TsmMenu* TsmGet(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<TsmMenu*>(*hdr->param) : nullptr;
}

// The drop menu is looked up at each use rather than stored, so the result can be 0 and callers
// test it.
FrameId TsmDrop(const TsmMenu* m) {
    return FrameGetChild(m->frameId, TEMPLATES_STORAGE_MENU_CHILD_DROP);
}

uint32_t TsmDialog(const TsmMenu* m, uint32_t entry) {
    // With no kind set this falls to the skill column. That does no harm, because manage is then
    // the one entry added and its two columns hold the same dialog.
    return kTsmEntries[entry].dialog[m->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP ? 1 : 0];
}

bool TsmIsOpen(const TsmMenu* m, uint32_t dialog) {
    // The marks come before the query: while a broadcast is being delivered the view may not have
    // acted yet, and its answer would still be the old state.
    if (dialog == m->closing)
        return false;
    if (dialog == m->opening)
        return true;
    // The receiver writes its answer into the second word. It starts at 0, so a query that nobody
    // answers counts as closed.
    uint32_t query[2] = {dialog, 0};
    FrameBroadcastMsg(FRAME_MSG_GAME + TEMPLATES_UI_QUERY, reinterpret_cast<uintptr_t>(query), 0);
    return query[1] != 0;
}

void TsmAdd(const TsmMenu* m, uint32_t entry) {
    const FrameId drop = TsmDrop(m);
    if (!drop)
        return;
    const bool disabled =
        TsmIsOpen(m, TsmDialog(m, entry)) ||
        (entry == TEMPLATES_STORAGE_ENTRY_LOAD && MissionCliGetMap() == MISSION_MAP_GAME);
    // The icon, text and entry are locals passed by pointer, so they have to stay in scope until
    // the send below returns.
    const uintptr_t face[1] = {kTsmEntries[entry].icon};
    const std::u16string text = TextEncodeId(kTsmEntries[entry].textId);
    const UiCtlDropMenuEntry add{
        entry,
        {nullptr, TemplatesStorageMenuButtonProc, reinterpret_cast<uintptr_t>(face), text.c_str()}};
    FrameSendMsg(
        drop, disabled ? UI_CTL_DROP_MENU_MSG_ADD_DISABLED_ENTRY : UI_CTL_DROP_MENU_MSG_ADD_ENTRY,
        reinterpret_cast<uintptr_t>(&add), 0);
}

void TsmFill(const TsmMenu* m) {
    // Comes before the entries are added; skipped without a kind, as there is then no template
    // type to pass.
    if (m->kind < ACCOUNT_TEMPLATE_TYPES)
        AccountCliTemplateLoad(m->kind);
    if (m->kind >= ACCOUNT_TEMPLATE_TYPES) {
        TsmAdd(m, TEMPLATES_STORAGE_ENTRY_MANAGE);
    } else if (m->agent) {
        for (const uint32_t entry : {TEMPLATES_STORAGE_ENTRY_LOAD, TEMPLATES_STORAGE_ENTRY_SAVE,
                                     TEMPLATES_STORAGE_ENTRY_MANAGE, TEMPLATES_STORAGE_ENTRY_CODE})
            TsmAdd(m, entry);
    } else {
        // Without an agent, load and save are left out: their requests name the agent whose build
        // is involved. Code stays, and its request then carries agent 0.
        TsmAdd(m, TEMPLATES_STORAGE_ENTRY_MANAGE);
        TsmAdd(m, TEMPLATES_STORAGE_ENTRY_CODE);
    }
}

void TsmRefill(TsmMenu* m, uint32_t opening = kTsmNoDialog, uint32_t closing = kTsmNoDialog) {
    const FrameId drop = TsmDrop(m);
    if (!drop)
        return;
    // The marks hold just for the send: the fill notification it causes runs TsmFill, which reads
    // them through TsmAdd and TsmIsOpen. They are reset afterwards so that a later opening of the
    // list asks the view again.
    m->opening = opening;
    m->closing = closing;
    FrameSendMsg(drop, UI_CTL_DROP_MENU_MSG_REFILL, 0, 0);
    m->opening = kTsmNoDialog;
    m->closing = kTsmNoDialog;
}

void TsmChoose(const TsmMenu* m, uint32_t entry) {
    // Without a kind just the manage request makes sense; the others would carry a kind that is no
    // template type.
    if (m->kind >= ACCOUNT_TEMPLATE_TYPES && entry != TEMPLATES_STORAGE_ENTRY_MANAGE)
        return;
    switch (entry) {
        case TEMPLATES_STORAGE_ENTRY_CODE: {
            // Agent first, then kind, the reverse of the load and save request below.
            // TsmDialogMessage depends on both orders when it reads the kind back.
            TemplatesCodeRequest request{m->agent, m->kind, TArray<char16_t>(128), nullptr};
            FrameBroadcastMsg(FRAME_MSG_GAME + TEMPLATES_UI_OPEN_CODE,
                              reinterpret_cast<uintptr_t>(&request), 0);
            return;
        }
        case TEMPLATES_STORAGE_ENTRY_LOAD:
        case TEMPLATES_STORAGE_ENTRY_SAVE: {
            const uint32_t request[2] = {m->kind, m->agent};
            FrameBroadcastMsg(
                FRAME_MSG_GAME + (entry == TEMPLATES_STORAGE_ENTRY_LOAD ? TEMPLATES_UI_OPEN_LOAD
                                                                        : TEMPLATES_UI_OPEN_SAVE),
                reinterpret_cast<uintptr_t>(request), 0);
            return;
        }
        case TEMPLATES_STORAGE_ENTRY_MANAGE: {
            const uint32_t request[1] = {m->kind};
            FrameBroadcastMsg(FRAME_MSG_GAME + TEMPLATES_UI_OPEN_MANAGE,
                              reinterpret_cast<uintptr_t>(request), 0);
            return;
        }
        default:
            return;
    }
}

// Whether a dialog of the game view's template messages is one of the
// menu's: the manage dialog always, the others of the menu's kind.
bool TsmConcerns(const TsmMenu* m, uint32_t dialog) {
    if (dialog == TEMPLATES_DIALOG_MANAGE)
        return true;
    if (m->kind >= ACCOUNT_TEMPLATE_TYPES)
        return false;
    for (const TemplatesStorageEntryInfo& entry : kTsmEntries)
        if (entry.dialog[m->kind == ACCOUNT_TEMPLATE_TYPE_EQUIP ? 1 : 0] == dialog)
            return true;
    return false;
}

// A game view message about a template dialog: refill when it is one of
// the menu's.
void TsmDialogMessage(TsmMenu* m, uint32_t msg, const uint32_t* w) {
    if (!w)
        return;
    uint32_t dialog = kTsmNoDialog;
    uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
    switch (msg) {
        case TEMPLATES_UI_CLOSE:
            // The first word is a dialog index here, not a kind. It is checked against the table
            // size before use, and a dialog of the other kind causes no refill.
            if (w[0] < TEMPLATES_DIALOGS && TsmConcerns(m, w[0]))
                TsmRefill(m, kTsmNoDialog, w[0]);
            return;
        case TEMPLATES_UI_OPEN_MANAGE:
            // Managing is offered for every kind, so this refills without comparing kinds.
            TsmRefill(m, TEMPLATES_DIALOG_MANAGE);
            return;
        case TEMPLATES_UI_OPEN_LOAD:
            kind = w[0];
            dialog = kTsmEntries[TEMPLATES_STORAGE_ENTRY_LOAD].dialog[kind == 1 ? 1 : 0];
            break;
        case TEMPLATES_UI_OPEN_SAVE:
            kind = w[0];
            dialog = kTsmEntries[TEMPLATES_STORAGE_ENTRY_SAVE].dialog[kind == 1 ? 1 : 0];
            break;
        case TEMPLATES_UI_OPEN_CODE:
            // The kind is the second word of a code request, after the agent; load and save
            // requests have it first.
            kind = w[1];
            dialog = kTsmEntries[TEMPLATES_STORAGE_ENTRY_CODE].dialog[kind == 1 ? 1 : 0];
            break;
        default:
            return;
    }
    // A skill menu ignores an equipment dialog and the reverse, as its entries do not depend on
    // it.
    if (kind == m->kind)
        TsmRefill(m, dialog);
}

HFrameImageList TsmLoadList(uint32_t art, const Coord2u& image, const Coord2u& page, uint32_t count,
                            uint32_t format, uint32_t texOp, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(format, texOp, flags, image, page, path, count);
}

void TsmCloseList(HFrameImageList* list) {
    // Nulling the handle after closing lets a later initialize pass its assertion that no list
    // exists.
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

void TsmDrawElement(const FrameMsgHdr* hdr, const FrameMsgDrawElement& element) {
    const TemplatesStorageImage image = TemplatesStorageMenuImage(element.element, element.param);
    // The order has to match the list numbers returned by TemplatesStorageMenuImage: 0 background,
    // 1 icons, 2 highlight.
    const HFrameImageList lists[3] = {s_tsmBackground, s_tsmIcons, s_tsmHighlight};
    // Draws nothing for an element without an image, a list number past the array or a list that
    // was not created.
    if (image.image == ~0u || image.list >= 3 || !lists[image.list])
        return;
    HGrModel model = nullptr;
    FrameContentAddImage(hdr->frameId, element.rect, lists[image.list], image.image, element.layer,
                         &model);
    if (element.outModel)
        *reinterpret_cast<HGrModel*>(element.outModel) = model;
}

}  // namespace

const TemplatesStorageEntryInfo& TemplatesStorageEntry(uint32_t entry) {
    ASSERT_TEXT(entry < TEMPLATES_STORAGE_ENTRIES, "entry < TEMPLATES_STORAGE_ENTRIES");
    // Repeats the bound so that, should execution go on after the assertion, the lookup stays
    // inside the table and yields the first entry.
    return kTsmEntries[entry < TEMPLATES_STORAGE_ENTRIES ? entry : 0];
}

TemplatesStorageImage TemplatesStorageMenuImage(uint32_t element, uint32_t icon) {
    // An icon past the sheet draws nothing rather than another cell.
    const bool known = icon < TEMPLATES_STORAGE_ICONS;
    switch (element) {
        case UI_CTL_TOGGLE_BTN_ELEMENT_BACK_DOWN:
            return {0, 1};
        case UI_CTL_TOGGLE_BTN_ELEMENT_BACK:
            return {0, 0};
        case UI_CTL_TOGGLE_BTN_ELEMENT_HIGHLIGHT:
            return {2, 0};
        case UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN:
            // Images lie in pairs, normal then pressed: icon 3 uses 6 and 7, and the last icon, 4,
            // uses 8 and 9 of the ten on the sheet. Icon 5 gives ~0u and is not drawn.
            return {1, known ? 2 * icon + 1 : ~0u};
        case UI_CTL_TOGGLE_BTN_ELEMENT_FACE:
            return {1, known ? 2 * icon : ~0u};
        default:
            return {0, ~0u};
    }
}

uint32_t TemplatesStorageMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    TsmMenu* m = TsmGet(hdr);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        m = new TsmMenu;
        m->frameId = hdr->frameId;
        *hdr->param = reinterpret_cast<uintptr_t>(m);
        const UiCtlDropMenuCreate create{TemplatesStorageMenuButtonProc, 0};
        FrameCreate(hdr->frameId, TEMPLATES_STORAGE_MENU_DROP_STYLES,
                    TEMPLATES_STORAGE_MENU_CHILD_DROP, UiCtlDropMenuProc,
                    reinterpret_cast<uintptr_t>(&create), u"Menu");
        // The menu listens to the very broadcasts it sends in TsmChoose, so a dialog requested
        // from elsewhere updates its entries as well.
        for (const uint32_t msg :
             {TEMPLATES_UI_CLOSE, TEMPLATES_UI_OPEN_LOAD, TEMPLATES_UI_OPEN_MANAGE,
              TEMPLATES_UI_OPEN_SAVE, TEMPLATES_UI_OPEN_CODE})
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + msg);
        return FrameDefProc(hdr, p1, p2);
    }
    if (!m)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The object goes first and the word is cleared, so a message arriving during or after
            // the default handling finds null and takes the early return above.
            delete m;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!n || n->childCode != TEMPLATES_STORAGE_MENU_CHILD_DROP)
                return 0;
            // Filling is driven by the drop menu: entries are added inside this notification, not
            // when the agent or kind changes.
            if (n->notifyId == UI_CTL_DROP_MENU_NOTIFY_FILL)
                TsmFill(m);
            else if (n->notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN)
                TsmChoose(m, uint32_t(n->notifyData));
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            // The menu has no size of its own; it takes whatever the drop child asks for in the
            // same space.
            if (const FrameId drop = TsmDrop(m)) {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                const float available[2] = {calc->availableWidth, calc->availableHeight};
                FrameCalcSize(drop, available, calc->outSize);
            }
            return 0;
        case TEMPLATES_STORAGE_MENU_MSG_SET_AGENT:
            // An unchanged agent is ignored, which spares a refill when the owner repeats itself.
            if (uint32_t(p1) != m->agent) {
                m->agent = uint32_t(p1);
                TsmRefill(m);
            }
            return 0;
        case TEMPLATES_STORAGE_MENU_MSG_SET_KIND:
            // The value for no kind, 2, is accepted; 3 and above are logged and leave the current
            // kind in place.
            if (p1 > TEMPLATES_STORAGE_MENU_KIND_NONE) {
                LogMsg(LOG_ERROR, "Templates: storage menu kind %u refused", uint32_t(p1));
                return 0;
            }
            if (uint32_t(p1) != m->kind) {
                m->kind = uint32_t(p1);
                TsmRefill(m);
            }
            return 0;
        default:
            break;
    }
    if (hdr->msgId > FRAME_MSG_GAME) {
        const uint32_t msg = hdr->msgId - FRAME_MSG_GAME;
        // Game messages count from FRAME_MSG_GAME. Those inside the template range end here, and
        // TsmDialogMessage ignores the ones it has no case for.
        if (msg >= TEMPLATES_UI_CLOSE && msg <= TEMPLATES_UI_OPEN_CODE) {
            TsmDialogMessage(m, msg, reinterpret_cast<const uint32_t*>(p1));
            return 0;
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t TemplatesStorageMenuButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlToggleBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE:
            // The lists are global to the procedure, so a second initialize without a shutdown
            // would overwrite handles that are still open.
            ASSERT_TEXT(!s_tsmBackground && !s_tsmIcons && !s_tsmHighlight,
                        "the storage menu's image lists are made once");
            s_tsmBackground = TsmLoadList(TEMPLATES_STORAGE_ART_BACKGROUND, Coord2u{24, 24},
                                          Coord2u{64, 32}, 2, 19, 7, 18);
            s_tsmIcons = TsmLoadList(TEMPLATES_STORAGE_ART_ICONS, Coord2u{24, 24}, Coord2u{128, 64},
                                     2 * TEMPLATES_STORAGE_ICONS, 19, 7, 18);
            s_tsmHighlight = TsmLoadList(TEMPLATES_STORAGE_ART_HIGHLIGHT, Coord2u{32, 32},
                                         Coord2u{32, 32}, 1, 21, 14, 0x100000);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            TsmCloseList(&s_tsmBackground);
            TsmCloseList(&s_tsmIcons);
            TsmCloseList(&s_tsmHighlight);
            return 0;
        case FRAME_MSG_ENABLE:
            // Enabled buttons are drawn at full opacity, disabled ones at half. The case breaks
            // instead of returning, so the default procedure still gets the message.
            if (hdr->frameId) {
                FrameContentClear(hdr->frameId);
                FrameSetOpacity(hdr->frameId, p1 ? 1.0f : 0.5f);
            }
            break;
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // A fixed square, whatever space is offered, for the button and the entry icons alike.
            calc->outSize[0] = calc->outSize[1] = TEMPLATES_STORAGE_MENU_SIDE;
            return 0;
        }
        case FRAME_MSG_DRAW_ELEMENT:
            // Returns without the default procedure, so an element that has no image here is left
            // undrawn.
            if (p1)
                TsmDrawElement(hdr, *reinterpret_cast<const FrameMsgDrawElement*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
