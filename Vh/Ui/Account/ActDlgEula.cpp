// The licence terms dialog (see ActDlgEula.h).
#include "Vh/Ui/Account/ActDlgEula.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstManifest.h"
#include "Vh/Ui/Account/ActDlg.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

// Shows the licence terms of a territory in the interface language and reports whether the player
// accepts them. ActDlgEulaProc passes the create parameter to CEula::Create, which makes the
// children and then calls LoadText; a language change calls LoadText again. LoadText reads the
// file, has ActDlgEulaDecode turn its bytes into text, and sets m_version, which stays 0 without a
// text and so keeps Accept from being answered. Either button ends in Answer, which notifies the
// parent at most once.
constexpr uint32_t EULA_TEXT_TITLE = 82;
constexpr uint32_t EULA_TEXT_ACCEPT = 83;
constexpr uint32_t EULA_TEXT_DECLINE = 84;
constexpr int32_t EULA_TITLE_TEXT_STYLE = 8;
constexpr uint32_t EULA_STYLE_ACCEPT = 0x44000;
constexpr uint32_t EULA_STYLE_DECLINE = 0x42000;
constexpr uint32_t EULA_STYLE_TEXT = CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_NO_PASTE;
constexpr float EULA_WIDTH = 560;
constexpr float EULA_HEIGHT = 420;
constexpr float EULA_BUTTON_MIN_WIDTH = 120;
constexpr float EULA_BUTTON_SPACING = 4;
constexpr char16_t EULA_BOM = 0xfeff;

// A child that is being destroyed counts as absent, since LoadText and Answer can run while the
// dialog is closing.
FrameId EulaChild(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

class CEula : public CCtlInstance {
public:
    ~CEula() override {
        m_text.Destroy();
    }

    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const float font = FrameGetDefaultFontHeight();
        const float minButton[2] = {EULA_BUTTON_MIN_WIDTH, 0};
        const float margin[4] = {font, font, font, font};
        // One font height of padding on all four sides. The terms take the height that the title,
        // the two gaps and the button row leave.
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true)->SetPadding(margin);
        layout->AddChild(ACT_DLG_EULA_CHILD_TITLE, L::PLACE_CENTER, L::PLACE_START, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->AddChild(ACT_DLG_EULA_CHILD_TEXT, L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        ActDlgAddButtonRow(layout, ACT_DLG_EULA_CHILD_DECLINE, ACT_DLG_EULA_CHILD_ACCEPT, minButton,
                           EULA_BUTTON_SPACING);
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override {
        switch (hdr->msgId) {
            case FRAME_MSG_LANGUAGE:
                // The new language can have another file, so text, version and the state of Accept
                // are all worked out again. Returning false lets the base class handle the message
                // as well.
                LoadText();
                FrameInvalidateLayout(m_frameId);
                return false;
            case FRAME_MSG_NOTIFY:
                if (p1)
                    OnNotify(reinterpret_cast<const FrameMsgNotify*>(p1));
                *result = 0;
                return true;
            default:
                (void)p2;
                return false;
        }
    }

    // The territory must be below CONST_EULA_TERRITORIES, because LoadText looks up its row and
    // uses it without a further check.
    void Create(uint32_t territory) {
        ASSERT_TEXT(territory < CONST_EULA_TERRITORIES, "m_territory < TERRITORIES");
        m_territory = territory;
        TextBuffer coded;
        if (const FrameId title = FrameCreate(
                m_frameId, 0, ACT_DLG_EULA_CHILD_TITLE, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, EULA_TEXT_TITLE)), u"TxtTitle"))
            FrameSetTextStyle(title, EULA_TITLE_TEXT_STYLE);
        if (const FrameId text = FrameCreate(m_frameId, EULA_STYLE_TEXT, ACT_DLG_EULA_CHILD_TEXT,
                                             UiCtlEditProc, 0, u"TxtEula"))
            FrameSendMsg(text, CTL_EDIT_MSG_SET_READ_ONLY, 1, 0);
        FrameCreate(m_frameId, EULA_STYLE_ACCEPT, ACT_DLG_EULA_CHILD_ACCEPT, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, EULA_TEXT_ACCEPT)),
                    u"BtnAccept");
        FrameCreate(m_frameId, EULA_STYLE_DECLINE, ACT_DLG_EULA_CHILD_DECLINE, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, EULA_TEXT_DECLINE)),
                    u"BtnDecline");
        FrameApplyForm(m_frameId, u"ActDlgEula");
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
        // Offsets of -280 to 280 and -210 to 210 around the centre give 560 by 420, the same size
        // ActDlgEulaProc passes as the minimum.
        const FramePosition centred = {0, -EULA_WIDTH / 2, -EULA_HEIGHT / 2, EULA_WIDTH / 2,
                                       EULA_HEIGHT / 2};
        FrameSetPosition(m_frameId, &centred);
        // Comes last because it fills the text child and enables or disables Accept, which must
        // both exist by then.
        LoadText();
    }

private:
    // Reads the terms of the interface language into the text; Accept
    // follows whether a text was had.
    void LoadText() {
        // Cleared first, so any failure below leaves no text and version 0, and terms of an
        // earlier language cannot be accepted by mistake.
        m_text.SetCount(0);
        m_version = 0;
        const ConstEula* row = ConstEulaGet(m_territory);
        const uint32_t language = ActLoginTextLanguage();
        // A language without a column of its own falls back to column 0.
        const ConstArchiveName& name = row->files[language < CONST_TEXT_COLUMNS ? language : 0];
        const uint32_t fileId = ConstArchiveNameFileId(name.chars);
        uint32_t error = 0;
        HFile file = FileOpen(name.chars, FILE_OPEN_READ, &error);
        if (!file) {
            LogMsg(LOG_ERROR, "Licence terms: file %#08x cannot be opened (error %u)", fileId,
                   error);
        } else {
            uint32_t bytes = 0;
            if (const uint8_t* data = FileLock(file, &bytes)) {
                // Longer files are cut and logged, not refused, so the player sees the beginning
                // of the terms and can still accept.
                if (bytes > ACT_DLG_EULA_MAX_BYTES) {
                    LogMsg(LOG_ERROR, "Licence terms: file %#08x of %u bytes cut to %u", fileId,
                           bytes, ACT_DLG_EULA_MAX_BYTES);
                    bytes = ACT_DLG_EULA_MAX_BYTES;
                }
                ActDlgEulaDecode(data, bytes, &m_text);
                // The lock is released before the handle is closed. The decoded text is a separate
                // copy, so it outlives both.
                FileUnlock(file, data);
            } else {
                LogMsg(LOG_ERROR, "Licence terms: file %#08x cannot be read", fileId);
            }
            HandleClose(HandleFrom(file));
        }
        // A decoded file holds at least the terminator, so a count of 1 is an empty text, and 0
        // means that nothing was decoded.
        const bool hasText = m_text.Count() > 1;
        if (hasText)
            m_version = row->version;
        else if (file)
            LogMsg(LOG_ERROR, "Licence terms: file %#08x holds no text", fileId);
        if (const FrameId text = EulaChild(m_frameId, ACT_DLG_EULA_CHILD_TEXT)) {
            // The limit is set before the text, so that one left from a shorter language does not
            // apply to the new terms. The count includes the terminator.
            FrameSendMsg(text, CTL_EDIT_MSG_SET_MAX_CHARS, hasText ? m_text.Count() : 1, 0);
            CtlEditSetText(text, hasText ? m_text.Ptr() : u"");
        }
        if (const FrameId accept = EulaChild(m_frameId, ACT_DLG_EULA_CHILD_ACCEPT))
            FrameEnable(accept, hasText && !m_answered);
    }

    // The flag is set before the parent is notified, so a second click during that call is
    // dropped. Accepting sends the version of the terms shown, declining sends 0.
    void Answer(uint32_t notify) {
        if (m_answered)
            return;
        m_answered = true;
        for (const uint32_t code : {ACT_DLG_EULA_CHILD_ACCEPT, ACT_DLG_EULA_CHILD_DECLINE})
            if (const FrameId button = EulaChild(m_frameId, code))
                FrameEnable(button, false);
        FrameNotifyParent(m_frameId, notify, notify == ACT_DLG_EULA_NOTIFY_ACCEPTED ? m_version : 0,
                          0);
    }

    void OnNotify(const FrameMsgNotify* n) {
        if (n->notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        // Version 0 means no terms are loaded, so such a click is ignored. Declining works without
        // a text.
        if (n->childCode == ACT_DLG_EULA_CHILD_ACCEPT && m_version)
            Answer(ACT_DLG_EULA_NOTIFY_ACCEPTED);
        else if (n->childCode == ACT_DLG_EULA_CHILD_DECLINE)
            Answer(ACT_DLG_EULA_NOTIFY_DECLINED);
    }

    uint32_t m_territory = 0;
    uint32_t m_version = 0;
    // Set once by Answer and not reset, even when the language changes.
    bool m_answered = false;
    TArray<char16_t> m_text;
};

}  // namespace

uint32_t ActDlgEulaProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const float minSize[2] = {EULA_WIDTH, EULA_HEIGHT};
    // The create parameter is the territory number itself, not a pointer to it.
    return ActDlgProc<CEula>(hdr, p1, p2, minSize,
                             [](CEula* dlg, uintptr_t param) { dlg->Create(uint32_t(param)); });
}

// Turns UTF-16 bytes of either byte order into a terminated text. Without the mark FE FF the bytes
// are taken as little endian. Empty input gives the terminator alone, which LoadText treats as no
// text.
void ActDlgEulaDecode(const uint8_t* data, uint32_t bytes, TArray<char16_t>* out) {
    out->SetCount(0);
    uint32_t at = 0;
    bool bigEndian = false;
    if (bytes >= 2 && data[0] == 0xfe && data[1] == 0xff) {
        bigEndian = true;
        at = 2;
    }
    // Takes whole pairs, so an odd last byte is dropped: of 5 bytes without a mark, the pairs at 0
    // and 2 are read and byte 4 is left.
    for (; at + 1 < bytes; at += 2) {
        const char16_t unit = bigEndian ? char16_t(data[at] << 8 | data[at + 1])
                                        : char16_t(data[at] | data[at + 1] << 8);
        // Zero units are left out because they would end the text early. A little-endian mark is
        // dropped here: FF FE 41 00 reads as 0xfeff, skipped while out is empty, then "A", for a
        // final count of 2.
        if (unit == 0 || (unit == EULA_BOM && out->Count() == 0))
            continue;
        if (unit == u'\r')
            continue;  // CR LF and a lone CR both end a line at the LF or not at all
        out->Add(unit);
    }
    out->Add(0);
}
