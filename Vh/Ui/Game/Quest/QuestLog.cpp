// The quest log window and its abandon confirmation. See QuestLog.h.
#include "Vh/Ui/Game/Quest/QuestLog.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/Quest/QuestChoice.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <string>

namespace {

constexpr QuestTag QUEST_LOG_TAG_NONE{QUEST_TYPE_NONE, 0xffffffff};
constexpr QuestTag QUEST_LOG_TAG_MISSION{QUEST_TYPE_MISSION, 0xffffffff};
constexpr uint32_t QUEST_LOG_BUTTON_STYLES = 0x40100;
constexpr uint32_t QUEST_LOG_BUTTON_CLASS_FLAGS = 1;
constexpr uint32_t QUEST_LOG_CONFIRM_STYLES = 0x89000;
constexpr uint32_t QUEST_LOG_VIEW_STYLES = 0x20100;
constexpr uint32_t QUEST_LOG_CAPTION_STYLES = 0x90100;
constexpr uint32_t QUEST_LOG_CAPTION_STYLES_MOBILE = 0xC0100;
constexpr int32_t QUEST_LOG_CAPTION_TEXT_STYLE = 8;
constexpr uint32_t QUEST_LOG_CONFIRM_MSG_GET_TAG = FRAME_MSG_EX + 10;  // p2 QuestTag*
constexpr uint32_t QUEST_LOG_CONFIRM_MSG_SET_TAG = FRAME_MSG_EX + 11;  // p1 const QuestTag*

constexpr uint32_t LOG_MSG_ADDED = FRAME_MSG_GAME + CHAR_UI_QUEST_ADDED;
constexpr uint32_t LOG_MSG_REMOVED = FRAME_MSG_GAME + CHAR_UI_QUEST_REMOVED;
constexpr uint32_t LOG_MSG_ACTIVE_SET = FRAME_MSG_GAME + CHAR_UI_QUEST_ACTIVE;
constexpr uint32_t LOG_MSG_OBJECTIVE_ADDED = FRAME_MSG_GAME + CHAR_UI_TASK_ADDED;
constexpr uint32_t LOG_MSG_MAP = FRAME_MSG_GAME + MISSION_UI_MAP_LOAD;

bool QuestTagEqual(const QuestTag& a, const QuestTag& b) {
    return a.questType == b.questType && a.challengeCode == b.challengeCode;
}

// --- Confirmation ---------------------------------------------------------------

uint32_t QuestLogConfirmProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* tag = reinterpret_cast<QuestTag*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiDlgMsgProc;
            return 0;
        case FRAME_MSG_CREATE:
            *hdr->param = reinterpret_cast<uintptr_t>(new QuestTag(QUEST_LOG_TAG_NONE));
            break;
        case FRAME_MSG_DESTROY:
            delete tag;
            *hdr->param = 0;
            break;
        case QUEST_LOG_CONFIRM_MSG_GET_TAG:
            ASSERT_TEXT(p2, "param");
            if (p2 && tag)
                *reinterpret_cast<QuestTag*>(p2) = *tag;
            return 0;
        case QUEST_LOG_CONFIRM_MSG_SET_TAG:
            ASSERT_TEXT(p1, "data");
            if (p1 && tag)
                *tag = *reinterpret_cast<const QuestTag*>(p1);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Places a frame at the top of the margins and takes its height out of
// them; a control that measures below nothing (a text without its string)
// takes nothing.
void QuestLogPlaceTop(FrameId frame, uint32_t flags, float margins[4], FrameMarginsParams* params) {
    FrameMarginsParams placed = params ? *params : FrameMarginsParams{};
    FrameMarginsPlace(frame, flags, margins, &placed);
    FrameMarginsInset(std::max(0.0f, placed.outHeight), FRAME_MARGINS_TOP, margins);
}

// --- Window ---------------------------------------------------------------------

class CQuestLog : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDestroy() override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameRectChanged(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    FrameId List() const {
        return CtlViewGetPage(Child(QUEST_LOG_CHILD_LIST));
    }
    void SendList(uint32_t msg, const QuestTag& tag) const;
    QuestTag Selected() const;
    void ShowDetails(const QuestTag& tag, bool select) const;
    void UpdateAbandonButton() const;
    void AbandonPressed() const;
    void OnGameMessage(uint32_t msgId, uintptr_t p1) const;
};

void CQuestLog::SendList(uint32_t msg, const QuestTag& tag) const {
    if (const FrameId list = List())
        FrameSendMsg(list, msg, reinterpret_cast<uintptr_t>(&tag), 0);
}

QuestTag CQuestLog::Selected() const {
    QuestTag tag = QUEST_LOG_TAG_NONE;
    if (const FrameId list = List())
        FrameSendMsg(list, QUEST_LIST_MSG_GET_SELECTED, 0, reinterpret_cast<uintptr_t>(&tag));
    return tag;
}

void CQuestLog::OnFrameCreate(uintptr_t /*p1*/) {
    const FrameId log = m_frameId;
    const bool mobile = GmViewIsMobileLayout();
    if (const FrameId button = FrameCreate(log, QUEST_LOG_BUTTON_STYLES, QUEST_LOG_CHILD_ABANDON,
                                           UiCtlBtnProc, 0, u"BtnAbandon")) {
        FrameSetClassFlags(button, UiCtlBtnProc, QUEST_LOG_BUTTON_CLASS_FLAGS, 0);
        CtlBtnSetText(button, TextEncodeId(QUEST_LOG_TEXT_ABANDON));
    }
    if (!FrameIsValid(log))
        return;
    const CtlViewChild listPage{0, QuestListProc, 0};
    if (const FrameId view =
            FrameCreate(log, QUEST_LOG_VIEW_STYLES, QUEST_LOG_CHILD_LIST, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&listPage), u"QuestList"))
        FramePushClass(view, UiCtlBackgroundProc, 0);
    if (!FrameIsValid(log))
        return;
    const struct {
        uint32_t code;
        uint32_t text;
        uint32_t styles;
    } captions[] = {
        {QUEST_LOG_CHILD_LIST_CAPTION, QUEST_LOG_TEXT_LIST,
         mobile ? QUEST_LOG_CAPTION_STYLES_MOBILE : QUEST_LOG_CAPTION_STYLES},
        {QUEST_LOG_CHILD_DETAILS_CAPTION, QUEST_LOG_TEXT_DETAILS, QUEST_LOG_CAPTION_STYLES},
    };
    for (const auto& caption : captions) {
        const FrameId text =
            FrameCreate(log, caption.styles, caption.code, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(caption.text)), nullptr);
        if (!FrameIsValid(log))
            return;
        if (text) {
            FrameSetTextStyle(text, QUEST_LOG_CAPTION_TEXT_STYLE);
            CtlTextSetColor(text, QUEST_LOG_CAPTION_COLOR);
        }
    }
    if (const FrameId details = FrameCreate(log, QUEST_LOG_VIEW_STYLES, QUEST_LOG_CHILD_DETAILS,
                                            UiCtlViewProc, 0, u"QuestDetails");
        details && mobile)
        FramePushClass(details, UiCtlBackgroundProc, 0);
    if (!FrameIsValid(log))
        return;
    uint32_t index = 0;
    uint32_t quests = 0;
    for (uint32_t id = CharCliQuestEnum(&index); id != CHAR_QUEST_ENUM_END && FrameIsValid(log);
         id = CharCliQuestEnum(&index), ++quests)
        SendList(QUEST_LIST_MSG_ADD, QuestTag{QUEST_TYPE_CHALLENGE, id});
    LogMsg(LOG_DEBUG, "Quest log: shown with %u quests", quests);
    const bool missionEntry = QuestMissionHasObjectives();
    if (missionEntry && FrameIsValid(log))
        SendList(QUEST_LIST_MSG_ADD, QUEST_LOG_TAG_MISSION);
    const QuestTag first = QuestFirstSelection(missionEntry);
    if (first.questType != QUEST_TYPE_NONE && FrameIsValid(log))
        ShowDetails(first, true);
    if (!FrameIsValid(log))
        return;
    UpdateAbandonButton();
    for (uint32_t msg :
         {LOG_MSG_ADDED, LOG_MSG_REMOVED, LOG_MSG_ACTIVE_SET, LOG_MSG_OBJECTIVE_ADDED, LOG_MSG_MAP})
        FrameRegisterMsg(log, msg);
}

void CQuestLog::OnFrameDestroy() {
    LogMsg(LOG_DEBUG, "Quest log: closed");
}

void CQuestLog::ShowDetails(const QuestTag& tag, bool select) const {
    const FrameId log = m_frameId;
    if (select) {
        SendList(QUEST_LIST_MSG_SELECT, tag);
        if (!FrameIsValid(log))
            return;
    }
    const FrameId details = Child(QUEST_LOG_CHILD_DETAILS);
    if (!details)
        return;
    QuestTag shown = QUEST_LOG_TAG_NONE;
    if (const FrameId page = CtlViewGetPage(details))
        FrameSendMsg(page, QUEST_PAGE_MSG_GET_TAG, 0, reinterpret_cast<uintptr_t>(&shown));
    if (QuestTagEqual(shown, tag))
        return;
    FrameProcFn proc = nullptr;
    switch (tag.questType) {
        case QUEST_TYPE_CHALLENGE:
            proc = QuestChallengePageProc;
            break;
        case QUEST_TYPE_MISSION:
            proc = QuestMissionPageProc;
            break;
        case QUEST_TYPE_NONE:
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'questTag.questType'");
            return;
    }
    const CtlViewChild page{0, proc, reinterpret_cast<uintptr_t>(&tag)};
    CtlViewSetPage(details, page);
    if (FrameIsValid(log))
        UpdateAbandonButton();
}

void CQuestLog::UpdateAbandonButton() const {
    const FrameId button = Child(QUEST_LOG_CHILD_ABANDON);
    if (!button)
        return;
    const QuestAbandonState state = QuestAbandonStateOf(Selected());
    if (!FrameIsValid(button))
        return;
    FrameShow(button, state.shown);
    FrameEnable(button, state.enabled);
    if (!state.tip) {
        FrameClearTip(button);
        return;
    }
    const char16_t* tip = TextEncodeId(state.tip);
    FrameSetTip(button, 0, UiTipTextProc, tip,
                uint32_t((std::char_traits<char16_t>::length(tip) + 1) * sizeof(char16_t)));
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(button, 4, 2, offset);
}

void CQuestLog::AbandonPressed() const {
    uint32_t quest = 0;
    // The button follows the map, but a press may still race a change.
    if (!QuestAbandonPressed(Selected(), &quest))
        return;
    const FrameId log = m_frameId;
    if (const FrameId old = Child(QUEST_LOG_CHILD_CONFIRM))
        FrameDestroy(old);
    const FrameId confirm = FrameCreate(
        log, QUEST_LOG_CONFIRM_STYLES, QUEST_LOG_CHILD_CONFIRM, QuestLogConfirmProc,
        reinterpret_cast<uintptr_t>(TextEncodeId(QUEST_LOG_TEXT_CONFIRM)), u"AbandonConfirm");
    if (!confirm || !FrameIsValid(confirm))
        return;
    FramePushClass(confirm, UiCtlDlgProc, 0);
    FrameSendMsg(confirm, DLG_MSG_MSG_SET_BTN_5_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(QUEST_LOG_TEXT_YES)), 0);
    FrameSendMsg(confirm, DLG_MSG_MSG_SET_BTN_2_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(QUEST_LOG_TEXT_NO)), 0);
    const QuestTag tag{QUEST_TYPE_CHALLENGE, quest};
    if (FrameIsValid(confirm))
        FrameSendMsg(confirm, QUEST_LOG_CONFIRM_MSG_SET_TAG, reinterpret_cast<uintptr_t>(&tag), 0);
}

void CQuestLog::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    switch (notify->childCode) {
        case QUEST_LOG_CHILD_ABANDON:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                AbandonPressed();
            break;
        case QUEST_LOG_CHILD_CONFIRM:
            if (notify->notifyId == DLG_MSG_NOTIFY_BTN_5) {
                QuestTag tag = QUEST_LOG_TAG_NONE;
                FrameSendMsg(notify->childFrameId, QUEST_LOG_CONFIRM_MSG_GET_TAG, 0,
                             reinterpret_cast<uintptr_t>(&tag));
                ASSERT_TEXT(tag.questType == QUEST_TYPE_CHALLENGE,
                            "QUEST_TYPE_CHALLENGE == questTag.questType");
                // The entry goes when the server removes the quest.
                if (tag.questType == QUEST_TYPE_CHALLENGE)
                    CharCliQuestCommand(tag.challengeCode);
            }
            break;
        case QUEST_LOG_CHILD_LIST: {
            const auto* tag = reinterpret_cast<const QuestTag*>(notify->notifyData);
            if (!tag)
                break;
            if (notify->notifyId == QUEST_LIST_NOTIFY_DESELECTED) {
                ShowDetails(QUEST_LOG_TAG_NONE, false);
            } else if (notify->notifyId == QUEST_LIST_NOTIFY_SELECTED) {
                const QuestTag selected = *tag;
                LogMsg(LOG_DEBUG, "Quest log: entry %u/%u selected", selected.questType,
                       selected.challengeCode);
                ShowDetails(selected, false);
                if (FrameIsValid(m_frameId))
                    QuestSelect(selected);
            }
            break;
        }
        default:
            break;
    }
}

void CQuestLog::OnGameMessage(uint32_t msgId, uintptr_t p1) const {
    const auto* quest = reinterpret_cast<const uint32_t*>(p1);
    switch (msgId) {
        case LOG_MSG_ADDED:
            if (quest)
                SendList(QUEST_LIST_MSG_ADD, QuestTag{QUEST_TYPE_CHALLENGE, *quest});
            break;
        case LOG_MSG_REMOVED: {
            if (!quest)
                break;
            const QuestTag removed{QUEST_TYPE_CHALLENGE, *quest};
            SendList(QUEST_LIST_MSG_REMOVE, removed);
            const FrameId confirm = FrameIsValid(m_frameId) ? Child(QUEST_LOG_CHILD_CONFIRM) : 0;
            QuestTag named = QUEST_LOG_TAG_NONE;
            if (confirm)
                FrameSendMsg(confirm, QUEST_LOG_CONFIRM_MSG_GET_TAG, 0,
                             reinterpret_cast<uintptr_t>(&named));
            if (confirm && QuestTagEqual(named, removed))
                FrameDestroy(confirm);
            if (FrameIsValid(m_frameId))
                UpdateAbandonButton();
            break;
        }
        case LOG_MSG_ACTIVE_SET:
            if (quest)
                ShowDetails(QuestTag{QUEST_TYPE_CHALLENGE, *quest}, true);
            break;
        case LOG_MSG_OBJECTIVE_ADDED:
            SendList(QUEST_LIST_MSG_ADD, QUEST_LOG_TAG_MISSION);
            if (FrameIsValid(m_frameId) && Selected().questType == QUEST_TYPE_NONE)
                ShowDetails(QUEST_LOG_TAG_MISSION, true);
            break;
        case LOG_MSG_MAP:
            UpdateAbandonButton();
            break;
        default:
            break;
    }
}

// Where the quest entries stand once the window moved (the entries log their
// own moves inside it).
void CQuestLog::OnFrameRectChanged(uintptr_t /*p1*/) {
    const FrameId groups = FrameGetChild(List(), QUEST_LIST_CHILD_GROUPS);
    FrameId group = 0;
    uint32_t groupKey = 0;
    for (bool g =
             groups && CtlFrameListFindItem(groups, CTL_FRAME_LIST_FIRST, 0, &group, &groupKey);
         g; g = CtlFrameListFindItem(groups, CTL_FRAME_LIST_AFTER, groupKey, &group, &groupKey)) {
        const FrameId entries = FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES);
        FrameId entry = 0;
        uint32_t key = 0;
        for (bool e =
                 entries && CtlFrameListFindItem(entries, CTL_FRAME_LIST_FIRST, 0, &entry, &key);
             e; e = CtlFrameListFindItem(entries, CTL_FRAME_LIST_AFTER, key, &entry, &key)) {
            if (key < QUEST_ENTRY_KEY_FIRST)
                continue;
            QuestEntryLogPlace(entry, key - QUEST_ENTRY_KEY_FIRST);
        }
    }
}

void CQuestLog::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    if (!layout)
        return;
    const bool mobile = GmViewIsMobileLayout();
    const float width = layout->clientWidth;
    const float height = layout->clientHeight;
    const FrameId button = Child(QUEST_LOG_CHILD_ABANDON);
    float margins[4] = {0, 0, width, height};
    FrameMarginsParams captionParams{};
    if (mobile) {
        margins[2] = width / 2;
        if (button) {
            float natural[2] = {0, 0};
            FrameCalcNaturalSize(button, natural);
            captionParams.inputMask = FrameMarginsParams::INPUT_HEIGHT_MIN;
            captionParams.height = natural[1] + 5;
        }
    }
    constexpr uint32_t TOP_ROW = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP;
    if (const FrameId caption = Child(QUEST_LOG_CHILD_LIST_CAPTION))
        QuestLogPlaceTop(caption, TOP_ROW, margins, &captionParams);
    FrameMarginsInset(4, FRAME_MARGINS_TOP, margins);
    const float r[4] = {margins[0], margins[1], margins[2], margins[3]};
    FrameMarginsInset(2, FRAME_MARGINS_LEFT, margins);
    FrameMarginsInset(2, FRAME_MARGINS_RIGHT, margins);
    // The y axis runs up: y1 is the top. The list keeps the upper 0.4.
    if (!mobile)
        margins[1] = margins[3] - 0.4f * (margins[3] - margins[1]);
    if (const FrameId list = Child(QUEST_LOG_CHILD_LIST)) {
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_HEIGHT_MIN;
        params.height = 80;
        // The list fills its part, at least 80 high; the details take the rest.
        margins[1] = std::min(margins[1], std::max(0.0f, margins[3] - 80));
        FrameMarginsPlace(list, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, margins,
                          &params);
        margins[3] = margins[1];
    }
    float rest[4] = {r[0], r[1], r[2], margins[3]};
    if (mobile) {
        rest[0] = width / 2 + 8;
        rest[2] = width / 2 + (r[2] - r[0]);
        rest[1] = 0;
        rest[3] = height;
    }
    FrameMarginsInset(4, FRAME_MARGINS_TOP, rest);
    const float s[4] = {rest[0], rest[1], rest[2], rest[3]};
    float hb = 0;
    if (button && FrameIsShown(button)) {
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = 100;
        FrameMarginsPlace(button,
                          FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TAKE_WIDTH, rest,
                          &params);
        hb = std::max(0.0f, params.outHeight);
    }
    float h5 = 0;
    if (const FrameId caption = Child(QUEST_LOG_CHILD_DETAILS_CAPTION)) {
        FrameMarginsParams params{};
        FrameMarginsPlace(caption,
                          FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_TAKE_WIDTH, rest,
                          &params);
        h5 = std::max(0.0f, params.outHeight);
    }
    float pane[4] = {s[0], s[1], s[2], s[3]};
    FrameMarginsInset(std::max(hb, h5) + 5, FRAME_MARGINS_TOP, pane);
    if (mobile)
        pane[1] = 0;
    if (const FrameId details = Child(QUEST_LOG_CHILD_DETAILS))
        FrameMarginsPlace(details, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, pane,
                          nullptr);
}

bool CQuestLog::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                             uint32_t* result) {
    switch (hdr->msgId) {
        case LOG_MSG_ADDED:
        case LOG_MSG_REMOVED:
        case LOG_MSG_ACTIVE_SET:
        case LOG_MSG_OBJECTIVE_ADDED:
        case LOG_MSG_MAP:
            break;
        default:
            return false;
    }
    if (!hdr->param || !*hdr->param)
        return false;
    CUiCtlInstance::Ptr<CQuestLog>(*hdr)->OnGameMessage(hdr->msgId, p1);
    *result = 0;
    return true;
}

}  // namespace

uint32_t QuestLogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CQuestLog>(hdr, p1, p2);
}
