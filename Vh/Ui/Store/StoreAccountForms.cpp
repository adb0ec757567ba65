// The store's login form "CreateLogin" as controls (see StoreForms.h for
// its checks and record). Invariant: m_checks holds the checks of the
// fields as last changed; the store root heard every change of it.
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Controls/UiCtlLabelEdit.h"
#include "Vh/Ui/Store/Store.h"
#include "Vh/Ui/Store/StoreControls.h"
#include "Vh/Ui/Store/StoreError.h"
#include "Vh/Ui/Store/StoreForms.h"

#include <algorithm>
#include <iterator>

namespace {

struct LoginEdit {
    uint32_t label;
    uint32_t styles;
    uint32_t chars;
};
constexpr LoginEdit kLoginEdits[] = {
    {34877, 0x802000, 12}, {34878, 0x1400000, 13}, {36098, 0x1400000, 13},
    {34869, 0, 256},       {34870, 0, 32},
};
constexpr uint32_t kLoginLabels[] = {40396, 34873, 40395, 40394};
constexpr uint32_t kLoginErrors[] = {36300, 36301, 36302};
constexpr uint32_t kFirstEdit = 2, kFirstLabel = 7, kFirstError = 11;

std::u16string EditText(FrameId form, uint32_t code, uint32_t chars) {
    const FrameId labelled = FrameGetChild(form, code);
    const FrameId edit = labelled ? FrameGetChild(labelled, UI_LABEL_EDIT_CHILD_EDIT) : 0;
    if (!edit)
        return {};
    std::u16string text(chars + 1, u'\0');
    CtlEditGetText(edit, text.data(), chars + 1);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// Overwrites a text that held a secret before it is freed.
void Wipe(std::u16string& text) {
    volatile char16_t* chars = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        chars[i] = 0;
    text.clear();
}

}  // namespace

namespace IUi::Store {

class CLoginForm : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        *result = 0;
        if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
            return true;
        }
        if (hdr->msgId != STORE_FORM_MSG_COLLECT || !hdr->param || !*hdr->param)
            return false;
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
            const UiCtlLabelEditParam param{kLoginEdits[i].styles,
                                            TextEncodeIdBuf(&label, kLoginEdits[i].label)};
            const FrameId labelled =
                FrameCreate(m_frameId, 0x300, kFirstEdit + i, UiCtlLabelEditProc,
                            reinterpret_cast<uintptr_t>(&param), nullptr);
            if (const FrameId edit =
                    labelled ? FrameGetChild(labelled, UI_LABEL_EDIT_CHILD_EDIT) : 0) {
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
        Check();
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify && notify->notifyId == CTL_EDIT_NOTIFY_CHANGED &&
            notify->childCode >= kFirstEdit &&
            notify->childCode < kFirstEdit + std::size(kLoginEdits))
            Check();
    }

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
                if (FrameIsShown(child))
                    top += height + h;
            }
        };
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
        calc->outSize[1] = m_height;
    }

private:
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

    static void Forget(StoreLoginFields& fields) {
        Wipe(fields.password);
        Wipe(fields.passwordAgain);
    }

    void Check() {
        StoreLoginFields fields = Read();
        m_checks = StoreLoginChecks(fields);
        Forget(fields);
        for (uint32_t bit = 0; bit < std::size(kLoginErrors); ++bit) {
            const bool failed = !(m_checks & (1u << bit));
            if (const FrameId panel = FrameGetChild(m_frameId, kFirstError + bit)) {
                FrameSendMsg(panel, STORE_ERROR_MSG_SET_ICON, failed, 0);
                FrameShow(panel, failed);
            }
        }
        FrameNotifyParent(m_frameId, STORE_NOTIFY_CLICK, m_checks == STORE_LOGIN_CHECKS_ALL, 0);
    }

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
