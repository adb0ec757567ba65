// The key binding page of the options window: a sorted list of commands,
// the keys bound to the chosen one, a capture field that takes the next key
// pressed, and assign, unbind, defaults and undo; every change is stored
// and applied at once. See Vh/Ui/Dialog/Dlg.h.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

// Edits a table that maps each key to a command and writes it to the preferences after every
// change. The capture field reports a pressed key to the page, which makes it the current key;
// Assign binds it to the command selected in the list, and Unbind frees a key selected in the list
// of bound keys. OnNotify changes the table, then refreshes rows, texts and buttons through
// FillBoundKeys and Update, then calls Store. The table, its opening copy and the current key are
// file-level state, so the page is meant to exist once at a time.
constexpr uint32_t DLGKEY_COLOR = 0xffffeab8;
constexpr uint32_t DLGKEY_TEXT_STYLE = 256;
constexpr uint32_t DLGKEY_WRAP_STYLE = 0x40100;
constexpr uint32_t DLGKEY_VIEW_STYLE = 0x20000;
constexpr uint32_t DLGKEY_LIST_STYLE = 0x18000;
constexpr uint32_t DLGKEY_ITEM_STYLE = 0x4000;
constexpr uint32_t DLGKEY_ASSIGN_STYLE = 0x444102;
constexpr uint32_t DLGKEY_UNBIND_STYLE = 0x440102;
constexpr uint32_t DLGKEY_BUTTON_STYLE = 0x440100;
constexpr int32_t DLGKEY_HEADER_STYLE = 8;
constexpr uint32_t DLGKEY_TEXT_HEADER = 38703;
constexpr uint32_t DLGKEY_TEXT_COMMANDS = 167;
constexpr uint32_t DLGKEY_TEXT_KEYS = 169;
constexpr uint32_t DLGKEY_TEXT_CAPTURE = 168;
constexpr uint32_t DLGKEY_TEXT_ASSIGN = 20;
constexpr uint32_t DLGKEY_TEXT_UNBIND = 21;
constexpr uint32_t DLGKEY_TEXT_DEFAULTS = 41930;
constexpr uint32_t DLGKEY_TEXT_UNDO = 41982;
constexpr uint32_t DLGKEY_TEXT_BINDING = 164;
constexpr float DLGKEY_GAP = 6.0f;
constexpr float DLGKEY_LINE = 16.0f;  // a font height
constexpr float DLGKEY_COLUMN_WIDTH = 300.0f;
// Means no key is captured. It lies above every table index, so the range checks in Update also
// catch it.
constexpr uint32_t DLGKEY_NONE = 0xffffffff;

// Keys the capture field treats apart.
constexpr uint32_t DLGKEY_ESCAPE = 9;
constexpr uint32_t DLGKEY_BACKSPACE = 18;
constexpr uint32_t DLGKEY_ENTER = 20;
constexpr uint32_t DLGKEY_TAB = 22;
constexpr uint32_t DLGKEY_F1 = 32;
constexpr uint32_t DLGKEY_F12 = 43;

// Indexed by key, holding the command the key triggers; a key that holds its own number is
// unbound. A key therefore has at most one command, while a command may have several keys. A
// command sharing its number with a key would read as unbound on that key.
uint32_t s_dlgKeys[DLG_KEYS];
// The bindings as they were when the page was created. Undo returns to these, not to the step
// before.
uint32_t s_dlgKeysSaved[DLG_KEYS];
uint32_t s_dlgKeyCurr = DLGKEY_NONE;
uint32_t s_dlgKeyInstance = 0;

// Compares whole tables, so both pointers must lead to DLG_KEYS entries. It decides whether
// Defaults and Undo have anything to do.
bool DlgKeyDiffers(const uint32_t* a, const uint32_t* b) {
    for (uint32_t k = 0; k < DLG_KEYS; ++k)
        if (a[k] != b[k])
            return true;
    return false;
}

FrameId DlgKeyListOf(FrameId view) {
    return view ? CtlViewGetPage(view) : 0;
}

class CDlgKey : public CCtlInstance {
public:
    // The page places its children itself: the lists scroll, so their
    // contents never size the page. The heading across the top, the command
    // list on the left down to the bottom, the column on the right from the
    // top, the button rows at its bottom.
    void Place(float width, float height) {
        float top = height;
        const float header = NaturalHeight(0);
        PlaceChild(0, 0.0f, top - header, width, header);
        top -= header + DLGKEY_GAP;
        // The right column takes half the width but at least 300. A width of 800 gives 400 and
        // leaves 394 for the command list; a width of 500 gives 300 and leaves 194.
        const float column =
            width * 0.5f > DLGKEY_COLUMN_WIDTH ? width * 0.5f : DLGKEY_COLUMN_WIDTH;
        const float x = width - column;
        PlaceChild(DLG_KEY_CHILD_COMMANDS, 0.0f, 0.0f, x - DLGKEY_GAP > 0 ? x - DLGKEY_GAP : 0,
                   top);
        // Child code and height, from the top down; a height of 0 means the child's natural one.
        // The description and binding texts change while the page is open, so they get fixed
        // heights of 72 and 40 and the rows below them do not move.
        const float rows[][2] = {{1, 0},
                                 {DLG_KEY_CHILD_DESCRIPTION, DLGKEY_LINE * 4.5f},
                                 {6, 0},
                                 {DLG_KEY_CHILD_CAPTURE, 0},
                                 {DLG_KEY_CHILD_BINDING, DLGKEY_LINE * 2.5f},
                                 {4, 0}};
        for (const auto& row : rows) {
            const auto code = uint32_t(row[0]);
            const float h = row[1] > 0 ? row[1] : NaturalHeight(code);
            PlaceChild(code, x, top - h, column, h);
            top -= h + DLGKEY_GAP;
        }
        float bottom = 0.0f;
        // Counts r as 1, then 0, without the unsigned index going below zero. Defaults and Undo
        // thus land at the bottom, with Assign and Unbind above them.
        for (uint32_t r = 2; r-- > 0;) {
            float h = DLGKEY_LINE;
            for (uint32_t code : kRows[r])
                h = NaturalHeight(code) > h ? NaturalHeight(code) : h;
            const float w = (column - DLGKEY_GAP) * 0.5f;
            PlaceChild(kRows[r][0], x, bottom, w, h);
            PlaceChild(kRows[r][1], x + w + DLGKEY_GAP, bottom, w, h);
            bottom += h + DLGKEY_GAP;
        }
        // The list of bound keys gets whatever remains between the rows and the buttons, and never
        // a negative height on a short page.
        const float keys = top - bottom > 0 ? top - bottom : 0;
        PlaceChild(DLG_KEY_CHILD_KEYS, x, bottom, column, keys);
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        if (hdr->msgId != FRAME_MSG_NOTIFY)
            return false;
        *result = 0;
        return OnNotify(*reinterpret_cast<const FrameMsgNotify*>(p1));
    }

    void Create() {
        s_dlgKeyCurr = DLGKEY_NONE;
        MemCopy(s_dlgKeys, PrefGetKeys(), sizeof(s_dlgKeys));
        // Copied from the working table before anything can change it, so both start equal and
        // Undo can be created disabled.
        MemCopy(s_dlgKeysSaved, s_dlgKeys, sizeof(s_dlgKeys));
        const FrameId frame = m_frameId;
        FrameSetTextStyle(Text(0, DLGKEY_TEXT_STYLE, TextEncodeId(DLGKEY_TEXT_HEADER)),
                          DLGKEY_HEADER_STYLE);
        CtlTextSetColor(Text(1, DLGKEY_TEXT_STYLE, TextEncodeId(DLGKEY_TEXT_COMMANDS)),
                        DLGKEY_COLOR);
        static const CtlViewChild s_dlgKeyPage = {DLGKEY_LIST_STYLE, CtlFrameListSelectProc, 0};
        for (uint32_t code : {DLG_KEY_CHILD_COMMANDS, DLG_KEY_CHILD_KEYS}) {
            const FrameId view =
                FrameCreate(frame, code == DLG_KEY_CHILD_COMMANDS ? DLGKEY_VIEW_STYLE : 0, code,
                            UiCtlViewProc, reinterpret_cast<uintptr_t>(&s_dlgKeyPage), nullptr);
            if (view && FrameIsValid(view))
                FramePushClass(view, UiCtlBackgroundProc, 0);
        }
        Text(DLG_KEY_CHILD_DESCRIPTION, DLGKEY_WRAP_STYLE, nullptr);
        CtlTextSetColor(Text(4, DLGKEY_TEXT_STYLE, TextEncodeId(DLGKEY_TEXT_KEYS)), DLGKEY_COLOR);
        CtlTextSetColor(Text(6, DLGKEY_TEXT_STYLE, TextEncodeId(DLGKEY_TEXT_CAPTURE)),
                        DLGKEY_COLOR);
        CtlTextSetColor(Text(DLG_KEY_CHILD_BINDING, DLGKEY_WRAP_STYLE, nullptr), DLGKEY_COLOR);
        FrameCreate(frame, DLGKEY_TEXT_STYLE, DLG_KEY_CHILD_CAPTURE, DlgKeyCaptureProc, 0,
                    u"KeyCapture");
        Button(DLG_KEY_CHILD_ASSIGN, DLGKEY_ASSIGN_STYLE, DLGKEY_TEXT_ASSIGN);
        Button(DLG_KEY_CHILD_UNBIND, DLGKEY_UNBIND_STYLE | FRAME_STYLE_DISABLED,
               DLGKEY_TEXT_UNBIND);
        Button(DLG_KEY_CHILD_DEFAULTS, DLGKEY_BUTTON_STYLE, DLGKEY_TEXT_DEFAULTS);
        Button(DLG_KEY_CHILD_UNDO, DLGKEY_BUTTON_STYLE | FRAME_STYLE_DISABLED, DLGKEY_TEXT_UNDO);
        // Creating the children may have cost the page its frame, and the lists must not be filled
        // then.
        if (!FrameIsValid(frame))
            return;
        const FrameId commands = DlgKeyListOf(Child(DLG_KEY_CHILD_COMMANDS));
        if (commands) {
            // Each item's code is its command number, so a selection gives the command directly,
            // whatever row the sort moves it to.
            for (uint32_t command = CONST_KEY_FIRST; command < CONST_KEY_TERM; ++command)
                CtlFrameListAddItem(commands, DLGKEY_ITEM_STYLE, command, CtlTextSelectableProc,
                                    reinterpret_cast<uintptr_t>(ConstKeyGetName(command)));
            CtlFrameListSetSortProc(commands, CtlTextSelectableCompareFrames);
            CtlFrameListSort(commands);
            // Must come before FillBoundKeys, which asks for the selected command and asserts that
            // there is one.
            CtlFrameListSelectItem(commands, CONST_KEY_FIRST);
        }
        CtlTextSetText(Child(DLG_KEY_CHILD_DESCRIPTION), ConstKeyGetCommandDesc(CONST_KEY_FIRST));
        FillBoundKeys();
        // No key is captured yet, so this disables Assign and shows the "no key" text. Defaults is
        // tested separately below, as the stored bindings may already differ from the defaults.
        Update(DLGKEY_NONE, false);
        FrameEnable(Child(DLG_KEY_CHILD_DEFAULTS),
                    DlgKeyDiffers(s_dlgKeys, ConstKeyGetDefaultMap()));
    }

private:
    static constexpr uint32_t kRows[2][2] = {{DLG_KEY_CHILD_ASSIGN, DLG_KEY_CHILD_UNBIND},
                                             {DLG_KEY_CHILD_DEFAULTS, DLG_KEY_CHILD_UNDO}};

    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    float NaturalHeight(uint32_t code) const {
        float size[2] = {};
        // The size stays zero if the child is missing, and the function then falls back to one
        // line of 16, as it does for a height of 128 or more.
        if (const FrameId child = Child(code))
            FrameCalcNaturalSize(child, size);
        // A text still waiting for its decode measures nothing usable.
        return size[1] > 0.0f && size[1] < DLGKEY_LINE * 8 ? size[1] : DLGKEY_LINE;
    }
    void PlaceChild(uint32_t code, float x, float y, float w, float h) const {
        const FrameId child = Child(code);
        // A code without a child is passed over, so a layout can run while some children do not
        // exist.
        if (!child)
            return;
        const float offset[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(child, offset, size);
    }
    FrameId Text(uint32_t code, uint32_t styles, const char16_t* coded) {
        return FrameCreate(m_frameId, styles, code, CtlTextProc, reinterpret_cast<uintptr_t>(coded),
                           nullptr);
    }
    void Button(uint32_t code, uint32_t styles, uint32_t text) {
        FrameCreate(m_frameId, styles, code, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(text)), nullptr);
    }
    // Requires a selection in the command list; callers have no value to test for "none".
    uint32_t SelectedCommand() const {
        uint32_t command = 0;
        const bool selected =
            CtlFrameListGetSelection(DlgKeyListOf(Child(DLG_KEY_CHILD_COMMANDS)), &command);
        ASSERT_TEXT(selected, "actionSelected");
        return command;
    }

    // Rebuilds the list of keys for the selected command by scanning the whole table. Unbind is
    // disabled first because no row of the rebuilt list has been selected yet.
    void FillBoundKeys() {
        FrameEnable(Child(DLG_KEY_CHILD_UNBIND), false);
        const FrameId keys = DlgKeyListOf(Child(DLG_KEY_CHILD_KEYS));
        if (!keys)
            return;
        CtlFrameListClear(keys);
        const uint32_t command = SelectedCommand();
        for (uint32_t k = 0; k < DLG_KEYS; ++k)
            if (s_dlgKeys[k] == command)
                AddKeyRow(keys, k);
    }
    // The item's code is the key number, which Unbind reads back from the selection and uses to
    // remove the row.
    static void AddKeyRow(FrameId keys, uint32_t key) {
        CtlFrameListAddItem(keys, DLGKEY_ITEM_STYLE, key, CtlTextSelectableProc,
                            reinterpret_cast<uintptr_t>(ConstKeyGetName(key)));
    }

    // Makes key the current one and brings Assign and the binding text into line with it.
    // testButtons is passed as true after the bindings changed, since Defaults and Undo depend on
    // the table alone and not on the chosen key or command.
    void Update(uint32_t key, bool testButtons) {
        s_dlgKeyCurr = key;
        if (testButtons) {
            FrameEnable(Child(DLG_KEY_CHILD_DEFAULTS),
                        DlgKeyDiffers(s_dlgKeys, ConstKeyGetDefaultMap()));
            FrameEnable(Child(DLG_KEY_CHILD_UNDO), DlgKeyDiffers(s_dlgKeys, s_dlgKeysSaved));
        }
        // Never the unknown key (nor "none", above every key).
        const bool assignable = key < DLG_KEY_UNKNOWN && s_dlgKeys[key] != SelectedCommand();
        FrameEnable(Child(DLG_KEY_CHILD_ASSIGN), assignable);
        const FrameId binding = Child(DLG_KEY_CHILD_BINDING);
        // Returns before the table is read below, where key is used as an index.
        if (key >= DLG_KEYS) {
            CtlTextSetText(binding, TextEncodeId(DLG_KEY_TEXT_NO_KEY));
            return;
        }
        // The names come in scratch buffers: copied before the format.
        TextBuffer name;
        if (s_dlgKeys[key] == key) {
            TextEncodeIdBuf(&name, DLG_KEY_TEXT_UNBOUND);
        } else {
            const char16_t* coded = ConstKeyGetName(s_dlgKeys[key]);
            // The added one takes the terminator along, as the name is later passed on as a
            // terminated string.
            name.Append(coded, StrLen(coded) + 1);
        }
        TextBuffer text;
        CtlTextSetText(binding, TextEncodeFormatBuf(&text, DLGKEY_TEXT_BINDING,
                                                    {TextCoded(TEXT_PARAM_CODED1, name.Ptr())}));
    }

    static void Store() {
        PrefSetKeys(s_dlgKeys, DLG_KEYS);
    }

    bool OnNotify(const FrameMsgNotify& notify) {
        // The two lists and the capture field are told apart first, each with its own
        // notifications. Any other child gets past this switch and counts only when it reports a
        // click.
        switch (notify.childCode) {
            case DLG_KEY_CHILD_COMMANDS:
                if (notify.notifyId != CTL_FRAME_LIST_NOTIFY_SELECTED)
                    return false;
                CtlTextSetText(Child(DLG_KEY_CHILD_DESCRIPTION),
                               ConstKeyGetCommandDesc(uint32_t(notify.notifyData)));
                // Asks the list for its selection rather than using notifyData, so it relies on
                // the list having recorded the selection before it notifies.
                FillBoundKeys();
                // The captured key is unchanged, but whether it can be assigned depends on the
                // command just selected.
                Update(s_dlgKeyCurr, false);
                return true;
            case DLG_KEY_CHILD_KEYS:
                if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED)
                    FrameEnable(Child(DLG_KEY_CHILD_UNBIND), true);
                else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED)
                    FrameEnable(Child(DLG_KEY_CHILD_UNBIND), false);
                else
                    return false;
                return true;
            case DLG_KEY_CHILD_CAPTURE:
                if (notify.notifyId != DLG_KEY_NOTIFY_CAPTURED)
                    return false;
                Update(uint32_t(notify.notifyData), false);
                return true;
            default:
                break;
        }
        if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
            return false;
        switch (notify.childCode) {
            case DLG_KEY_CHILD_ASSIGN: {
                ASSERT_TEXT(s_dlgKeyCurr < DLG_KEYS, "s_currKey < arrsize(s_keys)");
                const uint32_t command = SelectedCommand();
                // Overwrites any earlier binding, so a key that belonged to another command is
                // taken from it without a question.
                s_dlgKeys[s_dlgKeyCurr] = command;
                if (const FrameId keys = DlgKeyListOf(Child(DLG_KEY_CHILD_KEYS)))
                    AddKeyRow(keys, s_dlgKeyCurr);
                // The field and the current key are cleared together; otherwise the page would
                // show a key that Assign no longer acts on.
                CtlEditSetText(Child(DLG_KEY_CHILD_CAPTURE), u"");
                Update(DLGKEY_NONE, true);
                Store();
                return true;
            }
            case DLG_KEY_CHILD_UNBIND: {
                const FrameId keys = DlgKeyListOf(Child(DLG_KEY_CHILD_KEYS));
                uint32_t key = DLGKEY_NONE;
                const bool selected = keys && CtlFrameListGetSelection(keys, &key);
                ASSERT_TEXT(selected, "item.index != CTL_LIST_INDEX_NULL");
                ASSERT_TEXT(key < DLG_KEYS, "(unsigned)item.param < arrsize(s_keys)");
                // Its own number marks the key as unbound, the form that Update tests for.
                s_dlgKeys[key] = key;
                CtlFrameListRemoveItem(keys, key);
                FrameEnable(Child(DLG_KEY_CHILD_UNBIND), false);
                // The freed key may be the captured one, whose binding text then changes and which
                // may become assignable again.
                Update(s_dlgKeyCurr, true);
                Store();
                return true;
            }
            case DLG_KEY_CHILD_DEFAULTS:
                // Replaces every binding, not just those of the selected command. The captured key
                // is kept and shown with its new binding.
                MemCopy(s_dlgKeys, ConstKeyGetDefaultMap(), sizeof(s_dlgKeys));
                FillBoundKeys();
                Update(s_dlgKeyCurr, true);
                Store();
                return true;
            case DLG_KEY_CHILD_UNDO:
                // The saved copy is not altered, so once the tables match, Update disables Undo,
                // and later changes can be undone to the same state.
                MemCopy(s_dlgKeys, s_dlgKeysSaved, sizeof(s_dlgKeys));
                FillBoundKeys();
                Update(s_dlgKeyCurr, true);
                Store();
                return true;
            default:
                return false;
        }
    }
};

// The capture field's keys: Escape, and F1 to F12 whatever else holds them.
void DlgKeyRegister(FrameId frame, bool focused) {
    auto apply = focused ? FrameRegisterKey : FrameUnregisterKey;
    apply(frame, DLGKEY_ESCAPE, FRAME_KEY_OVERRIDE_FOCUS);
    for (uint32_t key = DLGKEY_F1; key <= DLGKEY_F12; ++key)
        apply(frame, key, FRAME_KEY_ANY_MODIFIERS);
}

}  // namespace

// An edit field that shows the name of the last key pressed and reports the key to its parent.
// Messages it does not handle itself go on to UiCtlEditProc.
uint32_t DlgKeyCaptureProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CHAR:
            // Typing never puts text into the field: only a key's name does.
            return 0;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = reinterpret_cast<const FrameMsgKey*>(p1)->key;
            if (key >= DLG_KEY_UNKNOWN)
                break;
            const bool hasText = CtlEditGetTextLength(frame) != 0;
            // With a key already shown, these three go to the edit control as usual. In an empty
            // field they are captured like any other key and so can be bound too.
            if (hasText && (key == DLGKEY_ESCAPE || key == DLGKEY_ENTER || key == DLGKEY_TAB))
                break;
            // The first Backspace clears a shown key and reports "none"; pressed again in the
            // empty field, it is captured itself.
            if (hasText && key == DLGKEY_BACKSPACE) {
                CtlEditSetText(frame, u"");
                FrameNotifyParent(frame, DLG_KEY_NOTIFY_CAPTURED, DLGKEY_NONE, 0);
                return 0;
            }
            // The name comes back in FRAME_MSG_TEXT_DECODED with the key as its tag. The parent is
            // told of the key at once and does not depend on that text.
            FrameDecodeText(frame, ConstKeyGetName(key), key);
            FrameNotifyParent(frame, DLG_KEY_NOTIFY_CAPTURED, key, 0);
            return 0;
        }
        case FRAME_MSG_KEY_UP: {
            const uint32_t key = reinterpret_cast<const FrameMsgKey*>(p1)->key;
            // Releases of these keys are dropped, even where the press was passed on to the edit
            // control.
            if (key < DLG_KEY_UNKNOWN)
                return 0;
            break;
        }
        case FRAME_MSG_TEXT_DECODED: {
            const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
            // Tags below DLG_KEY_UNKNOWN are the keys sent with FrameDecodeText above; other
            // decodes belong to the edit control.
            if (decoded->tag >= DLG_KEY_UNKNOWN)
                break;
            CtlEditSetText(frame, decoded->text ? decoded->text : u"");
            return 0;
        }
        case FRAME_MSG_KEY_FOCUS:
            // Holds the special keys only while the field has the focus, then lets the edit
            // control handle the focus change as well.
            DlgKeyRegister(frame, p1 != 0);
            break;
        default:
            break;
    }
    return UiCtlEditProc(hdr, p1, p2);
}

uint32_t DlgKeyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        ASSERT_TEXT(!s_dlgKeyInstance++, "!s_instance++");
    else if (hdr->msgId == FRAME_MSG_DESTROY)
        ASSERT_TEXT(!--s_dlgKeyInstance, "!--s_instance");
    // Layout needs the instance, so the message is taken here only once the frame's parameter is
    // set. It then goes to FrameDefProc and bypasses CtlInstanceProc, because Place has already
    // positioned the children.
    if (hdr->msgId == FRAME_MSG_LAYOUT && hdr->param && *hdr->param) {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        CtlInstance::Ptr<CDlgKey>(*hdr)->Place(layout->clientWidth, layout->clientHeight);
        return FrameDefProc(hdr, p1, p2);
    }
    // Runs before Create, which works on the instance this call makes.
    const uint32_t result = CtlInstanceProc<CDlgKey>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CDlgKey>(*hdr)->Create();
    return result;
}
