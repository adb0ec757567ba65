// The name creator control (see UiNameCreator.h).
#include "Vh/Ui/UiNameCreator.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/NameRules.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

// Marks a mode that has no hint. UpdateHint compares against this id and hides the hint, so it
// never sends this text to the control.
constexpr uint32_t NAME_TEXT_NONE = 1;
constexpr uint32_t NAME_TEXT_LABEL = 1165;
constexpr uint32_t NAME_TEXT_MODES[NAME_MODES] = {1166, 1167, 1168, 1169, 1170};
// Indexed by name mode, like NAME_TEXT_MODES. The first mode has no hint.
constexpr uint32_t NAME_TEXT_HINTS[NAME_MODES] = {NAME_TEXT_NONE, 1175, 1176, 1177, 1178};
constexpr uint32_t NAME_TEXT_FREE = 1171;  // tag 1 the units still free
constexpr uint32_t NAME_TEXT_VALID = 1172;
constexpr uint32_t NAME_TEXT_TOO_LONG = 1173;
// Fallback text of a rule line: used for a mode at or past NAME_MODES, for an unknown check and
// for a table pair without text.
constexpr uint32_t NAME_TEXT_NO_MODE = 3;
constexpr uint32_t NAME_TAG_RULES = 115;
constexpr uint32_t NAME_STYLE_PLAIN = 0x300;
constexpr uint32_t NAME_STYLE_EDIT = 0x92e300;
constexpr uint32_t NAME_STYLE_EDIT_TAG = 0x922300;
constexpr uint32_t NAME_STYLE_RULE_TEXT = 0x20300;
constexpr uint32_t NAME_CHECK_ART = 157942;
constexpr float NAME_EDIT_MAX_WIDTH = 250;
constexpr uint32_t NAME_CHAR_CLASS_REFUSED = 1;

// The rule checks by the rule flags that select them, searched in order.
struct RuleCheckRow {
    // One common bit is enough to select the row, but the whole set is then consumed.
    uint32_t flags;
    // Also the offset of the rule line's child code from UI_NAME_CREATOR_CHILD_RULES_FIRST, so
    // renumbering a check moves its line.
    uint32_t check;
};
// The last row joins two flags under check 2. A mode that sets both still gets one line, because
// the first match consumes both bits. Each rule flag a mode can carry needs a row here, or
// UpdateRules asserts on it.
constexpr RuleCheckRow s_ruleChecks[] = {
    {NAME_RULE_FLAG_MAXIMUM_CHARS, 0},
    {NAME_RULE_FLAG_MINIMUM_CHARS, 1},
    {NAME_RULE_FLAG_NATIVE_REQUIRED, 3},
    {NAME_RULE_FLAG_TWO_WORDS, 4},
    {NAME_RULE_FLAG_NO_SPACES, 5},
    {NAME_RULE_FLAG_NO_FOREIGN_CHARS | NAME_RULE_FLAG_NO_NUMBERS, 2},
};

// Rule line texts {failed, met}.
struct RuleTextPair {
    // Zero here means that the pair has no text; UiNameCreatorRuleText tests this field only.
    uint32_t failed;
    uint32_t met;
};
constexpr RuleTextPair NAME_TEXT_CHARSET[NAME_MODES] = {
    {1193, 1194}, {1195, 1196}, {1197, 1198}, {1199, 1200}, {1201, 1202}};
constexpr RuleTextPair NAME_TEXT_CHARSET_TAG = {1203, 1204};
// The {0, 0} pair is a mode without a text for check 3. If that combination is asked for,
// UiNameCreatorRuleText logs it and falls back.
constexpr RuleTextPair NAME_TEXT_NATIVE[NAME_MODES] = {
    {18430, 18431}, {1185, 1186}, {0, 0}, {1187, 1188}, {1189, 1190}};
constexpr RuleTextPair NAME_TEXT_MAX = {1179, 1180};
constexpr RuleTextPair NAME_TEXT_MIN = {1181, 1182};
constexpr RuleTextPair NAME_TEXT_TWO_WORDS = {1191, 1192};
constexpr RuleTextPair NAME_TEXT_NO_SPACES = {1205, 1206};

// One image list shared by all rule lines. NameRuleLineProc creates it on the procedure's
// initialize message and closes it on shutdown; outside that span it is null.
HFrameImageList s_nameCheckImages = nullptr;

// A child that is being destroyed counts as absent, so callers need only test for 0 before they
// send to it.
FrameId NameChild(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// Selects the validator by creator type; a type other than tag or guild is checked as a character
// name. The validator fills dst with the checked copy, failed with the flags of broken rules and
// vacant with the units still free. UiNameCreatorGetLimits splits the types the same way and must
// stay in step.
void NameCreatorValidate(uint32_t creatorType, char16_t* dst, const char16_t* src,
                         unsigned dstChars, unsigned mode, uint32_t* failed, unsigned* vacant) {
    if (creatorType == UI_NAME_CREATOR_TAG)
        ValidateTag(dst, src, dstChars, mode, failed, vacant);
    else if (creatorType == UI_NAME_CREATOR_GUILD)
        ValidateLongName(dst, src, dstChars, mode, failed, vacant);
    else
        ValidateName(dst, src, dstChars, mode, failed, vacant);
}

// A rule line: a check mark and the rule's text.
class CNameRuleLine : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
        layout->AddChild(UI_NAME_RULE_CHILD_IMAGE, L::PLACE_START, L::PLACE_CENTER, true);
        layout->AddSpace(FrameGetDefaultFontHeight() / 4, L::PLACE_START, L::PLACE_START);
        layout->AddChild(UI_NAME_RULE_CHILD_TEXT, L::PLACE_FILL, L::PLACE_CENTER, true);
        layout->End();
    }
    // Both messages compare with the stored state first, so the repeated sends from Validate on
    // each edit change do not rebuild an unchanged line.
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        if (hdr->msgId == UI_NAME_RULE_MSG_SET_MODE) {
            // NAME_MODES itself is allowed and means no mode, hence <= and not <.
            ASSERT_TEXT(p1 <= NAME_MODES, "nameMode <= NAME_MODES");
            if (m_mode != p1) {
                m_mode = unsigned(p1);
                SetText();
            }
        } else if (hdr->msgId == UI_NAME_RULE_MSG_SET_SATISFIED) {
            if (m_satisfied != (p1 != 0)) {
                m_satisfied = p1 != 0;
                // The satisfied flag selects both the image and one text of the pair, so both are
                // refreshed.
                SetImage();
                SetText();
            }
        } else {
            return false;
        }
        *result = 0;
        return true;
    }
    // Makes the two children before filling them, since SetImage and SetText look them up by code.
    // The mode is still NAME_MODES here, so the line shows the no-mode text until UpdateRules
    // sends the mode.
    void Create(uint32_t check, uint32_t creatorType) {
        ASSERT_TEXT(creatorType < NAME_CREATOR_TYPES, "m_creatorType < NAME_CREATOR_TYPES");
        ASSERT_TEXT(check < RULE_CHECKS, "m_rulesCheck < RULE_CHECKS");
        m_check = check;
        m_creatorType = creatorType;
        FrameCreate(m_frameId, NAME_STYLE_PLAIN, UI_NAME_RULE_CHILD_IMAGE, CtlImageListProc, 0,
                    nullptr);
        FrameCreate(m_frameId, NAME_STYLE_RULE_TEXT, UI_NAME_RULE_CHILD_TEXT, CtlTextProc, 0,
                    nullptr);
        SetImage();
        SetText();
    }

private:
    void SetImage() {
        if (const FrameId image = NameChild(m_frameId, UI_NAME_RULE_CHILD_IMAGE))
            if (s_nameCheckImages)
                CtlImageListSetImage(
                    image, s_nameCheckImages,
                    m_satisfied ? UI_NAME_RULE_IMAGE_MET : UI_NAME_RULE_IMAGE_UNMET);
    }
    void SetText() {
        const FrameId text = NameChild(m_frameId, UI_NAME_RULE_CHILD_TEXT);
        if (!text)
            return;
        const uint32_t id = UiNameCreatorRuleText(m_creatorType, m_check, m_mode, m_satisfied);
        TextBuffer coded;
        unsigned cchMin = 0;
        unsigned cchMax = 0;
        // Limits are asked for only with a real mode; NAME_MODES is no mode the rules know.
        if (m_mode < NAME_MODES)
            UiNameCreatorGetLimits(m_creatorType, m_mode, &cchMin, &cchMax);
        // Checks 0 and 1 are the length rules, whose texts take a number: the maximum for check 0,
        // the minimum for check 1. The other texts are encoded without a parameter.
        if (m_mode < NAME_MODES && m_check <= 1)
            CtlTextSetText(
                text, TextEncodeFormatBuf(
                          &coded, id, {TextNum(TEXT_PARAM_NUM1, m_check == 0 ? cchMax : cchMin)}));
        else
            CtlTextSetText(text, TextEncodeIdBuf(&coded, id));
    }

    uint32_t m_check = 0;
    uint32_t m_creatorType = 0;
    bool m_satisfied = false;
    // Starts as no mode, so the first real mode sent always differs and sets the text.
    unsigned m_mode = NAME_MODES;
};

// Handles the life of the shared image list itself and passes other messages to the instance
// procedure.
uint32_t NameRuleLineProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_nameCheckImages, "!sm_imageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(NAME_CHECK_ART, path);
            s_nameCheckImages =
                FrameImageListCreateFromArt(0, 7, 26, Coord2u{32, 32}, Coord2u{64, 64}, path, 4);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            ASSERT_TEXT(s_nameCheckImages, "sm_imageList");
            HandleClose(HandleFrom(s_nameCheckImages));
            // Cleared so that a later initialize passes its assertion and SetImage does not use
            // the closed list.
            s_nameCheckImages = nullptr;
            return 0;
        default:
            break;
    }
    // Runs before the create step below, because that step needs the instance to be attached to
    // the frame.
    const uint32_t result = CtlInstanceProc<CNameRuleLine>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId) && p1) {
        // On create, p1 points to the create parameter, which in turn is the address of two
        // values: the check, then the creator type. They are copied into the line here, so the
        // sender's array need not outlive the creation.
        const auto* param =
            reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1));
        CtlInstance::Ptr<CNameRuleLine>(*hdr)->Create(param ? param[0] : 0, param ? param[1] : 0);
    }
    return result;
}

// Create builds the children, then UpdateRules, UpdateHint and Validate bring them in line with
// the selected mode. Later edits rerun only Validate, while a mode change reruns all three. The
// name itself lives in the edit child; the class keeps just the creator type and the last verdict.
class CNameCreator : public CCtlInstance {
public:
    // Describes one column from the children that are shown at this moment. It does not follow
    // later changes by itself: code that shows or hides a child here must call Relayout.
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const float font = FrameGetDefaultFontHeight();
        const float maxEdit[2] = {NAME_EDIT_MAX_WIDTH, 0};
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_START, true);
        // Create hides label and drop list together, so the label's state stands for both.
        if (Shown(UI_NAME_CREATOR_CHILD_LABEL)) {
            layout->AddChild(UI_NAME_CREATOR_CHILD_LABEL, L::PLACE_START, L::PLACE_START, true);
            layout->AddChild(UI_NAME_CREATOR_CHILD_MODES, L::PLACE_START, L::PLACE_START, true);
            layout->AddSpace(font / 4, L::PLACE_START, L::PLACE_START);
        }
        layout->AddChild(UI_NAME_CREATOR_CHILD_EDIT, L::PLACE_FILL, L::PLACE_START, true)
            ->SetDims(maxEdit, L::DIMS_MAX);
        layout->AddSpace(font / 2, L::PLACE_START, L::PLACE_START);
        layout->AddChild(UI_NAME_CREATOR_CHILD_RESULT, L::PLACE_FILL, L::PLACE_START, true);
        if (Shown(UI_NAME_CREATOR_CHILD_HINT)) {
            layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
            layout->AddChild(UI_NAME_CREATOR_CHILD_HINT, L::PLACE_FILL, L::PLACE_START, true);
        }
        // Lines appear in order of check number, not in table order: check 2 stands above check 3
        // although its row is searched last.
        for (uint32_t code = UI_NAME_CREATOR_CHILD_RULES_FIRST; code < CHILD_RULES_CHECK_TERM;
             ++code)
            if (Shown(code)) {
                layout->AddSpace(font / 4, L::PLACE_START, L::PLACE_START);
                layout->AddChild(code, L::PLACE_FILL, L::PLACE_START, true);
            }
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override {
        *result = 0;
        switch (hdr->msgId) {
            case FRAME_MSG_ENABLE:
                // Covers codes 0 to 10, hidden children included, so a line shown later has the
                // state already. Codes whose line was never made are skipped.
                for (uint32_t code = 0; code < CHILD_RULES_CHECK_TERM; ++code)
                    if (const FrameId child = NameChild(m_frameId, code))
                        FrameEnable(child, p1 != 0);
                // Reported as not handled, although the children have been updated.
                return false;
            case FRAME_MSG_KEY_FOCUS:
                // Only gaining the focus is passed on to the edit; losing it needs no action here.
                if (p1)
                    if (const FrameId edit = NameChild(m_frameId, UI_NAME_CREATOR_CHILD_EDIT))
                        FrameSetKeyFocus(edit);
                return false;
            case FRAME_MSG_NOTIFY:
                if (const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1))
                    OnNotify(notify);
                return true;
            case UI_NAME_CREATOR_MSG_GET_NAME: {
                auto* dest = reinterpret_cast<char16_t*>(p2);
                // Checked before the size, so a buffer is required even when p1 is 0.
                ASSERT_TEXT(dest, "dest");
                // With no room at all, not even a terminator may be written.
                if (!p1)
                    return true;
                // Terminated first, so the caller gets an empty name when the edit is absent.
                dest[0] = 0;
                if (const FrameId edit = NameChild(m_frameId, UI_NAME_CREATOR_CHILD_EDIT))
                    CtlEditGetText(edit, dest, uint32_t(p1));
                return true;
            }
            case UI_NAME_CREATOR_MSG_GET_LENGTH: {
                auto* length = reinterpret_cast<uint32_t*>(p2);
                ASSERT_TEXT(length, "textLen");
                const FrameId edit = NameChild(m_frameId, UI_NAME_CREATOR_CHILD_EDIT);
                *length = edit ? CtlEditGetTextLength(edit) : 0;
                return true;
            }
            case UI_NAME_CREATOR_MSG_IS_VALID: {
                auto* valid = reinterpret_cast<uint32_t*>(p2);
                // The answer is the verdict stored by the last Validate; nothing is checked again
                // here.
                ASSERT_TEXT(valid, "nameIsValid");
                *valid = m_valid ? 1 : 0;
                return true;
            }
            case UI_NAME_CREATOR_MSG_DROP_FOCUS:
                // The focus is cleared only if the edit holds it, so another control's focus is
                // left alone.
                if (const FrameId edit = NameChild(m_frameId, UI_NAME_CREATOR_CHILD_EDIT))
                    if (FrameGetKeyFocus() == edit)
                        FrameSetKeyFocus(0);
                return true;
            default:
                return false;
        }
    }

    // Runs once, right after the frame's create message. Children come first, then the mode list,
    // and last the three updates, which read the selected mode and the edit.
    void Create(uint32_t creatorType) {
        // An unknown type is replaced before it is stored, because the rule lines assert on the
        // type they are given.
        if (creatorType >= NAME_CREATOR_TYPES) {
            LogMsg(LOG_ERROR, "Name creator: creator type %u is unknown; character names used",
                   creatorType);
            creatorType = UI_NAME_CREATOR_CHARACTER;
        }
        m_creatorType = creatorType;
        TextBuffer coded;
        const FrameId modes = FrameCreate(m_frameId, NAME_STYLE_PLAIN, UI_NAME_CREATOR_CHILD_MODES,
                                          UiCtlDropListProc, 0, nullptr);
        const FrameId edit = FrameCreate(
            m_frameId, creatorType == UI_NAME_CREATOR_TAG ? NAME_STYLE_EDIT_TAG : NAME_STYLE_EDIT,
            UI_NAME_CREATOR_CHILD_EDIT, UiCtlEditProc, 0, nullptr);
        // The value sent is 32 + 1 = 33, the same size as the text buffers in Validate.
        if (edit)
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, UI_NAME_CREATOR_TEXT_CHARS + 1, 0);
        FrameCreate(m_frameId, NAME_STYLE_PLAIN, UI_NAME_CREATOR_CHILD_HINT, CtlTextProc, 0,
                    nullptr);
        const FrameId label = FrameCreate(
            m_frameId, NAME_STYLE_PLAIN, UI_NAME_CREATOR_CHILD_LABEL, CtlTextProc,
            reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, NAME_TEXT_LABEL)), nullptr);
        FrameCreate(m_frameId, NAME_STYLE_PLAIN, UI_NAME_CREATOR_CHILD_RESULT, CtlTextMlProc, 0,
                    nullptr);
        // UiNameCreatorGetModes writes up to NAME_MODES entries without being told the size, so
        // the array must hold that many.
        unsigned list[NAME_MODES] = {};
        const uint32_t count = UiNameCreatorGetModes(creatorType, GcApiGetAccountTerritory(), list);
        if (modes) {
            // The mode is kept as item data because a list position is not a mode: with the list
            // {2, 0}, position 0 means mode 2.
            for (uint32_t i = 0; i < count; ++i)
                CtlDropListAddItem(modes, TextEncodeIdBuf(&coded, NAME_TEXT_MODES[list[i]]),
                                   list[i]);
            // Done before the updates below, since Mode() reads the selection. The mode count is
            // at least 1, so item 0 was offered.
            CtlDropListSelect(modes, 0);
        }
        if (count <= 1) {
            FrameShow(modes, false);
            FrameShow(label, false);
        }
        // The rule lines must exist before Validate, which sends them their check marks.
        UpdateRules();
        UpdateHint();
        Validate();
    }

private:
    bool Shown(uint32_t code) const {
        const FrameId child = NameChild(m_frameId, code);
        return child && FrameIsShown(child);
    }
    // Without a drop list, without a selection or with item data out of range, this gives the
    // English mode, so the result can index the per-mode tables.
    unsigned Mode() const {
        const FrameId modes = NameChild(m_frameId, UI_NAME_CREATOR_CHILD_MODES);
        const uint32_t index = modes ? CtlDropListGetSelection(modes) : CTL_DROPLIST_INDEX_NULL;
        if (index == CTL_DROPLIST_INDEX_NULL)
            return NAME_MODE_ENG;
        const uint32_t mode = CtlDropListGetItemData(modes, index);
        return mode < NAME_MODES ? mode : NAME_MODE_ENG;
    }
    // The layout is cleared first because OnLayout only adds to it; old rows would otherwise stay.
    void Relayout() {
        m_layout.Clear();
        OnLayout(&m_layout);
        FrameRequestLayout(m_frameId);
    }

    // Hides all lines, then shows the ones the mode uses, creating a line on its first use.
    // Existing lines are reused, so switching back to an earlier mode creates nothing.
    void UpdateRules() {
        for (uint32_t code = UI_NAME_CREATOR_CHILD_RULES_FIRST; code < CHILD_RULES_CHECK_TERM;
             ++code)
            if (const FrameId line = NameChild(m_frameId, code))
                FrameShow(line, false);
        const unsigned mode = Mode();
        uint32_t flags = UiNameCreatorGetRules(m_creatorType, mode);
        // Each pass takes one table row off the flags. For example, maximum, minimum and
        // no-numbers give checks 0, 1 and 2 in three passes.
        while (flags) {
            uint32_t consumed = 0;
            const uint32_t check = UiNameCreatorRuleCheck(flags, &consumed);
            // A pass that consumed nothing would leave flags unchanged and the loop would not end.
            ASSERT_TEXT(check < RULE_CHECKS && consumed, "consumedNameRuleFlags");
            // Check 3, for example, becomes child code 5 + 3 = 8.
            const uint32_t code = UI_NAME_CREATOR_CHILD_RULES_FIRST + check;
            FrameId line = NameChild(m_frameId, code);
            if (!line) {
                const uint32_t param[2] = {check, m_creatorType};
                line = FrameCreate(m_frameId, NAME_STYLE_PLAIN, code, NameRuleLineProc,
                                   reinterpret_cast<uintptr_t>(param), nullptr);
            }
            if (line) {
                FrameShow(line, true);
                // Sent to reused lines too, since limits and texts differ by mode.
                FrameSendMsg(line, UI_NAME_RULE_MSG_SET_MODE, mode, 0);
            }
            flags &= ~consumed;
        }
        Relayout();
    }

    // Relies on Mode(), so the drop list must already have its new selection.
    void UpdateHint() {
        const FrameId hint = NameChild(m_frameId, UI_NAME_CREATOR_CHILD_HINT);
        if (!hint)
            return;
        // Tags have no hint in any mode.
        const uint32_t id =
            m_creatorType == UI_NAME_CREATOR_TAG ? NAME_TEXT_NONE : NAME_TEXT_HINTS[Mode()];
        const bool show = id != NAME_TEXT_NONE;
        if (show) {
            TextBuffer coded;
            CtlTextSetText(hint, TextEncodeIdBuf(&coded, id));
        }
        // The column is rebuilt only when the hint appears or disappears, as OnLayout leaves out a
        // hidden hint.
        if (FrameIsShown(hint) != show) {
            FrameShow(hint, show);
            Relayout();
        }
    }

    // Reads the edit, runs the validator for the current mode and spreads the outcome: character
    // marks to the edit, a message to the result line, a state to each rule line, and the verdict
    // to m_valid. It neither creates nor shows lines.
    void Validate() {
        // Zeroed, so a missing edit is validated as an empty name.
        char16_t text[UI_NAME_CREATOR_TEXT_CHARS + 1] = {};
        const FrameId edit = NameChild(m_frameId, UI_NAME_CREATOR_CHILD_EDIT);
        if (edit)
            CtlEditGetText(edit, text, UI_NAME_CREATOR_TEXT_CHARS + 1);
        const unsigned mode = Mode();
        char16_t checked[UI_NAME_CREATOR_TEXT_CHARS + 1] = {};
        uint32_t failed = 0;
        unsigned vacant = 0;
        NameCreatorValidate(m_creatorType, checked, text, UI_NAME_CREATOR_TEXT_CHARS + 1, mode,
                            &failed, &vacant);
        // One class per character: refused where the checked copy has '#'
        // and past its end.
        uint32_t classes[UI_NAME_CREATOR_TEXT_CHARS] = {};
        const uint32_t length = StrLen(text);
        const uint32_t checkedLength = StrLen(checked);
        // If the text is "ab1c" and the checked copy is "ab#", the classes are 0, 0, 1, 1: the
        // third is marked by '#', the fourth lies past the copy's end.
        for (uint32_t i = 0; i < length; ++i)
            classes[i] = (i >= checkedLength || checked[i] == u'#') ? NAME_CHAR_CLASS_REFUSED : 0;
        if (edit) {
            // Points into this function's stack, so the marks hold only while the message is being
            // sent.
            const CtlEditCharClasses marks = {length, classes};
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_CHAR_CLASSES, reinterpret_cast<uintptr_t>(&marks),
                         0);
        }
        // The too-long message takes precedence over the count of free units, whatever the
        // validator put in vacant.
        if (const FrameId result = NameChild(m_frameId, UI_NAME_CREATOR_CHILD_RESULT)) {
            TextBuffer coded;
            if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS)
                CtlTextMlSetText(result, TextEncodeIdBuf(&coded, NAME_TEXT_TOO_LONG));
            else if (vacant)
                CtlTextMlSetText(result, TextEncodeFormatBuf(&coded, NAME_TEXT_FREE,
                                                             {TextNum(TEXT_PARAM_NUM1, vacant)}));
            else
                CtlTextMlSetText(result, TextEncodeIdBuf(&coded, NAME_TEXT_VALID));
        }
        // Walks the flags as UpdateRules does for the same mode, so each check found here has the
        // line made there.
        uint32_t flags = UiNameCreatorGetRules(m_creatorType, mode);
        while (flags) {
            uint32_t consumed = 0;
            const uint32_t check = UiNameCreatorRuleCheck(flags, &consumed);
            // Nothing was consumed in this case, so going on would repeat the same pass forever.
            if (check >= RULE_CHECKS)
                break;
            // A line counts as met only if none of its row's flags failed. For check 2, a failed
            // no-numbers flag alone is enough to clear the mark.
            if (const FrameId line =
                    NameChild(m_frameId, UI_NAME_CREATOR_CHILD_RULES_FIRST + check))
                FrameSendMsg(line, UI_NAME_RULE_MSG_SET_SATISFIED, (failed & consumed) == 0, 0);
            flags &= ~consumed;
        }
        // Any failed flag makes the name invalid, including one that has no rule line.
        m_valid = failed == 0;
    }

    void OnNotify(const FrameMsgNotify* notify) {
        const FrameId frame = m_frameId;
        if (notify->childCode == UI_NAME_CREATOR_CHILD_EDIT &&
            notify->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            // Validation comes before the notification, so an owner that asks for validity in
            // response gets the new verdict.
            Validate();
            FrameNotifyParent(frame, UI_NAME_CREATOR_NOTIFY_CHANGED, 0, 0);
        } else if (notify->childCode == UI_NAME_CREATOR_CHILD_MODES &&
                   notify->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
            // The text is unchanged, but the new mode has its own rules, so lines and hint are
            // switched first and the name is then checked again.
            UpdateRules();
            UpdateHint();
            Validate();
            FrameNotifyParent(frame, UI_NAME_CREATOR_NOTIFY_CHANGED, 0, 0);
        }
    }

    uint32_t m_creatorType = UI_NAME_CREATOR_CHARACTER;
    bool m_valid = false;
};

}  // namespace

// As with the rule lines, the instance procedure runs first and Create follows on the same
// message. On create, p1 points to the parameter; without p1 the type is 0, a character name.
uint32_t UiNameCreatorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<CNameCreator>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CNameCreator>(*hdr)->Create(
            p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0);
    return result;
}

// Duplicates in the territory's list are kept. With {0, NAME_MODES, 2} the result is {0, 2} and a
// count of 2.
uint32_t UiNameCreatorGetModes(uint32_t creatorType, uint32_t territory, unsigned* modes) {
    unsigned count = 0;
    const unsigned* list = creatorType == UI_NAME_CREATOR_TAG ? NameGetTagModes(territory, &count)
                                                              : NameGetModes(territory, &count);
    uint32_t kept = 0;
    // A null list skips the loop and ends in the fallback below; the bound on kept protects the
    // caller's array.
    for (unsigned i = 0; list && i < count && kept < NAME_MODES; ++i) {
        if (list[i] >= NAME_MODES) {
            LogMsg(LOG_ERROR,
                   "Name creator: territory %u lists name mode %u, which is unknown; "
                   "left out",
                   territory, list[i]);
            continue;
        }
        modes[kept++] = list[i];
    }
    // Guarantees a count of at least 1, which Create relies on when it selects the first item.
    if (!kept)
        modes[kept++] = NAME_MODE_ENG;
    return kept;
}

void UiNameCreatorGetLimits(uint32_t creatorType, unsigned nameMode, unsigned* cchMin,
                            unsigned* cchMax) {
    if (creatorType == UI_NAME_CREATOR_TAG)
        NameGetTagLimits(nameMode, cchMin, cchMax);
    else if (creatorType == UI_NAME_CREATOR_GUILD)
        NameGetLongLimits(nameMode, cchMin, cchMax);
    else
        NameGetLimits(nameMode, cchMin, cchMax);
}

// Tags use one fixed rule set whatever the mode; the other types take the mode's own rules.
uint32_t UiNameCreatorGetRules(uint32_t creatorType, unsigned nameMode) {
    return creatorType == UI_NAME_CREATOR_TAG ? NAME_TAG_RULES : NameGetModeRules(nameMode);
}

// Returns the row's full flag set, even bits that are not in flags; callers clear them with a
// mask, where extra bits do no harm.
uint32_t UiNameCreatorRuleCheck(uint32_t flags, uint32_t* consumed) {
    for (const RuleCheckRow& row : s_ruleChecks)
        if (row.flags & flags) {
            *consumed = row.flags;
            return row.check;
        }
    *consumed = 0;
    return RULE_CHECKS;
}

uint32_t UiNameCreatorRuleText(uint32_t creatorType, uint32_t ruleCheck, unsigned nameMode,
                               bool satisfied) {
    // Must come before the switch, which uses the mode as an index into the text tables.
    if (nameMode >= NAME_MODES)
        return NAME_TEXT_NO_MODE;
    // An unknown check keeps this pair, so it gives the fallback text without a log line.
    RuleTextPair pair = {NAME_TEXT_NO_MODE, NAME_TEXT_NO_MODE};
    switch (ruleCheck) {
        case 0:
            pair = NAME_TEXT_MAX;
            break;
        case 1:
            pair = NAME_TEXT_MIN;
            break;
        case 2:
            pair = creatorType == UI_NAME_CREATOR_TAG ? NAME_TEXT_CHARSET_TAG
                                                      : NAME_TEXT_CHARSET[nameMode];
            break;
        case 3:
            pair = NAME_TEXT_NATIVE[nameMode];
            break;
        case 4:
            pair = NAME_TEXT_TWO_WORDS;
            break;
        case 5:
            pair = NAME_TEXT_NO_SPACES;
            break;
        default:
            break;
    }
    if (!pair.failed) {
        LogMsg(LOG_ERROR, "Name creator: rule check %u has no text in name mode %u", ruleCheck,
               nameMode);
        return NAME_TEXT_NO_MODE;
    }
    return satisfied ? pair.met : pair.failed;
}
