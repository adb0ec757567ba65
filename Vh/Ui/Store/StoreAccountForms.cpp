// The store's account forms as controls: the login form "CreateLogin" and
// the registration form "CreateNew" (see StoreForms.h for their checks and
// record). Invariant of both: m_checks holds the checks of the fields as
// last changed; the store root heard every change of it.
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstAccount.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Controls/UiCtlLabelEdit.h"
#include "Vh/Ui/Store/Store.h"
#include "Vh/Ui/Store/StoreControls.h"
#include "Vh/Ui/Store/StoreError.h"
#include "Vh/Ui/Store/StoreForms.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// Two dialog controls let a player type login data or registration data, check the fields on each
// edit change they watch, and hand the result to the store root. Each form builds its children
// from the tables beside it, and the child codes link those tables to layout, reading and
// checking. A change notification from a child leads to a fresh read of all fields, a bit mask of
// passed checks, error panels shown for the cleared bits, and a notification telling the parent
// whether everything passes. Later STORE_FORM_MSG_COLLECT makes a form read its fields again and
// write them into the caller's record. Frames own the text, so the children must exist before the
// first check runs.
struct LoginEdit {
    uint32_t label;
    uint32_t styles;
    uint32_t chars;
};
// Row i becomes child kFirstEdit + i, so the five rows take codes 2 to 6. Read names these codes
// and row indexes one by one, so inserting or moving a row means changing Read as well.
constexpr LoginEdit kLoginEdits[] = {
    {34877, 0x802000, 12}, {34878, 0x1400000, 13}, {36098, 0x1400000, 13},
    {34869, 0, 256},       {34870, 0, 32},
};
constexpr uint32_t kLoginLabels[] = {40396, 34873, 40395, 40394};
constexpr uint32_t kLoginErrors[] = {36300, 36301, 36302};
// The code ranges follow one another without gaps: 0 is the background, 1 the check box, 2 to 6
// the edits, 7 to 10 the labels, 11 to 13 the error panels. A longer table must push the later
// starts up.
constexpr uint32_t kFirstEdit = 2, kFirstLabel = 7, kFirstError = 11;

// Reads the edit inside a labelled edit. A missing child at either level gives an empty text, so
// callers cannot tell it from an empty field.
std::u16string EditText(FrameId form, uint32_t code, uint32_t chars) {
    const FrameId labelled = FrameGetChild(form, code);
    const FrameId edit = labelled ? FrameGetChild(labelled, UI_LABEL_EDIT_CHILD_EDIT) : 0;
    if (!edit)
        return {};
    // One unit more than the limit leaves room for the terminator: a field of 12 characters gets a
    // buffer of 13.
    std::u16string text(chars + 1, u'\0');
    CtlEditGetText(edit, text.data(), chars + 1);
    // Cuts the zero-filled tail, so that size() is the typed length and comparisons with other
    // strings work.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// Overwrites a text that held a secret before it is freed.
void Wipe(std::u16string& text) {
    // Writing through a volatile pointer keeps the compiler from dropping the stores as dead,
    // since the text is cleared right after and never read again.
    volatile char16_t* chars = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        chars[i] = 0;
    text.clear();
}

}  // namespace

namespace IUi::Store {

// The login form: child changes go through OnFrameNotify to Check, while the root's collect
// message goes through OnOwnMessage to Collect. Password texts exist here only in the short-lived
// result of Read, which both users pass to Forget.
class CLoginForm : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        *result = 0;
        // The class is being set up and needs no instance yet: the dialog procedure is named as
        // the base that this class builds on.
        if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
            return true;
        }
        // The param slot holds the object's pointer; with no slot or an empty one there is no form
        // to collect from, and the message counts as not handled.
        if (hdr->msgId != STORE_FORM_MSG_COLLECT || !hdr->param || !*hdr->param)
            return false;
        // A null record is accepted and answered as handled, with nothing written.
        if (auto* record = reinterpret_cast<uint8_t*>(p2))
            Ptr<CLoginForm>(*hdr)->Collect(record);
        return true;
    }

    void OnFrameCreate(uintptr_t /*p1*/) override {
        if (const FrameId background = FrameCreate(m_frameId, 0x300, 0, FrameDefProc, 0, nullptr)) {
            FramePushClass(background, UiCtlBackgroundProc, 0);
            FrameSetMouseFlags(background, 0, ~0u);
        }
        if (const FrameId box = FrameCreate(m_frameId, 0x10300, 1, UiCtlBtnProc, 0, nullptr)) {
            TextBuffer caption;
            FrameSendMsg(box, CTLBTN_MSG_SET_TEXT,
                         reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, 40397)), 0);
        }
        for (uint32_t i = 0; i < std::size(kLoginEdits); ++i) {
            TextBuffer label;
            // The parameter and its label buffer live on the stack of this loop pass, so they are
            // valid only while FrameCreate runs.
            const UiCtlLabelEditParam param{kLoginEdits[i].styles,
                                            TextEncodeIdBuf(&label, kLoginEdits[i].label)};
            const FrameId labelled =
                FrameCreate(m_frameId, 0x300, kFirstEdit + i, UiCtlLabelEditProc,
                            reinterpret_cast<uintptr_t>(&param), nullptr);
            if (const FrameId edit =
                    labelled ? FrameGetChild(labelled, UI_LABEL_EDIT_CHILD_EDIT) : 0) {
                // The limit sent is chars + 1, the same number EditText sizes its buffer by; the
                // two must stay in step or a long text would be cut when read.
                FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, kLoginEdits[i].chars + 1, 0);
                FramePushClass(edit, StoreEditFilterProc, 0);
            }
        }
        for (uint32_t i = 0; i < std::size(kLoginLabels); ++i)
            FrameCreate(m_frameId, i == 0 ? 0x8300 : 0x300, kFirstLabel + i, CtlTextMlProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(kLoginLabels[i])), nullptr);
        for (uint32_t i = 0; i < std::size(kLoginErrors); ++i)
            FrameCreate(m_frameId, 0x300, kFirstError + i, StoreErrorPanelProc, kLoginErrors[i],
                        nullptr);
        FrameRegisterMsg(m_frameId, FRAME_MSG_POST);
        // Runs last because it shows or hides the error panels made just above; it also gives the
        // parent its first answer for the still untouched form.
        Check();
    }

    // Only changes of the five edits, codes 2 to 6, lead to a new check; notifications of other
    // children pass without effect.
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify && notify->notifyId == CTL_EDIT_NOTIFY_CHANGED &&
            notify->childCode >= kFirstEdit &&
            notify->childCode < kFirstEdit + std::size(kLoginEdits))
            Check();
    }

    // Stacks the children in one column and keeps the height they took for OnFrameCalcSize. With a
    // default font height of 16, h is 8 and a row 32, so each shown child moves top down by 40.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float h = FrameGetDefaultFontHeight() / 2;
        const float row = 2 * h + 2 * h;
        float top = h;
        // Labels above the edits, the error panels under them, top down
        // (frame y grows upward).
        auto place = [&](uint32_t code, float height) {
            if (const FrameId child = FrameGetChild(m_frameId, code)) {
                const float offset[2] = {h, layout->clientHeight - top - height};
                const float size[2] = {std::max(layout->clientWidth - 2 * h, 1.0f), height};
                FrameSetRect(child, offset, size);
                // A hidden child still gets a rectangle, but the next child is put at the same
                // place, so hidden error panels leave no gap.
                if (FrameIsShown(child))
                    top += height + h;
            }
        };
        // The calls set the order on screen, which differs from the child codes: first label, five
        // edits, the other labels, the check box, then the errors.
        place(kFirstLabel, row);
        for (uint32_t i = 0; i < std::size(kLoginEdits); ++i)
            place(kFirstEdit + i, row);
        for (uint32_t i = 1; i < std::size(kLoginLabels); ++i)
            place(kFirstLabel + i, row);
        place(1, row);
        for (uint32_t i = 0; i < std::size(kLoginErrors); ++i)
            place(kFirstError + i, row);
        if (const FrameId background = FrameGetChild(m_frameId, 0)) {
            const float offset[2] = {0, 0};
            const float size[2] = {std::max(layout->clientWidth, 1.0f),
                                   std::max(layout->clientHeight, 1.0f)};
            FrameSetRect(background, offset, size);
        }
        m_height = top;
    }

    void OnFrameCalcSize(uintptr_t p1) override {
        auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
        calc->outSize[0] = calc->availableWidth;
        // This is the sum left by the last layout, and 0 until one has run.
        calc->outSize[1] = m_height;
    }

private:
    // Takes a snapshot of all children. The result holds both passwords in plain text, so every
    // caller has to pass it to Forget when done.
    StoreLoginFields Read() const {
        StoreLoginFields fields;
        fields.loginName = EditText(m_frameId, 2, kLoginEdits[0].chars);
        fields.password = EditText(m_frameId, 3, kLoginEdits[1].chars);
        fields.passwordAgain = EditText(m_frameId, 4, kLoginEdits[2].chars);
        fields.field5 = EditText(m_frameId, 5, kLoginEdits[3].chars);
        fields.field6 = EditText(m_frameId, 6, kLoginEdits[4].chars);
        if (const FrameId box = FrameGetChild(m_frameId, 1))
            fields.checkBox = CtlBtnGetChecked(box);
        return fields;
    }

    // Clears just the two password texts; the other fields stay readable afterwards.
    static void Forget(StoreLoginFields& fields) {
        Wipe(fields.password);
        Wipe(fields.passwordAgain);
    }

    // Bit n of the mask is set when check n passed and belongs to panel kFirstError + n. A mask of
    // binary 101 has bit 1 clear, so panel 12, made with 36301, is shown and the other two are
    // hidden.
    void Check() {
        StoreLoginFields fields = Read();
        m_checks = StoreLoginChecks(fields);
        // The mask is all that is needed from here on, so the passwords are wiped before any
        // message goes out.
        Forget(fields);
        for (uint32_t bit = 0; bit < std::size(kLoginErrors); ++bit) {
            const bool failed = !(m_checks & (1u << bit));
            if (const FrameId panel = FrameGetChild(m_frameId, kFirstError + bit)) {
                FrameSendMsg(panel, STORE_ERROR_MSG_SET_ICON, failed, 0);
                FrameShow(panel, failed);
            }
        }
        // Sent after every check, also when the answer is the same as before; the value is 1 only
        // when the whole mask matches.
        FrameNotifyParent(m_frameId, STORE_NOTIFY_CLICK, m_checks == STORE_LOGIN_CHECKS_ALL, 0);
    }

    // Fills the record from the login fields alone; the null first argument stands for the
    // registration fields, which the other form supplies in its own Collect. It does not look at
    // m_checks, so asking at the right time is up to the sender.
    void Collect(uint8_t* record) const {
        StoreLoginFields fields = Read();
        StoreFillRegistrationRecord(nullptr, &fields, record);
        Forget(fields);
    }

    uint32_t m_checks = 0;
    float m_height = 0;
};

}  // namespace IUi::Store

uint32_t StoreLoginFormProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<IUi::Store::CLoginForm>(hdr, p1, p2);
}

// ---------------------------------------------------------------------------
// The registration form "CreateNew". Invariant: m_country and m_region are
// the codes of the country and state lists' choices; m_checks holds the
// checks of the fields as last changed, and the store root heard every
// change of it.

namespace {

struct RegEdit {
    uint32_t code;
    uint32_t label;
    uint32_t chars;
    uint32_t styles;
};
// The order matters beyond the screen: Read pairs row i with the i-th text pointer, and
// FilterPhone takes the phone's limit from row 7. The static_assert in Read compares only the
// lengths, so a swap of two rows would compile and mix up fields.
constexpr RegEdit kRegEdits[] = {
    {STORE_REG_CHILD_FIRST_NAME, 34867, 28, 0x300}, {STORE_REG_CHILD_LAST_NAME, 34868, 28, 0x300},
    {STORE_REG_CHILD_ADDRESS1, 34872, 32, 0x300},   {STORE_REG_CHILD_ADDRESS2, 1, 32, 0x300},
    {STORE_REG_CHILD_CITY, 36095, 28, 0x300},       {STORE_REG_CHILD_POSTAL_CODE, 34887, 12, 0x300},
    {STORE_REG_CHILD_PROVINCE, 40399, 32, 0x301},   {STORE_REG_CHILD_PHONE, 34874, 18, 0x300},
    {STORE_REG_CHILD_EMAIL, 34876, 50, 0x300},
};
struct RegLabel {
    uint32_t text;
    uint32_t styles;
};
// Labels take the codes from 17 upward in table order, 17 to 22; kRegRows uses 17 to 21 as plain
// numbers.
constexpr uint32_t kRegFirstLabel = 17;
constexpr RegLabel kRegLabels[] = {{36097, 0x8300}, {34871, 0x8300}, {40398, 0x300},
                                   {34873, 0x300},  {34875, 0x8300}, {36096, 0x8301}};
constexpr uint32_t kRegErrors[] = {41043, 44248, 41046, 41045, 41044};
constexpr uint32_t kRegRadioTexts[] = {420, 421};
// Means "no label" in a row's label and ends its list of fields, so no child may have this code.
constexpr uint32_t kRegNone = 0xff;

// One row of the layout: a label at the left (kRegNone: the fields take
// the whole row) and up to three fields sharing the rest by their
// fractions. A row whose first field is hidden takes no room.
struct RegRow {
    uint32_t label;
    uint32_t fields[3];
    float fractions[3];
};
// Rows appear in this order whatever their child codes are. The fractions in use add up to 1 in
// each row, for example 0.45 + 0.2 + 0.35 for the birth date, so the fields fill the width
// exactly.
constexpr RegRow kRegRows[] = {
    {kRegNone, {STORE_REG_CHILD_FIRST_NAME, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {STORE_REG_CHILD_LAST_NAME, kRegNone, kRegNone}, {1, 0, 0}},
    {18, {STORE_REG_CHILD_MONTH, STORE_REG_CHILD_DAY, STORE_REG_CHILD_YEAR}, {0.45f, 0.2f, 0.35f}},
    {kRegNone, {STORE_REG_CHILD_ADDRESS1, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {STORE_REG_CHILD_ADDRESS2, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {STORE_REG_CHILD_CITY, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {STORE_REG_CHILD_POSTAL_CODE, kRegNone, kRegNone}, {1, 0, 0}},
    {17, {STORE_REG_CHILD_COUNTRY, kRegNone, kRegNone}, {1, 0, 0}},
    {STORE_REG_CHILD_STATE_LABEL, {STORE_REG_CHILD_STATE, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {STORE_REG_CHILD_PROVINCE, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {19, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {STORE_REG_CHILD_PHONE, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {20, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {STORE_REG_CHILD_EMAIL, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {21, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone,
     {STORE_REG_CHILD_CHECK_BOX, STORE_REG_CHILD_CHECK_BOX + 1, kRegNone},
     {0.5f, 0.5f, 0}},
    {kRegNone, {STORE_REG_CHILD_FIRST_ERROR, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {STORE_REG_CHILD_FIRST_ERROR + 1, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {STORE_REG_CHILD_FIRST_ERROR + 2, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {STORE_REG_CHILD_FIRST_ERROR + 3, kRegNone, kRegNone}, {1, 0, 0}},
    {kRegNone, {STORE_REG_CHILD_FIRST_ERROR + 4, kRegNone, kRegNone}, {1, 0, 0}},
};
constexpr float kRegLabelColumn = 0.35f;

const char* RegCountryCode(uint32_t data) {
    // The entry for no country is not an index into the country table, so it is answered before
    // the lookup.
    if (data == STORE_REG_COUNTRY_NONE)
        return STORE_COUNTRY_NONE;
    return ConstCountryGetCode(data);
}

const char* RegStateCode(uint32_t data) {
    return ConstStateGetCode(data);
}

// Sort callback of the country list: 1 when entry A belongs after entry B. The code goes along
// with the shown text, so the order can depend on more than the name in the current language.
uint32_t RegCountryAfter(const char16_t* textA, uint32_t dataA, const char16_t* textB,
                         uint32_t dataB) {
    return StoreRegionAfter(RegCountryCode(dataA), textA, RegCountryCode(dataB), textB) ? 1 : 0;
}

uint32_t RegStateAfter(const char16_t* textA, uint32_t dataA, const char16_t* textB,
                       uint32_t dataB) {
    return StoreRegionAfter(RegStateCode(dataA), textA, RegStateCode(dataB), textB) ? 1 : 0;
}

// The data word of a drop list's choice (CTL_DROPLIST_INDEX_NULL: none).
uint32_t RegChoice(FrameId list) {
    // A missing list and a list without a choice give the same answer. An index is only a position
    // in a sorted list, so callers work with the data word, which names the entry wherever it
    // stands.
    const uint32_t index = list ? CtlDropListGetSelection(list) : CTL_DROPLIST_INDEX_NULL;
    return index == CTL_DROPLIST_INDEX_NULL ? CTL_DROPLIST_INDEX_NULL
                                            : CtlDropListGetItemData(list, index);
}

// Chooses the entry with the data word, else the entry at `fallback`.
void RegChoose(FrameId list, uint32_t data, uint32_t fallback) {
    const uint32_t count = CtlDropListGetCount(list);
    for (uint32_t i = 0; i < count; ++i)
        if (CtlDropListGetItemData(list, i) == data) {
            CtlDropListSelect(list, i);
            return;
        }
    // A fallback past the end, as with an empty list, leaves the choice as it is.
    if (fallback < count)
        CtlDropListSelect(list, fallback);
}

}  // namespace

namespace IUi::Store {

// The registration form. List changes first refresh the cached codes and the visible fields in
// UpdateShown, then every change ends in Check. Layout and size both come from Place, so the
// height reported and the rows placed follow the same rules.
class CRegisterForm : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        *result = 0;
        if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
            return true;
        }
        // As in the login form, collecting needs a live object, and a null record is answered as
        // handled without being written.
        if (hdr->msgId != STORE_FORM_MSG_COLLECT || !hdr->param || !*hdr->param)
            return false;
        if (auto* record = reinterpret_cast<uint8_t*>(p2))
            Ptr<CRegisterForm>(*hdr)->Collect(record);
        return true;
    }

    void OnFrameCreate(uintptr_t /*p1*/) override {
        if (const FrameId background = FrameCreate(m_frameId, 0x300, 0, FrameDefProc, 0, nullptr)) {
            FramePushClass(background, UiCtlBackgroundProc, 0);
            FrameSetMouseFlags(background, 0, ~0u);
        }
        // The five lists get consecutive codes from STORE_REG_CHILD_COUNTRY on; OnFrameNotify
        // recognises them by that range.
        const uint32_t listStyles[] = {0x1300, 0x300, 0x300, 0x300, 0x1301};
        for (uint32_t i = 0; i < std::size(listStyles); ++i)
            if (const FrameId list =
                    FrameCreate(m_frameId, listStyles[i], STORE_REG_CHILD_COUNTRY + i,
                                UiCtlDropListProc, 0, nullptr))
                CtlDropListSetListHeight(list, STORE_REG_LIST_HEIGHT);
        // Two buttons are made side by side in one row, but Read takes only the state of the
        // first.
        for (uint32_t i = 0; i < std::size(kRegRadioTexts); ++i)
            if (const FrameId button = FrameCreate(
                    m_frameId, 0x80300, STORE_REG_CHILD_CHECK_BOX + i, UiCtlBtnProc, 0, nullptr)) {
                TextBuffer caption;
                FrameSendMsg(
                    button, CTLBTN_MSG_SET_TEXT,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, kRegRadioTexts[i])), 0);
            }
        for (const RegEdit& row : kRegEdits) {
            TextBuffer label;
            const UiCtlLabelEditParam param{0, TextEncodeIdBuf(&label, row.label)};
            const FrameId labelled =
                FrameCreate(m_frameId, row.styles, row.code, UiCtlLabelEditProc,
                            reinterpret_cast<uintptr_t>(&param), nullptr);
            if (const FrameId edit =
                    labelled ? FrameGetChild(labelled, UI_LABEL_EDIT_CHILD_EDIT) : 0) {
                FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, row.chars + 1, 0);
                FramePushClass(edit, StoreEditFilterProc, 0);
            }
        }
        for (uint32_t i = 0; i < std::size(kRegLabels); ++i)
            FrameCreate(m_frameId, kRegLabels[i].styles, kRegFirstLabel + i, CtlTextMlProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(kRegLabels[i].text)), nullptr);
        for (uint32_t i = 0; i < std::size(kRegErrors); ++i)
            FrameCreate(m_frameId, 0x300, STORE_REG_CHILD_FIRST_ERROR + i, StoreErrorPanelProc,
                        kRegErrors[i], nullptr);
        // The order of these steps counts: UpdateShown reads the choices of the filled lists, and
        // Check uses the country and state codes that UpdateShown stores.
        FillDates();
        FillRegions(CTL_DROPLIST_INDEX_NULL, CTL_DROPLIST_INDEX_NULL);
        FrameRegisterMsg(m_frameId, FRAME_MSG_POST);
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
        UpdateShown();
        Check();
    }

    // When the form becomes enabled, the cached codes and the shown fields are brought in line
    // with the lists again.
    void OnFrameEnable(uintptr_t p1) override {
        if (p1)
            UpdateShown();
    }

    // Both choices are read as arguments, before FillRegions clears the lists. They travel as data
    // words because the sorted positions may differ in the new language.
    void OnFrameLanguage(uintptr_t /*p1*/) override {
        // The lists in the new language, their choices found again.
        FillRegions(RegChoice(FrameGetChild(m_frameId, STORE_REG_CHILD_COUNTRY)),
                    RegChoice(FrameGetChild(m_frameId, STORE_REG_CHILD_STATE)));
        UpdateShown();
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        const uint32_t code = notify->childCode;
        if (code >= STORE_REG_CHILD_COUNTRY && code <= STORE_REG_CHILD_STATE) {
            if (notify->notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                return;
            // Must come before Check, which reads the country and state from the members set here
            // and not from the lists. The date lists need no such step.
            if (code == STORE_REG_CHILD_COUNTRY || code == STORE_REG_CHILD_STATE)
                UpdateShown();
            Check();
            return;
        }
        if (code < STORE_REG_CHILD_FIRST_NAME || code > STORE_REG_CHILD_EMAIL ||
            notify->notifyId != CTL_EDIT_NOTIFY_CHANGED)
            return;
        // The filter runs first so that the checks see the number as the edit finally shows it.
        if (code == STORE_REG_CHILD_PHONE)
            FilterPhone();
        Check();
    }

    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        Place(layout->clientWidth, layout->clientHeight, true);
        if (const FrameId background = FrameGetChild(m_frameId, 0)) {
            const float offset[2] = {0, 0};
            const float size[2] = {std::max(layout->clientWidth, 1.0f),
                                   std::max(layout->clientHeight, 1.0f)};
            FrameSetRect(background, offset, size);
        }
    }

    void OnFrameCalcSize(uintptr_t p1) override {
        auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
        calc->outSize[0] = calc->availableWidth;
        // Only adds up the rows and moves nothing; the frame height of 0 is used just for placing
        // and has no effect on the sum.
        calc->outSize[1] = Place(calc->availableWidth, 0, false);
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }

    // The birth date lists: the months, the days 1 to 31 and the years
    // from 1900 up to the last year of a person old enough today.
    void FillDates() {
        // In all three lists the data word is the calendar number itself, which lets Read build
        // the birth date without a table. None of these numbers is 0, so 0 is free to mean "not
        // chosen".
        if (const FrameId months = Child(STORE_REG_CHILD_MONTH))
            for (uint32_t month = 1; month <= 12; ++month)
                CtlDropListAddItem(months, ConstTimeGetMonthName(month, true), month);
        // The days do not follow the chosen month, so a date such as 31 February can be picked and
        // is handed on to the checks.
        if (const FrameId days = Child(STORE_REG_CHILD_DAY))
            for (uint32_t day = 1; day <= 31; ++day)
                CtlDropListAddItem(days, TextEncodeFormat(4, {TextNum(TEXT_PARAM_NUM1, day)}), day);
        if (const FrameId years = Child(STORE_REG_CHILD_YEAR)) {
            const uint32_t last = StoreLastBirthYear(StoreToday());
            for (uint32_t year = STORE_FIRST_BIRTH_YEAR; year <= last; ++year) {
                // The digits are plain ASCII, so widening them one by one gives valid UTF-16. The
                // string has a name because the text parameter points into it during the call.
                const std::u16string literal = [year] {
                    const std::string digits = std::to_string(year);
                    return std::u16string(digits.begin(), digits.end());
                }();
                CtlDropListAddItem(
                    years, TextEncodeFormat(8, {TextStr(TEXT_PARAM_STR1, literal.c_str())}), year);
            }
        }
    }

    // The country and state lists in the current language, choosing the
    // entries with the data words given (none: the first country and the
    // second state).
    void FillRegions(uint32_t country, uint32_t state) {
        if (const FrameId list = Child(STORE_REG_CHILD_COUNTRY)) {
            // The list is filled anew on each language change; without the clearing, every entry
            // would appear again.
            CtlDropListClear(list);
            CtlDropListAddItem(list, TextEncodeId(79), STORE_REG_COUNTRY_NONE);
            for (uint32_t i = 0; i < CONST_COUNTRIES; ++i)
                CtlDropListAddItem(list, ConstCountryGetNameTextId(i), i);
            CtlDropListSetSort(list, RegCountryAfter);
            // Follows the sort, since the fallback is a position in the list as shown: 0 here and
            // 1 for the states.
            RegChoose(list, country, 0);
        }
        if (const FrameId list = Child(STORE_REG_CHILD_STATE)) {
            CtlDropListClear(list);
            for (uint32_t i = 0; i < CONST_STATES; ++i)
                CtlDropListAddItem(list, ConstStateGetNameTextId(i), i);
            CtlDropListSetSort(list, RegStateAfter);
            RegChoose(list, state, 1);
        }
    }

    // The codes of the choices, and what they show: the state list with its
    // label for the United States, the province edit for its state "Ot".
    void UpdateShown() {
        const uint32_t country = RegChoice(Child(STORE_REG_CHILD_COUNTRY));
        const char* countryCode =
            country == CTL_DROPLIST_INDEX_NULL ? nullptr : RegCountryCode(country);
        // A std::string must not be built from a null pointer, so a missing choice or an entry
        // without a code becomes an empty text.
        m_country = countryCode ? countryCode : "";
        const uint32_t state = RegChoice(Child(STORE_REG_CHILD_STATE));
        const char* stateCode = state == CTL_DROPLIST_INDEX_NULL ? nullptr : RegStateCode(state);
        m_region = stateCode ? stateCode : "";
        // The visibility rules work on the codes just stored, so both members have to be set
        // first; the province edit depends on the two together.
        const bool stateShown = StoreStateListShown(m_country);
        const bool provinceShown = StoreProvinceShown(m_country, m_region);
        bool changed = false;
        auto show = [&](uint32_t code, bool shown) {
            const FrameId child = Child(code);
            // Only a real change of visibility counts, so the layout is not redone for a choice
            // that shows the same fields.
            if (child && FrameIsShown(child) != shown) {
                FrameShow(child, shown);
                changed = true;
            }
        };
        show(STORE_REG_CHILD_STATE, stateShown);
        show(STORE_REG_CHILD_STATE_LABEL, stateShown);
        show(STORE_REG_CHILD_PROVINCE, provinceShown);
        if (changed)
            FrameInvalidateLayout(m_frameId);
    }

    // Takes every character out of the phone number that has no place in
    // one; the edit shows what is left.
    void FilterPhone() {
        const FrameId labelled = Child(STORE_REG_CHILD_PHONE);
        const FrameId edit = labelled ? FrameGetChild(labelled, UI_LABEL_EDIT_CHILD_EDIT) : 0;
        if (!edit)
            return;
        // Row 7 of kRegEdits is the phone, with its limit of 18 characters.
        const std::u16string typed = EditText(m_frameId, STORE_REG_CHILD_PHONE, kRegEdits[7].chars);
        const std::u16string kept = StoreFilterPhone(typed);
        // The edit is written only when something was taken out, so ordinary typing leaves its
        // content untouched.
        if (kept != typed)
            CtlEditSetText(edit, kept.c_str());
    }

    StoreRegistrationFields Read() const {
        StoreRegistrationFields fields;
        // These pointers stand in the order of kRegEdits, row for row.
        std::u16string* const texts[] = {&fields.firstName, &fields.lastName, &fields.address1,
                                         &fields.address2,  &fields.city,     &fields.postalCode,
                                         &fields.province,  &fields.phone,    &fields.email};
        static_assert(std::size(texts) == std::size(kRegEdits), "one text per edit");
        for (uint32_t i = 0; i < std::size(kRegEdits); ++i)
            *texts[i] = EditText(m_frameId, kRegEdits[i].code, kRegEdits[i].chars);
        // Country and state are the codes cached by UpdateShown, not a fresh look at the lists.
        fields.country = m_country;
        fields.state = m_region;
        auto date = [this](uint32_t code) {
            const uint32_t data = RegChoice(Child(code));
            // A list without a choice gives 0 for its part of the date.
            return data == CTL_DROPLIST_INDEX_NULL ? 0u : data;
        };
        fields.birth = {date(STORE_REG_CHILD_YEAR), date(STORE_REG_CHILD_MONTH),
                        date(STORE_REG_CHILD_DAY)};
        if (const FrameId box = Child(STORE_REG_CHILD_CHECK_BOX))
            fields.checkBox = CtlBtnGetChecked(box);
        return fields;
    }

    // Bit n belongs to kRegErrors[n]. A mask of binary 11011 has only bit 2 clear, so the panel
    // made with 41046 appears and the other four are hidden. The current day is fetched each time,
    // so the age is measured against today.
    void Check() {
        m_checks = StoreRegistrationChecks(Read(), StoreToday());
        for (uint32_t bit = 0; bit < std::size(kRegErrors); ++bit) {
            const bool failed = !(m_checks & (1u << bit));
            if (const FrameId panel = Child(STORE_REG_CHILD_FIRST_ERROR + bit)) {
                FrameSendMsg(panel, STORE_ERROR_MSG_SET_ICON, failed, 0);
                FrameShow(panel, failed);
            }
        }
        // Error panels take room only while shown, so the rows must be placed again after the loop
        // above.
        FrameInvalidateLayout(m_frameId);
        FrameNotifyParent(m_frameId, STORE_NOTIFY_CLICK, m_checks == STORE_REGISTRATION_CHECKS_ALL,
                          0);
    }

    // The counterpart of the login form's Collect: here the login fields are null. No password is
    // among these fields, so nothing is wiped.
    void Collect(uint8_t* record) const {
        const StoreRegistrationFields fields = Read();
        StoreFillRegistrationRecord(&fields, nullptr, record);
    }

    // Places the shown rows top down (frame y grows upward) when `apply`,
    // and answers the height they take.
    float Place(float width, float height, bool apply) const {
        const float h = FrameGetDefaultFontHeight() / 2;
        const float row = 3 * h;
        const float inner = std::max(width - 2 * h, 1.0f);
        const float labelWidth = inner * kRegLabelColumn;
        float top = h;
        for (const RegRow& r : kRegRows) {
            const FrameId first = Child(r.fields[0]);
            // The first field decides for the whole row, its label included; a skipped row's
            // children keep their old rectangles.
            if (!first || !FrameIsShown(first))
                continue;
            if (apply) {
                float x = h;
                float fieldsWidth = inner;
                if (r.label != kRegNone) {
                    PlaceChild(Child(r.label), x, top, labelWidth, row, height);
                    x += labelWidth;
                    fieldsWidth -= labelWidth;
                }
                for (uint32_t i = 0; i < std::size(r.fields) && r.fields[i] != kRegNone; ++i) {
                    const float w = fieldsWidth * r.fractions[i];
                    PlaceChild(Child(r.fields[i]), x, top, w, row, height);
                    x += w;
                }
            }
            // Each shown row adds its height and a gap, 32 in the example above, so the gap after
            // the last one serves as the bottom margin of the returned height.
            top += row + h;
        }
        return top;
    }

    static void PlaceChild(FrameId child, float x, float top, float width, float tall,
                           float height) {
        if (!child)
            return;
        // Turns a distance from the top into a lower edge: in a frame 500 high, a row 24 tall at
        // top 8 gets y 468.
        const float offset[2] = {x, height - top - tall};
        const float size[2] = {std::max(width, 1.0f), std::max(tall, 1.0f)};
        FrameSetRect(child, offset, size);
    }

    // Both codes are written only by UpdateShown and are empty until it first runs.
    std::string m_country;
    std::string m_region;
    uint32_t m_checks = 0;
};

}  // namespace IUi::Store

uint32_t StoreRegistrationFormProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<IUi::Store::CRegisterForm>(hdr, p1, p2);
}
