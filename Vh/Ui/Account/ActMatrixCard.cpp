// The security matrix card dialog (see ActMatrixCard.h).
#include "Vh/Ui/Account/ActMatrixCard.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiError.h"

namespace {

// Shows a code card with three marked cells and collects the typed answer, from the keyboard or an
// on-screen keypad. The dialog procedure passes its messages to a control instance, which builds
// the children at creation and afterwards works from their notifications. Card cells are frames of
// their own, filled by messages while the card is built. Keypad clicks travel up as a digit or a
// clear, the dialog edits the field, and the answer button follows the field's length. Pressing
// that button hands the text to the parent as a pointer that holds only during the notification.
constexpr uint32_t MATRIX_TEXT_TITLE = 58760;
constexpr uint32_t MATRIX_TEXT_FIRST = 24;
constexpr uint32_t MATRIX_TEXT_ANSWER = 31;
constexpr uint32_t MATRIX_TEXT_HELP = 58761;
constexpr uint32_t MATRIX_TEXT_CLEAR = 61655;
constexpr int32_t MATRIX_TITLE_TEXT_STYLE = 7;
constexpr uint32_t MATRIX_STYLE_BTN = 0x40100;
constexpr uint32_t MATRIX_STYLE_EDIT = 0x1000100;
constexpr uint32_t MATRIX_STYLE_CELL_TEXT = 0x24080;
constexpr uint32_t MATRIX_KEYPAD_DIGITS = 10;
// The test runs before the digit is added, so a press at length 30 still makes 31, and a press at
// 31 adds nothing.
constexpr uint32_t MATRIX_KEYPAD_APPEND_MAX = 30;  // a digit is added while at most this many
constexpr float MATRIX_KEY_SIZE = 32;
constexpr uint32_t MATRIX_CELL_ART = 282827;
constexpr float MATRIX_CELL_ART_SIZE = 32;
constexpr uint32_t MATRIX_CELL_ART_LAYER = 1;
constexpr uint32_t MATRIX_TINT_LABEL = 0x7f0000ff;
constexpr uint32_t MATRIX_TINT_CHALLENGED = 0x7f00ff00;
// These two go from the keypad to the dialog only. They share the values 7 and 8 with the dialog's
// own notifications to its parent, which does not mix them up because the dialog switches on the
// child code first.
constexpr uint32_t MATRIX_NOTIFY_DIGIT = 7;  // keypad: p1 the digit's character
constexpr uint32_t MATRIX_NOTIFY_CLEAR = 8;
// Continues after the header's cell messages 86 and 87, so a further cell message needs a number
// of its own.
constexpr uint32_t MATRIX_CELL_MSG_GET = 88;  // the kind | the character << 8
constexpr float MATRIX_WIDTH = 520;
constexpr float MATRIX_HEIGHT = 420;

// Treats a child that is being destroyed like a missing one, so callers need a single test for 0
// before they send to it or move it.
FrameId MatrixChild(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// --- Cells

struct MatrixCell {
    // A cell nobody labels or challenges stays plain with character 0; the corner cell, code 0, is
    // one of these.
    EActMatrixCell type = ACT_MATRIX_CELL_PLAIN;
    char16_t ch = 0;
};

// The frame's parameter slot owns the cell record: it is filled at create and zeroed at destroy.
// Outside that span this returns null, which is why the handlers test the pointer.
MatrixCell* MatrixCellOf(const FrameMsgHdr* hdr) {
    return reinterpret_cast<MatrixCell*>(*hdr->param);
}

uint32_t MatrixCellProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    MatrixCell* cell = MatrixCellOf(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!cell, "!obj");
            // The default handling runs first, so the record and the text child are added to a
            // frame that has already been through its own creation.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            *hdr->param = reinterpret_cast<uintptr_t>(new MatrixCell);
            // The text child has code 0, the code under which the label and layout branches look
            // it up. It starts empty and gets its character with the first label or challenge
            // message.
            FrameCreate(hdr->frameId, MATRIX_STYLE_CELL_TEXT, 0, CtlTextProc, 0, nullptr);
            return result;
        }
        case FRAME_MSG_DESTROY:
            // The slot is zeroed with the delete so that a message arriving later in the teardown
            // finds null and not a freed record.
            delete cell;
            *hdr->param = 0;
            break;
        case ACT_MATRIX_CELL_MSG_LABEL:
        case ACT_MATRIX_CELL_MSG_CHALLENGE: {
            if (!cell)
                return 0;
            cell->ch = char16_t(p1);
            // Both messages store a character and differ only in the type they set. The last one
            // sent wins, so a cell challenged twice shows the later number.
            cell->type = hdr->msgId == ACT_MATRIX_CELL_MSG_LABEL ? ACT_MATRIX_CELL_LABEL
                                                                 : ACT_MATRIX_CELL_CHALLENGED;
            const char16_t text[2] = {cell->ch, 0};
            if (const FrameId child = MatrixChild(hdr->frameId, 0))
                CtlTextSetDecodedText(child, text);
            // The tint is applied only when the art is added in the draw branch. Dropping the
            // content makes the next draw add the art again, now with the colour of the new type.
            FrameContentClear(hdr->frameId);
            return 0;
        }
        case MATRIX_CELL_MSG_GET:
            // The type sits in the low 8 bits and the character above it. A label 'A' (0x41) gives
            // 0x4101. The two getters at the end take the value apart in the same way, so the
            // packing must change in all three places.
            return cell ? uint32_t(cell->type) | uint32_t(cell->ch) << 8 : 0;
        case FRAME_MSG_LAYOUT: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            // The text child covers the whole client area; the art is drawn by the cell itself.
            if (const FrameId child = MatrixChild(hdr->frameId, 0); child && layout) {
                const float offset[2] = {0, 0};
                const float size[2] = {layout->clientWidth, layout->clientHeight};
                FrameSetRect(child, offset, size);
            }
            return result;
        }
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // The art is added only when its layer has been invalidated; otherwise the content of
            // an earlier draw still stands and adding more would pile up.
            if (cell && draw && (draw->invalidLayers & (1u << MATRIX_CELL_ART_LAYER))) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(MATRIX_CELL_ART, path);
                const float dims[2] = {MATRIX_CELL_ART_SIZE, MATRIX_CELL_ART_SIZE};
                const float pos[2] = {0, 0};
                HGrModel model = nullptr;
                FrameContentAddArt(hdr->frameId, draw->frame, path, dims, pos, dims, 0, 0,
                                   MATRIX_CELL_ART_LAYER, &model);
                // A plain cell keeps the art's own colours, so no colour is set for it.
                if (model && cell->type != ACT_MATRIX_CELL_PLAIN)
                    GrModelSetColor(model, cell->type == ACT_MATRIX_CELL_LABEL
                                               ? MATRIX_TINT_LABEL
                                               : MATRIX_TINT_CHALLENGED);
                // The handle received through the out parameter is this branch's to close, once
                // the colour is set. It stays null if no model came back.
                if (model)
                    HandleClose(HandleFrom(model));
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// --- The card: a 10 x 10 grid of cells

void MatrixCardBuild(FrameId card, const ActMatrixChallenge& challenge) {
    // All 100 cells must exist before the loops below, which address them by code without testing
    // for a missing one.
    for (uint32_t code = 0; code < ACT_MATRIX_CARD_CELLS; ++code)
        FrameCreate(card, 0, code, MatrixCellProc, 0, nullptr);
    for (uint32_t column = 0; column < ACT_MATRIX_COLUMN_COUNT; ++column) {
        ASSERT_TEXT(column < ACT_MATRIX_COLUMN_COUNT, "column < MATRIX_COLUMN_COUNT");
        // Column labels 'A' to 'I' go to codes 1 to 9, the top row without its corner.
        FrameSendMsg(FrameGetChild(card, column + 1), ACT_MATRIX_CELL_MSG_LABEL,
                     uintptr_t(u'A') + column, 0);
    }
    // Row labels '1' to '9' go to codes 10, 20 and so on to 90, the left column without its
    // corner.
    for (uint32_t row = 0; row < ACT_MATRIX_ROW_COUNT; ++row)
        FrameSendMsg(FrameGetChild(card, (row + 1) * 10), ACT_MATRIX_CELL_MSG_LABEL,
                     uintptr_t(u'1') + row, 0);
    for (uint32_t i = 0; i < ACT_MATRIX_CHALLENGES; ++i) {
        const uint32_t index = challenge.cells[i];
        // Challenge indices count only the 9 x 9 inner cells, so the valid range is 0 to 80; the
        // assert below catches 81 and up.
        const uint32_t row = index / ACT_MATRIX_COLUMN_COUNT;
        ASSERT_TEXT(row < ACT_MATRIX_ROW_COUNT, "row < MATRIX_ROW_COUNT");
        // The 11 steps over the label row (10) and the label column (1). Index 0 becomes code 11;
        // index 10 is row 1, column 1 and becomes 1 + 10 + 11 = 22; index 80 becomes 8 + 80 + 11 =
        // 99.
        const uint32_t code = index % ACT_MATRIX_COLUMN_COUNT + row * 10 + 11;
        FrameSendMsg(FrameGetChild(card, code), ACT_MATRIX_CELL_MSG_CHALLENGE, uintptr_t(u'1') + i,
                     0);
    }
}

// Only the layout is special: it spreads the cells evenly over the client area, so the card scales
// with the dialog. Everything else is left to the default handling.
uint32_t MatrixCardGridProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_LAYOUT) {
        const uint32_t result = FrameDefProc(hdr, p1, p2);
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (!layout)
            return result;
        const float size[2] = {layout->clientWidth / 10, layout->clientHeight / 10};
        for (uint32_t code = 0; code < ACT_MATRIX_CARD_CELLS; ++code) {
            const FrameId cell = MatrixChild(hdr->frameId, code);
            if (!cell)
                continue;
            const uint32_t row = code / 10;  // whole rows
            // Offsets are measured from the bottom edge, so row 0 is placed highest. With a client
            // height of 192 a cell is 19.2 high, row 0 starts at 172.8 and row 9 at 0.
            const float offset[2] = {size[0] * float(code % 10),
                                     layout->clientHeight - size[1] * float(row + 1)};
            FrameSetRect(cell, offset, size);
        }
        return result;
    }
    return FrameDefProc(hdr, p1, p2);
}

// --- The keypad

struct MatrixKeypad {
    // Always a permutation of 0 to 9: it starts in order and is changed by swaps alone, so no
    // digit can be lost or doubled.
    uint32_t order[MATRIX_KEYPAD_DIGITS];  // slot -> digit
};

uint32_t MatrixKeypadProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* pad = reinterpret_cast<MatrixKeypad*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            pad = new MatrixKeypad;
            *hdr->param = reinterpret_cast<uintptr_t>(pad);
            TextBuffer coded;
            for (uint32_t digit = 0; digit < MATRIX_KEYPAD_DIGITS; ++digit) {
                // A button's child code is its digit for the life of the keypad. The shuffle moves
                // rectangles only, so a click reports the right digit wherever the button lies.
                pad->order[digit] = digit;
                const char16_t text[2] = {char16_t(u'0' + digit), 0};
                FrameCreate(frame, 0, digit, UiCtlBtnProc,
                            reinterpret_cast<uintptr_t>(TextEncodeFormatBuf(
                                &coded, UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, text)})),
                            nullptr);
            }
            FrameCreate(frame, 0, ACT_MATRIX_KEYPAD_CLEAR, UiCtlBtnProc,
                        reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, MATRIX_TEXT_CLEAR)),
                        nullptr);
            return result;
        }
        case FRAME_MSG_DESTROY:
            delete pad;
            *hdr->param = 0;
            break;
        case FRAME_MSG_CALC_SIZE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                const float font = FrameGetDefaultFontHeight();
                // Three keys side by side with two gaps of half a font height: at a font height of
                // 16 that is 96 + 16 = 112.
                calc->outSize[0] = 3 * MATRIX_KEY_SIZE + font;
                calc->outSize[1] = 4 * MATRIX_KEY_SIZE + 1.5f * font;
            }
            return result;
        }
        case FRAME_MSG_LAYOUT: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (!pad || !layout)
                return result;
            // A fresh order at every layout: a watcher learns nothing from
            // where the digits were pressed.
            for (uint32_t i = 0; i < MATRIX_KEYPAD_DIGITS; ++i) {
                // The index goes straight into the order array, so it has to stay within 0 to 9.
                // The swap may pick the slot itself, which changes nothing.
                const uint32_t j = RandomGetRange(0, MATRIX_KEYPAD_DIGITS);
                const uint32_t swap = pad->order[i];
                pad->order[i] = pad->order[j];
                pad->order[j] = swap;
            }
            const float pitch = MATRIX_KEY_SIZE + FrameGetDefaultFontHeight() / 2;
            const float key[2] = {MATRIX_KEY_SIZE, MATRIX_KEY_SIZE};
            // Slots 0 to 8 fill three rows of three and slot 9 starts the fourth. If order[0] is
            // 7, the button of digit 7 lies in the top left corner.
            for (uint32_t slot = 0; slot < MATRIX_KEYPAD_DIGITS; ++slot) {
                const uint32_t row = slot / 3;  // whole rows
                const float offset[2] = {pitch * float(slot % 3),
                                         layout->clientHeight - pitch * float(row + 1)};
                if (const FrameId button = MatrixChild(frame, pad->order[slot]))
                    FrameSetRect(button, offset, key);
            }
            if (const FrameId clear = MatrixChild(frame, ACT_MATRIX_KEYPAD_CLEAR)) {
                // The clear button takes the rest of the fourth row, beside slot 9. Its width is
                // two keys and the gap between them.
                const float offset[2] = {pitch, layout->clientHeight - 4 * pitch};
                const float size[2] = {MATRIX_KEY_SIZE + pitch, MATRIX_KEY_SIZE};
                FrameSetRect(clear, offset, size);
            }
            return result;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (n && n->notifyId == CTLBTN_NOTIFY_CLICKED) {
                // The child code is turned back into the character here, so the dialog receives
                // u'7' and not 7. Other button notifications end here without reaching the dialog.
                if (n->childCode < MATRIX_KEYPAD_DIGITS)
                    FrameNotifyParent(frame, MATRIX_NOTIFY_DIGIT, u'0' + n->childCode, 0);
                else if (n->childCode == ACT_MATRIX_KEYPAD_CLEAR)
                    FrameNotifyParent(frame, MATRIX_NOTIFY_CLEAR, 0, 0);
            }
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// --- The dialog

class CMatrixCard : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const float font = FrameGetDefaultFontHeight();
        const float margin[4] = {font, font, font, font};
        // The least size of the card: 320 x 192, which makes a cell 32 wide and 19.2 high. The
        // card may grow beyond it, since it fills its row.
        const float card[2] = {10 * MATRIX_KEY_SIZE, 10 * MATRIX_KEY_SIZE * 0.6f};
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true)->SetPadding(margin);
        layout->AddChild(ACT_MATRIX_CHILD_TITLE, L::PLACE_CENTER, L::PLACE_START, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->AddChild(ACT_MATRIX_CHILD_TEXT, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->BeginRow(L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddChild(ACT_MATRIX_CHILD_CARD, L::PLACE_FILL, L::PLACE_FILL, true)
            ->SetDims(card, L::DIMS_MIN);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->AddChild(ACT_MATRIX_CHILD_KEYPAD, L::PLACE_END, L::PLACE_END, true);
        // Each Begin needs its own End: this one closes the card and keypad row, and the last two
        // close the button row and then the outer column.
        layout->End();
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->AddChild(ACT_MATRIX_CHILD_EDIT, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->BeginRow(L::PLACE_END, L::PLACE_END, true);
        layout->AddChild(ACT_MATRIX_CHILD_BTN_FIRST, L::PLACE_START, L::PLACE_CENTER, true);
        layout->AddSpace(font / 2, L::PLACE_START, L::PLACE_CENTER);
        layout->AddChild(ACT_MATRIX_CHILD_BTN_ANSWER, L::PLACE_START, L::PLACE_CENTER, true);
        layout->End();
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override {
        // Only notifications with data are consumed, with result 0. Returning false leaves the
        // message to the control instance's normal handling.
        if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
            OnNotify(reinterpret_cast<const FrameMsgNotify*>(p1));
            *result = 0;
            return true;
        }
        (void)p2;
        return false;
    }

    // Runs once, after the instance is attached to its frame. The children come first, the form is
    // applied to them next, and the position is set last.
    void Create(const ActMatrixChallenge& challenge) {
        TextBuffer coded;
        if (const FrameId title = FrameCreate(
                m_frameId, 0, ACT_MATRIX_CHILD_TITLE, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, MATRIX_TEXT_TITLE)), nullptr))
            FrameSetTextStyle(title, MATRIX_TITLE_TEXT_STYLE);
        FrameCreate(m_frameId, MATRIX_STYLE_BTN, ACT_MATRIX_CHILD_BTN_FIRST, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, MATRIX_TEXT_FIRST)),
                    nullptr);
        // Created disabled because the field starts empty; from then on UpdateAnswerButton
        // decides.
        if (const FrameId answer = FrameCreate(
                m_frameId, MATRIX_STYLE_BTN, ACT_MATRIX_CHILD_BTN_ANSWER, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, MATRIX_TEXT_ANSWER)), nullptr))
            FrameEnable(answer, false);
        if (const FrameId edit = FrameCreate(m_frameId, MATRIX_STYLE_EDIT, ACT_MATRIX_CHILD_EDIT,
                                             UiCtlEditProc, 0, nullptr)) {
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, ACT_MATRIX_ANSWER_CHARS + 1, 0);
        }
        FrameCreate(m_frameId, 0, ACT_MATRIX_CHILD_TEXT, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, MATRIX_TEXT_HELP)),
                    nullptr);
        // The cells are built straight away, while the caller's challenge is still at hand;
        // nothing keeps a copy of it.
        if (const FrameId card =
                FrameCreate(m_frameId, 0, ACT_MATRIX_CHILD_CARD, MatrixCardGridProc, 0, nullptr))
            MatrixCardBuild(card, challenge);
        FrameCreate(m_frameId, 0, ACT_MATRIX_CHILD_KEYPAD, MatrixKeypadProc, 0, nullptr);
        FrameApplyForm(m_frameId, u"ActMatrixCard");
        const FramePosition centred = {0, -MATRIX_WIDTH / 2, -MATRIX_HEIGHT / 2, MATRIX_WIDTH / 2,
                                       MATRIX_HEIGHT / 2};
        FrameSetPosition(m_frameId, &centred);
    }

private:
    FrameId Edit() {
        return MatrixChild(m_frameId, ACT_MATRIX_CHILD_EDIT);
    }
    // Derives the state from the field each time, so it can be called after any change. A missing
    // field counts as empty and disables the button.
    void UpdateAnswerButton() {
        const FrameId edit = Edit();
        if (const FrameId answer = MatrixChild(m_frameId, ACT_MATRIX_CHILD_BTN_ANSWER))
            FrameEnable(answer, edit && CtlEditGetTextLength(edit) != 0);
    }

    void OnNotify(const FrameMsgNotify* n) {
        switch (n->childCode) {
            case ACT_MATRIX_CHILD_KEYPAD:
                if (const FrameId edit = Edit()) {
                    if (n->notifyId == MATRIX_NOTIFY_CLEAR) {
                        CtlEditSetText(edit, u"");
                    } else if (n->notifyId == MATRIX_NOTIFY_DIGIT &&
                               CtlEditGetTextLength(edit) <= MATRIX_KEYPAD_APPEND_MAX) {
                        // Zero-filled and larger than needed: at most 30 units are read, the digit
                        // goes behind them, and the unit after it is already the terminator.
                        char16_t text[ACT_MATRIX_ANSWER_CHARS + 2] = {};
                        CtlEditGetText(edit, text, ACT_MATRIX_ANSWER_CHARS + 1);
                        uint32_t length = 0;
                        while (text[length])
                            ++length;
                        text[length] = char16_t(n->notifyData);
                        CtlEditSetText(edit, text);
                        // The copy holds the whole answer typed so far, so it is wiped before the
                        // stack is reused.
                        OsSecureZero(text, sizeof(text));
                    }
                }
                // Called directly after a digit or a clear, so the button is right whether or not
                // setting the text raises a change notification.
                UpdateAnswerButton();
                return;
            case ACT_MATRIX_CHILD_EDIT:
                if (n->notifyId == CTL_EDIT_NOTIFY_CHANGED)
                    UpdateAnswerButton();
                return;
            case ACT_MATRIX_CHILD_BTN_FIRST:
                if (n->notifyId == CTLBTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_MATRIX_NOTIFY_FIRST, 0, 0);
                return;
            case ACT_MATRIX_CHILD_BTN_ANSWER:
                if (n->notifyId == CTLBTN_NOTIFY_CLICKED) {
                    char16_t answer[ACT_MATRIX_ANSWER_CHARS + 1] = {};
                    if (const FrameId edit = Edit()) {
                        CtlEditGetText(edit, answer, ACT_MATRIX_ANSWER_CHARS + 1);
                        // The text is read before the field is emptied, and the field is emptied
                        // before the parent is told, so the parent already finds the dialog
                        // without an answer.
                        CtlEditSetText(edit, u"");
                    }
                    UpdateAnswerButton();
                    // The pointer is to a local buffer, so the parent must use or copy the text
                    // before it returns. Only that local is touched afterwards, never the dialog.
                    // Without a field the parent gets an empty text.
                    FrameNotifyParent(m_frameId, ACT_MATRIX_NOTIFY_ANSWER,
                                      reinterpret_cast<uintptr_t>(answer), 0);
                    OsSecureZero(answer, sizeof(answer));
                }
                return;
            default:
                return;
        }
    }
};

}  // namespace

uint32_t ActMatrixCardProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The instance has to exist before Create can be called on it, so the generic handling
            // goes first.
            const uint32_t result = CtlInstanceProc<CMatrixCard>(hdr, p1, p2);
            // p1 points to the create parameter, which itself holds the address of the challenge,
            // hence the two steps. Either may be null.
            const auto* challenge = p1 ? reinterpret_cast<const ActMatrixChallenge*>(
                                             *reinterpret_cast<const uintptr_t*>(p1))
                                       : nullptr;
            // Used without a challenge: cells 0, 1 and 2 are A1, B1 and C1, card codes 11 to 13.
            const ActMatrixChallenge none = {{0, 1, 2}};
            if (FrameIsValid(hdr->frameId))
                CtlInstance::Ptr<CMatrixCard>(*hdr)->Create(challenge ? *challenge : none);
            return result;
        }
        case FRAME_MSG_CALC_SIZE: {
            const uint32_t result = CtlInstanceProc<CMatrixCard>(hdr, p1, p2);
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                // The size found by the layout counts only when it is larger than 520 x 420, so
                // content can widen the dialog but never shrink it below that.
                calc->outSize[0] =
                    calc->outSize[0] > MATRIX_WIDTH ? calc->outSize[0] : MATRIX_WIDTH;
                calc->outSize[1] =
                    calc->outSize[1] > MATRIX_HEIGHT ? calc->outSize[1] : MATRIX_HEIGHT;
            }
            return result;
        }
        default:
            return CtlInstanceProc<CMatrixCard>(hdr, p1, p2);
    }
}

EActMatrixCell ActMatrixCellGetType(FrameId cell) {
    // Message numbers are private to a frame class: 88, the cell's query, means something else to
    // the login dialog. The class test keeps the query from reaching another kind of frame.
    if (!cell || !FrameHasClass(cell, MatrixCellProc))
        return ACT_MATRIX_CELL_PLAIN;
    return EActMatrixCell(FrameSendMsg(cell, MATRIX_CELL_MSG_GET, 0, 0) & 0xff);
}

char16_t ActMatrixCellGetChar(FrameId cell) {
    if (!cell || !FrameHasClass(cell, MatrixCellProc))
        return 0;
    // Drops the type byte; what is left is the 16-bit character, or 0 for a cell without one.
    return char16_t(FrameSendMsg(cell, MATRIX_CELL_MSG_GET, 0, 0) >> 8);
}
